#pragma once

#include "database/databasecontext.h"

#include <QJsonArray>
#include <QString>

namespace Db {

class Groups;
class Members;

// Warnings: the permanent history and each member's current counter in a group.
class Warnings : public Part
{
public:
    explicit Warnings(Context &context, Groups &groups, Members &members)
        : Part(context), m_groups(groups), m_members(members)
    {
    }

    // The member's new warning counter, or -1; the moderation bot applies the group's limit.
    int recordWarning(const QString &chatId, const QString &userId, const QString &reason, const QString &moderatorId);
    bool addWarningLog(const QString &chatId, const QString &userId, const QString &reason, const QString &moderatorId);
    int getWarnCount(const QString &chatId, const QString &userId);
    bool resetWarn(const QString &chatId, const QString &userId);
    QJsonArray getWarningHistory(const QString &chatId, const QString &userId);
    QJsonArray getAllWarningHistory(const QString &chatId, int limit = 100);
    // The member's current warning counter; 0 when none.
    Result<int> warningCount(const QString &chatId, const QString &userId);

private:
    Groups &m_groups;
    Members &m_members;
};

} // namespace Db
