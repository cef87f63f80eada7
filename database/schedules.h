#pragma once

#include "database/databasecontext.h"

#include <QJsonArray>
#include <QList>
#include <QString>

namespace Db {

class Groups;

// Scheduled messages, automatic responses and custom commands of a group.
class Schedules : public Part
{
public:
    explicit Schedules(Context &context, Groups &groups) : Part(context), m_groups(groups) {}

    int addScheduledMessage(const QString &chatId, const QString &text, qlonglong scheduledAt,
                            const QString &recurringType, int recurringValue, const QString &label);
    QJsonArray getScheduledMessages(const QString &chatId);
    QJsonArray getPendingScheduledMessages();
    bool markScheduledSent(int id, qlonglong nextScheduledAt);
    bool deleteScheduledMessage(int id);
    QJsonArray getAutoResponses(const QString &chatId);
    // The group's automatic responses in the order of getAutoResponses, with only what a
    // message is matched against; kept between messages until they change.
    QList<AutoResponseRule> autoResponseRules(const QString &chatId);
    bool addAutoResponse(const QString &chatId, const QString &trigger, const QString &response, bool isExact);
    bool removeAutoResponse(int id);
    QJsonArray getCustomCommands(const QString &chatId);
    bool addCustomCommand(const QString &chatId, const QString &command, const QString &response, bool adminOnly);
    bool removeCustomCommand(int id);

private:
    Groups &m_groups;
};

} // namespace Db
