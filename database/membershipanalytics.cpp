// Reporting over a group's membership transitions (membership_status_history): per-member
// history, the export report, dashboard counters, the daily trend, the period comparison,
// churn analytics with anomaly days and members who leave and come back repeatedly.
// Counting, grouping by local day and joining happen in the database.

#include "membershipanalytics.h"

#include "botsupport.h"
#include "membershipevents.h"
#include "statementrows.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QJsonDocument>
#include <QMap>
#include <QTime>
#include <algorithm>
#include <cmath>
#include <sqlite3.h>

namespace Db {

namespace {

// Answers questions about a group's membership transitions as JSON values or JSON text. Readers
// that work by days take their bounds from periodOfDays; for counts, countSourceFor then picks the
// table and the SQL expressions that are put into the statement's text, while chat ids and bounds
// are bound as values. Methods that return a Result leave reporting to their caller, whereas the
// get methods emit errorOccurred themselves and answer with what they have. An empty chat id or a
// closed database is no error and gives an empty answer. The status report and the repeated
// transitions are read through DirectStatement instead of QSqlQuery.
#define LEFT_EVENT MEMBERSHIP_LEFT("")
#define KICKED_EVENT MEMBERSHIP_KICKED("")
#define REJOIN_EVENT MEMBERSHIP_REJOIN("")

// Where the counts of a period are added up: the kept per-slot counts, or the transitions
// themselves for bounds off a slot edge (a local midnight in a time zone no one uses today).
// `time` is the column of the source in its own unit of seconds.
struct CountSource
{
    QString table;
    QString time;
    // Seconds per step of the time column. A bound that is a whole multiple of it divides without
    // remainder, which is what countSourceFor checks before it hands out the slots.
    qint64 unit = 1;
    // This and the three texts below are SQL expressions meant to stand inside SUM(): a stored
    // count per slot, or a value per transition. For the transitions the total is the constant 1,
    // so that SUM counts rows.
    QString total;
    QString left;
    QString kicked;
    QString rejoined;

    // The day key of a row, as the local date of its time.
    QString dayKey() const { return QStringLiteral("date(%1 * %2, 'unixepoch', 'localtime')").arg(time).arg(unit); }
    // A bound in seconds in the source's unit.
    qint64 at(qint64 secs) const { return secs / unit; }
};

// One bound off a slot edge is enough to choose the transitions, because a slot's counts cannot be
// divided between two sides of a bound. Bounds of 10 and 20 slot lengths give the kept counts; one
// second more on either gives the transitions. So each bound that a statement compares with has to
// be passed in. The result refers to a static object, and callers may keep the reference.
const CountSource &countSourceFor(std::initializer_list<qint64> bounds)
{
    static const CountSource kept{QStringLiteral("membership_status_slots"),
                                  QStringLiteral("slot"),
                                  MEMBERSHIP_SLOT_SECS,
                                  QStringLiteral("total_count"),
                                  QStringLiteral("left_count"),
                                  QStringLiteral("kicked_count"),
                                  QStringLiteral("rejoined_count")};
    static const CountSource transitions{QStringLiteral("membership_status_history"),
                                         QStringLiteral("observed_at"),
                                         1,
                                         QStringLiteral("1"),
                                         QStringLiteral(LEFT_EVENT),
                                         QStringLiteral(KICKED_EVENT),
                                         QStringLiteral(REJOIN_EVENT)};
    for (const qint64 bound : bounds) {
        if (bound % MEMBERSHIP_SLOT_SECS != 0)
            return transitions;
    }
    return kept;
}

// Local calendar days: [begin, end) in Unix seconds.
struct Period
{
    QDate firstDay;
    QDate today;
    qint64 begin = 0;
    qint64 end = 0;
};

// Built from the calendar date and not by subtracting 86400 seconds, because a local day can last
// 23 or 25 hours when the clock changes.
qint64 localMidnight(const QDate &date)
{
    return QDateTime(date, QTime(0, 0)).toSecsSinceEpoch();
}

// Today counts as one of the days: with 7 days on the 20th, firstDay is the 14th, begin is its
// midnight and end is the midnight that starts the 21st. The caller has to pass at least 1; those
// here clamp the number first.
Period periodOfDays(qint64 nowSecs, int days)
{
    Period period;
    period.today = QDateTime::fromSecsSinceEpoch(nowSecs).date();
    period.firstDay = period.today.addDays(-(days - 1));
    period.begin = localMidnight(period.firstDay);
    period.end = localMidnight(period.today.addDays(1));
    return period;
}

// The same form as SQLite's date() gives, so that a day computed in a statement is found in the
// maps built here. As text it also sorts in calendar order, which keeps those QMaps ordered from
// oldest to newest.
QString dayKey(const QDate &date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

QString dayLabel(const QDate &date)
{
    return date.toString(QStringLiteral("dd/MM"));
}

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString compact(const QJsonArray &array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// Takes its own copy because it sorts. An even count gives the mean of the two middle values: 4,
// 1, 9, 2 sorts to 1, 2, 4, 9, middle is 2, and the answer is (2 + 4) / 2 = 3. No values give 0.
double median(QList<double> values)
{
    if (values.isEmpty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    return values.size() % 2 ? values.at(middle) : (values.at(middle - 1) + values.at(middle)) / 2.0;
}

// A status (UTF-8) as the SQL classes compare it: lower() of SQLite changes only ASCII letters.
bool isStatus(QByteArrayView status, const char *word)
{
    const qsizetype length = qsizetype(qstrlen(word));
    if (status.size() != length)
        return false;
    for (qsizetype i = 0; i < length; ++i) {
        const char c = status.at(i);
        // Only the status is folded to lower case, so word has to be given in lower case already.
        // Nothing is trimmed: a status with a space around it has another length and does not
        // match.
        if ((c >= 'A' && c <= 'Z' ? char(c + 32) : c) != word[i])
            return false;
    }
    return true;
}

// delta is positive when the newer period has more: 5 now against 8 before gives -3. The previous
// value has to be above 0 for has_previous_data to be true.
QJsonObject metric(qint64 current, qint64 previous)
{
    return {{QStringLiteral("current"), current},
            {QStringLiteral("previous"), previous},
            {QStringLiteral("delta"), current - previous},
            {QStringLiteral("has_previous_data"), previous > 0}};
}

} // namespace

// An empty array means either no rows or a failed statement; only the emitted error tells the two
// apart. The failure text is the caller's, and the database's own message is added to it.
QJsonArray MembershipAnalytics::queryRowsOrReport(const QString &sql, const QVariantList &values,
                                                  const QString &failure)
{
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!BotSql::run(query, sql, values)) {
        emit errorOccurred(failure + BotSql::errorText(query));
        return {};
    }
    return BotSql::allRows(query);
}

// Newest first, with the id deciding between transitions of the same second. The limit is held to
// 1..500: 0 reads one row and 9999 reads 500. The lower bound matters, as SQLite takes a negative
// LIMIT for no limit at all.
QJsonArray MembershipAnalytics::getMembershipStatusHistory(const QString &chatId, const QString &userId, int limit)
{
    const QString chat = chatId.trimmed();
    const QString user = userId.trimmed();
    if (chat.isEmpty() || user.isEmpty() || !m_db.isOpen())
        return {};
    return queryRowsOrReport(
        // The member's rows are picked by id through the member index: asked directly, the
        // planner takes a group index whose order or columns fit and reads every transition
        // of the group to find one member's.
        QStringLiteral("SELECT COALESCE(previous_status, '') AS previous_status, "
                       "current_status, observed_at FROM membership_status_history "
                       "WHERE id IN (SELECT id FROM membership_status_history "
                       "  WHERE chat_id = ? AND user_id = ?) "
                       "ORDER BY observed_at DESC, id DESC LIMIT ?"),
        {chat, user, qBound(1, limit, 500)}, QStringLiteral("خواندن تاریخچه عضویت ناموفق بود: "));
}

QJsonArray MembershipAnalytics::getMembershipStatusHistoryInRange(const QString &chatId, const QString &userId,
                                                                  int days, int limit)
{
    const QString chat = chatId.trimmed();
    const QString user = userId.trimmed();
    if (chat.isEmpty() || user.isEmpty() || !m_db.isOpen())
        return {};
    // Whole local days that include today, from 1 up to 365. The time bounds go into the inner
    // SELECT, so only ids inside the period reach the sort and the LIMIT.
    const Period period = periodOfDays(botNow(), qBound(1, days, 365));
    return queryRowsOrReport(
        QStringLiteral("SELECT COALESCE(previous_status, '') AS previous_status, "
                       "current_status, observed_at FROM membership_status_history "
                       "WHERE id IN (SELECT id FROM membership_status_history "
                       "  WHERE chat_id = ? AND user_id = ? AND observed_at >= ? AND observed_at < ?) "
                       "ORDER BY observed_at DESC, id DESC LIMIT ?"),
        {chat, user, period.begin, period.end, qBound(1, limit, 500)},
        QStringLiteral("خواندن تاریخچه عضویت در بازه انتخابی ناموفق بود: "));
}

namespace {

// The list is one bound JSON array; each place in it keeps its own rows, so that a member
// listed twice is answered twice, as asking once per place would. The list leads the join
// (CROSS JOIN keeps that order) and each member's rows are picked by id through the member
// index: joined directly, the planner takes the group's covering index over the period and
// reads every transition of the group once per member.
const char kGroupedHistory[] =
    "WITH wanted(place, user_id) AS (SELECT key, value FROM json_each(?1) WHERE value <> ''), "
    "ranked AS (SELECT w.place, h.user_id, COALESCE(h.previous_status, '') AS previous_status, "
    "  h.current_status, h.observed_at, ROW_NUMBER() OVER (PARTITION BY w.place "
    "  ORDER BY h.observed_at DESC, h.id DESC) AS n "
    "  FROM wanted w CROSS JOIN membership_status_history h "
    "  ON h.id IN (SELECT id FROM membership_status_history "
    "    WHERE chat_id = ?2 AND user_id = w.user_id AND observed_at >= ?3 AND observed_at < ?4)) "
    "SELECT place, user_id, previous_status, current_status, observed_at FROM ranked "
    "WHERE n <= ?5 ORDER BY place, n";
// In the order of the final SELECT's columns in kGroupedHistory. A change to one of the two has to
// be made in the other.
const std::initializer_list<const char *> kGroupedHistoryKeys = {"place", "user_id", "previous_status",
                                                                 "current_status", "observed_at"};

} // namespace

// Prepares everything the read needs without touching the database; readGroupedHistory then works
// from the ask and a connection alone. With an empty chat id or no users the ask goes back before
// its members and bounds are filled in, and the readers test readsNothing() before they use it.
GroupedHistoryAsk MembershipAnalytics::groupedHistoryAsk(const QString &chatId, const QStringList &userIds, int days,
                                                         int limit) const
{
    GroupedHistoryAsk ask;
    ask.chat = chatId.trimmed();
    if (ask.chat.isEmpty() || userIds.isEmpty())
        return ask;
    QJsonArray wanted;
    // A blank id is kept in the array and passed over in the statement, because json_each reports
    // the array index as the place. From "a", " ", "b" the rows come back under places 0 and 2,
    // which are still the caller's own positions.
    for (const QString &user : userIds)
        wanted.append(user.trimmed());
    ask.members = QJsonDocument(wanted).toJson(QJsonDocument::Compact);
    const Period period = periodOfDays(botNow(), qBound(1, days, 365));
    ask.begin = period.begin;
    ask.end = period.end;
    // Applies to each place in the list and not to the whole answer: three members with a limit of
    // 10 can give up to 30 rows.
    ask.limit = qBound(1, limit, 500);
    return ask;
}

Result<QJsonArray> MembershipAnalytics::readGroupedHistory(sqlite3 *connection, const GroupedHistoryAsk &ask)
{
    // Tested before the connection, so that an ask with nothing to read succeeds with an empty
    // array even without a database.
    if (ask.readsNothing())
        return QJsonArray();
    if (!connection)
        return Result<QJsonArray>::failed(QStringLiteral("database is not open"));
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(connection, kGroupedHistory, -1, &statement, nullptr) != SQLITE_OK) {
        // The message is copied before the finalize call, since SQLite may overwrite its error
        // text on the next call for the connection. Finalizing a statement that was never made is
        // a harmless no-op.
        const QString error = QString::fromUtf8(sqlite3_errmsg(connection));
        sqlite3_finalize(statement);
        return Result<QJsonArray>::failed(error);
    }
    StatementRows::bind(statement, 1, QString::fromUtf8(ask.members));
    StatementRows::bind(statement, 2, ask.chat);
    sqlite3_bind_int64(statement, 3, ask.begin);
    sqlite3_bind_int64(statement, 4, ask.end);
    sqlite3_bind_int64(statement, 5, ask.limit);
    QJsonArray rows;
    QString error;
    // jsonRows writes its message into error while the statement still exists. The statement is
    // finalized right after, ahead of the test, so that both outcomes release it.
    const bool read = StatementRows::jsonRows(statement, kGroupedHistoryKeys, &rows, &error);
    sqlite3_finalize(statement);
    if (!read)
        return Result<QJsonArray>::failed(error);
    return rows;
}

QString MembershipAnalytics::groupedHistoryFailure()
{
    return QStringLiteral("خواندن تاریخچه عضویت در بازه انتخابی ناموفق بود: ");
}

// Runs the ask and the read one after the other on this object's own connection and adds the
// reporting that readGroupedHistory leaves to its caller.
QJsonArray MembershipAnalytics::getGroupedMembershipStatusHistoryInRange(const QString &chatId,
                                                                         const QStringList &userIds, int days,
                                                                         int limit)
{
    const GroupedHistoryAsk ask = groupedHistoryAsk(chatId, userIds, days, limit);
    if (ask.readsNothing() || !m_db.isOpen())
        return {};
    const Result<QJsonArray> rows = readGroupedHistory(sqliteHandleOf(m_db), ask);
    if (!rows.ok()) {
        emit errorOccurred(groupedHistoryFailure() + rows.error());
        return {};
    }
    return rows.value();
}

QJsonArray MembershipAnalytics::getMembershipStatusReport(const QString &chatId, int limit)
{
    const Result<QJsonArray> report = membershipStatusReport(chatId, limit);
    if (!report.ok())
        emit errorOccurred(QStringLiteral("خواندن گزارش چرخه عضویت ناموفق بود: ") + report.error());
    return report.value();
}

namespace {

// A row's names, count and latest status come from the member's kept summary, and the rows are
// read straight from SQLite: with three look-ups per row and a QVariant per value, ten
// thousand rows took five times as long.
const char kStatusReport[] = "SELECT h.user_id, COALESCE(s.first_name, ''), COALESCE(s.last_name, ''), "
                             "COALESCE(h.previous_status, ''), h.current_status, h.observed_at, "
                             "COALESCE(s.transition_count, 0), COALESCE(s.latest_status, '') "
                             "FROM membership_status_history h "
                             "LEFT JOIN membership_member_summary s ON s.chat_id = h.chat_id AND s.user_id = h.user_id "
                             "WHERE h.chat_id = ?1 ORDER BY h.observed_at DESC, h.id DESC LIMIT ?2";
// These names belong to the columns of kStatusReport by position. The COALESCE expressions there
// carry no alias, so the statement itself offers no usable names for them.
const std::initializer_list<const char *> kStatusReportKeys = {"user_id",          "first_name",     "last_name",
                                                               "previous_status",  "current_status", "observed_at",
                                                               "transition_count", "latest_status"};

} // namespace

Result<QJsonArray> MembershipAnalytics::membershipStatusReport(const QString &chatId, int limit)
{
    // Parsed as it is read (StatementRows::jsonRows): ten thousand rows cost more to parse
    // than to read.
    QJsonArray rows;
    // readStatusReport prepares and binds, and the function passed in decides the form of the
    // rows. Here they become JSON values, in membershipStatusReportText they become text, and both
    // use the same statement and limit.
    const Result<bool> read = readStatusReport(chatId, limit, [&rows](sqlite3_stmt *statement, QString *error) {
        return StatementRows::jsonRows(statement, kStatusReportKeys, &rows, error);
    });
    if (!read.ok())
        return Result<QJsonArray>::failed(read.error());
    return rows;
}

Result<bool> MembershipAnalytics::membershipStatusReportText(const QString &chatId, int limit, QByteArray *text)
{
    // Cleared first because readStatusReport can succeed without calling the reader. A text left
    // from an earlier call would otherwise pass for this group's report.
    text->clear();
    return readStatusReport(chatId, limit, [text](sqlite3_stmt *statement, QString *error) {
        return StatementRows::jsonText(statement, kStatusReportKeys, text, error);
    });
}

// The reader receives a statement that is prepared and bound but not yet stepped; it has to step
// through the rows itself, and on failure return false with a message in its second argument. For
// an empty chat id or a closed database the answer is true and the reader is not called, so
// callers have to start with an empty result.
Result<bool> MembershipAnalytics::readStatusReport(const QString &chatId, int limit,
                                                   const std::function<bool(sqlite3_stmt *, QString *)> &read)
{
    const QString chat = chatId.trimmed();
    if (chat.isEmpty() || !m_db.isOpen())
        return true;
    DirectStatement query = botState().direct(m_db, kStatusReport);
    if (!query.prepared())
        return Result<bool>::failed(query.errorText());
    query.bind(1, chat);
    // Held to 1..50000: a limit of 0 still reads one row and 60000 reads 50000.
    query.bind(2, qint64(qBound(1, limit, 50000)));
    QString error;
    if (!read(query.handle(), &error))
        return Result<bool>::failed(error);
    return true;
}

QString MembershipAnalytics::getMembershipStatusReportJson(const QString &chatId, int limit)
{
    QByteArray text;
    const Result<bool> read = membershipStatusReportText(chatId, limit, &text);
    if (!read.ok()) {
        emit errorOccurred(QStringLiteral("خواندن گزارش چرخه عضویت ناموفق بود: ") + read.error());
        return QStringLiteral("[]");
    }
    // No text at all means that the reader was not called; an empty array is returned so that the
    // answer is still valid JSON.
    return text.isEmpty() ? QStringLiteral("[]") : QString::fromUtf8(text);
}

// Joins two independent reads: how the members stand now, from group_members, and what has
// happened, from the count source. recentDays affects only the recent event count and is given
// back, clamped to 1..365, as recent_days.
QJsonObject MembershipAnalytics::getMembershipDashboardStats(const QString &chatId, int recentDays)
{
    const QString chat = chatId.trimmed();
    if (chat.isEmpty() || !m_db.isOpen())
        return {};
    QSqlQuery members(m_db);
    members.setForwardOnly(true);
    // The four sums need not add up to the count of rows. Statuses "Member", "left", an empty one
    // and "other" give active 1, left 1, kicked 0, unknown 1 and tracked 4, because an unlisted
    // status is counted only as tracked. SUM over no rows is NULL, hence the COALESCE around each.
    if (!BotSql::run(members,
                     // NOCASE compares as lower() would (ASCII letters only) without making a text.
                     QStringLiteral("SELECT COALESCE(SUM(COALESCE(rubika_status, '') COLLATE NOCASE IN "
                                    "('member', 'admin', 'creator')), 0), "
                                    "COALESCE(SUM(COALESCE(rubika_status, '') = 'left' COLLATE NOCASE), 0), "
                                    "COALESCE(SUM(COALESCE(rubika_status, '') = 'kicked' COLLATE NOCASE), 0), "
                                    "COALESCE(SUM(trim(COALESCE(rubika_status, '')) = ''), 0), COUNT(*) "
                                    "FROM group_members WHERE chat_id = ?"),
                     {chat}) ||
        !members.next()) {
        emit errorOccurred(QStringLiteral("خواندن آمار وضعیت اعضا ناموفق بود: ") + BotSql::errorText(members));
        return {};
    }
    QJsonObject stats{{QStringLiteral("active_members"), members.value(0).toLongLong()},
                      {QStringLiteral("left_members"), members.value(1).toLongLong()},
                      {QStringLiteral("kicked_members"), members.value(2).toLongLong()},
                      {QStringLiteral("unknown_members"), members.value(3).toLongLong()},
                      {QStringLiteral("tracked_members"), members.value(4).toLongLong()}};
    members.finish();

    const int days = qBound(1, recentDays, 365);
    const Period period = periodOfDays(botNow(), days);
    // Columns and table below are constants of countSourceFor.
    const CountSource &source = countSourceFor({period.begin, period.end});
    QSqlQuery history(m_db);
    history.setForwardOnly(true);
    // Only the last sum is held to the period; the others cover the group's whole history, so
    // WHERE carries no time bound. The values are bound in the order of the question marks, which
    // puts both bounds before the chat id. One arg() call with several texts fills all the markers
    // in a single pass, so an inserted expression is not searched for markers again.
    if (!BotSql::run(history,
                     QStringLiteral("SELECT COALESCE(SUM(%1), 0), COALESCE(SUM(%2), 0), "
                                    "COALESCE(SUM(%3), 0), COALESCE(SUM(%4), 0), "
                                    "COALESCE(SUM(CASE WHEN %5 >= ? AND %5 < ? THEN %1 END), 0) "
                                    "FROM %6 WHERE chat_id = ?")
                         .arg(source.total, source.left, source.kicked, source.rejoined, source.time, source.table),
                     {source.at(period.begin), source.at(period.end), chat}) ||
        !history.next()) {
        emit errorOccurred(QStringLiteral("خواندن آمار تاریخچه عضویت ناموفق بود: ") + BotSql::errorText(history));
        // The member counts already read are still returned; the event counts, recent_days and
        // has_data are then absent from the object.
        return stats;
    }
    const qint64 totalTransitions = history.value(0).toLongLong();
    stats.insert(QStringLiteral("total_transitions"), totalTransitions);
    stats.insert(QStringLiteral("left_events"), history.value(1).toLongLong());
    stats.insert(QStringLiteral("kicked_events"), history.value(2).toLongLong());
    stats.insert(QStringLiteral("rejoined_events"), history.value(3).toLongLong());
    stats.insert(QStringLiteral("recent_events"), history.value(4).toLongLong());
    stats.insert(QStringLiteral("recent_days"), days);
    // Either kind of data is enough: a group with rows in group_members but no transitions yet
    // still has something to show.
    stats.insert(QStringLiteral("has_data"),
                 stats.value(QStringLiteral("tracked_members")).toInteger() > 0 || totalTransitions > 0);
    return stats;
}

QString MembershipAnalytics::getMembershipDashboardStatsJson(const QString &chatId, int recentDays)
{
    return compact(getMembershipDashboardStats(chatId, recentDays));
}

// Answers one entry for each local day, oldest first and ending with today, after clamping the
// days to 1..90. Days and zeros are laid out first and the counts are written over them.
QJsonArray MembershipAnalytics::getMembershipStatusTrend(const QString &chatId, int days)
{
    const QString chat = chatId.trimmed();
    if (chat.isEmpty() || !m_db.isOpen())
        return {};
    const Period period = periodOfDays(botNow(), qBound(1, days, 90));
    // The statement returns no row for a day without transitions. Filling the map beforehand keeps
    // such days in the answer as zeros: 3 days give 3 entries even for a quiet group.
    QMap<QString, QJsonObject> byDay;
    for (QDate date = period.firstDay; date <= period.today; date = date.addDays(1)) {
        byDay.insert(dayKey(date), QJsonObject{{QStringLiteral("date"), dayKey(date)},
                                               {QStringLiteral("day_label"), dayLabel(date)},
                                               {QStringLiteral("left_count"), 0},
                                               {QStringLiteral("kicked_count"), 0},
                                               {QStringLiteral("rejoined_count"), 0},
                                               {QStringLiteral("other_count"), 0},
                                               {QStringLiteral("total_count"), 0}});
    }
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    const CountSource &source = countSourceFor({period.begin, period.end});
    if (!BotSql::run(query,
                     QStringLiteral("SELECT %1 AS day, COALESCE(SUM(%2), 0), COALESCE(SUM(%3), 0), "
                                    "COALESCE(SUM(%4), 0), COALESCE(SUM(%5), 0) "
                                    "FROM %6 WHERE chat_id = ? AND %7 >= ? AND %7 < ? "
                                    "GROUP BY day ORDER BY day")
                         .arg(source.dayKey(), source.left, source.kicked, source.rejoined, source.total, source.table,
                              source.time),
                     {chat, source.at(period.begin), source.at(period.end)})) {
        emit errorOccurred(QStringLiteral("خواندن روند روزانه عضویت ناموفق بود: ") + BotSql::errorText(query));
        return {};
    }
    while (query.next()) {
        const auto it = byDay.find(query.value(0).toString());
        // A key that the map does not hold is passed over and not added, so the number of entries
        // stays the number of days asked for.
        if (it == byDay.end())
            continue;
        const qint64 left = query.value(1).toLongLong();
        const qint64 kicked = query.value(2).toLongLong();
        const qint64 rejoined = query.value(3).toLongLong();
        const qint64 total = query.value(4).toLongLong();
        // What is left after the three named classes, such as a change from member to admin. A
        // total of 10 with 3 left, 1 kicked and 2 rejoined gives 4. A negative remainder would be
        // stored as 0 below.
        const qint64 other = total - left - kicked - rejoined;
        it->insert(QStringLiteral("left_count"), left);
        it->insert(QStringLiteral("kicked_count"), kicked);
        it->insert(QStringLiteral("rejoined_count"), rejoined);
        it->insert(QStringLiteral("total_count"), total);
        it->insert(QStringLiteral("other_count"), other < 1 ? 0 : other);
    }
    QJsonArray trend;
    for (const QJsonObject &day : std::as_const(byDay))
        trend.append(day);
    return trend;
}

QString MembershipAnalytics::getMembershipStatusTrendJson(const QString &chatId, int days)
{
    return compact(getMembershipStatusTrend(chatId, days));
}

// Sets the last n local days, today included, against the n days before them. Both periods are
// read by one statement over the joined range, and has_history tells whether any of the six sums
// is above zero.
QJsonObject MembershipAnalytics::getMembershipPeriodComparison(const QString &chatId, int days)
{
    const QString chat = chatId.trimmed();
    if (chat.isEmpty() || !m_db.isOpen())
        return {};
    const int n = qBound(1, days, 90);
    const Period current = periodOfDays(botNow(), n);
    // Counted back in calendar days from the first day of the current period, so the two periods
    // meet without gap or overlap. With n = 7 on the 20th, the current period runs from the 14th
    // to the 20th and the previous one from the 7th to the 13th.
    const qint64 previousBegin = localMidnight(current.firstDay.addDays(-n));
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    // The middle bound is passed as well: a slot lying across the change from one period to the
    // other could not be assigned to either.
    const CountSource &source = countSourceFor({previousBegin, current.begin, current.end});
    const qint64 split = source.at(current.begin);
    // WHERE covers both periods and each CASE keeps one side of the split, which is why split is
    // bound six times before the chat id and the outer bounds. A CASE without ELSE gives NULL,
    // which SUM leaves out.
    if (!BotSql::run(
            query,
            QStringLiteral("SELECT COALESCE(SUM(CASE WHEN %1 >= ? THEN %2 END), 0), "
                           "COALESCE(SUM(CASE WHEN %1 >= ? THEN %3 END), 0), "
                           "COALESCE(SUM(CASE WHEN %1 >= ? THEN %4 END), 0), "
                           "COALESCE(SUM(CASE WHEN %1 < ? THEN %2 END), 0), "
                           "COALESCE(SUM(CASE WHEN %1 < ? THEN %3 END), 0), "
                           "COALESCE(SUM(CASE WHEN %1 < ? THEN %4 END), 0) "
                           "FROM %5 WHERE chat_id = ? AND %1 >= ? AND %1 < ?")
                .arg(source.time, source.left, source.kicked, source.rejoined, source.table),
            {split, split, split, split, split, split, chat, source.at(previousBegin), source.at(current.end)}) ||
        !query.next()) {
        emit errorOccurred(
            QStringLiteral("مقایسه بازه‌های تاریخچه عضویت ناموفق بود: ") +
            BotSql::errorText(query));
        return {};
    }
    qint64 sums[6];
    qint64 all = 0;
    // Places 0 to 2 hold left, kicked and rejoined of the current period, and 3 to 5 the same of
    // the previous one. The metrics below pair place i with i + 3.
    for (int i = 0; i < 6; ++i) {
        sums[i] = query.value(i).toLongLong();
        all += sums[i];
    }
    // net is rejoined less left less kicked. With 4, 3 and 2 now it is -1; with 5, 1 and 1 before
    // it is 3, so its delta is -4. Transitions outside the three classes do not enter it.
    const QJsonObject comparison{
        {QStringLiteral("left"), metric(sums[0], sums[3])},
        {QStringLiteral("kicked"), metric(sums[1], sums[4])},
        {QStringLiteral("rejoined"), metric(sums[2], sums[5])},
        {QStringLiteral("net"), metric(sums[2] - sums[0] - sums[1], sums[5] - sums[3] - sums[4])},
        {QStringLiteral("days"), n},
        {QStringLiteral("has_history"), all > 0}};
    return comparison;
}

QString MembershipAnalytics::getMembershipPeriodComparisonJson(const QString &chatId, int days)
{
    return compact(getMembershipPeriodComparison(chatId, days));
}

// Builds its answer in three stages: totals of the whole period, counts for each finished day, and
// the days that stand out from those counts. A failure in either statement drops the whole answer,
// since the later figures are meant to be read beside the earlier ones.
QJsonObject MembershipAnalytics::getMembershipAdvancedAnalytics(const QString &chatId, int days)
{
    const QString chat = chatId.trimmed();
    if (chat.isEmpty() || !m_db.isOpen())
        return {};
    // Raised to at least 14, so that the medians below rest on no fewer than 13 finished days.
    const int n = qBound(14, days, 90);
    const Period period = periodOfDays(botNow(), n);

    // The class counts add up from the source; the members and the first and last times
    // come from the transitions (the time index finds the ends at once).
    const CountSource &source = countSourceFor({period.begin, period.end});
    QSqlQuery totals(m_db);
    totals.setForwardOnly(true);
    // Two units of time meet here: the inner SELECTs read the transitions and take bounds in
    // seconds, while the outer FROM takes them through source.at(). The values follow the question
    // marks, three times chat, begin and end for the inner ones and then the outer three. Swapping
    // them would compare slot numbers with seconds.
    if (!BotSql::run(totals,
                     QStringLiteral("SELECT COALESCE(SUM(%1), 0), "
                                    "(SELECT COUNT(*) FROM (SELECT user_id FROM membership_status_history "
                                    "  WHERE chat_id = ? AND observed_at >= ? AND observed_at < ? "
                                    "  GROUP BY user_id)), "
                                    "COALESCE(SUM(%2), 0), COALESCE(SUM(%3), 0), COALESCE(SUM(%4), 0), "
                                    "(SELECT COALESCE(MIN(observed_at), 0) FROM membership_status_history "
                                    "  WHERE chat_id = ? AND observed_at >= ? AND observed_at < ?), "
                                    "(SELECT COALESCE(MAX(observed_at), 0) FROM membership_status_history "
                                    "  WHERE chat_id = ? AND observed_at >= ? AND observed_at < ?) "
                                    "FROM %5 WHERE chat_id = ? AND %6 >= ? AND %6 < ?")
                         .arg(source.total, source.left, source.kicked, source.rejoined, source.table, source.time),
                     {chat, period.begin, period.end, chat, period.begin, period.end, chat, period.begin, period.end,
                      chat, source.at(period.begin), source.at(period.end)}) ||
        !totals.next()) {
        emit errorOccurred(QStringLiteral("تحلیل تکم‌یلی چرخه عضویت ناموفق بود: ") +
                           BotSql::errorText(totals));
        return {};
    }
    const qint64 recorded = totals.value(0).toLongLong();
    const qint64 left = totals.value(2).toLongLong();
    const qint64 kicked = totals.value(3).toLongLong();
    const qint64 rejoined = totals.value(4).toLongLong();
    const qint64 firstAt = totals.value(5).toLongLong();
    const qint64 lastAt = totals.value(6).toLongLong();
    // The percentages are shares of recorded transitions, not of members: 20 recorded with 5 left,
    // 1 kicked and 2 rejoined give 30 and 10. Without any record they are 0, which avoids a
    // division by zero, and the first and last day are empty texts because MIN and MAX were
    // replaced by 0.
    QJsonObject analytics{
        {QStringLiteral("recorded_events"), recorded},
        {QStringLiteral("unique_affected_members"), totals.value(1).toLongLong()},
        {QStringLiteral("left_events"), left},
        {QStringLiteral("kicked_events"), kicked},
        {QStringLiteral("rejoined_events"), rejoined},
        {QStringLiteral("departure_events"), left + kicked},
        {QStringLiteral("departure_event_share_percent"), recorded < 1 ? 0.0 : (left + kicked) * 100.0 / recorded},
        {QStringLiteral("rejoined_event_share_percent"), recorded < 1 ? 0.0 : rejoined * 100.0 / recorded},
        {QStringLiteral("has_history"), recorded > 0},
        {QStringLiteral("first_recorded_day"),
         firstAt < 1 ? QString() : dayKey(QDateTime::fromSecsSinceEpoch(firstAt).date())},
        {QStringLiteral("last_recorded_day"),
         lastAt < 1 ? QString() : dayKey(QDateTime::fromSecsSinceEpoch(lastAt).date())},
        {QStringLiteral("period_days"), n}};
    totals.finish();

    // Only full days: today is still running and would look quiet.
    QMap<QString, QJsonObject> buckets;
    // Stops before today, where the trend's loop includes it: n = 14 makes 13 buckets. Quiet days
    // are entered as zeros so that they weigh in the median instead of being left out of it.
    for (QDate date = period.firstDay; date < period.today; date = date.addDays(1)) {
        buckets.insert(dayKey(date), QJsonObject{{QStringLiteral("date"), dayKey(date)},
                                                 {QStringLiteral("day_label"), dayLabel(date)},
                                                 {QStringLiteral("left_count"), 0},
                                                 {QStringLiteral("kicked_count"), 0},
                                                 {QStringLiteral("rejoined_count"), 0},
                                                 {QStringLiteral("total_count"), 0}});
    }
    QSqlQuery daily(m_db);
    daily.setForwardOnly(true);
    // Chosen anew because this range ends at today's midnight and not at tomorrow's, and the
    // choice depends on the bounds actually used.
    const CountSource &daySource = countSourceFor({period.begin, localMidnight(period.today)});
    if (!BotSql::run(daily,
                     QStringLiteral("SELECT %1 AS day, COALESCE(SUM(%2), 0), COALESCE(SUM(%3), 0), "
                                    "COALESCE(SUM(%4), 0), COALESCE(SUM(%5), 0) "
                                    "FROM %6 WHERE chat_id = ? AND %7 >= ? AND %7 < ? "
                                    "GROUP BY day ORDER BY day")
                         .arg(daySource.dayKey(), daySource.left, daySource.kicked, daySource.rejoined, daySource.total,
                              daySource.table, daySource.time),
                     {chat, daySource.at(period.begin), daySource.at(localMidnight(period.today))})) {
        emit errorOccurred(QStringLiteral("تحلیل روزهای پرتغییر ناموفق بود: ") + BotSql::errorText(daily));
        return {};
    }
    while (daily.next()) {
        const auto it = buckets.find(daily.value(0).toString());
        if (it == buckets.end())
            continue;
        it->insert(QStringLiteral("left_count"), daily.value(1).toLongLong());
        it->insert(QStringLiteral("kicked_count"), daily.value(2).toLongLong());
        it->insert(QStringLiteral("rejoined_count"), daily.value(3).toLongLong());
        it->insert(QStringLiteral("total_count"), daily.value(4).toLongLong());
    }

    QList<double> totalsByDay;
    int daysWithEvents = 0;
    for (const QJsonObject &bucket : std::as_const(buckets)) {
        const double total = double(bucket.value(QStringLiteral("total_count")).toInteger());
        totalsByDay.append(total);
        daysWithEvents += total > 0 ? 1 : 0;
    }
    // Median and median deviation are used because a single extreme day hardly moves them. Day
    // totals 2, 3, 2, 4, 3, 2, 20 have the median 3; their distances from it are 1, 0, 1, 1, 0, 1,
    // 17 with the median 1.
    const double dailyMedian = median(totalsByDay);
    QList<double> deviations;
    for (double total : std::as_const(totalsByDay))
        deviations.append(std::abs(total - dailyMedian));
    const double dailyMad = median(deviations);
    // A day has to lie three median deviations above the median, and at least 3 transitions above
    // it. In the example just above, 3 + max(3, 3) = 6, so only the day with 20 is reported. The
    // minimum matters in quiet groups: with median and deviation both 0 the threshold is 3, and a
    // day with 2 transitions is not called unusual.
    const double threshold = dailyMedian + std::max(3.0 * dailyMad, 3.0);
    QJsonArray anomalies;
    for (const QJsonObject &bucket : std::as_const(buckets)) {
        const double total = double(bucket.value(QStringLiteral("total_count")).toInteger());
        if (total > dailyMedian && total >= threshold) {
            QJsonObject day = bucket;
            // The bucket is copied before this is added, so buckets stays unchanged and only
            // reported days carry the distance. A total of 20 against a median of 3 gives 17.
            day.insert(QStringLiteral("above_median"), total - dailyMedian);
            anomalies.append(day);
        }
    }
    analytics.insert(QStringLiteral("days_with_events"), daysWithEvents);
    analytics.insert(QStringLiteral("full_days_analyzed"), int(buckets.size()));
    analytics.insert(QStringLiteral("daily_median"), dailyMedian);
    analytics.insert(QStringLiteral("daily_mad"), dailyMad);
    analytics.insert(QStringLiteral("anomaly_threshold"), threshold);
    analytics.insert(QStringLiteral("anomaly_days"), anomalies);
    analytics.insert(QStringLiteral("today_excluded_from_anomaly_detection"), true);
    analytics.insert(QStringLiteral("rates_basis"), QStringLiteral("share_of_recorded_membership_events"));
    return analytics;
}

QString MembershipAnalytics::getMembershipAdvancedAnalyticsJson(const QString &chatId, int days)
{
    return compact(getMembershipAdvancedAnalytics(chatId, days));
}

QJsonArray MembershipAnalytics::getMembershipRepeatedTransitions(const QString &chatId, int days)
{
    const Result<QJsonArray> members = membershipRepeatedTransitions(chatId, days);
    if (!members.ok()) {
        emit errorOccurred(QStringLiteral("خواندن اعضای دارای تغییر وضعیت تکراری ناموفق بود: ") + members.error());
        return {};
    }
    return members.value();
}

QString MembershipAnalytics::getMembershipRepeatedTransitionsJson(const QString &chatId, int days)
{
    return compact(getMembershipRepeatedTransitions(chatId, days));
}

namespace {

// A member's transitions in a period, as the repeated-transitions list shows them.
struct Tally
{
    QByteArray userId; // UTF-8, as SQLite orders texts
    // Counts each transition, including those that are neither a departure nor a rejoin, so it can
    // exceed the sum of the two fields below.
    qint64 count = 0;
    qint64 departures = 0;
    qint64 rejoins = 0;
    qint64 lastAt = 0;
};

// The members that rank first, kept while the tallies pass: most transitions first, then the
// latest, then the user id. A member's id is copied only when it enters.
class FirstTallies
{
public:
    explicit FirstTallies(qsizetype size) : m_size(size) {}

    // The list is kept sorted at all times, so the first kept entry that the new one outranks is
    // the place to insert it. With size 3 and kept counts 9, 5, 5, a tally of 7 goes in second and
    // the last 5 drops out. The id is passed separately because tallies held in a hash leave their
    // own userId empty.
    void offer(const Tally &tally, QByteArrayView userId)
    {
        const auto ranksBefore = [&tally, userId](const Tally &kept) {
            if (tally.count != kept.count)
                return tally.count > kept.count;
            if (tally.lastAt != kept.lastAt)
                return tally.lastAt > kept.lastAt;
            // The last tie-break makes the order complete. Tallies can arrive in the arbitrary
            // order of a QHash, and without it equal members could change places, or drop off the
            // end, from one call to the next.
            return userId < QByteArrayView(kept.userId);
        };
        const auto at = std::find_if(m_first.begin(), m_first.end(), ranksBefore);
        // Nothing kept ranks lower and there is no room left. While there is room, the same
        // iterator inserts at the end.
        if (at == m_first.end() && m_first.size() >= m_size)
            return;
        Tally entering = tally;
        // The view may point into SQLite's own memory, which is valid only until the statement
        // moves on, so the id has to become a copy before it is kept.
        entering.userId = userId.toByteArray();
        m_first.insert(at, std::move(entering));
        if (m_first.size() > m_size)
            m_first.removeLast();
    }
    const QList<Tally> &first() const { return m_first; }

private:
    qsizetype m_size;
    QList<Tally> m_first;
};

// A text column's bytes in two calls (each takes the connection's lock): a NULL reads as no
// bytes, which no status class matches, as the empty text would not.
QByteArrayView columnBytes(sqlite3_stmt *statement, int column)
{
    // The text is asked for before its length: sqlite3_column_text may convert the value, and the
    // byte count then belongs to the converted text. The returned view lasts only until the
    // statement is stepped or reset.
    const auto *chars = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return chars ? QByteArrayView(chars, sqlite3_column_bytes(statement, column)) : QByteArrayView();
}

// Steps a statement of (user_id, current_status, previous_status, observed_at) rows and adds
// each to its member's tally; SQLite's step code of the end.
int tallyTransitions(DirectStatement &query, QHash<QByteArray, Tally> &tallies)
{
    sqlite3_stmt *const statement = query.handle();
    int step = SQLITE_DONE;
    // Ends on the first code other than SQLITE_ROW. Callers have to compare the returned code with
    // SQLITE_DONE, since after an error the tallies hold only part of the rows.
    while ((step = query.step()) == SQLITE_ROW) {
        const QByteArrayView user = columnBytes(statement, 0);
        const QByteArrayView current = columnBytes(statement, 1);
        const QByteArrayView previous = columnBytes(statement, 2);
        const qint64 at = StatementRow(statement).whole(3);
        // Looked up on SQLite's own bytes; a member's id is copied once, when first met.
        auto found = tallies.find(QByteArray::fromRawData(user.data(), user.size()));
        // The key used for the look-up borrows the row's bytes and must not be stored, as they are
        // gone after the next step. The insert therefore takes a deep copy.
        if (found == tallies.end())
            found = tallies.insert(user.toByteArray(), Tally());
        Tally &tally = *found;
        // The statements have no ORDER BY, so the latest time is found by comparison. The first
        // row sets it outright, whatever its value.
        tally.lastAt = tally.count == 0 ? at : qMax(tally.lastAt, at);
        ++tally.count;
        // Only the new status decides a departure, while a rejoin needs both a departed old status
        // and an active new one. A member who goes from member to left, back to member and then to
        // kicked has 3 transitions, 2 departures and 1 rejoin.
        const bool departed = isStatus(current, "left") || isStatus(current, "kicked");
        tally.departures += departed ? 1 : 0;
        tally.rejoins +=
            (isStatus(previous, "left") || isStatus(previous, "kicked")) &&
                    (isStatus(current, "member") || isStatus(current, "admin") || isStatus(current, "creator"))
                ? 1
                : 0;
    }
    return step;
}

} // namespace

// Lists up to eight members with at least two transitions in the period, in the order FirstTallies
// keeps. The tallies come from one of two routes with the same meaning, chosen by the number of
// rows to read. Names and present statuses are looked up only for the members that made the list.
Result<QJsonArray> MembershipAnalytics::membershipRepeatedTransitions(const QString &chatId, int days)
{
    const QString chat = chatId.trimmed();
    if (chat.isEmpty() || !m_db.isOpen())
        return QJsonArray();
    const Period period = periodOfDays(botNow(), qBound(1, days, 365));

    // Where the group's transitions lie against the period, from the kept per-slot counts.
    // When more lie inside than the transitions before it and the group's members together,
    // and none after it, each member's tally is the kept summary less the transitions before
    // the period; otherwise the period's transitions are tallied in one pass over the time
    // index (a grouping in SQL first sorts every transition with its statuses).
    qint64 before = -1;
    // -1 in before means that the period itself is to be tallied; 0 or more is the number of
    // transitions to subtract from the summaries. Off a slot edge the slot counts cannot tell the
    // two sides of a bound apart, so the marker stays at -1.
    if (period.begin % MEMBERSHIP_SLOT_SECS == 0 && period.end % MEMBERSHIP_SLOT_SECS == 0) {
        static const char kSpread[] = "SELECT COALESCE(SUM(CASE WHEN slot < ?2 THEN total_count END), 0), "
                                      "COALESCE(SUM(CASE WHEN slot >= ?2 AND slot < ?3 THEN total_count END), 0), "
                                      "COALESCE(SUM(CASE WHEN slot >= ?3 THEN total_count END), 0), "
                                      "(SELECT COUNT(*) FROM membership_member_summary WHERE chat_id = ?1) "
                                      "FROM membership_status_slots WHERE chat_id = ?1";
        DirectStatement spread = botState().direct(m_db, kSpread);
        if (!spread.prepared())
            return Result<QJsonArray>::failed(spread.errorText());
        spread.bind(1, chat);
        spread.bind(2, period.begin / MEMBERSHIP_SLOT_SECS);
        spread.bind(3, period.end / MEMBERSHIP_SLOT_SECS);
        // Sums without a GROUP BY give exactly one row even for a group without slots, so anything
        // but a row here is a failure.
        if (spread.step() != SQLITE_ROW)
            return Result<QJsonArray>::failed(spread.errorText());
        const qint64 outside = sqlite3_column_int64(spread.handle(), 0);
        const qint64 inside = sqlite3_column_int64(spread.handle(), 1);
        const qint64 after = sqlite3_column_int64(spread.handle(), 2);
        const qint64 members = sqlite3_column_int64(spread.handle(), 3);
        // With 200 transitions before, 300 members and 5000 inside, 500 is less than 5000 and
        // before becomes 200. With 5000 before and 300 inside the period is tallied directly. Any
        // transition after the period rules the summaries out, because they include it and only
        // the earlier ones are subtracted.
        if (after == 0 && outside + members < inside)
            before = outside;
    }

    FirstTallies shown(8);
    QHash<QByteArray, Tally> tallies;
    if (before >= 0) {
        static const char kBeforePeriod[] = "SELECT user_id, current_status, previous_status, observed_at "
                                            "FROM membership_status_history WHERE chat_id = ?1 AND observed_at < ?2";
        DirectStatement query = botState().direct(m_db, kBeforePeriod);
        if (!query.prepared())
            return Result<QJsonArray>::failed(query.errorText());
        query.bind(1, chat);
        query.bind(2, period.begin);
        if (tallyTransitions(query, tallies) != SQLITE_DONE)
            return Result<QJsonArray>::failed(query.errorText());
        // A time that is not a number lies in a slot but on neither side of a bound: such a
        // group is tallied over the period itself.
        qint64 read = 0;
        for (const Tally &tally : std::as_const(tallies))
            read += tally.count;
        if (read != before) {
            before = -1;
            // The same hash is filled again from the period's transitions below; entries left in
            // it would be added to those counts.
            tallies.clear();
        }
    }
    // Tested a second time because the check above may have set before back to -1.
    if (before >= 0) {
        // A first sieve only: whoever has fewer than two transitions in the whole history cannot
        // have two in the period. The exact test follows after the subtraction.
        static const char kMemberTotals[] =
            "SELECT user_id, transition_count, departure_count, rejoined_count, last_at "
            "FROM membership_member_summary WHERE chat_id = ?1 AND transition_count >= 2";
        DirectStatement query = botState().direct(m_db, kMemberTotals);
        if (!query.prepared())
            return Result<QJsonArray>::failed(query.errorText());
        query.bind(1, chat);
        sqlite3_stmt *const statement = query.handle();
        int step = SQLITE_DONE;
        while ((step = query.step()) == SQLITE_ROW) {
            const QByteArrayView user = columnBytes(statement, 0);
            Tally tally;
            tally.count = sqlite3_column_int64(statement, 1);
            tally.departures = sqlite3_column_int64(statement, 2);
            tally.rejoins = sqlite3_column_int64(statement, 3);
            // Nothing lies after the period, so the latest transition lies in it.
            tally.lastAt = StatementRow(statement).whole(4);
            const auto earlier = tallies.constFind(QByteArray::fromRawData(user.data(), user.size()));
            // A summary of 7 transitions, 3 departures and 2 rejoins less 5, 2 and 1 from before
            // the period leaves 2, 1 and 1, so the member is offered. With 6 before, 1 is left and
            // the member is dropped. Someone without earlier transitions keeps the summary's
            // numbers as they are.
            if (earlier != tallies.constEnd()) {
                tally.count -= earlier->count;
                tally.departures -= earlier->departures;
                tally.rejoins -= earlier->rejoins;
            }
            if (tally.count >= 2)
                shown.offer(tally, user);
        }
        // The loop also ends on an error, and a ranking made from part of the members would look
        // like a complete one.
        if (step != SQLITE_DONE)
            return Result<QJsonArray>::failed(query.errorText());
    } else {
        static const char kPeriodTransitions[] = "SELECT user_id, current_status, previous_status, observed_at "
                                                 "FROM membership_status_history WHERE chat_id = ?1 "
                                                 "AND observed_at >= ?2 AND observed_at < ?3";
        DirectStatement query = botState().direct(m_db, kPeriodTransitions);
        if (!query.prepared())
            return Result<QJsonArray>::failed(query.errorText());
        query.bind(1, chat);
        query.bind(2, period.begin);
        query.bind(3, period.end);
        if (tallyTransitions(query, tallies) != SQLITE_DONE)
            return Result<QJsonArray>::failed(query.errorText());
        // Walks with iterators because the user id is needed and is found only in the hash's key.
        for (auto it = tallies.cbegin(); it != tallies.cend(); ++it) {
            if (it->count >= 2)
                shown.offer(*it, it.key());
        }
    }

    // Both values are scalar subselects, so the statement gives one row even when the user or the
    // group row is missing; the value is then NULL. A join would lose such a member from the list.
    static const char kShownMember[] =
        "SELECT (SELECT trim(COALESCE(first_name, '') || ' ' || COALESCE(last_name, '')) "
        "  FROM users WHERE user_id = ?1), "
        "(SELECT COALESCE(rubika_status, '') FROM group_members "
        "  WHERE chat_id = ?2 AND user_id = ?1)";
    QJsonArray members;
    for (const Tally &tally : shown.first()) {
        const QString userId = QString::fromUtf8(tally.userId);
        DirectStatement names = botState().direct(m_db, kShownMember);
        if (!names.prepared())
            return Result<QJsonArray>::failed(names.errorText());
        names.bind(1, userId);
        names.bind(2, chat);
        if (names.step() != SQLITE_ROW)
            return Result<QJsonArray>::failed(names.errorText());
        const StatementRow row(names.handle());
        const QString name = row.text(0);
        // Without a first and last name the trimmed text is empty and the id is shown in its
        // place. The counts and last_event_at describe the period, whereas latest_status is the
        // status stored in group_members now.
        members.append(QJsonObject{{QStringLiteral("user_id"), userId},
                                   {QStringLiteral("display_name"), name.isEmpty() ? userId : name},
                                   {QStringLiteral("transition_count"), tally.count},
                                   {QStringLiteral("departure_count"), tally.departures},
                                   {QStringLiteral("rejoined_count"), tally.rejoins},
                                   {QStringLiteral("last_event_at"), tally.lastAt},
                                   {QStringLiteral("latest_status"), row.text(1)}});
    }
    return members;
}

} // namespace Db
