// The life of a campaign through the manager: every status of the vocabulary under every
// operation of the lifecycle, with the status it leaves, the audit rows it writes and what it
// does to the frozen queue; then the run control's own rules and the safety pause.
#include "campaignfixture.h"
#include "campaigns/campaignaudit.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// Carries a single test from an empty fixture to a campaign in a chosen state. open() has to
// succeed first, because it fills the two ids that everything else uses. reach() then leads the
// campaign to a starting status and act() applies one operation. The readers status(), queue() and
// auditSince() query the database rather than the manager, so a test compares what was stored and
// not what the manager holds in memory. Each test function makes a Run of its own, so no rows or
// timers carry over.
struct Run
{
    CampaignFixture f;
    qint64 bot = 0;
    qint64 campaign = 0;

    // A draft of three contacts a ready bot can address, with the registry attached.
    bool open()
    {
        if (!f.open())
            return false;
        // The registry is attached before any start, because the lanes are built from its
        // accounts. Tests that need the sequential pump take it away again with
        // setAccountManager(nullptr).
        f.manager->setAccountManager(f.accounts.get());
        bot = f.addReadyBot(QStringLiteral("Bot"));
        campaign = f.addDraft(QStringLiteral("Hi {name}"));
        // The contacts get the chat ids u0c1, u0c2 and u0c3. They are the first ones added, and
        // later tests rely on that by naming contacts 1, 2 and 3 directly.
        for (int i = 1; i <= 3; ++i) {
            if (!f.select(campaign,
                          f.addContact(QStringLiteral("C%1").arg(i), QString(), QStringLiteral("u0c%1").arg(i))))
                return false;
        }
        return bot > 0 && campaign > 0;
    }
    // An invalid value is read as the row being gone and becomes "(deleted)". That gives the
    // delete transitions a word to compare, which no stored status can be mistaken for.
    QString status() const
    {
        const QVariant value = f.scalar(QStringLiteral("SELECT status FROM campaigns WHERE id=?"), {campaign});
        return value.isValid() ? value.toString() : QStringLiteral("(deleted)");
    }
    // Folds the queue into one comparable text such as "failed:1,sent:2". The order is
    // alphabetical by status, so expectations must be written that way, and a status without rows
    // is left out. An empty queue gives an empty string.
    QString queue() const
    {
        return f
            .rows(QStringLiteral("SELECT status||':'||COUNT(*) FROM campaign_queue WHERE campaign_id=? GROUP BY status "
                                 "ORDER BY status"),
                  {campaign})
            .join(QLatin1Char(','));
    }
    // Takes a mark in the audit table: the highest id so far, or 0 while the table is empty. Tests
    // take it just before the operation they examine, so the rows written while preparing the
    // state are not counted.
    qint64 lastAudit() const
    {
        return f.scalar(QStringLiteral("SELECT COALESCE(MAX(id),0) FROM campaign_audit")).toLongLong();
    }
    // Lists the actions written after the mark in the order they were written. There is no filter
    // on the campaign, so a stray row for another campaign would show up too. An empty string
    // means that nothing was written.
    QString auditSince(qint64 id) const
    {
        return f.rows(QStringLiteral("SELECT action FROM campaign_audit WHERE id>? ORDER BY id"), {id})
            .join(QLatin1Char(','));
    }
    // One hour ahead (3,600,000 ms) on the fixture's clock. Schedules have to be measured against
    // that clock and not the wall clock, since the tests move it by hand.
    QString soon() const { return CampaignTime::isoUtc(f.clock.nowMs() + 3'600'000); }

    // Brings the campaign into the status through the operations that lead there.
    bool reach(const QString &state)
    {
        // open() already leaves a draft. Every other state needs the frozen queue, which approval
        // writes, so approval is the shared first step below.
        if (state == QLatin1String("draft"))
            return true;
        if (!f.manager->approveCampaign(campaign, true))
            return false;
        if (state == QLatin1String("approved"))
            return true;
        if (state == QLatin1String("scheduled"))
            return f.manager->scheduleCampaign(campaign, soon());
        // The finished states are written straight into the tables, so no send has to take place.
        // The CASE fails the lowest row id only for completed_with_failures: three rows become
        // "failed:1,sent:2" there and "sent:3" for completed. The MIN(id) runs over the whole
        // table, which is right while this campaign is the only one with queue rows.
        if (state == QLatin1String("completed") || state == QLatin1String("completed_with_failures")) {
            return f.exec(QStringLiteral(
                              "UPDATE campaign_queue SET status=CASE WHEN id=(SELECT MIN(id) FROM campaign_queue) "
                              "AND ?='completed_with_failures' THEN 'failed' ELSE 'sent' END"),
                          {state}) &&
                   f.exec(QStringLiteral("UPDATE campaigns SET status=?,started_at=? WHERE id=?"),
                          {state, f.manager->campaignDetails(campaign).value(QStringLiteral("created_at")).toString(),
                           campaign});
        }
        // Differs from "paused" in memory, not in the table: startCampaign() was not called, so
        // the manager holds no run. That is why a plain start may continue this state, while a run
        // paused by the operator accepts only resume.
        if (state == QLatin1String("paused after restart")) {
            // What start-up recovery leaves: the row paused, nothing running in memory.
            return f.exec(
                QStringLiteral("UPDATE campaigns SET status='paused',started_at='2025-12-01T00:00:00.000Z' WHERE id=?"),
                {campaign});
        }
        // The remaining states go through a real start, so the manager's timers and lanes exist
        // when the operation under test arrives.
        if (!f.manager->startCampaign(campaign))
            return false;
        if (state == QLatin1String("running"))
            return true;
        if (state == QLatin1String("paused"))
            return f.manager->pauseCampaign(campaign).value(QStringLiteral("ok")).toBool();
        if (state == QLatin1String("stopped"))
            return f.manager->emergencyStopCampaign(campaign).value(QStringLiteral("ok")).toBool();
        // An unknown state name is a failure, so a misspelt one ends the test instead of letting
        // it go on from the wrong status.
        return false;
    }
    // Return values are dropped here because lifecycle() judges an operation by the status, audit
    // rows and queue it leaves, refusals included. A name that matches no branch does nothing, so
    // the names must stay identical to the action list in lifecycle_data().
    void act(const QString &action)
    {
        CampaignManager &m = *f.manager;
        if (action == QLatin1String("approve"))
            m.approveCampaign(campaign, true);
        else if (action == QLatin1String("schedule"))
            m.scheduleCampaign(campaign, soon());
        else if (action == QLatin1String("cancel schedule"))
            m.cancelScheduledCampaign(campaign);
        else if (action == QLatin1String("start"))
            m.startCampaign(campaign);
        else if (action == QLatin1String("start scheduled now"))
            m.startScheduledCampaignNow(campaign);
        else if (action == QLatin1String("pause"))
            m.pauseCampaign(campaign);
        else if (action == QLatin1String("resume"))
            m.resumeCampaign(campaign);
        else if (action == QLatin1String("stop"))
            m.emergencyStopCampaign(campaign);
        else if (action == QLatin1String("delete"))
            m.deleteCampaign(campaign);
    }
};

} // namespace

// Qt Test runs the private slots one after another and feeds a slot from its partner with the
// _data suffix, once for each row. The tests share no members; whatever they need is in a local
// Run.
class TestCampaignLifecycle : public QObject
{
    Q_OBJECT

private slots:
    void lifecycle_data();
    void lifecycle();
    void runState();
    void pacingIsClamped_data();
    void pacingIsClamped();
    void stopAndPauseActOnlyOnTheirCampaign();
    void startOfAPausedCampaignKeepsTheResumeChecks();
    void resumeRefusals();
    void drainedQueueIsSettled_data();
    void drainedQueueIsSettled();
    void interruptedSeriesGetsItsNextOccurrence_data();
    void interruptedSeriesGetsItsNextOccurrence();
    void startRefusals();
    void emergencyStopOfASendInFlight();
    void safety_data();
    void safety();
    void stallClockSkipsThePause();
    void failedSnapshotStopsTheRun();
};

// Builds the full product of nine starting states and nine actions, 81 rows, from a list of the 16
// pairs that change something. The other 65 rows expect the starting state back, so an operation
// that becomes possible where it should be refused fails without anyone having listed that pair.
void TestCampaignLifecycle::lifecycle_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("audit");
    QTest::addColumn<QString>("queue");

    const QString pending = QStringLiteral("pending:3");
    // Two of these names are stored as the same status, 'paused'. They are separate starting
    // points because the manager still holds a run in the first and none in the second, and
    // "start" has a different result in each.
    const QStringList statuses{"draft",   "approved",  "scheduled",
                               "running", "paused",    "paused after restart",
                               "stopped", "completed", "completed_with_failures"};
    const QStringList actions{"approve", "schedule", "cancel schedule", "start", "start scheduled now", "pause",
                              "resume",  "stop",     "delete"};
    // What each status holds before any action.
    const QHash<QString, QString> queueOf{{"draft", ""},
                                          {"approved", pending},
                                          {"scheduled", pending},
                                          {"running", pending},
                                          {"paused", pending},
                                          {"paused after restart", pending},
                                          {"stopped", "cancelled:3"},
                                          {"completed", "sent:3"},
                                          {"completed_with_failures", "failed:1,sent:2"}};
    // The transitions; every other pair changes nothing and writes no audit row.
    struct Change
    {
        const char *from, *action, *to, *audit, *queue;
    };
    // An empty audit text in a listed change is an expectation too: starting an approved campaign
    // writes no audit row, while starting a scheduled one by hand does. A scheduled campaign has
    // no entry for plain "start", so that pair is expected to be refused.
    const Change changes[] = {
        {"draft", "approve", "approved", "campaign_approved", "pending:3"},
        {"draft", "delete", "(deleted)", "campaign_deleted_permanently", ""},
        {"approved", "schedule", "scheduled", "campaign_scheduled", "pending:3"},
        {"approved", "start", "running", "", "pending:3"},
        {"scheduled", "cancel schedule", "approved", "campaign_schedule_cancelled", "pending:3"},
        {"scheduled", "start scheduled now", "running", "scheduled_campaign_started_manually", "pending:3"},
        {"running", "pause", "paused", "campaign_paused", "pending:3"},
        {"running", "stop", "stopped", "campaign_emergency_stopped", "cancelled:3"},
        {"paused", "resume", "running", "campaign_resumed", "pending:3"},
        {"paused", "stop", "stopped", "campaign_emergency_stopped", "cancelled:3"},
        {"paused after restart", "start", "running", "campaign_resumed", "pending:3"},
        {"paused after restart", "resume", "running", "campaign_resumed", "pending:3"},
        {"paused after restart", "stop", "stopped", "campaign_emergency_stopped", "cancelled:3"},
        {"stopped", "delete", "(deleted)", "campaign_deleted_permanently", ""},
        {"completed", "delete", "(deleted)", "campaign_deleted_permanently", ""},
        {"completed_with_failures", "delete", "(deleted)", "campaign_deleted_permanently", ""},
    };
    for (const QString &from : statuses) {
        for (const QString &action : actions) {
            // The default is that nothing changes. "paused after restart" is a name used by these
            // tests and not a stored status, so its unchanged value has to be translated to
            // "paused" before it can be compared with the table.
            QString to = from == QLatin1String("paused after restart") ? QStringLiteral("paused") : from;
            QString audit;
            QString queue = queueOf.value(from);
            // A pair occurs at most once in the list, so at most one entry replaces the defaults.
            // For "stopped" with "delete" the defaults "stopped", no audit and "cancelled:3"
            // become "(deleted)", campaign_deleted_permanently and an empty queue, since the rows
            // go with the campaign.
            for (const Change &change : changes) {
                if (from == QLatin1String(change.from) && action == QLatin1String(change.action)) {
                    to = QString::fromLatin1(change.to);
                    audit = QString::fromLatin1(change.audit);
                    queue = QString::fromLatin1(change.queue);
                }
            }
            QTest::addRow("%s + %s", qPrintable(from), qPrintable(action)) << from << action << to << audit << queue;
        }
    }
}

void TestCampaignLifecycle::lifecycle()
{
    QFETCH(QString, from);
    QFETCH(QString, action);
    QFETCH(QString, to);
    QFETCH(QString, audit);
    QFETCH(QString, queue);
    Run run;
    QVERIFY(run.open());
    QVERIFY2(run.reach(from), qPrintable(run.f.manager->status()));
    // The mark is taken after reach(), which writes audit rows of its own such as
    // campaign_approved. Taken earlier, those rows would be blamed on the action.
    const qint64 before = run.lastAudit();
    run.act(action);
    QCOMPARE(run.status(), to);
    QCOMPARE(run.auditSince(before), audit);
    QCOMPARE(run.queue(), queue);
}

// The properties and timers each operation leaves; the lanes are built over the ready bot.
void TestCampaignLifecycle::runState()
{
    Run run;
    QVERIFY(run.open());
    CampaignManager &m = *run.f.manager;
    QVERIFY(run.reach(QStringLiteral("approved")));
    // The spy is attached after approval, so the count checked below can only come from the start.
    QSignalSpy state(&m, &CampaignManager::stateChanged);
    QVERIFY(m.startCampaign(run.campaign));
    QVERIFY(m.running() && !m.paused());
    QCOMPARE(m.activeCampaignId(), run.campaign);
    QVERIFY(m.run().lanes().state().concurrentMode);
    QCOMPARE(m.run().lanes().state().lanes.keys(), QList<qint64>{run.bot});
    // A concurrent run is driven by three timers: the safety check, the lanes and the polling of
    // personal sends. The sequential pump is the other way of sending, and its timer must stay
    // idle or both would work on the same queue.
    QVERIFY(m.run().safety().timer().isActive() && m.run().lanes().timer().isActive() &&
            m.run().personalSends().timer().isActive());
    QVERIFY(!m.run().pump().timer().isActive());
    QVERIFY(state.count() > 0);
    QCOMPARE(run.f.scalar(QStringLiteral("SELECT scheduled_at FROM campaigns WHERE id=?"), {run.campaign}).toString(),
             QString());

    // An operator's pause keeps the run: running() stays true beside paused(), the lanes remain
    // and resume goes on with them. A pause by the safety check ends differently, as safety()
    // shows, with running() false.
    QCOMPARE(m.pauseCampaign(run.campaign).value(QStringLiteral("status")).toString(), QStringLiteral("paused"));
    QVERIFY(m.running() && m.paused());
    QVERIFY(!m.run().safety().timer().isActive() && !m.run().lanes().timer().isActive());
    QVERIFY(m.run().personalSends().timer().isActive()); // answers of sends under way are still taken
    QCOMPARE(
        run.f.scalar(QStringLiteral("SELECT detail FROM campaign_audit WHERE action='campaign_paused'")).toString(),
        QStringLiteral("operator_pause"));
    // A paused run goes on only through resume.
    QVERIFY(!m.startCampaign(run.campaign));

    QVERIFY(m.resumeCampaign(run.campaign));
    QVERIFY(m.running() && !m.paused());
    QVERIFY(m.run().safety().timer().isActive() && m.run().lanes().timer().isActive());

    // The stop takes the run apart: lanes and timers are gone and both flags are false. The active
    // campaign id stays on the stopped campaign, so an id that is set does not mean that something
    // is running.
    const QJsonObject stopped = m.emergencyStopCampaign(run.campaign);
    QVERIFY(stopped.value(QStringLiteral("ok")).toBool());
    QVERIFY(!m.running() && !m.paused());
    QVERIFY(!m.run().lanes().state().concurrentMode && m.run().lanes().state().lanes.isEmpty());
    QVERIFY(!m.run().lanes().timer().isActive() && !m.run().personalSends().timer().isActive());
    QCOMPARE(m.activeCampaignId(), run.campaign);
    // The detail records how many lanes were stopped, here the one of the single ready bot.
    QCOMPARE(run.f.scalar(QStringLiteral("SELECT detail FROM campaign_audit WHERE action='campaign_emergency_stopped'"))
                 .toString(),
             QStringLiteral("concurrent_lanes=1"));
    // A second stop of the stopped campaign is refused and writes nothing.
    const qint64 audit = run.lastAudit();
    QVERIFY(!m.emergencyStopCampaign(run.campaign).value(QStringLiteral("ok")).toBool());
    QCOMPARE(run.lastAudit(), audit);
}

// The accepted range is 1000 to 60000 ms. Zero and negative values are raised to the lower bound,
// 120000 is cut to the upper one and 2500 passes unchanged.
void TestCampaignLifecycle::pacingIsClamped_data()
{
    QTest::addColumn<int>("given");
    QTest::addColumn<int>("stored");
    QTest::newRow("0") << 0 << 1000;
    QTest::newRow("-5") << -5 << 1000;
    QTest::newRow("2500") << 2500 << 2500;
    QTest::newRow("120000") << 120000 << 60000;
}

void TestCampaignLifecycle::pacingIsClamped()
{
    QFETCH(int, given);
    QFETCH(int, stored);
    Run run;
    QVERIFY(run.open());
    QVERIFY(run.reach(QStringLiteral("approved")));
    QVERIFY(run.f.manager->startCampaign(run.campaign, given));
    QCOMPARE(run.f.manager->run().state().pacingMs(), stored);
}

void TestCampaignLifecycle::stopAndPauseActOnlyOnTheirCampaign()
{
    Run run;
    QVERIFY(run.open());
    CampaignManager &m = *run.f.manager;
    const qint64 other = run.f.addDraft(QStringLiteral("Other"));
    // Contact 1 is the first one that open() added. Both campaigns thus share a contact, and each
    // has its own queue row for it.
    QVERIFY(run.f.select(other, 1));
    QVERIFY(m.approveCampaign(other, true));
    QVERIFY(run.reach(QStringLiteral("running")));
    const qint64 audit = run.lastAudit();
    // The other campaign is approved, not running: neither call touches the run.
    QJsonObject answer = m.pauseCampaign(other);
    QVERIFY(!answer.value(QStringLiteral("ok")).toBool());
    QVERIFY(!answer.value(QStringLiteral("error")).toString().isEmpty());
    answer = m.emergencyStopCampaign(other);
    QVERIFY(!answer.value(QStringLiteral("ok")).toBool());
    QVERIFY(m.running() && !m.paused());
    QCOMPARE(run.status(), QStringLiteral("running"));
    QCOMPARE(run.f.scalar(QStringLiteral("SELECT status FROM campaigns WHERE id=?"), {other}).toString(),
             QStringLiteral("approved"));
    QCOMPARE(run.lastAudit(), audit);
    // A campaign that start-up recovery left paused stops beside the run, which goes on.
    QVERIFY(run.f.exec(QStringLiteral("UPDATE campaigns SET status='paused' WHERE id=?"), {other}));
    // This campaign is paused in the table only, so the stop has to work from the stored status
    // without a run in memory. It must also leave the manager's run state alone, because that
    // belongs to the other campaign, as the next checks confirm.
    QCOMPARE(m.emergencyStopCampaign(other).value(QStringLiteral("status")).toString(), QStringLiteral("stopped"));
    QCOMPARE(run.f.scalar(QStringLiteral("SELECT status FROM campaigns WHERE id=?"), {other}).toString(),
             QStringLiteral("stopped"));
    QVERIFY(m.running() && !m.paused());
    QCOMPARE(m.activeCampaignId(), run.campaign);
    QCOMPARE(run.status(), QStringLiteral("running"));
    // Nothing running: the forms without an id do nothing.
    QVERIFY(m.emergencyStopCampaign(run.campaign).value(QStringLiteral("ok")).toBool());
    const qint64 after = run.lastAudit();
    // The stopped campaign is still the active id at this point. pause() therefore has to look at
    // whether a run exists and not just at the id, or it would write an audit row for a campaign
    // that has ended.
    m.pause();
    QCOMPARE(run.lastAudit(), after);
}

// A campaign left paused over three uncertain rows must not be continued by a start that
// skips the safety gate.
void TestCampaignLifecycle::startOfAPausedCampaignKeepsTheResumeChecks()
{
    Run run;
    QVERIFY(run.open());
    QVERIFY(run.reach(QStringLiteral("paused after restart")));
    QVERIFY(run.f.addQueueRow(run.campaign, QStringLiteral("uncertain"), 1));
    QVERIFY(run.f.addQueueRow(run.campaign, QStringLiteral("uncertain"), 2));
    QVERIFY(run.f.addQueueRow(run.campaign, QStringLiteral("uncertain"), 3));
    // Three uncertain rows reach the threshold, as the first row of safety_data() also shows. The
    // start of a paused campaign has to be refused for the same reason as a resume, and the
    // campaign must keep its paused status so the operator can review those rows first.
    QVERIFY(!run.f.manager->startCampaign(run.campaign));
    QCOMPARE(run.status(), QStringLiteral("paused"));
    QVERIFY(!run.f.manager->running());
    QVERIFY(run.f.manager->status().contains(QStringLiteral("تعداد نتایج نامشخص از آستانه ایمنی عبور کرده است")));
}

void TestCampaignLifecycle::resumeRefusals()
{
    Run run;
    QVERIFY(run.open());
    CampaignManager &m = *run.f.manager;
    QVERIFY(run.reach(QStringLiteral("running")));
    // The running campaign, not paused: false without a text.
    const QString text = m.status();
    // Resuming a run that is not paused is refused silently. The text is compared with the one
    // from before the call, so a message meant for the operator is not overwritten by a needless
    // click.
    QVERIFY(!m.resumeCampaign(run.campaign));
    QCOMPARE(m.status(), text);
    QVERIFY(m.pauseCampaign(run.campaign).value(QStringLiteral("ok")).toBool());
    // Another campaign while this one is paused.
    QVERIFY(!m.resumeCampaign(run.campaign + 100));
    QCOMPARE(m.status(), QStringLiteral("ارسال متوقف شده است"));
    // Two uncertain rows stay below the threshold: resume names them and leaves them alone.
    QVERIFY(run.f.exec(QStringLiteral("UPDATE campaign_queue SET status='uncertain' WHERE id IN "
                                      "(SELECT id FROM campaign_queue ORDER BY id LIMIT 2)")));
    // Two uncertain rows and one pending row: below the threshold of three and with something left
    // to send, so the run goes on. The uncertain rows keep their status, because sending them
    // again could deliver the same message twice.
    QVERIFY(m.resumeCampaign(run.campaign));
    QCOMPARE(
        m.status(),
        QStringLiteral("ارسال موارد مستقل ادامه می\u200cیابد؛ نتایج نامشخص همچنان برای بررسی دستی محفوظ\u200cاند"));
    QCOMPARE(run.queue(), QStringLiteral("pending:1,uncertain:2"));
    QVERIFY(m.pauseCampaign(run.campaign).value(QStringLiteral("ok")).toBool());
    QVERIFY(run.f.exec(QStringLiteral("UPDATE campaign_queue SET status='sent' WHERE status='pending'")));
    // Nothing left but the two uncertain rows: the campaign waits for their review.
    QVERIFY(!m.resumeCampaign(run.campaign));
    // With the last pending row marked sent, only uncertain rows remain. That is neither a
    // finished campaign nor one that can go on, so the status stays paused with a text of its own.
    QCOMPARE(m.status(), QStringLiteral("ارسال متوقف است؛ یک یا چند نتیجه نامشخص باید دستی بررسی شود"));
    QCOMPARE(run.status(), QStringLiteral("paused"));
    // A queue without a single row has nothing to continue.
    QVERIFY(run.f.exec(QStringLiteral("DELETE FROM campaign_queue")));
    QVERIFY(!m.resumeCampaign(run.campaign));
    QCOMPARE(m.status(), QStringLiteral("در این کمپین مورد قابل ادامه\u200cای در صف باقی نمانده است."));
}

// A campaign whose queue has nothing left to send, left paused by a run that ended before it
// saw so (a kill between the last outcome and the pool's next look): the start-up recovery and
// the operator's resume settle it with its audit row, and a recurring series goes on.
void TestCampaignLifecycle::drainedQueueIsSettled_data()
{
    QTest::addColumn<QString>("by");     // recovery after a kill of the run, or the operator's resume
    QTest::addColumn<QString>("before"); // the campaign's status when the run ended
    QTest::addColumn<QString>("rows");   // the queue's final statuses
    QTest::addColumn<bool>("recurring");
    QTest::addColumn<QString>("status"); // after the settlement
    QTest::addColumn<QString>("detail"); // of its campaign_settled row; empty: none
    const QStringList ways{QStringLiteral("recovery"), QStringLiteral("resume")};
    for (const QString &by : ways) {
        // Each way needs the status it would find in practice: a killed run leaves "running" in
        // the table, while resume acts on a paused campaign.
        const QString before = by == QLatin1String("recovery") ? QStringLiteral("running") : QStringLiteral("paused");
        const auto row = [&](const char *name) -> QTestData & {
            return QTest::newRow(qPrintable(by + QStringLiteral(": ") + QLatin1String(name)));
        };
        row("all sent") << by << before << "sent,sent,sent" << false << "completed"
                        << QStringLiteral("by=%1;status=completed;failed=0;uncertain=0").arg(by);
        // Failed rows alone decide between the two endings. Here the skipped row is not counted,
        // which gives failed=1, and in the recurring case below the cancelled row leaves the
        // campaign plainly completed.
        row("one failed") << by << before << "sent,failed,skipped" << false << "completed_with_failures"
                          << QStringLiteral("by=%1;status=completed_with_failures;failed=1;uncertain=0").arg(by);
        row("recurring") << by << before << "sent,sent,cancelled" << true << "completed"
                         << QStringLiteral("by=%1;status=completed;failed=0;uncertain=0").arg(by);
    }
    // One uncertain row holds the campaign at paused although nothing is left to send. The row is
    // marked recurring to show that a series gets no next occurrence before its present one has
    // really ended. The settlement is still recorded, because recovery changed the status from
    // running.
    QTest::newRow("recovery: one uncertain") << "recovery"
                                             << "running"
                                             << "sent,uncertain,failed" << true << "paused"
                                             << "by=recovery;status=paused;failed=1;uncertain=1";
    QTest::newRow("resume: one uncertain") << "resume"
                                           << "paused"
                                           << "sent,uncertain,sent" << false << "paused"
                                           << "";
    // The campaign was already paused for review, so recovery changes nothing and writes no
    // settlement row. Otherwise every restart would add another one.
    QTest::newRow("recovery: paused before for review") << "recovery"
                                                        << "paused"
                                                        << "sent,uncertain,sent" << false << "paused"
                                                        << "";
    QTest::newRow("recovery: paused before, drained") << "recovery"
                                                      << "paused"
                                                      << "sent,sent,sent" << false << "completed"
                                                      << "by=recovery;status=completed;failed=0;uncertain=0";
    QTest::newRow("recovery: a row still pending") << "recovery"
                                                   << "running"
                                                   << "sent,pending,sent" << false << "paused"
                                                   << "";
}

void TestCampaignLifecycle::drainedQueueIsSettled()
{
    QFETCH(QString, by);
    QFETCH(QString, before);
    QFETCH(QString, rows);
    QFETCH(bool, recurring);
    QFETCH(QString, status);
    QFETCH(QString, detail);
    Run run;
    QVERIFY(run.open());
    QVERIFY(run.reach(QStringLiteral("approved")));
    const QStringList statuses = rows.split(QLatin1Char(','));
    const QStringList ids =
        run.f.rows(QStringLiteral("SELECT id FROM campaign_queue WHERE campaign_id=? ORDER BY id"), {run.campaign});
    // The statuses are assigned to the rows by position below, so a data row must name exactly as
    // many as the campaign has queue rows.
    QCOMPARE(ids.size(), statuses.size());
    for (int i = 0; i < ids.size(); ++i)
        QVERIFY(
            run.f.exec(QStringLiteral("UPDATE campaign_queue SET status=? WHERE id=?"), {statuses.at(i), ids.at(i)}));
    QVERIFY(run.f.exec(QStringLiteral("UPDATE campaigns SET status=?,started_at=? WHERE id=?"),
                       {before, CampaignTime::isoUtc(run.f.clock.nowMs()), run.campaign}));
    // The campaign becomes occurrence 0 of a series that carries its own id as the group. The
    // anchor lies one hour back, so one daily step from it falls 23 hours ahead on the test's
    // clock and the next occurrence can be scheduled.
    if (recurring)
        QVERIFY(run.f.exec(QStringLiteral("UPDATE campaigns SET recurrence_enabled=1,recurrence_type='daily',"
                                          "recurrence_interval=1,recurrence_anchor_at=?,recurrence_group_id=id,"
                                          "recurrence_occurrence=0 WHERE id=?"),
                           {CampaignTime::isoUtc(run.f.clock.nowMs() - 3'600'000), run.campaign}));
    const qint64 audit = run.lastAudit();

    // A restart as the program makes it: the registry attached before the recovery runs.
    const auto restart = [&run] {
        // Reopening with false must find the same database again, since the checks that follow
        // read rows written before the close. The comma expression only fits a call without a
        // result into the chain. initialize() comes last because recovery runs inside it.
        run.f.close();
        return run.f.open(false) && (run.f.manager->setAccountManager(run.f.accounts.get()), true) &&
               run.f.manager->initialize();
    };
    if (by == QLatin1String("recovery")) {
        QVERIFY(restart());
    } else {
        // Resume answers false even when it settles the campaign, because no run goes on. The
        // success shows in the stored status and in the manager's text.
        QVERIFY(!run.f.manager->resumeCampaign(run.campaign));
    }
    QCOMPARE(run.status(), status);
    // The whole list is compared, so a second settlement row fails the test just as a missing one
    // does.
    QCOMPARE(run.f.rows(QStringLiteral("SELECT detail FROM campaign_audit WHERE id>? AND action='campaign_settled'"),
                        {audit}),
             detail.isEmpty() ? QStringList() : QStringList{detail});
    const bool finished = status.startsWith(QLatin1String("completed"));
    QCOMPARE(
        run.f.scalar(QStringLiteral("SELECT COALESCE(finished_at,'')<>'' FROM campaigns WHERE id=?"), {run.campaign})
            .toBool(),
        finished);
    // A next occurrence is expected only when the campaign recurs and has finished. The recurring
    // row with an uncertain result fulfils just the first condition and must give 0.
    QCOMPARE(run.f
                 .scalar(QStringLiteral("SELECT COUNT(*) FROM campaigns WHERE recurrence_group_id=? AND "
                                        "recurrence_occurrence=1 AND status='scheduled'"),
                         {run.campaign})
                 .toInt(),
             recurring && finished ? 1 : 0);
    QVERIFY(!run.f.manager->running());
    if (by == QLatin1String("resume") && finished)
        QVERIFY(run.f.manager->status().startsWith(QStringLiteral("ارسال کمپین به پایان رسید")));
    // A second look finds nothing more to settle.
    if (by == QLatin1String("recovery")) {
        // A settled campaign must not be settled again by the next start. The count runs from the
        // same mark as before, so it stays at 1, or at 0 where nothing was settled.
        QVERIFY(restart());
        QCOMPARE(run.status(), status);
        QCOMPARE(run.f
                     .scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_audit WHERE id>? AND "
                                            "action='campaign_settled'"),
                             {audit})
                     .toInt(),
                 detail.isEmpty() ? 0 : 1);
    }
}

// A kill while a finished occurrence made its next one (before the copy, or between the copy
// and its schedule) leaves the series without a future; the start-up makes it once. A series
// that got its next occurrence, was cancelled, or whose copy already ran is left alone.
void TestCampaignLifecycle::interruptedSeriesGetsItsNextOccurrence_data()
{
    QTest::addColumn<QString>("left");   // what the cut-off left of the next occurrence
    QTest::addColumn<QString>("copies"); // the later rows of the series after the restart
    QTest::addColumn<int>("announced");  // campaign_recurrence_next_scheduled rows written
    QTest::newRow("never made") << ""
                                << "scheduled" << 1;
    // The leftover copy must not remain beside a new one: the expected list holds a single
    // "scheduled", so "draft,scheduled" or two scheduled rows would fail.
    QTest::newRow("copy left a draft") << "draft"
                                       << "scheduled" << 1;
    QTest::newRow("copy left approved") << "approved"
                                        << "scheduled" << 1;
    // The audit row is the proof that a next occurrence once existed. With it present, a series
    // without a later campaign means that the operator deleted it, and making it again would undo
    // that decision.
    QTest::newRow("made, then deleted by the operator") << "announced"
                                                        << "" << 0;
    QTest::newRow("series cancelled") << "cancelled"
                                      << "" << 0;
    QTest::newRow("copy already ran") << "completed"
                                      << "completed" << 0;
}

void TestCampaignLifecycle::interruptedSeriesGetsItsNextOccurrence()
{
    QFETCH(QString, left);
    QFETCH(QString, copies);
    QFETCH(int, announced);
    Run run;
    QVERIFY(run.open());
    QVERIFY(run.reach(QStringLiteral("approved")));
    QVERIFY(run.f.exec(QStringLiteral("UPDATE campaign_queue SET status='sent'")));
    QVERIFY(run.f.exec(QStringLiteral("UPDATE campaigns SET status='completed',finished_at=?,recurrence_enabled=?,"
                                      "recurrence_type='daily',recurrence_interval=1,recurrence_anchor_at=?,"
                                      "recurrence_group_id=id,recurrence_occurrence=0 WHERE id=?"),
                       {CampaignTime::isoUtc(run.f.clock.nowMs()), left == QLatin1String("cancelled") ? 0 : 1,
                        CampaignTime::isoUtc(run.f.clock.nowMs() - 3'600'000), run.campaign}));
    // Writes the copy as the interruption would have left it. The approved flag is 0 only for a
    // draft, and a start time is given only to a copy that already ran.
    if (left == QLatin1String("draft") || left == QLatin1String("approved") || left == QLatin1String("completed"))
        QVERIFY(run.f.exec(QStringLiteral("INSERT INTO campaigns(title,body,status,approved,recurrence_enabled,"
                                          "recurrence_type,recurrence_group_id,recurrence_occurrence,created_at,"
                                          "scheduled_at,started_at) VALUES('Spring','Hi',?,?,1,'daily',?,1,?,?,?)"),
                           {left, left == QLatin1String("draft") ? 0 : 1, run.campaign, run.soon(), run.soon(),
                            left == QLatin1String("completed") ? run.soon() : QString()}));
    if (left == QLatin1String("announced"))
        QVERIFY(run.f.exec(QStringLiteral("INSERT INTO campaign_audit(campaign_id,contact_id,action,detail,created_at) "
                                          "VALUES(?,0,'campaign_recurrence_next_scheduled','',?)"),
                           {run.campaign, run.soon()}));
    // Taken after the hand-written announcement above, so only announcements made by the restarts
    // are counted.
    const qint64 audit = run.lastAudit();

    // Two restarts, because the first one has to repair the series and the second must find
    // nothing to do. A repair that does not recognise its own result would show as two scheduled
    // copies and two announcements.
    for (int restarts = 0; restarts < 2; ++restarts) {
        run.f.close();
        QVERIFY(run.f.open(false));
        run.f.manager->setAccountManager(run.f.accounts.get());
        QVERIFY(run.f.manager->initialize());
    }
    QCOMPARE(run.f
                 .rows(QStringLiteral("SELECT status FROM campaigns WHERE recurrence_group_id=? AND id>? ORDER BY id"),
                       {run.campaign, run.campaign})
                 .join(QLatin1Char(',')),
             copies);
    QCOMPARE(run.f
                 .scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_audit WHERE id>? AND "
                                        "action='campaign_recurrence_next_scheduled'"),
                         {audit})
                 .toInt(),
             announced);
    QCOMPARE(run.status(), QStringLiteral("completed"));
}

// Every block spoils one condition, expects a refusal and puts the condition back, so each refusal
// has its own cause. The campaign has to stay approved throughout, since a refused start must
// leave it ready for another attempt.
void TestCampaignLifecycle::startRefusals()
{
    Run run;
    QVERIFY(run.open());
    CampaignManager &m = *run.f.manager;
    QVERIFY(run.reach(QStringLiteral("approved")));
    // Every remaining row belongs to an unsubscribed contact.
    QVERIFY(run.f.exec(QStringLiteral("UPDATE campaign_contacts SET suppressed=1")));
    QVERIFY(!m.startCampaign(run.campaign));
    QVERIFY(run.f.exec(QStringLiteral("UPDATE campaign_contacts SET suppressed=0")));
    // Removed from the audience after approval.
    QVERIFY(run.f.exec(QStringLiteral("UPDATE campaign_audience_members SET enabled=0")));
    // The queue was frozen at approval and still holds all three rows. The refusal therefore shows
    // that the start looks at the present audience as well as at the frozen rows.
    QVERIFY(!m.startCampaign(run.campaign));
    QVERIFY(run.f.exec(QStringLiteral("UPDATE campaign_audience_members SET enabled=1")));
    // No sender can send now.
    QVERIFY(run.f.exec(QStringLiteral("UPDATE account_policies SET enabled=0")));
    QVERIFY(!m.startCampaign(run.campaign));
    QVERIFY(!m.status().isEmpty());
    QCOMPARE(run.status(), QStringLiteral("approved"));
    // Without a registry and without a sender account.
    m.setAccountManager(nullptr);
    // The policies are enabled again before this last attempt, so it can fail only for want of a
    // registry and a sender account. emergencyStopOfASendInFlight() shows the counterpart: with an
    // account context and its API set, a start without the registry is accepted.
    QVERIFY(run.f.exec(QStringLiteral("UPDATE account_policies SET enabled=1")));
    QVERIFY(!m.startCampaign(run.campaign));
    QCOMPARE(run.status(), QStringLiteral("approved"));
}

// The sequential pump's send in flight turns uncertain with its attempt; waiting rows are
// cancelled.
void TestCampaignLifecycle::emergencyStopOfASendInFlight()
{
    Run run;
    QVERIFY(run.open());
    CampaignManager &m = *run.f.manager;
    QVERIFY(run.reach(QStringLiteral("approved")));
    // Without the registry no lanes can be built, so the manager falls back to the sequential
    // pump, which sends through the one account and API set here.
    m.setAccountManager(nullptr);
    m.setAccountContext(run.bot);
    m.setApi(run.f.accounts->apiForAccount(run.bot));
    QVERIFY(m.startCampaign(run.campaign));
    QVERIFY(!m.run().lanes().state().concurrentMode);
    const qint64 row = run.f.scalar(QStringLiteral("SELECT MIN(id) FROM campaign_queue")).toLongLong();
    QVERIFY(run.f.exec(QStringLiteral("UPDATE campaign_queue SET status='sending' WHERE id=?"), {row}));
    QVERIFY(
        run.f.exec(QStringLiteral("INSERT INTO delivery_attempts(id,queue_id,status) VALUES(40,?,'sending')"), {row}));
    // The send under way is imitated by hand and has to agree in three places: the queue row is
    // 'sending', its attempt 40 is 'sending', and the pump remembers both ids. The stop uses these
    // to find what was in flight.
    m.run().pump().send().sendInFlight = true;
    m.run().pump().send().currentQueueId = row;
    m.run().pump().send().currentAttemptId = 40;
    QVERIFY(m.emergencyStopCampaign(run.campaign).value(QStringLiteral("ok")).toBool());
    // Of the three rows the two waiting ones are cancelled. The one in flight may already have
    // reached its recipient, so it is neither cancelled nor sent but left for review, together
    // with its attempt.
    QCOMPARE(run.queue(), QStringLiteral("cancelled:2,uncertain:1"));
    QCOMPARE(run.f.scalar(QStringLiteral("SELECT status FROM delivery_attempts WHERE id=40")).toString(),
             QStringLiteral("uncertain"));
    QVERIFY(!m.run().pump().send().sendInFlight);
    QCOMPARE(run.f.scalar(QStringLiteral("SELECT detail FROM campaign_audit WHERE action='campaign_emergency_stopped'"))
                 .toString(),
             QStringLiteral("pending_and_retry_cancelled;inflight_uncertain=1"));
}

// The counts are rows added on top of the three pending ones of the running campaign. Uncertain
// results pause from three upwards, whereas failures only warn: 60 failed against 40 sent raises
// failedRisk and the run continues. With auto pause off, five uncertain rows stop the run only
// when the operator asks for the check, and the audit action then says so.
void TestCampaignLifecycle::safety_data()
{
    QTest::addColumn<int>("uncertain");
    QTest::addColumn<int>("failed");
    QTest::addColumn<int>("sent");
    QTest::addColumn<int>("autoPause");
    QTest::addColumn<bool>("operatorRequested");
    QTest::addColumn<bool>("paused");
    QTest::addColumn<QString>("audit");

    QTest::newRow("3 uncertain pause") << 3 << 0 << 0 << 1 << false << true << "campaign_safety_auto_paused";
    QTest::newRow("2 uncertain do not") << 2 << 0 << 0 << 1 << false << false << "";
    QTest::newRow("60% failed only warns") << 0 << 60 << 40 << 1 << false << false << "";
    QTest::newRow("auto pause off: the periodic check reports") << 5 << 0 << 0 << 0 << false << false << "";
    QTest::newRow("auto pause off: the operator's check pauses")
        << 5 << 0 << 0 << 0 << true << true << "campaign_safety_manual_pause";
}

void TestCampaignLifecycle::safety()
{
    QFETCH(int, uncertain);
    QFETCH(int, failed);
    QFETCH(int, sent);
    QFETCH(int, autoPause);
    QFETCH(bool, operatorRequested);
    QFETCH(bool, paused);
    QFETCH(QString, audit);
    Run run;
    QVERIFY(run.open());
    QVERIFY(run.reach(QStringLiteral("running")));
    QVERIFY(
        run.f.exec(QStringLiteral("UPDATE campaigns SET safety_auto_pause=? WHERE id=?"), {autoPause, run.campaign}));
    // The added rows all name contact 1, since the safety check works with counts by status and
    // not with who the recipients are.
    for (int i = 0; i < uncertain; ++i)
        run.f.addQueueRow(run.campaign, QStringLiteral("uncertain"), 1);
    for (int i = 0; i < failed; ++i)
        run.f.addQueueRow(run.campaign, QStringLiteral("failed"), 1);
    for (int i = 0; i < sent; ++i)
        run.f.addQueueRow(run.campaign, QStringLiteral("sent"), 1);
    // Rate-limit rows are counted and shown, never a risk.
    for (int i = 0; i < 9; ++i)
        CampaignAudit::write(run.f.manager->context(), run.campaign, 0, QStringLiteral("delivery_failed"),
                             QStringLiteral("429 FLOOD"));
    const QJsonObject snapshot = run.f.manager->campaignSafetySnapshot(run.campaign);
    QCOMPARE(snapshot.value(QStringLiteral("rateEvents")).toInt(), 9);
    QVERIFY(!snapshot.value(QStringLiteral("rateRisk")).toBool());
    QCOMPARE(snapshot.value(QStringLiteral("failedRisk")).toBool(), failed > 0);
    // The nine rate-limit rows written above are audit rows too, so the mark is taken after them.
    const qint64 before = run.lastAudit();
    // The return value answers whether the run may go on, so it is the opposite of the expected
    // pause.
    QCOMPARE(run.f.manager->enforceCampaignSafety(run.campaign, operatorRequested), !paused);
    QCOMPARE(run.status(), paused ? QStringLiteral("paused") : QStringLiteral("running"));
    QCOMPARE(run.f.manager->paused(), paused);
    // Unlike an operator's pause, the safety pause gives up the run: running() becomes false while
    // paused() is true.
    QCOMPARE(run.f.manager->running(), !paused);
    QCOMPARE(run.auditSince(before), audit);
    if (paused)
        QVERIFY(!run.f.manager->run().safety().timer().isActive());
    // The periodic check has nothing to do once paused and stops its timer.
    if (paused) {
        run.f.manager->run().safety().checkActiveCampaignSafety();
        QVERIFY(!run.f.manager->run().safety().timer().isActive());
    }
}

// A run paused for longer than the stall limit is not a stalled run the moment it resumes.
void TestCampaignLifecycle::stallClockSkipsThePause()
{
    Run run;
    QVERIFY(run.open());
    CampaignManager &m = *run.f.manager;
    QVERIFY(run.reach(QStringLiteral("running")));
    const qint64 row = run.f.scalar(QStringLiteral("SELECT MIN(id) FROM campaign_queue")).toLongLong();
    QVERIFY(run.f.exec(QStringLiteral("UPDATE campaign_queue SET status='sent' WHERE id=?"), {row}));
    // Gives the stall clock its starting point: a delivery that finished at the present test time,
    // just before the pause.
    QVERIFY(run.f.exec(QStringLiteral("INSERT INTO delivery_attempts(queue_id,status,finished_at) VALUES(?,'sent',?)"),
                       {row, CampaignTime::isoUtc(run.f.clock.nowMs())}));
    QVERIFY(m.pauseCampaign(run.campaign).value(QStringLiteral("ok")).toBool());
    // 45 minutes is longer than the 30-minute stall limit, so counting the pause would make the
    // campaign look stalled at once. Only the 60 seconds after the resume may count: stallSeconds
    // is 60 and not 2760.
    run.f.clock.advanceSecs(45 * 60);
    QVERIFY(m.resumeCampaign(run.campaign));
    run.f.clock.advanceSecs(60);
    QJsonObject snapshot = m.campaignSafetySnapshot(run.campaign);
    QCOMPARE(snapshot.value(QStringLiteral("stallSeconds")).toInt(), 60);
    QVERIFY(!snapshot.value(QStringLiteral("stallRisk")).toBool());
    QVERIFY(m.enforceCampaignSafety(run.campaign));
    // Thirty minutes of running without a delivery is a stall.
    run.f.clock.advanceSecs(29 * 60);
    // The running time is now 60 + 1740 = 1800 seconds, exactly thirty minutes, so the limit
    // itself already counts as a stall. This time the check pauses the campaign.
    snapshot = m.campaignSafetySnapshot(run.campaign);
    QVERIFY(snapshot.value(QStringLiteral("stallRisk")).toBool());
    QVERIFY(!m.enforceCampaignSafety(run.campaign));
    QCOMPARE(run.status(), QStringLiteral("paused"));
}

void TestCampaignLifecycle::failedSnapshotStopsTheRun()
{
    Run run;
    QVERIFY(run.open());
    CampaignManager &m = *run.f.manager;
    QVERIFY(run.reach(QStringLiteral("running")));
    // Renaming the table makes the reading of rate-limit events fail, which leaves the safety
    // check without a snapshot to judge.
    QVERIFY(run.f.exec(QStringLiteral("ALTER TABLE campaign_audit RENAME TO campaign_audit_gone")));
    // A check that cannot read its figures must stop the run and not let it go on unwatched. The
    // pause cannot write its audit row either, yet the campaign still has to end up paused in both
    // memory and table.
    QVERIFY(!m.enforceCampaignSafety(run.campaign));
    QVERIFY(!m.running() && m.paused());
    QCOMPARE(m.status(), QStringLiteral("خواندن رویدادهای محدودیت نرخ برای بررسی ایمنی ناموفق بود."));
    QCOMPARE(run.status(), QStringLiteral("paused"));
    QVERIFY(!m.campaignSafetySnapshot(0).value(QStringLiteral("ok")).toBool());
}

QTEST_GUILESS_MAIN(TestCampaignLifecycle)
#include "tst_campaignlifecycle.moc"
