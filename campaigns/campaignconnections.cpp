/*
 * Lists the sending accounts with their policies and stores, for a draft campaign, which of them
 * it uses, its connection mode and its frequency cap. The list is one query whose shared column
 * and provider texts are completed for a given campaign or for none. Both setters check their
 * input first, write while the campaign is an unapproved draft, and then add an audit row. They
 * answer with a JSON object that holds either the stored values or a failure text.
 */
#include "campaignconnections.h"

#include "accounts/accountschema.h"
#include "accounts/accounttime.h"
#include "campaignaudit.h"
#include "campaigncontext.h"
#include "database/botsupport.h"

#include <QSqlQuery>

namespace {

// These are result columns 0 to 13, and the trailing comma lets list() add the enabled flag as 14
// and last_sent_at as 15. A column inserted here shifts the indexes read there. The COALESCE
// values stand in for an account without a policy row, which is listed as enabled with 60 a day,
// 60 per campaign and a 300 second cooldown.
const QString kListColumns =
    QStringLiteral("SELECT a.id,a.name,a.provider_type,a.status,a.transport_state,a.auth_state,COALESCE(p.enabled,1),"
                   "COALESCE(p.daily_capacity,60),COALESCE(p.campaign_capacity,60),COALESCE(p.sent_today,0),"
                   "COALESCE(p.min_delay_seconds,%1),COALESCE(p.rate_limit_max_events,0),"
                   "COALESCE(p.rate_limit_cooldown_seconds,300),COALESCE(p.rate_limit_events_today,0),")
        .arg(AccountSchema::kDefaultMinDelaySeconds);
// Appended straight after the joins, so the leading space is needed to keep the SQL words apart.
const QString kProviders =
    QStringLiteral(" WHERE a.provider_type IN ('rubika_bot_api','rubika_user_account') ORDER BY a.id DESC");

} // namespace

// The check for setDeliveryOptions: " Pool " becomes "pool" and passes, while an unlisted word
// comes back empty, which the caller takes as a refusal.
QString CampaignConnections::normalizedMode(const QString &mode)
{
    const QString normalized = mode.trimmed().toLower();
    static const QStringList modes{QStringLiteral("pool"), QStringLiteral("selected"), QStringLiteral("bots"),
                                   QStringLiteral("users")};
    return modes.contains(normalized) ? normalized : QString();
}

QJsonArray CampaignConnections::list(qint64 campaignId) const
{
    QJsonArray connections;
    QSqlQuery query(m_context.db);
    query.setForwardOnly(true);
    // The campaign id sits in the join condition, not in WHERE, so an account without a row for
    // this campaign still appears, with enabled 0. The query without a campaign selects a constant
    // 0 in that place, which keeps the column positions equal for the one reading loop.
    const bool ran =
        campaignId >= 1
            ? BotSql::run(query,
                          kListColumns +
                              QStringLiteral("COALESCE(cc.enabled,0),COALESCE(p.last_sent_at,'') "
                                             "FROM communication_accounts a "
                                             "LEFT JOIN account_policies p ON p.account_id=a.id "
                                             "LEFT JOIN campaign_connections cc ON cc.account_id=a.id "
                                             "AND cc.campaign_id=?") +
                              kProviders,
                          {campaignId})
            : BotSql::run(query, kListColumns +
                                     QStringLiteral("0,COALESCE(p.last_sent_at,'') FROM communication_accounts a "
                                                    "LEFT JOIN account_policies p ON p.account_id=a.id") +
                                     kProviders);
    if (!ran)
        return connections;
    while (query.next())
        connections.append(QJsonObject{
            {QStringLiteral("id"), query.value(0).toLongLong()},
            {QStringLiteral("name"), query.value(1).toString()},
            {QStringLiteral("provider_type"), query.value(2).toString()},
            {QStringLiteral("status"), query.value(3).toString()},
            {QStringLiteral("transport_state"), query.value(4).toString()},
            {QStringLiteral("auth_state"), query.value(5).toString()},
            {QStringLiteral("policy_enabled"), query.value(6).toInt() != 0},
            {QStringLiteral("daily_capacity"), query.value(7).toInt()},
            {QStringLiteral("campaign_capacity"), query.value(8).toInt()},
            // The count belongs to the local day of the last send.
            {QStringLiteral("sent_today"),
             int(AccountTime::countToday(query.value(9).toLongLong(), query.value(15).toString(), m_context.nowMs()))},
            {QStringLiteral("min_delay_seconds"), query.value(10).toInt()},
            {QStringLiteral("rate_limit_max_events"), query.value(11).toInt()},
            {QStringLiteral("rate_limit_cooldown_seconds"), query.value(12).toInt()},
            {QStringLiteral("rate_limit_events_today"), query.value(13).toInt()},
            {QStringLiteral("enabled"), query.value(14).toInt() != 0},
        });
    // A read that breaks off midway gives an empty list, so a partial one is not taken for the
    // full set of accounts.
    if (BotSql::stepFailed(query))
        return {};
    return connections;
}

QJsonObject CampaignConnections::setEnabled(qint64 campaignId, qint64 accountId, bool enabled)
{
    if (campaignId < 1 || accountId < 1)
        return CampaignResult::failure(QStringLiteral("کمپین یا اتصال نامعتبر است."));
    QSqlQuery campaign(m_context.db);
    // A failed read, an unknown campaign, a status other than draft and an approved draft all end
    // in the same refusal.
    if (!BotSql::run(campaign, QStringLiteral("SELECT status,approved FROM campaigns WHERE id=?"), {campaignId}) ||
        !campaign.next() || campaign.value(0).toString() != QLatin1String("draft") ||
        campaign.value(1).toLongLong() != 0)
        return CampaignResult::failure(QStringLiteral("انتخاب اتصالات فقط برای پیش\u200cنویس کمپین ممکن است."));
    // Ends the read statement, so it is not still open on this connection when the upsert writes.
    campaign.finish();
    QSqlQuery account(m_context.db);
    // The row's existence is what counts here; neither the account's provider type nor its status
    // is tested.
    if (!BotSql::run(account,
                     QStringLiteral("SELECT provider_type,status FROM communication_accounts WHERE id=? LIMIT 1"),
                     {accountId}) ||
        !account.next())
        return CampaignResult::failure(QStringLiteral("اتصال پیدا نشد."));
    account.finish();
    const QString now = m_context.now();
    QSqlQuery upsert(m_context.db);
    // One row per campaign and account: a repeated call updates enabled and updated_at and keeps
    // the first created_at. Disabling stores 0 and does not delete the row.
    if (!BotSql::run(upsert,
                     QStringLiteral("INSERT INTO campaign_connections(campaign_id,account_id,enabled,created_at,"
                                    "updated_at) VALUES(?,?,?,?,?) ON CONFLICT(campaign_id,account_id) DO UPDATE "
                                    "SET enabled=excluded.enabled,updated_at=excluded.updated_at"),
                     {campaignId, accountId, enabled ? 1 : 0, now, now}))
        return CampaignResult::failure(BotSql::errorText(upsert));
    // Written after the choice is stored, and its result is not checked: the choice stands even
    // when the audit row fails.
    CampaignAudit::write(m_context, campaignId, 0,
                         enabled ? QStringLiteral("campaign_connection_enabled")
                                 : QStringLiteral("campaign_connection_disabled"),
                         QString::number(accountId));
    return {
        {QStringLiteral("ok"), true}, {QStringLiteral("account_id"), accountId}, {QStringLiteral("enabled"), enabled}};
}

QJsonObject CampaignConnections::setDeliveryOptions(qint64 campaignId, const QString &connectionMode,
                                                    int frequencyCapDays)
{
    if (campaignId < 1)
        return CampaignResult::failure(QStringLiteral("شناسه کمپین نامعتبر است."));
    const QString mode = normalizedMode(connectionMode);
    if (mode.isEmpty())
        return CampaignResult::failure(QStringLiteral("حالت اتصال نامعتبر است."));
    // Out of range values are clamped, not refused: -5 is stored as 0 and 400 as 365. The answer
    // carries the clamped value, so the caller can show what was stored.
    const int cap = qBound(0, frequencyCapDays, 365);
    // The draft condition is part of the update itself, so no approval can slip in between a check
    // and the write.
    if (!m_context.exec(QStringLiteral("UPDATE campaigns SET connection_mode=?,frequency_cap_days=? "
                                       "WHERE id=? AND status='draft' AND approved=0"),
                        {mode, cap, campaignId}))
        return CampaignResult::failure(QStringLiteral("تنظیم سیاست ارسال کمپین ناموفق بود."));
    // The statement also succeeds when it matches no row, so the count tells whether an unapproved
    // draft with this id existed. It has to be read before the audit row is written, because that
    // insert would replace the count.
    if (m_context.changes() != 1)
        return CampaignResult::failure(QStringLiteral("فقط پیش\u200cنویس تأییدنشده قابل تنظیم است."));
    CampaignAudit::write(m_context, campaignId, 0, QStringLiteral("campaign_delivery_options_updated"),
                         QStringLiteral("mode=%1;frequency_days=%2").arg(mode).arg(cap));
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("connection_mode"), mode},
            {QStringLiteral("frequency_cap_days"), cap}};
}
