/*
 * Runs the same doubles through two conversions to qint64: exactInteger, which refuses a fraction,
 * and truncatedInteger, which drops it. Both refuse what lies outside the 64-bit range. A last
 * test covers exactInteger on JSON values of other types.
 */
#include "base/jsonnumber.h"

#include <QtTest>
#include <limits>

// Numbers from a peer's JSON become integers only when one holds them exactly.
class TestJsonNumber : public QObject
{
    Q_OBJECT

private slots:
    void integers_data()
    {
        QTest::addColumn<double>("number");
        QTest::addColumn<bool>("exact");
        QTest::addColumn<qint64>("exactValue");
        QTest::addColumn<bool>("truncated");
        QTest::addColumn<qint64>("truncatedValue");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double infinity = std::numeric_limits<double>::infinity();
        QTest::newRow("zero") << 0.0 << true << qint64(0) << true << qint64(0);
        QTest::newRow("id") << 1234567.0 << true << qint64(1234567) << true << qint64(1234567);
        QTest::newRow("negative") << -42.0 << true << qint64(-42) << true << qint64(-42);
        // Truncation goes toward zero: 12.9 gives 12, and -12.9 in the next row gives -12, where
        // rounding down would give -13.
        QTest::newRow("fraction") << 12.9 << false << qint64(0) << true << qint64(12);
        QTest::newRow("negative fraction") << -12.9 << false << qint64(0) << true << qint64(-12);
        // -2^63 is a power of two, so a double holds it exactly, and the lower bound itself
        // belongs to the range.
        QTest::newRow("lowest 64-bit") << -9223372036854775808.0 << true << std::numeric_limits<qint64>::min() << true
                                       << std::numeric_limits<qint64>::min();
        // This is one more than the largest qint64. That maximum, converted to double, rounds up
        // to this same number, so a "not greater than the maximum" test on doubles would let it
        // through.
        QTest::newRow("2^63") << 9223372036854775808.0 << false << qint64(0) << false << qint64(0);
        QTest::newRow("1e300") << 1e300 << false << qint64(0) << false << qint64(0);
        QTest::newRow("-1e19") << -1e19 << false << qint64(0) << false << qint64(0);
        // NaN compares false with everything, so a check that only asks whether a number is too
        // low or too high would not stop it.
        QTest::newRow("NaN") << nan << false << qint64(0) << false << qint64(0);
        QTest::newRow("infinity") << infinity << false << qint64(0) << false << qint64(0);
        QTest::newRow("minus infinity") << -infinity << false << qint64(0) << false << qint64(0);
    }
    void integers()
    {
        QFETCH(double, number);
        QFETCH(bool, exact);
        QFETCH(qint64, exactValue);
        QFETCH(bool, truncated);
        QFETCH(qint64, truncatedValue);
        const std::optional<qint64> whole = JsonNumber::exactInteger(number);
        QCOMPARE(whole.has_value(), exact);
        // Where no value is expected, the column's 0 is just a filler and is not compared.
        if (exact)
            QCOMPARE(*whole, exactValue);
        const std::optional<qint64> cut = JsonNumber::truncatedInteger(number);
        QCOMPARE(cut.has_value(), truncated);
        if (truncated)
            QCOMPARE(*cut, truncatedValue);
    }

    void onlyNumbersAreIntegers()
    {
        QCOMPARE(JsonNumber::exactInteger(QJsonValue(7)), std::optional<qint64>(7));
        // Neither text that looks like a number nor a boolean is converted, and the default
        // QJsonValue below is null, not 0.
        QVERIFY(!JsonNumber::exactInteger(QJsonValue(QStringLiteral("7"))));
        QVERIFY(!JsonNumber::exactInteger(QJsonValue(true)));
        QVERIFY(!JsonNumber::exactInteger(QJsonValue()));
    }
};

QTEST_GUILESS_MAIN(TestJsonNumber)
#include "tst_jsonnumber.moc"
