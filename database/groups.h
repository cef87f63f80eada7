#pragma once

#include "database/databasecontext.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace Db {

// Groups: their row of settings, changed by name, the content locks and the channels a group
// requires its members to join.
class Groups : public Part
{
public:
    explicit Groups(Context &context) : Part(context) {}

    // The names of the content locks (locktypes.h), each stored in the groups column "lock_" +
    // name.
    static QStringList allowedLockNames();
    bool ensureGroupExists(const QString &chatId, const QString &title = QString());
    QJsonObject getGroup(const QString &chatId);
    QJsonArray getAllGroups();
    bool updateGroupSetting(const QString &chatId, const QString &field, const QVariant &value);
    bool setLock(const QString &chatId, const QString &lockName, bool enabled);
    bool getLock(const QString &chatId, const QString &lockName);
    QJsonObject getAllLocks(const QString &chatId);
    // The lock flags of a groups row as getAllLocks answers them.
    static QJsonObject locksOf(const QJsonObject &group);
    bool setForceJoinEnabled(const QString &chatId, bool enabled);
    bool setForceJoinText(const QString &chatId, const QString &text);
    QJsonArray getRequiredChannels(const QString &chatId);
    bool addRequiredChannel(const QString &groupChatId, const QString &channelChatId, const QString &title);
    bool removeRequiredChannel(const QString &groupChatId, const QString &channelChatId);
    // The chat's groups row with its settings and lock flags; an empty object without one.
    Result<QJsonObject> groupRow(const QString &chatId);
    // The group's required channels as getRequiredChannels lists them.
    Result<QJsonArray> requiredChannelRows(const QString &chatId);
};

} // namespace Db
