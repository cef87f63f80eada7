#pragma once

#include "database/databasecontext.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QVariant>
#include <functional>
#include <iterator>
#include <string_view>

class StatementRow;

namespace Db {

// The columns of a group's people list (getUsersWithRoles, the members page, the members CSV),
// in the order of its statement. The statement is made from this table, getUsersWithRoles
// answers each row under these names, a reader of the rows takes a value at
// MemberList::column("name") and the members CSV picks its columns from here by name: a new
// column is one row here.
namespace MemberList {

struct Column
{
    const char *name;
    // The value in a row of the group's member rows (m) and in one of a sender without such a
    // row (s); both with the user (u) and the group's warning count (w).
    const char *ofMember;
    const char *ofSender;
    // A whole number, else a text.
    bool whole = false;
};

inline constexpr Column kColumns[] = {
    {"user_id", "u.user_id", "u.user_id"},
    {"first_name", "u.first_name", "u.first_name"},
    {"last_name", "u.last_name", "u.last_name"},
    {"username", "u.username", "u.username"},
    {"title", "u.title", "u.title"},
    {"avatar_url", "u.avatar_url", "u.avatar_url"},
    {"warn_count", "COALESCE(w.warn_count, 0)", "COALESCE(w.warn_count, 0)", true},
    {"xp", "COALESCE(u.xp, 0)", "COALESCE(u.xp, 0)", true},
    {"level", "COALESCE(u.level, 1)", "COALESCE(u.level, 1)", true},
    {"role", "COALESCE(m.role, 'member')", "'member'"},
    {"rubika_status", "COALESCE(m.rubika_status, '')", "''"},
    {"last_synced_at", "COALESCE(m.last_synced_at, 0)", "0", true},
};
inline constexpr int kColumnCount = int(std::size(kColumns));

// Not defined: reached only at compile time, where it makes an unknown name an error.
int noSuchMemberListColumn();

// The place of the named column in the statement's rows; a name not in the table does not
// compile.
consteval int column(std::string_view name)
{
    for (int i = 0; i < kColumnCount; ++i)
        if (name == kColumns[i].name)
            return i;
    return noSuchMemberListColumn();
}

} // namespace MemberList

// A sender's standing in a group, read at once: exempt and owner as isExempt and isOwner
// answer them, the stored Rubika status, the role ("member" without a row) and the end of a
// mute (0 or less: none set, or no end).
struct MemberStanding
{
    bool exempt = false;
    bool owner = false;
    QString status;
    QString role = QStringLiteral("member");
    qint64 mutedUntil = 0;
};

// Users, their editable fields, and the people of a group with their role, status and
// warnings.
class Members : public Part
{
public:
    explicit Members(Context &context) : Part(context) {}

    bool ensureUserExists(const QString &userId, const QString &firstName = QString());
    QJsonObject getUser(const QString &userId);
    bool updateUserSetting(const QString &userId, const QString &field, const QVariant &value);
    QJsonArray getAllUsersInChat(const QString &chatId);
    QJsonArray getUsersWithRoles(const QString &chatId);
    // Whether getUsersWithRoles would list anyone, without reading the list: {ok:true,
    // hasUsers} or {ok:false, error} when the read fails (not an empty group).
    QJsonObject hasUsersWithRoles(const QString &chatId);
    // The rows of getUsersWithRoles handed to visit one by one, without building JSON (a list of
    // thousands of members is read on every reload), their columns at MemberList::column(name).
    // False when the statement fails.
    bool visitUsersWithRoles(const QString &chatId, const std::function<void(const StatementRow &row)> &visit);
    // The statement of visitUsersWithRoles, for a reader of its own on the same file (the member
    // list reads a large group on a worker thread); its one parameter is the chat id.
    static const char *usersWithRolesSql();
    // The same statement without its ORDER BY (first_name, then the user's row, the column after
    // MemberList's), for a reader that puts a large list in order itself (StatementRows::RowOrder).
    static const char *unorderedUsersWithRolesSql();
    // The user_id of the same statement's rows alone, in its order: the first column.
    static const char *memberIdsSql();
    QString getMemberRole(const QString &chatId, const QString &userId);
    QJsonArray getMembersByRole(const QString &chatId, const QString &role);
    bool isOwner(const QString &chatId, const QString &userId);
    bool isExempt(const QString &chatId, const QString &userId);
    Result<MemberStanding> memberStanding(const QString &chatId, const QString &userId);
};

} // namespace Db
