#pragma once

#include "campaignbotanswers.h"
#include "campaigncompletion.h"
#include "campaignlanes.h"
#include "campaignpersonalsends.h"
#include "campaignpump.h"
#include "campaignruncontrol.h"
#include "campaignrunstate.h"
#include "campaignsafetywatch.h"
#include "campaignscheduler.h"
#include "campaignsenderchoice.h"

#include <QList>
#include <functional>

class CampaignApproval;
class CampaignDeletion;
class CampaignFrame;
class CampaignOutcomes;
class CampaignRoutes;
class CampaignSenderPool;
class CampaignSenders;
class CampaignSendPolicy;

// The campaign send engine, put together: the run state every part shares, and the parts
// that each own their state and timer.
//   CampaignRunState      running, paused, the active campaign, status line, pacing, senders
//   CampaignRunControl    start, pause, resume, emergency stop
//   CampaignSafetyWatch   the safety snapshot, its pause and the 5 s check
//   CampaignScheduler     one-off schedules, the scheduler pass, the series, the recovery's
//                         settling of drained campaigns
//   CampaignSenderChoice  the sequential pump's fixed or per-row sender and its Bot API client
//   CampaignPump          the sequential pump: row, attempt, send, outcome
//   CampaignLanes         the concurrent lanes: partition, pool tick, dispatch, pacing, outcomes
//   CampaignBotAnswers    which Bot API answers go to which send
//   CampaignPersonalSends the personal outbox's results: poll and delivery signal
//   CampaignCompletion    the end of a drained campaign
// It is built from the frame and the campaign parts it asks (send policy, sender pool, routes,
// outcomes, approval, deletion); it holds what the face's initialisation and a database swap
// ask of the run as a whole. The parts tell the face by the run state's stateChanged and
// dataChanged. User-interface thread only; log lines begin with "[CampaignManager]", as the
// operator's logs have always shown them.
class CampaignRun
{
public:
    struct Parts
    {
        CampaignSendPolicy &sendPolicy;
        CampaignSenderPool &pool;
        CampaignRoutes &routes;
        CampaignOutcomes &outcomes;
        CampaignApproval &approval;
        CampaignDeletion &deletion;
    };
    // ready makes the schema ready when it is not (the face's initialisation); nothing runs
    // until the scheduler is started by afterInitialize.
    CampaignRun(CampaignFrame &frame, Parts parts, std::function<bool()> ready);

    CampaignRunState &state() { return m_state; }
    const CampaignRunState &state() const { return m_state; }
    CampaignRunControl &control() { return m_control; }
    CampaignSafetyWatch &safety() { return m_safety; }
    const CampaignSafetyWatch &safety() const { return m_safety; }
    CampaignScheduler &scheduler() { return m_scheduler; }
    const CampaignScheduler &scheduler() const { return m_scheduler; }
    CampaignSenderChoice &senderChoice() { return m_senderChoice; }
    const CampaignSenderChoice &senderChoice() const { return m_senderChoice; }
    CampaignPump &pump() { return m_pump; }
    const CampaignPump &pump() const { return m_pump; }
    CampaignLanes &lanes() { return m_lanes; }
    const CampaignLanes &lanes() const { return m_lanes; }
    CampaignBotAnswers &botAnswers() { return m_botAnswers; }
    CampaignPersonalSends &personalSends() { return m_personalSends; }
    const CampaignPersonalSends &personalSends() const { return m_personalSends; }
    CampaignCompletion &completion() { return m_completion; }
    // The campaign parts the run was built from.
    CampaignSendPolicy &sendPolicy() { return m_sendPolicy; }
    CampaignRoutes &routes() { return m_routes; }
    CampaignOutcomes &outcomes() { return m_outcomes; }

    // ---- around the initialisation and a database swap ----
    void afterInitialize(const QList<qint64> &interrupted) { m_scheduler.afterInitialize(interrupted); }
    // The run is put down before the connection goes: timers off, an active run marked
    // interrupted, the lanes, exclusions and the attached client forgotten.
    void detachDatabase();
    // A deleted campaign that was the active run is forgotten.
    void forgetCampaign(qint64 campaignId);
    // The accounts that send (not owned; null for none). Lanes of a stopped run go with them.
    void setSenders(CampaignSenders *senders);

    // ---- a contact that leaves while a send to it is in flight ----
    struct SendToContact
    {
        qint64 queueId = 0;
        qint64 attemptId = 0;
    };
    // The pump's or a lane's send to the contact in flight: its row and attempt, zeros when none.
    SendToContact sendInFlightTo(qint64 contactId) const;
    // That send (now uncertain) is forgotten, so that a late answer matches nothing; the pump
    // goes on with its next row.
    void forgetSendTo(qint64 contactId);

private:
    CampaignFrame &m_frame;
    CampaignSendPolicy &m_sendPolicy;
    CampaignSenderPool &m_pool;
    CampaignRoutes &m_routes;
    CampaignOutcomes &m_outcomes;
    CampaignRunState m_state;
    CampaignSenderChoice m_senderChoice;
    CampaignSafetyWatch m_safety;
    CampaignCompletion m_completion;
    CampaignPump m_pump;
    CampaignLanes m_lanes;
    CampaignBotAnswers m_botAnswers;
    CampaignPersonalSends m_personalSends;
    CampaignRunControl m_control;
    CampaignScheduler m_scheduler;
};
