/*
 * Installs Persian translations on the application: one of the program's two catalogues from its
 * resources, then each Qt catalogue found in Qt's own translations folder. The constructor does
 * all the loading, so the application object must exist by then; the installed translators are
 * kept until the destructor takes them off again.
 */
#include "translations.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QLibraryInfo>

QStringList Translations::qtCatalogues()
{
    return {QStringLiteral("qtbase_fa.qm"), QStringLiteral("qtdeclarative_fa.qm"),
            QStringLiteral("qtmultimedia_fa.qm")};
}

Translations::Translations()
{
    // The first match wins: with fa_AF present, fa_IR is not tried, and with neither the loop ends
    // without a message.
    for (const char *path : {":/i18n/Korvane_fa_AF.qm", ":/i18n/Korvane_fa_IR.qm"}) {
        auto translator = std::make_unique<QTranslator>();
        if (translator->load(QString::fromLatin1(path))) {
            QCoreApplication::installTranslator(translator.get());
            qInfo().noquote() << "[main] Persian translation loaded:" << path;
            m_loaded.append(QString::fromLatin1(path));
            // Moving the pointer leaves the translator at its address, which the application still
            // holds.
            m_translators.push_back(std::move(translator));
            break;
        }
    }
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const QString &name : qtCatalogues()) {
        const QString path = QDir(folder).filePath(name);
        auto translator = std::make_unique<QTranslator>();
        if (!translator->load(path)) {
            qWarning().noquote() << "[main] Qt translation missing, its texts stay English:" << path;
            continue;
        }
        QCoreApplication::installTranslator(translator.get());
        m_loaded.append(path);
        m_translators.push_back(std::move(translator));
    }
}

Translations::~Translations()
{
    // A translator held past the application's end has nothing left to be removed from.
    if (QCoreApplication::instance() == nullptr)
        return;
    for (const auto &translator : m_translators)
        QCoreApplication::removeTranslator(translator.get());
}
