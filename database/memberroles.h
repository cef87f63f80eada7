/*
 * Declares the part of the database that changes members' roles, mutes and bans and hands over
 * group ownership, relying on Groups and Members to create the group and user rows a membership
 * needs.
 */
#pragma once

#include "database/databasecontext.h"

#include <QString>

namespace Db {

class Groups;
class Members;

// Member roles and the mute and ban restrictions laid over them.
class MemberRoles : public Part
{
public:
    explicit MemberRoles(Context &context, Groups &groups, Members &members)
        : Part(context), m_groups(groups), m_members(members)
    {
    }

    bool setMemberRole(const QString &chatId, const QString &userId, const QString &role);
    bool removeMemberRole(const QString &chatId, const QString &userId, const QString &role = QString());
    bool muteUser(const QString &chatId, const QString &userId, int durationSec);
    qint64 getMutedUntil(const QString &chatId, const QString &userId);
    bool setMemberBanState(const QString &chatId, const QString &userId, bool banned);
    bool transferGroupOwnership(const QString &chatId, const QString &newOwnerId);

private:
    // Both are references to objects owned elsewhere, so they must outlive this one.
    Groups &m_groups;
    Members &m_members;
};

} // namespace Db
