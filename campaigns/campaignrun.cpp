// The run's construction and what it is attached to: the timers and their slots, the Bot API
// client of the fixed or chosen sender, the senders, and what the face's initialisation and a
// database swap ask of the run.
#include "campaignrun.h"

#include "base/clock.h"
#include "botapi/ririrovez.h"
#include "campaignaudit.h"
#include "campaigndeletion.h"
#include "campaignrecovery.h"
#include "campaignsenderpool.h"
#include "campaignsenders.h"
#include "database/botsupport.h"

#include <QDebug>
#include <QJsonArray>
#include <QSqlQuery>

namespace {

// The first column of every row, as ids; those read before a failure.
QList<qint64> campaignIds(const CampaignFrame &frame, const QString &sql, const QVariantList &values = {})
{
    QList<qint64> ids;
    QSqlQuery query(frame.db);
    if (BotSql::run(query, sql, values)) {
        while (query.next())
            ids.append(query.value(0).toLongLong());
    }
    return ids;
}

} // namespace

CampaignRun::CampaignRun(CampaignFrame &frame, Parts parts, std::function<bool()> ready, QObject *parent)
    : QObject(parent), m_frame(frame), m_sendPolicy(parts.sendPolicy), m_pool(parts.pool), m_routes(parts.routes),
      m_outcomes(parts.outcomes), m_approval(parts.approval), m_deletion(parts.deletion), m_ready(std::move(ready))
{
    m_pumpTimer.setSingleShot(true);
    m_safetyTimer.setInterval(TimeScale::scaled(5000));
    m_schedulerTimer.setInterval(TimeScale::scaled(10000));
    m_laneTimer.setInterval(250);
    m_personalPollTimer.setInterval(TimeScale::scaled(1000));
    connect(&m_pumpTimer, &QTimer::timeout, this, &CampaignRun::pumpQueue);
    connect(&m_safetyTimer, &QTimer::timeout, this, &CampaignRun::checkActiveCampaignSafety);
    connect(&m_schedulerTimer, &QTimer::timeout, this, &CampaignRun::processScheduledCampaigns);
    connect(&m_laneTimer, &QTimer::timeout, this, &CampaignRun::pumpConcurrentPool);
    connect(&m_personalPollTimer, &QTimer::timeout, this, &CampaignRun::pollPersonalCampaignRequest);
}

// What is in flight at exit is repaired by the recovery of the next initialisation.
CampaignRun::~CampaignRun() = default;

void CampaignRun::setStatusText(const QString &text)
{
    if (text == m_status)
        return;
    m_status = text;
    emit stateChanged();
}

bool CampaignRun::writeAudit(qlonglong campaignId, qlonglong contactId, const QString &action, const QString &detail)
{
    return CampaignAudit::write(m_frame, campaignId, contactId, action, detail);
}

bool CampaignRun::deleteCampaignCascade(qlonglong campaignId)
{
    return m_deletion.deleteCascade(campaignId);
}

// ---- around the initialisation and a database swap ----

void CampaignRun::afterInitialize(const QList<qint64> &interrupted)
{
    settleDrainedCampaigns(interrupted);
    if (!m_schedulerTimer.isActive())
        m_schedulerTimer.start();
    queueSchedulerPass();
}

void CampaignRun::settleDrainedCampaigns(const QList<qint64> &interrupted)
{
    // A run that ended between its last outcome and its own completion (a kill, a crash, an
    // older build) left a campaign paused with nothing to send, which no resume could finish.
    const QList<qint64> paused = campaignIds(
        m_frame, QStringLiteral("SELECT id FROM campaigns WHERE status='paused' AND approved=1 ORDER BY id"));
    // A series whose occurrence ended while (or before) its next one was being made: no record
    // that it was made or that the series is over, and later rows only unfinished copies.
    const QList<qint64> unfollowed = campaignIds(
        m_frame,
        QStringLiteral("SELECT c.id FROM campaigns c WHERE c.recurrence_enabled=1 AND c.status IN "
                       "('completed','completed_with_failures') AND NOT EXISTS(SELECT 1 FROM campaign_audit a WHERE "
                       "a.campaign_id=c.id AND a.action IN ('campaign_recurrence_next_scheduled',"
                       "'campaign_recurrence_finished')) AND NOT EXISTS(SELECT 1 FROM campaigns n WHERE "
                       "n.recurrence_group_id=(CASE WHEN c.recurrence_group_id>0 THEN c.recurrence_group_id ELSE c.id "
                       "END) AND n.id>c.id AND NOT (n.status IN ('draft','approved') AND "
                       "n.recurrence_occurrence=c.recurrence_occurrence+1 AND COALESCE(n.started_at,'')='')) ORDER BY "
                       "c.id"));
    if (paused.isEmpty() && unfollowed.isEmpty())
        return;
    // The next occurrence of a series is approved against its senders, whose Bot API clients
    // the registry may not have made yet this early in the start-up.
    if (CampaignSenders *senders = m_senders) {
        for (const QJsonValue &account : senders->accounts()) {
            if (account.toObject().value(QStringLiteral("provider_type")).toString() == QLatin1String("rubika_bot_api"))
                senders->botClient(account.toObject().value(QStringLiteral("id")).toInteger());
        }
    }
    for (const qint64 id : paused) {
        const auto tally = CampaignMeasures::queueCounts(m_frame, id);
        if (!tally.ok() || tally.value().total == 0 || tally.value().open != 0)
            continue;
        // One already waiting for the review of its uncertain rows stays as it is.
        if (tally.value().uncertain > 0 && !interrupted.contains(id))
            continue;
        if (!finishDrainedCampaign(id, tally.value(), QStringLiteral("recovery")))
            qWarning().noquote() << "[CampaignManager] recovery could not settle drained campaign" << id;
    }
    for (const qint64 id : unfollowed) {
        // The copy a cut-off making left behind never ran: it is made again whole.
        const QList<qint64> unfinished = campaignIds(
            m_frame,
            QStringLiteral("SELECT n.id FROM campaigns c JOIN campaigns n ON n.recurrence_group_id=(CASE WHEN "
                           "c.recurrence_group_id>0 THEN c.recurrence_group_id ELSE c.id END) AND n.id>c.id "
                           "WHERE c.id=?"),
            {id});
        bool cleared = true;
        for (const qint64 copy : unfinished)
            cleared = deleteCampaignCascade(copy) && cleared;
        if (!cleared) {
            qWarning().noquote() << "[CampaignManager] recovery could not remove an unfinished occurrence of" << id;
            continue;
        }
        scheduleNextRecurrence(id);
    }
}

void CampaignRun::stopRunTimers()
{
    m_pumpTimer.stop();
    m_safetyTimer.stop();
    m_personalPollTimer.stop();
}

void CampaignRun::forgetRun()
{
    m_activeCampaignId = 0;
    m_running = false;
    m_paused = false;
    m_delivery.clearSequentialSend();
}

void CampaignRun::detachDatabase()
{
    stopRunTimers();
    m_schedulerTimer.stop();
    m_laneTimer.stop();
    if (m_frame.isOpen() && m_running && m_activeCampaignId > 0)
        CampaignRecovery::persistInterruption(m_frame, m_activeCampaignId);
    forgetRun();
    m_delivery.endConcurrentMode();
    m_delivery.settlingLanes.clear();
    m_delivery.routeExclusions.clear();
    if (m_api) {
        disconnect(m_api, nullptr, this, nullptr);
        m_apiConnections.clear();
        m_laneClients.removeAll(m_api);
        m_api = nullptr;
    }
}

void CampaignRun::forgetCampaign(qint64 campaignId)
{
    if (campaignId != m_activeCampaignId)
        return;
    forgetRun();
    stopRunTimers();
    emit stateChanged();
}

CampaignRun::SendToContact CampaignRun::sendInFlightTo(qint64 contactId) const
{
    if (m_delivery.sendInFlight && m_delivery.currentContactId == contactId)
        return {m_delivery.currentQueueId, m_delivery.currentAttemptId};
    // A lane's send to the contact is settled the same way, so that its row and attempt can be
    // resolved by the operator rather than wait for a restart.
    const ConcurrentLane *lane = laneSendingTo(contactId);
    return lane ? SendToContact{lane->queueId, lane->attemptId} : SendToContact{};
}

const ConcurrentLane *CampaignRun::laneSendingTo(qint64 contactId) const
{
    const ConcurrentLane *lane = nullptr;
    for (const ConcurrentLane &candidate : m_delivery.lanes) {
        if (candidate.busy && candidate.contactId == contactId && candidate.queueId > 0)
            lane = &candidate;
    }
    return lane;
}

void CampaignRun::forgetSendTo(qint64 contactId)
{
    // A late answer to the forgotten request no longer matches anything in flight.
    if (m_delivery.sendInFlight && m_delivery.currentContactId == contactId) {
        m_delivery.sendInFlight = false;
        m_delivery.currentRequestId.clear();
        if (m_running && !m_paused)
            m_pumpTimer.start(0);
        return;
    }
    if (auto *lane = const_cast<ConcurrentLane *>(laneSendingTo(contactId))) {
        m_delivery.requestLaneIndex.remove(lane->requestId);
        m_delivery.requestLaneIndex.remove(lane->personalRequestId);
        resetLane(*lane);
    }
}

// ---- attached services ----

void CampaignRun::setApi(QObject *apiObject)
{
    auto *client = qobject_cast<RiriroVez *>(apiObject);
    if (apiObject && !client) {
        qWarning("[CampaignManager] setApi rejected: object is not a RiriroVez instance");
        return;
    }
    if (m_api == apiObject)
        return;
    // Only what this attachment made goes: the same client may carry a lane's sends, whose
    // answers must still arrive after the sender choice has let the client go.
    for (const QMetaObject::Connection &connection : std::as_const(m_apiConnections))
        disconnect(connection);
    m_apiConnections.clear();
    m_api = apiObject;
    if (!client)
        return;
    m_apiConnections = {
        connect(client, &RiriroVez::apiResponseTracked, this, &CampaignRun::onApiResponse, Qt::DirectConnection),
        connect(client, &RiriroVez::fileSentTracked, this, &CampaignRun::onFileSentTracked, Qt::DirectConnection)};
    // Queued: a client attached while a start chooses its sender must not start another
    // campaign from inside that start.
    queueSchedulerPass();
}

void CampaignRun::setAccountContext(qlonglong accountId)
{
    const qlonglong id = qMax<qlonglong>(0, accountId);
    if (id == m_delivery.senderAccountId || m_running || m_delivery.sendInFlight || m_delivery.concurrentMode)
        return;
    m_delivery.senderAccountId = id;
    m_delivery.senderChosenPerRow = false;
    emit stateChanged();
}

void CampaignRun::setSenders(CampaignSenders *senders)
{
    m_senders = senders;
    m_pool.setSenders(senders);
    if (!m_running)
        m_delivery.lanes.clear();
}
