// Member roles and the mute and ban restrictions laid over them.
//
// A muted member keeps the base role it returns to in role_before_mute; a banned member keeps
// what it returns to in role_before_ban (a base role, or "muted" for a ban over a mute). Each
// transition is one statement whose CASE branches read the row as it was before.

#include "memberroles.h"

#include "botsupport.h"
#include "groups.h"
#include "members.h"

namespace Db {

namespace {

// Tells whether both ids hold more than whitespace and the connection is open. It tests trimmed
// copies and hands nothing back, so a caller that wants trimmed ids in its statement trims them
// itself, as muteUser does.
bool idsUsable(const QString &chatId, const QString &userId, const QSqlDatabase &db)
{
    return !chatId.trimmed().isEmpty() && !userId.trimmed().isEmpty() && db.isOpen();
}

// Conditions on the row before the statement.
#define MUTED_OR_BANNED_OVER_MUTE "(role = 'muted' OR (role = 'banned' AND role_before_ban = 'muted'))"

} // namespace

// Writes the role with one upsert, creating the row for someone who has none. An unrestricted
// member takes a base role at once; a muted or banned one keeps the restriction, and the new role
// replaces the one it returns to. For a ban over a mute, "exempt" goes into role_before_mute while
// role_before_ban stays 'muted', so unbanning and then unmuting ends at exempt.
bool MemberRoles::setMemberRole(const QString &chatId, const QString &userId, const QString &role)
{
    const QString newRole = role.trimmed().toLower();
    // "banned" is not accepted: a ban goes through setMemberBanState, which stores the role to
    // return to. A refused role leaves before any row is created.
    static const QStringList accepted = {QStringLiteral("member"), QStringLiteral("admin"), QStringLiteral("owner"),
                                         QStringLiteral("exempt"), QStringLiteral("muted")};
    if (!accepted.contains(newRole) || !idsUsable(chatId, userId, m_db))
        return false;
    // The member lists in Members join users, so a membership without a users row would not show
    // up in them.
    if (!m_groups.ensureGroupExists(chatId) || !m_members.ensureUserExists(userId))
        return false;

    QSqlQuery query(m_db);
    // On a banned admin this leaves role at 'banned', moves 'admin' into role_before_mute, and
    // sets role_before_ban to 'muted' and muted_until to 0. Someone already muted, openly or
    // beneath a ban, keeps the present end: a mute until 5600 stays until 5600, where muteUser
    // would replace it.
    if (newRole == QLatin1String("muted")) {
        // A mute without end, laid over the current role.
        return BotSql::run(
            query,
            QStringLiteral("INSERT INTO group_members (chat_id, user_id, role, role_before_mute, "
                           "role_before_ban, "
                           "muted_until, joined_at) VALUES (?, ?, 'muted', 'member', '', 0, ?) "
                           "ON CONFLICT(chat_id, user_id) DO UPDATE SET "
                           "role = CASE WHEN role IN ('muted', 'banned') THEN role ELSE 'muted' END, "
                           "role_before_mute = CASE WHEN role = 'muted' THEN role_before_mute "
                           "  WHEN role = 'banned' THEN CASE WHEN role_before_ban = 'muted' THEN "
                           "role_before_mute "
                           "    WHEN role_before_ban = '' THEN 'member' ELSE role_before_ban END "
                           "  ELSE role END, "
                           "role_before_ban = CASE WHEN role = 'banned' THEN 'muted' ELSE role_before_ban "
                           "END, "
                           "muted_until = CASE WHEN " MUTED_OR_BANNED_OVER_MUTE " THEN muted_until ELSE 0 END"),
            {chatId, userId, botNow()});
    }
    // A base role: under a restriction it becomes the role to return to. A ban over a mute
    // keeps the mute's end, so that the member is not muted for ever once unbanned.
    return BotSql::run(
        query,
        QStringLiteral("INSERT INTO group_members (chat_id, user_id, role, role_before_mute, role_before_ban, "
                       "muted_until, joined_at) VALUES (?, ?, ?, '', '', 0, ?) "
                       "ON CONFLICT(chat_id, user_id) DO UPDATE SET "
                       "role = CASE WHEN role IN ('muted', 'banned') THEN role ELSE excluded.role END, "
                       "role_before_mute = CASE WHEN " MUTED_OR_BANNED_OVER_MUTE " THEN excluded.role "
                       "  ELSE role_before_mute END, "
                       "role_before_ban = CASE WHEN role = 'banned' AND role_before_ban <> 'muted' THEN "
                       "excluded.role "
                       "  ELSE role_before_ban END, "
                       "muted_until = CASE WHEN " MUTED_OR_BANNED_OVER_MUTE " THEN muted_until ELSE 0 END"),
        {chatId, userId, newRole, botNow()});
}

// Works in three ways: "muted" lifts a mute, an empty role resets the member, and another role
// gives way to 'member' wherever the row holds it. The argument is used exactly as given, without
// the trimming and lowercasing of setMemberRole, so "Muted" does not reach the unmute branch. No
// row is created here.
bool MemberRoles::removeMemberRole(const QString &chatId, const QString &userId, const QString &role)
{
    if (!idsUsable(chatId, userId, m_db))
        return false;
    QSqlQuery query(m_db);
    bool ran = false;
    // A muted member with role_before_mute 'admin' becomes admin again; one banned over that mute
    // stays banned, and role_before_ban turns from 'muted' into 'admin'. Without the mute
    // condition in the WHERE clause, a plain ban of an admin could have its return role
    // overwritten with 'member'.
    if (role == QLatin1String("muted")) {
        ran = BotSql::run(query,
                          QStringLiteral("UPDATE group_members SET "
                                         "role = CASE WHEN role = 'muted' THEN "
                                         "  CASE WHEN role_before_mute = '' THEN 'member' ELSE role_before_mute "
                                         "END ELSE role END, "
                                         "role_before_ban = CASE WHEN role = 'banned' THEN "
                                         "  CASE WHEN role_before_mute = '' THEN 'member' ELSE role_before_mute "
                                         "END ELSE role_before_ban END, "
                                         "role_before_mute = '', muted_until = 0 "
                                         "WHERE chat_id = ? AND user_id = ? AND " MUTED_OR_BANNED_OVER_MUTE),
                          {chatId, userId});
    } else if (role.isEmpty()) {
        // This ends a mute too, but not a ban: a banned owner stays banned and comes back as a
        // member. The row matches whatever its role, so the call also succeeds for a plain member.
        ran = BotSql::run(
            query,
            QStringLiteral("UPDATE group_members SET "
                           "role = CASE WHEN role = 'banned' THEN 'banned' ELSE 'member' END, "
                           "role_before_mute = CASE WHEN role = 'banned' THEN role_before_mute ELSE '' END, "
                           "role_before_ban = CASE WHEN role = 'banned' THEN 'member' ELSE role_before_ban "
                           "END, "
                           "muted_until = CASE WHEN role = 'banned' THEN muted_until ELSE 0 END "
                           "WHERE chat_id = ? AND user_id = ?"),
            {chatId, userId});
    } else {
        // Taking "admin" from a member muted until 5600 with role_before_mute 'admin' keeps the
        // mute and its end, and changes only the role to return to. The placeholders are
        // positional: four roles for the SET clause, the chat and user ids, then three roles for
        // the WHERE clause, so the value list must change along with the statement.
        ran = BotSql::run(query,
                          QStringLiteral("UPDATE group_members SET "
                                         "role = CASE WHEN role = ? THEN 'member' ELSE role END, "
                                         "muted_until = CASE WHEN role = ? THEN 0 ELSE muted_until END, "
                                         "role_before_mute = CASE WHEN role IN ('muted', 'banned') AND "
                                         "role_before_mute = ? "
                                         "  THEN 'member' ELSE role_before_mute END, "
                                         "role_before_ban = CASE WHEN role = 'banned' AND role_before_ban = ? "
                                         "  THEN 'member' ELSE role_before_ban END "
                                         "WHERE chat_id = ? AND user_id = ? AND (role = ? "
                                         "  OR (role IN ('muted', 'banned') AND role_before_mute = ?) "
                                         "  OR (role = 'banned' AND role_before_ban = ?))"),
                          {role, role, role, role, chatId, userId, role, role, role});
    }
    if (!ran) {
        emit errorOccurred(QStringLiteral("تغییر نقش عضو ناموفق بود: ") + BotSql::errorText(query));
        return false;
    }
    // False without a signal means that no row matched: the user has no membership row, or does
    // not hold the role.
    return query.numRowsAffected() == 1;
}

// Mutes until the current time plus durationSec, or without end when durationSec is zero or
// negative. Muting again replaces the end whether it is sooner or later, and a ban stays in place
// with the mute laid beneath it.
bool MemberRoles::muteUser(const QString &chatId, const QString &userId, int durationSec)
{
    if (!idsUsable(chatId, userId, m_db))
        return false;
    const QString chat = chatId.trimmed();
    const QString user = userId.trimmed();
    if (!m_groups.ensureGroupExists(chat) || !m_members.ensureUserExists(user))
        return false;
    const qint64 now = botNow();
    // At 5000, a duration of 600 gives 5600. The sum is made in 64 bits because now is a qint64.
    const qint64 until = durationSec > 0 ? now + durationSec : 0;
    QSqlQuery query(m_db);
    // A banned admin ends up with role 'banned', role_before_ban 'muted' and role_before_mute
    // 'admin': unbanning gives 'muted', and lifting the mute gives 'admin'. A row already muted
    // keeps its role_before_mute, since copying role there would store 'muted' as the role to
    // return to and lose the real one.
    const bool ran = BotSql::run(
        query,
        QStringLiteral("INSERT INTO group_members (chat_id, user_id, role, role_before_mute, role_before_ban, "
                       "muted_until, joined_at) VALUES (?, ?, 'muted', 'member', '', ?, ?) "
                       "ON CONFLICT(chat_id, user_id) DO UPDATE SET "
                       "role = CASE WHEN role = 'banned' THEN 'banned' ELSE 'muted' END, "
                       "role_before_mute = CASE WHEN role = 'muted' THEN role_before_mute "
                       "  WHEN role = 'banned' THEN CASE WHEN role_before_ban = 'muted' THEN role_before_mute "
                       "    WHEN role_before_ban IN ('member', 'admin', 'owner', 'exempt') THEN "
                       "role_before_ban "
                       "    ELSE 'member' END "
                       "  ELSE role END, "
                       "role_before_ban = CASE WHEN role = 'banned' THEN 'muted' ELSE role_before_ban END, "
                       "muted_until = excluded.muted_until"),
        {chat, user, until, now});
    if (!ran) {
        emit errorOccurred(QStringLiteral("ثبت سکوت عضو ناموفق بود: ") + BotSql::errorText(query));
        return false;
    }
    return true;
}

// Returns the stored end as it is, without comparing it with the current time or looking at the
// role. Zero has several meanings: no row, a failed read, no mute, or a mute without end, so a
// caller needs the role as well to tell them apart.
qint64 MemberRoles::getMutedUntil(const QString &chatId, const QString &userId)
{
    const CachedStatement query = botState().statement(
        m_db, QStringLiteral("SELECT muted_until FROM group_members WHERE chat_id = ? AND user_id = ?"));
    if (BotSql::runPrepared(*query, {chatId, userId}) && query->next())
        return query->value(0).toLongLong();
    return 0;
}

// Banning may create the member's row; unbanning only touches a row whose role is 'banned'.
// Unbanning someone who is not banned therefore changes nothing and still returns true. A stored
// return role outside the known ones falls back to 'member'.
bool MemberRoles::setMemberBanState(const QString &chatId, const QString &userId, bool banned)
{
    if (!idsUsable(chatId, userId, m_db))
        return false;
    const QString chat = chatId.trimmed();
    const QString user = userId.trimmed();
    QSqlQuery query(m_db);
    if (banned) {
        if (!m_groups.ensureGroupExists(chat) || !m_members.ensureUserExists(user))
            return false;
        // Banning twice keeps the first role_before_ban, which would otherwise become 'banned'.
        // For an admin muted until 5600, role_before_ban becomes 'muted' while role_before_mute
        // and muted_until stay untouched, so the mute is there again after the ban.
        if (!BotSql::run(query,
                         QStringLiteral("INSERT INTO group_members (chat_id, user_id, role, role_before_mute, "
                                        "role_before_ban, muted_until, joined_at) VALUES (?, ?, 'banned', '', "
                                        "'member', 0, ?) "
                                        "ON CONFLICT(chat_id, user_id) DO UPDATE SET "
                                        "role_before_ban = CASE WHEN role = 'banned' THEN role_before_ban "
                                        "ELSE role END, "
                                        "role = 'banned'"),
                         {chat, user, botNow()})) {
            emit errorOccurred(QStringLiteral("ثبت وضعیت بن عضو ناموفق بود: ") + BotSql::errorText(query));
            return false;
        }
        return true;
    }
    // The mute's end is left alone, so a member unbanned back to "muted" keeps it.
    if (!BotSql::run(query,
                     QStringLiteral("UPDATE group_members SET "
                                    "role = CASE WHEN role_before_ban IN ('member', 'admin', 'owner', 'exempt', "
                                    "'muted') THEN role_before_ban ELSE 'member' END, role_before_ban = '' "
                                    "WHERE chat_id = ? AND user_id = ? AND role = 'banned'"),
                     {chat, user})) {
        emit errorOccurred(QStringLiteral("رفع وضعیت بن در دیتابیس ناموفق بود: ") + BotSql::errorText(query));
        return false;
    }
    return true;
}

// Changes groups.owner_id, demotes the previous owner's member row and promotes the new owner's in
// one transaction, so that the three agree. The group must already exist; unlike the other writers
// here, this one does not create it.
bool MemberRoles::transferGroupOwnership(const QString &chatId, const QString &newOwnerId)
{
    const QString newOwner = newOwnerId.trimmed();
    // The users row is made before the transaction begins, so it remains even if the transfer then
    // fails.
    if (chatId.trimmed().isEmpty() || newOwner.isEmpty() || !m_db.isOpen() || !m_members.ensureUserExists(newOwner))
        return false;

    // The previous owner is read in the same transaction that replaces it, so another transfer
    // cannot come in between and leave the wrong member demoted.
    BotSql::ImmediateTransaction transaction(m_db);
    if (!transaction.begin()) {
        emit errorOccurred(QStringLiteral("شروع انتقال مالکیت ناموفق بود: ") + transaction.errorText());
        return false;
    }
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!BotSql::run(query, QStringLiteral("SELECT owner_id FROM groups WHERE chat_id = ? LIMIT 1"), {chatId}) ||
        !query.next()) {
        emit errorOccurred(QStringLiteral("گروه برای انتقال مالکیت پیدا نشد: ") + BotSql::errorText(query));
        return false;
    }
    const QString previousOwner = query.value(0).toString();
    // The owner id is copied out first, because finish() gives up the row it came from. This ends
    // the read before the writes start.
    query.finish();

    QSqlQuery update(m_db);
    if (!BotSql::run(update, QStringLiteral("UPDATE groups SET owner_id = ? WHERE chat_id = ?"), {newOwner, chatId}) ||
        update.numRowsAffected() != 1) {
        emit errorOccurred(QStringLiteral("به‌روزرسانی مالک گروه ناموفق بود: ") +
                           BotSql::errorText(update));
        return false;
    }

    // With no recorded owner there is nobody to demote. When the new owner is already the owner,
    // the demotion is skipped but the upsert below still runs and sets the member row to match.
    if (!previousOwner.isEmpty() && previousOwner != newOwner) {
        // The previous owner may also hide behind a ban over a mute, with "owner" as the role
        // to return to after the mute; that row is demoted too.
        QSqlQuery demote(m_db);
        // An owner muted until 5600 stays muted until then but returns as 'member'. A row whose
        // role is 'admin' or 'exempt' does not match and keeps its role. Matching no row is no
        // failure, since the previous owner may have no member row.
        if (!BotSql::run(demote,
                         QStringLiteral("UPDATE group_members SET "
                                        "role = CASE WHEN role IN ('muted', 'banned') THEN role ELSE 'member' END, "
                                        "rubika_status = CASE WHEN lower(COALESCE(rubika_status, '')) = 'creator' THEN "
                                        "'' "
                                        "  ELSE rubika_status END, "
                                        "role_before_mute = CASE WHEN " MUTED_OR_BANNED_OVER_MUTE
                                        "  AND role_before_mute IN ('', 'owner') THEN 'member' ELSE role_before_mute "
                                        "END, "
                                        "role_before_ban = CASE WHEN role = 'banned' AND role_before_ban = 'owner' "
                                        "THEN 'member' "
                                        "  ELSE role_before_ban END "
                                        "WHERE chat_id = ? AND user_id = ? AND (role IN ('owner', 'muted') "
                                        "  OR (role = 'banned' AND role_before_ban IN ('owner', 'muted')))"),
                         {chatId, previousOwner})) {
            emit errorOccurred(QStringLiteral("تنزل نقش مالک قبلی ناموفق بود: ") + BotSql::errorText(demote));
            return false;
        }
    }

    QSqlQuery promote(m_db);
    // A restriction outlasts the promotion: a banned admin stays banned with role_before_ban
    // 'owner' and becomes owner once unbanned. Until then the role column does not say 'owner',
    // though Members::isOwner already answers true, because it reads groups.owner_id.
    if (!BotSql::run(promote,
                     QStringLiteral("INSERT INTO group_members (chat_id, user_id, role, muted_until, role_before_mute, "
                                    "rubika_status, joined_at) VALUES (?, ?, 'owner', 0, '', 'Creator', ?) "
                                    "ON CONFLICT(chat_id, user_id) DO UPDATE SET "
                                    "rubika_status = 'Creator', "
                                    "role = CASE WHEN role IN ('muted', 'banned') THEN role ELSE 'owner' END, "
                                    "role_before_mute = CASE WHEN " MUTED_OR_BANNED_OVER_MUTE " THEN 'owner' "
                                    "  ELSE role_before_mute END, "
                                    "role_before_ban = CASE WHEN role = 'banned' AND role_before_ban <> 'muted' THEN "
                                    "'owner' "
                                    "  ELSE role_before_ban END, "
                                    "muted_until = CASE WHEN " MUTED_OR_BANNED_OVER_MUTE
                                    " THEN muted_until ELSE 0 END"),
                     {chatId, newOwner, botNow()})) {
        emit errorOccurred(QStringLiteral("ثبت نقش مالک جدید ناموفق بود: ") + BotSql::errorText(promote));
        return false;
    }

    if (!transaction.commit()) {
        emit errorOccurred(QStringLiteral("ثبت نهایی انتقال مالکیت ناموفق بود: ") + transaction.errorText());
        return false;
    }
    return true;
}

} // namespace Db
