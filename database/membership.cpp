// A member's status as the service reports it, its history, synchronisation times and who
// has been seen in a group.

#include "membership.h"

#include "botsupport.h"
#include "groups.h"
#include "members.h"

namespace Db {

// Reads and writes a person's row in group_members and the note in known_users that a group has
// seen that person. setRubikaStatus and markMemberSynced trim the ids, refuse empty ones, and have
// the group and the user created before the membership row. setRubikaStatus does its read, its
// history row and its upsert in one transaction, so that history and current status change
// together or not at all. isFirstMessage only looks into known_users and markUserKnown adds to it,
// so a caller has to ask before it marks. The readers turn a failed query into their empty answer
// without emitting errorOccurred.
bool MembershipStatus::setRubikaStatus(const QString &chatId, const QString &userId, const QString &status)
{
    const QString chat = chatId.trimmed();
    const QString user = userId.trimmed();
    const QString newStatus = status.trimmed();
    if (chat.isEmpty() || user.isEmpty() || newStatus.isEmpty() || !m_db.isOpen())
        return false;
    // The lock is taken before the first read, without waiting: a deferred transaction that read
    // first would be refused at its first write when a worker began in between, and the status,
    // read and written in one transaction, would be lost with it.
    BotSql::ImmediateTransaction transaction(m_db, &botState());
    if (!transaction.beginWithoutWait()) {
        emit errorOccurred(QStringLiteral("شروع تراکنش وضعیت عضویت ناموفق بود: ") + transaction.errorText());
        return false;
    }
    // Runs inside the transaction, so a group or user created here is committed together with the
    // status. This return, like the later ones, leaves before commit().
    if (!m_groups.ensureGroupExists(chat) || !m_members.ensureUserExists(user))
        return false;
    QSqlQuery read(m_db);
    read.setForwardOnly(true);
    if (!BotSql::run(read, QStringLiteral("SELECT rubika_status FROM group_members WHERE chat_id = ? AND user_id = ?"),
                     {chat, user})) {
        emit errorOccurred(QStringLiteral("خواندن وضعیت قبلی عضویت ناموفق بود: ") + BotSql::errorText(read));
        return false;
    }
    const bool hasRow = read.next();
    const QString previous = hasRow ? read.value(0).toString().trimmed() : QString();
    // Ends the read before the same transaction goes on to write; the value needed from it is
    // already copied into previous.
    read.finish();

    const qint64 now = botNow();
    // Letter case alone is no transition: "Member" after "member" adds no history row, though the
    // upsert below still stores the new spelling. A first sighting is recorded with an empty
    // previous status.
    if (!hasRow || previous.compare(newStatus, Qt::CaseInsensitive) != 0) {
        QSqlQuery history(m_db);
        if (!BotSql::run(history,
                         QStringLiteral("INSERT INTO membership_status_history "
                                        "(chat_id, user_id, previous_status, current_status, observed_at) "
                                        "VALUES (?, ?, ?, ?, ?)"),
                         {chat, user, previous, newStatus, now})) {
            emit errorOccurred(QStringLiteral("ثبت تاریخچه وضعیت عضویت ناموفق بود: ") + BotSql::errorText(history));
            return false;
        }
    }
    QSqlQuery upsert(m_db);
    // joined_at restarts only on a return. A row with status left and joined_at 1000 that becomes
    // member at 5000 gets 5000, while member to admin keeps 1000. Inside DO UPDATE the bare column
    // names mean the row as it was before the update, so the CASE still sees the old status.
    if (!BotSql::run(upsert,
                     QStringLiteral("INSERT INTO group_members (chat_id, user_id, rubika_status, joined_at) VALUES (?, "
                                    "?, ?, ?) "
                                    "ON CONFLICT(chat_id, user_id) DO UPDATE SET "
                                    "joined_at = CASE WHEN lower(COALESCE(rubika_status, '')) IN ('left', 'kicked') "
                                    "  AND lower(excluded.rubika_status) IN ('member', 'admin', 'creator') "
                                    "  THEN excluded.joined_at ELSE joined_at END, "
                                    "rubika_status = excluded.rubika_status"),
                     {chat, user, newStatus, now})) {
        emit errorOccurred(QStringLiteral("ثبت وضعیت عضویت روبیکا ناموفق بود: ") + BotSql::errorText(upsert));
        return false;
    }
    if (!transaction.commit()) {
        emit errorOccurred(QStringLiteral("ثبت نهایی وضعیت عضویت ناموفق بود: ") + transaction.errorText());
        return false;
    }
    return true;
}

// The ids are used as passed, untrimmed. An empty answer can mean no row, no stored status or a
// failed read.
QString MembershipStatus::getRubikaStatus(const QString &chatId, const QString &userId)
{
    const CachedStatement query = botState().statement(
        m_db, QStringLiteral("SELECT rubika_status FROM group_members WHERE chat_id = ? AND user_id = ?"));
    if (BotSql::runPrepared(*query, {chatId, userId}) && query->next())
        return query->value(0).toString();
    return {};
}

// An existing row has only its last_synced_at changed; a new row also takes the present time as
// joined_at and is left without a status.
bool MembershipStatus::markMemberSynced(const QString &chatId, const QString &userId)
{
    const QString chat = chatId.trimmed();
    const QString user = userId.trimmed();
    if (chat.isEmpty() || user.isEmpty() || !m_db.isOpen())
        return false;
    if (!m_groups.ensureGroupExists(chat) || !m_members.ensureUserExists(user))
        return false;
    const qint64 now = botNow();
    QSqlQuery query(m_db);
    if (!BotSql::run(query,
                     QStringLiteral("INSERT INTO group_members (chat_id, user_id, last_synced_at, joined_at) "
                                    "VALUES (?, ?, ?, ?) ON CONFLICT(chat_id, user_id) DO UPDATE SET "
                                    "last_synced_at = excluded.last_synced_at"),
                     {chat, user, now, now})) {
        emit errorOccurred(
            QStringLiteral("ثبت زمان آخرین همگام‌سازی عضو ناموفق بود: ") +
            BotSql::errorText(query));
        return false;
    }
    return true;
}

// 0 stands for a missing row, a member never synchronised and a failed read alike.
qint64 MembershipStatus::getMemberSyncTimestamp(const QString &chatId, const QString &userId)
{
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (BotSql::run(query,
                    QStringLiteral("SELECT COALESCE(last_synced_at, 0) FROM group_members "
                                   "WHERE chat_id = ? AND user_id = ?"),
                    {chatId.trimmed(), userId.trimmed()}) &&
        query.next())
        return query.value(0).toLongLong();
    return 0;
}

void MembershipStatus::markUserKnown(const QString &chatId, const QString &userId)
{
    // Called for every group message: a member already known costs a read, not a write.
    {
        const CachedStatement lookup = botState().statement(
            m_db, QStringLiteral("SELECT 1 FROM known_users WHERE chat_id = ? AND user_id = ? LIMIT 1"));
        if (BotSql::runPrepared(*lookup, {chatId, userId}) && lookup->next())
            return;
    }
    // Also reached when the lookup itself failed. OR IGNORE leaves a row that the table's key
    // already holds as it is, with its original first_seen.
    const CachedStatement query = botState().statement(
        m_db, QStringLiteral("INSERT OR IGNORE INTO known_users (chat_id, user_id, first_seen) VALUES (?, ?, ?)"));
    BotSql::runPrepared(*query, {chatId, userId, botNow()});
}

// A failed read answers false, so that a database error does not make a known member look new.
// Asking changes nothing: the answer stays true until markUserKnown has stored the pair.
bool MembershipStatus::isFirstMessage(const QString &chatId, const QString &userId)
{
    const CachedStatement query = botState().statement(
        m_db, QStringLiteral("SELECT 1 FROM known_users WHERE chat_id = ? AND user_id = ? LIMIT 1"));
    if (!BotSql::runPrepared(*query, {chatId, userId}))
        return false;
    return !query->next();
}

} // namespace Db
