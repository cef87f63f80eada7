// The program's dialogs read their standard button texts from Qt's own translations: without
// them a Persian window shows "OK", "Cancel", "Yes" and "No".
#include "shell/translations.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QtTest>

class TestTranslations : public QObject
{
    Q_OBJECT

private slots:
    // The catalogues are listed by file name but loaded() gives paths, so only the last part of
    // each path is compared and the folder may differ between systems.
    void everyQtCatalogueIsLoaded()
    {
        const Translations translations;
        for (const QString &name : Translations::qtCatalogues()) {
            bool found = false;
            for (const QString &path : translations.loaded())
                found = found || QFileInfo(path).fileName() == name;
            QVERIFY2(found, qPrintable(name + QStringLiteral(" was not loaded; is qt6-translations-l10n installed?")));
        }
    }

    void standardButtonTextsArePersian_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("persian");
        QTest::newRow("ok") << "OK" << QStringLiteral("تأیید");
        QTest::newRow("cancel") << "Cancel" << QStringLiteral("انصراف");
        // The & marks the shortcut letter and belongs to the source text; without it the lookup
        // would find nothing.
        QTest::newRow("yes") << "&Yes" << QStringLiteral("&بله");
        QTest::newRow("save") << "Save" << QStringLiteral("ذخیره");
        QTest::newRow("close") << "Close" << QStringLiteral("بستن");
    }

    void standardButtonTextsArePersian()
    {
        QFETCH(QString, source);
        QFETCH(QString, persian);
        // With no Translations object alive the source text comes back unchanged, which shows that
        // the Persian text below is the object's doing. QPlatformTheme is the context under which
        // Qt keeps its standard button texts.
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", source.toUtf8().constData()), source);
        {
            // The inner block ends the object's life before the last comparison.
            const Translations translations;
            QCOMPARE(QCoreApplication::translate("QPlatformTheme", source.toUtf8().constData()), persian);
        }
        // Taken off the application again with the object.
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", source.toUtf8().constData()), source);
    }
};

QTEST_GUILESS_MAIN(TestTranslations)
#include "tst_translations.moc"
