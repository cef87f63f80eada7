/*
 * Checks how the shared time factor shrinks intervals and limits, and that a factor of zero or
 * less leaves 1.0 in force. The factor is static state, so cleanup puts it back after each row.
 */
#include "base/clock.h"

#include <QTest>

class TestTimeScale : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { TimeScale::setFactor(1.0); }

    void scaledIntervalsAndLimits_data()
    {
        QTest::addColumn<double>("factor");
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<int>("interval");
        QTest::addColumn<int>("limit");
        QTest::newRow("program") << 1.0 << qint64(20000) << 20000 << 20000;
        QTest::newRow("program, short") << 1.0 << qint64(300) << 300 << 300;
        // 20000 × 0.01 gives an interval of 200, but the limit stops at the floor. A limit no
        // longer than the floor, such as 1500 below, is not scaled at all.
        QTest::newRow("tests: a limit keeps its floor") << 0.01 << qint64(20000) << 200 << TimeScale::limitFloorMs;
        QTest::newRow("tests: a short limit keeps its length") << 0.01 << qint64(1500) << 15 << 1500;
        QTest::newRow("tests: above the floor it scales") << 0.1 << qint64(120000) << 12000 << 12000;
        // 3 × 0.0001 is far below 1, yet a non-zero interval keeps 1 ms; zero stays zero.
        QTest::newRow("tiny factor, at least 1 ms") << 0.0001 << qint64(3) << 1 << 3;
        QTest::newRow("nothing") << 0.01 << qint64(0) << 0 << 0;
    }
    void scaledIntervalsAndLimits()
    {
        QFETCH(double, factor);
        QFETCH(qint64, ms);
        QFETCH(int, interval);
        QFETCH(int, limit);
        TimeScale::setFactor(factor);
        QCOMPARE(TimeScale::scaled(ms), interval);
        QCOMPARE(TimeScale::scaledLimit(ms), limit);
    }

    void factorIsPositive()
    {
        TimeScale::setFactor(0);
        QCOMPARE(TimeScale::factor(), 1.0);
        TimeScale::setFactor(-0.5);
        QCOMPARE(TimeScale::factor(), 1.0);
    }
};

QTEST_GUILESS_MAIN(TestTimeScale)
#include "tst_timescale.moc"
