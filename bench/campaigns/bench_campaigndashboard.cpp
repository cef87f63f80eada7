// The live status board and the safety snapshot of a running campaign of 100,000 queue rows
// (about 200,000 audit rows), made by the campaign history generator through the manager and
// the outcome transactions, through the campaign manager and as the same statements on SQLite
// directly on a connection of their own.
#include "campaignfixture.h"
#include "campaignhistory.h"
#include "campaigns/campaignmanager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <cstdio>
#include <ctime>
#include <sqlite3.h>

namespace {

constexpr int kRows = 100'000;
// Every printed figure is a mean over this many passes. Raising it steadies the numbers without
// changing what one pass does.
constexpr int kRuns = 20;

struct Statement
{
    // Kept as UTF-8 bytes because the SQLite C interface takes a char pointer. The length of -1
    // makes it read up to the terminating zero.
    QByteArray sql;
    QList<QVariant> values; // qint64 or text, in the order of the ?
};

// Steps every statement to its end, reading each column as the manager does.
double rawRun(sqlite3 *db, const QList<Statement> &statements)
{
    // All statements are prepared before the timer starts, so parsing and planning stay out of the
    // raw figure, just as managerRun keeps its first call out.
    QList<sqlite3_stmt *> prepared;
    for (const Statement &s : statements) {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, s.sql.constData(), -1, &stmt, nullptr) != SQLITE_OK)
            std::fprintf(stderr, "raw prepare failed: %s\n%s\n", sqlite3_errmsg(db), s.sql.constData());
        // A failed statement is appended too, as a null pointer, so index i still matches the list
        // of values. SQLite refuses to step a null statement, so it adds almost nothing to the
        // time, and the message on stderr is the sign that the figure is incomplete.
        prepared.append(stmt);
    }
    QElapsedTimer timer;
    timer.start();
    for (int run = 0; run < kRuns; ++run) {
        for (int i = 0; i < statements.size(); ++i) {
            sqlite3_stmt *stmt = prepared.at(i);
            // SQLite numbers its parameters from 1, not 0.
            int p = 1;
            for (const QVariant &value : statements.at(i).values) {
                if (value.typeId() == QMetaType::QString) {
                    const QByteArray text = value.toString().toUtf8();
                    // SQLITE_TRANSIENT makes SQLite take its own copy. The byte array dies at the
                    // end of this block, before the statement is stepped.
                    sqlite3_bind_text(stmt, p++, text.constData(), text.size(), SQLITE_TRANSIENT);
                } else {
                    sqlite3_bind_int64(stmt, p++, value.toLongLong());
                }
            }
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                for (int c = 0; c < sqlite3_column_count(stmt); ++c)
                    sqlite3_column_text(stmt, c);
            }
            // A statement must be reset before new values can be bound, and the next pass binds
            // them all again.
            sqlite3_reset(stmt);
        }
    }
    // Nanoseconds to milliseconds for one pass over the whole list: 200,000,000 ns over 20 passes
    // gives 10 ms.
    const double ms = double(timer.nsecsElapsed()) / 1e6 / kRuns;
    for (sqlite3_stmt *stmt : prepared)
        sqlite3_finalize(stmt);
    return ms;
}

// The walk of the newest attempts, stepped as far as the manager steps it: until the 21st
// minute of the campaign has begun and the rows are older than the window (minutes 0: until the
// campaign's first row).
double rawWalk(sqlite3 *db, qint64 id, const QByteArray &windowStart, int minutes)
{
    sqlite3_stmt *stmt = nullptr;
    // In SQLite, CROSS JOIN fixes the loop order, so the attempts stay the outer table and can be
    // read newest first. With a plain JOIN the planner may start from the queue rows and sort
    // everything before the first row comes out, and stopping early would then save nothing.
    sqlite3_prepare_v2(db,
                       "SELECT da.finished_at,da.status,q.campaign_id FROM delivery_attempts da CROSS JOIN "
                       "campaign_queue q ON q.id=da.queue_id WHERE da.finished_at<>'' ORDER BY da.finished_at DESC",
                       -1, &stmt, nullptr);
    QElapsedTimer timer;
    timer.start();
    for (int run = 0; run < kRuns; ++run) {
        QByteArray last;
        int buckets = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            if (sqlite3_column_int64(stmt, 2) != id)
                continue;
            // The WHERE clause drops NULL as well as empty times, so the pointer is a real string
            // here.
            const QByteArray finished(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
            // The value is dropped; the column is read only so that its cost is counted.
            sqlite3_column_text(stmt, 1);
            // The first 16 characters of an ISO time, yyyy-MM-ddTHH:mm, name its minute. The
            // joined trend query cuts at the same place.
            const QByteArray bucket = finished.left(16);
            // The rows come in descending time, so those of one minute are adjacent and comparing
            // with the previous one is enough. A minute without attempts makes no bucket, so 20
            // buckets can span more than 20 minutes of clock time.
            if (bucket != last) {
                last = bucket;
                ++buckets;
            }
            // With minutes 20, the first row of the 21st bucket ends the walk only if it is also
            // older than windowStart. With minutes 0 and no window, the first row makes buckets 1
            // and ends it at once. Times are compared as text, which follows time order only while
            // both share one ISO layout.
            if (buckets > minutes && (windowStart.isEmpty() || finished < windowStart))
                break;
        }
        // After an early break the statement stands in the middle of its rows; the reset sends the
        // next pass back to the newest attempt.
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    return double(timer.nsecsElapsed()) / 1e6 / kRuns;
}

// The dashboard's reads apart from the newest attempts, which rawWalk measures. The ratio means
// something only while these texts match what the manager runs, so change both together.
QList<Statement> dashboardStatements(qint64 id)
{
    // An account without a policy row counts as enabled, because the missing value becomes 1.
    const QString policyOn =
        QStringLiteral("COALESCE((SELECT p.enabled FROM account_policies p WHERE p.account_id=a.id),1)=1");
    const QString senders =
        QStringLiteral(
            "((a.provider_type='rubika_bot_api' AND a.status='verified') OR (a.provider_type='rubika_user_account' AND "
            "a.status='verified' AND a.transport_state='connected' AND a.desired_state='online')) AND %1")
            .arg(policyOn);
    // A contact is reachable through its own chat_id if at least one account can send, or through
    // an active endpoint whose own account can. Both subqueries name the account table a, so the
    // one sender condition fits both places of %1.
    const QString reach =
        QStringLiteral("(c.chat_id<>'' AND EXISTS(SELECT 1 FROM communication_accounts a WHERE %1)) OR "
                       "EXISTS(SELECT 1 FROM contact_endpoints e JOIN communication_accounts a ON a.id=e.account_id "
                       "WHERE e.contact_id=c.id AND e.status='active' AND e.remote_chat_id<>'' AND %1)")
            .arg(senders);
    // The audience count uses a LEFT JOIN, so a member whose contact row is gone still counts in
    // the total but in neither filtered count, since comparisons with NULL are not true. Of 10
    // members with 2 suppressed and 1 without a contact, at most 7 are reachable.
    return {
        {"SELECT title,status,started_at,scheduled_at,created_at,connection_mode,media_type FROM campaigns WHERE id=?",
         {id}},
        {"SELECT status,COUNT(*),account_id FROM campaign_queue WHERE campaign_id=? GROUP BY account_id,status", {id}},
        {"SELECT COUNT(*) FROM campaign_audit WHERE campaign_id=? AND rate_limit_event=1", {id}},
        {QStringLiteral(
             "SELECT COUNT(*),COUNT(*) FILTER (WHERE c.suppressed=1),COUNT(*) FILTER (WHERE c.suppressed=0 AND (%1)) "
             "FROM campaign_audience_members am LEFT JOIN campaign_contacts c ON c.id=am.contact_id WHERE "
             "am.campaign_id=? AND am.enabled=1")
             .arg(reach)
             .toUtf8(),
         {id}},
        {"SELECT action,detail,created_at FROM campaign_audit WHERE campaign_id=? ORDER BY id DESC LIMIT 12", {id}},
        {"SELECT a.id,a.name,a.provider_type,a.status,a.transport_state,a.desired_state,a.last_error,"
         "COALESCE(p.enabled,1),COALESCE(p.daily_capacity,60),COALESCE(p.campaign_capacity,60),"
         "COALESCE(p.sent_today,0),COALESCE(p.messages_since_rest,0),COALESCE(p.last_sent_at,''),"
         "COALESCE(p.rest_until,''),0 FROM communication_accounts a LEFT JOIN account_policies p ON "
         "p.account_id=a.id WHERE a.provider_type IN ('rubika_bot_api','rubika_user_account') ORDER BY a.id",
         {}},
    };
}

// The same figures as one statement each over every queue row of the campaign, as a plain
// reading of the tables would ask them: what the index walk saves.
QList<Statement> joinedStatements(qint64 id, const QString &windowStart)
{
    // These are printed for comparison and never enter a ratio. The trend query has to group every
    // finished attempt of the campaign before LIMIT keeps 20 minutes, where the walk can stop
    // early.
    return {
        {"SELECT COUNT(*),MAX(finished_at) FROM delivery_attempts da JOIN campaign_queue q ON q.id=da.queue_id WHERE "
         "q.campaign_id=? AND da.status='sent' AND da.finished_at>=?",
         {id, windowStart}},
        {"SELECT substr(da.finished_at,1,16) AS bucket,SUM(CASE WHEN da.status='sent' THEN 1 ELSE 0 END),"
         "SUM(CASE WHEN da.status='failed' THEN 1 ELSE 0 END),SUM(CASE WHEN da.status='uncertain' THEN 1 ELSE 0 END) "
         "FROM delivery_attempts da JOIN campaign_queue q ON q.id=da.queue_id WHERE q.campaign_id=? AND "
         "da.finished_at<>'' GROUP BY bucket ORDER BY bucket DESC LIMIT 20",
         {id}},
        {"SELECT MAX(finished_at) FROM delivery_attempts da JOIN campaign_queue cq ON cq.id=da.queue_id WHERE "
         "cq.campaign_id=? AND da.finished_at<>''",
         {id}},
    };
}

// The time of the newest finished attempt is not among these; main adds it with a rawWalk of 0
// minutes.
QList<Statement> safetyStatements(qint64 id)
{
    return {
        {"SELECT status,safety_auto_pause,safety_max_uncertain,safety_max_failed_percent,safety_max_rate_events,"
         "safety_max_stall_minutes FROM campaigns WHERE id=?",
         {id}},
        {"SELECT status,COUNT(*) FROM campaign_queue WHERE campaign_id=? GROUP BY status", {id}},
        {"SELECT COUNT(*) FROM campaign_audit WHERE campaign_id=? AND rate_limit_event=1", {id}},
    };
}

// Written by managerRun and read by report, so each report must come before the next managerRun.
// The raw runs in between leave it alone.
double g_cpuMs = 0; // processor time of the last managerRun per call, apart from the wall time

template <class Call> double managerRun(Call call)
{
    call(); // the statements' first preparation is no poll's cost
    QElapsedTimer timer;
    const std::clock_t cpu = std::clock();
    timer.start();
    for (int run = 0; run < kRuns; ++run)
        call();
    // The cast comes first so that the division is not done in integers. With 1,000,000 ticks a
    // second, 400,000 ticks are 400 ms, or 20 ms per call.
    g_cpuMs = double(std::clock() - cpu) * 1000.0 / CLOCKS_PER_SEC / kRuns;
    return double(timer.nsecsElapsed()) / 1e6 / kRuns;
}

// Each statement alone, to show where the time goes.
void perStatement(sqlite3 *db, const QList<Statement> &statements)
{
    // Each statement is prepared again and gets its own passes, so these lines need not add up
    // exactly to the joint raw figure. The text is cut to 70 bytes.
    for (const Statement &s : statements)
        std::printf("    %7.2f ms  %.70s\n", rawRun(db, {s}), s.sql.constData());
}

// The goal is only printed beside the ratio and nothing is checked against it: 12 ms against 8 ms
// shows as 1.50 x, and the exit code stays 0.
void report(const char *what, double manager, double raw, const char *goal)
{
    std::printf(
        "%s\n  manager  %8.2f ms  (processor time %.2f ms: on a busy machine the wall time waits for a core)\n  raw      %8.2f ms  (the same statements on SQLite directly)\n"
        "  ratio    %8.2f x  (%s)\n",
        what, manager, g_cpuMs, raw, manager / raw, goal);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Silences info and debug messages of the default category, whose output would otherwise mix
    // with the report and be timed with the calls.
    QLoggingCategory::setFilterRules(QStringLiteral("default.info=false\ndefault.debug=false"));
    CampaignFixture f;
    if (!f.open())
        return 1;
    CampaignHistory history(f);
    CampaignHistoryPlan plan;
    plan.campaigns = 1;
    plan.recipients = kRows;
    plan.unsentPercentOfLast = 3;
    plan.stepMs = 400;
    plan.batch = 2000;
    QElapsedTimer made;
    made.start();
    if (!history.make(plan)) {
        std::fprintf(stderr, "history: %s\n", qPrintable(history.error()));
        return 1;
    }
    // The list of runs is read only after make has succeeded.
    const qint64 id = history.runs.first().campaignId;
    std::printf("history: %lld queue rows, %lld attempts, %lld audit rows of the campaign, made in %.1f s\n",
                f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_queue")).toLongLong(),
                f.scalar(QStringLiteral("SELECT COUNT(*) FROM delivery_attempts")).toLongLong(),
                f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_audit WHERE campaign_id=?"), {id}).toLongLong(),
                made.elapsed() / 1000.0);
    // A copy of the file for reading the plans by hand: bench_campaigndashboard <path>.
    if (argc > 1)
        f.exec(QStringLiteral("VACUUM INTO ?"), {QString::fromLocal8Bit(argv[1])});

    CampaignManager &m = *f.manager;
    sqlite3 *db = nullptr;
    // A second connection to the same file, with its own statements; it sees only what has been
    // committed there.
    sqlite3_open(f.databasePath().toUtf8().constData(), &db);
    // Ten minutes back on the fixture's clock, not the machine's.
    const QString windowStart = CampaignTime::isoUtc(f.clock.nowMs() - 600'000);

    const QByteArray window = windowStart.toUtf8();
    const double dashboard = managerRun([&] { m.runtimeDashboardJson(id); });
    // The 20 matches the LIMIT 20 of the joined trend query.
    const double walk = rawWalk(db, id, window, 20);
    // The walk is added because the list leaves it out; without it the manager would be compared
    // with less work than it does.
    const double rawDashboard = rawRun(db, dashboardStatements(id)) + walk;
    report("runtimeDashboardJson, running campaign", dashboard, rawDashboard,
           "goal: within 1.5x and under 50 ms, the page polls every 3 s");
    perStatement(db, dashboardStatements(id));
    std::printf("    %7.2f ms  the walk of the newest attempts (recent sends, last delivery, trend)\n", walk);
    std::printf("  for comparison, the walk's figures as joins over the campaign's queue rows:\n");
    perStatement(db, joinedStatements(id, windowStart));

    const double safety = managerRun([&] { m.campaignSafetySnapshot(id); });
    const double safetyWalk = rawWalk(db, id, QByteArray(), 0);
    const double rawSafety = rawRun(db, safetyStatements(id)) + safetyWalk;
    report("campaignSafetySnapshot", safety, rawSafety, "goal: within 1.5x");
    perStatement(db, safetyStatements(id));
    std::printf("    %7.2f ms  the walk to the newest finished attempt\n", safetyWalk);
    // sqlite3_close refuses while statements are open; rawRun and rawWalk have finalized theirs by
    // now.
    sqlite3_close(db);
    return 0;
}
