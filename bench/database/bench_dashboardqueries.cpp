// The dashboard and membership-analytics queries on a group with a million messages, 20,000
// users and 100,000 membership history rows. Prints each operation's time and, for every
// statement it ran, the statement's time and its query plan; a plan that reads the whole
// messages table is marked.
//
//   bench_dashboardqueries [FILE]   (a FILE that exists is used as it is; a new one is kept)

#include "botdatafill.h"
#include "database/database.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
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
    if (sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).constData(), -1, &statement,
                           nullptr) != SQLITE_OK)
        return {QStringLiteral("(no plan: %1)").arg(QString::fromUtf8(sqlite3_errmsg(db)))};
    while (sqlite3_step(statement) == SQLITE_ROW)
        lines.append(
            QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 3))));
    sqlite3_finalize(statement);
    return lines;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                  : dir.filePath(QStringLiteral("dashboard.db"));
    BotDataFill::Sizes sizes;
    sizes.historyRows = 100'000;
    if (!QFileInfo::exists(path) &&
        !BotDataFill::makeFilledFile(path, sizes, QDateTime::currentSecsSinceEpoch()))
        return 1;

    Database db;
    if (!db.initStorage(path))
        return 1;
    sqlite3 *raw = BotDataFill::handleOf(db);
    if (!raw)
        return 1;
    sqlite3_trace_v2(raw, SQLITE_TRACE_PROFILE, onTrace, nullptr);

    const QString chat = QStringLiteral("g-main");
    const QList<QPair<const char *, std::function<void()>>> operations = {
        {"getGroupStats", [&] { db.getGroupStats(chat); }},
        {"getDailyMessageStats (7 days)", [&] { db.getDailyMessageStats(chat, 7); }},
        {"getDailyReport", [&] { db.getDailyReport(chat); }},
        {"getTopActiveMembers", [&] { db.getTopActiveMembers(chat, 10); }},
        {"getTopXpMembers", [&] { db.getTopXpMembers(chat, 10); }},
        {"getUserStats", [&] { db.getUserStats(chat, QStringLiteral("user-42")); }},
        {"getUsersWithRoles", [&] { db.getUsersWithRoles(chat); }},
        {"getMembershipStatusHistory",
         [&] { db.getMembershipStatusHistory(chat, QStringLiteral("user-42"), 200); }},
        {"getMembershipStatusHistoryInRange",
         [&] { db.getMembershipStatusHistoryInRange(chat, QStringLiteral("user-42"), 30, 200); }},
        {"getMembershipStatusReport (10000)", [&] { db.getMembershipStatusReport(chat, 10000); }},
        {"getMembershipDashboardStatsJson (30)",
         [&] { db.getMembershipDashboardStatsJson(chat, 30); }},
        {"getMembershipStatusTrendJson (90)", [&] { db.getMembershipStatusTrendJson(chat, 90); }},
        {"getMembershipPeriodComparisonJson (90)",
         [&] { db.getMembershipPeriodComparisonJson(chat, 90); }},
        {"getMembershipAdvancedAnalyticsJson (90)",
         [&] { db.getMembershipAdvancedAnalyticsJson(chat, 90); }},
        {"getMembershipRepeatedTransitionsJson (90)",
         [&] { db.getMembershipRepeatedTransitionsJson(chat, 90); }},
    };

    QTextStream out(stdout);
    int wholeTableScans = 0;
    for (const auto &[name, run] : operations) {
        g_traced.clear();
        QElapsedTimer timer;
        timer.start();
        run();
        const double ms = timer.nsecsElapsed() / 1e6;
        const QList<TracedStatement> statements = g_traced;
        out << QString::fromLatin1(name) << ": " << QString::number(ms, 'f', 1) << " ms\n";
        for (const TracedStatement &statement : statements) {
            out << "  " << QString::number(statement.nanoseconds / 1e6, 'f', 2) << " ms  "
                << QString::fromUtf8(statement.sql.left(140)) << "\n";
            for (const QString &line : queryPlan(raw, statement.sql)) {
                const bool scansMessages = line.startsWith(QLatin1String("SCAN messages")) &&
                                           !line.contains(QLatin1String("INDEX"));
                wholeTableScans += scansMessages ? 1 : 0;
                out << "      " << line << (scansMessages ? "   <-- whole messages table" : "")
                    << "\n";
            }
        }
        out.flush();
    }
    out << "plans reading the whole messages table: " << wholeTableScans << "\n";
    sqlite3_trace_v2(raw, 0, nullptr, nullptr);
    return 0;
}
