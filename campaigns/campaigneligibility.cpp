#include "campaigneligibility.h"

#include "campaignframe.h"
#include "campaignsendpolicy.h"

#include "database/botsupport.h"

#include <QSqlQuery>

namespace {

const QString kPolicyOn = QStringLiteral("COALESCE((SELECT p.enabled FROM account_policies p WHERE p.account_id=ca.id),1)=1");

QString botsClause()
{
    return QStringLiteral(" AND EXISTS(SELECT 1 FROM communication_accounts ca WHERE ca.id=e.account_id AND "
                          "ca.provider_type='rubika_bot_api' AND ca.status='verified' AND %1)")
        .arg(kPolicyOn);
}

QString readyEither()
{
    return QStringLiteral("((ca.provider_type='rubika_bot_api' AND ca.status='verified') OR "
                          "(ca.provider_type='rubika_user_account' AND ca.status='verified' AND "
                          "ca.transport_state='connected' AND ca.desired_state='online'))");
}

} // namespace

QString CampaignEligibility::chatExpression(const Campaign &campaign, QVariantList *values)
{
    if (campaign.mode == QLatin1String("users"))
        return QStringLiteral("NULLIF(c.chat_id,'')");
    QString condition = QStringLiteral("e.status='active' AND e.remote_chat_id<>''");
    if (campaign.mode == QLatin1String("selected")) {
        condition += QStringLiteral(" AND EXISTS(SELECT 1 FROM campaign_connections cc JOIN communication_accounts ca "
                                    "ON ca.id=cc.account_id WHERE cc.campaign_id=? AND cc.account_id=e.account_id AND "
                                    "cc.enabled=1 AND %1 AND %2)")
                         .arg(kPolicyOn, readyEither());
        values->append(campaign.id);
    } else if (campaign.mode == QLatin1String("bots")) {
        condition += botsClause();
    } else {
        condition += QStringLiteral(" AND EXISTS(SELECT 1 FROM communication_accounts ca WHERE ca.id=e.account_id AND "
                                    "%1 AND %2)")
                         .arg(kPolicyOn, readyEither());
    }
    if (campaign.withMedia)
        condition += botsClause();
    // A bot can address only user, group and channel ids.
    condition += QStringLiteral(" AND EXISTS(SELECT 1 FROM communication_accounts endpoint_ca WHERE "
                                "endpoint_ca.id=e.account_id AND (endpoint_ca.provider_type<>'rubika_bot_api' OR "
                                "substr(e.remote_chat_id,1,2) IN ('u0','g0','c0')))");
    return QStringLiteral("COALESCE(NULLIF((SELECT e.remote_chat_id FROM contact_endpoints e WHERE e.contact_id=c.id "
                          "AND %1 ORDER BY e.id DESC LIMIT 1),''),NULLIF(c.chat_id,''))")
        .arg(condition);
}

Result<bool> CampaignEligibility::recentRecipients(int days, QSet<qint64> *contacts, QSet<QString> *keys) const
{
    if (days < 1)
        return true;
    const qint64 cutoffMs = (m_frame.nowMs() / 1000 - qint64(days) * 86'400) * 1000;
    QSqlQuery query(m_frame.db);
    query.setForwardOnly(true);
    if (!BotSql::run(query,
                     QStringLiteral("SELECT contact_id,recipient_key,chat_id_snapshot FROM campaign_queue WHERE "
                                    "status='sent' AND sent_at>=? AND (recipient_key<>'' OR chat_id_snapshot<>'' OR "
                                    "contact_id>0)"),
                     {CampaignTime::isoUtc(cutoffMs)}))
        return Result<bool>::failed(BotSql::errorText(query));
    while (query.next()) {
        const qint64 contact = query.value(0).toLongLong();
        if (contact > 0)
            contacts->insert(contact);
        QString key = query.value(1).toString().trimmed();
        if (key.isEmpty())
            key = CampaignSendPolicy::recipientKey(query.value(2).toString(), QString());
        if (!key.isEmpty())
            keys->insert(key);
    }
    if (BotSql::stepFailed(query))
        return Result<bool>::failed(BotSql::errorText(query));
    return true;
}

Result<CampaignEligibility::Count> CampaignEligibility::count(const Campaign &campaign, bool keepRecipients,
                                                              Failure *failure) const
{
    const auto fail = [failure](Failure kind, const QString &text) {
        if (failure)
            *failure = kind;
        return Result<Count>::failed(text);
    };
    QSet<qint64> recentContacts;
    QSet<QString> recentKeys;
    const Result<bool> window = recentRecipients(campaign.frequencyDays, &recentContacts, &recentKeys);
    if (!window.ok())
        return fail(Failure::FrequencyWindow, window.error());

    QVariantList values;
    const QString chat = chatExpression(campaign, &values);
    values << campaign.id << campaign.segment << campaign.segment;
    QSqlQuery query(m_frame.db);
    query.setForwardOnly(true);
    if (!BotSql::run(query,
                     QStringLiteral("SELECT c.id,c.name,c.phone,%1 FROM campaign_contacts c WHERE c.suppressed=0 AND "
                                    "EXISTS(SELECT 1 FROM campaign_audience_members am WHERE am.campaign_id=? AND "
                                    "am.contact_id=c.id AND am.enabled=1) AND (?='all' OR c.segment=?) ORDER BY c.id")
                         .arg(chat),
                     values))
        return fail(Failure::Audience, BotSql::errorText(query));
    Count result;
    QSet<QString> taken;
    while (query.next()) {
        const QString chatId = query.value(3).toString().trimmed();
        if (chatId.isEmpty())
            continue;
        const QString key = CampaignSendPolicy::recipientKey(chatId, query.value(2).toString());
        if (key.isEmpty() || taken.contains(key))
            continue;
        const qint64 contactId = query.value(0).toLongLong();
        if (recentContacts.contains(contactId) || recentKeys.contains(key)) {
            ++result.frequencyExcluded;
            continue;
        }
        taken.insert(key);
        ++result.eligible;
        const QString name = query.value(1).toString();
        if (result.sampleName.isEmpty() && !name.isEmpty())
            result.sampleName = name;
        if (keepRecipients)
            result.recipients.append({contactId, name, chatId, key});
    }
    if (BotSql::stepFailed(query))
        return fail(Failure::Audience, BotSql::errorText(query));
    if (failure)
        *failure = Failure::None;
    return result;
}
