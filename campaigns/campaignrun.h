#pragma once

// - `CampaignRun` (`campaignrun.h`) is the send engine: the run in progress with its five timers,
//   the sends in flight and the lanes, and all that moves them (run control and safety, schedules
//   and series, the sequential pump and its sender choice, the lanes and their dispatch, the bot
//   and personal outcomes). It is built from the frame, the parts it asks and the `CampaignSenders`
//   it is given, so tests drive it without the face. `CampaignContactBook` holds the contact book,
//   groups, CSV files, lists, audience imports and unsubscribe words; `CampaignMonitor` and
//   `CampaignInsightPages` give the read-only answers.
// - Pacing: the sequential pump waits an account's minimum delay (`min_delay_seconds` of
//   `account_policies`, or the run's pacing of 1 to 60 s when the account has no policy row)
//   with a plain start of `m_pumpTimer`, in real milliseconds: it is not read from the clock and
//   not scaled by `TimeScale`, and neither are its other waits (a "WAIT:" refusal's time, 1 s,
//   5 s). The lanes measure the delay on the frame's clock (`nextSendAtMs`) and are looked at by
//   the lane tick every 250 ms, an interval that is not scaled either. The safety, scheduler and
//   personal-outbox poll timers go through `TimeScale::scaled`.
//
// - Concurrent lanes (`campaignlanes.cpp`, `campaignlanedispatch.cpp`): with an account registry a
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

#include "campaigndeliverystate.h"
#include "campaignframe.h"
#include "campaignmeasures.h"
#include "campaignoutcomes.h"
#include "campaignroutes.h"
#include "campaignsendpolicy.h"
#include "database/result.h"

#include <QJsonObject>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <functional>

class CampaignApproval;
class CampaignDeletion;
class CampaignSenderPool;
class CampaignSenders;
class RiriroVez;

// The campaign send engine: the one run in progress, its five timers, the sends in flight and
// the lanes, and everything that moves them on.
//   campaignruncontrol.cpp   start, pause, resume, emergency stop and the safety pause
//   campaignscheduling.cpp   one-off schedules, the scheduler pass and the series
//   campaignsenderchoice.cpp the sequential pump's sender for each row
//   campaignpump.cpp         the sequential pump: the row, its sender, its attempt
//   campaignlanes.cpp        the concurrent lanes: eligible accounts, the partition of the queue,
//                            the lanes and the pool tick
//   campaignlanedispatch.cpp a lane's turn: lease, attempt start and send request
//   campaignbotoutcomes.cpp  the Bot API answers to campaign sends
//   campaignpersonalsends.cpp  sends over personal accounts and their outcomes
//   campaigndelivery.cpp     the send gate, route fallback, pause after an issue and completion
//   campaignrun.cpp          construction, the attached client, the senders and the recovery's
//                            settling of drained campaigns
// It is built from the frame, the parts it asks (send policy, sender pool, routes, outcomes,
// approval, deletion) and the senders it is given; it writes through them and the frame and
// tells its face by stateChanged and dataChanged. User-interface thread only; log lines begin
// with "[CampaignManager]", as the operator's logs have always shown them.
class CampaignRun : public QObject
{
    Q_OBJECT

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
    CampaignRun(CampaignFrame &frame, Parts parts, std::function<bool()> ready, QObject *parent = nullptr);
    ~CampaignRun() override;

    bool running() const { return m_running; }
    bool paused() const { return m_paused; }
    QString status() const { return m_status; }
    qlonglong activeCampaignId() const { return m_activeCampaignId; }
    // Sets the status line; stateChanged when it changed.
    void setStatusText(const QString &text);
    const QString &waitingReason() const { return m_waitingReason; }

    // ---- around the initialisation and a database swap ----
    // After the recovery: every paused campaign whose queue is drained is settled; one that
    // waits for the review of uncertain rows only when the recovery has just paused it. A
    // finished occurrence of a series whose next one was never (or only partly) made gets it.
    // Then the scheduler runs.
    void afterInitialize(const QList<qint64> &interrupted);
    // The run is put down before the connection goes: timers off, an active run marked
    // interrupted, the lanes, exclusions and the attached client forgotten.
    void detachDatabase();
    // A deleted campaign that was the active run is forgotten.
    void forgetCampaign(qint64 campaignId);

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

    // ---- attached services ----
    // The Bot API client of the fixed sender and of the sender chosen for a row.
    void setApi(QObject *apiObject);
    QObject *api() const { return m_api.data(); }
    // The fixed sender account while no run chooses one per row.
    void setAccountContext(qlonglong accountId);
    qlonglong accountContext() const { return m_delivery.senderAccountId; }
    // The accounts that send (not owned; null for none). Lanes of a stopped run go with them.
    void setSenders(CampaignSenders *senders);
    CampaignSenders *senders() const { return m_senders; }

    // ---- run control ----
    bool startCampaign(qlonglong campaignId, int pacingMilliseconds = 5000);
    bool startCampaignInternal(qlonglong campaignId, int pacingMilliseconds, bool allowScheduled);
    // The active run; the forms with an id act only on that campaign and answer
    // {ok, campaign_id, status, message} or {ok:false, error}.
    void pause();
    QJsonObject pauseCampaign(qlonglong campaignId);
    void resume();
    bool resumeCampaign(qlonglong campaignId);
    void emergencyStop();
    QJsonObject emergencyStopCampaign(qlonglong campaignId);
    int pacingMs() const { return m_pacingMs; }

    // ---- safety ----
    QJsonObject campaignSafetySnapshot(qlonglong campaignId);
    // True when no pause was needed; false when the campaign was paused or stopped for caution.
    bool enforceCampaignSafety(qlonglong campaignId, bool operatorRequested = false);

    // ---- scheduling and series ----
    bool scheduleCampaign(qlonglong campaignId, const QString &isoDateTime);
    bool cancelScheduledCampaign(qlonglong campaignId);
    bool startScheduledCampaignNow(qlonglong campaignId);
    bool scheduleRecurringCampaign(qlonglong campaignId, const QString &isoDateTime, const QString &recurrenceType,
                                   int interval = 1, const QString &daysOfWeek = QString(),
                                   const QString &recurrenceEndIso = QString());
    bool cancelRecurringCampaign(qlonglong campaignId);
    // The id of the next occurrence made of a completed campaign of a series, or 0.
    qlonglong scheduleNextRecurrence(qlonglong campaignId);

    // ---- send side ----
    // The gate of one more send of the account for the campaign; reason and waitMs as
    // CampaignSendPolicy::Verdict (the reason is left untouched when the send is allowed).
    bool checkAccountPolicy(qlonglong accountId, qlonglong campaignId, QString *reason = nullptr,
                            int *waitMs = nullptr) const;
    int accountMinDelayMs(qlonglong accountId) const { return m_sendPolicy.accountMinDelayMs(accountId, m_pacingMs); }
    QString accountProviderType(qlonglong accountId) const { return m_sendPolicy.accountProviderType(accountId); }
    bool isAccountAllowedForCampaign(qlonglong campaignId, qlonglong accountId) const
    {
        return m_sendPolicy.isAccountAllowedForCampaign(campaignId, accountId);
    }
    static bool isBotChatId(const QString &chatId) { return CampaignSendPolicy::isBotChatId(chatId); }
    static QString recipientKey(const QString &chatId, const QString &phone)
    {
        return CampaignSendPolicy::recipientKey(chatId, phone);
    }
    // True when the frequency cap holds the contact back; a failed lookup answers false with
    // the reason in *error, which callers must not take as permission.
    bool recentlyMessaged(qlonglong campaignId, qlonglong contactId, QString *error = nullptr) const;
    void updatePolicyCounters(qlonglong accountId) const { m_sendPolicy.updatePolicyCounters(accountId); }
    // Counts a rate-limit answer against the account through the registry (which blocks it).
    void isolateAccountRateLimit(qlonglong accountId, const QString &detail);

    bool botRouteBlocked(qlonglong accountId, qlonglong contactId, const QString &chatId) const
    {
        return m_routes.botRouteBlocked(accountId, contactId, chatId);
    }
    void recordRouteFailure(qlonglong accountId, qlonglong contactId, const QString &chatId, const QString &error)
    {
        m_routes.recordRouteFailure(accountId, contactId, chatId, error);
    }
    void recordRouteSuccess(qlonglong accountId, qlonglong contactId, const QString &chatId)
    {
        m_routes.recordRouteSuccess(accountId, contactId, chatId);
    }
    // Hands the sequential pump's failed row back to the queue for another sender.
    bool requeueForAlternativeRoute(const QString &reason, qlonglong failedAccountId);

    static QString classifyDeliveryError(const QString &errorText) { return ::classifyDeliveryError(errorText); }
    QString nextAutoRetryAt(qlonglong queueId) const { return m_outcomes.nextAutoRetryAt(queueId); }
    bool attemptOutcomeState(const ConcurrentLane &lane) const { return m_outcomes.attemptOutcomeState(lane); }
    // The outcome of the sequential pump's current send, with its attempt and audit row.
    bool persistOutcome(const QString &status, const QString &messageId, const QString &error,
                        const QString &auditAction, const QString &auditDetail, const QString &nextRetryAt);
    bool persistConcurrentOutcome(const ConcurrentLane &lane, const QString &status, const QString &messageId,
                                  const QString &error, const QString &auditAction, const QString &auditDetail,
                                  const QString &nextRetryAt)
    {
        return m_outcomes.persistConcurrentOutcome(lane, status, messageId, error, auditAction, auditDetail,
                                                   nextRetryAt);
    }
    // Stops sending and pauses the active campaign with the operator's text.
    void pauseAfterDeliveryIssue(const QString &statusText);
    // Completes, fails safe or pauses the active campaign once nothing is left to send.
    void checkCampaignCompletion();
    // A campaign whose queue holds rows but none pending, retry, leased or sending is settled
    // as the run's own completion would: completed, completed_with_failures, or paused for the
    // review of its uncertain rows, with an audit row naming who found it ("recovery",
    // "resume"); a completed occurrence of a series schedules the next. Answers the status it
    // has now, empty when rows are still open, failed when the queue cannot be read or the
    // change not stored.
    Result<QString> settleDrainedCampaign(qint64 campaignId, const QString &settledBy);

    // ---- the seam the run control drives the senders through ----
    // The best account to send the queue row (pending or retry) of the campaign: its route is
    // written into the row, it becomes the pump's sender and a bot's client is attached. With
    // queueId 0 only whether some account could send now. On refusal *error is "WAIT:" and the
    // text of the account that waits least, with its wait in *waitMs, or the reason.
    bool selectSenderAccount(qint64 queueId, qint64 campaignId, QString *error = nullptr, int *waitMs = nullptr);

    // ---- the sequential pump ----
    // The attempt of one row begins: the row 'sending', its attempt row and the audit row in
    // one transaction, or nothing (false with *error).
    bool beginAttempt(qint64 queueId, qint64 contactId, qint64 campaignId, qint64 accountId, qint64 endpointId,
                      const QString &destination, const QString &requestId, qint64 *attemptId, QString *error);
    // The current row is given up without pausing: skipped for the frequency cap, or failed for
    // want of any route; the pump goes on at once. False when that could not be recorded.
    bool skipByFrequencyCap(const QString &reason);
    bool failUnroutableRecipient(const QString &reason);
    // The current attempt failed before anything left: the row fails and the run pauses. False
    // when the failure itself could not be recorded (the row stays sending).
    bool failSendPreflight(const QString &message, const QString &errorCode);
    // One lane per account that can send for the campaign, the due rows divided among them; the
    // lane timer and the personal poll then drive them (pumpConcurrentPool). False when no
    // account may send now (with acceptWaits: nor later by itself), the division fails or no
    // lane could be made.
    bool startConcurrentLanes(qint64 campaignId, bool acceptWaits = false);
    // Gives every due, unowned row of the campaign to one of the accounts that can serve it, in
    // rotation; rows of accounts no longer listed lose their owner first. Owners already in the
    // list stay. False with *error when nothing can be divided or a statement fails.
    bool partitionQueueForLanes(qint64 campaignId, const QList<qint64> &accountIds, const QString &mode,
                                QString *error = nullptr);
    // Makes sure the account has a lane (a bot lane only with a client that has a token).
    bool refreshLaneAccount(qint64 accountId, qint64 campaignId);
    // One lane's turn: gate, own wait and account check, lease, attempt, send request.
    void dispatchLane(ConcurrentLane &lane);
    // Claims the next due row the lane's account owns and fills the lane's row fields.
    bool leaseNextQueueRow(ConcurrentLane &lane);
    // Moves the leased row to sending with its attempt and audit row, in one transaction.
    bool beginConcurrentAttempt(qint64 queueId, qint64 contactId, qint64 campaignId, qint64 accountId,
                                qint64 endpointId, const QString &chatId, const QString &requestId, qint64 *attemptId,
                                QString *error);

    // ---- outcomes of the sends, shared by the sequential pump and the lanes ----
    // A lane's bot text answer; also the dispatch's own refusal of a send that never reached
    // the client (method "sendMessage", success false, empty data, the reason as error).
    void handleConcurrentTextOutcome(ConcurrentLane &lane, const QString &method, bool success, const QJsonObject &data,
                                     const QString &error);
    // A lane's bot media answer: the message id on success, else the error.
    void handleConcurrentMediaOutcome(ConcurrentLane &lane, bool success, const QString &messageIdOrError);
    // Hands the sequential pump's personal-account text to the outbox; true once it is on its
    // way and correlated with the row.
    bool sendPersonalCampaignMessage(qint64 queueId, qint64 campaignId, qint64 accountId, const QString &chatId,
                                     const QString &text);
    // The sequential pump's personal-account outcome; uncertain when the send may have left.
    void handlePersonalOutcome(bool success, const QString &messageId, const QString &error, bool uncertain);
    // A lane's personal-account outcome.
    void handleConcurrentPersonalOutcome(ConcurrentLane &lane, bool success, const QString &messageId,
                                         const QString &error, bool uncertain);

    // The run the send side works on, set by the run control.
    void adoptRun(qlonglong campaignId, bool running, bool paused);
    DeliveryRunState &delivery() { return m_delivery; }
    const DeliveryRunState &delivery() const { return m_delivery; }

    // The five timers, for the tests and the run control.
    const QTimer &pumpTimer() const { return m_pumpTimer; }
    const QTimer &safetyTimer() const { return m_safetyTimer; }
    const QTimer &schedulerTimer() const { return m_schedulerTimer; }
    const QTimer &laneTimer() const { return m_laneTimer; }
    const QTimer &personalPollTimer() const { return m_personalPollTimer; }

signals:
    void stateChanged();
    void dataChanged();

public slots:
    // The send queue, the safety watch and the scheduler work through these; until they are
    // in place each one has nothing to do.
    void pumpQueue();
    void pumpConcurrentPool();
    void checkActiveCampaignSafety();
    void processScheduledCampaigns();
    void onApiResponse(const QString &requestId, const QString &method, bool success, const QJsonObject &data,
                       const QString &raw, const QString &error);
    void onFileSentTracked(const QString &requestId, bool success, const QString &messageIdOrError);
    void pollPersonalCampaignRequest();
    void onPersonalDeliveryResult(qlonglong accountId, const QString &requestId, bool success, const QString &messageId,
                                  const QString &error);

private:
    const ConcurrentLane *laneSendingTo(qint64 contactId) const;
    bool ensureInitialized() { return m_ready(); }
    bool execSql(const QString &sql, const QVariantList &values = {}, qint64 *insertId = nullptr) const
    {
        return m_frame.exec(sql, values, insertId);
    }
    bool writeAudit(qlonglong campaignId, qlonglong contactId, const QString &action, const QString &detail);
    bool deleteCampaignCascade(qlonglong campaignId);
    void settleDrainedCampaigns(const QList<qint64> &interrupted);
    void stopRunTimers();
    void forgetRun();
    // Whether the run could get a sender now: a registry account, or the fixed bot sender.
    bool senderReadyFor(qint64 campaignId);
    // The scheduler pass, run from the event loop rather than inside the caller.
    void queueSchedulerPass();
    // The run has stopped sending in memory: not running, paused, pump and safety timers off.
    void haltActiveRun(const QString &statusText);
    // The run is marked running but its lanes could not be made: it is paused again, without
    // audit row; false.
    bool lanesNotStarted(qint64 campaignId, const QString &statusText);
    // The sequential form of the emergency stop, on a campaign with no lanes.
    QJsonObject stopSequential(qint64 campaignId, bool activeRun);
    static QJsonObject runAnswer(qint64 campaignId, const QString &status, const QString &message);
    // A refused run change: the text becomes the status line and the failure answer.
    QJsonObject refuseRun(const QString &text, bool busy = false);
    // Due rows of the campaign that no account owns.
    Result<qint64> countStrandedRows(qint64 campaignId) const;
    // Due rows that no lane owns are divided again among the lanes; those still unowned are
    // skipped when their contact left the audience, failed when no account of the campaign can
    // reach them, and otherwise wait for an account that can.
    void settleStrandedRows(qint64 campaignId, const QString &mode);
    // The operator's text for rows that wait for the accounts named, none of which has a lane.
    QString waitingReasonFor(qint64 campaignId, const QString &mode, qint64 rows, const QSet<qint64> &accounts);
    // The lane's next send waits for the account's minimum delay, from now.
    void paceLane(ConcurrentLane &lane);
    // Writes the end of a drained campaign from its queue's counts (audited and in one
    // transaction when settledBy is given) and, for the active run, its run state and status
    // text. False when an audited change could not be stored.
    bool finishDrainedCampaign(qint64 campaignId, const CampaignMeasures::QueueCounts &counts,
                               const QString &settledBy);

    // ---- shared by the outcome handlers ----
    // Stops sending: not running, paused, the given timer (and the safety timer when asked)
    // off, the campaign row paused and the status text; emits nothing besides the text's.
    void haltForOutcome(QTimer &timer, bool stopSafety, qint64 campaignId, const QString &statusText);
    // The lane belongs to the run in progress (not to a stopped run whose answers are awaited).
    bool laneRunLive(const ConcurrentLane &lane) const;
    // haltForOutcome on the lane timer, for a lane of the run in progress only: an answer that
    // arrives after an emergency stop is stored but changes nothing of the run.
    void haltForLane(const ConcurrentLane &lane, bool stopSafety, const QString &statusText);
    // The lanes' answers reach the manager through a connection of their own, once per client,
    // whatever setApi attaches or detaches in between.
    void listenForLaneAnswers(RiriroVez *client);
    // A stopped run's send whose answer is still awaited, by its bot or personal request id.
    ConcurrentLane *settlingLaneFor(const QString &requestId, bool personal);
    // Forgets the stopped run's sends that have their outcome now.
    void pruneSettledLanes();
    // Asks the outbox for the result of one lane's personal send and stores it once known;
    // true while the result is still pending.
    bool pollLanePersonalResult(ConcurrentLane &lane);
    // A sender chosen for one row is let go after it; a fixed sender stays.
    void releaseRowSender();
    // The pump's next tick after an outcome: the sender's minimum delay, 100 ms without one.
    void rearmAfterOutcome();
    // A lane's row refused for the account's rate limit is due again for the same account.
    void requeueRateLimitedRow(const ConcurrentLane &lane);
    // The lane's send is over: its request ids leave the map and the lane is free.
    void releaseLane(ConcurrentLane &lane);
    // The lane's attempt has its outcome already: the new one is logged and only frees the lane.
    bool dropDuplicateLaneOutcome(ConcurrentLane &lane);
    // The busy lane whose bot send an answer belongs to, or null.
    ConcurrentLane *laneForBotAnswer(const QString &requestId);
    // The sequential bot outcome, text or media, once the answer was matched to the send.
    void settleSequentialBotOutcome(bool media, bool success, const QString &messageId, const QString &errorText);
    // The concurrent bot outcome, text or media, once the answer was matched to the lane.
    void settleConcurrentBotOutcome(ConcurrentLane &lane, bool media, bool success, const QString &messageId,
                                    const QString &errorText);
    // The request id the outbox answered, stored on the row and its attempt with the audit row
    // in one transaction; false (rolled back) when any of it fails.
    bool correlatePersonalRequest(qint64 queueId, qint64 campaignId, const QString &requestId);
    // The sequential personal send left without a usable correlation: the row becomes
    // uncertain with the text (never sent again by itself); false when that was not stored.
    bool persistPersonalUncertain(const QString &text);
    // The pump stops: not running, paused, with the text; persisted also marks the campaign row.
    void pausePump(const QString &statusText, bool persisted, bool dataToo);
    // The newest active endpoint of a contact for an account; for a bot only one whose chat id
    // a bot can address. Id 0 and no chat id when there is none (or the read fails).
    struct Endpoint
    {
        qint64 id = 0;
        QString chatId;
    };
    Endpoint newestEndpoint(qint64 contactId, qint64 accountId, bool botOnly) const;
    // The pump's sequel to a personal send the outbox did not take.
    void settleRefusedPersonalStart();
    // The pump found no due row: it waits for the next retry, or the run is complete.
    void pumpNothingDue(const QString &dueLimit);

    CampaignFrame &m_frame;
    CampaignSendPolicy &m_sendPolicy;
    CampaignSenderPool &m_pool;
    CampaignRoutes &m_routes;
    CampaignOutcomes &m_outcomes;
    CampaignApproval &m_approval;
    CampaignDeletion &m_deletion;
    std::function<bool()> m_ready;
    CampaignSenders *m_senders = nullptr;
    DeliveryRunState m_delivery;

    QPointer<QObject> m_api;
    // The two connections setApi made to the attached client; lanes hold their own.
    QList<QMetaObject::Connection> m_apiConnections;
    QList<QPointer<QObject>> m_laneClients;

    bool m_running = false;
    bool m_paused = false;
    qlonglong m_activeCampaignId = 0;
    QString m_status = QStringLiteral("آماده");
    int m_pacingMs = 5000;
    // A start is under way: a second one, from whatever the first one set off, is refused.
    bool m_starting = false;
    bool m_schedulerPassQueued = false;
    // When the active campaign last began to run here; the safety stall clock starts no earlier.
    qint64 m_runningSinceMs = 0;
    // The unowned rows and ready lane accounts last settled, so that the same look is not
    // repeated every tick while nothing changes.
    QString m_strandedRowsSeen;
    // Why due rows of the running campaign wait with no lane to take them (empty when none do):
    // the accounts that could reach them and their state, for the operator.
    QString m_waitingReason;

    QTimer m_pumpTimer;
    QTimer m_safetyTimer;
    QTimer m_schedulerTimer;
    QTimer m_laneTimer;
    QTimer m_personalPollTimer;
};
