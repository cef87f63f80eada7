// The date arithmetic of schedules and series, run under a zone without daylight saving
// (Asia/Tehran) and one with it (Europe/Berlin).
#include "campaignfixture.h"
#include "campaigns/campaigncalendar.h"

#include <QtTest>

namespace {

// Turns "2026-01-10T09:20" into a QDateTime: left(10) is the date and mid(11) steps over the T to
// the hours and minutes. Qt::LocalTime ties the value to the zone in force, so a caller has to set
// the zone first.
QDateTime local(const QString &text)
{
    return QDateTime(QDate::fromString(text.left(10), Qt::ISODate),
                     QTime::fromString(text.mid(11), QStringLiteral("HH:mm")), Qt::LocalTime);
}

} // namespace

// Qt Test runs the private slots in turn and pairs nextOccurrence with nextOccurrence_data by
// name: the _data slot fills a table, the other runs once for each row. weekdayNumbers has no
// table and runs once.
class TestCampaignCalendar : public QObject
{
    Q_OBJECT

private slots:
    void nextOccurrence_data();
    void nextOccurrence();
    void daylightSavingInstants_data();
    void daylightSavingInstants();
    void acceptStart_data();
    void acceptStart();
    void weekdayNumbers();
};

// Rows give local wall times; each runs under both zones unless it names one.
void TestCampaignCalendar::nextOccurrence_data()
{
    // Rows stream their values in this column order and QFETCH looks them up by these names, so a
    // change to either has to be made in the rows and in nextOccurrence() as well.
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("interval");
    QTest::addColumn<QString>("days");
    QTest::addColumn<QString>("anchor");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("expected"); // empty: no occurrence

    // The texts are plain C strings that fromLatin1 converts when the rows are added, so they have
    // to stay within Latin-1.
    struct Row
    {
        const char *name;
        const char *type;
        int interval;
        const char *days;
        const char *anchor;
        const char *after;
        const char *expected;
    };
    // Occurrences are counted from the anchor, not from the last run. Every 3rd day from 1 March
    // reaches 31 March, so after 10:00 that day the next is 3 April. A monthly 31st shortened to
    // 28 February returns to 31 March, since the shorter day is not carried on. Every 2nd week is
    // counted from the week of the anchor, so with Saturday 3 January as its start the Saturdays
    // are 17 and 31 January.
    const Row rows[] = {
        {"daily: finished 20 minutes after the start", "daily", 1, "", "2026-01-10T09:00", "2026-01-10T09:20",
         "2026-01-11T09:00"},
        {"daily: missed days are not made up", "daily", 1, "", "2026-01-10T09:00", "2026-01-12T21:00",
         "2026-01-13T09:00"},
        {"daily: before the anchor the anchor itself", "daily", 1, "", "2026-01-10T09:00", "2026-01-09T12:00",
         "2026-01-10T09:00"},
        {"daily every 3rd: counted from the anchor", "daily", 3, "", "2026-03-01T09:00", "2026-03-02T10:00",
         "2026-03-04T09:00"},
        {"daily every 3rd: across the month end", "daily", 3, "", "2026-03-01T09:00", "2026-03-31T10:00",
         "2026-04-03T09:00"},
        {"daily: across the year end", "daily", 1, "", "2026-12-31T09:00", "2026-12-31T10:00", "2027-01-01T09:00"},
        {"daily: interval 0 counts as 1", "daily", 0, "", "2026-01-10T09:00", "2026-01-10T09:20", "2026-01-11T09:00"},
        {"monthly 31st: February takes its last day", "monthly", 1, "", "2026-01-31T09:00", "2026-01-31T10:00",
         "2026-02-28T09:00"},
        {"monthly 31st: back to the 31st in March", "monthly", 1, "", "2026-01-31T09:00", "2026-02-28T10:00",
         "2026-03-31T09:00"},
        {"monthly 31st: April has 30 days", "monthly", 1, "", "2026-01-31T09:00", "2026-03-31T10:00",
         "2026-04-30T09:00"},
        {"monthly 31st: May", "monthly", 1, "", "2026-01-31T09:00", "2026-04-30T10:00", "2026-05-31T09:00"},
        {"monthly 31st: leap February", "monthly", 1, "", "2028-01-31T09:00", "2028-01-31T10:00", "2028-02-29T09:00"},
        {"monthly every 2nd from 31 December: February", "monthly", 2, "", "2026-12-31T09:00", "2026-12-31T10:00",
         "2027-02-28T09:00"},
        {"monthly every 2nd: April", "monthly", 2, "", "2026-12-31T09:00", "2027-02-28T10:00", "2027-04-30T09:00"},
        {"monthly every 2nd: June", "monthly", 2, "", "2026-12-31T09:00", "2027-04-30T10:00", "2027-06-30T09:00"},
        {"monthly every 2nd: August", "monthly", 2, "", "2026-12-31T09:00", "2027-06-30T10:00", "2027-08-31T09:00"},
        {"monthly: missed months are skipped", "monthly", 1, "", "2026-01-15T09:00", "2026-05-20T10:00",
         "2026-06-15T09:00"},
        // 2026-01-07 is a Wednesday; its week began on Saturday 2026-01-03.
        {"weekly Sat+Wed every 2nd: the odd week is skipped", "weekly", 2, "1,5", "2026-01-07T09:00",
         "2026-01-07T10:00", "2026-01-17T09:00"},
        {"weekly Sat+Wed every 2nd: Wednesday of the same week", "weekly", 2, "1,5", "2026-01-07T09:00",
         "2026-01-17T10:00", "2026-01-21T09:00"},
        {"weekly Sat+Wed every 2nd: across the month end", "weekly", 2, "1,5", "2026-01-07T09:00", "2026-01-21T10:00",
         "2026-01-31T09:00"},
        {"weekly Friday: spaces and empty pieces", "weekly", 1, " 7 ,,", "2026-01-07T09:00", "2026-01-07T10:00",
         "2026-01-09T09:00"},
        {"weekly: only days outside 1..7", "weekly", 1, "0,8,x", "2026-01-07T09:00", "2026-01-07T10:00", ""},
        {"once: no repetition", "once", 1, "", "2026-01-07T09:00", "2026-01-07T10:00", ""},
        {"unknown type", "hourly", 1, "", "2026-01-07T09:00", "2026-01-07T10:00", ""},
        {"type in capitals", " DAILY ", 1, "", "2026-01-10T09:00", "2026-01-10T09:20", "2026-01-11T09:00"},
    };
    for (const QByteArray zone : {QByteArray("Asia/Tehran"), QByteArray("Europe/Berlin")}) {
        // addRow formats its name like printf; the zone in front keeps the two runs of one table
        // row apart in the results.
        for (const Row &row : rows)
            QTest::addRow("%s, %s", zone.constData(), row.name)
                << zone << QString::fromLatin1(row.type) << row.interval << QString::fromLatin1(row.days)
                << QString::fromLatin1(row.anchor) << QString::fromLatin1(row.after)
                << QString::fromLatin1(row.expected);
    }
    // Local time of day is kept across the changes of the clock.
    QTest::newRow("Berlin daily across spring forward") << QByteArray("Europe/Berlin") << "daily" << 1 << ""
                                                        << "2026-03-27T09:00"
                                                        << "2026-03-28T10:00"
                                                        << "2026-03-29T09:00";
    QTest::newRow("Berlin weekly across fall back") << QByteArray("Europe/Berlin") << "weekly" << 1 << "1"
                                                    << "2026-10-17T09:00"
                                                    << "2026-10-17T10:00"
                                                    << "2026-10-24T09:00";
    // 09:00 is 07:00Z on 30 September and 08:00Z on 30 October, because the clock goes back on 25
    // October. Adding 30 times 24 hours would give 08:00 local time.
    QTest::newRow("Berlin monthly across fall back") << QByteArray("Europe/Berlin") << "monthly" << 1 << ""
                                                     << "2026-09-30T09:00"
                                                     << "2026-09-30T10:00"
                                                     << "2026-10-30T09:00";
}

void TestCampaignCalendar::nextOccurrence()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, type);
    QFETCH(int, interval);
    QFETCH(QString, days);
    QFETCH(QString, anchor);
    QFETCH(QString, after);
    QFETCH(QString, expected);
    // Has to precede local() and toLocalTime(), which both use the zone in force, and stays alive
    // until the function returns, so the last comparison still runs in the row's zone.
    ZoneSwitch switched(zone);
    const QDateTime next =
        CampaignCalendar::nextRecurrenceDate(local(after).toUTC(), type, interval, days, local(anchor).toUTC());
    // A rule without a next date, such as type "once" or days "0,8,x", answers with an invalid
    // QDateTime. The return keeps such a row away from the checks below, which need a valid one.
    if (expected.isEmpty()) {
        QVERIFY2(!next.isValid(), qPrintable(next.toString(Qt::ISODate)));
        return;
    }
    QVERIFY(next.isValid());
    // Checked on its own because the comparison below converts to local time first and would pass
    // for a result that is not in UTC.
    QCOMPARE(next.timeSpec(), Qt::UTC);
    QCOMPARE(next.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm")), expected);
}

// Exact UTC instants where the wall clock changes.
void TestCampaignCalendar::daylightSavingInstants_data()
{
    // There is no interval or days column, as the test passes 1 and an empty text. The times are
    // in UTC because a wall time such as 02:30 on 25 October names two instants.
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("anchorUtc");
    QTest::addColumn<QString>("afterUtc");
    QTest::addColumn<QString>("expectedUtc");

    // 09:00 CET is 08:00Z; after the change 09:00 CEST is 07:00Z.
    QTest::newRow("09:00 before and after spring forward") << QByteArray("Europe/Berlin") << "daily"
                                                           << "2026-03-28T08:00:00Z"
                                                           << "2026-03-28T09:00:00Z"
                                                           << "2026-03-29T07:00:00.000Z";
    // 02:30 does not exist on 29 March: the clock shows 03:30 CEST at 01:30Z.
    QTest::newRow("skipped 02:30 lands after the jump") << QByteArray("Europe/Berlin") << "daily"
                                                        << "2026-03-28T01:30:00Z"
                                                        << "2026-03-28T02:00:00Z"
                                                        << "2026-03-29T01:30:00.000Z";
    // The time comes from the anchor's 02:30, not from the shifted 03:30 of the day before: 02:30
    // CEST on 30 March is 00:30Z.
    QTest::newRow("the day after the gap is 02:30 again") << QByteArray("Europe/Berlin") << "daily"
                                                          << "2026-03-28T01:30:00Z"
                                                          << "2026-03-29T02:00:00Z"
                                                          << "2026-03-30T00:30:00.000Z";
    // 02:30 shows twice on 25 October: the first showing (CEST, 00:30Z).
    QTest::newRow("doubled 02:30 is its first showing") << QByteArray("Europe/Berlin") << "daily"
                                                        << "2026-10-24T00:30:00Z"
                                                        << "2026-10-24T01:00:00Z"
                                                        << "2026-10-25T00:30:00.000Z";
    // 00:45Z is 02:45 CEST, just past the first 02:30. The second showing, at 01:30Z, still lies
    // ahead but is passed over, so that day has one occurrence and the next is 26 October at 02:30
    // CET, which is 01:30Z.
    QTest::newRow("after the first showing the next day") << QByteArray("Europe/Berlin") << "daily"
                                                          << "2026-10-24T00:30:00Z"
                                                          << "2026-10-25T00:45:00Z"
                                                          << "2026-10-26T01:30:00.000Z";
    // Tehran keeps +03:30 all year: the UTC time never moves.
    QTest::newRow("Tehran around Nowruz") << QByteArray("Asia/Tehran") << "daily"
                                          << "2026-03-19T05:30:00Z"
                                          << "2026-03-21T06:00:00Z"
                                          << "2026-03-22T05:30:00.000Z";
    // 05:30Z is 09:00 in Tehran in both months, so the step changes the month and leaves the UTC
    // time alone.
    QTest::newRow("Tehran in September") << QByteArray("Asia/Tehran") << "monthly"
                                         << "2026-08-21T05:30:00Z"
                                         << "2026-08-21T06:00:00Z"
                                         << "2026-09-21T05:30:00.000Z";
}

void TestCampaignCalendar::daylightSavingInstants()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, type);
    QFETCH(QString, anchorUtc);
    QFETCH(QString, afterUtc);
    QFETCH(QString, expectedUtc);
    // The inputs are already in UTC, yet the zone still decides the answer, because the day is
    // added on the local clock: in Berlin 08:00Z on 28 March is followed by 07:00Z on 29 March.
    ZoneSwitch switched(zone);
    const QDateTime next =
        CampaignCalendar::nextRecurrenceDate(QDateTime::fromString(afterUtc, Qt::ISODate), type, 1, QString(),
                                             QDateTime::fromString(anchorUtc, Qt::ISODate));
    // The comparison is by text, so an expected value needs the milliseconds and the Z that
    // storedForm() writes.
    QCOMPARE(CampaignCalendar::storedForm(next), expectedUtc);
}

void TestCampaignCalendar::acceptStart_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<QString>("stored"); // empty: refused

    // now is 2026-05-01T06:00:00Z
    QTest::newRow("no zone") << "2026-05-01T10:00:00" << false << "";
    // 10:00 less 03:30 is 06:30Z, half an hour after now; the stored text is in UTC and no longer
    // shows the offset.
    QTest::newRow("Tehran offset") << "2026-05-01T10:00:00+03:30" << false << "2026-05-01T06:30:00.000Z";
    QTest::newRow("milliseconds and Z") << " 2026-05-01T07:00:00.250Z " << false << "2026-05-01T07:00:00.250Z";
    QTest::newRow("lower-case z, any case") << "2026-05-01T07:00:00z" << false << "2026-05-01T07:00:00.000Z";
    // The text is the same as in the row above; the flag alone turns it from accepted into
    // refused.
    QTest::newRow("lower-case z, exact case") << "2026-05-01T07:00:00z" << true << "";
    // The limit itself is refused: a start has to lie more than 30 seconds ahead, as the next row
    // does by one second.
    QTest::newRow("exactly 30 s ahead") << "2026-05-01T06:00:30Z" << false << "";
    QTest::newRow("31 s ahead") << "2026-05-01T06:00:31Z" << false << "2026-05-01T06:00:31.000Z";
    QTest::newRow("in the past") << "2026-04-30T06:00:00Z" << false << "";
    QTest::newRow("unreadable") << "2026-13-45T99:00:00Z" << false << "";
    QTest::newRow("empty") << "" << false << "";
}

// A refusal is an invalid QDateTime without a reason, so a missing zone, an unreadable text and a
// start too soon all share the empty expectation.
void TestCampaignCalendar::acceptStart()
{
    QFETCH(QString, text);
    QFETCH(bool, caseSensitive);
    QFETCH(QString, stored);
    // A fixed now takes the place of the system clock, so the rows at 30 and 31 seconds stay exact
    // however slowly the test runs.
    const qint64 now = QDateTime::fromString(QStringLiteral("2026-05-01T06:00:00Z"), Qt::ISODate).toMSecsSinceEpoch();
    const QDateTime accepted = CampaignCalendar::acceptStart(text, now, caseSensitive);
    if (stored.isEmpty())
        QVERIFY(!accepted.isValid());
    else
        QCOMPARE(CampaignCalendar::storedForm(accepted), stored);
}

// Saturday is 1 and Friday is 7, unlike QDate::dayOfWeek(), where Monday is 1. The days texts of
// the weekly rows use these numbers, so another start of the week would break those rows too.
void TestCampaignCalendar::weekdayNumbers()
{
    // 2026-01-03 is a Saturday.
    for (int i = 0; i < 7; ++i)
        QCOMPARE(CampaignCalendar::campaignWeekday(QDate(2026, 1, 3).addDays(i)), i + 1);
}

// Supplies a main() with a QCoreApplication, so no display is needed. The moc file is included
// after it because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestCampaignCalendar)
#include "tst_campaigncalendar.moc"
