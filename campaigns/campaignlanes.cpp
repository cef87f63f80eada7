// The run's concurrent lanes: which accounts may send for a campaign, the division of the
// queue among them at start (and of rows that no lane owns later in the run), one lane per
// account, and the 250 ms pool tick that dispatches them and completes a drained queue.
#include "botapi/ririrovez.h"
#include "campaignaccountstates.h"
#include "campaignaudit.h"
#include "campaignrun.h"
#include "campaignsenderpool.h"
#include "campaignsenders.h"
#include "database/botsupport.h"

#include <QDebug>
#include <QJsonArray>
#include <QSet>
#include <QSqlQuery>
#include <algorithm>

namespace {

const QString kBot = QStringLiteral("rubika_bot_api");
const QString kPersonal = QStringLiteral("rubika_user_account");

// The campaign's stored connection mode, trimmed and lower-cased; failed when it cannot be read.
Result<QString> readConnectionMode(const CampaignFrame &frame, qint64 campaignId)
{
    QSqlQuery query(frame.db);
    if (!BotSql::run(query, QStringLiteral("SELECT connection_mode FROM campaigns WHERE id=? LIMIT 1"), {campaignId}))
        return Result<QString>::failed(BotSql::errorText(query));
    if (!query.next())
        return Result<QString>::failed(QStringLiteral("campaign not found"));
    return query.value(0).toString().trimmed().toLower();
}

// The due rows of a campaign: 'pending', or 'retry' whose time has come.
const QString kDue = QStringLiteral("(q.status='pending' OR q.next_retry_at='' OR q.next_retry_at<=?)");

// The accounts that have a usable bot route to the row's contact, as "id,id,...".
const QString kEndpointOwners =
    QStringLiteral("(SELECT group_concat(e.account_id) FROM contact_endpoints e WHERE e.contact_id=q.contact_id AND "
                   "e.status='active' AND e.remote_chat_id<>'' AND substr(e.remote_chat_id,1,2) IN ('u0','g0','c0'))");

QSet<qint64> idSet(const QString &joined)
{
    QSet<qint64> ids;
    for (const QString &part : joined.split(QLatin1Char(','), Qt::SkipEmptyParts))
        ids.insert(part.toLongLong());
    return ids;
}

} // namespace

bool CampaignRun::startConcurrentLanes(qint64 campaignId, bool acceptWaits)
{
    CampaignSenders *senders = m_senders;
    if (!senders || campaignId < 1)
        return false;
    m_laneTimer.stop();
    m_delivery.endConcurrentMode();
    m_delivery.laneGateStates.clear();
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
    if (m_delivery.lanes.isEmpty())
        return false;
    // An account whose lane could not be made keeps no rows: the others take them now.
    if (m_delivery.lanes.size() < ids.size()) {
        QList<qint64> laneIds = m_delivery.lanes.keys();
        std::sort(laneIds.begin(), laneIds.end());
        if (!partitionQueueForLanes(campaignId, laneIds, mode.value(), &error))
            qWarning().noquote() << QStringLiteral("[CampaignConcurrent][Partition] assignment failed: %1").arg(error);
    }
    m_delivery.concurrentMode = true;
    m_pumpTimer.stop();
    m_laneTimer.start();
    m_personalPollTimer.start();
    qInfo().noquote() << QStringLiteral("[CampaignConcurrent] started campaign=%1 lanes=%2 mode=%3 partitioned=1")
                             .arg(campaignId)
                             .arg(m_delivery.lanes.size())
                             .arg(mode.value());
    return true;
}

bool CampaignRun::partitionQueueForLanes(qint64 campaignId, const QList<qint64> &accountIds, const QString &mode,
                                         QString *error)
{
    const auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    CampaignSenders *senders = m_senders;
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
    if (!BotSql::run(release,
                     QStringLiteral("UPDATE campaign_queue SET assigned_account_id=0 WHERE campaign_id=? AND status IN "
                                    "('pending','retry') AND assigned_account_id>0 AND assigned_account_id NOT IN (%1)")
                         .arg(marks.join(QLatin1Char(','))),
                     freeValues))
        return fail(BotSql::errorText(release));

    const QString now = m_frame.now();
    QSqlQuery rows(m_frame.db);
    rows.setForwardOnly(true);
    if (!BotSql::run(rows,
                     QStringLiteral("SELECT q.id,q.contact_id,trim(COALESCE(c.chat_id,'')),%1 FROM campaign_queue q "
                                    "JOIN campaign_contacts c ON c.id=q.contact_id WHERE q.campaign_id=? AND "
                                    "q.status IN ('pending','retry') AND %2 AND q.assigned_account_id=0 AND "
                                    "c.suppressed=0 AND EXISTS(SELECT 1 FROM campaign_audience_members am WHERE "
                                    "am.campaign_id=q.campaign_id AND am.contact_id=q.contact_id AND am.enabled=1) "
                                    "ORDER BY q.id")
                         .arg(kEndpointOwners, kDue),
                     {campaignId, now}))
        return fail(BotSql::errorText(rows));

    // Read whole before the first owner is written: a statement that changes the rows its own
    // cursor walks may skip or revisit some.
    struct Row
    {
        qint64 id;
        QString chatId;
        QSet<qint64> endpointOwners;
    };
    QList<Row> due;
    while (rows.next())
        due.append({rows.value(0).toLongLong(), rows.value(2).toString(), idSet(rows.value(3).toString())});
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
        int chosen = -1;
        for (int step = 0; step < n; ++step) {
            const int at = (cursor + step) % n;
            const Candidate &c = candidates.at(at);
            if (!c.ready)
                continue;
            if (c.personal ? !row.chatId.isEmpty() : (row.endpointOwners.contains(c.id) || botChat)) {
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

bool CampaignRun::refreshLaneAccount(qint64 accountId, qint64 campaignId)
{
    CampaignSenders *senders = m_senders;
    if (!senders || accountId <= 0 || campaignId <= 0)
        return false;
    if (m_delivery.lanes.contains(accountId))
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
        listenForLaneAnswers(client);
    }
    m_delivery.lanes.insert(accountId, lane);
    return true;
}

void CampaignRun::listenForLaneAnswers(RiriroVez *client)
{
    m_laneClients.removeIf([](const QPointer<QObject> &known) { return known.isNull(); });
    if (m_laneClients.contains(client))
        return;
    m_laneClients.append(client);
    connect(client, &RiriroVez::apiResponseTracked, this, &CampaignRun::onApiResponse);
    connect(client, &RiriroVez::fileSentTracked, this, &CampaignRun::onFileSentTracked);
}

// ---- rows that no lane owns during the run ----

Result<qint64> CampaignRun::countStrandedRows(qint64 campaignId) const
{
    QSqlQuery query(m_frame.db);
    if (!BotSql::run(query,
                     QStringLiteral("SELECT COUNT(*) FROM campaign_queue q WHERE q.campaign_id=? AND "
                                    "q.assigned_account_id=0 AND q.status IN ('pending','retry') AND %1")
                         .arg(kDue),
                     {campaignId, m_frame.now()}) ||
        !query.next())
        return Result<qint64>::failed(BotSql::errorText(query));
    return query.value(0).toLongLong();
}

void CampaignRun::settleStrandedRows(qint64 campaignId, const QString &mode)
{
    const Result<qint64> stranded = countStrandedRows(campaignId);
    if (!stranded.ok() || stranded.value() == 0) {
        m_strandedRowsSeen.clear();
        m_waitingReason.clear();
        return;
    }
    CampaignSenders *senders = m_senders;
    const QJsonArray accounts = senders->accounts();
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
        if (m_delivery.lanes.contains(id) && m_pool.usable(account, campaignId, mode))
            readyLanes.append(QString::number(id));
    }
    std::sort(readyLanes.begin(), readyLanes.end());
    // Nothing changed since the last look: the same rows wait for the same accounts.
    const QString seen = QStringLiteral("%1/%2").arg(stranded.value()).arg(readyLanes.join(QLatin1Char(',')));
    if (seen == m_strandedRowsSeen)
        return;

    QList<qint64> laneIds = m_delivery.lanes.keys();
    std::sort(laneIds.begin(), laneIds.end());
    QString error;
    if (!laneIds.isEmpty() && !partitionQueueForLanes(campaignId, laneIds, mode, &error))
        qWarning().noquote() << QStringLiteral("[CampaignConcurrent][Partition] assignment failed: %1").arg(error);

    // What is still unowned: a recipient who left the audience is skipped, one that no account
    // of the campaign can reach fails for good; the rest wait for an account to come back.
    QSqlQuery rows(m_frame.db);
    if (!BotSql::run(rows,
                     QStringLiteral("SELECT q.id,q.contact_id,trim(COALESCE(c.chat_id,'')),%1,"
                                    "COALESCE(c.suppressed,1)<>0 OR NOT EXISTS(SELECT 1 FROM campaign_audience_members "
                                    "am WHERE am.campaign_id=q.campaign_id AND am.contact_id=q.contact_id AND "
                                    "am.enabled=1) FROM campaign_queue q LEFT JOIN campaign_contacts c ON "
                                    "c.id=q.contact_id WHERE q.campaign_id=? AND q.assigned_account_id=0 AND "
                                    "q.status IN ('pending','retry') AND %2 ORDER BY q.id")
                         .arg(kEndpointOwners, kDue),
                     {campaignId, m_frame.now()})) {
        m_strandedRowsSeen.clear();
        return;
    }
    struct Row
    {
        qint64 id;
        qint64 contactId;
        bool left;
    };
    QList<Row> settle;
    // The accounts that could reach the rows that go on waiting.
    QSet<qint64> awaited;
    qint64 waiting = 0;
    while (rows.next()) {
        const QString chatId = rows.value(2).toString();
        const QSet<qint64> endpointOwners = idSet(rows.value(3).toString());
        const bool left = rows.value(4).toBool();
        QSet<qint64> reaching;
        if (!chatId.isEmpty())
            reaching.unite(QSet<qint64>(allowedPersonal.cbegin(), allowedPersonal.cend()));
        for (const qint64 id : std::as_const(allowedBots)) {
            if (CampaignSendPolicy::isBotChatId(chatId) || endpointOwners.contains(id))
                reaching.insert(id);
        }
        if (left || reaching.isEmpty()) {
            settle.append({rows.value(0).toLongLong(), rows.value(1).toLongLong(), left});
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
                ? execSql(QStringLiteral("UPDATE campaign_queue SET status='skipped',last_error=?,next_retry_at='' "
                                         "WHERE id=? AND assigned_account_id=0 AND status IN ('pending','retry')"),
                          {QStringLiteral("گیرنده دیگر در مخاطبان فعال این کمپین نیست."), row.id}) &&
                      m_frame.changes() == 1 &&
                      writeAudit(campaignId, row.contactId, QStringLiteral("recipient_skipped_not_in_audience"),
                                 QStringLiteral("queue=%1").arg(row.id))
                : execSql(QStringLiteral("UPDATE campaign_queue SET status='failed',last_error=?,next_retry_at='' "
                                         "WHERE id=? AND assigned_account_id=0 AND status IN ('pending','retry')"),
                          {QStringLiteral("هیچ اتصال این کمپین مسیری به این گیرنده ندارد."), row.id}) &&
                      m_frame.changes() == 1 &&
                      writeAudit(
                          campaignId, row.contactId, QStringLiteral("recipient_route_unavailable"),
                          QStringLiteral("account=0;queue=%1;reason=no_campaign_connection_can_reach").arg(row.id));
        if (!stored || !transaction.commit())
            break;
        changed = true;
    }
    // Looked at again only when the rows or the ready accounts change.
    const Result<qint64> left = countStrandedRows(campaignId);
    m_strandedRowsSeen =
        left.ok() ? QStringLiteral("%1/%2").arg(left.value()).arg(readyLanes.join(QLatin1Char(','))) : QString();
    for (const qint64 id : m_delivery.lanes.keys())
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
            setStatusText(reason);
        emit stateChanged();
    }
    if (changed)
        emit dataChanged();
}

QString CampaignRun::waitingReasonFor(qint64 campaignId, const QString &mode, qint64 rows, const QSet<qint64> &accounts)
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

// ---- the pool tick ----

void CampaignRun::pumpConcurrentPool()
{
    if (!m_delivery.concurrentMode || !m_running || m_paused || !m_senders || m_activeCampaignId <= 0)
        return;
    const qint64 campaignId = m_activeCampaignId;
    const Result<QString> mode = readConnectionMode(m_frame, campaignId);
    if (!mode.ok())
        return;
    for (const qint64 id : m_pool.eligibleConnections(campaignId, mode.value(), mode.value() == QLatin1String("bots")))
        refreshLaneAccount(id, campaignId);
    settleStrandedRows(campaignId, mode.value());

    const qint64 nowMs = m_frame.nowMs();
    for (auto it = m_delivery.lanes.cbegin(); it != m_delivery.lanes.cend(); ++it) {
        const ConcurrentLane &lane = it.value();
        QString reason;
        int waitMs = 0;
        const bool allowed = checkAccountPolicy(lane.accountId, campaignId, &reason, &waitMs);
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
        if (m_delivery.laneGateStates.value(lane.accountId) != verdict) {
            m_delivery.laneGateStates.insert(lane.accountId, verdict);
            qInfo().noquote() << QStringLiteral(
                                     "[CampaignConcurrent][LaneGate] account=%1 ready=%2 retryMs=%3 reason=%4")
                                     .arg(lane.accountId)
                                     .arg(ready ? 1 : 0)
                                     .arg(waitMs)
                                     .arg(reason.isEmpty() ? QStringLiteral("-") : reason);
        }
    }

    const QList<qint64> ids = m_delivery.lanes.keys();
    for (const qint64 id : ids) {
        // An outcome settled inside a dispatch may end the run; the lanes are looked up anew.
        if (!m_delivery.concurrentMode)
            return;
        auto lane = m_delivery.lanes.find(id);
        if (lane != m_delivery.lanes.end())
            dispatchLane(*lane);
    }
    if (!m_delivery.concurrentMode || m_activeCampaignId != campaignId)
        return;
    for (const ConcurrentLane &lane : std::as_const(m_delivery.lanes)) {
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
        checkCampaignCompletion();
    } else if (!m_waitingReason.isEmpty()) {
        // Nothing is on its way: what the operator reads is why the rest waits.
        setStatusText(m_waitingReason);
    }
}
