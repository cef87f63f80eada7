#pragma once

// The membership report and the repeated transitions read `membership_member_summary` (one row per
// group and member with transitions: their number, departures, returns, latest time, and the
// member's names and latest status), kept by triggers on `membership_status_history`, `users` and
// `group_members` in the same transaction as each write; a file of an older build has it filled at
// its first opening. A period holding most of a group's transitions (by the kept per-slot counts)
// and none after it is tallied as the members' totals less the transitions before it.
// `Database::membershipStatusReport` and `membershipRepeatedTransitions` answer a `Result`, so that
// a failed read is an error; the members page shows it instead of "no history".

#include "database/databasecontext.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>

namespace Db {

// What the grouped history in range reads: the group, the members' ids (trimmed, in the
// list's order) as the text of a JSON array, the period in Unix seconds and the cap per member.
// Without a group or a member nothing is read.
struct GroupedHistoryAsk
{
    QString chat;
    QByteArray members;
    qint64 begin = 0;
    qint64 end = 0;
    int limit = 500;
    bool readsNothing() const { return chat.isEmpty() || members.isEmpty(); }
};

// Reporting over a group's membership transitions: per-member history, the export report,
// dashboard counters, the daily trend, the period comparison, churn analytics with anomaly days
// and members who leave and come back repeatedly. Counting, grouping by local day and joining
// happen in the database.
class MembershipAnalytics : public Part
{
public:
    explicit MembershipAnalytics(Context &context) : Part(context) {}

    QJsonArray getMembershipStatusHistory(const QString &chatId, const QString &userId, int limit = 100);
    QJsonArray getMembershipStatusHistoryInRange(const QString &chatId, const QString &userId, int days,
                                                 int limit = 200);
    // The history in range of each member in the list, in one read: the rows of each member in
    // the list's order (newest first, at most `limit` each) with its user id and its place in
    // the list, as one getMembershipStatusHistoryInRange per member would answer them.
    QJsonArray getGroupedMembershipStatusHistoryInRange(const QString &chatId, const QStringList &userIds, int days,
                                                        int limit = 500);
    // The read of getGroupedMembershipStatusHistoryInRange, its period taken now, for a reader
    // that runs it later or elsewhere (readGroupedHistory).
    GroupedHistoryAsk groupedHistoryAsk(const QString &chatId, const QStringList &userIds, int days,
                                        int limit = 500) const;
    // Runs the grouped read on a connection's SQLite handle (the main one or a worker's own);
    // the rows as getGroupedMembershipStatusHistoryInRange answers them.
    static Result<QJsonArray> readGroupedHistory(sqlite3 *connection, const GroupedHistoryAsk &ask);
    // The text that precedes SQLite's in the report of a failed grouped read.
    static QString groupedHistoryFailure();
    QJsonArray getMembershipStatusReport(const QString &chatId, int limit = 10000);
    // The same rows as JSON text, for a page that parses them itself: no array of objects is
    // made on this side.
    QString getMembershipStatusReportJson(const QString &chatId, int limit = 10000);
    QJsonObject getMembershipDashboardStats(const QString &chatId, int recentDays = 30);
    QString getMembershipDashboardStatsJson(const QString &chatId, int recentDays = 30);
    QJsonArray getMembershipStatusTrend(const QString &chatId, int days = 14);
    QString getMembershipStatusTrendJson(const QString &chatId, int days = 14);
    QJsonObject getMembershipPeriodComparison(const QString &chatId, int days = 14);
    QString getMembershipPeriodComparisonJson(const QString &chatId, int days = 14);
    QJsonObject getMembershipAdvancedAnalytics(const QString &chatId, int days = 14);
    QString getMembershipAdvancedAnalyticsJson(const QString &chatId, int days = 14);
    QJsonArray getMembershipRepeatedTransitions(const QString &chatId, int days = 30);
    QString getMembershipRepeatedTransitionsJson(const QString &chatId, int days = 30);
    // The same two answers for C++ callers: a failed read is an error, never an empty report.
    Result<QJsonArray> membershipStatusReport(const QString &chatId, int limit = 10000);
    // The report's rows as the UTF-8 text of a JSON array (empty for no group).
    Result<bool> membershipStatusReportText(const QString &chatId, int limit, QByteArray *text);
    Result<QJsonArray> membershipRepeatedTransitions(const QString &chatId, int days = 30);

private:
    // Runs the status report's statement, bound, through read; true with nothing read for an
    // empty chat id or a closed file.
    Result<bool> readStatusReport(const QString &chatId, int limit,
                                  const std::function<bool(sqlite3_stmt *, QString *)> &read);
    // Rows of a read-only query as JSON; on failure errorOccurred carries the failure text
    // followed by SQLite's error, and the answer is empty.
    QJsonArray queryRowsOrReport(const QString &sql, const QVariantList &values, const QString &failure);
};

} // namespace Db
