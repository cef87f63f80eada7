// The concurrent lanes' face: the accounts that may send for a campaign, the division of the
// queue among them at start (and of rows that no lane owns later in the run), one lane per
// account and the pool tick, and the answers to the lanes' sends matched to their lanes (each
// lane drives its own turn and outcome: concurrentlane.cpp).
#include "campaignlanes.h"

#include "base/clock.h"
#include "botapi/ririrovez.h"
#include "campaignaccountstates.h"
#include "campaignaudit.h"
#include "campaigncompletion.h"
#include "campaigncontext.h"
#include "campaignoutcomes.h"
#include "campaignroutes.h"
#include "campaignrunstate.h"
#include "campaignsenderpool.h"
#include "campaignsenders.h"
#include "campaignsendpolicy.h"
#include "database/botsupport.h"
#include "database/statementrows.h"

#include <QDebug>
#include <QJsonArray>
#include <QScopeGuard>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <sqlite3.h>

namespace {

const QString kLaneBot = QStringLiteral("rubika_bot_api");
const QString kLanePersonal = QStringLiteral("rubika_user_account");

// The campaign's stored connection mode, trimmed and lower-cased; failed when it cannot be read.
Result<QString> readConnectionMode(const CampaignContext &context, qint64 campaignId)
{
    QString error;
    QSqlQuery *query = context.runKept(QStringLiteral("SELECT connection_mode FROM campaigns WHERE id=? LIMIT 1"),
                                       {campaignId}, &error);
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

CampaignLanes::CampaignLanes(CampaignContext &context, CampaignRunState &state, Parts parts, QObject *parent)
    : QObject(parent), m_context(context), m_state(state), m_sendPolicy(parts.sendPolicy), m_pool(parts.pool),
      m_completion(parts.completion), m_parts{context,
                                              state,
                                              parts.sendPolicy,
                                              parts.routes,
                                              parts.outcomes,
                                              m_lanes,
                                              [this] { emit personalResultAwaited(); }}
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
    const Result<QString> mode = readConnectionMode(m_context, campaignId);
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
    const QList<PartitionCandidate> candidates =
        partitionCandidates(campaignId, ids, mode.trimmed().toLower(), *senders);

    BotSql::ImmediateTransaction transaction(m_context.db);
    if (!transaction.begin())
        return fail(transaction.errorText());
    QString failure;
    QList<PartitionRow> due;
    if (!releaseOwners(campaignId, ids, &failure) || !readUnownedRows(campaignId, &due, &failure))
        return fail(failure);
    if (!assignRows(campaignId, candidates, due, &failure)) {
        // A failure half-way keeps the owners written so far: each one is a whole assignment.
        transaction.commit();
        return fail(failure);
    }
    if (!transaction.commit())
        return fail(transaction.errorText());
    logPartition(campaignId);
    return true;
}

QList<CampaignLanes::PartitionCandidate> CampaignLanes::partitionCandidates(qint64 campaignId, const QList<qint64> &ids,
                                                                            const QString &runMode,
                                                                            CampaignSenders &senders) const
{
    QHash<qint64, QJsonObject> byId;
    const QJsonArray accounts = senders.accounts();
    for (const QJsonValue &value : accounts) {
        const QJsonObject account = value.toObject();
        const qint64 id = account.value(QStringLiteral("id")).toInteger();
        if (id > 0)
            byId.insert(id, account);
    }
    // What decides an account's candidacy apart from the row, once per account rather than
    // once per row: a partition of a large queue would otherwise spend its time on the same
    // few lookups.
    QList<PartitionCandidate> candidates;
    for (const qint64 id : ids) {
        PartitionCandidate candidate{id, false, false};
        const QString provider = m_sendPolicy.accountProviderType(id);
        const auto account = byId.constFind(id);
        candidate.personal = provider == kLanePersonal;
        candidate.ready = m_sendPolicy.isAccountAllowedForCampaign(campaignId, id) &&
                          CampaignSenderPool::providerAllowedByMode(provider, runMode) && account != byId.constEnd() &&
                          account->value(QStringLiteral("status")).toString() == QLatin1String("verified") &&
                          CampaignSenderPool::policyEnabled(*account) &&
                          (candidate.personal ? CampaignSenderPool::personalOnline(*account)
                                              : account->value(QStringLiteral("api_loaded")).toBool(false));
        candidates.append(candidate);
    }
    return candidates;
}

bool CampaignLanes::releaseOwners(qint64 campaignId, const QList<qint64> &ids, QString *error)
{
    // Rows of accounts no longer listed, and rows their owner tried and could not reach.
    QStringList marks;
    QVariantList freeValues{campaignId};
    for (const qint64 id : ids) {
        marks.append(QStringLiteral("?"));
        freeValues.append(id);
    }
    QSqlQuery release(m_context.db);
    if (BotSql::run(
            release,
            QStringLiteral("UPDATE campaign_queue SET assigned_account_id=0 WHERE campaign_id=? AND status IN "
                           "('pending','retry') AND assigned_account_id>0 AND (assigned_account_id NOT IN "
                           "(%1) OR EXISTS(SELECT 1 FROM delivery_attempts a WHERE a.queue_id=campaign_queue.id "
                           "AND a.account_id=campaign_queue.assigned_account_id AND %2))")
                .arg(marks.join(QLatin1Char(',')), CampaignSendPolicy::unreachedSql(QStringLiteral("a"))),
            freeValues))
        return true;
    *error = BotSql::errorText(release);
    return false;
}

bool CampaignLanes::readUnownedRows(qint64 campaignId, QList<PartitionRow> *due, QString *error)
{
    QSqlQuery rows(m_context.db);
    rows.setForwardOnly(true);
    if (!BotSql::run(rows,
                     QStringLiteral("SELECT q.id,q.contact_id,trim(COALESCE(c.chat_id,'')),%1,%3 FROM campaign_queue q "
                                    "JOIN campaign_contacts c ON c.id=q.contact_id WHERE q.campaign_id=? AND "
                                    "q.status IN ('pending','retry') AND %2 AND q.assigned_account_id=0 AND "
                                    "c.suppressed=0 AND EXISTS(SELECT 1 FROM campaign_audience_members am WHERE "
                                    "am.campaign_id=q.campaign_id AND am.contact_id=q.contact_id AND am.enabled=1) "
                                    "ORDER BY q.id")
                         .arg(kEndpointOwners, kDue, kUnreachedBy),
                     {campaignId, m_context.now()})) {
        *error = BotSql::errorText(rows);
        return false;
    }
    // Read whole before the first owner is written: a statement that changes the rows its own
    // cursor walks may skip or revisit some.
    while (rows.next())
        due->append({rows.value(0).toLongLong(), rows.value(2).toString(), idSet(rows.value(3).toString()),
                     idSet(rows.value(4).toString())});
    if (BotSql::stepFailed(rows)) {
        *error = BotSql::errorText(rows);
        return false;
    }
    rows.finish();
    return true;
}

bool CampaignLanes::assignRows(qint64 campaignId, const QList<PartitionCandidate> &candidates,
                               const QList<PartitionRow> &due, QString *error)
{
    QSqlQuery assign(m_context.db);
    if (!assign.prepare(QStringLiteral("UPDATE campaign_queue SET assigned_account_id=? WHERE id=? AND campaign_id=? "
                                       "AND status IN ('pending','retry') AND assigned_account_id=0"))) {
        *error = BotSql::errorText(assign);
        return false;
    }
    // In rotation: each row goes to the next ready account after the last one given a row that
    // can reach it.
    int cursor = 0;
    const int n = int(candidates.size());
    for (const PartitionRow &row : due) {
        const bool botChat = CampaignSendPolicy::isBotChatId(row.chatId);
        const bool personalChat = CampaignSendPolicy::isPersonalChatId(row.chatId);
        int chosen = -1;
        for (int step = 0; step < n; ++step) {
            const int at = (cursor + step) % n;
            const PartitionCandidate &c = candidates.at(at);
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
            *error = BotSql::errorText(assign);
            return false;
        }
    }
    return true;
}

void CampaignLanes::logPartition(qint64 campaignId) const
{
    QSqlQuery owners(m_context.db);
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
    QSqlQuery unowned(m_context.db);
    qint64 unassigned = -1;
    if (BotSql::run(unowned,
                    QStringLiteral("SELECT COUNT(*) FROM campaign_queue WHERE campaign_id=? AND status IN "
                                   "('pending','retry') AND assigned_account_id=0"),
                    {campaignId}) &&
        unowned.next())
        unassigned = unowned.value(0).toLongLong();
    qInfo().noquote()
        << QStringLiteral("[CampaignConcurrent][Partition] campaign=%1 unassigned=%2").arg(campaignId).arg(unassigned);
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
    if (provider != kLaneBot && provider != kLanePersonal)
        return false;
    ConcurrentLane lane;
    lane.accountId = accountId;
    lane.campaignId = campaignId;
    lane.providerType = provider;
    if (provider == kLaneBot) {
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
    // Asked at every tick: kept prepared. The due rows of each status counted along the index on
    // their own (an IN over the index's status is made into a table at every run).
    static const QString sql = QStringLiteral(
        "SELECT (SELECT COUNT(*) FROM campaign_queue q WHERE q.campaign_id=?1 AND q.assigned_account_id=0 AND "
        "q.status='pending')+(SELECT COUNT(*) FROM campaign_queue q WHERE q.campaign_id=?1 AND "
        "q.assigned_account_id=0 AND q.status='retry' AND (q.next_retry_at='' OR q.next_retry_at<=?2))");
    QSqlError error;
    sqlite3_stmt *query = m_context.kept.handle(m_context.db, sql, &error);
    if (!query)
        return Result<qint64>::failed(error.text());
    StatementRows::bind(query, 1, campaignId);
    StatementRows::bind(query, 2, m_context.now());
    const bool read = sqlite3_step(query) == SQLITE_ROW;
    const Result<qint64> count =
        read ? Result<qint64>(sqlite3_column_int64(query, 0))
             : Result<qint64>::failed(QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(query))));
    sqlite3_reset(query);
    sqlite3_clear_bindings(query);
    return count;
}

bool CampaignLanes::accountWithoutLane(const QList<qint64> &laneIds) const
{
    QStringList ids;
    for (const qint64 id : laneIds)
        ids.append(QString::number(id));
    // NOT EXISTS: a NOT IN over the list would make a table of it at every tick.
    sqlite3_stmt *read = m_context.kept.handle(
        m_context.db, QStringLiteral("SELECT EXISTS(SELECT 1 FROM communication_accounts a WHERE NOT EXISTS "
                                     "(SELECT 1 FROM json_each(?) j WHERE j.value=a.id))"));
    if (!read)
        return true;
    StatementRows::bind(read, 1, QStringLiteral("[%1]").arg(ids.join(QLatin1Char(','))));
    // A failed read finds one: the senders are then read as at every tick.
    const bool without = sqlite3_step(read) != SQLITE_ROW || sqlite3_column_int(read, 0) != 0;
    sqlite3_reset(read);
    sqlite3_clear_bindings(read);
    return without;
}

void CampaignLanes::settleStrandedRows(qint64 campaignId, const QString &mode,
                                       std::optional<BotSql::ImmediateTransaction> &tick)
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
        if (id < 1 || (provider != kLaneBot && provider != kLanePersonal) ||
            !CampaignSenderPool::providerAllowedByMode(provider, mode) ||
            !m_sendPolicy.isAccountAllowedForCampaign(campaignId, id))
            continue;
        (provider == kLaneBot ? allowedBots : allowedPersonal).append(id);
        if (m_lanes.lanes.contains(id) && m_pool.usable(account, campaignId, mode))
            readyLanes.append(QString::number(id));
    }
    std::sort(readyLanes.begin(), readyLanes.end());
    // Nothing changed since the last look: the same rows wait for the same accounts.
    const QString seen = QStringLiteral("%1/%2").arg(stranded.value()).arg(readyLanes.join(QLatin1Char(',')));
    if (seen == m_strandedRowsSeen)
        return;
    tick.reset();

    QList<qint64> laneIds = m_lanes.lanes.keys();
    std::sort(laneIds.begin(), laneIds.end());
    QString error;
    if (!laneIds.isEmpty() && !partitionQueueForLanes(campaignId, laneIds, mode, &error))
        qWarning().noquote() << QStringLiteral("[CampaignConcurrent][Partition] assignment failed: %1").arg(error);

    // What is still unowned: a recipient who left the audience is skipped, one that no account
    // of the campaign can reach fails for good; the rest wait for an account to come back.
    QSqlQuery rows(m_context.db);
    if (!BotSql::run(rows,
                     QStringLiteral("SELECT q.id,q.contact_id,trim(COALESCE(c.chat_id,'')),%1,%3,"
                                    "COALESCE(c.suppressed,1)<>0 OR NOT EXISTS(SELECT 1 FROM campaign_audience_members "
                                    "am WHERE am.campaign_id=q.campaign_id AND am.contact_id=q.contact_id AND "
                                    "am.enabled=1) FROM campaign_queue q LEFT JOIN campaign_contacts c ON "
                                    "c.id=q.contact_id WHERE q.campaign_id=? AND q.assigned_account_id=0 AND "
                                    "q.status IN ('pending','retry') AND %2 ORDER BY q.id")
                         .arg(kEndpointOwners, kDue, kUnreachedBy),
                     {campaignId, m_context.now()})) {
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
        BotSql::ImmediateTransaction transaction(m_context.db);
        if (!transaction.begin())
            break;
        const bool stored =
            row.left
                ? m_context.exec(
                      QStringLiteral("UPDATE campaign_queue SET status='skipped',last_error=?,next_retry_at='' "
                                     "WHERE id=? AND assigned_account_id=0 AND status IN ('pending','retry')"),
                      {QStringLiteral("گیرنده دیگر در مخاطبان فعال این کمپین نیست."), row.id}) &&
                      m_context.changes() == 1 &&
                      CampaignAudit::write(m_context, campaignId, row.contactId,
                                           QStringLiteral("recipient_skipped_not_in_audience"),
                                           QStringLiteral("queue=%1").arg(row.id))
                : m_context.exec(
                      QStringLiteral("UPDATE campaign_queue SET status='failed',last_error=?,next_retry_at='' "
                                     "WHERE id=? AND assigned_account_id=0 AND status IN ('pending','retry')"),
                      {row.unreached ? kNoOtherRoute : QStringLiteral("هیچ اتصال این کمپین مسیری به این گیرنده ندارد."),
                       row.id}) &&
                      m_context.changes() == 1 &&
                      CampaignAudit::write(
                          m_context, campaignId, row.contactId, QStringLiteral("recipient_route_unavailable"),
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
        CampaignAccountStates::read(m_context, campaignId, {mode, false, nullptr}, m_pool.liveBotClients());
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
    // thread. The next tick takes its turn. The tick's own transaction, begun without waiting,
    // tells; it holds the tick's reads and then its leases and attempts.
    std::optional<BotSql::ImmediateTransaction> tick(std::in_place, m_context.db);
    if (!tick->beginWithoutWait()) {
        if (tick->busy())
            return;
        // Not for a lock: the lanes' dispatch tries its own and goes row by row without it.
        tick.reset();
    }
    const qint64 campaignId = m_state.activeCampaignId();
    // Until the sends, nothing of the tick records an outcome: the gate's reads are kept.
    CampaignSendPolicy::ReadScope reads(m_sendPolicy);
    const Result<QString> mode = readConnectionMode(m_context, campaignId);
    if (!mode.ok())
        return;
    const QList<qint64> laneIds = m_lanes.lanes.keys();
    m_sendPolicy.keepAccountReads(campaignId, mode.value(), laneIds);
    // An account that became a sender since the lanes were made gets its lane; the list of
    // senders (the costliest read of a tick) is read only while some account has none.
    if (accountWithoutLane(laneIds)) {
        // A new lane's division of the queue is written and kept whatever the lanes' tick does.
        tick.reset();
        for (const qint64 id :
             m_pool.eligibleConnections(campaignId, mode.value(), mode.value() == QLatin1String("bots")))
            refreshLaneAccount(id, campaignId);
    }
    settleStrandedRows(campaignId, mode.value(), tick);

    const qint64 nowMs = m_context.nowMs();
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

    dispatchDueLanes(reads, tick);
    if (!m_lanes.concurrentMode || m_state.activeCampaignId() != campaignId)
        return;
    for (const ConcurrentLane &lane : std::as_const(m_lanes.lanes)) {
        if (lane.busy)
            return;
    }
    QSqlQuery open(m_context.db);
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

void CampaignLanes::dispatchDueLanes(CampaignSendPolicy::ReadScope &reads,
                                     std::optional<BotSql::ImmediateTransaction> &tick)
{
    // The lanes' leases and attempts of one tick are written in one transaction, and the sends
    // follow its commit: a commit per row written cost more than the rest of the tick. Each
    // attempt is still its own step (a savepoint) inside it. Without the transaction (the file
    // is busy) each lane dispatches on its own, as the attempts are then committed one by one.
    if (!tick) {
        tick.emplace(m_context.db);
        if (!tick->begin())
            tick.reset();
    }
    if (!tick) {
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
    BotSql::ImmediateTransaction &transaction = *tick;
    QList<qint64> claimed;
    qint64 failedLane = 0;
    QString failure;
    const QList<qint64> ids = m_lanes.lanes.keys();
    // What the tick's claims add to the lanes' exclusions goes with the tick if it is undone.
    const QSet<QString> exclusionsBefore = m_lanes.laneExclusions;
    m_parts.tickTransaction = true;
    const auto tickTransactionEnds = qScopeGuard([this] { m_parts.tickTransaction = false; });
    for (const qint64 id : ids) {
        // A failed read inside a claim may pause the run; the lanes are looked up anew.
        if (!m_lanes.concurrentMode)
            break;
        auto lane = m_lanes.lanes.find(id);
        if (lane == m_lanes.lanes.end())
            continue;
        const ConcurrentLane::Claim claim = lane->claim(m_parts, &failure);
        if (claim == ConcurrentLane::Claim::Claimed)
            claimed.append(id);
        if (claim == ConcurrentLane::Claim::Failed) {
            failedLane = id;
            break;
        }
    }
    // The claimed lanes' pacing, read with the tick's kept policies: nothing changed them since.
    for (const qint64 id : std::as_const(claimed))
        m_parts.claimedDelays.insert(id, m_sendPolicy.accountMinDelayMs(id, m_state.pacingMs()));
    m_parts.tickTransaction = false;
    reads.end();
    // Whatever way the sends below end, the delays are theirs alone.
    const auto forgetDelays = qScopeGuard([this] { m_parts.claimedDelays.clear(); });
    const auto releaseClaimed = [&] {
        for (const qint64 id : std::as_const(claimed)) {
            auto lane = m_lanes.lanes.find(id);
            if (lane != m_lanes.lanes.end())
                lane->release(m_parts);
        }
    };
    if (failedLane > 0) {
        // A lane's attempt failed half-way, with no step of its own to undo: nothing of the tick
        // is stored, the rows stay due, no lane sends, and the failure pauses the run.
        transaction.rollback();
        m_lanes.laneExclusions = exclusionsBefore;
        releaseClaimed();
        auto lane = m_lanes.lanes.find(failedLane);
        if (lane != m_lanes.lanes.end())
            lane->failClaim(m_parts, failure);
        return;
    }
    if (!transaction.commit()) {
        qWarning().noquote()
            << QStringLiteral("[CampaignConcurrent] tick commit failed: %1").arg(transaction.errorText());
        // Nothing of the tick is stored: the rows stay due and no lane sends.
        releaseClaimed();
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
        lane->send(m_parts);
    }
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
        lane->reset();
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
            settling = lane->pollPersonalResult(m_parts) || settling;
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
        found->pollPersonalResult(m_parts);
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
