// The dashboard and membership-analytics queries on a group with a million messages, 20,000
// users (beside 180,000 members of another group) and 100,000 membership history rows. Each operation runs three times:
// prints the minimum and median (wall, and processor time of all threads) beside the raw baseline: the very statements
// one call ran (caught with SQLite's trace with their values), each prepared once and stepped on the bare SQLite handle
// of the same connection reading every column, three times in the same run; and, for every statement of a further run,
// the statement's time and its query plan; a plan that reads the whole messages table is marked.
//
//   bench_dashboardqueries [FILE [NAME]]   (a FILE that exists is used as it is; a new one is
//                                          kept; with NAME only the operations whose names
//                                          begin with it run)

#include "botdatafill.h"
#include "database/database.h"
#include "replay/statementreplay.h"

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

// BENCH_RUNS=n runs each operation n times instead of 3.
const int kRuns = qEnvironmentVariableIntValue("BENCH_RUNS") > 0 ? qEnvironmentVariableIntValue("BENCH_RUNS") : 3;

// The process's processor time, every thread's: under other builds and benchmarks on the
// machine the wall time also counts the time the work waited for a core, and a long answer is
// parsed on threads other than the caller's.
double processCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1]) : dir.filePath(QStringLiteral("dashboard.db"));
    BotDataFill::Sizes sizes;
    sizes.historyRows = 100'000;
    // The listed group shares the users table with the people of other groups.
    sizes.otherGroupUsers = 180'000;
    if (!QFileInfo::exists(path) && !BotDataFill::makeFilledFile(path, sizes, QDateTime::currentSecsSinceEpoch()))
        return 1;

    Database db;
    if (!db.initStorage(path))
        return 1;
    sqlite3 *handle = BotDataFill::handleOf(db);
    if (!handle)
        return 1;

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
        {"getMembershipStatusReportJson (10000)", [&] { db.getMembershipStatusReportJson(chat, 10000); }},
        {"getMembershipDashboardStatsJson (30)", [&] { db.getMembershipDashboardStatsJson(chat, 30); }},
        {"getMembershipStatusTrendJson (90)", [&] { db.getMembershipStatusTrendJson(chat, 90); }},
        {"getMembershipPeriodComparisonJson (90)", [&] { db.getMembershipPeriodComparisonJson(chat, 90); }},
        {"getMembershipAdvancedAnalyticsJson (90)", [&] { db.getMembershipAdvancedAnalyticsJson(chat, 90); }},
        {"getMembershipRepeatedTransitionsJson (90)", [&] { db.getMembershipRepeatedTransitionsJson(chat, 90); }},
    };

    QTextStream out(stdout);
    out << "each operation " << kRuns << " runs, min / median\n";
    int wholeTableScans = 0;
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    // Goals in milliseconds (the median), where an operation has one.
    const QMap<QByteArray, double> goals = {{"getUsersWithRoles", 50},
                                            {"getMembershipStatusReport (10000)", 50},
                                            {"getMembershipStatusReportJson (10000)", 50},
                                            {"getMembershipRepeatedTransitionsJson (90)", 50}};
    out << "raw: the statements one call ran, with their values, each prepared once, on the same connection\n";
    for (const auto &[name, run] : operations) {
        if (!QString::fromLatin1(name).startsWith(only))
            continue;
        // The call's statements, caught on a run of its own so that the timed runs carry no trace.
        StatementRecording recording;
        recording.start(handle);
        run();
        recording.stop();
        QList<double> times;
        QList<double> cpuTimes;
        for (int i = 0; i < kRuns; ++i) {
            QElapsedTimer timer;
            timer.start();
            const double cpuStart = processCpuMs();
            run();
            times.append(timer.nsecsElapsed() / 1e6);
            cpuTimes.append(processCpuMs() - cpuStart);
        }
        QList<double> rawTimes;
        QList<double> rawCpuTimes;
        {
            StatementReplay replay(recording, handle);
            for (int i = 0; i < kRuns; ++i) {
                QElapsedTimer timer;
                timer.start();
                const double cpuStart = processCpuMs();
                replay.runAll();
                rawTimes.append(timer.nsecsElapsed() / 1e6);
                rawCpuTimes.append(processCpuMs() - cpuStart);
            }
        }
        const Figures program = figuresOf(times);
        const Figures raw = figuresOf(rawTimes);
        out << QString::fromLatin1(name) << ": " << figureText(program) << " (processor "
            << figureText(figuresOf(cpuTimes)) << ")\n    raw, its " << recording.statementCount()
            << " statements replayed: " << figureText(raw) << " (processor " << figureText(figuresOf(rawCpuTimes))
            << "); ratio of the medians " << QString::number(program.median / qMax(1e-6, raw.median), 'f', 2);
        if (const auto goal = goals.constFind(name); goal != goals.constEnd())
            out << "; goal under " << goal.value() << " ms: " << (program.median < goal.value() ? "met" : "not met");
        out << "\n";
        g_traced.clear();
        sqlite3_trace_v2(handle, SQLITE_TRACE_PROFILE, onTrace, nullptr);
        run();
        sqlite3_trace_v2(handle, 0, nullptr, nullptr);
        const QList<TracedStatement> statements = g_traced;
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
    out << "plans reading the whole messages table: " << wholeTableScans << "\n";
    return 0;
}
