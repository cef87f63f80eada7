#pragma once

#include <QString>

class CampaignContext;

// The bot route registry (bot_route_registry): for each bot account, contact and chat id,
// whether the Bot API last accepted or rejected a campaign message on that route. A rejected
// route stays out of use for the account's route cool-down.
class CampaignRoutes
{
public:
    explicit CampaignRoutes(const CampaignContext &context) : m_context(context) {}

    // The route is "unavailable" and its cool-down has not run out; a failed read is not blocked.
    bool botRouteBlocked(qint64 accountId, qint64 contactId, const QString &chatId) const;
    // The same answer from a route's stored status and blocked_until, at nowMs.
    static bool blockedAt(const QString &status, const QString &blockedUntil, qint64 nowMs);
    // A rejection: "unavailable", counted, blocked for the account's route cool-down.
    void recordRouteFailure(qint64 accountId, qint64 contactId, const QString &chatId, const QString &error) const;
    // An accepted send: "verified", the failure count and block cleared.
    void recordRouteSuccess(qint64 accountId, qint64 contactId, const QString &chatId) const;

private:
    const CampaignContext &m_context;
};
