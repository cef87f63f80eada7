/*
 * Keeps one registry row per account, contact and chat id, and answers from it whether a route is
 * to be avoided for now. recordRouteFailure stores an end time for the block, botRouteBlocked
 * compares that time with the clock through blockedAt, and recordRouteSuccess clears it. No job
 * has to lift a block: it lapses when its time passes. All three trim the chat id, so reads and
 * writes meet on the same key.
 */
#include "campaignroutes.h"

#include "accounts/accounttime.h"
#include "campaigncontext.h"
#include "database/botsupport.h"

#include <QDebug>
#include <QSqlQuery>

namespace {

// Ids start at 1, and a blank chat id names no route. Callers treat an unnamed route as not
// blocked and record nothing for it.
bool routeNamed(qint64 accountId, qint64 contactId, const QString &chatId)
{
    return accountId >= 1 && contactId >= 1 && !chatId.trimmed().isEmpty();
}

} // namespace

bool CampaignRoutes::botRouteBlocked(qint64 accountId, qint64 contactId, const QString &chatId) const
{
    if (!routeNamed(accountId, contactId, chatId))
        return false;
    QSqlQuery *query =
        m_context.runKept(QStringLiteral("SELECT status,blocked_until FROM bot_route_registry WHERE account_id=? AND "
                                         "contact_id=? AND chat_id=? LIMIT 1"),
                          {accountId, contactId, chatId.trimmed()});
    if (!query)
        return false;
    const bool found = query->next();
    const QString status = found ? query->value(0).toString() : QString();
    const QString blockedUntil = found ? query->value(1).toString() : QString();
    // The values are copied out first; finishing then releases the read, as the query object
    // outlives this call.
    query->finish();
    return blockedAt(status, blockedUntil, m_context.nowMs());
}

// Both conditions are needed: the status must be unavailable and the end time valid and strictly
// later than nowMs. At the exact end millisecond the route is open again.
bool CampaignRoutes::blockedAt(const QString &status, const QString &blockedUntil, qint64 nowMs)
{
    if (status != QLatin1String("unavailable"))
        return false;
    const QDateTime until = AccountTime::parseIso(blockedUntil);
    return until.isValid() && until.toMSecsSinceEpoch() > nowMs;
}

void CampaignRoutes::recordRouteFailure(qint64 accountId, qint64 contactId, const QString &chatId,
                                        const QString &error) const
{
    if (!routeNamed(accountId, contactId, chatId))
        return;
    const qint64 now = m_context.nowMs();
    // One hour applies when the account has no policy row or it cannot be read. A stored value is
    // held between 0 and seven days: 900000 becomes 604800, and -5 becomes 0.
    qint64 cooldownSecs = 3600;
    {
        QSqlQuery policy(m_context.db);
        if (BotSql::run(
                policy,
                QStringLiteral("SELECT route_failure_cooldown_seconds FROM account_policies WHERE account_id=?"),
                {accountId}) &&
            policy.next())
            cooldownSecs = qBound(qint64(0), policy.value(0).toLongLong(), qint64(604'800));
    }
    const QString failedAt = CampaignTime::isoUtc(now);
    // Seconds become milliseconds here, so 3600 adds 3600000. A cool-down of 0 stores an empty end
    // time, and the failure is still counted.
    const QString blockedUntil = cooldownSecs > 0 ? CampaignTime::isoUtc(now + cooldownSecs * 1000) : QString();
    QSqlQuery write(m_context.db);
    // The upsert relies on a unique key over the three route columns. A first failure stores a
    // count of 1, a later one turns 2 into 3, and last_success_at is left as it was.
    if (!BotSql::run(
            write,
            QStringLiteral("INSERT INTO bot_route_registry(account_id,contact_id,chat_id,status,last_success_at,"
                           "last_failure_at,failure_count,blocked_until,last_error,updated_at) "
                           "VALUES(?,?,?,'unavailable','',?,1,?,?,?) "
                           "ON CONFLICT(account_id,contact_id,chat_id) DO UPDATE SET status='unavailable',"
                           "last_failure_at=excluded.last_failure_at,blocked_until=excluded.blocked_until,"
                           "last_error=excluded.last_error,updated_at=excluded.updated_at,"
                           "failure_count=bot_route_registry.failure_count+1"),
            {accountId, contactId, chatId.trimmed(), failedAt, blockedUntil, error.trimmed(), failedAt}))
        qWarning().noquote() << "[CampaignRoute] failed to persist Bot route failure:" << BotSql::errorText(write);
}

void CampaignRoutes::recordRouteSuccess(qint64 accountId, qint64 contactId, const QString &chatId) const
{
    if (!routeNamed(accountId, contactId, chatId))
        return;
    const QString now = m_context.now();
    QSqlQuery write(m_context.db);
    // On an existing row last_failure_at stays as history, while the count, block and error are
    // reset. A failed write is only logged, so the caller is not told.
    if (!BotSql::run(
            write,
            QStringLiteral("INSERT INTO bot_route_registry(account_id,contact_id,chat_id,status,last_success_at,"
                           "last_failure_at,failure_count,blocked_until,last_error,updated_at) "
                           "VALUES(?,?,?,'verified',?,'',0,'','',?) "
                           "ON CONFLICT(account_id,contact_id,chat_id) DO UPDATE SET status='verified',"
                           "last_success_at=excluded.last_success_at,updated_at=excluded.updated_at,"
                           "failure_count=0,blocked_until='',last_error=''"),
            {accountId, contactId, chatId.trimmed(), now, now}))
        qWarning().noquote() << "[CampaignRoute] failed to persist Bot route success:" << BotSql::errorText(write);
}
