#pragma once

#include "moderation/moderationcontext.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

class BanRequests;

// Moderation of one member of one group, both given by id, as the pages ask for it. Bans and
// unbans, which wait for the Bot API, go to the ban requests.
class ModerationById : public ModerationPart
{
public:
    static constexpr int kMaxRecentDeletions = 100;

    ModerationById(ModerationContext &context, BanRequests &bans) : ModerationPart(context), m_bans(bans) {}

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

    // A user id: "u0" followed by ASCII letters or digits.
    static bool isUserId(const QString &userId);

private:
    struct MemberChangeTexts
    {
        QString prefix, suffix, action, details, failure;
    };

    bool isManagedGroup(const QString &chatId);
    // Announces and audits a database change that succeeded; logs the failure text otherwise.
    void applyMemberChange(const QString &chatId, const QString &userId, bool ok, const MemberChangeTexts &texts);

    BanRequests &m_bans;
};
