#include "Korvane/types/linedirections.h"

#include <QAbstractTextDocumentLayout>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <memory>

Q_DECLARE_METATYPE(Qt::LayoutDirection)

// The lines of a text area, each laid out in the direction of its own letters, as a log gets
// them: many lines at once (what came before the page was built) and then line by line.
class TestLineDirections : public QObject
{
    Q_OBJECT

private:
    QQmlEngine m_engine;

    // A text area's document as the pages have it, with its lines marked.
    struct Area
    {
        std::unique_ptr<QQuickItem> item;
        std::unique_ptr<LineDirections> directions;
        QTextDocument *text = nullptr;
    };

    Area makeArea()
    {
        QQmlComponent component(&m_engine);
        component.setData("import QtQuick\nTextEdit { width: 400; textFormat: TextEdit.PlainText }", QUrl());
        Area area;
        area.item.reset(qobject_cast<QQuickItem *>(component.create()));
        if (!area.item)
            return area;
        auto *document = area.item->property("textDocument").value<QQuickTextDocument *>();
        area.directions = std::make_unique<LineDirections>();
        area.directions->setDocument(document);
        area.text = document ? document->textDocument() : nullptr;
        return area;
    }

    static void append(QTextDocument *text, const QString &lines)
    {
        QTextCursor cursor(text);
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(lines);
    }

private slots:
    void eachLineTakesItsOwnDirection_data()
    {
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<QList<Qt::LayoutDirection>>("directions");
        const QString persian = QStringLiteral("[INFO] ربات آماده است.");
        const QString latin = QStringLiteral("[INFO] Bot started.");
        const QString digits = QStringLiteral("12:30 - 45");
        QTest::newRow("many lines at once")
            << QStringList{persian + u'\n' + latin + u'\n' + digits + u'\n' + latin + u'\n' + persian}
            << QList<Qt::LayoutDirection>{Qt::RightToLeft, Qt::LeftToRight, Qt::LayoutDirectionAuto, Qt::LeftToRight,
                                          Qt::RightToLeft};
        QTest::newRow("line by line") << QStringList{latin, u'\n' + persian, u'\n' + digits, u'\n' + latin}
                                      << QList<Qt::LayoutDirection>{Qt::LeftToRight, Qt::RightToLeft,
                                                                    Qt::LayoutDirectionAuto, Qt::LeftToRight};
        QTest::newRow("a line's letters come later")
            << QStringList{digits, QStringLiteral(" ربات")} << QList<Qt::LayoutDirection>{Qt::RightToLeft};
    }

    void eachLineTakesItsOwnDirection()
    {
        QFETCH(QStringList, pieces);
        QFETCH(QList<Qt::LayoutDirection>, directions);
        Area area = makeArea();
        QVERIFY(area.text);
        for (const QString &piece : pieces)
            append(area.text, piece);
        QCOMPARE(area.text->blockCount(), directions.size());
        for (int i = 0; i < directions.size(); ++i)
            QCOMPARE(area.text->findBlockByNumber(i).blockFormat().layoutDirection(), directions.at(i));
    }

    // Marking the lines of an insertion is one change of the document, laid out once, however
    // many lines came: a change per line lays the document out again for each of them, which
    // for a log of thousands of lines holds the window for seconds.
    void manyLinesAreMarkedInOneChange()
    {
        Area area = makeArea();
        QVERIFY(area.text);
        append(area.text, QStringLiteral("[INFO] Bot started.\n"));
        QSignalSpy layouts(area.text->documentLayout(), &QAbstractTextDocumentLayout::update);
        QString lines;
        for (int i = 0; i < 200; ++i)
            lines += (i % 2 ? QStringLiteral("[INFO] Bot started %1.\n") : QStringLiteral("[INFO] ربات %1.\n")).arg(i);
        append(area.text, lines);
        QCOMPARE(area.text->findBlockByNumber(1).blockFormat().layoutDirection(), Qt::RightToLeft);
        QCOMPARE(area.text->findBlockByNumber(2).blockFormat().layoutDirection(), Qt::LeftToRight);
        QCOMPARE(area.text->findBlockByNumber(200).blockFormat().layoutDirection(), Qt::LeftToRight);
        // The insertion, then the marking of its lines.
        QCOMPARE(layouts.size(), 2);
    }
};

QTEST_MAIN(TestLineDirections)
#include "tst_linedirections.moc"
