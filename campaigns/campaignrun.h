#pragma once

// - `CampaignRun` (`campaignrun.h`) is the send engine, a face over the parts that own the run's
//   state: `CampaignRunState` (running, paused, pacing, senders), `CampaignRunControl` (start,
//   pause, resume, emergency stop), `CampaignSafetyWatch`, `CampaignScheduler`,
//   `CampaignSenderChoice`, `CampaignPump` (the sequential send in flight and its timer),
//   `CampaignLanes` (the lanes and their tick), `CampaignBotAnswers`, `CampaignPersonalSends` and
//   `CampaignCompletion`, each in its own file pair. It is built from the context, the parts it asks
//   and the `CampaignSenders` it is given, so tests drive it without the face. `CampaignContactBook` holds the contact
//   book, groups, CSV files, lists, audience imports and unsubscribe words; `CampaignMonitor` and
//   `CampaignInsightPages` give the read-only answers.
// - Pacing: the sequential pump waits an account's minimum delay (`min_delay_seconds` of
//   `account_policies`, or the run's pacing of 1 to 60 s when the account has no policy row; one
//   read, `CampaignSendPolicy::accountMinDelayMs`, serves the pump and the lanes). The lanes
//   measure the delay on the context's clock (`nextSendAtMs`) and are looked at by the lane tick
//   every 250 ms. Every timer of the run (the pump's waits, the lane tick, the safety, scheduler
//   and personal-outbox poll timers) goes through `TimeScale::scaled`, which changes nothing at
//   the program's scale of 1.
//
// - Concurrent lanes (`campaignlanes.cpp`): with an account registry a
//   started campaign gets one lane per account that may send for it; the due rows are given to the
//   accounts in rotation at start (`assigned_account_id`), and every 250 ms each free lane leases
//   its account's next row ("leased"), opens the attempt in one transaction ("sending", attempt and
//   audit row) and hands the text to its Bot API client or the personal outbox, paced by the
//   account's minimum delay. Due rows that no lane owns later in the run (an account that came
//   back, a retry that was not due at start) are divided again; a recipient that no account of the
//   campaign can reach fails with a reason and one that left the audience is skipped, so the queue
//   always drains. Rows that wait for accounts that are not ready (for example chat ids only a
//   personal account in error can reach) keep the run going, and the manager says why in its status
//   and in the dashboard's `waitingReason`, naming those accounts and their state. A queue count
//   that cannot be read never completes a campaign. An unsubscribe during a lane's send settles
//   that row and its attempt as "uncertain" and frees the lane.
// - Pause, resume and emergency stop during a lane's send: the lane still takes the answer of the
//   send it has on its way (the manager's own switch of Bot API client never cuts the lanes off
//   their clients), so its outcome is stored once and a resume goes on from the next row; a resume
//   is not refused while such a send is open. An emergency stop cancels the rest of the queue and
//   keeps the rows of sends in flight "sending" until their answer (or the client's time-out)
//   settles them; a kill before that leaves them to the recovery as "uncertain".
// - `tst_campaignruncontrol` pauses, resumes and stops a run at each moment of a send (between two
//   sends, before the request, while the fake Bot API service holds its answer, and after the
//   answer before it is stored); `tst_campaignqueuekill` kills a child process that drains
//   campaigns (at start, after some requests, and right after the last outcome), restarts it with
//   the operator's findings and resumes, and counts duplicates, losses and campaigns left in a
//   state that is not final (6 kills in the ordinary suite, 208 in its slow set).
//
// - `tst_campaigndrops` drains 200 contacts over a bot (the queue in a child process on a real
//   database file) and over a personal account (the real bridge program) while the fake services
//   drop a seeded 5 % of the sends after reading them, and prints sends, drops, duplicates and
//   uncertain rows; every dropped contact is reached once and stays "uncertain" for the operator.
// - `bench_campaignlanes` prints the partition at start of 100,000 rows over 5 accounts beside the
//   same statements on SQLite in one transaction, and one pool tick of five lanes that each send a
//   row, at 0 and at 50,000 sent rows and with a campaign capacity on the accounts, beside the
//   statements of the same ticks replayed; `bench_sendgate` the gate's manager pass at capacity 0,
//   1,000 and 100,000 beside its statements replayed; `bench_campaignlifecycle` the approval of
//   50,000 and 200,000 contacts beside its statements replayed (the rows are bound on SQLite's
//   handle, `HandleStatement` of `database/statementrows.h`: Qt's binding looks every one of a
//   statement's 900 parameters up by name) and a scheduler pass.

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
class CampaignContext;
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
// It is built from the context and the campaign parts it asks (send policy, sender pool, routes,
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
    CampaignRun(CampaignContext &context, Parts parts, std::function<bool()> ready);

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
    CampaignContext &m_context;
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
