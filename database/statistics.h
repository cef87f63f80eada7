#pragma once

// The dashboard's totals, sender counts and most active members read `message_sender_counts`
// (messages per group and sender), kept by triggers on `messages` (insert, delete, a changed group
// or sender); the per-day chart counts one range of `idx_messages_chat_time` per local day. A file
// of an older build gains the table, filled from its messages, and the index at its first opening:
// on a file of millions of messages that first start takes some seconds longer.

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
