#pragma once

#include "database/databasecontext.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace Db {

class Groups;

// Read-only figures of a group: totals, one member's figures, messages per day and the daily
// report. Nothing here writes.
class Statistics : public Part
{
public:
    explicit Statistics(Context &context, Groups &groups) : Part(context), m_groups(groups) {}

    QJsonObject getUserStats(const QString &chatId, const QString &userId);
    QJsonObject getGroupStats(const QString &chatId);
    QJsonObject getDailyReport(const QString &chatId);
    QJsonArray getGroupsWithReportEnabled();
    QJsonArray getDailyMessageStats(const QString &chatId, int days = 7);

private:
    Groups &m_groups;
};

} // namespace Db
