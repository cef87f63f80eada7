#pragma once

#include "moderation/moderationcontext.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// Moderation of one member of one group, both given by id, as the pages ask for it, and the
// ban and unban requests (also the automatic ones of the warning limit) tracked until the
// Bot API answers them.
class ModerationById : public ModerationPart
{
public:
    static constexpr int kMaxRecentDeletions = 100;

    using ModerationPart::ModerationPart;

    // User ids must be "u0" ids and chats groups or channels the bot manages (a groups row).
    void warnUser(const QString &chatId, const QString &userId);
    void resetWarn(const QString &chatId, const QString &userId);
    void muteUser(const QString &chatId, const QString &userId);
    void unmuteUser(const QString &chatId, const QString &userId);
    void setTitle(const QString &chatId, const QString &userId, const QString &title);
    void removeTitle(const QString &chatId, const QString &userId);
    void deleteRecent(const QString &chatId, int count);
    void transferOwnership(const QString &chatId, const QString &newOwnerId);
    void banUser(const QString &chatId, const QString &userId, const QString &userName);
    void unbanUser(const QString &chatId, const QString &userId, const QString &userName);
    QJsonObject groupStats(const QString &chatId);
    QJsonObject userInfo(const QString &userId);
    QString userRole(const QString &chatId, const QString &userId);
    QJsonArray warningHistory(const QString &chatId, int limit);

    // A ban request for the member; automatic ones reset the warnings once the service took it.
    void requestBanChange(const QString &chatId, const QString &userId, const QString &userName, bool automatic);
    // The answer of a tracked ban or unban request; other request ids are ignored.
    void handleApiResponse(const QString &requestId, const QString &method, bool success, const QString &error);
    // Every request in flight is answered as failed (its client is gone).
    void failPendingRequests();

    // A user id: "u0" followed by ASCII letters or digits.
    static bool isUserId(const QString &userId);

private:
    struct PendingRequest
    {
        QString chatId;
        QString userId;
        QString userName;
        QString action;
        bool automatic = false;
    };
    struct MemberChangeTexts
    {
        QString prefix, suffix, action, details, failure;
    };

    bool isManagedGroup(const QString &chatId);
    // Announces and audits a database change that succeeded; logs the failure text otherwise.
    void applyMemberChange(const QString &chatId, const QString &userId, bool ok, const MemberChangeTexts &texts);
    void requestUnban(const QString &chatId, const QString &userId, const QString &userName);

    QHash<QString, PendingRequest> m_pendingRequests;
};
