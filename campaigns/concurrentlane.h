#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>

class CampaignContext;
class CampaignOutcomes;
class CampaignRoutes;
class CampaignRunState;
class CampaignSendPolicy;
class QJsonObject;
class RiriroVez;
struct LaneSet;

// What the lanes reach while they drive their sends: the run's connection and state, the send
// gate, the routes and the outcomes, and the lane set they are kept in (its request map and
// exclusions). The lanes' face owns it.
struct LaneParts
{
    CampaignContext &context;
    CampaignRunState &state;
    const CampaignSendPolicy &sendPolicy;
    CampaignRoutes &routes;
    CampaignOutcomes &outcomes;
    LaneSet &lanes;
    // A lane's send waits for its personal result: the poll must run.
    std::function<void()> personalResultAwaited;
    // The pacing of the lanes claimed in the tick now sending, by account.
    QHash<qint64, qint64> claimedDelays;
    // While the tick's transaction claims rows: a row goes from due to sending without a lease.
    bool tickTransaction = false;
};

// One sending account's lane in the concurrent mode, and what drives it: its turn (gate, own
// wait, lease of the next row its account owns, the attempt, the send request with its pacing)
// and the outcome of its send, bot or personal. What it holds of the row in flight is in
// memory only: after a restart the start-up recovery settles the rows left sending or leased.
class ConcurrentLane
{
public:
    qint64 accountId = 0;
    qint64 campaignId = 0;
    qint64 queueId = 0;
    qint64 attemptId = 0;
    qint64 contactId = 0;
    qint64 endpointId = 0;
    QString providerType;
    QString requestId;
    QString personalRequestId;
    QString chatId;
    QString text;
    QString mediaType;
    QString mediaPath;
    QString caption;
    bool busy = false;
    bool awaitingPersonalResult = false;
    qint64 nextSendAtMs = 0;
    QPointer<RiriroVez> api;

    // Clears what describes the held row; the account, campaign, provider, pacing and client stay.
    void reset();

    enum class Claim { None, Claimed, Failed };
    // The lane's turn up to its stored attempt: gate, own wait and account check, lease,
    // attempt. Failed (with *error) when the attempt could not be stored; its row stays leased
    // (due, when the tick's transaction took it).
    Claim claim(LaneParts &parts, QString *error);
    // The row of a failed claim goes back to the queue and the run pauses.
    void failClaim(LaneParts &parts, QString error);
    // Hands a claimed lane's message to its client (or settles it as refused).
    void send(LaneParts &parts);
    // One turn: claim, then the send or the failed claim.
    void dispatchLane(LaneParts &parts);
    // Claims the next due row the lane's account owns and fills the lane's row fields.
    bool leaseNextQueueRow(LaneParts &parts);
    // Moves the leased row to sending with its attempt and audit row, in one transaction.
    static bool beginConcurrentAttempt(LaneParts &parts, qint64 queueId, qint64 contactId, qint64 campaignId,
                                       qint64 accountId, qint64 endpointId, const QString &chatId,
                                       const QString &requestId, qint64 *attemptId, QString *error);

    // A bot text answer; also the dispatch's own refusal of a send that never reached the
    // client (method "sendMessage", success false, empty data, the reason as error).
    void handleConcurrentTextOutcome(LaneParts &parts, const QString &method, bool success, const QJsonObject &data,
                                     const QString &error);
    // A bot media answer: the message id on success, else the error.
    void handleConcurrentMediaOutcome(LaneParts &parts, bool success, const QString &messageIdOrError);
    // A personal-account outcome.
    void handleConcurrentPersonalOutcome(LaneParts &parts, bool success, const QString &messageId, const QString &error,
                                         bool uncertain);
    // Asks the outbox for the result of the lane's personal send and stores it once known;
    // true while the result is still pending.
    bool pollPersonalResult(LaneParts &parts);
    // The send is over: its request ids leave the map and the lane is free.
    void release(LaneParts &parts);

private:
    // A due row the lane may take.
    struct Candidate
    {
        qint64 id, contactId;
        QString previousChat, contactChat, text, mediaType, mediaPath, caption;
    };
    enum class Capped { Free, Skipped, Failed };

    // Up to limit due rows of the lane's account after afterId, in id order.
    bool readCandidates(LaneParts &parts, qint64 afterId, int limit, QList<Candidate> *rows) const;
    // The frequency cap holds the row's recipient back: the row is skipped. Failed (the run
    // paused) when the cap cannot be read or the skip stored.
    Capped skipCappedRow(LaneParts &parts, const Candidate &row) const;
    // The row is the lane's now ('leased', or taken inside the tick's transaction).
    bool leaseRow(LaneParts &parts, qint64 rowId) const;
    // Where the row goes: the chat id and (in *endpoint) the endpoint used; empty when nowhere.
    QString personalDestination(LaneParts &parts, const Candidate &row, qint64 *endpoint) const;
    QString botDestination(LaneParts &parts, const Candidate &row, qint64 *endpoint) const;
    // A row with no route on the lane's account fails, and the account is excluded for it.
    void failUnroutableRow(LaneParts &parts, const Candidate &row) const;
    // The lane holds the row, bound for destination.
    void holdRow(const Candidate &row, qint64 endpoint, const QString &destination);
    // The lane's next send waits for the account's minimum delay, from now.
    void pace(LaneParts &parts);
    // The lane belongs to the run in progress (not to a stopped run whose answers are awaited).
    bool runLive(LaneParts &parts) const;
    // For a lane of the run in progress only: the run halts, the campaign row is paused and the
    // text shown; an answer that arrives after an emergency stop changes nothing of the run.
    void halt(LaneParts &parts, const QString &statusText);
    // The row refused for the account's rate limit is due again for the same account.
    void requeueRateLimitedRow(LaneParts &parts);
    // The attempt has its outcome already: the new one is logged and only frees the lane.
    bool dropDuplicateOutcome(LaneParts &parts);
    // The bot outcome, text or media, once the answer was matched to the lane.
    void settleBotOutcome(LaneParts &parts, bool media, bool success, const QString &messageId,
                          const QString &errorText);
};

// Clears what describes the lane's held row (ConcurrentLane::reset).
void resetLane(ConcurrentLane &lane);
