// The sequential pump's sender. The per-row choice: of the registry's accounts, those
// the campaign allows, that are ready, pass their send gate and can reach the row's contact,
// the one with the most room left sends the row; its route is written into the row.
#include "campaignsenderchoice.h"

#include "botapi/ririrovez.h"
#include "campaigncontext.h"
#include "campaignroutes.h"
#include "campaignrunstate.h"
#include "campaignsenders.h"
#include "campaignsendpolicy.h"
#include "database/botsupport.h"

#include <QDebug>
#include <QJsonArray>
#include <QSqlQuery>
#include <algorithm>
#include <limits>

namespace {

// The two provider types senderCandidates accepts. The match is exact and case-sensitive, so an
// account with another value is passed over, and a bot is told from a personal account by
// comparing with the first.
const QString kBotProvider = QStringLiteral("rubika_bot_api");
const QString kPersonalProvider = QStringLiteral("rubika_user_account");

// What is left of a capacity; unlimited (the largest int) when the capacity is not above 0.
qint64 remainder(qint64 capacity, qint64 used)
{
    // Example: capacity 60 with 45 used leaves 15, and with 70 used leaves 0, not -10. A negative
    // used count is treated as 0. The unlimited value is the largest int, so it still fits the int
    // cast in senderCandidates, and qMin with a real limit picks the limit.
    if (capacity <= 0)
        return std::numeric_limits<int>::max();
    return qMax<qint64>(0, capacity - qMax<qint64>(0, used));
}

} // namespace

// Sort order for candidates, best first: more room left, then an account with no last send time,
// then the one whose last send is older. An account with 8 left goes before one with 5, whatever
// their send times. The times are compared as text, so they order correctly only if all are in one
// format that sorts by date.
bool senderCandidateLess(const SenderCandidate &a, const SenderCandidate &b)
{
    if (a.remainingCapacity != b.remainingCapacity)
        return a.remainingCapacity > b.remainingCapacity;
    if (a.lastSentAt.isEmpty() != b.lastSentAt.isEmpty())
        return a.lastSentAt.isEmpty();
    return a.lastSentAt < b.lastSentAt;
}
CampaignSenderChoice::CampaignSenderChoice(CampaignContext &context, const CampaignSendPolicy &sendPolicy,
                                           CampaignRoutes &routes, CampaignRunState &state, QObject *parent)
    : QObject(parent), m_context(context), m_sendPolicy(sendPolicy), m_routes(routes), m_state(state)
{
}

// Gives null when nothing is attached, so callers must test the result.
RiriroVez *CampaignSenderChoice::client() const
{
    return qobject_cast<RiriroVez *>(m_api.data());
}

// An attached client whose token is empty or only spaces does not count as ready.
bool CampaignSenderChoice::clientReady() const
{
    const RiriroVez *attached = client();
    return attached && !attached->botToken().trimmed().isEmpty();
}

// Attaches a bot client, or detaches the current one when given null. Listeners get clientChanged
// only on a real change, with null after a detach.
void CampaignSenderChoice::setApi(QObject *apiObject)
{
    auto *attached = qobject_cast<RiriroVez *>(apiObject);
    // Null passes this test on purpose, as it means detach. An object of another type is refused
    // and the present client stays attached.
    if (apiObject && !attached) {
        qWarning("[CampaignManager] setApi rejected: object is not a RiriroVez instance");
        return;
    }
    if (m_api == apiObject)
        return;
    m_api = apiObject;
    emit clientChanged(attached);
}

// Sets a sender that stays from row to row, as releaseRowSender leaves it in place once the
// per-row flag is cleared. A negative id becomes 0, which means no sender. The attached client is
// not touched here, so it has to be set through setApi.
void CampaignSenderChoice::setFixedSender(qint64 accountId)
{
    const qint64 id = qMax<qint64>(0, accountId);
    if (id == m_sender.senderAccountId)
        return;
    m_sender.senderAccountId = id;
    m_sender.senderChosenPerRow = false;
    emit m_state.stateChanged();
}

void CampaignSenderChoice::drop()
{
    // The id is cleared before setApi emits clientChanged, so a directly connected listener
    // already finds no sender.
    m_sender.senderAccountId = 0;
    setApi(nullptr);
}

void CampaignSenderChoice::releaseRowSender()
{
    if (m_sender.senderChosenPerRow)
        drop();
}

void CampaignSenderChoice::excludeRoute(qint64 queueId, qint64 accountId)
{
    // The pair is kept in memory only. senderCandidates then skips this account for this row but
    // may still use it for other rows.
    m_sender.routeExclusions.insert(exclusionKey(queueId, accountId));
}

// Tells whether any account's route has already failed for the row, either handed back through
// excludeRoute or recorded as unreached in delivery_attempts. If that table cannot be read, the
// answer rests on the memory entries alone.
bool CampaignSenderChoice::routeExcluded(qint64 queueId) const
{
    // The separator belongs to the prefix: without it, row 1 would also match the entries of row
    // 12.
    const QString handedBack = QString::number(queueId) + QLatin1Char('|');
    if (std::any_of(m_sender.routeExclusions.cbegin(), m_sender.routeExclusions.cend(),
                    [&handedBack](const QString &entry) { return entry.startsWith(handedBack); }))
        return true;
    // A route that could not reach the recipient in an earlier run (a retry of the row) counts
    // the same: the row has been tried and no other route is left.
    QSqlQuery tried(m_context.db);
    return BotSql::run(tried,
                       QStringLiteral("SELECT 1 FROM delivery_attempts a WHERE a.queue_id=? AND %1 LIMIT 1")
                           .arg(CampaignSendPolicy::unreachedSql(QStringLiteral("a"))),
                       {queueId}) &&
           tried.next();
}

// With a registry this is more than a question: queue id 0 makes selectSenderAccount pick an
// account for the campaign at large, which changes the current sender and client but writes no
// queue row.
bool CampaignSenderChoice::readyFor(qint64 campaignId)
{
    if (m_state.senders()) {
        QString error;
        return selectSenderAccount(0, campaignId, &error);
    }
    // The sequential pump's fixed sender: a bot with its client; a personal account needs the
    // registry, which this mode lacks.
    const QString provider = m_sender.senderAccountId > 0 && m_context.isOpen()
                                 ? m_sendPolicy.accountProviderType(m_sender.senderAccountId)
                                 : QString();
    return provider == kBotProvider && clientReady();
}

// Finds the contact's active endpoint with the highest id for this account. A failed query and no
// match both give a default Endpoint, so callers check for an empty chatId.
CampaignSenderChoice::Endpoint CampaignSenderChoice::newestEndpoint(qint64 contactId, qint64 accountId,
                                                                    bool botOnly) const
{
    QSqlQuery query(m_context.db);
    // The bot condition sits inside the query, before LIMIT 1, so a newer endpoint without a
    // usable bot chat does not hide an older one that has it.
    const QString botChat = botOnly ? QStringLiteral(" AND remote_chat_id<>'' AND %1")
                                          .arg(CampaignSendPolicy::botChatSql(QStringLiteral("remote_chat_id")))
                                    : QString();
    if (!BotSql::run(
            query,
            QStringLiteral("SELECT id,remote_chat_id FROM contact_endpoints WHERE contact_id=? AND account_id=? "
                           "AND status='active'%1 ORDER BY id DESC LIMIT 1")
                .arg(botChat),
            {contactId, accountId}) ||
        !query.next())
        return {};
    return {query.value(0).toLongLong(), query.value(1).toString().trimmed()};
}

// Picks the sender and, for a queue id above 0, writes its route into the row. On false, a reason
// starting with "WAIT:" means that at least one otherwise suitable account is only held back for
// now; other reasons are final for this call. waitMs is reset first, so it never carries an old
// value.
bool CampaignSenderChoice::selectSenderAccount(qint64 queueId, qint64 campaignId, QString *error, int *waitMs)
{
    const auto refuse = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (waitMs)
        *waitMs = 0;
    CampaignSenders *senders = m_state.senders();
    if (!senders)
        return refuse(QStringLiteral("مدیر اتصالات برای حالت Pool متصل نیست."));
    SenderTarget target;
    if (!readTarget(queueId, campaignId, &target))
        return refuse(QStringLiteral("رکورد صف برای انتخاب اتصال پیدا نشد."));
    SenderWait wait;
    QList<SenderCandidate> candidates = senderCandidates(queueId, campaignId, target, *senders, &wait);
    if (candidates.isEmpty()) {
        if (wait.seen) {
            // A known wait is raised to at least one second: 300 ms becomes 1000, while 4500
            // stays. 0 means that no waiting account gave a time.
            if (waitMs)
                *waitMs = wait.shortestMs >= 1 ? qMax(1000, wait.shortestMs) : 0;
            return refuse(QStringLiteral("WAIT:") + wait.reason);
        }
        return refuse(QStringLiteral("هیچ اتصال مجاز و واجد شرایطی برای ارسال وجود ندارد."));
    }
    std::sort(candidates.begin(), candidates.end(), senderCandidateLess);
    const SenderCandidate chosen = candidates.first();
    const bool bot = chosen.providerType == kBotProvider;
    // The route is written before the current sender changes, so a failed assignment leaves the
    // previous sender and client in place.
    if (queueId > 0) {
        QString failure;
        if (!assignChosen(queueId, campaignId, chosen, target, &failure))
            return refuse(failure);
    }

    m_sender.senderAccountId = chosen.accountId;
    qInfo().noquote() << QStringLiteral("[CampaignRoute] selected account=%1 provider=%2 queue=%3 contact=%4")
                             .arg(chosen.accountId)
                             .arg(chosen.providerType)
                             .arg(queueId)
                             .arg(target.contactId);
    if (!bot) {
        // A personal account has no bot client, so the one left from an earlier row is detached;
        // otherwise client() would still return another account's bot.
        setApi(nullptr);
        return true;
    }
    auto *client = senders->botClient(chosen.accountId);
    if (!client || client->botToken().trimmed().isEmpty())
        return refuse(QStringLiteral("توکن ربات انتخاب\u200cشده قابل استفاده نیست."));
    setApi(client);
    return true;
}

// Loads what the candidate checks need. False only means that the row was not found in this
// campaign as pending or retry; the campaign's settings are read first and do not affect the
// answer.
bool CampaignSenderChoice::readTarget(qint64 queueId, qint64 campaignId, SenderTarget *target) const
{
    {
        QSqlQuery campaign(m_context.db);
        if (BotSql::run(campaign, QStringLiteral("SELECT connection_mode,media_type FROM campaigns WHERE id=?"),
                        {campaignId}) &&
            campaign.next()) {
            // Lower-cased and trimmed because senderCandidates compares it with "bots" and
            // "users"; any other value lets both kinds of account through.
            target->mode = campaign.value(0).toString().trimmed().toLower();
            target->mediaType = campaign.value(1).toString().trimmed();
        }
    }
    // Without a row there is no contact to load, and senderCandidates then skips its reach and
    // exclusion checks.
    if (queueId <= 0)
        return true;
    QSqlQuery row(m_context.db);
    if (!BotSql::run(row,
                     QStringLiteral("SELECT q.contact_id,c.chat_id FROM campaign_queue q JOIN campaign_contacts c ON "
                                    "c.id=q.contact_id WHERE q.id=? AND q.campaign_id=? AND q.status IN "
                                    "('pending','retry')"),
                     {queueId, campaignId}) ||
        !row.next())
        return false;
    target->contactId = row.value(0).toLongLong();
    target->contactChat = row.value(1).toString().trimmed();
    return true;
}

qint64 CampaignSenderChoice::countOf(const QString &sql, const QVariantList &values) const
{
    // The reads of the walk fail softly: an unread count is 0.
    QSqlQuery query(m_context.db);
    if (!BotSql::run(query, sql, values) || !query.next())
        return 0;
    return query.value(0).toLongLong();
}

// A personal account is judged by the contact's own chat id alone. A bot uses its newest endpoint
// chat first and falls back to the contact's chat id if that has the bot form; the chat found must
// also not be blocked for this bot and contact.
bool CampaignSenderChoice::reachesRow(qint64 accountId, bool bot, const SenderTarget &target) const
{
    if (!bot)
        return CampaignSendPolicy::isPersonalChatId(target.contactChat);
    // An unread endpoint is none.
    QString chat = newestEndpoint(target.contactId, accountId, true).chatId;
    if (chat.isEmpty()) {
        if (!CampaignSendPolicy::isBotChatId(target.contactChat))
            return false;
        chat = target.contactChat;
    }
    return !m_routes.botRouteBlocked(accountId, target.contactId, chat);
}

// Runs each registry account through the checks in turn and returns those with room left,
// unsorted. wait is filled only by accounts that passed everything before the send gate, so an
// account that could not serve the row anyway never causes a wait.
QList<SenderCandidate> CampaignSenderChoice::senderCandidates(qint64 queueId, qint64 campaignId,
                                                              const SenderTarget &target, CampaignSenders &senders,
                                                              SenderWait *wait) const
{
    QList<SenderCandidate> candidates;
    const QJsonArray accounts = senders.accounts();
    for (const QJsonValue &value : accounts) {
        const QJsonObject entry = value.toObject();
        const qint64 id = entry.value(QStringLiteral("id")).toInteger();
        const QString provider = entry.value(QStringLiteral("provider_type")).toString();
        const bool bot = provider == kBotProvider;
        if (id < 1 || (!bot && provider != kPersonalProvider))
            continue;
        if (!m_sendPolicy.isAccountAllowedForCampaign(campaignId, id))
            continue;
        // The memory entries are tested first, which saves the database count when they already
        // exclude the account.
        if (queueId > 0 && (m_sender.routeExclusions.contains(exclusionKey(queueId, id)) ||
                            countOf(QStringLiteral("SELECT COUNT(*) FROM delivery_attempts a WHERE a.queue_id=? AND "
                                                   "a.account_id=? AND %1")
                                        .arg(CampaignSendPolicy::unreachedSql(QStringLiteral("a"))),
                                    {queueId, id}) != 0))
            continue;
        if ((target.mode == QLatin1String("bots") && !bot) || (target.mode == QLatin1String("users") && bot))
            continue;
        if (queueId > 0 && !reachesRow(id, bot, target))
            continue;
        const QString status = entry.value(QStringLiteral("status")).toString();
        // A personal account is ready only for a campaign without media, and must be both
        // connected and wanted online. A bot has no such media limit but needs its API loaded.
        const bool ready =
            bot ? status == QLatin1String("verified") && entry.value(QStringLiteral("api_loaded")).toBool()
                : target.mediaType.isEmpty() && status == QLatin1String("verified") &&
                      entry.value(QStringLiteral("transport_state")).toString() == QLatin1String("connected") &&
                      entry.value(QStringLiteral("desired_state")).toString() == QLatin1String("online");
        if (!ready)
            continue;
        // An account without a policy row counts as enabled with the default capacities.
        const bool policyPresent = entry.value(QStringLiteral("policy_present")).toBool(true);
        if (policyPresent && !entry.value(QStringLiteral("policy_enabled")).toBool(true))
            continue;
        const CampaignSendPolicy::Verdict verdict = m_sendPolicy.checkAccountPolicy(id, campaignId);
        if (!verdict.allowed) {
            // Keeps the shortest known wait along with its reason. With waits of 0, 5000, 3000 and
            // 8000 ms, the first is kept until 5000 replaces it, then 3000 does, and 8000 is
            // ignored.
            if (verdict.reason.startsWith(QLatin1String("WAIT:")) &&
                (!wait->seen || (verdict.waitMs >= 1 && (wait->shortestMs < 1 || verdict.waitMs < wait->shortestMs)))) {
                wait->seen = true;
                // Cuts off the five characters of "WAIT:", which selectSenderAccount puts back in
                // front.
                wait->reason = verdict.reason.mid(5);
                if (verdict.waitMs >= 1)
                    wait->shortestMs = verdict.waitMs;
            }
            continue;
        }
        const qint64 daily = policyPresent ? entry.value(QStringLiteral("policy_daily_capacity")).toInteger(60) : 60;
        const qint64 campaignCapacity =
            policyPresent ? entry.value(QStringLiteral("policy_campaign_capacity")).toInteger(60) : 60;
        const qint64 sentToday = policyPresent ? entry.value(QStringLiteral("policy_sent_today")).toInteger(0) : 0;
        // Counted only when the campaign capacity is a real limit, since remainder ignores the
        // used count otherwise.
        const qint64 sentInCampaign =
            campaignCapacity > 0
                ? countOf(QStringLiteral("SELECT COUNT(*) FROM campaign_queue WHERE campaign_id=? AND account_id=? AND "
                                         "status='sent'"),
                          {campaignId, id})
                : 0;
        // The tighter limit decides. With 45 of 60 sent today and 52 of 60 in this campaign, 15
        // and 8 are left, so the account ranks with 8.
        const qint64 left = qMin(remainder(daily, sentToday), remainder(campaignCapacity, sentInCampaign));
        // Only a used-up capacity gets here with 0; a capacity set to 0 or less came back from
        // remainder as unlimited.
        if (left <= 0)
            continue;
        candidates.append({id, provider, entry.value(QStringLiteral("policy_last_sent_at")).toString(), int(left)});
    }
    return candidates;
}

// Works out the destination and stores it in the row with the account and endpoint. Expects a
// queue id above 0 and a non-null error. The row is read again, so one that is no longer pending
// or retry is refused.
bool CampaignSenderChoice::assignChosen(qint64 queueId, qint64 campaignId, const SenderCandidate &chosen,
                                        SenderTarget &target, QString *error)
{
    const bool bot = chosen.providerType == kBotProvider;
    QSqlQuery row(m_context.db);
    if (!BotSql::run(row,
                     QStringLiteral("SELECT contact_id FROM campaign_queue WHERE id=? AND campaign_id=? AND status IN "
                                    "('pending','retry')"),
                     {queueId, campaignId}) ||
        !row.next()) {
        *error = QStringLiteral("رکورد صف برای تخصیص اتصال پیدا نشد.");
        return false;
    }
    const qint64 contact = row.value(0).toLongLong();
    // Ends the read so that its statement is not still open on the connection when the row is
    // updated below.
    row.finish();
    const Endpoint endpoint = newestEndpoint(contact, chosen.accountId, bot);
    QString destination;
    if (bot) {
        destination = endpoint.chatId;
        if (destination.isEmpty()) {
            // With no endpoint chat for this bot, the contact's own chat id may serve, but only if
            // the contact is not suppressed, is an enabled member of this campaign's audience and
            // has a chat id of the bot form.
            QSqlQuery own(m_context.db);
            if (BotSql::run(own,
                            QStringLiteral("SELECT c.chat_id FROM campaign_contacts c WHERE c.id=? AND c.suppressed=0 "
                                           "AND EXISTS(SELECT 1 FROM campaign_audience_members am WHERE "
                                           "am.campaign_id=? AND am.contact_id=c.id AND am.enabled=1)"),
                            {contact, campaignId}) &&
                own.next()) {
                const QString chat = own.value(0).toString().trimmed();
                if (CampaignSendPolicy::isBotChatId(chat))
                    destination = chat;
            }
        }
    } else {
        // Personal accounts take these in the opposite order to bots: the contact's own chat id
        // first, the endpoint's only when that is empty.
        destination = target.contactChat.isEmpty() ? endpoint.chatId : target.contactChat;
    }
    destination = destination.trimmed();
    if (destination.isEmpty()) {
        *error = QStringLiteral("این مخاطب chat_id معتبر برای ارسال ندارد.");
        return false;
    }
    // Account, endpoint and destination go in with one statement, so the row never holds one
    // sender's account with another's chat. The status condition keeps a row that has left pending
    // or retry from being rerouted.
    if (!m_context.exec(
            QStringLiteral("UPDATE campaign_queue SET account_id=?,endpoint_id=?,delivery_chat_id=? WHERE id=? "
                           "AND status IN ('pending','retry')"),
            {chosen.accountId, endpoint.id, destination, queueId})) {
        *error = QStringLiteral("ثبت تخصیص اتصال در صف ناموفق بود.");
        return false;
    }
    target.contactId = contact;
    return true;
}
