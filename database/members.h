#pragma once

#include "database/databasecontext.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QVariant>
#include <functional>

class StatementRow;

namespace Db {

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
    // thousands of members is read on every reload). Columns by index: 0 user_id, 1 first_name,
    // 2 last_name, 3 username, 4 title, 5 avatar_url, 6 warn_count, 7 xp, 8 level, 9 role,
    // 10 rubika_status, 11 last_synced_at. False when the statement fails.
    bool visitUsersWithRoles(const QString &chatId, const std::function<void(const StatementRow &row)> &visit);
    // The statement of visitUsersWithRoles, for a reader of its own on the same file (the member
    // list reads a large group on a worker thread); its one parameter is the chat id.
    static const char *usersWithRolesSql();
    QString getMemberRole(const QString &chatId, const QString &userId);
    QJsonArray getMembersByRole(const QString &chatId, const QString &role);
    bool isOwner(const QString &chatId, const QString &userId);
    bool isExempt(const QString &chatId, const QString &userId);
    Result<MemberStanding> memberStanding(const QString &chatId, const QString &userId);
};

} // namespace Db
