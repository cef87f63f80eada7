#pragma once

#include "moderation/moderationcontext.h"

#include <QHash>
#include <QString>

// Ban and unban requests (also the automatic ones of the warning limit) tracked until the
// Bot API answers them: the member's ban state, the audit row and the goodbye follow a
// request the service took; a refusal or a client that goes is reported as a failure.
class BanRequests : public ModerationPart
{
public:
    using ModerationPart::ModerationPart;

    // A ban request for the member; automatic ones reset the warnings once the service took it.
    void requestBan(const QString &chatId, const QString &userId, const QString &userName, bool automatic);
    void requestUnban(const QString &chatId, const QString &userId, const QString &userName);
    // The answer of a tracked ban or unban request; other request ids are ignored.
    void handleApiResponse(const QString &requestId, const QString &method, bool success, const QString &error);
    // Every request in flight is answered as failed (its client is gone).
    void failPendingRequests();

private:
    struct PendingRequest
    {
        QString chatId;
        QString userId;
        QString userName;
        QString action;
        bool automatic = false;
    };

    // Sends the request and tracks it; nothing is sent without a client, a database, a group
    // or a user.
    void send(const QString &method, const QString &prefix, const PendingRequest &request);

    QHash<QString, PendingRequest> m_pendingRequests;
};
