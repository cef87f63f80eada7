/*
 * Builds the send engine's parts around one shared run state and does the few jobs that concern
 * the run as a whole: the teardown before a database swap, forgetting a deleted campaign, changing
 * the senders, and finding or forgetting a send to one contact. The run has two ways of sending,
 * the sequential pump and the lanes, so the contact lookups ask the pump first and then the lanes.
 */
#include "campaignrun.h"

#include "campaigncontext.h"
#include "campaignrecovery.h"
#include "campaignsenderpool.h"
#include "database/botsupport.h"

// Members are built in the header's declaration order, so a part has to be declared after those
// handed to it here.
CampaignRun::CampaignRun(CampaignContext &context, Parts parts, std::function<bool()> ready)
    : m_context(context), m_sendPolicy(parts.sendPolicy), m_pool(parts.pool), m_routes(parts.routes),
      m_outcomes(parts.outcomes), m_state(context), m_senderChoice(context, parts.sendPolicy, parts.routes, m_state),
      m_safety(context, m_state), m_completion(context, m_state, m_safety),
      m_pump(context, m_state,
             {parts.sendPolicy, parts.outcomes, parts.routes, m_senderChoice, m_safety, m_completion}),
      m_lanes(context, m_state, {parts.sendPolicy, parts.pool, parts.outcomes, parts.routes, m_completion}),
      m_botAnswers(m_senderChoice, m_pump, m_lanes, [&context] { return BotSql::writeLockHeldElsewhere(context.db); }),
      m_personalSends(m_pump, m_lanes), m_control(context, m_state,
                                                  {parts.approval, parts.sendPolicy, m_senderChoice, m_pump, m_lanes,
                                                   m_personalSends, m_safety, m_completion}),
      m_scheduler(context, m_state, {parts.approval, parts.deletion, m_control, m_completion, m_senderChoice, m_pump},
                  std::move(ready))
{
}

void CampaignRun::detachDatabase()
{
    m_pump.stop();
    m_safety.stop();
    m_personalSends.stopPolling();
    m_scheduler.stop();
    m_lanes.detach();
    // Written while the connection is still open, and before forget() drops the campaign id it
    // needs.
    if (m_context.isOpen() && m_state.running() && m_state.activeCampaignId() > 0)
        CampaignRecovery::persistInterruption(m_context, m_state.activeCampaignId());
    m_state.forget();
    m_pump.send().clear();
    m_senderChoice.clearRouteExclusions();
    // The client is read from the sender choice, so this comes before setApi(nullptr).
    m_botAnswers.forgetClient(m_senderChoice.api());
    m_senderChoice.setApi(nullptr);
}

void CampaignRun::forgetCampaign(qint64 campaignId)
{
    if (campaignId != m_state.activeCampaignId())
        return;
    m_state.forget();
    m_pump.send().clear();
    m_pump.stop();
    m_safety.stop();
    m_personalSends.stopPolling();
    emit m_state.stateChanged();
}

void CampaignRun::setSenders(CampaignSenders *senders)
{
    m_state.setSenders(senders);
    m_pool.setSenders(senders);
    // A run under way keeps its lanes, since they may have sends on their way.
    if (!m_state.running())
        m_lanes.clearLanes();
}

CampaignRun::SendToContact CampaignRun::sendInFlightTo(qint64 contactId) const
{
    const SequentialSend &send = m_pump.send();
    if (send.sendInFlight && send.currentContactId == contactId)
        return {send.currentQueueId, send.currentAttemptId};
    // A lane's send to the contact is settled the same way, so that its row and attempt can be
    // resolved by the operator rather than wait for a restart.
    const ConcurrentLane *lane = m_lanes.laneSendingTo(contactId);
    return lane ? SendToContact{lane->queueId, lane->attemptId} : SendToContact{};
}

void CampaignRun::forgetSendTo(qint64 contactId)
{
    const SequentialSend &send = m_pump.send();
    // The contact is compared too, so a pump send to somebody else falls through to the lanes.
    if (send.sendInFlight && send.currentContactId == contactId) {
        m_pump.forgetSendTo(contactId);
        return;
    }
    m_lanes.forgetSendTo(contactId);
}
