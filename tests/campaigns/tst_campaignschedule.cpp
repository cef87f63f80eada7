// One-off schedules, the scheduler pass and recurring series through the manager on a real
// file, with the clock moved by hand; series dates under Asia/Tehran and Europe/Berlin.
#include "campaignfixture.h"
#include "support/database/locktakenmidway.h"

#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

namespace {

// The text must carry a Z or an offset: Qt reads an ISO time without one as local time, and the
// result would then move with the machine's zone or with a ZoneSwitch.
qint64 msOf(const QString &iso)
{
    return QDateTime::fromString(iso, Qt::ISODate).toMSecsSinceEpoch();
}

// A test's whole world: the fixture, its manager and one bot able to send. open() has to succeed
// before any other member is used, since the helpers go straight to the manager and the database.
struct Plan
{
    CampaignFixture f;
    // Stays 0 until open() has added the bot, so a positive value doubles as the sign that the
    // setup worked.
    qint64 bot = 0;

    bool open()
    {
        if (!f.open())
            return false;
        f.manager->setAccountManager(f.accounts.get());
        bot = f.addReadyBot(QStringLiteral("Bot"));
        return bot > 0;
    }
    // An approved campaign of n contacts the bot can address.
    qint64 approved(int n = 2, const QString &title = QStringLiteral("Spring"))
    {
        // The campaign comes first because its id is built into each contact's third argument:
        // campaign 3 gives u03-0 and u03-1, so two campaigns in one test never share a value
        // there.
        const qint64 id = f.manager->createCampaign(title, QStringLiteral("Hi {name}"), QStringLiteral("all"));
        for (int i = 0; i < n; ++i)
            f.select(id,
                     f.addContact(QStringLiteral("C%1").arg(i), QString(), QStringLiteral("u0%1-%2").arg(id).arg(i)));
        // Approval comes after the contacts are selected, so they are part of what is approved. A
        // refused approval yields 0 instead of an id.
        return f.manager->approveCampaign(id, true) ? id : 0;
    }
    QString status(qint64 id) const
    {
        return f.scalar(QStringLiteral("SELECT status FROM campaigns WHERE id=?"), {id}).toString();
    }
    // Each row comes back as "id|detail" in the order written, so a comparison with a whole list
    // checks count, order and text at once. An empty detail leaves the bar at the end, as in "7|".
    QStringList audit(const QString &action) const
    {
        return f.rows(QStringLiteral("SELECT campaign_id||'|'||detail FROM campaign_audit WHERE action=? ORDER BY id"),
                      {action});
    }
    // Counts from the fixture's clock, not the system's, and is fixed once computed: at(60'000)
    // followed by advanceSecs(120) describes a moment 60 seconds in the past.
    QString at(qint64 offsetMs) const { return CampaignTime::isoUtc(f.clock.nowMs() + offsetMs); }
};

} // namespace

// Each slot builds its own Plan, so the tests share no campaigns and can run alone or in any
// order. Q_OBJECT inside a .cpp file is why the .moc is included at the end.
class TestCampaignSchedule : public QObject
{
    Q_OBJECT

private slots:
    void scheduleAndCancel();
    void schedulerPass();
    void elevenDueAtOnce();
    void passWaitsNotForAWorkersWrite();
    void passHoldsTheLockFromItsLookToItsWrites_data();
    void passHoldsTheLockFromItsLookToItsWrites();
    void noStartInsideAStart();
    void recurringSchedule();
    void nextOccurrence_data();
    void nextOccurrence();
    void aSeriesClonesOnceAndPastTheSendersDelay();
    void cancelledSeriesEnds();
};

void TestCampaignSchedule::scheduleAndCancel()
{
    Plan p;
    QVERIFY(p.open());
    CampaignManager &m = *p.f.manager;
    // A fixed start makes the literal dates below lie in the future whatever day the test runs.
    p.f.clock.setMs(msOf(QStringLiteral("2026-05-01T06:00:00Z")));
    const qint64 id = p.approved();
    // Hours ahead of the clock, yet refused because it names no zone: the same digits would mean
    // different moments on different machines.
    QVERIFY(!m.scheduleCampaign(id, QStringLiteral("2026-05-01T10:00:00")));
    // Only 30 seconds ahead is too soon. Other tests here schedule exactly 60 seconds ahead and
    // succeed, so the shortest accepted lead lies between the two.
    QVERIFY(!m.scheduleCampaign(id, QStringLiteral("2026-05-01T06:00:30Z")));
    QVERIFY(m.scheduleCampaign(id, QStringLiteral("2026-05-01T10:00:00+03:30")));
    // The offset is resolved before storing: 10:00 at +03:30 is 06:30 UTC, kept with milliseconds
    // and a Z.
    QCOMPARE(p.f.scalar(QStringLiteral("SELECT scheduled_at FROM campaigns WHERE id=?"), {id}).toString(),
             QStringLiteral("2026-05-01T06:30:00.000Z"));
    // One row in the whole list also shows that the two refused calls above left no audit entry.
    QCOMPARE(p.audit(QStringLiteral("campaign_scheduled")),
             QStringList{QStringLiteral("%1|2026-05-01T06:30:00.000Z").arg(id)});
    // Scheduled already, and a draft: refused and nothing written.
    QVERIFY(!m.scheduleCampaign(id, QStringLiteral("2026-05-02T10:00:00Z")));
    const qint64 draft = m.createCampaign(QStringLiteral("D"), QStringLiteral("b"), QStringLiteral("all"));
    QVERIFY(!m.scheduleCampaign(draft, QStringLiteral("2026-05-02T10:00:00Z")));
    QCOMPARE(p.audit(QStringLiteral("campaign_scheduled")).size(), 1);

    QVERIFY(m.cancelScheduledCampaign(id));
    QCOMPARE(p.status(id), QStringLiteral("approved"));
    // The campaign is approved again and no longer scheduled, so there is nothing to cancel, and
    // the audit keeps its single row.
    QVERIFY(!m.cancelScheduledCampaign(id));
    QCOMPARE(p.audit(QStringLiteral("campaign_schedule_cancelled")).size(), 1);
    // Cancelling takes away the date but not the prepared recipients: both queue rows are still
    // pending, and the campaign can be scheduled or started without a new approval.
    QCOMPARE(
        p.f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_queue WHERE campaign_id=? AND status='pending'"), {id})
            .toInt(),
        2);
}

// Walks one set of campaigns through successive passes: blocked by a run, then one started, then
// the two that cannot be sent. The order matters, because each pass depends on whether the
// campaign before it is still running.
void TestCampaignSchedule::schedulerPass()
{
    Plan p;
    QVERIFY(p.open());
    CampaignManager &m = *p.f.manager;
    const qint64 running = p.approved(2, QStringLiteral("Running"));
    const qint64 due = p.approved(2, QStringLiteral("Due"));
    const qint64 unsubscribed = p.approved(1, QStringLiteral("Unsubscribed"));
    const qint64 unroutable = p.approved(1, QStringLiteral("Unroutable"));
    for (const qint64 id : {due, unsubscribed, unroutable})
        QVERIFY(m.scheduleCampaign(id, p.at(60'000)));
    // Started while the three others are still 60 seconds away, so this run is the only thing that
    // can hold them back once the clock has moved past their date.
    QVERIFY(m.startCampaign(running));
    p.f.clock.advanceSecs(120);
    // Everybody of one campaign unsubscribed; the other's recipients have no route left.
    QVERIFY(p.f.exec(QStringLiteral("UPDATE campaign_contacts SET suppressed=1 WHERE id IN (SELECT contact_id FROM "
                                    "campaign_audience_members WHERE campaign_id=?)"),
                     {unsubscribed}));
    QVERIFY(p.f.exec(QStringLiteral("UPDATE campaign_contacts SET chat_id='' WHERE id IN (SELECT contact_id FROM "
                                    "campaign_audience_members WHERE campaign_id=?)"),
                     {unroutable}));
    // A run holds every due campaign back and audits nothing.
    m.run().scheduler().processScheduledCampaigns();
    QCOMPARE(p.status(due), QStringLiteral("scheduled"));
    QVERIFY(p.audit(QStringLiteral("scheduled_campaign_waiting")).isEmpty());

    // Stopping the run removes the one obstacle; the next pass can start a due campaign without
    // any change to the schedules.
    QVERIFY(m.emergencyStopCampaign(running).value(QStringLiteral("ok")).toBool());
    m.run().scheduler().processScheduledCampaigns();
    QCOMPARE(p.status(due), QStringLiteral("running"));
    QCOMPARE(p.audit(QStringLiteral("scheduled_campaign_started")).size(), 1);
    // A start uses up the date. Left in place, it would still describe a campaign that is waiting.
    QCOMPARE(p.f.scalar(QStringLiteral("SELECT scheduled_at FROM campaigns WHERE id=?"), {due}).toString(), QString());
    QVERIFY(m.emergencyStopCampaign(due).value(QStringLiteral("ok")).toBool());
    m.run().scheduler().processScheduledCampaigns();
    m.run().scheduler().processScheduledCampaigns();
    // The two failures end differently. With everyone unsubscribed, the campaign drops back to
    // approved with the reason in the audit; with no route to its recipients it stays scheduled,
    // so a later pass can try again.
    QCOMPARE(p.status(unsubscribed), QStringLiteral("approved"));
    QCOMPARE(p.audit(QStringLiteral("scheduled_campaign_not_started")),
             QStringList{QStringLiteral("%1|No eligible recipients at scheduled time").arg(unsubscribed)});
    QCOMPARE(p.status(unroutable), QStringLiteral("scheduled"));
    // Two rows match the two passes just made with nothing running. The earlier pass, which
    // started the due campaign, added none for this one.
    QCOMPARE(p.audit(QStringLiteral("scheduled_campaign_waiting")).size(), 2);
}

// Pins the limit of ten campaigns a pass and the order in which they are taken: earliest date
// first, not lowest id.
void TestCampaignSchedule::elevenDueAtOnce()
{
    Plan p;
    QVERIFY(p.open());
    CampaignManager &m = *p.f.manager;
    QList<qint64> ids;
    for (int i = 0; i < 11; ++i) {
        ids << p.approved(1, QStringLiteral("C%1").arg(i));
        // The last one is due earliest.
        QVERIFY(m.scheduleCampaign(ids.last(), p.at(600'000 - i * 1000)));
    }
    p.f.clock.advanceSecs(3600);
    // Nobody can be reached: every examined campaign goes back to approved.
    QVERIFY(p.f.exec(QStringLiteral("UPDATE campaign_contacts SET suppressed=1")));
    m.run().scheduler().processScheduledCampaigns();
    QCOMPARE(p.audit(QStringLiteral("scheduled_campaign_not_started")).size(), 10);
    QCOMPARE(p.status(ids.first()), QStringLiteral("scheduled"));
    // This makes all eleven reachable again, but the ten already handled are approved without a
    // date, so the first is the only one the next pass can pick up.
    QVERIFY(p.f.exec(QStringLiteral("UPDATE campaign_contacts SET suppressed=0")));
    m.run().scheduler().processScheduledCampaigns();
    QCOMPARE(p.status(ids.first()), QStringLiteral("running"));
}

// While another connection holds the file's write lock (a worker's approval or select-all), the
// pass leaves a due campaign for its next turn instead of waiting for the lock on the window's
// thread; the window's own time-out here is far longer than the test may take.
void TestCampaignSchedule::passWaitsNotForAWorkersWrite()
{
    Plan p;
    QVERIFY(p.open());
    CampaignManager &m = *p.f.manager;
    const qint64 due = p.approved(2, QStringLiteral("Due"));
    QVERIFY(m.scheduleCampaign(due, p.at(60'000)));
    p.f.clock.advanceSecs(120);
    // An hour, in milliseconds. SQLite keeps this setting per connection, so it is read back below
    // through the manager's own handle to prove that the pass would run under it.
    QVERIFY(p.f.exec(QStringLiteral("PRAGMA busy_timeout = 3600000")));
    QSqlQuery timeout(m.context().db);
    QVERIFY(timeout.exec(QStringLiteral("PRAGMA busy_timeout")) && timeout.next());
    QCOMPARE(timeout.value(0).toInt(), 3600000);
    // Ends the read, so no open statement is left on the manager's connection when the pass runs.
    timeout.finish();
    {
        // The inner block makes the handle and its query go out of scope before removeDatabase(),
        // which Qt requires: a connection still in use there is reported and its queries stop
        // working.
        QSqlDatabase worker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("worker"));
        worker.setDatabaseName(m.context().db.databaseName());
        QVERIFY(worker.open());
        QSqlQuery lock(worker);
        // IMMEDIATE takes the write lock at once, without any write to be made. Other connections
        // can still read, which is why the status can be checked while the lock is held.
        QVERIFY(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));
        m.run().scheduler().processScheduledCampaigns();
        QCOMPARE(p.status(due), QStringLiteral("scheduled"));
        QVERIFY(lock.exec(QStringLiteral("COMMIT")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("worker"));
    // Once the lock is free the same campaign starts, with one audit row in total: the skipped
    // turn neither lost it nor recorded a start.
    m.run().scheduler().processScheduledCampaigns();
    QCOMPARE(p.status(due), QStringLiteral("running"));
    QCOMPARE(p.audit(QStringLiteral("scheduled_campaign_started")).size(), 1);
    QVERIFY(m.emergencyStopCampaign(due).value(QStringLiteral("ok")).toBool());
}

// The two rows cover both writes a pass can make after finding a due campaign with nothing
// running: starting it, or handing it back as approved.
void TestCampaignSchedule::passHoldsTheLockFromItsLookToItsWrites_data()
{
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<QString>("status");
    // The audit action expected exactly once after the pass.
    QTest::addColumn<QString>("audited");
    QTest::newRow("due campaign started")
        << true << QStringLiteral("running") << QStringLiteral("scheduled_campaign_started");
    QTest::newRow("nobody left to send to")
        << false << QStringLiteral("approved") << QStringLiteral("scheduled_campaign_not_started");
}

// A worker that takes the file's write lock after the pass found it free, before the pass
// writes: the pass holds the lock itself by then, so its start or its return to approved is
// made in that pass, not lost to the worker after a wait on the window's thread.
void TestCampaignSchedule::passHoldsTheLockFromItsLookToItsWrites()
{
    QFETCH(bool, reachable);
    QFETCH(QString, status);
    QFETCH(QString, audited);
    Plan p;
    QVERIFY(p.open());
    CampaignManager &m = *p.f.manager;
    const qint64 due = p.approved(2, QStringLiteral("Due"));
    QVERIFY(m.scheduleCampaign(due, p.at(60'000)));
    p.f.clock.advanceSecs(120);
    if (!reachable)
        QVERIFY(p.f.exec(QStringLiteral("UPDATE campaign_contacts SET suppressed=1")));
    {
        // The text is that of the pass's own lookup of due campaigns and must follow it if that
        // query changes. The check on tried() guards this: without a match no lock would be
        // attempted, and the test would prove nothing.
        LockTakenMidway midway(p.f.databasePath(), "SELECT id,scheduled_at FROM campaigns WHERE status='scheduled'");
        QVERIFY(midway.watch(m.context().db));
        m.run().scheduler().processScheduledCampaigns();
        QVERIFY(midway.tried());
        QVERIFY(midway.commit());
    }
    QCOMPARE(p.status(due), status);
    QCOMPARE(p.audit(audited).size(), 1);
    if (reachable)
        QVERIFY(m.emergencyStopCampaign(due).value(QStringLiteral("ok")).toBool());
}

// A manager that initialises inside its first start: the initialisation's scheduler pass must
// not start a due campaign from inside that start.
void TestCampaignSchedule::noStartInsideAStart()
{
    Plan p;
    QVERIFY(p.open());
    const qint64 manual = p.approved(2, QStringLiteral("Manual"));
    const qint64 due = p.approved(2, QStringLiteral("Due"));
    // Scheduled through the first manager but kept in the database, so the second manager finds it
    // there, already 60 seconds overdue.
    QVERIFY(p.f.manager->scheduleCampaign(due, p.at(60'000)));
    p.f.clock.advanceSecs(120);
    // Only one manager may work on the file at a time here. From this point p.f.manager is null,
    // and the checks use the new manager or the fixture's database helpers.
    p.f.manager.reset();
    CampaignManager fresh(p.f.database->sqlDatabase());
    fresh.setClock(&p.f.clock);
    fresh.setAccountManager(p.f.accounts.get());
    // The first real call on the new manager, so its initialisation happens inside this start,
    // with both a manual and a due campaign to choose from.
    QVERIFY(fresh.startCampaign(manual));
    QCOMPARE(p.status(due), QStringLiteral("scheduled"));
    // Lets a pass queued during initialisation run. By now the manual campaign is active, so that
    // pass has to leave the due one alone as well.
    QCoreApplication::processEvents();
    QCOMPARE(p.status(due), QStringLiteral("scheduled"));
    QCOMPARE(fresh.activeCampaignId(), manual);
    // Attaching a client queues its pass too.
    QVERIFY(fresh.emergencyStopCampaign(manual).value(QStringLiteral("ok")).toBool());
    fresh.setApi(p.f.accounts->apiForAccount(p.bot));
    // Still scheduled directly after the call, because the pass is queued and not run inside
    // setApi(). QTRY_COMPARE then turns the event loop until it has run.
    QCOMPARE(p.status(due), QStringLiteral("scheduled"));
    QTRY_COMPARE(p.status(due), QStringLiteral("running"));
}

void TestCampaignSchedule::recurringSchedule()
{
    Plan p;
    QVERIFY(p.open());
    CampaignManager &m = *p.f.manager;
    p.f.clock.setMs(msOf(QStringLiteral("2026-05-01T06:00:00Z")));
    const qint64 id = p.approved();
    // The refusals come one by one: a type that does not repeat, a lower-case z in the date, and a
    // weekly series whose list of days is blank.
    QVERIFY(!m.scheduleRecurringCampaign(id, QStringLiteral("2026-05-02T06:00:00Z"), QStringLiteral("once")));
    QVERIFY(!m.scheduleRecurringCampaign(id, QStringLiteral("2026-05-02T06:00:00z"), QStringLiteral("daily")));
    QVERIFY(!m.scheduleRecurringCampaign(id, QStringLiteral("2026-05-02T06:00:00Z"), QStringLiteral("weekly"), 1,
                                         QStringLiteral(" ")));
    // An end equal to the first date is refused too. After all four refusals the audit must still
    // be empty.
    QVERIFY(!m.scheduleRecurringCampaign(id, QStringLiteral("2026-05-02T06:00:00Z"), QStringLiteral("daily"), 1,
                                         QString(), QStringLiteral("2026-05-02T06:00:00Z")));
    QVERIFY(p.audit(QStringLiteral("campaign_recurring_scheduled")).isEmpty());
    // Accepted, but tidied first: " Weekly " becomes weekly, the interval 0 is raised to 1, the
    // spaces around 1,5 go, and 09:30 at +03:30 becomes 06:00 UTC.
    QVERIFY(m.scheduleRecurringCampaign(id, QStringLiteral("2026-05-02T09:30:00+03:30"), QStringLiteral(" Weekly "), 0,
                                        QStringLiteral(" 1,5 "), QStringLiteral("2026-06-01T00:00:00Z")));
    // The first campaign is the root of its series: its own id is the group id, its occurrence is
    // 0, and its first date is also the anchor from which later dates are worked out.
    QCOMPARE(
        p.f.rows(QStringLiteral("SELECT status,scheduled_at,recurrence_enabled,recurrence_type,recurrence_interval,"
                                "recurrence_days,recurrence_end_at,recurrence_anchor_at,recurrence_group_id,"
                                "recurrence_occurrence FROM campaigns WHERE id=?"),
                 {id}),
        QStringList{QStringLiteral("scheduled|2026-05-02T06:00:00.000Z|1|weekly|1|1,5|2026-06-01T00:00:00.000Z|"
                                   "2026-05-02T06:00:00.000Z|%1|0")
                        .arg(id)});
    QCOMPARE(p.audit(QStringLiteral("campaign_recurring_scheduled")),
             QStringList{QStringLiteral("%1|type=weekly;interval=1;days=1,5;first=2026-05-02T06:00:00.000Z;"
                                        "end=2026-06-01T00:00:00.000Z")
                             .arg(id)});
    const qint64 other = p.approved();
    // 400 is cut to 365. Together with the 0 raised to 1 above, this keeps a stored interval
    // between 1 and 365.
    QVERIFY(m.scheduleRecurringCampaign(other, QStringLiteral("2026-05-02T06:00:00Z"), QStringLiteral("daily"), 400));
    QCOMPARE(p.f.scalar(QStringLiteral("SELECT recurrence_interval FROM campaigns WHERE id=?"), {other}).toInt(), 365);

    // Before its first run, cancelling the series also drops the date: the campaign is a plain
    // approved one again, with type once.
    QVERIFY(m.cancelRecurringCampaign(id));
    QCOMPARE(p.f.rows(QStringLiteral(
                          "SELECT status,scheduled_at,recurrence_enabled,recurrence_type FROM campaigns WHERE id=?"),
                      {id}),
             QStringList{QStringLiteral("approved||0|once")});
}

// Dates are given in UTC but worked out on the zone's wall clock, so the rows in Berlin expect a
// different UTC hour on either side of a clock change.
void TestCampaignSchedule::nextOccurrence_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("interval");
    QTest::addColumn<QString>("days");
    QTest::addColumn<QString>("anchor");    // UTC
    QTest::addColumn<QString>("end");       // UTC or empty
    QTest::addColumn<QString>("completed"); // UTC
    QTest::addColumn<QString>("next");      // stored form, or empty when the series ends

    // 09:00 in Tehran is 05:30Z all year.
    QTest::newRow("Tehran daily, same day") << QByteArray("Asia/Tehran") << "daily" << 1 << ""
                                            << "2026-01-10T05:30:00Z"
                                            << ""
                                            << "2026-01-10T05:50:00Z"
                                            << "2026-01-11T05:30:00.000Z";
    // February 2026 has no 31st, so the date falls back to the month's last day, the 28th, and
    // does not spill into March.
    QTest::newRow("Tehran monthly across a month end") << QByteArray("Asia/Tehran") << "monthly" << 1 << ""
                                                       << "2026-01-31T05:30:00Z"
                                                       << ""
                                                       << "2026-01-31T06:00:00Z"
                                                       << "2026-02-28T05:30:00.000Z";
    // Day 1 is Saturday and day 5 Wednesday, and weeks begin on Saturday. The anchor, Wednesday 7
    // January, lies in the week of the 3rd; an interval of 2 skips the week of the 10th, so the
    // next date is Saturday the 17th. Weeks beginning on Monday would wrongly give the 10th.
    QTest::newRow("Tehran weekly Saturday and Wednesday") << QByteArray("Asia/Tehran") << "weekly" << 2 << "1,5"
                                                          << "2026-01-07T05:30:00Z"
                                                          << ""
                                                          << "2026-01-07T06:00:00Z"
                                                          << "2026-01-17T05:30:00.000Z";
    // 09:00 in Berlin is 08:00 UTC on the 28th and 07:00 UTC on the 29th: the local hour is kept,
    // and the gap is 23 hours.
    QTest::newRow("Berlin daily across spring forward") << QByteArray("Europe/Berlin") << "daily" << 1 << ""
                                                        << "2026-03-28T08:00:00Z"
                                                        << ""
                                                        << "2026-03-28T08:20:00Z"
                                                        << "2026-03-29T07:00:00.000Z";
    // The reverse case: 09:00 moves from 07:00 to 08:00 UTC, a gap of 25 hours.
    QTest::newRow("Berlin daily across fall back") << QByteArray("Europe/Berlin") << "daily" << 1 << ""
                                                   << "2026-10-24T07:00:00Z"
                                                   << ""
                                                   << "2026-10-24T07:20:00Z"
                                                   << "2026-10-25T08:00:00.000Z";
    // The end is inclusive: a date that falls exactly on it still takes place.
    QTest::newRow("end equal to the next date") << QByteArray("Asia/Tehran") << "daily" << 1 << ""
                                                << "2026-01-10T05:30:00Z"
                                                << "2026-01-11T05:30:00Z"
                                                << "2026-01-10T05:50:00Z"
                                                << "2026-01-11T05:30:00.000Z";
    QTest::newRow("end a second before it") << QByteArray("Asia/Tehran") << "daily" << 1 << ""
                                            << "2026-01-10T05:30:00Z"
                                            << "2026-01-11T05:29:59Z"
                                            << "2026-01-10T05:50:00Z"
                                            << "";
    // Tells local-time stepping from adding 24 hours. The true next date, 07:00 UTC, is before the
    // end at 07:30; a flat 24 hours would give 08:00 and end the series too early.
    QTest::newRow("Berlin end before the shifted next date") << QByteArray("Europe/Berlin") << "daily" << 1 << ""
                                                             << "2026-03-28T08:00:00Z"
                                                             << "2026-03-29T07:30:00Z"
                                                             << "2026-03-28T08:20:00Z"
                                                             << "2026-03-29T07:00:00.000Z";
    // Days outside 1 to 7 and text that is no number are dropped. Nothing is left to repeat on, so
    // the series finishes instead of falling back to some default day.
    QTest::newRow("weekly without a valid day") << QByteArray("Asia/Tehran") << "weekly" << 1 << "0,8,x"
                                                << "2026-01-07T05:30:00Z"
                                                << ""
                                                << "2026-01-07T06:00:00Z"
                                                << "";
}

// Puts a finished first occurrence straight into the tables and asks for the next one, so each row
// tests the date calculation without a schedule, a run or a completion check before it.
void TestCampaignSchedule::nextOccurrence()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, type);
    QFETCH(int, interval);
    QFETCH(QString, days);
    QFETCH(QString, anchor);
    QFETCH(QString, end);
    QFETCH(QString, completed);
    QFETCH(QString, next);
    // Declared before the Plan, so the zone is in force for the setup and for the whole
    // calculation, and outlasts the Plan.
    ZoneSwitch switched(zone);
    Plan p;
    QVERIFY(p.open());
    const qint64 id = p.approved(2);
    // An empty end means a series without end and must stay empty; sent through msOf() it would be
    // an invalid time turned into some stored date.
    const QString stored = [](const QString &t) { return t.isEmpty() ? t : CampaignTime::isoUtc(msOf(t)); }(end);
    QVERIFY(
        p.f.exec(QStringLiteral("UPDATE campaigns SET status='completed',recurrence_enabled=1,recurrence_type=?,"
                                "recurrence_interval=?,recurrence_days=?,recurrence_end_at=?,recurrence_anchor_at=?,"
                                "recurrence_group_id=id,recurrence_occurrence=0 WHERE id=?"),
                 {type, interval, days, stored, CampaignTime::isoUtc(msOf(anchor)), id}));
    QVERIFY(p.f.exec(QStringLiteral("UPDATE campaign_queue SET status='sent'")));
    p.f.clock.setMs(msOf(completed));
    const qint64 clone = p.f.manager->run().scheduler().scheduleNextRecurrence(id);
    if (next.isEmpty()) {
        // No clone means the series is over: the finish is audited with an empty detail,
        // recurrence is switched off on the finished campaign, and no second campaign exists.
        QCOMPARE(clone, 0);
        QCOMPARE(p.audit(QStringLiteral("campaign_recurrence_finished")), QStringList{QStringLiteral("%1|").arg(id)});
        QCOMPARE(p.f.scalar(QStringLiteral("SELECT recurrence_enabled FROM campaigns WHERE id=?"), {id}).toInt(), 0);
        QCOMPARE(p.f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaigns")).toInt(), 1);
        return;
    }
    QVERIFY(clone > id);
    // The clone is approved and scheduled without a new approval. It keeps the root's group id and
    // the original anchor, not the date just reached, and counts itself as occurrence 1.
    QCOMPARE(p.f.rows(QStringLiteral("SELECT status,approved,scheduled_at,recurrence_group_id,recurrence_occurrence,"
                                     "recurrence_anchor_at FROM campaigns WHERE id=?"),
                      {clone}),
             QStringList{
                 QStringLiteral("scheduled|1|%1|%2|1|%3").arg(next).arg(id).arg(CampaignTime::isoUtc(msOf(anchor)))});
    // The recipients are queued afresh: both are pending for the clone, although the rows of the
    // finished campaign are all marked sent.
    QCOMPARE(p.f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_queue WHERE campaign_id=? AND status='pending'"),
                        {clone})
                 .toInt(),
             2);
    QCOMPARE(p.audit(QStringLiteral("campaign_recurrence_next_scheduled")),
             QStringList{QStringLiteral("%1|next_campaign_id=%2;next=%3;occurrence=1").arg(id).arg(clone).arg(next)});
}

// The first occurrence completes with the only sender inside its minimum delay: the next one
// is still approved and scheduled, and a second completion of the same occurrence (retried
// rows resumed and sent) makes no second clone.
void TestCampaignSchedule::aSeriesClonesOnceAndPastTheSendersDelay()
{
    ZoneSwitch switched("Asia/Tehran");
    Plan p;
    QVERIFY(p.open());
    CampaignManager &m = *p.f.manager;
    p.f.clock.setMs(msOf(QStringLiteral("2026-03-01T05:00:00Z")));
    const qint64 first = p.approved(2);
    QVERIFY(m.scheduleRecurringCampaign(first, QStringLiteral("2026-03-01T05:30:00Z"), QStringLiteral("daily")));
    p.f.clock.setMs(msOf(QStringLiteral("2026-03-01T05:31:00Z")));
    m.run().scheduler().processScheduledCampaigns();
    QCOMPARE(p.status(first), QStringLiteral("running"));
    // Marks the rows as sent by hand, so the completion check finds nothing left to send, without
    // waiting for real sending.
    QVERIFY(p.f.exec(QStringLiteral("UPDATE campaign_queue SET status='sent',sent_at=? WHERE campaign_id=?"),
                     {p.at(0), first}));
    QVERIFY(p.f.exec(QStringLiteral("UPDATE account_policies SET last_sent_at=?,min_delay_seconds=600,sent_today=2"),
                     {p.at(0)}));
    // Checks the premise: with a send just recorded and a delay of 600 seconds, the only bot is
    // not eligible now. Were it eligible, the rest would pass without testing the delay.
    QVERIFY(!m.senderPool().eligibleConnections(first, QStringLiteral("pool"), false).contains(p.bot));
    m.run().completion().checkCampaignCompletion();
    QCOMPARE(p.status(first), QStringLiteral("completed"));
    const QStringList made = p.audit(QStringLiteral("campaign_recurrence_next_scheduled"));
    QCOMPARE(made.size(), 1);
    // The clone is the newest campaign, so the highest id finds it without reading the id out of
    // the audit text.
    const qint64 clone = p.f.scalar(QStringLiteral("SELECT MAX(id) FROM campaigns")).toLongLong();
    QCOMPARE(p.status(clone), QStringLiteral("scheduled"));
    QCOMPARE(p.f.scalar(QStringLiteral("SELECT scheduled_at FROM campaigns WHERE id=?"), {clone}).toString(),
             QStringLiteral("2026-03-02T05:30:00.000Z"));

    // Asking again for the same occurrence gives 0, and the counts of campaigns and audit rows
    // below stay as they were.
    QCOMPARE(m.run().scheduler().scheduleNextRecurrence(first), 0);
    QCOMPARE(p.f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaigns")).toInt(), 2);
    QCOMPARE(p.audit(QStringLiteral("campaign_recurrence_next_scheduled")).size(), 1);
}

// Cancelling a running occurrence touches only the recurrence: the run keeps its status and
// completes normally, and the completion check, which would otherwise add a clone, leaves a single
// campaign.
void TestCampaignSchedule::cancelledSeriesEnds()
{
    Plan p;
    QVERIFY(p.open());
    CampaignManager &m = *p.f.manager;
    const qint64 id = p.approved(2);
    QVERIFY(m.scheduleRecurringCampaign(id, CampaignTime::isoUtc(p.f.clock.nowMs() + 60'000), QStringLiteral("daily")));
    p.f.clock.advanceSecs(120);
    m.run().scheduler().processScheduledCampaigns();
    QCOMPARE(p.status(id), QStringLiteral("running"));
    // Cancelled while running: the run goes on, no next occurrence follows.
    QVERIFY(m.cancelRecurringCampaign(id));
    QCOMPARE(p.status(id), QStringLiteral("running"));
    QVERIFY(p.f.exec(QStringLiteral("UPDATE campaign_queue SET status='sent'")));
    m.run().completion().checkCampaignCompletion();
    QCOMPARE(p.status(id), QStringLiteral("completed"));
    QCOMPARE(p.f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaigns")).toInt(), 1);
}

// A QCoreApplication without a GUI is enough, and it is needed: the queued scheduler passes run
// only when its event loop is turned.
QTEST_GUILESS_MAIN(TestCampaignSchedule)
#include "tst_campaignschedule.moc"
