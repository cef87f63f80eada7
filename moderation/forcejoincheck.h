#pragma once

#include "database/groupsettings.h"
#include "moderation/moderationcontext.h"

#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

// The required-channel membership check: holds a message while it asks the Bot API, with
// getChatMember posts of its own, whether the sender is a member of every channel the group
// requires, then lets the message go on, blocks it with a notice, or leaves it to be
// delivered again.
class ForceJoinCheck : public ModerationPart
{
public:
    enum class Start {
        Unchecked,  // no check applies: the message goes on
        Held,       // the check took the update over and acknowledges it later
        ReadFailed, // the channels could not be read: reported, the update is not acknowledged
    };

    static constexpr int kTimeoutMs = 12000;

    // resume takes an update over again once its sender has joined every channel.
    ForceJoinCheck(ModerationContext &context, QNetworkAccessManager *network, QString botApiBaseUrl,
                   std::function<void(const QJsonObject &)> resume);

    // Starts the check of one message, keyed by the pipeline's force-join key.
    Start begin(const QJsonObject &update, const QString &chatId, const QString &senderId, const QString &key,
                const GroupSettings &group);
    // True once for a key whose check passed: the pipeline then skips the check.
    bool takePassed(const QString &key) { return m_passed.remove(key); }
    // Drops every held update, answering it as failed, and aborts the outstanding posts.
    void cancelAll();

private:
    void handleReply(QNetworkReply *reply, const QString &key, const QString &channelName, quint64 generation);
    void abortTimedOut(QNetworkReply *reply);
    void finish(const QString &key, const QString &channelName, bool isMember, const QString &error,
                quint64 generation);

    QNetworkAccessManager *m_network = nullptr;
    std::function<void(const QJsonObject &)> m_resume;
    QString m_botApiBaseUrl;
    QHash<QString, QJsonObject> m_pendingUpdates;
    QHash<QString, QString> m_ackTokens;
    QHash<QString, int> m_remaining;
    QHash<QString, QStringList> m_missingChannels;
    QHash<QString, QStringList> m_failedChecks;
    QHash<QString, QSet<QNetworkReply *>> m_replies;
    QSet<QString> m_passed;
    quint64 m_generation = 0;
};
