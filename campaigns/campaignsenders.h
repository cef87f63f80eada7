#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

class RiriroVez;

// The accounts that send campaign messages, as the send side asks for them: the account
// registry in the program (RegistrySenders), whatever a test puts in its place. The send side
// never needs the registry's class.
class CampaignSenders
{
public:
    virtual ~CampaignSenders() = default;

    // Every account with its state and policy, as the registry lists them: id, provider_type,
    // status, api_loaded, transport_state, desired_state and the policy_* fields.
    virtual QJsonArray accounts() const = 0;
    // The same rows with only id, provider_type, status, api_loaded, transport_state,
    // desired_state and policy_enabled: what a running campaign's tick decides on.
    virtual QJsonArray sendingAccounts() const { return accounts(); }
    // The Bot API client of a bot account, made on first ask; null for any other id.
    virtual RiriroVez *botClient(qint64 accountId) = 0;
    // Hands a campaign text to the personal outbox: {ok, request_id} or {ok:false, error}.
    virtual QJsonObject sendPersonalText(qint64 accountId, const QString &chatId, const QString &text) = 0;
    // What the outbox knows of one campaign send: {ok, status, error, ...}.
    virtual QJsonObject personalSendStatus(qint64 accountId, const QString &requestId) const = 0;
    // Counts a rate-limit answer against the account, which blocks it once it has too many:
    // {ok, rate_limit_events_today, rate_limit_max_events, rate_limit_until} or {ok:false, error}.
    virtual QJsonObject recordRateLimit(qint64 accountId, const QString &detail) = 0;
};
