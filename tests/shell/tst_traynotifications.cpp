/*
 * Drives TrayNotifications with a clock moved by hand and a notifier that records each balloon, so
 * time limits are checked without waiting. A call to show() passes an account number, a title and
 * a text; what reaches the notifier is either nothing, for a recent repeat, or one balloon with
 * tidied texts. Each test builds its own clock, notifier and object, so no earlier balloon can
 * suppress a later test's.
 */
#include "shell/traynotifications.h"
#include "support/fakes.h"

#include <QtTest>

class TestTrayNotifications : public QObject
{
    Q_OBJECT

private slots:
    void repeatsAreSuppressedForEightSeconds();
    void otherAccountShowsAtOnce();
    void body_data();
    void body();
};

void TestTrayNotifications::repeatsAreSuppressedForEightSeconds()
{
    ManualClock clock;
    RecordingTrayNotifier notifier;
    TrayNotifications notifications(&notifier, &clock);
    notifications.show(7, "Ali", "hello");
    QCOMPARE(notifier.balloons.size(), 1);
    QCOMPARE(notifier.balloons.first().durationMs, 7000);
    clock.advanceSecs(7);
    notifications.show(7, "Ali", "hello");
    QCOMPARE(notifier.balloons.size(), 1);
    // Suppressed repeats do not restart the window: 8 s after the first it shows again.
    clock.advanceSecs(1);
    // Shown at 0 s, suppressed at 7 s, shown at 8 s: the limit itself is already outside the
    // window. Had the repeat at 7 s restarted it, this call would be suppressed until 15 s.
    notifications.show(7, "Ali", "hello");
    QCOMPARE(notifier.balloons.size(), 2);
}

// A repeat needs the same account and the same text. The second call differs from the first in the
// account alone, the third in the text alone, and the clock never moves.
void TestTrayNotifications::otherAccountShowsAtOnce()
{
    ManualClock clock;
    RecordingTrayNotifier notifier;
    TrayNotifications notifications(&notifier, &clock);
    notifications.show(1, "t", "b");
    notifications.show(2, "t", "b");
    notifications.show(1, "t", "b2");
    QCOMPARE(notifier.balloons.size(), 3);
}

void TestTrayNotifications::body_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("shownTitle");
    QTest::addColumn<QString>("shownBody");
    const QString x220(220, 'x');
    QTest::newRow("220 whole") << "t" << x220 << "t" << x220;
    // The three dots count towards the limit: 217 characters and 3 dots make 220.
    QTest::newRow("221 cut") << "t" << QString(221, 'y') << "t" << QString(217, 'y') + "...";
    QTest::newRow("white space folded") << "t"
                                        << "  a \n\t b  "
                                        << "t"
                                        << "a b";
    // Folding leaves nothing of this text, so the default text stands in for it.
    QTest::newRow("only white space") << "t"
                                      << " \n "
                                      << "t" << QStringLiteral("پیام جدید دریافت شد.");
    QTest::newRow("empty title") << ""
                                 << "b" << QStringLiteral("پیام جدید روبیکا") << "b";
}

void TestTrayNotifications::body()
{
    QFETCH(QString, title);
    QFETCH(QString, body);
    QFETCH(QString, shownTitle);
    QFETCH(QString, shownBody);
    ManualClock clock;
    RecordingTrayNotifier notifier;
    TrayNotifications notifications(&notifier, &clock);
    notifications.show(1, title, body);
    QCOMPARE(notifier.balloons.size(), 1);
    QCOMPARE(notifier.balloons.first().title, shownTitle);
    QCOMPARE(notifier.balloons.first().body, shownBody);
    QVERIFY(notifier.balloons.first().body.size() <= 220);
}

QTEST_GUILESS_MAIN(TestTrayNotifications)
#include "tst_traynotifications.moc"
