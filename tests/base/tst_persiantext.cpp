/*
 * Checks the folding of Persian text at two levels: on a QString through searchForm, and on raw
 * UTF-8 through appendSearchForm, which adds its result to a byte array the caller owns. Each
 * table in a _data function feeds the test of the same name, so the column names and types there
 * must match the QFETCH lines.
 */
#include "base/persiantext.h"

#include <QtTest>

// The searchable form of Persian text: what a reader calls the same word comes out the same,
// and bytes that are not valid UTF-8 pass through without reading past the end.
class TestPersianText : public QObject
{
    Q_OBJECT

private slots:
    void searchForm_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("folded");
        QTest::newRow("Arabic yeh and kaf") << QStringLiteral("كيك") << QStringLiteral("کیک");
        QTest::newRow("alef maksura") << QStringLiteral("موسى") << QStringLiteral("موسی");
        QTest::newRow("harakat and tatweel") << QStringLiteral("كَتـــابٌ") << QStringLiteral("کتاب");
        QTest::newRow("superscript alef") << QStringLiteral("رحمٰن") << QStringLiteral("رحمن");
        QTest::newRow("Persian digits") << QStringLiteral("۱۴۰۳") << QStringLiteral("1403");
        QTest::newRow("Arabic-Indic digits") << QStringLiteral("٢٠٢٦") << QStringLiteral("2026");
        QTest::newRow("non-joiner") << QStringLiteral("می\u200cروم") << QStringLiteral("میروم");
        QTest::newRow("Persian and Latin unchanged")
            << QStringLiteral("سلام hello ۀ ژ") << QStringLiteral("سلام hello ۀ ژ");
    }
    void searchForm()
    {
        QFETCH(QString, typed);
        QFETCH(QString, folded);
        QCOMPARE(PersianText::searchForm(typed), folded);
        // Folding must be idempotent: کیک, the folded form of كيك, has to come back as کیک from a
        // second pass.
        QCOMPARE(PersianText::searchForm(folded), folded);
    }

    void malformedBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("folded");
        QTest::newRow("lead byte at the end") << QByteArray("a\xD9", 2) << QByteArray("a\xD9", 2);
        // E2 80 are the first two of the non-joiner's three bytes E2 80 8C. Whole, it would be
        // dropped; cut short, it stays.
        QTest::newRow("cut non-joiner") << QByteArray("a\xE2\x80", 3) << QByteArray("a\xE2\x80", 3);
        // D9 8A is Arabic yeh (U+064A) and becomes DB 8C, Persian yeh (U+06CC); the lone DB after
        // it is kept.
        QTest::newRow("yeh then cut") << QByteArray("\xD9\x8A\xDB", 3) << QByteArray("\xDB\x8C\xDB", 3);
    }
    void malformedBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, folded);
        QByteArray out;
        PersianText::appendSearchForm(bytes.constData(), bytes.size(), out);
        QCOMPARE(out, folded);
    }
};

QTEST_GUILESS_MAIN(TestPersianText)
#include "tst_persiantext.moc"
