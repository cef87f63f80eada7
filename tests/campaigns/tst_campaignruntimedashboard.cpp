// The live status board of a campaign: over a generated history as the send queue writes it,
// then the figures whose edges matter (resolution of the campaign, queue shares, rates and the
// estimate, the stall clock, the health score, reach) on small hand-set queues, and the reads
// that fail.
#include "campaignfixture.h"
#include "campaignhistory.h"
#include "campaigns/campaignruntimedashboard.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

namespace {

// Parsing never fails loudly: malformed text yields an empty object, whose missing keys then read
// as 0, false or an empty string. Expected zeros prove little alone, so the tests also compare
// figures that are not neutral.
QJsonObject dashboard(CampaignFixture &f, qint64 campaignId)
{
    return QJsonDocument::fromJson(f.manager->runtimeDashboardJson(campaignId).toUtf8()).object();
}

// Times are counted back from the fixture's clock, not the system clock, so an age such as 179 s
// is exact however long the test takes. Seconds become milliseconds before the subtraction; a
// positive value lies in the past.
QString agoIso(const CampaignFixture &f, qint64 secs)
{
    return CampaignTime::isoUtc(f.clock.nowMs() - secs * 1000);
}

// A running campaign started secs ago, with queue rows of the given statuses.
qint64 runningCampaign(CampaignFixture &f, qint64 startedSecsAgo, const QList<QPair<QString, int>> &rows)
{
    // A negative age stores the campaign with an empty start time, which the "no start time" case
    // of ratesAndEstimate relies on. An age of 0 would still be a real start time, namely now.
    const qint64 id = f.addCampaign(QStringLiteral("running"), QStringLiteral("Live"),
                                    startedSecsAgo < 0 ? QString() : agoIso(f, startedSecsAgo), 1);
    for (const auto &[status, n] : rows) {
        for (int i = 0; i < n; ++i)
            f.addQueueRow(id, status);
    }
    return id;
}

// Adds n attempts with one status and one finish time, all hanging on a single new queue row. A
// call therefore raises the queue total by exactly one, whatever n is, and leaves the sent, failed
// and pending row counts alone. Tests that check the total have to include that row.
void addAttempts(CampaignFixture &f, qint64 campaignId, const QString &status, int n, qint64 finishedSecsAgo)
{
    // A skipped row anchors the attempts: it counts in the total only.
    const qint64 queueId = f.addQueueRow(campaignId, QStringLiteral("skipped"));
    for (int i = 0; i < n; ++i)
        f.exec(QStringLiteral("INSERT INTO delivery_attempts(queue_id,status,finished_at) VALUES(?,?,?)"),
               {queueId, status, agoIso(f, finishedSecsAgo)});
}

} // namespace

// Tests that need a database open their own CampaignFixture, so neither rows nor clock changes
// carry over from one test or data row to the next. A slot ending in _data supplies the rows for
// the slot of the same name without that ending, and the two must agree on column names and types.
class TestCampaignRuntimeDashboard : public QObject
{
    Q_OBJECT

private slots:
    // Compares the board with two independent sources: the counters the history generator kept
    // while writing, and direct SQL over the same tables. A change to how the board counts shows
    // up even if both of its own figures move together.
    void generatedHistory()
    {
        CampaignFixture f;
        QVERIFY(f.open());
        CampaignHistory history(f);
        QVERIFY2(history.make(), qPrintable(history.error()));
        // The last generated run is the one still running. This is a reference into history.runs,
        // so the list must not be changed while it is in use.
        const CampaignHistoryRun &live = history.runs.last();

        // Id 0 names no campaign; it asks the board to find the running one itself, which the
        // campaignId check below confirms.
        const QJsonObject board = dashboard(f, 0);
        QVERIFY(board.value("ok").toBool());
        QCOMPARE(board.value("campaignId").toInteger(), live.campaignId);
        QCOMPARE(board.value("status").toString(), QStringLiteral("running"));
        QVERIFY(board.value("running").toBool());
        QVERIFY(!board.value("paused").toBool());
        QCOMPARE(board.value("statusText").toString(), f.manager->status());

        const QJsonObject queue = board.value("queue").toObject();
        QCOMPARE(queue.value("total").toInteger(),
                 f.scalar("SELECT COUNT(*) FROM campaign_queue WHERE campaign_id=?", {live.campaignId}).toLongLong());
        QCOMPARE(queue.value("sent").toInt(), live.sent);
        QCOMPARE(queue.value("failed").toInt(), live.failed);
        QCOMPARE(queue.value("uncertain").toInt(), live.uncertain);
        QCOMPARE(queue.value("retry").toInt(), live.retryWaiting);
        QCOMPARE(queue.value("skipped").toInt(), live.skipped);
        // Rows waiting for a retry are counted twice on purpose in the expected figures: under
        // their own retry key and again inside pending, since they still have to go out. Adding
        // the two keys together would overstate the work left.
        QCOMPARE(queue.value("pending").toInt(), live.pending + live.retryWaiting);
        // Decided means that a send had an outcome, good, bad or unknown. Skipped rows are left
        // out, so decided plus pending need not reach the total.
        QCOMPARE(queue.value("decided").toInt(), live.sent + live.failed + live.uncertain);
        QCOMPARE(board.value("rateLimitEvents").toInt(), live.rateLimited);

        // The newest sent attempt of the campaign is the last delivery.
        const QString last = f.scalar("SELECT MAX(da.finished_at) FROM delivery_attempts da JOIN campaign_queue q ON "
                                      "q.id=da.queue_id WHERE q.campaign_id=? AND da.status='sent'",
                                      {live.campaignId})
                                 .toString();
        QCOMPARE(board.value("lastDeliveryAt").toString(), last);
        QVERIFY(!board.value("stalled").toBool());
        QVERIFY(board.value("etaSeconds").toInteger() > 0);

        // The twelve newest audit rows of the campaign, newest first, each named by its row's id.
        const QStringList actions = f.rows(
            "SELECT action FROM campaign_audit WHERE campaign_id=? ORDER BY id DESC LIMIT 12", {live.campaignId});
        // The ids are read as text because the fixture returns rows as strings; the board's
        // numeric id is converted to text for the comparison.
        const QStringList ids =
            f.rows("SELECT id FROM campaign_audit WHERE campaign_id=? ORDER BY id DESC LIMIT 12", {live.campaignId});
        const QJsonArray events = board.value("events").toArray();
        QCOMPARE(events.size(), 12);
        for (int i = 0; i < events.size(); ++i) {
            QCOMPARE(events.at(i).toObject().value("action").toString(), actions.at(i));
            QCOMPARE(QString::number(events.at(i).toObject().value("id").toInteger()), ids.at(i));
        }

        // The trend's minutes ascend and add up to the attempts that finished in them.
        const QJsonArray trend = board.value("trend").toArray();
        // The board keeps at most 20 minute buckets. The non-empty check matters as well, because
        // the loop below would pass without testing anything on an empty trend.
        QVERIFY(!trend.isEmpty() && trend.size() <= 20);
        QString previous;
        for (const QJsonValue &value : trend) {
            const QJsonObject bucket = value.toObject();
            const QString minute = bucket.value("bucket").toString();
            // Plain string comparison orders these minutes correctly because the ISO form has
            // fixed width with the largest unit first. The first bucket is compared with an empty
            // string, which any minute exceeds; equal neighbours fail, so a minute cannot appear
            // twice.
            QVERIFY(minute > previous);
            previous = minute;
            // Sixteen characters reach exactly to the minute, as in 2025-06-01T08:09. The query
            // below cuts finished_at to the same length, so both sides group by the same key.
            QCOMPARE(minute.size(), 16);
            // The count takes attempts of any status. If one finished with a status other than the
            // three the bucket reports, the sum would fall short and the test would fail.
            const qint64 inMinute = f.scalar("SELECT COUNT(*) FROM delivery_attempts da JOIN campaign_queue q ON "
                                             "q.id=da.queue_id WHERE q.campaign_id=? AND substr(da.finished_at,1,16)=?",
                                             {live.campaignId, minute})
                                        .toLongLong();
            QCOMPARE(bucket.value("sent").toInteger() + bucket.value("failed").toInteger() +
                         bucket.value("uncertain").toInteger(),
                     inMinute);
        }

        // Every account of the pool mode, ready, with what it sent for this campaign.
        const QJsonArray accounts = board.value("accounts").toArray();
        QCOMPARE(accounts.size(), 3);
        QCOMPARE(board.value("readyAccounts").toInt(), 3);
        qint64 sentByAccounts = 0;
        for (const QJsonValue &value : accounts)
            sentByAccounts += value.toObject().value("campaignSent").toInteger();
        // The cast is needed because QCOMPARE wants both sides of one type, and the sum is kept in
        // 64 bits.
        QCOMPARE(sentByAccounts, qint64(live.sent));

        const QJsonObject audience = board.value("audience").toObject();
        QCOMPARE(audience.value("selected").toInt(), 40);
        QCOMPARE(audience.value("ready").toInt(), 40);
        QCOMPARE(audience.value("noDestination").toInt(), 0);

        // An older campaign: not the manager's run, no estimate, no stall.
        const QJsonObject paused = dashboard(f, history.runs.at(1).campaignId);
        // An explicit id is shown even though another campaign is running. The manager's run state
        // must not leak into it, while its own queue figures, such as the uncertain count, are
        // still read in full.
        QCOMPARE(paused.value("status").toString(), QStringLiteral("paused"));
        QVERIFY(!paused.value("running").toBool());
        QCOMPARE(paused.value("etaSeconds").toInteger(), 0);
        QCOMPARE(paused.value("stallSeconds").toInteger(), 0);
        QCOMPARE(paused.value("queue").toObject().value("uncertain").toInt(), history.runs.at(1).uncertain);
    }

    // The recent sends, the last delivery and the trend are read from the newest attempts down;
    // behind many attempts of another campaign the answer must stay the same.
    void olderCampaignBehindNewerAttempts_data()
    {
        QTest::addColumn<int>("newerAttempts");
        QTest::newRow("a few newer") << 50;
        QTest::newRow("more than a walk passes") << 20'500;
    }
    // Takes the older campaign's board before and after a flood of newer attempts that belong to
    // another campaign. The second size is large enough to need a different way of finding the
    // older rows, and the visible answer must be the same for both.
    void olderCampaignBehindNewerAttempts()
    {
        QFETCH(int, newerAttempts);
        CampaignFixture f;
        QVERIFY(f.open());
        CampaignHistory history(f);
        CampaignHistoryPlan plan;
        // Two campaigns are the least that gives an old one to ask about and a running one to hold
        // the newer attempts. Thirty recipients at steps of 45 s span about 22 minutes, so the
        // trend has to drop its oldest minutes to stay at 20.
        plan.campaigns = 2;
        plan.recipients = 30;
        plan.stepMs = 45'000; // more than 20 minutes of outcomes
        QVERIFY2(history.make(plan), qPrintable(history.error()));
        const qint64 old = history.runs.first().campaignId;
        const QJsonObject before = dashboard(f, old);
        // The baseline must already be full. Otherwise a trend cut short both before and after the
        // insert would compare equal and hide the loss.
        QCOMPARE(before.value("trend").toArray().size(), 20);

        // The running campaign's newer attempts, all in its last minute.
        const qint64 anchor = f.addQueueRow(history.runs.last().campaignId, QStringLiteral("skipped"));
        // The recursive query counts from 1 up to the first bound value, giving exactly that many
        // rows in one statement instead of 20,500 separate inserts. The values are bound in
        // textual order: row count, queue row, finish time.
        QVERIFY(f.exec(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<?) "
                           "INSERT INTO delivery_attempts(queue_id,status,finished_at) SELECT ?,'failed',? FROM n"),
            {newerAttempts, anchor, CampaignTime::isoUtc(f.clock.nowMs())}));
        const QJsonObject after = dashboard(f, old);
        QCOMPARE(after.value("trend"), before.value("trend"));
        QCOMPARE(after.value("lastDeliveryAt"), before.value("lastDeliveryAt"));
        // This maximum has no status filter, unlike the one in generatedHistory, so the check
        // leans on the older campaign's newest attempt being a sent one.
        QCOMPARE(
            after.value("lastDeliveryAt").toString(),
            f.scalar("SELECT MAX(da.finished_at) FROM delivery_attempts da JOIN campaign_queue q ON q.id=da.queue_id "
                     "WHERE q.campaign_id=?",
                     {old})
                .toString());
        // The safety snapshot is asked about the same older campaign, and has to succeed behind
        // the newer attempts too.
        const QJsonObject safety = f.manager->campaignSafetySnapshot(old);
        QVERIFY(safety.value("ok").toBool());
        // The trend's oldest minute is the 20th newest of the campaign's own minutes.
        QCOMPARE(
            after.value("trend").toArray().first().toObject().value("bucket").toString(),
            f.rows("SELECT DISTINCT substr(da.finished_at,1,16) AS b FROM delivery_attempts da JOIN campaign_queue q "
                   "ON q.id=da.queue_id WHERE q.campaign_id=? ORDER BY b DESC LIMIT 20",
                   {old})
                .last());
    }

    // Zero and negative ids both mean "the running campaign", so they share a message; a positive
    // id is looked up and gets a different one when nothing matches.
    void noCampaignToShow_data()
    {
        QTest::addColumn<qint64>("argument");
        QTest::addColumn<QString>("message");
        QTest::newRow("none running") << qint64(0) << QStringLiteral("کمپین فعالی وجود ندارد");
        QTest::newRow("negative, none running") << qint64(-5) << QStringLiteral("کمپین فعالی وجود ندارد");
        QTest::newRow("unknown id") << qint64(42) << QStringLiteral("کمپین پیدا نشد");
    }
    void noCampaignToShow()
    {
        QFETCH(qint64, argument);
        QFETCH(QString, message);
        CampaignFixture f;
        QVERIFY(f.open());
        // A completed campaign is present so that the test also shows that a finished one is not
        // picked in place of a running one.
        f.addCampaign(QStringLiteral("completed"));
        const QJsonObject board = dashboard(f, argument);
        // The whole object is compared, so a missing or an additional key fails as well as a wrong
        // value. A reader of the board can count on these keys when there is nothing to show. The
        // id is echoed as it was asked for, even -5.
        const QJsonObject expected{{"ok", false},
                                   {"campaignId", argument},
                                   {"message", message},
                                   {"queue", QJsonObject{{"total", 0}}},
                                   {"audience", QJsonObject()},
                                   {"accounts", QJsonArray()},
                                   {"events", QJsonArray()},
                                   {"trend", QJsonArray()},
                                   {"stalled", false},
                                   {"stallSeconds", 0},
                                   {"rateLimitEvents", 0},
                                   {"readyAccounts", 0},
                                   {"totalAccounts", 0}};
        QCOMPARE(board, expected);
    }

    void runningCampaignResolved()
    {
        CampaignFixture f;
        QVERIFY(f.open());
        const qint64 early = f.addCampaign(QStringLiteral("running"), "A", "2025-01-02T10:00:00.000Z");
        const qint64 late = f.addCampaign(QStringLiteral("running"), "B", "2025-01-03T10:00:00.000Z");
        QVERIFY(early > 0);
        QCOMPARE(dashboard(f, -5).value("campaignId").toInteger(), late);
        // Same start time as B but a higher id: with several campaigns running, the latest start
        // wins and the higher id settles a tie.
        const qint64 tie = f.addCampaign(QStringLiteral("running"), "C", "2025-01-03T10:00:00.000Z");
        QCOMPARE(dashboard(f, 0).value("campaignId").toInteger(), tie);
    }

    void queueShares()
    {
        CampaignFixture f;
        QVERIFY(f.open());
        // Twelve rows: pending on the board is 3 pending + 1 retry + 1 sending = 5. The 2 leased
        // rows are reported under their own key and belong to neither pending nor decided, which
        // is why 5 + 5 does not make 12.
        const qint64 mixed =
            runningCampaign(f, 60, {{"pending", 3}, {"retry", 1}, {"sending", 1}, {"sent", 5}, {"leased", 2}});
        const QJsonObject queue = dashboard(f, mixed).value("queue").toObject();
        QCOMPARE(queue.value("total").toInt(), 12);
        QCOMPARE(queue.value("pending").toInt(), 5);
        QCOMPARE(queue.value("retry").toInt(), 1);
        QCOMPARE(queue.value("sending").toInt(), 1);
        QCOMPARE(queue.value("leased").toInt(), 2);
        QCOMPARE(queue.value("decided").toInt(), 5);
        QCOMPARE(queue.value("cancelled").toInt(), 0);
        // Both shares are taken of the full total, 5 of 12 or about 41.67 percent, not of pending
        // plus decided.
        QVERIFY(qFuzzyCompare(queue.value("progressPercent").toDouble(), 500.0 / 12));
        QVERIFY(qFuzzyCompare(queue.value("pendingPercent").toDouble(), 500.0 / 12));

        // With nothing but skipped rows the total is 4, yet progress stays at 0, because skipping
        // is not deciding.
        const qint64 skipped = runningCampaign(f, 60, {{"skipped", 4}});
        const QJsonObject allSkipped = dashboard(f, skipped).value("queue").toObject();
        QCOMPARE(allSkipped.value("decided").toInt(), 0);
        QCOMPARE(allSkipped.value("progressPercent").toDouble(), 0.0);
        QCOMPARE(allSkipped.value("skipped").toInt(), 4);
    }

    void ratesAndEstimate_data()
    {
        QTest::addColumn<qint64>("startedSecsAgo");
        QTest::addColumn<int>("sentRows");
        QTest::addColumn<int>("recentAttempts");
        QTest::addColumn<double>("lifetime");
        QTest::addColumn<double>("recent");
        QTest::addColumn<qint64>("eta");
        QTest::addColumn<qint64>("restSecs"); // 0: no sender; else its only one rests that long
        // Lifetime is 50 sent rows over 20 minutes, 2.5 a minute. Recent is 10 attempts over a
        // ten-minute window, 1.0 a minute. The estimate uses the recent rate: 30 pending rows take
        // 30 minutes, or 1800 s.
        QTest::newRow("twenty minutes in") << qint64(1200) << 50 << 10 << 2.5 << 1.0 << qint64(1800) << qint64(0);
        // A run younger than the window is measured over its own age: 10 attempts in 100 s make
        // 6.0 a minute, and 30 rows then need 300 s. Dividing by the full window would give 1.0
        // and a far longer estimate.
        QTest::newRow("started 100 s ago") << qint64(100) << 10 << 10 << 6.0 << 6.0 << qint64(300) << qint64(0);
        // No start time: the elapsed minutes are floored at one sixtieth.
        QTest::newRow("no start time") << qint64(-1) << 3 << 0 << 180.0 << 0.0 << qint64(10) << qint64(0);
        // The only sender rests ten more minutes: nothing goes out until then.
        QTest::newRow("the only sender resting")
            << qint64(1200) << 50 << 10 << 2.5 << 1.0 << qint64(1800 + 600) << qint64(600);
    }
    void ratesAndEstimate()
    {
        QFETCH(qint64, startedSecsAgo);
        QFETCH(int, sentRows);
        QFETCH(int, recentAttempts);
        QFETCH(double, lifetime);
        QFETCH(double, recent);
        QFETCH(qint64, eta);
        QFETCH(qint64, restSecs);
        CampaignFixture f;
        QVERIFY(f.open());
        // The resting sender is created only when asked for. With no account at all the board
        // reports no rest wait and still gives an estimate.
        if (restSecs > 0) {
            const qint64 bot = f.addReadyBot(QStringLiteral("Resting"));
            QVERIFY(bot > 0);
            QVERIFY(f.exec(QStringLiteral("UPDATE account_policies SET rest_until=? WHERE account_id=?"),
                           {CampaignTime::isoUtc(f.clock.nowMs() + restSecs * 1000), bot}));
        }
        const qint64 id = runningCampaign(f, startedSecsAgo, {{"sent", sentRows}, {"pending", 30}});
        // Sent rows feed the lifetime rate and finished attempts the recent one. With no attempts,
        // as in the case without a start time, the recent rate is 0 and the estimate falls back to
        // lifetime: 30 rows at 180 a minute take 10 s.
        if (recentAttempts > 0)
            addAttempts(f, id, QStringLiteral("sent"), recentAttempts, 30);
        const QJsonObject board = dashboard(f, id);
        // qFuzzyCompare is relative and cannot match against 0.0, and one expected recent rate is
        // 0. Adding 1 to both sides keeps the comparison meaningful there.
        QVERIFY(qFuzzyCompare(board.value("lifetimeThroughputPerMinute").toDouble() + 1, lifetime + 1));
        QVERIFY(qFuzzyCompare(board.value("recentThroughputPerMinute").toDouble() + 1, recent + 1));
        QCOMPARE(board.value("etaSeconds").toInteger(), eta);
        QCOMPARE(board.value("restWaitSeconds").toInteger(), restSecs);
    }

    void stallClock_data()
    {
        QTest::addColumn<qint64>("lastAttemptSecsAgo"); // -1: none finished
        QTest::addColumn<qint64>("stallSeconds");
        QTest::addColumn<bool>("stalled");
        QTest::newRow("nothing finished, started 200 s ago") << qint64(-1) << qint64(200) << true;
        // The campaign started 200 s ago, so a clock of 179 shows that a finished attempt, even a
        // failed one, restarts it. The limit is inclusive: 179 s is not a stall and 180 s is.
        QTest::newRow("179 s since a failure") << qint64(179) << qint64(179) << false;
        QTest::newRow("180 s since a failure") << qint64(180) << qint64(180) << true;
    }
    void stallClock()
    {
        QFETCH(qint64, lastAttemptSecsAgo);
        QFETCH(qint64, stallSeconds);
        QFETCH(bool, stalled);
        CampaignFixture f;
        QVERIFY(f.open());
        const qint64 id = runningCampaign(f, 200, {{"pending", 2}});
        // A failed attempt is no sent one: the last delivery falls back to it.
        if (lastAttemptSecsAgo >= 0)
            addAttempts(f, id, QStringLiteral("failed"), 1, lastAttemptSecsAgo);
        const QJsonObject board = dashboard(f, id);
        QCOMPARE(board.value("stallSeconds").toInteger(), stallSeconds);
        QCOMPARE(board.value("stalled").toBool(), stalled);
        QCOMPARE(board.value("lastDeliveryAt").toString(),
                 lastAttemptSecsAgo >= 0 ? agoIso(f, lastAttemptSecsAgo) : QString());
        // Stalled and sending with no ready account: 100 - 20 - 25.
        QCOMPARE(board.value("healthScore").toInt(), stalled ? 55 : 75);

        // The same queue paused: no estimate, no stall, no penalty for the missing account.
        QVERIFY(f.exec(QStringLiteral("UPDATE campaigns SET status='paused' WHERE id=?"), {id}));
        // Only the status differs from the board above, so the vanished stall and the full score
        // come from the campaign no longer running. The score of 100 also shows that the failed
        // attempt costs nothing by itself while no queue row has failed.
        const QJsonObject paused = dashboard(f, id);
        QCOMPARE(paused.value("etaSeconds").toInteger(), 0);
        QCOMPARE(paused.value("stallSeconds").toInteger(), 0);
        QCOMPARE(paused.value("stalled").toBool(), false);
        QCOMPARE(paused.value("healthScore").toInt(), 100);
    }

    void healthScore_data()
    {
        QTest::addColumn<double>("uncertainPercent");
        QTest::addColumn<double>("failedPercent");
        QTest::addColumn<int>("rateEvents");
        QTest::addColumn<qint64>("noDestination");
        QTest::addColumn<bool>("stalledWithoutSender");
        QTest::addColumn<int>("score");
        // The uncertain share costs five points per percent, so 2.0 takes 10; the failed share and
        // the unreachable members take the other 17.
        QTest::newRow("figures of a run") << 2.0 << 5.0 << 0 << qint64(3) << false << 73;
        QTest::newRow("one rate-limit event") << 0.0 << 0.0 << 1 << qint64(0) << false << 94;
        // One event costs 6 points, but ten cost 15 rather than 60.
        QTest::newRow("ten rate-limit events") << 0.0 << 0.0 << 10 << qint64(0) << false << 85;
        QTest::newRow("uncertain penalty capped") << 7.0 << 0.0 << 0 << qint64(0) << false << 70;
        // Penalties are rounded before they are subtracted: 1.5 percent costs 7.5, which becomes 8
        // and leaves 92. Rounding the finished score of 92.5 instead would give 93.
        QTest::newRow("half rounds away from zero") << 1.5 << 0.0 << 0 << qint64(0) << false << 92;
        QTest::newRow("unreachable members capped") << 0.0 << 0.0 << 0 << qint64(150) << false << 90;
        QTest::newRow("every penalty at its cap") << 50.0 << 50.0 << 20 << qint64(200) << false << 10;
        // The capped penalties take 90, and a stall and a missing sender add 20 and 25. That makes
        // 135, so without the floor the score would be -35.
        QTest::newRow("floor at zero") << 50.0 << 50.0 << 20 << qint64(200) << true << 0;
    }
    void healthScore()
    {
        QFETCH(double, uncertainPercent);
        QFETCH(double, failedPercent);
        QFETCH(int, rateEvents);
        QFETCH(qint64, noDestination);
        QFETCH(bool, stalledWithoutSender);
        QFETCH(int, score);
        // The score is computed from its arguments alone, so no fixture is opened. One flag fills
        // two parameters, the stall and the missing sender, so these rows test them together;
        // stallClock shows the two costs apart.
        QCOMPARE(CampaignRuntimeDashboard::healthScore(uncertainPercent, failedPercent, rateEvents,
                                                       stalledWithoutSender, stalledWithoutSender, 200, noDestination),
                 score);
    }

    // Builds one member for each way of being reached or not, then changes the mode, the media
    // type and the accounts around them. Both contacts with phone numbers show that a number alone
    // is no destination.
    void audienceReach()
    {
        CampaignFixture f;
        QVERIFY(f.open());
        f.manager->setAccountManager(f.accounts.get());
        const qint64 personal = f.addReadyPersonal(QStringLiteral("Phone"));
        const qint64 bot = f.addReadyBot(QStringLiteral("Bot"));
        const qint64 id = f.addCampaign(QStringLiteral("approved"));
        const qint64 direct = f.addContact("Direct", "", "u0direct");
        const qint64 viaEndpoint = f.addContact("Endpoint", "+989120000001", "");
        QVERIFY(f.addEndpoint(viaEndpoint, bot, "u0ep"));
        const qint64 unreachable = f.addContact("Nowhere", "+989120000002", "");
        const qint64 suppressed = f.addContact("Quiet", "", "u0quiet", "all", 1);
        // Id 9999 belongs to no contact, yet selecting it has to succeed so that the board can be
        // tested on a member without one.
        for (const qint64 contact : {direct, viaEndpoint, unreachable, suppressed, qint64(9999)})
            QVERIFY(f.select(id, contact));

        // Rewrites the campaign and reads the board afresh, so calls depend on the accounts and
        // connections present at that moment. The text reads selected/suppressed/ready/without
        // destination, and the last three add up to the first. Folding them into one string lets a
        // failure show all the figures at once.
        const auto audience = [&](const QString &mode, const QString &media) {
            f.exec(QStringLiteral("UPDATE campaigns SET connection_mode=?,media_type=? WHERE id=?"), {mode, media, id});
            const QJsonObject board = dashboard(f, id);
            const QJsonObject a = board.value("audience").toObject();
            return QStringLiteral("%1/%2/%3/%4 accounts=%5")
                .arg(a.value("selected").toInt())
                .arg(a.value("suppressed").toInt())
                .arg(a.value("ready").toInt())
                .arg(a.value("noDestination").toInt())
                .arg(board.value("totalAccounts").toInt());
        };
        // The member whose contact is gone counts as selected without destination.
        QCOMPARE(audience("pool", ""), QStringLiteral("5/1/2/2 accounts=2"));
        // Without the bot, the member known only through the bot's endpoint moves from ready to no
        // destination; the direct one is still reached.
        QCOMPARE(audience("users", ""), QStringLiteral("5/1/1/3 accounts=1"));
        // With an image the personal account no longer counts as a sender, so nobody is reachable
        // in this mode, while the bot in the next line carries images to both members.
        QCOMPARE(audience("users", "Image"), QStringLiteral("5/1/0/4 accounts=0"));
        QCOMPARE(audience("bots", "Image"), QStringLiteral("5/1/2/2 accounts=1"));
        // Selected mode: only the campaign's enabled connections carry a route.
        QCOMPARE(audience("selected", ""), QStringLiteral("5/1/0/4 accounts=0"));
        QVERIFY(
            f.exec("INSERT INTO campaign_connections(campaign_id,account_id,enabled) VALUES(?,?,1)", {id, personal}));
        QCOMPARE(audience("selected", ""), QStringLiteral("5/1/1/3 accounts=1"));
        // A policy switched off takes the account's routes away.
        QVERIFY(f.exec("UPDATE account_policies SET enabled=0 WHERE account_id=?", {personal}));
        // The account is still counted in the total even though it carries no route, so the total
        // alone does not say that anyone can be reached.
        QCOMPARE(audience("users", ""), QStringLiteral("5/1/0/4 accounts=1"));
    }

    // A stored time that cannot be parsed is shown as it stands; a valid one becomes local
    // wall-clock time. The expected label goes through toLocalTime too, so the test holds in any
    // time zone. The valid row was inserted last and therefore comes first.
    void eventTimes()
    {
        CampaignFixture f;
        QVERIFY(f.open());
        const qint64 id = f.addCampaign(QStringLiteral("completed"));
        QVERIFY(f.exec(
            "INSERT INTO campaign_audit(campaign_id,action,detail,created_at) VALUES(?,'a','x','not a time')", {id}));
        QVERIFY(f.exec("INSERT INTO campaign_audit(campaign_id,action,detail,created_at) VALUES(?,'b','y',?)",
                       {id, QStringLiteral("2025-06-01T08:09:10.000Z")}));
        const QJsonArray events = dashboard(f, id).value("events").toArray();
        QCOMPARE(events.size(), 2);
        QCOMPARE(events.at(0).toObject().value("timeLabel").toString(),
                 QDateTime(QDate(2025, 6, 1), QTime(8, 9, 10), Qt::UTC).toLocalTime().toString("HH:mm:ss"));
        QCOMPARE(events.at(1).toObject().value("timeLabel").toString(), QStringLiteral("not a time"));
    }

    // A section whose read fails shows its neutral value, and the answer says it is not whole.
    void failedSections()
    {
        CampaignFixture f;
        QVERIFY(f.open());
        f.manager->setAccountManager(f.accounts.get());
        f.addReadyBot(QStringLiteral("Bot"));
        const qint64 id = runningCampaign(f, 60, {{"pending", 2}, {"sent", 2}});
        addAttempts(f, id, QStringLiteral("sent"), 2, 10);
        QVERIFY(f.exec("INSERT INTO campaign_audit(campaign_id,action,created_at,rate_limit_event) VALUES(?,'x',?,1)",
                       {id, agoIso(f, 5)}));
        // Shows that the account is ready while the tables are intact, so the zero further down
        // comes from the failed read.
        QCOMPARE(dashboard(f, id).value("readyAccounts").toInt(), 1);

        // Renaming makes the queries on these tables fail while the campaign and its queue stay
        // readable, so failing sections can be told apart from one that works.
        QVERIFY(f.exec("ALTER TABLE delivery_attempts RENAME TO attempts_gone"));
        QVERIFY(f.exec("ALTER TABLE communication_accounts RENAME TO accounts_gone"));
        QVERIFY(f.exec("ALTER TABLE campaign_audit RENAME TO audit_gone"));
        const QJsonObject board = dashboard(f, id);
        QVERIFY(!board.value("ok").toBool());
        QVERIFY(board.value("message").toString().contains(QStringLiteral("ناموفق")));
        // Two pending, two sent and the skipped row that addAttempts put in: the queue section
        // survives the failures around it.
        QCOMPARE(board.value("queue").toObject().value("total").toInt(), 5);
        QCOMPARE(board.value("trend").toArray(), QJsonArray());
        QCOMPARE(board.value("events").toArray(), QJsonArray());
        QCOMPARE(board.value("accounts").toArray(), QJsonArray());
        QCOMPARE(board.value("readyAccounts").toInt(), 0);
        QCOMPARE(board.value("totalAccounts").toInt(), 0);
        QCOMPARE(board.value("rateLimitEvents").toInt(), 0);
        QCOMPARE(board.value("lastDeliveryAt").toString(), QString());
        // A failed account read on a running campaign with pending rows costs the 25 points.
        QCOMPARE(board.value("healthScore").toInt(), 75);

        // Once the campaign itself cannot be read there is nothing to build a partial board on,
        // and the answer carries the same message as an unknown id.
        QVERIFY(f.exec("ALTER TABLE campaigns RENAME TO campaigns_gone"));
        QCOMPARE(dashboard(f, id).value("message").toString(), QStringLiteral("کمپین پیدا نشد"));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is declared in a source file rather than a header.
QTEST_GUILESS_MAIN(TestCampaignRuntimeDashboard)
#include "tst_campaignruntimedashboard.moc"
