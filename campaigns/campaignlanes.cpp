// The concurrent lanes: the accounts that may send for a campaign, the division of the
// queue among them at start (and of rows that no lane owns later in the run), one lane per
// account and the pool tick; a lane's turn (lease, attempt, send request) with its pacing; and
// the outcomes of the lanes' sends, bot and personal.
#include "campaignlanes.h"

#include "base/clock.h"
#include "botapi/ririrovez.h"
#include "campaignaccountstates.h"
#include "campaignaudit.h"
#include "campaigncompletion.h"
#include "campaignframe.h"
#include "campaignoutcomes.h"
#include "campaignroutes.h"
#include "campaignrunstate.h"
#include "campaignsenderpool.h"
#include "campaignsenders.h"
#include "campaignsendpolicy.h"
#include "database/botsupport.h"

#include <QDebug>
#include <QFileInfo>
#include <QJsonArray>
#include <QScopeGuard>
#include <QSet>
#include <QSqlQuery>
#include <QUuid>
#include <algorithm>

namespace {

const QString kBot = QStringLiteral("rubika_bot_api");
const QString kPersonal = QStringLiteral("rubika_user_account");

const QString kBotEndpoint = QStringLiteral("status='active' AND remote_chat_id<>'' AND %1")
                                 .arg(CampaignSendPolicy::botChatSql(QStringLiteral("remote_chat_id")));

// The campaign's stored connection mode, trimmed and lower-cased; failed when it cannot be read.
Result<QString> readConnectionMode(const CampaignFrame &frame, qint64 campaignId)
{
    QString error;
    QSqlQuery *query =
        frame.runKept(QStringLiteral("SELECT connection_mode FROM campaigns WHERE id=? LIMIT 1"), {campaignId}, &error);
    if (!query)
        return Result<QString>::failed(error);
    if (!query->next()) {
        const bool failed = BotSql::stepFailed(*query);
        error = BotSql::errorText(*query);
        query->finish();
        return Result<QString>::failed(failed ? error : QStringLiteral("campaign not found"));
    }
    const QString mode = query->value(0).toString().trimmed().toLower();
    query->finish();
    return mode;
}

// What a recipient that the routes tried could not be reached by, when no other route can.
const QString kNoOtherRoute = QStringLiteral("اتصال\u200cهایی که این گیرنده را امتحان کردند به او نرسیدند و اتصال "
                                             "دیگری در این کمپین به او راه ندارد.");

// The due rows of a campaign: 'pending', or 'retry' whose time has come.
const QString kDue = QStringLiteral("(q.status='pending' OR q.next_retry_at='' OR q.next_retry_at<=?)");

// A lane's read of its next due rows of one status, in id order: made once for each kind of
// lane and status, as the lanes read them at every tick.
const QString &candidateSql(bool personal, bool retry)
{
    static const auto make = [](bool personal, bool retry) {
        const QString reach =
            personal ? CampaignSendPolicy::personalChatSql(QStringLiteral("COALESCE(c.chat_id,'')"))
                     : QStringLiteral("(EXISTS(SELECT 1 FROM contact_endpoints e WHERE e.contact_id=q.contact_id AND "
                                      "e.account_id=? AND e.status='active' AND e.remote_chat_id<>'' AND %1) OR %2)")
                           .arg(CampaignSendPolicy::botChatSql(QStringLiteral("e.remote_chat_id")),
                                CampaignSendPolicy::botChatSql(QStringLiteral("COALESCE(c.chat_id,'')")));
        return QStringLiteral("SELECT "
                              "q.id,q.contact_id,trim(q.delivery_chat_id),trim(COALESCE(c.chat_id,'')),"
                              "q.message_snapshot,q.media_type_snapshot,q.media_path_snapshot,"
                              "q.media_caption_snapshot FROM campaign_queue q JOIN campaign_contacts c "
                              "ON "
                              "c.id=q.contact_id WHERE q.campaign_id=? AND q.assigned_account_id=? AND "
                              "q.id>? AND %1 AND c.suppressed=0 AND EXISTS(SELECT 1 FROM "
                              "campaign_audience_members am WHERE am.campaign_id=q.campaign_id AND "
                              "am.contact_id=q.contact_id AND am.enabled=1) AND %2 ORDER BY q.id LIMIT ?")
            .arg(retry ? QStringLiteral("q.status='retry' AND (q.next_retry_at='' OR "
                                        "q.next_retry_at<=?)")
                       : QStringLiteral("q.status='pending'"),
                 reach);
    };
    static const QString statements[2][2] = {{make(false, false), make(false, true)},
                                             {make(true, false), make(true, true)}};
    return statements[personal ? 1 : 0][retry ? 1 : 0];
}

// The accounts that have a usable bot route to the row's contact, as "id,id,...".
const QString kEndpointOwners =
    QStringLiteral("(SELECT group_concat(e.account_id) FROM contact_endpoints e WHERE e.contact_id=q.contact_id AND "
                   "e.status='active' AND e.remote_chat_id<>'' AND %1)")
        .arg(CampaignSendPolicy::botChatSql(QStringLiteral("e.remote_chat_id")));

// The accounts that tried the row and could not reach its recipient, as "id,id,...": the row
// is not given to them again, whatever its chat id looks like.
const QString kUnreachedBy =
    QStringLiteral("(SELECT group_concat(a.account_id) FROM delivery_attempts a WHERE a.queue_id=q.id AND %1)")
        .arg(CampaignSendPolicy::unreachedSql(QStringLiteral("a")));

QSet<qint64> idSet(const QString &joined)
{
    QSet<qint64> ids;
    for (const QString &part : joined.split(QLatin1Char(','), Qt::SkipEmptyParts))
        ids.insert(part.toLongLong());
    return ids;
}

} // namespace

CampaignLanes::CampaignLanes(CampaignFrame &frame, CampaignRunState &state, Parts parts, QObject *parent)
    : QObject(parent), m_frame(frame), m_state(state), m_sendPolicy(parts.sendPolicy), m_pool(parts.pool),
      m_outcomes(parts.outcomes), m_routes(parts.routes), m_completion(parts.completion)
{
    m_timer.setInterval(TimeScale::scaled(250));
    connect(&m_timer, &QTimer::timeout, this, &CampaignLanes::pumpConcurrentPool);
    connect(&m_state, &CampaignRunState::sendingStopped, &m_timer, &QTimer::stop);
    connect(&m_completion, &CampaignCompletion::activeRunEnding, this, &CampaignLanes::endWithRun);
}

bool CampaignLanes::startConcurrentLanes(qint64 campaignId, bool acceptWaits)
{
    CampaignSenders *senders = m_state.senders();
    if (!senders || campaignId < 1)
        return false;
    m_timer.stop();
    m_lanes.endConcurrentMode();
    m_lanes.laneGateStates.clear();
    m_strandedRowsSeen.clear();
    m_waitingReason.clear();
    const Result<QString> mode = readConnectionMode(m_frame, campaignId);
    if (!mode.ok())
        return false;

    QList<qint64> ids;
    const QJsonArray accounts = senders->accounts();
    for (const QJsonValue &value : accounts) {
        const QJsonObject account = value.toObject();
        if (m_pool.usable(account, campaignId, mode.value()))
            ids.append(account.value(QStringLiteral("id")).toInteger());
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    const bool someoneMaySend = std::any_of(ids.cbegin(), ids.cend(), [&](qint64 id) {
        const CampaignSendPolicy::Verdict verdict = m_sendPolicy.checkAccountPolicy(id, campaignId);
        return verdict.allowed || (acceptWaits && verdict.reason.startsWith(QLatin1String("WAIT:")));
    });
    if (!someoneMaySend)
        return false;

    QString error;
    if (!partitionQueueForLanes(campaignId, ids, mode.value(), &error)) {
        qWarning().noquote() << QStringLiteral("[CampaignConcurrent][Partition] assignment failed: %1").arg(error);
        return false;
    }
    for (const qint64 id : std::as_const(ids))
        refreshLaneAccount(id, campaignId);
    if (m_lanes.lanes.isEmpty())
        return false;
    // An account whose lane could not be made keeps no rows: the others take them now.
    if (m_lanes.lanes.size() < ids.size()) {
        QList<qint64> laneIds = m_lanes.lanes.keys();
        std::sort(laneIds.begin(), laneIds.end());
        if (!partitionQueueForLanes(campaignId, laneIds, mode.value(), &error))
            qWarning().noquote() << QStringLiteral("[CampaignConcurrent][Partition] assignment failed: %1").arg(error);
    }
    m_lanes.concurrentMode = true;
    m_timer.start();
    emit personalResultAwaited();
    qInfo().noquote() << QStringLiteral("[CampaignConcurrent] started campaign=%1 lanes=%2 mode=%3 partitioned=1")
                             .arg(campaignId)
                             .arg(m_lanes.lanes.size())
                             .arg(mode.value());
    return true;
}

bool CampaignLanes::partitionQueueForLanes(qint64 campaignId, const QList<qint64> &accountIds, const QString &mode,
                                           QString *error)
{
    const auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    CampaignSenders *senders = m_state.senders();
    if (!senders || campaignId < 1 || accountIds.isEmpty())
        return fail(QStringLiteral("برای تقسیم مستقل صف، اتصال معتبری وجود ندارد."));
    QList<qint64> ids;
    for (const qint64 id : accountIds) {
        if (id >= 1)
            ids.append(id);
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    if (ids.isEmpty())
        return fail(QStringLiteral("هیچ اتصال معتبری برای تقسیم صف پیدا نشد."));
    const QString runMode = mode.trimmed().toLower();

    QHash<qint64, QJsonObject> byId;
    const QJsonArray accounts = senders->accounts();
    for (const QJsonValue &value : accounts) {
        const QJsonObject account = value.toObject();
        const qint64 id = account.value(QStringLiteral("id")).toInteger();
        if (id > 0)
            byId.insert(id, account);
    }

    // What decides an account's candidacy apart from the row, once per account rather than
    // once per row: a partition of a large queue would otherwise spend its time on the same
    // few lookups.
    struct Candidate
    {
        qint64 id = 0;
        bool ready = false;
        bool personal = false;
    };
    QList<Candidate> candidates;
    for (const qint64 id : std::as_const(ids)) {
        Candidate candidate{id, false, false};
        const QString provider = m_sendPolicy.accountProviderType(id);
        const auto account = byId.constFind(id);
        candidate.personal = provider == kPersonal;
        candidate.ready = m_sendPolicy.isAccountAllowedForCampaign(campaignId, id) &&
                          CampaignSenderPool::providerAllowedByMode(provider, runMode) && account != byId.constEnd() &&
                          account->value(QStringLiteral("status")).toString() == QLatin1String("verified") &&
                          CampaignSenderPool::policyEnabled(*account) &&
                          (candidate.personal ? CampaignSenderPool::personalOnline(*account)
                                              : account->value(QStringLiteral("api_loaded")).toBool(false));
        candidates.append(candidate);
    }

    BotSql::ImmediateTransaction transaction(m_frame.db);
    if (!transaction.begin())
        return fail(transaction.errorText());

    QStringList marks;
    QVariantList freeValues{campaignId};
    for (const qint64 id : std::as_const(ids)) {
        marks.append(QStringLiteral("?"));
        freeValues.append(id);
    }
    QSqlQuery release(m_frame.db);
    if (!BotSql::run(
            release,
            QStringLiteral("UPDATE campaign_queue SET assigned_account_id=0 WHERE campaign_id=? AND status IN "
                           "('pending','retry') AND assigned_account_id>0 AND (assigned_account_id NOT IN "
                           "(%1) OR EXISTS(SELECT 1 FROM delivery_attempts a WHERE a.queue_id=campaign_queue.id "
                           "AND a.account_id=campaign_queue.assigned_account_id AND %2))")
                .arg(marks.join(QLatin1Char(',')), CampaignSendPolicy::unreachedSql(QStringLiteral("a"))),
            freeValues))
        return fail(BotSql::errorText(release));

    const QString now = m_frame.now();
    QSqlQuery rows(m_frame.db);
    rows.setForwardOnly(true);
    if (!BotSql::run(rows,
                     QStringLiteral("SELECT q.id,q.contact_id,trim(COALESCE(c.chat_id,'')),%1,%3 FROM campaign_queue q "
                                    "JOIN campaign_contacts c ON c.id=q.contact_id WHERE q.campaign_id=? AND "
                                    "q.status IN ('pending','retry') AND %2 AND q.assigned_account_id=0 AND "
                                    "c.suppressed=0 AND EXISTS(SELECT 1 FROM campaign_audience_members am WHERE "
                                    "am.campaign_id=q.campaign_id AND am.contact_id=q.contact_id AND am.enabled=1) "
                                    "ORDER BY q.id")
                         .arg(kEndpointOwners, kDue, kUnreachedBy),
                     {campaignId, now}))
        return fail(BotSql::errorText(rows));

    // Read whole before the first owner is written: a statement that changes the rows its own
    // cursor walks may skip or revisit some.
    struct Row
    {
        qint64 id;
        QString chatId;
        QSet<qint64> endpointOwners;
        QSet<qint64> unreachedBy;
    };
    QList<Row> due;
    while (rows.next())
        due.append({rows.value(0).toLongLong(), rows.value(2).toString(), idSet(rows.value(3).toString()),
                    idSet(rows.value(4).toString())});
    if (BotSql::stepFailed(rows))
        return fail(BotSql::errorText(rows));
    rows.finish();

    QSqlQuery assign(m_frame.db);
    if (!assign.prepare(QStringLiteral("UPDATE campaign_queue SET assigned_account_id=? WHERE id=? AND campaign_id=? "
                                       "AND status IN ('pending','retry') AND assigned_account_id=0")))
        return fail(BotSql::errorText(assign));
    int cursor = 0;
    const int n = int(candidates.size());
    for (const Row &row : std::as_const(due)) {
        const bool botChat = CampaignSendPolicy::isBotChatId(row.chatId);
        const bool personalChat = CampaignSendPolicy::isPersonalChatId(row.chatId);
        int chosen = -1;
        for (int step = 0; step < n; ++step) {
            const int at = (cursor + step) % n;
            const Candidate &c = candidates.at(at);
            if (!c.ready || row.unreachedBy.contains(c.id))
                continue;
            if (c.personal ? personalChat : (row.endpointOwners.contains(c.id) || botChat)) {
                chosen = at;
                break;
            }
        }
        if (chosen < 0)
            continue;
        cursor = (chosen + 1) % n;
        if (!BotSql::runPrepared(assign, {candidates.at(chosen).id, row.id, campaignId})) {
            // A failure half-way keeps the owners written so far: each one is a whole assignment.
            const QString text = BotSql::errorText(assign);
            transaction.commit();
            return fail(text);
        }
    }
    if (!transaction.commit())
        return fail(transaction.errorText());

    QSqlQuery owners(m_frame.db);
    if (BotSql::run(
            owners,
            QStringLiteral("SELECT assigned_account_id,COUNT(*) FROM campaign_queue WHERE campaign_id=? AND "
                           "status IN ('pending','retry') AND assigned_account_id>0 GROUP BY assigned_account_id "
                           "ORDER BY assigned_account_id"),
            {campaignId})) {
        while (owners.next())
            qInfo().noquote() << QStringLiteral("[CampaignConcurrent][Partition] campaign=%1 account=%2 pending=%3")
                                     .arg(campaignId)
                                     .arg(owners.value(0).toLongLong())
                                     .arg(owners.value(1).toLongLong());
    }
    QSqlQuery unowned(m_frame.db);
    qint64 unassigned = -1;
    if (BotSql::run(unowned,
                    QStringLiteral("SELECT COUNT(*) FROM campaign_queue WHERE campaign_id=? AND status IN "
                                   "('pending','retry') AND assigned_account_id=0"),
                    {campaignId}) &&
        unowned.next())
        unassigned = unowned.value(0).toLongLong();
    qInfo().noquote()
        << QStringLiteral("[CampaignConcurrent][Partition] campaign=%1 unassigned=%2").arg(campaignId).arg(unassigned);
    return true;
}

bool CampaignLanes::refreshLaneAccount(qint64 accountId, qint64 campaignId)
{
    CampaignSenders *senders = m_state.senders();
    if (!senders || accountId <= 0 || campaignId <= 0)
        return false;
    if (m_lanes.lanes.contains(accountId))
        return true;
    if (!m_sendPolicy.isAccountAllowedForCampaign(campaignId, accountId))
        return false;
    const QString provider = m_sendPolicy.accountProviderType(accountId);
    if (provider != kBot && provider != kPersonal)
        return false;
    ConcurrentLane lane;
    lane.accountId = accountId;
    lane.campaignId = campaignId;
    lane.providerType = provider;
    if (provider == kBot) {
        auto *client = senders->botClient(accountId);
        if (!client || client->botToken().trimmed().isEmpty())
            return false;
        lane.api = client;
        emit clientAdded(client);
    }
    m_lanes.lanes.insert(accountId, lane);
    return true;
}

Result<qint64> CampaignLanes::countStrandedRows(qint64 campaignId) const
{
    // Asked at every tick: kept prepared.
    static const QString sql = QStringLiteral("SELECT COUNT(*) FROM campaign_queue q WHERE q.campaign_id=? AND "
                                              "q.assigned_account_id=0 AND q.status IN ('pending','retry') AND %1")
                                   .arg(kDue);
    QString error;
    QSqlQuery *query = m_frame.runKept(sql, {campaignId, m_frame.now()}, &error);
    if (!query)
        return Result<qint64>::failed(error);
    if (!query->next()) {
        const QString failure = BotSql::errorText(*query);
        query->finish();
        return Result<qint64>::failed(failure);
    }
    const qint64 count = query->value(0).toLongLong();
    query->finish();
    return count;
}

void CampaignLanes::settleStrandedRows(qint64 campaignId, const QString &mode)
{
    const Result<qint64> stranded = countStrandedRows(campaignId);
    if (!stranded.ok() || stranded.value() == 0) {
        m_strandedRowsSeen.clear();
        m_waitingReason.clear();
        return;
    }
    CampaignSenders *senders = m_state.senders();
    const QJsonArray accounts = senders->sendingAccounts();
    // Accounts of the campaign by route alone, whatever their state now, and which of the lane
    // accounts are ready to take rows.
    QList<qint64> allowedBots, allowedPersonal;
    QStringList readyLanes;
    for (const QJsonValue &value : accounts) {
        const QJsonObject account = value.toObject();
        const qint64 id = account.value(QStringLiteral("id")).toInteger();
        const QString provider = account.value(QStringLiteral("provider_type")).toString().trimmed().toLower();
        if (id < 1 || (provider != kBot && provider != kPersonal) ||
            !CampaignSenderPool::providerAllowedByMode(provider, mode) ||
            !m_sendPolicy.isAccountAllowedForCampaign(campaignId, id))
            continue;
        (provider == kBot ? allowedBots : allowedPersonal).append(id);
        if (m_lanes.lanes.contains(id) && m_pool.usable(account, campaignId, mode))
            readyLanes.append(QString::number(id));
    }
    std::sort(readyLanes.begin(), readyLanes.end());
    // Nothing changed since the last look: the same rows wait for the same accounts.
    const QString seen = QStringLiteral("%1/%2").arg(stranded.value()).arg(readyLanes.join(QLatin1Char(',')));
    if (seen == m_strandedRowsSeen)
        return;

    QList<qint64> laneIds = m_lanes.lanes.keys();
    std::sort(laneIds.begin(), laneIds.end());
    QString error;
    if (!laneIds.isEmpty() && !partitionQueueForLanes(campaignId, laneIds, mode, &error))
        qWarning().noquote() << QStringLiteral("[CampaignConcurrent][Partition] assignment failed: %1").arg(error);

    // What is still unowned: a recipient who left the audience is skipped, one that no account
    // of the campaign can reach fails for good; the rest wait for an account to come back.
    QSqlQuery rows(m_frame.db);
    if (!BotSql::run(rows,
                     QStringLiteral("SELECT q.id,q.contact_id,trim(COALESCE(c.chat_id,'')),%1,%3,"
                                    "COALESCE(c.suppressed,1)<>0 OR NOT EXISTS(SELECT 1 FROM campaign_audience_members "
                                    "am WHERE am.campaign_id=q.campaign_id AND am.contact_id=q.contact_id AND "
                                    "am.enabled=1) FROM campaign_queue q LEFT JOIN campaign_contacts c ON "
                                    "c.id=q.contact_id WHERE q.campaign_id=? AND q.assigned_account_id=0 AND "
                                    "q.status IN ('pending','retry') AND %2 ORDER BY q.id")
                         .arg(kEndpointOwners, kDue, kUnreachedBy),
                     {campaignId, m_frame.now()})) {
        m_strandedRowsSeen.clear();
        return;
    }
    struct Row
    {
        qint64 id;
        qint64 contactId;
        bool left;
        // Accounts tried it and could not reach it, and no other can.
        bool unreached;
    };
    QList<Row> settle;
    // The accounts that could reach the rows that go on waiting.
    QSet<qint64> awaited;
    qint64 waiting = 0;
    while (rows.next()) {
        const QString chatId = rows.value(2).toString();
        const QSet<qint64> endpointOwners = idSet(rows.value(3).toString());
        const QSet<qint64> unreachedBy = idSet(rows.value(4).toString());
        const bool left = rows.value(5).toBool();
        QSet<qint64> reaching;
        if (CampaignSendPolicy::isPersonalChatId(chatId))
            reaching.unite(QSet<qint64>(allowedPersonal.cbegin(), allowedPersonal.cend()));
        for (const qint64 id : std::as_const(allowedBots)) {
            if (CampaignSendPolicy::isBotChatId(chatId) || endpointOwners.contains(id))
                reaching.insert(id);
        }
        const bool unreached = !reaching.isEmpty() && reaching.subtract(unreachedBy).isEmpty();
        if (left || reaching.isEmpty()) {
            settle.append({rows.value(0).toLongLong(), rows.value(1).toLongLong(), left, unreached});
        } else {
            awaited.unite(reaching);
            ++waiting;
        }
    }
    rows.finish();
    bool changed = false;
    for (const Row &row : std::as_const(settle)) {
        BotSql::ImmediateTransaction transaction(m_frame.db);
        if (!transaction.begin())
            break;
        const bool stored =
            row.left
                ? m_frame.exec(
                      QStringLiteral("UPDATE campaign_queue SET status='skipped',last_error=?,next_retry_at='' "
                                     "WHERE id=? AND assigned_account_id=0 AND status IN ('pending','retry')"),
                      {QStringLiteral("گیرنده دیگر در مخاطبان فعال این کمپین نیست."), row.id}) &&
                      m_frame.changes() == 1 &&
                      CampaignAudit::write(m_frame, campaignId, row.contactId,
                                           QStringLiteral("recipient_skipped_not_in_audience"),
                                           QStringLiteral("queue=%1").arg(row.id))
                : m_frame.exec(
                      QStringLiteral("UPDATE campaign_queue SET status='failed',last_error=?,next_retry_at='' "
                                     "WHERE id=? AND assigned_account_id=0 AND status IN ('pending','retry')"),
                      {row.unreached ? kNoOtherRoute : QStringLiteral("هیچ اتصال این کمپین مسیری به این گیرنده ندارد."),
                       row.id}) &&
                      m_frame.changes() == 1 &&
                      CampaignAudit::write(
                          m_frame, campaignId, row.contactId, QStringLiteral("recipient_route_unavailable"),
                          QStringLiteral("account=0;queue=%1;reason=%2")
                              .arg(row.id)
                              .arg(row.unreached ? QStringLiteral("no_other_connection_can_reach")
                                                 : QStringLiteral("no_campaign_connection_can_reach")));
        if (!stored || !transaction.commit())
            break;
        changed = true;
    }
    // Looked at again only when the rows or the ready accounts change.
    const Result<qint64> left = countStrandedRows(campaignId);
    m_strandedRowsSeen =
        left.ok() ? QStringLiteral("%1/%2").arg(left.value()).arg(readyLanes.join(QLatin1Char(','))) : QString();
    for (const qint64 id : m_lanes.lanes.keys())
        awaited.remove(id);
    const QString reason =
        waiting > 0 && !awaited.isEmpty() ? waitingReasonFor(campaignId, mode, waiting, awaited) : QString();
    if (reason != m_waitingReason) {
        m_waitingReason = reason;
        qInfo().noquote() << QStringLiteral("[CampaignConcurrent][Waiting] campaign=%1 rows=%2 reason=%3")
                                 .arg(campaignId)
                                 .arg(waiting)
                                 .arg(reason.isEmpty() ? QStringLiteral("-") : reason);
        if (!reason.isEmpty())
            m_state.setStatusText(reason);
        emit m_state.stateChanged();
    }
    if (changed)
        emit m_state.dataChanged();
}

QString CampaignLanes::waitingReasonFor(qint64 campaignId, const QString &mode, qint64 rows,
                                        const QSet<qint64> &accounts)
{
    QStringList named;
    const auto states =
        CampaignAccountStates::read(m_frame, campaignId, {mode, false, nullptr}, m_pool.liveBotClients());
    if (states.ok()) {
        for (const CampaignAccountState &account : states.value()) {
            if (!accounts.contains(account.id))
                continue;
            QString state = account.stateLabel();
            if (account.state == QLatin1String("error") && !account.lastError.trimmed().isEmpty())
                state += QStringLiteral(": ") + account.lastError.trimmed();
            named.append(QStringLiteral("«%1» (%2)").arg(account.name, state));
        }
    }
    if (named.isEmpty()) {
        for (const qint64 id : accounts)
            named.append(QStringLiteral("«%1»").arg(id));
        std::sort(named.begin(), named.end());
    }
    return QStringLiteral(
               "%1 گیرنده در صف منتظر می\u200cماند: فقط این اتصال\u200cها به آن\u200cها راه دارند و اکنون آماده "
               "نیستند: %2. با آماده شدن یکی از آن\u200cها ارسال ادامه می\u200cیابد.")
        .arg(rows)
        .arg(named.join(QStringLiteral("، ")));
}

void CampaignLanes::pumpConcurrentPool()
{
    if (!m_lanes.concurrentMode || !m_state.running() || m_state.paused() || !m_state.senders() ||
        m_state.activeCampaignId() <= 0)
        return;
    // A worker's long write holds the file: the tick's leases would wait for it on the window's
    // thread. The next tick takes its turn.
    if (BotSql::writeLockHeldElsewhere(m_frame.db))
        return;
    const qint64 campaignId = m_state.activeCampaignId();
    // Until the sends, nothing of the tick records an outcome: the gate's reads are kept.
    CampaignSendPolicy::ReadScope reads(m_sendPolicy);
    const Result<QString> mode = readConnectionMode(m_frame, campaignId);
    if (!mode.ok())
        return;
    for (const qint64 id : m_pool.eligibleConnections(campaignId, mode.value(), mode.value() == QLatin1String("bots")))
        refreshLaneAccount(id, campaignId);
    settleStrandedRows(campaignId, mode.value());

    const qint64 nowMs = m_frame.nowMs();
    for (auto it = m_lanes.lanes.cbegin(); it != m_lanes.lanes.cend(); ++it) {
        const ConcurrentLane &lane = it.value();
        const CampaignSendPolicy::Verdict gate = m_sendPolicy.checkAccountPolicy(lane.accountId, campaignId);
        const bool allowed = gate.allowed;
        QString reason = gate.allowed ? QString() : gate.reason;
        int waitMs = gate.waitMs;
        bool ready = false;
        if (allowed && nowMs >= lane.nextSendAtMs) {
            ready = true;
            waitMs = 0;
            reason.clear();
        } else if (allowed) {
            waitMs = int(qBound(qint64(1000), lane.nextSendAtMs - nowMs, qint64(86'400'000)));
            reason = QStringLiteral("WAIT:فاصله حداقلی تنظیم\u200cشده برای این اتصال هنوز کامل نشده است");
        }
        const QString verdict =
            ready ? QStringLiteral("ready") : (reason.isEmpty() ? QStringLiteral("blocked") : reason);
        if (m_lanes.laneGateStates.value(lane.accountId) != verdict) {
            m_lanes.laneGateStates.insert(lane.accountId, verdict);
            qInfo().noquote() << QStringLiteral(
                                     "[CampaignConcurrent][LaneGate] account=%1 ready=%2 retryMs=%3 reason=%4")
                                     .arg(lane.accountId)
                                     .arg(ready ? 1 : 0)
                                     .arg(waitMs)
                                     .arg(reason.isEmpty() ? QStringLiteral("-") : reason);
        }
    }

    dispatchDueLanes(reads);
    if (!m_lanes.concurrentMode || m_state.activeCampaignId() != campaignId)
        return;
    for (const ConcurrentLane &lane : std::as_const(m_lanes.lanes)) {
        if (lane.busy)
            return;
    }
    QSqlQuery open(m_frame.db);
    // A count that cannot be read is no empty queue: the campaign is not completed on it.
    if (!BotSql::run(open,
                     QStringLiteral("SELECT COUNT(*) FROM campaign_queue WHERE campaign_id=? AND status IN "
                                    "('pending','retry','sending','leased')"),
                     {campaignId}) ||
        !open.next())
        return;
    if (open.value(0).toLongLong() == 0) {
        open.finish();
        m_completion.checkCampaignCompletion();
    } else if (!m_waitingReason.isEmpty()) {
        // Nothing is on its way: what the operator reads is why the rest waits.
        m_state.setStatusText(m_waitingReason);
    }
}

void CampaignLanes::paceLane(ConcurrentLane &lane)
{
    const auto known = m_claimedDelays.constFind(lane.accountId);
    const qint64 delayMs = known != m_claimedDelays.constEnd()
                               ? known.value()
                               : m_sendPolicy.accountMinDelayMs(lane.accountId, m_state.pacingMs());
    lane.nextSendAtMs = m_frame.nowMs() + delayMs;
    if (delayMs > 0)
        qInfo().noquote() << QStringLiteral(
                                 "[CampaignConcurrent][Pacing] account=%1 min_delay=%2s next_send_after_ms=%3")
                                 .arg(lane.accountId)
                                 .arg(delayMs / 1000)
                                 .arg(lane.nextSendAtMs);
}

void CampaignLanes::dispatchLane(ConcurrentLane &lane)
{
    QString error;
    switch (claimLane(lane, &error)) {
    case Claim::Claimed:
        sendClaimedLane(lane);
        break;
    case Claim::Failed:
        failClaim(lane, error);
        break;
    case Claim::None:
        break;
    }
}

void CampaignLanes::dispatchDueLanes(CampaignSendPolicy::ReadScope &reads)
{
    // The lanes' leases and attempts of one tick are written in one transaction, and the sends
    // follow its commit: a commit per row written cost more than the rest of the tick. Each
    // attempt is still its own step (a savepoint) inside it. Without the transaction (the file
    // is busy) each lane dispatches on its own, as the attempts are then committed one by one.
    BotSql::ImmediateTransaction transaction(m_frame.db);
    if (!transaction.begin()) {
        reads.end();
        const QList<qint64> ids = m_lanes.lanes.keys();
        for (const qint64 id : ids) {
            // An outcome settled inside a dispatch may end the run; the lanes are looked up anew.
            if (!m_lanes.concurrentMode)
                return;
            auto lane = m_lanes.lanes.find(id);
            if (lane != m_lanes.lanes.end())
                dispatchLane(*lane);
        }
        return;
    }
    QList<qint64> claimed;
    qint64 failedLane = 0;
    QString failure;
    const QList<qint64> ids = m_lanes.lanes.keys();
    for (const qint64 id : ids) {
        // A failed read inside a claim may pause the run; the lanes are looked up anew.
        if (!m_lanes.concurrentMode)
            break;
        auto lane = m_lanes.lanes.find(id);
        if (lane == m_lanes.lanes.end())
            continue;
        const Claim claim = claimLane(*lane, &failure);
        if (claim == Claim::Claimed)
            claimed.append(id);
        if (claim == Claim::Failed) {
            // The lanes after it wait: the failure pauses the run once the rows before it are sent.
            failedLane = id;
            break;
        }
    }
    // The claimed lanes' pacing, read with the tick's kept policies: nothing changed them since.
    for (const qint64 id : std::as_const(claimed))
        m_claimedDelays.insert(id, m_sendPolicy.accountMinDelayMs(id, m_state.pacingMs()));
    reads.end();
    // Whatever way the sends below end, the delays are theirs alone.
    const auto forgetDelays = qScopeGuard([this] { m_claimedDelays.clear(); });
    if (!transaction.commit()) {
        qWarning().noquote()
            << QStringLiteral("[CampaignConcurrent] tick commit failed: %1").arg(transaction.errorText());
        // Nothing of the tick is stored: the rows stay due and no lane sends.
        for (const qint64 id : std::as_const(claimed)) {
            auto lane = m_lanes.lanes.find(id);
            if (lane != m_lanes.lanes.end())
                releaseLane(*lane);
        }
        return;
    }
    for (const qint64 id : std::as_const(claimed)) {
        // An outcome settled by a send before may end the run; the lanes are looked up anew.
        auto lane = m_lanes.lanes.find(id);
        if (lane == m_lanes.lanes.end())
            continue;
        if (!m_lanes.concurrentMode || !m_state.running() || m_state.paused()) {
            // Its attempt is stored but the request never left: settled as not sent.
            handleConcurrentTextOutcome(
                *lane, QStringLiteral("sendMessage"), false, QJsonObject(),
                QStringLiteral("اجرای کمپین پیش از ارسال این ردیف متوقف شد؛ درخواست ارسال نشد."));
            continue;
        }
        sendClaimedLane(*lane);
    }
    if (failedLane > 0) {
        auto lane = m_lanes.lanes.find(failedLane);
        if (lane != m_lanes.lanes.end())
            failClaim(*lane, failure);
    }
}

CampaignLanes::Claim CampaignLanes::claimLane(ConcurrentLane &lane, QString *error)
{
    if (!m_state.running() || m_state.paused() || lane.busy || lane.accountId <= 0)
        return Claim::None;
    if (!m_sendPolicy.checkAccountPolicy(lane.accountId, lane.campaignId).allowed)
        return Claim::None;
    if (m_frame.nowMs() < lane.nextSendAtMs)
        return Claim::None;
    if (lane.providerType == kPersonal) {
        if (!m_sendPolicy.personalAccountLive(lane.accountId))
            return Claim::None;
    } else if (!lane.api || lane.api->botToken().trimmed().isEmpty()) {
        return Claim::None;
    }
    if (!leaseNextQueueRow(lane))
        return Claim::None;

    lane.requestId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    error->clear();
    if (!beginConcurrentAttempt(lane.queueId, lane.contactId, lane.campaignId, lane.accountId, lane.endpointId,
                                lane.chatId, lane.requestId, &lane.attemptId, error))
        return Claim::Failed;
    lane.busy = true;
    m_lanes.requestLaneIndex.insert(lane.requestId, lane.accountId);
    return Claim::Claimed;
}

void CampaignLanes::failClaim(ConcurrentLane &lane, QString error)
{
    if (error.isEmpty())
        error = QStringLiteral("ثبت شروع تلاش ارسال ناموفق بود.");
    m_frame.exec(QStringLiteral("UPDATE campaign_queue SET "
                                "status='pending',account_id=0,endpoint_id=0,delivery_chat_id='',"
                                "last_error=? WHERE id=? AND status='leased'"),
                 {error, lane.queueId});
    lane.queueId = 0;
    lane.requestId.clear();
    m_state.pauseAfterDeliveryIssue(QStringLiteral("ثبت اتمیک شروع ارسال همزمان ناموفق بود؛ کمپین متوقف شد."));
}

void CampaignLanes::sendClaimedLane(ConcurrentLane &lane)
{
    const bool personal = lane.providerType == kPersonal;
    // Each settle below is the lane's outcome: the handler stores it and resets the lane, and may
    // end the run with it, so nothing of the lane is touched after it.
    const auto refuse = [this, &lane](const QString &why) {
        handleConcurrentTextOutcome(lane, QStringLiteral("sendMessage"), false, QJsonObject(), why);
    };

    if (personal) {
        // A personal send is tracked by the outbox's request id instead.
        m_lanes.requestLaneIndex.remove(lane.requestId);
        if (lane.text.trimmed().isEmpty())
            return refuse(QStringLiteral("متن پیام کمپین برای حساب شخصی خالی است؛ درخواست ارسال نشد."));
        if (!lane.mediaType.trimmed().isEmpty())
            return refuse(QStringLiteral("ارسال رسانه با حساب شخصی در اجرای همزمان پشتیبانی نمی\u200cشود."));
        CampaignSenders *senders = m_state.senders();
        if (!senders)
            return refuse(QStringLiteral("AccountManager برای ارسال حساب شخصی در دسترس نیست."));
        paceLane(lane);
        const QJsonObject answer = senders->sendPersonalText(lane.accountId, lane.chatId, lane.text);
        if (!answer.value(QStringLiteral("ok")).toBool()) {
            const QString why = answer.value(QStringLiteral("error")).toString().trimmed();
            return refuse(why.isEmpty() ? QStringLiteral("آغاز ارسال حساب شخصی ناموفق بود.") : why);
        }
        lane.personalRequestId = answer.value(QStringLiteral("request_id")).toString().trimmed();
        if (lane.personalRequestId.isEmpty())
            return handleConcurrentPersonalOutcome(
                lane, false, QString(), QStringLiteral("Bridge درخواست را پذیرفت اما شناسه پیگیری برنگرداند."), true);
        m_frame.exec(QStringLiteral("UPDATE campaign_queue SET personal_request_id=? WHERE id=? AND campaign_id=? AND "
                                    "status='sending'"),
                     {lane.personalRequestId, lane.queueId, lane.campaignId});
        m_frame.exec(QStringLiteral("UPDATE delivery_attempts SET request_id=? WHERE id=? AND "
                                    "queue_id=? AND status='sending'"),
                     {lane.personalRequestId, lane.attemptId, lane.queueId});
        lane.awaitingPersonalResult = true;
        lane.busy = true;
        m_lanes.requestLaneIndex.insert(lane.personalRequestId, lane.accountId);
        emit personalResultAwaited();
        return;
    }

    if (!lane.api)
        return refuse(QStringLiteral("Bot API این اتصال دیگر در دسترس نیست."));
    if (lane.mediaType.isEmpty()) {
        if (lane.text.trimmed().isEmpty())
            return refuse(QStringLiteral("متن پیام کمپین خالی است؛ درخواست ارسال نشد."));
        paceLane(lane);
        lane.api->callApiWithId(QStringLiteral("sendMessage"),
                                {{QStringLiteral("chat_id"), lane.chatId}, {QStringLiteral("text"), lane.text}},
                                lane.requestId);
        return;
    }
    const QFileInfo file(lane.mediaPath);
    if (lane.mediaPath.trimmed().isEmpty() || !file.exists() || !file.isFile() || !file.isReadable() ||
        !CampaignSend::acceptedMediaType(lane.mediaType))
        return refuse(QStringLiteral("پیش\u200cبررسی فایل رسانه ناموفق بود؛ فایل قابل استفاده نیست."));
    paceLane(lane);
    lane.api->sendFileWithRequestId(lane.chatId, lane.mediaPath, lane.mediaType,
                                    lane.caption.isEmpty() ? lane.text : lane.caption, lane.requestId);
}

bool CampaignLanes::leaseNextQueueRow(ConcurrentLane &lane)
{
    if (lane.accountId < 1 || lane.campaignId < 1)
        return false;
    const bool personal = lane.providerType == kPersonal;
    const QString now = m_frame.now();
    struct Candidate
    {
        qint64 id, contactId;
        QString previousChat, contactChat, text, mediaType, mediaPath, caption;
    };
    // The pending rows and the due retries are read apart, each in id order along the
    // (campaign, owner, status, id) index, and merged: one statement over both statuses would
    // sort every open row of the account on each lease. The first candidate is nearly always
    // the row to claim, so it is read first and the rest of the fifty only when needed.
    const auto read = [&](qint64 afterId, int limit, QList<Candidate> *rows) {
        rows->clear();
        for (const bool retry : {false, true}) {
            QVariantList values{lane.campaignId, lane.accountId, afterId};
            if (retry)
                values.append(now);
            if (!personal)
                values.append(lane.accountId);
            values.append(limit);
            QSqlQuery *candidates = m_frame.runKept(candidateSql(personal, retry), values);
            if (!candidates)
                return false;
            while (candidates->next())
                rows->append({candidates->value(0).toLongLong(), candidates->value(1).toLongLong(),
                              candidates->value(2).toString(), candidates->value(3).toString(),
                              candidates->value(4).toString(), candidates->value(5).toString(),
                              candidates->value(6).toString(), candidates->value(7).toString()});
            const bool failed = BotSql::stepFailed(*candidates);
            candidates->finish();
            if (failed)
                return false;
        }
        std::sort(rows->begin(), rows->end(), [](const Candidate &x, const Candidate &y) { return x.id < y.id; });
        if (rows->size() > limit)
            rows->resize(limit);
        return true;
    };
    constexpr int kFirstPage = 1;
    constexpr int kCandidates = 50;
    QList<Candidate> rows;
    qint64 afterId = 0;
    for (const int limit : {kFirstPage, kCandidates - kFirstPage}) {
        if (!read(afterId, limit, &rows))
            return false;
        for (const Candidate &row : std::as_const(rows)) {
            if (m_lanes.laneExclusions.contains(exclusionKey(row.id, lane.accountId)))
                continue;
            const Result<bool> capped = m_sendPolicy.recentlyMessaged(lane.campaignId, row.contactId);
            if (capped.value()) {
                if (!m_frame.exec(QStringLiteral("UPDATE campaign_queue SET "
                                                 "status='skipped',last_error=?,next_retry_at='',"
                                                 "delivery_chat_id='',account_id=0,endpoint_id=0 WHERE id=? "
                                                 "AND status IN "
                                                 "('pending','retry')"),
                                  {QStringLiteral("گیرنده در بازه Frequency Cap قبلاً پیام دریافت کرده است."), row.id}))
                    return false;
                CampaignAudit::write(m_frame, lane.campaignId, row.contactId,
                                     QStringLiteral("recipient_skipped_frequency_cap"), QString::number(row.id));
                continue;
            }
            if (!capped.ok()) {
                m_state.pauseAfterDeliveryIssue(capped.error());
                return false;
            }
            int leased = 0;
            if (!m_frame.execKept(QStringLiteral("UPDATE campaign_queue SET status='leased',account_id=?,endpoint_id=0,"
                                                 "delivery_chat_id='',personal_request_id='' WHERE id=? AND "
                                                 "campaign_id=? AND "
                                                 "status IN ('pending','retry')"),
                                  {lane.accountId, row.id, lane.campaignId}, &leased) ||
                leased != 1)
                continue;

            qint64 endpointId = 0;
            QString destination;
            if (personal) {
                QString endpointChat;
                QSqlQuery *endpoint = m_frame.runKept(QStringLiteral("SELECT id,remote_chat_id FROM contact_endpoints "
                                                                     "WHERE contact_id=? AND "
                                                                     "account_id=? AND status='active' AND "
                                                                     "remote_chat_id<>'' ORDER BY id DESC "
                                                                     "LIMIT 1"),
                                                      {row.contactId, lane.accountId});
                if (endpoint && endpoint->next()) {
                    endpointId = endpoint->value(0).toLongLong();
                    endpointChat = endpoint->value(1).toString().trimmed();
                }
                if (endpoint)
                    endpoint->finish();
                destination = !row.contactChat.isEmpty() ? row.contactChat : endpointChat;
            } else {
                QSqlQuery *endpoint = m_frame.runKept(QStringLiteral("SELECT id,remote_chat_id FROM contact_endpoints "
                                                                     "WHERE contact_id=? AND "
                                                                     "account_id=? AND %1 ORDER BY id DESC LIMIT 1")
                                                          .arg(kBotEndpoint),
                                                      {row.contactId, lane.accountId});
                QString chat;
                if (endpoint && endpoint->next()) {
                    endpointId = endpoint->value(0).toLongLong();
                    chat = endpoint->value(1).toString().trimmed();
                }
                if (endpoint)
                    endpoint->finish();
                if (CampaignSendPolicy::isBotChatId(chat) &&
                    !m_routes.botRouteBlocked(lane.accountId, row.contactId, chat))
                    destination = chat;
                if (destination.isEmpty()) {
                    for (const QString &chat : {row.contactChat, row.previousChat}) {
                        if (CampaignSendPolicy::isBotChatId(chat) &&
                            !m_routes.botRouteBlocked(lane.accountId, row.contactId, chat)) {
                            destination = chat;
                            endpointId = 0;
                            break;
                        }
                    }
                }
            }
            if (destination.isEmpty()) {
                m_frame.exec(
                    QStringLiteral("UPDATE campaign_queue SET status='failed',account_id=?,endpoint_id=0,"
                                   "delivery_chat_id='',last_error=?,next_retry_at='' WHERE id=? AND "
                                   "status='leased'"),
                    {lane.accountId, QStringLiteral("برای اتصال اختصاص\u200cیافته مقصد فعالی وجود ندارد."), row.id});
                m_lanes.laneExclusions.insert(exclusionKey(row.id, lane.accountId));
                CampaignAudit::write(m_frame, lane.campaignId, row.contactId,
                                     QStringLiteral("recipient_route_unavailable"),
                                     QStringLiteral("account=%1;queue=%2;reason=no_active_endpoint_for_assigned_lane")
                                         .arg(lane.accountId)
                                         .arg(row.id));
                continue;
            }
            lane.queueId = row.id;
            lane.attemptId = 0;
            lane.contactId = row.contactId;
            lane.endpointId = endpointId;
            lane.chatId = destination;
            lane.text = row.text;
            lane.mediaType = row.mediaType;
            lane.mediaPath = row.mediaPath;
            lane.caption = row.caption;
            lane.requestId.clear();
            lane.personalRequestId.clear();
            return true;
        }
        if (rows.size() < limit)
            break;
        afterId = rows.last().id;
    }
    return false;
}

bool CampaignLanes::beginConcurrentAttempt(qint64 queueId, qint64 contactId, qint64 campaignId, qint64 accountId,
                                           qint64 endpointId, const QString &chatId, const QString &requestId,
                                           qint64 *attemptId, QString *error)
{
    qint64 attempt = 0;
    QString why;
    const auto answer = [&](bool ok) {
        if (attemptId)
            *attemptId = ok ? attempt : 0;
        if (error)
            *error = why;
        return ok;
    };
    if (!m_frame.isOpen() || queueId <= 0 || contactId <= 0 || campaignId <= 0 || accountId <= 0 ||
        requestId.trimmed().isEmpty() || chatId.trimmed().isEmpty()) {
        why = QStringLiteral("پارامترهای شروع تلاش ارسال معتبر نیستند.");
        return answer(false);
    }
    BotSql::ImmediateTransaction transaction(m_frame.db);
    if (!transaction.begin()) {
        why = transaction.errorText();
        return answer(false);
    }
    int changed = 0;
    if (!m_frame.execKept(QStringLiteral("UPDATE campaign_queue SET status='sending',attempts=attempts+1,account_id=?,"
                                         "endpoint_id=?,delivery_chat_id=?,personal_request_id='',last_error='',"
                                         "next_retry_at='' WHERE id=? AND campaign_id=? AND contact_id=? AND "
                                         "status='leased'"),
                          {accountId, endpointId, chatId.trimmed(), queueId, campaignId, contactId}, &changed, nullptr,
                          &why) ||
        changed != 1) {
        transaction.rollback();
        return answer(false);
    }
    if (!m_frame.execKept(
            QStringLiteral("INSERT INTO delivery_attempts(queue_id,attempt_no,account_id,endpoint_id,"
                           "chat_id_snapshot,status,request_id,started_at) SELECT id,attempts,account_id,?,"
                           "delivery_chat_id,'sending',?,? FROM campaign_queue WHERE id=? AND campaign_id=? "
                           "AND "
                           "status='sending'"),
            {endpointId, requestId, m_frame.now(), queueId, campaignId}, &changed, &attempt, &why) ||
        changed != 1) {
        transaction.rollback();
        return answer(false);
    }
    if (attempt <= 0) {
        why = QStringLiteral("شناسه تلاش معتبر نبود.");
        transaction.rollback();
        return answer(false);
    }
    if (!CampaignAudit::write(m_frame, campaignId, contactId, QStringLiteral("delivery_attempt_started"),
                              QStringLiteral("queue_id=%1;attempt_id=%2;account_id=%3;request_id=%4;concurrent=1")
                                  .arg(queueId)
                                  .arg(attempt)
                                  .arg(accountId)
                                  .arg(requestId))) {
        why = QStringLiteral("ثبت حسابرسی شروع تلاش ناموفق بود.");
        transaction.rollback();
        attempt = 0;
        return answer(false);
    }
    if (!transaction.commit()) {
        why = transaction.errorText();
        attempt = 0;
        return answer(false);
    }
    return answer(true);
}

bool CampaignLanes::laneRunLive(const ConcurrentLane &lane) const
{
    return m_lanes.concurrentMode && lane.campaignId == m_state.activeCampaignId();
}

void CampaignLanes::haltForLane(const ConcurrentLane &lane, const QString &statusText)
{
    if (laneRunLive(lane))
        m_state.haltStored(lane.campaignId, statusText);
}

ConcurrentLane *CampaignLanes::settlingLaneFor(const QString &requestId, bool personal)
{
    if (requestId.isEmpty())
        return nullptr;
    for (ConcurrentLane &lane : m_lanes.settlingLanes) {
        if (lane.busy && (personal ? lane.awaitingPersonalResult && lane.personalRequestId == requestId
                                   : !lane.awaitingPersonalResult && lane.requestId == requestId))
            return &lane;
    }
    return nullptr;
}

void CampaignLanes::pruneSettledLanes()
{
    m_lanes.settlingLanes.removeIf([](const auto &entry) { return !entry.value().busy; });
}

void CampaignLanes::requeueRateLimitedRow(const ConcurrentLane &lane)
{
    m_frame.exec(
        QStringLiteral("UPDATE campaign_queue SET status='retry',account_id=?,endpoint_id=0,delivery_chat_id='',"
                       "personal_request_id='',next_retry_at='' WHERE id=? AND status='failed'"),
        {lane.accountId, lane.queueId});
}

void CampaignLanes::releaseLane(ConcurrentLane &lane)
{
    for (const QString &id : {lane.requestId, lane.personalRequestId}) {
        if (!id.isEmpty() && m_lanes.requestLaneIndex.value(id) == lane.accountId)
            m_lanes.requestLaneIndex.remove(id);
    }
    resetLane(lane);
}

bool CampaignLanes::dropDuplicateLaneOutcome(ConcurrentLane &lane)
{
    if (!m_outcomes.attemptOutcomeState(lane))
        return false;
    qInfo().noquote() << QStringLiteral("[CampaignConcurrent] Duplicate delivery outcome ignored queue=%1 attempt=%2 "
                                        "account=%3")
                             .arg(lane.queueId)
                             .arg(lane.attemptId)
                             .arg(lane.accountId);
    releaseLane(lane);
    return true;
}

ConcurrentLane *CampaignLanes::laneForBotAnswer(const QString &requestId)
{
    if (requestId.isEmpty())
        return nullptr;
    if (!m_lanes.requestLaneIndex.contains(requestId))
        return settlingLaneFor(requestId, false);
    const auto found = m_lanes.lanes.find(m_lanes.requestLaneIndex.value(requestId));
    if (found == m_lanes.lanes.end())
        return nullptr;
    ConcurrentLane &lane = found.value();
    if (lane.requestId != requestId || !lane.busy || lane.awaitingPersonalResult)
        return nullptr;
    return &lane;
}

void CampaignLanes::handleConcurrentTextOutcome(ConcurrentLane &lane, const QString &method, bool success,
                                                const QJsonObject &data, const QString &error)
{
    if (dropDuplicateLaneOutcome(lane))
        return;
    if (!lane.busy || lane.queueId < 1 || method != QLatin1String("sendMessage"))
        return;
    const QString errorText = error.trimmed().isEmpty() ? QStringLiteral("خطای نامشخص API") : error.trimmed();
    settleBotOutcome(lane, false, success, CampaignSend::messageIdOf(data), errorText);
}

void CampaignLanes::handleConcurrentMediaOutcome(ConcurrentLane &lane, bool success, const QString &messageIdOrError)
{
    if (dropDuplicateLaneOutcome(lane))
        return;
    if (!lane.busy || lane.queueId < 1)
        return;
    const QString errorText =
        messageIdOrError.trimmed().isEmpty() ? QStringLiteral("ارسال فایل ناموفق بود") : messageIdOrError.trimmed();
    settleBotOutcome(lane, true, success, success ? messageIdOrError : QString(), errorText);
}

void CampaignLanes::settleBotOutcome(ConcurrentLane &lane, bool media, bool success, const QString &messageId,
                                     const QString &errorText)
{
    const CampaignOutcomes::Judgement outcome = m_outcomes.judge(success, errorText, lane.queueId, false);
    QString action;
    if (media)
        action = success ? QStringLiteral("media_sent_concurrent") : QStringLiteral("media_failed_concurrent");
    else if (success)
        action = QStringLiteral("message_sent_concurrent");
    else if (outcome.status == QLatin1String("uncertain"))
        action = QStringLiteral("delivery_uncertain_concurrent");
    else if (outcome.status == QLatin1String("retry"))
        action = QStringLiteral("delivery_retry_scheduled_concurrent");
    else
        action = QStringLiteral("delivery_failed_concurrent");
    const QString detail = !success ? errorText : media ? messageId.trimmed() : QString::number(lane.queueId);
    if (!m_outcomes.persistConcurrentOutcome(lane, outcome.status, success ? messageId : QString(),
                                             success ? QString() : errorText, action, detail, outcome.nextRetryAt)) {
        haltForLane(lane, media ? QStringLiteral("ثبت نتیجه ارسال رسانه همزمان ناموفق بود؛ کمپین متوقف شد.")
                                : QStringLiteral("ثبت نتیجه ارسال همزمان ناموفق بود؛ کمپین متوقف شد."));
        if (!media) {
            // The row stays sending for review; its request id keeps pointing at the lane.
            resetLane(lane);
            return;
        }
    } else if (success) {
        if (!media && lane.providerType == kBot)
            m_routes.recordRouteSuccess(lane.accountId, lane.contactId, lane.chatId);
        m_sendPolicy.updatePolicyCounters(lane.accountId);
    } else if (!media && outcome.errorClass == QLatin1String("storage_failure")) {
        haltForLane(lane, QStringLiteral("خطای پایگاه داده در مسیر ارسال رخ داد؛ کمپین برای حفظ یکپارچگی متوقف شد."));
    } else if (!media && lane.providerType == kBot && CampaignSend::namesInvalidInput(errorText)) {
        m_routes.recordRouteFailure(lane.accountId, lane.contactId, lane.chatId, errorText);
        m_lanes.laneExclusions.insert(exclusionKey(lane.queueId, lane.accountId));
        qInfo().noquote() << QStringLiteral("[CampaignConcurrent][Partition] Bot route failed; queue remains owned "
                                            "account=%1 queue=%2")
                                 .arg(lane.accountId)
                                 .arg(lane.queueId);
    } else if (outcome.errorClass == QLatin1String("rate_limited")) {
        m_sendPolicy.isolateAccountRateLimit(m_state.senders(), lane.accountId, errorText);
        // A stopped run's row stays failed: the run sends nothing more.
        if (laneRunLive(lane))
            requeueRateLimitedRow(lane);
        qInfo().noquote() << QStringLiteral("[CampaignConcurrent][Partition] %1 account=%2 queue=%3")
                                 .arg(media ? QStringLiteral("Media rate limit isolated")
                                            : QStringLiteral("Rate limit isolated"))
                                 .arg(lane.accountId)
                                 .arg(lane.queueId);
    } else if (!media && outcome.errorClass == QLatin1String("account_auth")) {
        m_lanes.laneExclusions.insert(exclusionKey(lane.queueId, lane.accountId));
        qInfo().noquote() << QStringLiteral("[CampaignConcurrent][Partition] Account auth failure isolated account=%1 "
                                            "queue=%2")
                                 .arg(lane.accountId)
                                 .arg(lane.queueId);
    } else if (outcome.status == QLatin1String("uncertain")) {
        haltForLane(lane, media ? QStringLiteral("نتیجه ارسال رسانه نامشخص است؛ کمپین متوقف شد.")
                                : QStringLiteral("نتیجه یکی از ارسال\u200cهای همزمان نامشخص است؛ برای جلوگیری از ارسال "
                                                 "تکراری کمپین متوقف شد."));
    }
    if (!lane.requestId.isEmpty())
        m_lanes.requestLaneIndex.remove(lane.requestId);
    resetLane(lane);
    emit m_state.dataChanged();
    emit m_state.stateChanged();
}

bool CampaignLanes::pollLanePersonalResult(ConcurrentLane &lane)
{
    CampaignSenders *senders = m_state.senders();
    const QString requestId = lane.personalRequestId;
    const QJsonObject answer = senders ? senders->personalSendStatus(lane.accountId, requestId)
                                       : QJsonObject{{QStringLiteral("status"), QStringLiteral("unknown")}};
    const QString status = answer.value(QStringLiteral("status")).toString();
    if (status == QLatin1String("pending"))
        return true;
    if (status == QLatin1String("sent"))
        handleConcurrentPersonalOutcome(lane, true, CampaignSend::personalMessageId(requestId), QString(), false);
    else if (status == QLatin1String("failed"))
        handleConcurrentPersonalOutcome(lane, false, QString(), answer.value(QStringLiteral("error")).toString(),
                                        false);
    else
        handleConcurrentPersonalOutcome(lane, false, QString(), QStringLiteral("وضعیت درخواست حساب شخصی نامشخص است."),
                                        true);
    return false;
}

void CampaignLanes::handleConcurrentPersonalOutcome(ConcurrentLane &lane, bool success, const QString &messageId,
                                                    const QString &error, bool uncertain)
{
    if (dropDuplicateLaneOutcome(lane))
        return;
    if (!lane.busy || lane.queueId < 1)
        return;
    const QString errorText = error.isEmpty() ? CampaignSend::personalUnknownText() : error;
    const CampaignOutcomes::Judgement outcome = m_outcomes.judge(success, errorText, lane.queueId, true, uncertain);
    const QString action = success ? QStringLiteral("personal_message_sent_concurrent")
                                   : QStringLiteral("personal_delivery_failed_concurrent");
    const QString detail = success ? QString::number(lane.queueId) : errorText;
    if (!m_outcomes.persistConcurrentOutcome(lane, outcome.status, success ? messageId : QString(),
                                             success ? QString() : errorText, action, detail, outcome.nextRetryAt)) {
        haltForLane(lane, QStringLiteral("ثبت نتیجه ارسال شخصی همزمان ناموفق بود؛ وضعیت برای بررسی محفوظ ماند."));
    } else if (success) {
        m_sendPolicy.updatePolicyCounters(lane.accountId);
    } else if (outcome.errorClass == QLatin1String("storage_failure")) {
        haltForLane(lane, QStringLiteral("خطای پایگاه داده در صف حساب شخصی رخ داد؛ کمپین متوقف شد."));
    } else if (outcome.errorClass == QLatin1String("rate_limited")) {
        m_sendPolicy.isolateAccountRateLimit(m_state.senders(), lane.accountId, errorText);
        if (laneRunLive(lane))
            requeueRateLimitedRow(lane);
        qInfo().noquote() << QStringLiteral("[CampaignConcurrent][Partition] Personal rate limit isolated account=%1 "
                                            "queue=%2")
                                 .arg(lane.accountId)
                                 .arg(lane.queueId);
    } else if (outcome.errorClass == QLatin1String("account_auth")) {
        m_lanes.laneExclusions.insert(exclusionKey(lane.queueId, lane.accountId));
        qInfo().noquote() << QStringLiteral("[CampaignConcurrent][Partition] Personal auth failure isolated account=%1 "
                                            "queue=%2")
                                 .arg(lane.accountId)
                                 .arg(lane.queueId);
    } else if (outcome.errorClass == QLatin1String("delivery_unknown")) {
        haltForLane(lane, QStringLiteral("نتیجه ارسال حساب شخصی نامشخص است؛ کمپین متوقف شد."));
    }
    releaseLane(lane);
    emit m_state.dataChanged();
    emit m_state.stateChanged();
}

void CampaignLanes::takePersonalResult(qlonglong accountId, const QString &requestIdIn, bool success,
                                       const QString &messageId, const QString &error)
{
    const QString requestId = requestIdIn.trimmed();
    if (requestId.isEmpty())
        return;
    LaneSet &d = m_lanes;
    const qint64 laneAccount = d.requestLaneIndex.value(requestId, accountId);
    ConcurrentLane *lane = nullptr;
    if (auto found = d.lanes.find(laneAccount); found != d.lanes.end()) {
        lane = &found.value();
    } else {
        for (auto it = d.lanes.begin(); it != d.lanes.end(); ++it) {
            if (it->awaitingPersonalResult && it->personalRequestId == requestId) {
                lane = &it.value();
                break;
            }
        }
    }
    if (!lane || !lane->awaitingPersonalResult || lane->personalRequestId != requestId) {
        if (ConcurrentLane *settling = settlingLaneFor(requestId, true))
            lane = settling;
    }
    // The sequential pump's row is settled by the poll alone.
    if (!lane) {
        qInfo().noquote() << QStringLiteral("[CampaignConcurrent] Personal ACK received but no matching lane remains "
                                            "request=%1 account=%2")
                                 .arg(requestId)
                                 .arg(accountId);
        return;
    }
    if (!lane->awaitingPersonalResult || lane->personalRequestId != requestId || lane->queueId < 1) {
        qInfo().noquote() << QStringLiteral("[CampaignConcurrent] Ignored stale personal ACK request=%1 queue=%2 "
                                            "account=%3")
                                 .arg(requestId)
                                 .arg(lane->queueId)
                                 .arg(lane->accountId);
        return;
    }
    qInfo().noquote() << QStringLiteral("[CampaignConcurrent] Personal ACK matched request=%1 queue=%2 account=%3 "
                                        "success=%4")
                             .arg(requestId)
                             .arg(lane->queueId)
                             .arg(lane->accountId)
                             .arg(success ? QStringLiteral("1") : QStringLiteral("0"));
    if (success)
        handleConcurrentPersonalOutcome(*lane, true,
                                        messageId.trimmed().isEmpty() ? CampaignSend::personalMessageId(requestId)
                                                                      : messageId.trimmed(),
                                        QString(), false);
    else
        handleConcurrentPersonalOutcome(
            *lane, false, QString(),
            error.trimmed().isEmpty() ? QStringLiteral("ارسال حساب شخصی ناموفق بود.") : error.trimmed(), false);
    pruneSettledLanes();
}

const ConcurrentLane *CampaignLanes::laneSendingTo(qint64 contactId) const
{
    const ConcurrentLane *lane = nullptr;
    for (const ConcurrentLane &candidate : m_lanes.lanes) {
        if (candidate.busy && candidate.contactId == contactId && candidate.queueId > 0)
            lane = &candidate;
    }
    return lane;
}
void CampaignLanes::forgetSendTo(qint64 contactId)
{
    if (auto *lane = const_cast<ConcurrentLane *>(laneSendingTo(contactId))) {
        m_lanes.requestLaneIndex.remove(lane->requestId);
        m_lanes.requestLaneIndex.remove(lane->personalRequestId);
        resetLane(*lane);
    }
}

bool CampaignLanes::anyBusy() const
{
    return std::any_of(m_lanes.lanes.cbegin(), m_lanes.lanes.cend(),
                       [](const ConcurrentLane &lane) { return lane.busy; });
}

bool CampaignLanes::takeBotAnswer(const QString &requestId, const QString &method, bool success,
                                  const QJsonObject &data, const QString &error)
{
    ConcurrentLane *lane = laneForBotAnswer(requestId);
    if (!lane)
        return false;
    handleConcurrentTextOutcome(*lane, method, success, data, error);
    pruneSettledLanes();
    return true;
}

bool CampaignLanes::takeFileAnswer(const QString &requestId, bool success, const QString &messageIdOrError)
{
    ConcurrentLane *lane = laneForBotAnswer(requestId);
    if (!lane)
        return false;
    handleConcurrentMediaOutcome(*lane, success, messageIdOrError);
    pruneSettledLanes();
    return true;
}

bool CampaignLanes::pollSettlingPersonalResults()
{
    // A stopped run's personal sends are followed to their result whatever runs now.
    bool settling = false;
    const QList<qint64> attempts = m_lanes.settlingLanes.keys();
    for (const qint64 attempt : attempts) {
        auto lane = m_lanes.settlingLanes.find(attempt);
        if (lane != m_lanes.settlingLanes.end() && lane->busy && lane->awaitingPersonalResult &&
            !lane->personalRequestId.isEmpty())
            settling = pollLanePersonalResult(lane.value()) || settling;
    }
    pruneSettledLanes();
    return settling;
}

bool CampaignLanes::pollPersonalResults()
{
    bool awaited = false;
    const QList<qint64> accounts = m_lanes.lanes.keys();
    for (const qint64 accountId : accounts) {
        auto found = m_lanes.lanes.find(accountId);
        if (found == m_lanes.lanes.end() || !found->awaitingPersonalResult || found->personalRequestId.isEmpty())
            continue;
        awaited = true;
        // The handler may pause the run; the lane itself stays in the hash.
        pollLanePersonalResult(found.value());
    }
    return awaited;
}

void CampaignLanes::resume()
{
    m_timer.start();
    emit personalResultAwaited();
}

bool CampaignLanes::stopKeepingAwaited(qint64 campaignId)
{
    m_timer.stop();
    for (const ConcurrentLane &lane : std::as_const(m_lanes.lanes)) {
        if (lane.busy && lane.queueId > 0 && lane.attemptId > 0 && lane.campaignId == campaignId)
            m_lanes.settlingLanes.insert(lane.attemptId, lane);
    }
    bool personalAwaited = false;
    for (const ConcurrentLane &lane : std::as_const(m_lanes.settlingLanes))
        personalAwaited = personalAwaited || lane.awaitingPersonalResult;
    m_lanes.endConcurrentMode();
    return personalAwaited;
}

void CampaignLanes::detach()
{
    m_timer.stop();
    m_lanes.endConcurrentMode();
    m_lanes.settlingLanes.clear();
}

void CampaignLanes::endWithRun()
{
    if (!m_lanes.concurrentMode)
        return;
    m_timer.stop();
    m_lanes.endConcurrentMode();
}
