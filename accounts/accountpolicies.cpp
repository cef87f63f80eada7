#include "accountpolicies.h"

#include "accountanswers.h"
#include "accountstore.h"
#include "accounttime.h"
#include "database/botsupport.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTimeZone>
#include <algorithm>

namespace {

const QString kInvalidId = QStringLiteral("شناسه اتصال نامعتبر است.");
const QString kNoPolicy = QStringLiteral("سیاست ارسال این اتصال پیدا نشد.");
const QString kNoRatePolicy = QStringLiteral("سیاست محدودیت نرخ این اتصال پیدا نشد.");
const QString kBadTimes = QStringLiteral("بازه زمانی فعالیت معتبر نیست.");
const QString kNoAccount = QStringLiteral("اتصال پیدا نشد.");

int clampTo(int value, int high)
{
    return value < 1 ? 0 : std::min(value, high);
}

} // namespace

QString AccountPolicies::normalizedTime(const QString &typed)
{
    static const QRegularExpression time(QStringLiteral("^([01]?\\d|2[0-3]):([0-5]\\d)$"));
    const auto match = time.match(typed.trimmed());
    if (!match.hasMatch())
        return QString();
    return QStringLiteral("%1:%2").arg(match.captured(1).toInt(), 2, 10, QLatin1Char('0')).arg(match.captured(2));
}

AccountPolicies::Limits AccountPolicies::bounded(Limits l)
{
    l.dailyCapacity = clampTo(l.dailyCapacity, 1000000);
    l.campaignCapacity = clampTo(l.campaignCapacity, 1000000);
    if (l.dailyCapacity > 0 && l.campaignCapacity > 0)
        l.campaignCapacity = std::min(l.campaignCapacity, l.dailyCapacity);
    l.minDelaySeconds = clampTo(l.minDelaySeconds, 86400);
    l.restDurationSeconds = clampTo(l.restDurationSeconds, 86400);
    l.rateLimitCooldownSeconds = clampTo(l.rateLimitCooldownSeconds, 86400);
    l.rateLimitMaxEvents = clampTo(l.rateLimitMaxEvents, 1000000);
    l.routeFailureCooldownSeconds = clampTo(l.routeFailureCooldownSeconds, 604800);
    l.restAfterMessages = clampTo(l.restAfterMessages, l.dailyCapacity > 0 ? l.dailyCapacity : 1000000);
    return l;
}

QJsonObject AccountPolicies::policy(qint64 accountId) const
{
    if (accountId < 1 || !m_store->isOpen())
        return failureAnswer(kInvalidId);
    QSqlQuery q(m_store->database());
    if (!BotSql::run(q,
                     QStringLiteral("SELECT account_id, enabled, daily_capacity, campaign_capacity, "
                                    "min_delay_seconds, rest_after_messages, rest_duration_seconds, "
                                    "active_from, active_to, sent_today, last_sent_at, rest_until, "
                                    "updated_at, rate_limit_max_events, rate_limit_cooldown_seconds, "
                                    "rate_limit_events_today, rate_limit_events_date, rate_limit_until, "
                                    "route_failure_cooldown_seconds FROM account_policies "
                                    "WHERE account_id = ?"),
                     {accountId}))
        return failureAnswer(BotSql::errorText(q));
    if (!q.next())
        return failureAnswer(kNoPolicy);
    auto num = [&q](int i) { return q.value(i).toLongLong(); };
    auto str = [&q](int i) { return q.value(i).isNull() ? QString() : q.value(i).toString(); };
    return {
        {QStringLiteral("ok"), true},
        {QStringLiteral("account_id"), num(0)},
        {QStringLiteral("enabled"), num(1) != 0},
        {QStringLiteral("daily_capacity"), num(2)},
        {QStringLiteral("campaign_capacity"), num(3)},
        {QStringLiteral("min_delay_seconds"), num(4)},
        {QStringLiteral("rest_after_messages"), num(5)},
        {QStringLiteral("rest_duration_seconds"), num(6)},
        {QStringLiteral("active_from"), str(7)},
        {QStringLiteral("active_to"), str(8)},
        // The count belongs to the local day of the last send.
        {QStringLiteral("sent_today"), AccountTime::countToday(num(9), str(10), m_clock->nowMs())},
        {QStringLiteral("last_sent_at"), str(10)},
        {QStringLiteral("rest_until"), str(11)},
        {QStringLiteral("updated_at"), str(12)},
        {QStringLiteral("rate_limit_max_events"), num(13)},
        {QStringLiteral("rate_limit_cooldown_seconds"), num(14)},
        {QStringLiteral("rate_limit_events_today"), num(15)},
        {QStringLiteral("rate_limit_events_date"), str(16)},
        {QStringLiteral("rate_limit_until"), str(17)},
        {QStringLiteral("route_failure_cooldown_seconds"), num(18)},
    };
}

QJsonObject AccountPolicies::save(qint64 accountId, Limits limits)
{
    if (accountId < 1 || !m_store->isOpen())
        return failureAnswer(kInvalidId);
    const QString from = normalizedTime(limits.activeFrom);
    const QString to = normalizedTime(limits.activeTo);
    if (from.isEmpty() || to.isEmpty())
        return failureAnswer(kBadTimes);
    const auto account = m_store->row(accountId);
    if (!account.ok())
        return failureAnswer(account.error());
    if (account.value().id == 0)
        return failureAnswer(kNoAccount);

    const Limits l = bounded(limits);
    const QString now = m_store->nowIso();
    BotSql::ImmediateTransaction transaction(m_store->database());
    if (!transaction.begin())
        return failureAnswer(transaction.errorText());
    QSqlQuery q(m_store->database());
    // An upsert, not a replacement: the campaign's counters (sent today, rest, rate-limit
    // events) belong to the running sends and survive an edit of the limits.
    if (!BotSql::run(
            q,
            QStringLiteral("INSERT INTO account_policies (account_id, enabled, daily_capacity, campaign_capacity, "
                           "min_delay_seconds, rest_after_messages, rest_duration_seconds, active_from, active_to, "
                           "rate_limit_max_events, rate_limit_cooldown_seconds, route_failure_cooldown_seconds, "
                           "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                           "ON CONFLICT(account_id) DO UPDATE SET enabled = excluded.enabled, "
                           "daily_capacity = excluded.daily_capacity, campaign_capacity = excluded.campaign_capacity, "
                           "min_delay_seconds = excluded.min_delay_seconds, "
                           "rest_after_messages = excluded.rest_after_messages, "
                           "rest_duration_seconds = excluded.rest_duration_seconds, "
                           "active_from = excluded.active_from, active_to = excluded.active_to, "
                           "rate_limit_max_events = excluded.rate_limit_max_events, "
                           "rate_limit_cooldown_seconds = excluded.rate_limit_cooldown_seconds, "
                           "route_failure_cooldown_seconds = excluded.route_failure_cooldown_seconds, "
                           "updated_at = excluded.updated_at"),
            {accountId, l.enabled ? 1 : 0, l.dailyCapacity, l.campaignCapacity, l.minDelaySeconds, l.restAfterMessages,
             l.restDurationSeconds, from, to, l.rateLimitMaxEvents, l.rateLimitCooldownSeconds,
             l.routeFailureCooldownSeconds, now}))
        return failureAnswer(BotSql::errorText(q));
    const QString detail = QStringLiteral("enabled=%1,daily=%2,campaign=%3,min_delay=%4,rest_after=%5,rest_duration=%6,"
                                          "active=%7-%8,rate_max=%9,rate_cooldown=%10,route_cooldown=%11")
                               .arg(l.enabled ? 1 : 0)
                               .arg(l.dailyCapacity)
                               .arg(l.campaignCapacity)
                               .arg(l.minDelaySeconds)
                               .arg(l.restAfterMessages)
                               .arg(l.restDurationSeconds)
                               .arg(from, to)
                               .arg(l.rateLimitMaxEvents)
                               .arg(l.rateLimitCooldownSeconds)
                               .arg(l.routeFailureCooldownSeconds);
    if (!m_store->recordEvent(accountId, QStringLiteral("policy_updated"), detail))
        return failureAnswer(m_store->lastError());
    if (!transaction.commit())
        return failureAnswer(transaction.errorText());
    return policy(accountId);
}

QJsonObject AccountPolicies::recordRateLimitEvent(qint64 accountId, const QString &detail)
{
    if (accountId < 1 || !m_store->isOpen())
        return failureAnswer(kInvalidId);
    BotSql::ImmediateTransaction transaction(m_store->database());
    if (!transaction.begin())
        return failureAnswer(transaction.errorText());
    QSqlQuery q(m_store->database());
    if (!BotSql::run(q,
                     QStringLiteral("SELECT rate_limit_max_events, rate_limit_cooldown_seconds, "
                                    "rate_limit_events_today, COALESCE(rate_limit_events_date, '') "
                                    "FROM account_policies WHERE account_id = ?"),
                     {accountId}))
        return failureAnswer(BotSql::errorText(q));
    if (!q.next())
        return failureAnswer(kNoRatePolicy);
    const qint64 stored = q.value(0).toLongLong();
    const qint64 maxEvents = stored < 1 ? 0 : stored;
    const qint64 cooldown = std::clamp<qint64>(q.value(1).toLongLong(), 0, 86400);
    const qint64 before = q.value(2).toLongLong();
    const QString date = q.value(3).toString();
    q.finish();

    const QDateTime nowLocal = QDateTime::fromMSecsSinceEpoch(m_clock->nowMs()).toLocalTime();
    const QString today = nowLocal.date().toString(QStringLiteral("yyyy-MM-dd"));
    const qint64 events = date == today ? before + 1 : 1;
    const qint64 untilMs = maxEvents > 0 && events >= maxEvents
                               ? QDateTime(nowLocal.date().addDays(1), QTime(0, 0)).toMSecsSinceEpoch()
                               : m_clock->nowMs() + cooldown * 1000;
    const QString until = AccountTime::isoFromMs(untilMs);
    const QString now = m_store->nowIso();

    if (!BotSql::run(q,
                     QStringLiteral("UPDATE account_policies SET rate_limit_events_today = ?, "
                                    "rate_limit_events_date = ?, rate_limit_until = ?, updated_at = ? "
                                    "WHERE account_id = ?"),
                     {events, today, until, now, accountId}))
        return failureAnswer(BotSql::errorText(q));
    if (!m_store->recordEvent(accountId, QStringLiteral("rate_limit"),
                              QStringLiteral("events_today=%1,max=%2,cooldown_seconds=%3,until=%4; %5")
                                  .arg(events)
                                  .arg(maxEvents)
                                  .arg(cooldown)
                                  .arg(until, detail)))
        return failureAnswer(m_store->lastError());
    if (!transaction.commit())
        return failureAnswer(transaction.errorText());
    return policy(accountId);
}
