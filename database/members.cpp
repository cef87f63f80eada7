// Users, their editable fields, and the people of a group.

#include "members.h"

#include "botsupport.h"
#include "statementrows.h"

#include <QByteArray>
#include <QJsonArray>
#include <QSqlQuery>
#include <array>
#include <sqlite3.h>

namespace Db {

namespace {

const QStringList &editableUserFields()
{
    static const QStringList fields = {QStringLiteral("first_name"),   QStringLiteral("last_name"),
                                       QStringLiteral("title"),        QStringLiteral("bio"),
                                       QStringLiteral("second_title"), QStringLiteral("coins"),
                                       QStringLiteral("avatar_url"),   QStringLiteral("username")};
    return fields;
}

} // namespace

bool Members::ensureUserExists(const QString &userId, const QString &firstName)
{
    // As for groups: a known user costs a read, not a write.
    {
        const CachedStatement lookup =
            botState().statement(m_db, QStringLiteral("SELECT 1 FROM users WHERE user_id = ?"));
        if (BotSql::runPrepared(*lookup, {userId}) && lookup->next())
            return true;
    }
    const CachedStatement query =
        botState().statement(m_db, QStringLiteral("INSERT OR IGNORE INTO users (user_id, first_name) VALUES (?, ?)"));
    return BotSql::runPrepared(*query, {userId, firstName});
}

QJsonObject Members::getUser(const QString &userId)
{
    const CachedStatement query = botState().statement(m_db, QStringLiteral("SELECT * FROM users WHERE user_id = ?"));
    if (BotSql::runPrepared(*query, {userId}) && query->next())
        return rowToJson(*query);
    return {};
}

bool Members::updateUserSetting(const QString &userId, const QString &field, const QVariant &value)
{
    if (!editableUserFields().contains(field))
        return false;
    QVariant stored = value;
    if (field == QLatin1String("coins")) {
        bool ok = false;
        const qlonglong coins = value.toString().trimmed().toLongLong(&ok, 10);
        if (!ok || coins < 0 || coins > 2147483647)
            return false;
        stored = coins;
    }
    QSqlQuery query(m_db);
    if (!BotSql::run(query, QStringLiteral("UPDATE users SET %1 = ? WHERE user_id = ?").arg(field), {stored, userId}))
        return false;
    return query.numRowsAffected() == 1;
}

QJsonArray Members::getAllUsersInChat(const QString &chatId)
{
    return BotSql::selectRows(m_db,
                              QStringLiteral("SELECT u.* FROM users u WHERE EXISTS "
                                             "(SELECT 1 FROM messages s WHERE s.chat_id = ? AND s.user_id = u.user_id) "
                                             "ORDER BY u.first_name"),
                              {chatId});
}

namespace {
// A group's members with their role, status and warnings: everyone with a membership row or a
// message in the group. The rows start from the group's own member rows and its senders (one
// row each in message_sender_counts), never from the whole users table, so that a group costs
// its own size however many people other groups share the table with (CROSS JOIN keeps the
// planner from walking the whole users table in name order to spare the sort). Names that tie keep
// the order of the users table, as they had when the list was read through the names' index.
// The senders without a member row are the difference of two lists that both indexes hold in
// user id order: as an EXCEPT in that order SQLite merges the two in one pass instead of looking
// up every sender's member row (the LIMIT keeps the subquery's ORDER BY, which the merge needs).
// The values are given for a member's row (m) and a sender's without one (s), each with the
// user (u) and, when asked for, the group's warning count (w).
QByteArray memberListStatement(const QByteArray &ofMember, const QByteArray &ofSender, bool withWarnings)
{
    const auto warnings = [withWarnings](const char *row) {
        return withWarnings ? QByteArray("LEFT JOIN group_warning_counts w ON w.chat_id = ?1 AND w.user_id = ") + row +
                                  ".user_id "
                            : QByteArray();
    };
    return "SELECT " + ofMember +
           "u.rowid AS user_row "
           "FROM group_members m CROSS JOIN users u ON u.user_id = m.user_id " +
           warnings("m") +
           "WHERE m.chat_id = ?1 "
           "UNION ALL "
           "SELECT " +
           ofSender +
           "u.rowid "
           "FROM (SELECT user_id FROM message_sender_counts WHERE chat_id = ?1 AND message_count > 0 "
           "EXCEPT SELECT user_id FROM group_members WHERE chat_id = ?1 ORDER BY 1 LIMIT -1) s "
           "CROSS JOIN users u ON u.user_id = s.user_id " +
           warnings("s");
}

// Made from MemberList's table: each column under its name in the first select, which names
// the union's columns, and a last column the order keeps to.
// The same list without its order (ORDER BY first_name, user_row), which getUsersWithRoles
// sorts itself.
// Without the warnings, their column holds a placeholder.
QByteArray unorderedMemberListStatement(bool withWarnings)
{
    QByteArray ofMember, ofSender;
    for (const MemberList::Column &column : MemberList::kColumns) {
        const bool placeholder = !withWarnings && &column == &MemberList::kColumns[MemberList::column("warn_count")];
        ofMember += QByteArray(placeholder ? "0" : column.ofMember) + " AS " + column.name + ", ";
        ofSender += QByteArray(placeholder ? "0" : column.ofSender) + ", ";
    }
    return memberListStatement(ofMember, ofSender, withWarnings);
}

const QByteArray &unorderedUsersWithRolesStatement()
{
    static const QByteArray statement = unorderedMemberListStatement(true);
    return statement;
}

// The same without the warnings, which getUsersWithRoles reads once and joins itself.
const QByteArray &unwarnedUsersWithRolesStatement()
{
    static const QByteArray statement = unorderedMemberListStatement(false);
    return statement;
}

// The group's warning counts (a group has few warned people against many members). In the
// order of the table's key the planner reads them through it: for a group that holds half
// the table's rows it scanned the whole table instead, at three times the cost.
const char kGroupWarningsSql[] =
    "SELECT user_id, warn_count FROM group_warning_counts WHERE chat_id = ?1 ORDER BY chat_id, user_id";

// The ids of the list's rows in its order, with only what orders them beside them.
const QByteArray &memberIdsStatement()
{
    static const QByteArray statement = [] {
        const MemberList::Column &id = MemberList::kColumns[MemberList::column("user_id")];
        const MemberList::Column &first = MemberList::kColumns[MemberList::column("first_name")];
        return memberListStatement(QByteArray(id.ofMember) + ", " + first.ofMember + " AS first_name, ",
                                   QByteArray(id.ofSender) + ", " + first.ofSender + ", ", false) +
               "ORDER BY first_name, user_row";
    }();
    return statement;
}

const QByteArray &usersWithRolesStatement()
{
    static const QByteArray statement = unorderedUsersWithRolesStatement() + " ORDER BY first_name, user_row";
    return statement;
}

// Whether that list has anyone: a user with a membership row or a message in the group.
const char kHasUsersWithRolesSql[] =
    "SELECT EXISTS (SELECT 1 FROM group_members m JOIN users u ON u.user_id = m.user_id WHERE m.chat_id = ?1) "
    "OR EXISTS (SELECT 1 FROM messages s JOIN users u ON u.user_id = s.user_id WHERE s.chat_id = ?1)";
} // namespace

QJsonArray Members::getUsersWithRoles(const QString &chatId)
{
    // Stepped on SQLite's own handle and read without a QVariant per value: for a group of
    // twenty thousand members the boxing of every value cost three times the statement. The
    // rows are sorted here, by name and then the user's row, as the list's ORDER BY sorts them:
    // SQLite's sorter, comparing whole rows, cost more than reading them. The warning counts
    // are read once and found by user id here: looked up in the statement, a row each, they
    // cost a quarter of it.
    DirectStatement query = botState().direct(m_db, unwarnedUsersWithRolesStatement().constData());
    if (!query.prepared())
        return {};
    query.bind(1, chatId);
    StatementRows::JoinedColumn warnings;
    warnings.column = MemberList::column("warn_count");
    warnings.keyColumn = MemberList::column("user_id");
    warnings.absent = "0";
    warnings.read = [this, &chatId](QHash<QByteArray, QByteArray> *values, QString *error) {
        DirectStatement read = botState().direct(m_db, kGroupWarningsSql);
        read.bind(1, chatId);
        const StatementRow row(read.handle());
        int step;
        while ((step = read.step()) == SQLITE_ROW) {
            if (row.type(0) != SQLITE_TEXT)
                continue; // never equal to a listed user's id, a text
            QByteArray count;
            if (row.type(1) == SQLITE_NULL)
                count = "0";
            else
                row.appendJson(1, count);
            values->insert(row.utf8(0).toByteArray(), count);
        }
        if (step != SQLITE_DONE) {
            *error = read.errorText();
            return false;
        }
        return true;
    };
    static constexpr auto names = [] {
        std::array<const char *, MemberList::kColumnCount> names{};
        for (int i = 0; i < MemberList::kColumnCount; ++i)
            names[size_t(i)] = MemberList::kColumns[i].name;
        return names;
    }();
    static constexpr int order[] = {MemberList::column("first_name"), MemberList::kColumnCount};
    QJsonArray rows;
    QString error;
    if (!StatementRows::jsonRowsOrdered(query.handle(), names, order, &rows, &error, &warnings))
        return {};
    return rows;
}

const char *Members::usersWithRolesSql()
{
    return usersWithRolesStatement().constData();
}

const char *Members::unorderedUsersWithRolesSql()
{
    return unorderedUsersWithRolesStatement().constData();
}

const char *Members::memberIdsSql()
{
    return memberIdsStatement().constData();
}

QJsonObject Members::hasUsersWithRoles(const QString &chatId)
{
    DirectStatement query = botState().direct(m_db, kHasUsersWithRolesSql);
    query.bind(1, chatId);
    const int step = query.step();
    if (step != SQLITE_ROW) {
        const QString error = QStringLiteral("خواندن فهرست اعضا ناموفق بود: ") + query.errorText();
        return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
    }
    const bool found = StatementRow(query.handle()).integer(0) != 0;
    return QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("hasUsers"), found}};
}

bool Members::visitUsersWithRoles(const QString &chatId, const std::function<void(const StatementRow &row)> &visit)
{
    return StatementRows::visit(m_db, usersWithRolesSql(), {chatId}, visit);
}

QString Members::getMemberRole(const QString &chatId, const QString &userId)
{
    const CachedStatement query =
        botState().statement(m_db, QStringLiteral("SELECT role FROM group_members WHERE chat_id = ? AND user_id = ?"));
    if (BotSql::runPrepared(*query, {chatId, userId}) && query->next())
        return query->value(0).toString();
    return QStringLiteral("member");
}

QJsonArray Members::getMembersByRole(const QString &chatId, const QString &role)
{
    return BotSql::selectRows(m_db, QStringLiteral("SELECT * FROM group_members WHERE chat_id = ? AND role = ?"),
                              {chatId, role});
}

bool Members::isOwner(const QString &chatId, const QString &userId)
{
    const CachedStatement query =
        botState().statement(m_db, QStringLiteral("SELECT owner_id FROM groups WHERE chat_id = ?"));
    return BotSql::runPrepared(*query, {chatId}) && query->next() && query->value(0).toString() == userId;
}

Result<MemberStanding> Members::memberStanding(const QString &chatId, const QString &userId)
{
    const CachedStatement query = botState().statement(
        m_db, QStringLiteral("SELECT g.chat_id IS NOT NULL, g.owner_id, COALESCE(g.exempt_admins, 0), "
                             "m.rubika_status, COALESCE(m.role, 'member'), COALESCE(m.muted_until, 0) "
                             "FROM (SELECT 1) "
                             "LEFT JOIN groups g ON g.chat_id = ? "
                             "LEFT JOIN group_members m ON m.chat_id = ? AND m.user_id = ?"));
    QString error;
    if (!query.runRead({chatId, chatId, userId}, &error))
        return Result<MemberStanding>::failed(error);
    if (!query->next())
        return Result<MemberStanding>::failed(BotSql::errorText(*query));
    MemberStanding standing;
    standing.owner = query->value(0).toBool() && query->value(1).toString() == userId;
    standing.status = query->value(3).toString();
    standing.role = query->value(4).toString();
    standing.mutedUntil = query->value(5).toLongLong();
    const bool adminByStatus = query->value(2).toLongLong() != 0 && (standing.status == QLatin1String("Creator") ||
                                                                     standing.status == QLatin1String("Admin"));
    standing.exempt = standing.owner || adminByStatus || standing.role == QLatin1String("exempt") ||
                      standing.role == QLatin1String("admin") || standing.role == QLatin1String("owner");
    return standing;
}

bool Members::isExempt(const QString &chatId, const QString &userId)
{
    return memberStanding(chatId, userId).value().exempt;
}

} // namespace Db
