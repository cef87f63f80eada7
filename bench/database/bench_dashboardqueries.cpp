// The dashboard and membership-analytics queries on a group with a million messages, 20,000
// users and 100,000 membership history rows. Each operation runs three times: prints the
// minimum and median and, for every statement of the last run, the statement's time and its
// query plan; a plan that reads the whole messages table is marked. The membership report
// and the repeated transitions are also timed as one plain SQL statement each, stepped on the
// bare SQLite handle reading every column (the raw baseline), three times in the same run.
//
//   bench_dashboardqueries [FILE [NAME]]   (a FILE that exists is used as it is; a new one is
//                                          kept; with NAME only the operations whose names
//                                          begin with it run)

#include "botdatafill.h"
#include "database/database.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <ctime>
#include <functional>

namespace {

struct TracedStatement
{
    QByteArray sql;
    qint64 nanoseconds = 0;
};

QList<TracedStatement> g_traced;

int onTrace(unsigned type, void *, void *statement, void *elapsed)
{
    if (type != SQLITE_TRACE_PROFILE)
        return 0;
    char *sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt *>(statement));
    g_traced.append({QByteArray(sql ? sql : ""), qint64(*static_cast<sqlite3_int64 *>(elapsed))});
    sqlite3_free(sql);
    return 0;
}

QStringList queryPlan(sqlite3 *db, const QByteArray &sql)
{
    QStringList lines;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).constData(), -1, &statement, nullptr) != SQLITE_OK)
        return {QStringLiteral("(no plan: %1)").arg(QString::fromUtf8(sqlite3_errmsg(db)))};
    while (sqlite3_step(statement) == SQLITE_ROW)
        lines.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 3))));
    sqlite3_finalize(statement);
    return lines;
}

constexpr int kRuns = 3;

// The thread's processor time: under other builds and benchmarks on the machine the wall
// time also counts the time this thread waited for a core.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

struct Figures
{
    double min = 0;
    double median = 0;
};

Figures figuresOf(QList<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return {ms.first(), ms.at(ms.size() / 2)};
}

QString figureText(const Figures &figures)
{
    return QString::number(figures.min, 'f', 1) + QLatin1String(" / ") + QString::number(figures.median, 'f', 1) +
           QLatin1String(" ms");
}

struct Timing
{
    double wall = 0;
    double cpu = 0;
};

// Steps one statement to its end on the bare handle, reading every column of every row as
// text or number; the times in milliseconds, or -1 when it failed.
Timing rawRun(sqlite3 *db, const QByteArray &sql)
{
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = threadCpuMs();
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) != SQLITE_OK)
        return {-1, -1};
    int step = SQLITE_ROW;
    qint64 sink = 0;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        for (int column = 0; column < sqlite3_column_count(statement); ++column) {
            if (sqlite3_column_type(statement, column) == SQLITE_TEXT)
                sink += sqlite3_column_bytes(statement, column);
            else
                sink += sqlite3_column_int64(statement, column);
        }
    }
    sqlite3_finalize(statement);
    const Timing timing{timer.nsecsElapsed() / 1e6, threadCpuMs() - cpuStart};
    return step == SQLITE_DONE && sink >= 0 ? timing : Timing{-1, -1};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : dir.filePath(QStringLiteral("dashboard.db"));
    BotDataFill::Sizes sizes;
    sizes.historyRows = 100'000;
    if (!QFileInfo::exists(path) && !BotDataFill::makeFilledFile(path, sizes, QDateTime::currentSecsSinceEpoch()))
        return 1;

    Database db;
    if (!db.initStorage(path))
        return 1;
    sqlite3 *handle = BotDataFill::handleOf(db);
    if (!handle)
        return 1;
    sqlite3_trace_v2(handle, SQLITE_TRACE_PROFILE, onTrace, nullptr);

    const QString chat = QStringLiteral("g-main");
    const QList<QPair<const char *, std::function<void()>>> operations = {
        {"getGroupStats", [&] { db.getGroupStats(chat); }},
        {"getDailyMessageStats (7 days)", [&] { db.getDailyMessageStats(chat, 7); }},
        {"getDailyReport", [&] { db.getDailyReport(chat); }},
        {"getTopActiveMembers", [&] { db.getTopActiveMembers(chat, 10); }},
        {"getTopXpMembers", [&] { db.getTopXpMembers(chat, 10); }},
        {"getUserStats", [&] { db.getUserStats(chat, QStringLiteral("user-42")); }},
        {"getUsersWithRoles", [&] { db.getUsersWithRoles(chat); }},
        {"getMembershipStatusHistory", [&] { db.getMembershipStatusHistory(chat, QStringLiteral("user-42"), 200); }},
        {"getMembershipStatusHistoryInRange",
         [&] { db.getMembershipStatusHistoryInRange(chat, QStringLiteral("user-42"), 30, 200); }},
        {"getMembershipStatusReport (10000)", [&] { db.getMembershipStatusReport(chat, 10000); }},
        {"getMembershipDashboardStatsJson (30)", [&] { db.getMembershipDashboardStatsJson(chat, 30); }},
        {"getMembershipStatusTrendJson (90)", [&] { db.getMembershipStatusTrendJson(chat, 90); }},
        {"getMembershipPeriodComparisonJson (90)", [&] { db.getMembershipPeriodComparisonJson(chat, 90); }},
        {"getMembershipAdvancedAnalyticsJson (90)", [&] { db.getMembershipAdvancedAnalyticsJson(chat, 90); }},
        {"getMembershipRepeatedTransitionsJson (90)", [&] { db.getMembershipRepeatedTransitionsJson(chat, 90); }},
    };

    // The plain statements for the same answers, as one SQL statement each.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QDate today = QDateTime::fromSecsSinceEpoch(now).date();
    const qint64 begin = QDateTime(today.addDays(-89), QTime(0, 0)).toSecsSinceEpoch();
    const qint64 end = QDateTime(today.addDays(1), QTime(0, 0)).toSecsSinceEpoch();
    const QMap<QByteArray, QByteArray> rawBaselines = {
        {"getMembershipStatusReport (10000)",
         "SELECT h.user_id, COALESCE(u.first_name, ''), COALESCE(u.last_name, ''), "
         "COALESCE(h.previous_status, ''), h.current_status, h.observed_at, "
         "(SELECT COUNT(*) FROM membership_status_history c WHERE c.chat_id = h.chat_id "
         "  AND c.user_id = h.user_id), COALESCE(m.rubika_status, '') "
         "FROM membership_status_history h LEFT JOIN users u ON u.user_id = h.user_id "
         "LEFT JOIN group_members m ON m.chat_id = h.chat_id AND m.user_id = h.user_id "
         "WHERE h.chat_id = 'g-main' ORDER BY h.observed_at DESC, h.id DESC LIMIT 10000"},
        {"getMembershipRepeatedTransitionsJson (90)",
         "SELECT t.user_id, COALESCE(trim(COALESCE(u.first_name, '') || ' ' || "
         "COALESCE(u.last_name, '')), ''), t.n, t.departures, t.rejoins, t.last_at, "
         "COALESCE(m.rubika_status, '') FROM (SELECT user_id, COUNT(*) AS n, "
         "SUM(lower(current_status) IN ('left', 'kicked')) AS departures, "
         "SUM(lower(COALESCE(previous_status, '')) IN ('left', 'kicked') AND "
         "lower(current_status) IN ('member', 'admin', 'creator')) AS rejoins, "
         "MAX(observed_at) AS last_at FROM membership_status_history WHERE chat_id = 'g-main' "
         "AND observed_at >= " +
             QByteArray::number(begin) + " AND observed_at < " + QByteArray::number(end) +
             " GROUP BY user_id HAVING COUNT(*) >= 2 ORDER BY n DESC, last_at DESC, user_id "
             "LIMIT 8) t LEFT JOIN users u ON u.user_id = t.user_id LEFT JOIN group_members m "
             "ON m.chat_id = 'g-main' AND m.user_id = t.user_id ORDER BY t.n DESC, "
             "t.last_at DESC, t.user_id"},
    };

    QTextStream out(stdout);
    out << "each operation " << kRuns << " runs, min / median\n";
    int wholeTableScans = 0;
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    for (const auto &[name, run] : operations) {
        if (!QString::fromLatin1(name).startsWith(only))
            continue;
        QList<double> times;
        QList<double> cpuTimes;
        QList<TracedStatement> statements;
        for (int i = 0; i < kRuns; ++i) {
            g_traced.clear();
            QElapsedTimer timer;
            timer.start();
            const double cpuStart = threadCpuMs();
            run();
            times.append(timer.nsecsElapsed() / 1e6);
            cpuTimes.append(threadCpuMs() - cpuStart);
            statements = g_traced;
        }
        out << QString::fromLatin1(name) << ": " << figureText(figuresOf(times)) << " (processor "
            << figureText(figuresOf(cpuTimes)) << ")";
        if (const auto baseline = rawBaselines.constFind(name); baseline != rawBaselines.constEnd()) {
            QList<double> rawTimes;
            QList<double> rawCpuTimes;
            for (int i = 0; i < kRuns; ++i) {
                const Timing timing = rawRun(handle, *baseline);
                rawTimes.append(timing.wall);
                rawCpuTimes.append(timing.cpu);
            }
            out << "\n    raw baseline, the same answer as one plain statement: " << figureText(figuresOf(rawTimes))
                << " (processor " << figureText(figuresOf(rawCpuTimes))
                << "); goal under 50 ms: " << (figuresOf(times).median < 50 ? "met" : "not met");
        }
        out << "\n";
        for (const TracedStatement &statement : statements) {
            out << "  " << QString::number(statement.nanoseconds / 1e6, 'f', 2) << " ms  "
                << QString::fromUtf8(statement.sql.left(140)) << "\n";
            for (const QString &line : queryPlan(handle, statement.sql)) {
                const bool scansMessages =
                    line.startsWith(QLatin1String("SCAN messages")) && !line.contains(QLatin1String("INDEX"));
                wholeTableScans += scansMessages ? 1 : 0;
                out << "      " << line << (scansMessages ? "   <-- whole messages table" : "") << "\n";
            }
        }
        out.flush();
    }
    for (auto baseline = rawBaselines.constBegin(); baseline != rawBaselines.constEnd(); ++baseline) {
        out << "raw baseline plan of " << baseline.key() << ":\n";
        for (const QString &line : queryPlan(handle, baseline.value()))
            out << "      " << line << "\n";
    }
    out << "plans reading the whole messages table: " << wholeTableScans << "\n";
    sqlite3_trace_v2(handle, 0, nullptr, nullptr);
    return 0;
}
