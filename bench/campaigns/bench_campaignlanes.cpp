// The concurrent lanes: the division at start of a queue of 100,000 rows over 5 bot accounts,
// through the campaign manager and as the same statements on SQLite directly in one
// transaction; then one pool tick that dispatches 5 lanes (each leases a row, opens its
// attempt and hands the message to its client), with 0 and with 50,000 sent rows of the
// campaign, beside the queue statements of such a tick on SQLite directly.
#include "campaignbench.h"
#include "campaigns/campaignmanager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>

namespace {

constexpr int kRows = 100'000;
constexpr int kSent = 50'000;
constexpr int kTicks = 40;

bool exec(CampaignFixture &f, const QString &sql, const QVariantList &values = {})
{
    if (f.exec(sql, values))
        return true;
    std::fprintf(stderr, "failed: %s\n", qPrintable(sql));
    return false;
}

// A running campaign whose contacts 1..rows are all selected and queued as due rows.
qint64 queuedCampaign(CampaignFixture &f, int rows, const QString &status)
{
    const qint64 id = f.addCampaign(status, QStringLiteral("Bench"), QString(), 1);
    if (!exec(f,
              QStringLiteral("INSERT INTO campaign_audience_members(campaign_id,contact_id,enabled,selection_source) "
                             "SELECT ?,id,1,'bulk_operator' FROM campaign_contacts WHERE id<=?"),
              {id, rows}) ||
        !exec(f,
              QStringLiteral("INSERT INTO campaign_queue(campaign_id,contact_id,status,message_snapshot,"
                             "chat_id_snapshot) SELECT ?,id,'pending','سلام',chat_id FROM campaign_contacts "
                             "WHERE id<=? ORDER BY id"),
              {id, rows}))
        return 0;
    return id;
}

// The partition's statements without the manager, in one transaction.
double rawPartition(const QString &path, qint64 campaignId, const QList<qint64> &bots)
{
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    QElapsedTimer timer;
    timer.start();
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    const QByteArray release =
        QStringLiteral("UPDATE campaign_queue SET assigned_account_id=0 WHERE campaign_id=%1 AND "
                       "status IN ('pending','retry') AND assigned_account_id>0 AND "
                       "assigned_account_id NOT IN (%2,%3,%4,%5,%6)")
            .arg(campaignId)
            .arg(bots.at(0))
            .arg(bots.at(1))
            .arg(bots.at(2))
            .arg(bots.at(3))
            .arg(bots.at(4))
            .toUtf8();
    sqlite3_exec(db, release.constData(), nullptr, nullptr, nullptr);
    sqlite3_stmt *read = nullptr;
    sqlite3_prepare_v2(
        db,
        "SELECT q.id,q.contact_id,trim(COALESCE(c.chat_id,'')),(SELECT group_concat(e.account_id) FROM "
        "contact_endpoints e WHERE e.contact_id=q.contact_id AND e.status='active' AND "
        "e.remote_chat_id<>'' AND substr(e.remote_chat_id,1,2) IN ('u0','g0','c0')) FROM campaign_queue q "
        "JOIN campaign_contacts c ON c.id=q.contact_id WHERE q.campaign_id=? AND q.status IN "
        "('pending','retry') AND (q.status='pending' OR q.next_retry_at='' OR q.next_retry_at<=?) AND "
        "q.assigned_account_id=0 AND c.suppressed=0 AND EXISTS(SELECT 1 FROM campaign_audience_members am "
        "WHERE am.campaign_id=q.campaign_id AND am.contact_id=q.contact_id AND am.enabled=1) ORDER BY q.id",
        -1, &read, nullptr);
    sqlite3_bind_int64(read, 1, campaignId);
    sqlite3_bind_text(read, 2, "9999", -1, SQLITE_STATIC);
    QList<qint64> rows;
    while (sqlite3_step(read) == SQLITE_ROW)
        rows.append(sqlite3_column_int64(read, 0));
    sqlite3_finalize(read);
    sqlite3_stmt *write = nullptr;
    sqlite3_prepare_v2(db,
                       "UPDATE campaign_queue SET assigned_account_id=? WHERE id=? AND campaign_id=? AND status IN "
                       "('pending','retry') AND assigned_account_id=0",
                       -1, &write, nullptr);
    for (int i = 0; i < rows.size(); ++i) {
        sqlite3_bind_int64(write, 1, bots.at(i % bots.size()));
        sqlite3_bind_int64(write, 2, rows.at(i));
        sqlite3_bind_int64(write, 3, campaignId);
        sqlite3_step(write);
        sqlite3_reset(write);
    }
    sqlite3_finalize(write);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    sqlite3_close(db);
    return ms;
}

// The queue statements of one tick of 5 lanes on SQLite directly: the gate's counts, the
// lease, the claim and the attempt transaction of each lane, and the count of open rows.
double rawTick(const QString &path, qint64 campaignId, const QList<qint64> &bots, qint64 *nextRow)
{
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_busy_timeout(db, 5000);
    // The program's own connection writes with these settings.
    sqlite3_exec(db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
    const auto sql = [db](const QString &text) {
        sqlite3_exec(db, text.toUtf8().constData(), nullptr, nullptr, nullptr);
    };
    QElapsedTimer timer;
    timer.start();
    for (int t = 0; t < kTicks; ++t) {
        for (const qint64 bot : bots) {
            for (int gate = 0; gate < 3; ++gate) {
                sql(QStringLiteral(
                        "SELECT enabled,daily_capacity,campaign_capacity,min_delay_seconds,active_from,active_to,"
                        "sent_today,last_sent_at,rest_until,rate_limit_until FROM account_policies WHERE "
                        "account_id=%1")
                        .arg(bot));
                sql(QStringLiteral("SELECT COUNT(*) FROM campaign_queue WHERE campaign_id=%1 AND account_id=%2 AND "
                                   "status='sent'")
                        .arg(campaignId)
                        .arg(bot));
            }
            for (const char *status : {"q.status='pending'", "q.status='retry' AND (q.next_retry_at='' OR "
                                                             "q.next_retry_at<='9999')"})
                sql(QStringLiteral(
                        "SELECT q.id,q.contact_id,trim(q.delivery_chat_id),trim(COALESCE(c.chat_id,'')),"
                        "q.message_snapshot,q.media_type_snapshot,q.media_path_snapshot,"
                        "q.media_caption_snapshot FROM campaign_queue q JOIN campaign_contacts c ON "
                        "c.id=q.contact_id WHERE q.campaign_id=%1 AND q.assigned_account_id=%2 AND q.id>0 AND "
                        "%3 AND c.suppressed=0 AND EXISTS(SELECT 1 FROM campaign_audience_members am WHERE "
                        "am.campaign_id=q.campaign_id AND am.contact_id=q.contact_id AND am.enabled=1) AND "
                        "(EXISTS(SELECT 1 FROM contact_endpoints e WHERE e.contact_id=q.contact_id AND "
                        "e.account_id=%2 AND e.status='active' AND e.remote_chat_id<>'' AND "
                        "substr(e.remote_chat_id,1,2) IN ('u0','g0','c0')) OR "
                        "substr(trim(COALESCE(c.chat_id,'')),1,2) IN ('u0','g0','c0')) ORDER BY q.id LIMIT 4")
                        .arg(campaignId)
                        .arg(bot)
                        .arg(QLatin1String(status)));
            const qint64 row = (*nextRow)++;
            sql(QStringLiteral("UPDATE campaign_queue SET status='leased',account_id=%1 WHERE id=%2 AND status IN "
                               "('pending','retry')")
                    .arg(bot)
                    .arg(row));
            sql(QStringLiteral("BEGIN IMMEDIATE"));
            sql(QStringLiteral("UPDATE campaign_queue SET status='sending',attempts=attempts+1 WHERE id=%1 AND "
                               "status='leased'")
                    .arg(row));
            sql(QStringLiteral(
                    "INSERT INTO delivery_attempts(queue_id,attempt_no,account_id,status,request_id,started_at) "
                    "SELECT id,attempts,account_id,'sending','r','t' FROM campaign_queue WHERE id=%1")
                    .arg(row));
            sql(QStringLiteral("INSERT INTO campaign_audit(campaign_id,contact_id,action,detail,created_at) "
                               "VALUES(%1,0,'delivery_attempt_started','raw','t')")
                    .arg(campaignId));
            sql(QStringLiteral("COMMIT"));
        }
        sql(QStringLiteral("SELECT COUNT(*) FROM campaign_queue WHERE campaign_id=%1 AND status IN "
                           "('pending','retry','sending','leased')")
                .arg(campaignId));
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6 / kTicks;
    sqlite3_close(db);
    return ms;
}

// Ticks of the pool with every lane free and due; the lanes are set free again between ticks
// (their sends are left to the clients, which never run here).
double managerTick(CampaignManager &m)
{
    double total = 0;
    for (int t = 0; t < kTicks; ++t) {
        for (ConcurrentLane &lane : m.run().delivery().lanes) {
            resetLane(lane);
            lane.nextSendAtMs = 0;
        }
        m.run().delivery().requestLaneIndex.clear();
        QElapsedTimer timer;
        timer.start();
        m.run().pumpConcurrentPool();
        total += double(timer.nsecsElapsed()) / 1e6;
    }
    return total / kTicks;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    CampaignFixture f;
    QList<qint64> bots;
    if (!openCampaignBench(f, &bots))
        return 1;
    CampaignManager &m = *f.manager;
    if (!exec(f,
              QStringLiteral("UPDATE account_policies SET min_delay_seconds=0,daily_capacity=0,campaign_capacity=0")) ||
        !exec(f,
              QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<?) "
                             "INSERT INTO campaign_contacts(name,phone,chat_id,segment) SELECT 'C'||i,'','u0c'||i,"
                             "'all' FROM n"),
              {kRows}))
        return 1;

    // ---- partition ----
    const qint64 campaign = queuedCampaign(f, kRows, QStringLiteral("running"));
    const qint64 rawCampaign = queuedCampaign(f, kRows, QStringLiteral("paused"));
    if (campaign < 1 || rawCampaign < 1)
        return 1;
    exec(f, QStringLiteral("ANALYZE"));
    const double raw = rawPartition(f.databasePath(), rawCampaign, bots);
    QElapsedTimer timer;
    timer.start();
    QString error;
    const bool divided = m.run().partitionQueueForLanes(campaign, bots, QStringLiteral("pool"), &error);
    const double manager = double(timer.nsecsElapsed()) / 1e6;
    const QStringList owners =
        f.rows(QStringLiteral("SELECT COUNT(*) FROM campaign_queue WHERE campaign_id=? GROUP BY assigned_account_id "
                              "ORDER BY assigned_account_id"),
               {campaign});
    std::printf("partitionQueueForLanes, %d due rows over 5 bot accounts: %s, rows per account %s\n", kRows,
                divided ? "divided" : qPrintable(QStringLiteral("FAILED ") + error), qPrintable(owners.join(',')));
    std::printf("  manager  %8.1f ms\n", manager);
    std::printf("  raw      %8.1f ms  (the same statements on SQLite in one transaction)\n", raw);
    std::printf("  ratio    %8.2f x  (goal: under 2000 ms)\n", manager / raw);

    // ---- one pool tick of 5 lanes ----
    m.run().adoptRun(campaign, true, false);
    for (const qint64 bot : bots)
        m.run().refreshLaneAccount(bot, campaign);
    m.run().delivery().concurrentMode = true;
    std::printf("pumpConcurrentPool, 5 idle lanes that each dispatch one row (mean of %d ticks)\n", kTicks);
    qint64 nextRaw =
        f.scalar(QStringLiteral("SELECT MIN(id) FROM campaign_queue WHERE campaign_id=?"), {rawCampaign}).toLongLong();
    for (const int sent : {0, kSent}) {
        if (sent > 0) {
            // Sent rows of the campaign, spread over the accounts, as a long run leaves them.
            for (const qint64 id : {campaign, rawCampaign})
                exec(f,
                     QStringLiteral("UPDATE campaign_queue SET status='sent',account_id=?+(id%5),sent_at=? WHERE id IN "
                                    "(SELECT id FROM campaign_queue WHERE campaign_id=? AND status='pending' ORDER BY "
                                    "id DESC LIMIT ?)"),
                     {bots.first(), CampaignTime::isoUtc(f.clock.nowMs() - 3'600'000), id, sent});
            exec(f, QStringLiteral("ANALYZE"));
        }
        const double tick = managerTick(m);
        const double rawMs = rawTick(f.databasePath(), rawCampaign, bots, &nextRaw);
        const int busy = int(std::count_if(m.run().delivery().lanes.cbegin(), m.run().delivery().lanes.cend(),
                                           [](const ConcurrentLane &lane) { return lane.busy; }));
        // The common tick: every lane waits for its answer, nothing is dispatched.
        QElapsedTimer waiting;
        waiting.start();
        for (int t = 0; t < kTicks; ++t)
            m.run().pumpConcurrentPool();
        const double waitingMs = double(waiting.nsecsElapsed()) / 1e6 / kTicks;
        std::printf("  %6d sent rows: manager %7.3f ms   raw %7.3f ms   (%d of 5 lanes sent in the last tick; goal: "
                    "under 10 ms and flat)\n",
                    sent, tick, rawMs, busy);
        std::printf("  %6d sent rows: manager %7.3f ms with all 5 lanes waiting for their answers\n", sent, waitingMs);
    }
    return 0;
}
