#pragma once

#include "campaigndeliverystate.h"
#include "campaignsendpolicy.h"
#include "database/botsupport.h"
#include "database/result.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <optional>

class CampaignCompletion;
class CampaignContext;
class CampaignOutcomes;
class CampaignRoutes;
class CampaignRunState;
class CampaignSenders;
class CampaignSenderPool;

class RiriroVez;

// The concurrent lanes: one lane per account that may send for the running campaign, the
// due rows divided among the accounts, and the pool tick (every 250 ms through the time
// scale) that dispatches each free lane. A lane's turn passes the account's send gate and its
// own pacing (the account's minimum delay after the lane's last send, on the clock), claims
// the next row its account owns ('leased'; inside the tick's one transaction it goes straight
// to sending), opens the attempt and hands the message to the account's Bot API client or the
// personal outbox; the answer (or the dispatch's own refusal) is stored and frees the lane.
// Each lane drives its own turn and outcomes (ConcurrentLane); this is the face that holds
// them and matches answers to them. Due rows that no lane owns later in the run are divided
// again, skipped or failed, so the queue always drains; the tick completes the campaign once
// nothing is open. It owns the lane timer, the lanes and the sends of a stopped run whose
// answers are still awaited.
class CampaignLanes : public QObject
{
    Q_OBJECT

public:
    struct Parts
    {
        const CampaignSendPolicy &sendPolicy;
        CampaignSenderPool &pool;
        CampaignOutcomes &outcomes;
        CampaignRoutes &routes;
        CampaignCompletion &completion;
    };
    CampaignLanes(CampaignContext &context, CampaignRunState &state, Parts parts, QObject *parent = nullptr);

    const QTimer &timer() const { return m_timer; }
    LaneSet &state() { return m_lanes; }
    const LaneSet &state() const { return m_lanes; }
    bool concurrentMode() const { return m_lanes.concurrentMode; }
    // Why due rows of the running campaign wait with no lane to take them (empty when none do):
    // the accounts that could reach them and their state, for the operator.
    const QString &waitingReason() const { return m_waitingReason; }
    // Some lane's send is on its way.
    bool anyBusy() const;

    // One lane per account that can send for the campaign, the due rows divided among them;
    // the lane timer and the personal poll then drive them. False when no account may send
    // now (with acceptWaits: nor later by itself), the division fails or no lane could be made.
    bool startConcurrentLanes(qint64 campaignId, bool acceptWaits = false);
    // The lanes of a paused run go on: the tick runs again.
    void resume();
    // An emergency stop: the lanes' sends already handed over are kept to take their answers;
    // the concurrent mode ends. True when one of them waits for a personal result.
    bool stopKeepingAwaited(qint64 campaignId);
    // The database goes: the lanes, their stopped sends and the tick are forgotten.
    void detach();
    // The lanes of a stopped run go with the accounts that sent them.
    void clearLanes() { m_lanes.lanes.clear(); }

    // Gives every due, unowned row of the campaign to one of the accounts that can serve it, in
    // rotation; rows of accounts no longer listed lose their owner first. Owners already in the
    // list stay. False with *error when nothing can be divided or a statement fails.
    bool partitionQueueForLanes(qint64 campaignId, const QList<qint64> &accountIds, const QString &mode,
                                QString *error = nullptr);
    // Makes sure the account has a lane (a bot lane only with a client that has a token).
    bool refreshLaneAccount(qint64 accountId, qint64 campaignId);
    // One lane's turn: gate, own wait and account check, lease, attempt, send request.
    void dispatchLane(ConcurrentLane &lane) { lane.dispatchLane(m_parts); }
    // Every lane's turn of a tick: the leases and attempts in one transaction, then the sends.
    // The gate's reads of the tick end before the sends. The tick's transaction, when it opened
    // one, holds them; it is ended here.
    void dispatchDueLanes(CampaignSendPolicy::ReadScope &reads, std::optional<BotSql::ImmediateTransaction> &tick);
    // Claims the next due row the lane's account owns and fills the lane's row fields.
    bool leaseNextQueueRow(ConcurrentLane &lane) { return lane.leaseNextQueueRow(m_parts); }
    // Moves the leased row to sending with its attempt and audit row, in one transaction.
    bool beginConcurrentAttempt(qint64 queueId, qint64 contactId, qint64 campaignId, qint64 accountId,
                                qint64 endpointId, const QString &chatId, const QString &requestId, qint64 *attemptId,
                                QString *error)
    {
        return ConcurrentLane::beginConcurrentAttempt(m_parts, queueId, contactId, campaignId, accountId, endpointId,
                                                      chatId, requestId, attemptId, error);
    }
    // A lane's outcomes, bot text (or the dispatch's own refusal), bot media and personal.
    void handleConcurrentTextOutcome(ConcurrentLane &lane, const QString &method, bool success, const QJsonObject &data,
                                     const QString &error)
    {
        lane.handleConcurrentTextOutcome(m_parts, method, success, data, error);
    }
    void handleConcurrentMediaOutcome(ConcurrentLane &lane, bool success, const QString &messageIdOrError)
    {
        lane.handleConcurrentMediaOutcome(m_parts, success, messageIdOrError);
    }
    void handleConcurrentPersonalOutcome(ConcurrentLane &lane, bool success, const QString &messageId,
                                         const QString &error, bool uncertain)
    {
        lane.handleConcurrentPersonalOutcome(m_parts, success, messageId, error, uncertain);
    }

    // A bot answer to one of the lanes' sends, of this run or of a stopped one (true when it
    // was): a text's, or a file's.
    bool takeBotAnswer(const QString &requestId, const QString &method, bool success, const QJsonObject &data,
                       const QString &error);
    bool takeFileAnswer(const QString &requestId, bool success, const QString &messageIdOrError);
    // The registry's result of a personal send, matched to its lane.
    void takePersonalResult(qlonglong accountId, const QString &requestId, bool success, const QString &messageId,
                            const QString &error);
    // Asks the outbox for the result of each personal send of a stopped run (settling) or of
    // the lanes; true while one of them is still awaited.
    bool pollSettlingPersonalResults();
    bool pollPersonalResults();

    // The busy lane sending to the contact, or null.
    const ConcurrentLane *laneSendingTo(qint64 contactId) const;
    // That lane's send is forgotten (now uncertain) and the lane freed.
    void forgetSendTo(qint64 contactId);

signals:
    // A lane's client: its answers are to be heard from now on.
    void clientAdded(RiriroVez *client);
    // A lane's personal send waits for its result: the poll must run.
    void personalResultAwaited();

public slots:
    void pumpConcurrentPool();

private:
    // An account the partition may give rows to, decided once for all rows.
    struct PartitionCandidate
    {
        qint64 id = 0;
        bool ready = false;
        bool personal = false;
    };
    // A due row without an owner, with the accounts that have a bot route to its contact and
    // those that tried it and could not reach its recipient.
    struct PartitionRow
    {
        qint64 id;
        QString chatId;
        QSet<qint64> endpointOwners;
        QSet<qint64> unreachedBy;
    };
    QList<PartitionCandidate> partitionCandidates(qint64 campaignId, const QList<qint64> &ids, const QString &runMode,
                                                  CampaignSenders &senders) const;
    // The rows of accounts not among ids, and those their owner could not reach, lose their owner.
    bool releaseOwners(qint64 campaignId, const QList<qint64> &ids, QString *error);
    bool readUnownedRows(qint64 campaignId, QList<PartitionRow> *due, QString *error);
    // Each row to the next candidate in rotation that can reach it; rows none can reach stay unowned.
    bool assignRows(qint64 campaignId, const QList<PartitionCandidate> &candidates, const QList<PartitionRow> &due,
                    QString *error);
    // The owners' row counts and the rows left unowned, for the log.
    void logPartition(qint64 campaignId) const;
    // Due rows of the campaign that no account owns.
    Result<qint64> countStrandedRows(qint64 campaignId) const;
    // Due rows that no lane owns are divided again among the lanes; those still unowned are
    // skipped when their contact left the audience, failed when no account of the campaign can
    // Whether an account of the file has no lane (true when that cannot be read).
    bool accountWithoutLane(const QList<qint64> &laneIds) const;
    // Due rows that no lane owns are divided again among the lanes; those still unowned are
    // skipped when their contact left the audience, failed when no account of the campaign can
    // reach them, and otherwise wait for an account that can. The tick's transaction (nothing
    // written in it yet) ends before any of that is written: those writes are not the lanes'.
    void settleStrandedRows(qint64 campaignId, const QString &mode, std::optional<BotSql::ImmediateTransaction> &tick);
    // The operator's text for rows that wait for the accounts named, none of which has a lane.
    QString waitingReasonFor(qint64 campaignId, const QString &mode, qint64 rows, const QSet<qint64> &accounts);
    // A stopped run's send whose answer is still awaited, by its bot or personal request id.
    ConcurrentLane *settlingLaneFor(const QString &requestId, bool personal);
    // Forgets the stopped run's sends that have their outcome now.
    void pruneSettledLanes();
    // The busy lane whose bot send an answer belongs to, or null.
    ConcurrentLane *laneForBotAnswer(const QString &requestId);
    // The active campaign ended: the concurrent mode goes with it.
    void endWithRun();

    CampaignContext &m_context;
    CampaignRunState &m_state;
    const CampaignSendPolicy &m_sendPolicy;
    CampaignSenderPool &m_pool;
    CampaignCompletion &m_completion;
    LaneSet m_lanes;
    // The unowned rows and ready lane accounts last settled, so that the same look is not
    // repeated every tick while nothing changes.
    QString m_strandedRowsSeen;
    QString m_waitingReason;
    // What the lanes drive their sends with.
    LaneParts m_parts;
    QTimer m_timer;
};
