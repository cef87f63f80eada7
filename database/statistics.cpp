// Read-only figures of a group: totals, one member's figures, messages per day and the daily
// report. Nothing here writes.

#include "statistics.h"

#include "botsupport.h"
#include "groups.h"

#include <QDate>
#include <QDateTime>
#include <QHash>

namespace Db {

namespace {

// Persian weekday names by Qt's day of week (1 = Monday .. 7 = Sunday).
QString persianDayName(int dayOfWeek)
{
    // The table starts at Monday, so Qt's day 1 is index 0 and Sunday, day 7, is names[6]. Being
    // static, it is built once, on the first call.
    static const QString names[] = {QStringLiteral("دوشنبه"),  QStringLiteral("سهشنبه"), QStringLiteral("چهارشنبه"),
                                    QStringLiteral("پنجشنبه"), QStringLiteral("جمعه"),   QStringLiteral("شنبه"),
                                    QStringLiteral("یکشنبه")};
    // A number outside 1 to 7 gives a null string instead of reading past the table; Qt answers 0
    // as the weekday of an invalid date.
    return dayOfWeek >= 1 && dayOfWeek <= 7 ? names[dayOfWeek - 1] : QString();
}

// Reads the first column of the first row as a whole number. False stands for a failed statement
// and for one without rows alike, and *out is then left as it was, so a caller's preset value
// serves as the default.
bool scalar(const QSqlDatabase &db, const QString &sql, const QVariantList &values, qint64 *out)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!BotSql::run(query, sql, values) || !query.next())
        return false;
    *out = query.value(0).toLongLong();
    return true;
}

} // namespace

// The figures come from two separate queries, and one that fails leaves its keys out, so a missing
// key means the figure could not be read while 0 is a real count.
QJsonObject Statistics::getGroupStats(const QString &chatId)
{
    QJsonObject stats;
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    // An aggregate without GROUP BY answers one row even when nothing matches. SUM is NULL in that
    // case, which COALESCE turns into 0.
    if (BotSql::run(query,
                    QStringLiteral("SELECT COALESCE(SUM(message_count), 0), COUNT(*) FROM "
                                   "message_sender_counts WHERE chat_id = ? AND message_count > 0"),
                    {chatId}) &&
        query.next()) {
        stats.insert(QStringLiteral("total_messages"), query.value(0).toLongLong());
        stats.insert(QStringLiteral("active_users"), query.value(1).toLongLong());
    }
    qint64 exempt = 0;
    if (scalar(m_db, QStringLiteral("SELECT COUNT(*) FROM group_members WHERE chat_id = ? AND role = 'exempt'"),
               {chatId}, &exempt))
        stats.insert(QStringLiteral("exempt_count"), exempt);
    return stats;
}

// Only message_count can be missing, when its query fails. The other keys are written in every
// case, with 0 or an empty text where nothing was found.
QJsonObject Statistics::getUserStats(const QString &chatId, const QString &userId)
{
    QJsonObject stats;
    qint64 messages = 0;
    // Counts the rows of messages, while getGroupStats sums the counters in message_sender_counts,
    // so the two figures need not agree.
    if (scalar(m_db, QStringLiteral("SELECT COUNT(*) FROM messages WHERE chat_id = ? AND user_id = ?"),
               {chatId, userId}, &messages))
        stats.insert(QStringLiteral("message_count"), messages);
    qint64 warnings = 0;
    // The result is ignored on purpose of the default: a member without a row here keeps the 0 set
    // above.
    scalar(m_db, QStringLiteral("SELECT warn_count FROM group_warning_counts WHERE chat_id = ? AND user_id = ?"),
           {chatId, userId}, &warnings);
    stats.insert(QStringLiteral("warn_count"), warnings);
    QString title;
    qint64 coins = 0;
    QSqlQuery user(m_db);
    user.setForwardOnly(true);
    if (BotSql::run(user, QStringLiteral("SELECT title, coins FROM users WHERE user_id = ?"), {userId}) &&
        user.next()) {
        title = user.value(0).toString();
        coins = user.value(1).toLongLong();
    }
    stats.insert(QStringLiteral("title"), title);
    stats.insert(QStringLiteral("coins"), coins);
    return stats;
}

// Gives one entry per local calendar day, the oldest first and today last, with days lacking
// messages listed at 0. For days = 3 the offsets run 2, 1, 0: the day before yesterday, yesterday,
// today.
QJsonArray Statistics::getDailyMessageStats(const QString &chatId, int days)
{
    if (days <= 0)
        return {};
    const qint64 nowSecs = botNow();
    // The cast widens before multiplying; as an int the product would overflow from 24856 days on.
    const qint64 windowStart = nowSecs - qint64(days) * 86400;
    const QDate today = QDateTime::fromSecsSinceEpoch(nowSecs).date();
    // Each local day is one range of the chat-and-time index, its bounds the local midnights:
    // counting a range reads no row and computes no date per message.
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    // Prepared once and executed anew for each day with other bounds. If preparing fails, the days
    // are still listed, each with a count of 0.
    const bool prepared = query.prepare(
        QStringLiteral("SELECT COUNT(*) FROM messages WHERE chat_id = ? AND sent_at >= ? AND sent_at < ?"));
    QJsonArray result;
    for (int offset = days - 1; offset >= 0; --offset) {
        const QDate date = today.addDays(-offset);
        const qint64 dayStart = date.startOfDay().toSecsSinceEpoch();
        // The end is the next day's own start, not dayStart + 86400, so days of 23 or 25 hours at
        // a clock change neither overlap nor leave a gap.
        const qint64 dayEnd = date.addDays(1).startOfDay().toSecsSinceEpoch();
        qint64 count = 0;
        if (prepared) {
            query.bindValue(0, chatId);
            // The window start is the later of the two only when a clock change made the local
            // days longer than 24 hours. With days = 1, 24.5 hours into a 25-hour day, the first
            // half hour is not counted.
            query.bindValue(1, qMax(dayStart, windowStart));
            query.bindValue(2, dayEnd);
            if (query.exec() && query.next())
                count = query.value(0).toLongLong();
            // Ends the read of this day's row so the statement can be bound again for the next
            // day.
            query.finish();
        }
        result.append(QJsonObject{{QStringLiteral("date"), date.toString(QStringLiteral("yyyy-MM-dd"))},
                                  {QStringLiteral("count"), count},
                                  {QStringLiteral("dayName"), persianDayName(date.dayOfWeek())}});
    }
    return result;
}

QJsonObject Statistics::getDailyReport(const QString &chatId)
{
    // Today starts at the last UTC midnight, whatever the local time zone.
    const qint64 start = botNow() / 86400 * 86400;
    // The start is rounded down by whole-number division: 1700000000 / 86400 is 19675, times 86400
    // gives 1699920000. Counts that fail are left out of the report, while both lists, the title
    // and the owner are present in every case, empty if need be.
    QJsonObject report;
    QSqlQuery today(m_db);
    today.setForwardOnly(true);
    if (BotSql::run(today,
                    QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT user_id) FROM messages WHERE "
                                   "chat_id = ? AND sent_at >= ?"),
                    {chatId, start}) &&
        today.next()) {
        report.insert(QStringLiteral("messages_today"), today.value(0).toLongLong());
        report.insert(QStringLiteral("active_users_today"), today.value(1).toLongLong());
    }
    // Shared by the two counts below. Each is inserted only after its own query succeeded, so the
    // first value cannot appear under the second key.
    qint64 count = 0;
    if (scalar(m_db, QStringLiteral("SELECT COUNT(*) FROM warnings_log WHERE chat_id = ? AND created_at >= ?"),
               {chatId, start}, &count))
        report.insert(QStringLiteral("warnings_today"), count);
    if (scalar(m_db, QStringLiteral("SELECT COUNT(*) FROM group_members WHERE chat_id = ? AND role = 'banned'"),
               {chatId}, &count))
        report.insert(QStringLiteral("banned_total"), count);

    QJsonArray topUsers;
    QSqlQuery top(m_db);
    top.setForwardOnly(true);
    // The inner query cuts to three senders before the join, so names are looked up for those
    // alone. LEFT JOIN keeps a sender without a users row, with empty names, and the outer ORDER
    // BY is needed because a join does not promise to keep the subquery's order.
    if (BotSql::run(top,
                    QStringLiteral("SELECT m.user_id, m.cnt, COALESCE(u.first_name, ''), COALESCE(u.username, '') "
                                   "FROM (SELECT user_id, COUNT(*) AS cnt FROM messages WHERE chat_id = ? AND sent_at "
                                   ">= ? "
                                   "GROUP BY user_id ORDER BY cnt DESC LIMIT 3) m "
                                   "LEFT JOIN users u ON u.user_id = m.user_id ORDER BY m.cnt DESC"),
                    {chatId, start})) {
        while (top.next()) {
            topUsers.append(QJsonObject{{QStringLiteral("user_id"), top.value(0).toString()},
                                        {QStringLiteral("count"), top.value(1).toLongLong()},
                                        {QStringLiteral("first_name"), top.value(2).toString()},
                                        {QStringLiteral("username"), top.value(3).toString()}});
        }
    }
    report.insert(QStringLiteral("top_users_today"), topUsers);

    QJsonArray recent;
    QSqlQuery warnings(m_db);
    warnings.setForwardOnly(true);
    // Not limited to today, so warnings can be listed while warnings_today is 0. The id decides
    // between warnings of the same second.
    if (BotSql::run(warnings,
                    QStringLiteral("SELECT user_id, reason, created_at FROM warnings_log WHERE chat_id = ? "
                                   "ORDER BY created_at DESC, id DESC LIMIT 5"),
                    {chatId})) {
        while (warnings.next()) {
            recent.append(QJsonObject{{QStringLiteral("user_id"), warnings.value(0).toString()},
                                      {QStringLiteral("reason"), warnings.value(1).toString()},
                                      {QStringLiteral("created_at"), warnings.value(2).toLongLong()}});
        }
    }
    report.insert(QStringLiteral("recent_warnings"), recent);

    const QJsonObject group = m_groups.getGroup(chatId);
    report.insert(QStringLiteral("group_title"), group.value(QStringLiteral("title")).toString());
    report.insert(QStringLiteral("owner_id"), group.value(QStringLiteral("owner_id")).toString());
    return report;
}

// Groups whose owner is NULL or empty are passed over. A failed query gives an empty array, the
// same as when no group qualifies.
QJsonArray Statistics::getGroupsWithReportEnabled()
{
    QJsonArray groups;
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (query.exec(QStringLiteral("SELECT chat_id, owner_id, daily_report_hour, daily_report_minute FROM groups "
                                  "WHERE daily_report_enabled = 1 AND COALESCE(owner_id, '') <> ''"))) {
        while (query.next()) {
            groups.append(QJsonObject{{QStringLiteral("chat_id"), query.value(0).toString()},
                                      {QStringLiteral("owner_id"), query.value(1).toString()},
                                      {QStringLiteral("hour"), query.value(2).toInt()},
                                      {QStringLiteral("minute"), query.value(3).toInt()}});
        }
    }
    return groups;
}

} // namespace Db
