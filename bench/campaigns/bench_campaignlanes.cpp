// The concurrent lanes: the division at start of a queue of 100,000 rows over 5 bot accounts,
// through the campaign manager and as the same statements on SQLite directly in one
// transaction; then one pool tick that dispatches 5 lanes (each leases a row, opens its
// attempt and hands the message to its client), with 0 and with 50,000 sent rows of the
// campaign, and with a campaign capacity on the accounts (the gate then reads each account's
// kept count of sent rows of the campaign), beside the very statements of those ticks on SQLite
// directly. BENCH_KEEP=path writes a copy of the world's file with the campaign's 50,000 sent
// rows there and stops (to look at the queue's query plans).
//
// The raw side of the ticks does exactly their work: a second world, built the same way,
// runs the same ticks with SQLite's trace on, and the statements it caught (with their values,
// the transactions among them) run again on a copy of its file taken just before, each
// prepared once, on a connection with the program's settings and log checkpointer. Both sides
// start each level from a file whose log is folded into it and synced, the raw side's copy as
// it is made and the world's file by a fold before its ticks.
#include "campaignbench.h"
#include "campaigns/campaignmanager.h"
#include "database/statementrows.h"
#include "database/walcheckpointer.h"
#include "replay/statementreplay.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>
#include <vector>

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

// Ticks of the pool with every lane free and due; the lanes are set free again between ticks
// (their sends are left to the clients, which never run here).
double managerTick(CampaignManager &m, StatementRecording *recording = nullptr)
{
    double total = 0;
    for (int t = 0; t < kTicks; ++t) {
        for (ConcurrentLane &lane : m.run().lanes().state().lanes) {
            resetLane(lane);
            lane.nextSendAtMs = 0;
        }
        m.run().lanes().state().requestLaneIndex.clear();
        QElapsedTimer timer;
        timer.start();
        m.run().lanes().pumpConcurrentPool();
        total += double(timer.nsecsElapsed()) / 1e6;
        if (recording)
            recording->mark();
    }
    return total / kTicks;
}

// One world of the benchmark: the campaign world with its queue of due rows, divided over the
// lanes and running.
struct World
{
    CampaignFixture f;
    QList<qint64> bots;
    qint64 campaign = 0;
    qint64 rawCampaign = 0;
};

bool buildWorld(World &w)
{
    if (!openCampaignBench(w.f, &w.bots))
        return false;
    if (!exec(w.f,
              QStringLiteral("UPDATE account_policies SET min_delay_seconds=0,daily_capacity=0,campaign_capacity=0")) ||
        !exec(w.f,
              QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<?) "
                             "INSERT INTO campaign_contacts(name,phone,chat_id,segment) SELECT 'C'||i,'','u0c'||i,"
                             "'all' FROM n"),
              {kRows}))
        return false;
    w.campaign = queuedCampaign(w.f, kRows, QStringLiteral("running"));
    w.rawCampaign = queuedCampaign(w.f, kRows, QStringLiteral("paused"));
    if (w.campaign < 1 || w.rawCampaign < 1)
        return false;
    return exec(w.f, QStringLiteral("ANALYZE"));
}

void startLanes(World &w)
{
    CampaignManager &m = *w.f.manager;
    m.run().state().adoptRun(w.campaign, true, false);
    for (const qint64 bot : w.bots)
        m.run().lanes().refreshLaneAccount(bot, w.campaign);
    m.run().lanes().state().concurrentMode = true;
}

// The levels the ticks are measured at: sent rows of the campaign, and the campaign capacity
// of every account (0: none).
struct Level
{
    int sent;
    int capacity;
};
const Level kLevels[] = {{0, 0}, {kSent, 0}, {kSent, 20'000}};

// Brings the world's file to the state an opening finds after a bulk load, and the raw side's
// fresh copy is in: the log folded into the file, the file synced, the log cut to nothing (the
// program's close leaves it so). The program's settings stay as they are. Without it the timed
// ticks pay for the load's log of some 90 MB: the checkpointer folding and syncing it beside them
// and, at their first write after the fold, the cut of that log back to its size bound on the
// writer's thread (tens of milliseconds on a disk), while the raw side starts on an empty log.
bool foldLog(World &w)
{
    const QVariant busy = w.f.scalar(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    if (busy.isValid() && busy.toInt() == 0)
        return true;
    std::fprintf(stderr, "the log of the world's file was not folded before the ticks\n");
    return false;
}

void applyLevel(World &w, const Level &level)
{
    if (level.sent > 0 && level.capacity == 0) {
        // Sent rows of the campaign, spread over the accounts, as a long run leaves them.
        for (const qint64 id : {w.campaign, w.rawCampaign})
            exec(w.f,
                 QStringLiteral("UPDATE campaign_queue SET status='sent',account_id=?+(id%5),sent_at=? WHERE id IN "
                                "(SELECT id FROM campaign_queue WHERE campaign_id=? AND status='pending' ORDER BY "
                                "id DESC LIMIT ?)"),
                 {w.bots.first(), CampaignTime::isoUtc(w.f.clock.nowMs() - 3'600'000), id, level.sent});
        exec(w.f, QStringLiteral("ANALYZE"));
    }
    exec(w.f, QStringLiteral("UPDATE account_policies SET campaign_capacity=?"), {level.capacity});
    foldLog(w);
}

// What the raw side of one level replays: the statements of its ticks and the file they ran on.
struct RecordedLevel
{
    std::unique_ptr<StatementRecording> recording = std::make_unique<StatementRecording>();
    QString file;
};

// A world built as the measured one runs the same ticks with their statements caught, each
// level's from a copy of the file taken just before. (Two worlds cannot be open at once: the
// program's connection has one name.)
bool recordTicks(const QString &folder, std::vector<RecordedLevel> *levels, ConnectionSettings *settings)
{
    World w;
    QString error;
    if (!buildWorld(w) ||
        !w.f.manager->run().lanes().partitionQueueForLanes(w.campaign, w.bots, QStringLiteral("pool"), &error))
        return false;
    startLanes(w);
    sqlite3 *program = sqliteHandleOf(w.f.database->sqlDatabase());
    const WalCheckpointer *checkpointer = w.f.database->walCheckpointer();
    *settings = ConnectionSettings::of(program, checkpointer && checkpointer->isRunning());
    for (const Level &level : kLevels) {
        applyLevel(w, level);
        RecordedLevel recorded;
        recorded.file = folder + QStringLiteral("/ticks-%1-%2.db").arg(level.sent).arg(level.capacity);
        if (!Replay::copyDatabase(program, recorded.file))
            return false;
        recorded.recording->start(program);
        managerTick(*w.f.manager, recorded.recording.get());
        recorded.recording->stop();
        for (int t = 0; t < kTicks; ++t)
            w.f.manager->run().lanes().pumpConcurrentPool();
        levels->push_back(std::move(recorded));
    }
    return true;
}

// The mean time of a replayed tick of the level.
double rawTicks(const RecordedLevel &level, const ConnectionSettings &settings, QString *applied, QString *failure)
{
    RawConnection raw;
    if (!raw.open(level.file, settings))
        return -1;
    *applied = raw.settings();
    StatementReplay replay(*level.recording, raw.handle());
    double total = 0;
    for (int t = 0; t < level.recording->unitCount(); ++t) {
        QElapsedTimer timer;
        timer.start();
        replay.runUnits(t, t + 1);
        total += double(timer.nsecsElapsed()) / 1e6;
    }
    if (replay.failedSteps() > 0)
        *failure =
            QStringLiteral(" (%1 failed steps in the replay: %2)").arg(replay.failedSteps()).arg(replay.firstFailure());
    return total / qMax(1, level.recording->unitCount());
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir copies;
    std::vector<RecordedLevel> recorded;
    ConnectionSettings settings;
    if (!recordTicks(copies.path(), &recorded, &settings))
        return 1;

    World world;
    if (!buildWorld(world))
        return 1;
    if (qEnvironmentVariableIsSet("BENCH_KEEP")) {
        applyLevel(world, kLevels[1]);
        world.f.exec(QStringLiteral("VACUUM INTO '%1'").arg(qEnvironmentVariable("BENCH_KEEP")));
        return 0;
    }
    CampaignFixture &f = world.f;
    CampaignManager &m = *f.manager;
    const QList<qint64> &bots = world.bots;
    const qint64 campaign = world.campaign;

    // ---- partition ----
    const double raw = rawPartition(f.databasePath(), world.rawCampaign, bots);
    QElapsedTimer timer;
    timer.start();
    QString error;
    const bool divided = m.run().lanes().partitionQueueForLanes(campaign, bots, QStringLiteral("pool"), &error);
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
    startLanes(world);
    std::printf("pumpConcurrentPool, 5 idle lanes that each dispatch one row (mean of %d ticks)\n", kTicks);
    std::printf("  raw: the same ticks of a world built alike, caught with their values and replayed on a copy of its "
                "file taken before them, each statement prepared once\n");
    for (int i = 0; i < int(recorded.size()); ++i) {
        const Level &level = kLevels[i];
        applyLevel(world, level);
        const double tick = managerTick(m);
        QString applied, failure;
        const double rawMs = rawTicks(recorded.at(i), settings, &applied, &failure);
        if (i == 0)
            std::printf("  raw connection: %s\n", qPrintable(applied));
        const int busy = int(std::count_if(m.run().lanes().state().lanes.cbegin(), m.run().lanes().state().lanes.cend(),
                                           [](const ConcurrentLane &lane) { return lane.busy; }));
        // The common tick: every lane waits for its answer, nothing is dispatched.
        QElapsedTimer waiting;
        waiting.start();
        for (int t = 0; t < kTicks; ++t)
            m.run().lanes().pumpConcurrentPool();
        const double waitingMs = double(waiting.nsecsElapsed()) / 1e6 / kTicks;
        const QByteArray label =
            level.capacity > 0
                ? QStringLiteral("%1 sent rows, capacity %2").arg(level.sent).arg(level.capacity).toUtf8()
                : QStringLiteral("%1 sent rows").arg(level.sent).toUtf8();
        const double statements = double(recorded.at(i).recording->statementCount()) / kTicks;
        std::printf("  %-31s manager %7.3f ms   raw %7.3f ms (%.1f statements a tick)   ratio %.2f   (%d of 5 "
                    "lanes sent in the last tick; goal: under 10 ms and flat)%s\n",
                    label.constData(), tick, rawMs, statements, tick / qMax(1e-6, rawMs), busy, qPrintable(failure));
        std::printf("  %-31s manager %7.3f ms with all 5 lanes waiting for their answers\n", label.constData(),
                    waitingMs);
    }
    // BENCH_PROFILE=1: the distinct statements of the first level's ticks, most frequent first.
    if (qEnvironmentVariableIsSet("BENCH_PROFILE") && !recorded.empty()) {
        for (const auto &[count, text] : recorded.front().recording->frequencies())
            std::printf("  %6.1f a tick  %s\n", double(count) / kTicks, text.constData());
    }
    return 0;
}
