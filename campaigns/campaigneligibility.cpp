#include "campaigneligibility.h"

#include "campaigncontext.h"
#include "campaignphone.h"
#include "campaignsendpolicy.h"
#include "database/botsupport.h"
#include "database/statementrows.h"

#include <QSqlQuery>
#include <sqlite3.h>

namespace {

// A byte that no trimming removes from the end of a text.
bool plainEnd(char byte)
{
    return byte > ' ' && byte < 0x7f;
}

QString placeholders(int n)
{
    QStringList marks;
    for (int i = 0; i < n; ++i)
        marks << QStringLiteral("?");
    return marks.join(QLatin1Char(','));
}

} // namespace

Result<CampaignEligibility::Routes> CampaignEligibility::routes(const Campaign &campaign) const
{
    const QString policyOn =
        QStringLiteral("COALESCE((SELECT p.enabled FROM account_policies p WHERE p.account_id=ca.id),1)=1");
    const QString readyBot = QStringLiteral("(ca.provider_type='rubika_bot_api' AND ca.status='verified')");
    const QString readyEither =
        QStringLiteral("(%1 OR (ca.provider_type='rubika_user_account' AND ca.status='verified' AND "
                       "ca.transport_state='connected' AND ca.desired_state='online'))")
            .arg(readyBot);
    QString condition = policyOn;
    QVariantList values;
    if (campaign.mode == QLatin1String("selected")) {
        condition += QStringLiteral(" AND EXISTS(SELECT 1 FROM campaign_connections cc WHERE cc.campaign_id=? AND "
                                    "cc.account_id=ca.id AND cc.enabled=1) AND ") +
                     readyEither;
        values << campaign.id;
    } else if (campaign.mode == QLatin1String("bots")) {
        condition += QStringLiteral(" AND ") + readyBot;
    } else {
        condition += QStringLiteral(" AND ") + readyEither;
    }
    if (campaign.withMedia)
        condition += QStringLiteral(" AND ") + readyBot;
    QSqlQuery query(m_context.db);
    if (!BotSql::run(
            query,
            QStringLiteral("SELECT ca.id,ca.provider_type FROM communication_accounts ca WHERE %1 ORDER BY ca.id")
                .arg(condition),
            values))
        return Result<Routes>::failed(BotSql::errorText(query));
    Routes found;
    while (query.next())
        (query.value(1).toString() == QLatin1String("rubika_bot_api") ? found.bots : found.others)
            .append(query.value(0).toLongLong());
    if (BotSql::stepFailed(query))
        return Result<Routes>::failed(BotSql::errorText(query));
    return found;
}

QString CampaignEligibility::chatExpression(const Campaign &campaign, const Routes &routes, QVariantList *values)
{
    if (campaign.mode == QLatin1String("users") || (routes.bots.isEmpty() && routes.others.isEmpty()))
        return QStringLiteral("NULLIF(c.chat_id,'')");
    QStringList accounts;
    if (!routes.others.isEmpty()) {
        accounts << QStringLiteral("e.account_id IN (%1)").arg(placeholders(routes.others.size()));
        for (const qint64 id : routes.others)
            values->append(id);
    }
    if (!routes.bots.isEmpty()) {
        // A bot can address only the chat ids a bot reaches.
        accounts << QStringLiteral("(e.account_id IN (%1) AND %2)")
                        .arg(placeholders(routes.bots.size()),
                             CampaignSendPolicy::botChatSql(QStringLiteral("e.remote_chat_id")));
        for (const qint64 id : routes.bots)
            values->append(id);
    }
    // The endpoint's id is never empty (the lookup passes over empty ones), so it needs no
    // NULLIF of its own: a copy of the text fewer for every contact.
    return QStringLiteral("COALESCE((SELECT e.remote_chat_id FROM contact_endpoints e WHERE e.contact_id=c.id AND "
                          "e.status='active' AND e.remote_chat_id<>'' AND (%1) ORDER BY e.id DESC LIMIT 1),"
                          "NULLIF(c.chat_id,''))")
        .arg(accounts.join(QStringLiteral(" OR ")));
}

QString CampaignEligibility::audienceSql(const QString &chat)
{
    // The contacts come from the campaign's enabled audience (one row a contact) in contact
    // order, each found by its id: the CROSS JOIN keeps the audience the outer loop. Left to
    // itself, the planner walks the whole contact book of a large audience and searches the
    // audience's index for every contact, which cost more than the rest of the read; found by
    // id, contacts that follow one another take a step of the table's cursor each.
    return QStringLiteral(
               "SELECT c.id,c.name,c.phone,%1,c.phone_canonical FROM campaign_audience_members am CROSS JOIN "
               "campaign_contacts c ON c.id=am.contact_id WHERE am.campaign_id=? AND am.enabled=1 AND "
               "c.suppressed=0 AND (?='all' OR c.segment=?) ORDER BY am.contact_id")
        .arg(chat);
}

Result<bool> CampaignEligibility::recentRecipients(int days, QSet<qint64> *contacts, QSet<QString> *keys) const
{
    if (days < 1)
        return true;
    const qint64 cutoffMs = (m_context.nowMs() / 1000 - qint64(days) * 86'400) * 1000;
    QSqlQuery query(m_context.db);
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
                                                              Failure *failure, bool firstOnly,
                                                              const Watch *watch) const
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

    const Result<Routes> usable = routes(campaign);
    if (!usable.ok())
        return fail(Failure::Audience, usable.error());
    QVariantList values;
    const QString chat = chatExpression(campaign, usable.value(), &values);
    values << campaign.id << campaign.segment << campaign.segment;
    // Stepped on SQLite's handle: an approval reads every selected contact, and a QVariant per
    // value would cost more than the statement.
    HandleStatement query(m_context.db, audienceSql(chat));
    if (!query.prepared())
        return fail(Failure::Audience, query.errorText());
    for (int i = 0; i < values.size(); ++i)
        query.bind(i + 1, values.at(i));
    const bool capped = !recentContacts.isEmpty() || !recentKeys.isEmpty();
    const bool handedOn = watch && watch->accept;
    Count result;
    // The keys as UTF-8: a kept canonical phone becomes its key without a text in between.
    QSet<QByteArray> taken;
    if (watch && watch->expectedRows > 0) {
        taken.reserve(watch->expectedRows);
        if (keepRecipients && !handedOn)
            result.recipients.reserve(watch->expectedRows);
    }
    static const QByteArray phonePrefix = QByteArrayLiteral("phone:");
    const StatementRow row = query.row();
    int step = SQLITE_DONE;
    qint64 read = 0;
    while ((step = query.step()) == SQLITE_ROW) {
        if (watch) {
            if (watch->stopped())
                return fail(Failure::Stopped, QStringLiteral("stopped"));
            if (++read % kReadReport == 0 && watch->read)
                watch->read(read);
        }
        // The chat as SQLite holds it when it has nothing to trim (starts and ends with a
        // visible ASCII character), else trimmed as a text.
        const QByteArrayView stored = row.utf8(3);
        const QByteArray chat = !stored.isEmpty() && plainEnd(stored.front()) && plainEnd(stored.back())
                                    ? stored.toByteArray()
                                    : row.text(3).trimmed().toUtf8();
        if (chat.isEmpty())
            continue;
        // The phone is read again only where its canonical form is not kept yet.
        QByteArray key;
        if (row.type(4) == SQLITE_TEXT && !row.utf8(4).isEmpty()) {
            const QByteArrayView canonical = row.utf8(4);
            key.reserve(phonePrefix.size() + canonical.size());
            key.append(phonePrefix).append(canonical);
        } else {
            const QString canonical =
                row.type(4) == SQLITE_NULL ? CampaignPhone::normalizeCampaignPhone(row.text(2)) : QString();
            key = CampaignSendPolicy::recipientKeyOfCanonical(canonical.isEmpty() ? QString::fromUtf8(chat) : QString(),
                                                              canonical)
                      .toUtf8();
        }
        if (key.isEmpty())
            continue;
        const qint64 contactId = row.integer(0);
        if (capped) {
            if (taken.contains(key))
                continue;
            if (recentContacts.contains(contactId) || recentKeys.contains(QString::fromUtf8(key))) {
                ++result.frequencyExcluded;
                continue;
            }
            taken.insert(key);
        } else {
            const qsizetype before = taken.size();
            taken.insert(key);
            if (taken.size() == before)
                continue;
        }
        ++result.eligible;
        if (result.sampleName.isEmpty() && !row.utf8(1).isEmpty())
            result.sampleName = row.text(1);
        if (handedOn) {
            if (!watch->accept({contactId, row.utf8(1).toByteArray(), chat, key}))
                return fail(Failure::Stopped, QStringLiteral("stopped"));
        } else if (keepRecipients) {
            result.recipients.append({contactId, row.utf8(1).toByteArray(), chat, key});
        }
        if (firstOnly)
            break;
    }
    if (!firstOnly && step != SQLITE_DONE)
        return fail(watch && watch->stopped() ? Failure::Stopped : Failure::Audience, query.errorText());
    if (watch && watch->read)
        watch->read(read);
    if (failure)
        *failure = Failure::None;
    return result;
}
