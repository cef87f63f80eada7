/*
 * Forwards the policy, rate-limit and endpoint calls of the account manager to m_policies and
 * m_endpoints and hands their results on, partly reshaped into JSON answers. A write that succeeds
 * announces a data change, one that fails announces nothing, and the reads stay silent.
 */
#include "accountanswers.h"
#include "accountmanager.h"

// Policies, rate limits and contact endpoints of the registry face.

QJsonObject AccountManager::accountPolicy(qlonglong accountId) const
{
    return m_policies.policy(accountId);
}

QJsonObject AccountManager::saveAccountPolicy(qlonglong accountId, int dailyCapacity, int campaignCapacity,
                                              int minDelaySeconds, int restAfterMessages, int restDurationSeconds,
                                              const QString &activeFrom, const QString &activeTo, bool enabled,
                                              int rateLimitMaxEvents, int rateLimitCooldownSeconds,
                                              int routeFailureCooldownSeconds)
{
    // Eight of the parameters are ints, five of them in a row, so swapped arguments would still
    // compile; the order here must match the callers'. Nothing is range-checked at this point, and
    // the answer of save goes back unchanged.
    AccountPolicies::Limits limits;
    limits.dailyCapacity = dailyCapacity;
    limits.campaignCapacity = campaignCapacity;
    limits.minDelaySeconds = minDelaySeconds;
    limits.restAfterMessages = restAfterMessages;
    limits.restDurationSeconds = restDurationSeconds;
    limits.activeFrom = activeFrom;
    limits.activeTo = activeTo;
    limits.enabled = enabled;
    limits.rateLimitMaxEvents = rateLimitMaxEvents;
    limits.rateLimitCooldownSeconds = rateLimitCooldownSeconds;
    limits.routeFailureCooldownSeconds = routeFailureCooldownSeconds;
    const QJsonObject answer = m_policies.save(accountId, limits);
    if (answer.value(QStringLiteral("ok")).toBool())
        scheduleDataChanged();
    return answer;
}

QJsonObject AccountManager::recordRateLimitEvent(qlonglong accountId, const QString &detail)
{
    const QJsonObject answer = m_policies.recordRateLimitEvent(accountId, detail);
    // Emitted at once, where the other writers here schedule the signal: directly connected
    // listeners have run before the answer is returned.
    if (answer.value(QStringLiteral("ok")).toBool())
        emit dataChanged();
    return answer;
}

QJsonArray AccountManager::contactEndpoints(qlonglong contactId) const
{
    return m_endpoints.list(contactId);
}

QJsonObject AccountManager::readContactEndpoints(qlonglong contactId) const
{
    // contactEndpoints returns a bare array; this variant keeps the read's Result and supplies the
    // message for a read that failed.
    return listAnswer(m_endpoints.read(contactId),
                      QStringLiteral("تخصیص\u200cهای این مخاطب خوانده نشد؛ پایگاه داده را بررسی کنید."));
}

QJsonObject AccountManager::contactEndpointCount() const
{
    const Result<qint64> count = m_endpoints.activeCount();
    // A failed count must not turn into 0, which would read as "no mappings exist".
    if (!count.ok())
        return failureAnswer(QStringLiteral("شمار نگاشت\u200cها خوانده نشد؛ پایگاه داده را بررسی کنید."));
    return {{QStringLiteral("ok"), true}, {QStringLiteral("count"), count.value()}};
}

QJsonObject AccountManager::setContactEndpoint(qlonglong contactId, qlonglong accountId, const QString &remoteChatId)
{
    const QJsonObject answer = m_endpoints.set(contactId, accountId, remoteChatId);
    if (answer.value(QStringLiteral("ok")).toBool())
        scheduleDataChanged();
    return answer;
}

bool AccountManager::removeContactEndpoint(qlonglong endpointId)
{
    const bool removed = m_endpoints.remove(endpointId);
    if (removed)
        scheduleDataChanged();
    return removed;
}
