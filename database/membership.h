#pragma once

#include "database/databasecontext.h"

#include <QString>

namespace Db {

class Groups;
class Members;

// A member's status in a group as the service reports it, with its history, the member's
// synchronisation times, and who a group has seen.
class MembershipStatus : public Part
{
public:
    explicit MembershipStatus(Context &context, Groups &groups, Members &members)
        : Part(context), m_groups(groups), m_members(members)
    {
    }

    bool setRubikaStatus(const QString &chatId, const QString &userId, const QString &status);
    QString getRubikaStatus(const QString &chatId, const QString &userId);
    bool markMemberSynced(const QString &chatId, const QString &userId);
    qint64 getMemberSyncTimestamp(const QString &chatId, const QString &userId);
    void markUserKnown(const QString &chatId, const QString &userId);
    bool isFirstMessage(const QString &chatId, const QString &userId);

private:
    Groups &m_groups;
    Members &m_members;
};

} // namespace Db
