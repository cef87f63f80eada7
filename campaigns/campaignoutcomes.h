#pragma once

#include <QString>

class CampaignContext;
class ConcurrentLane;

// The outcome of one campaign send: its class, the retry schedule, and the transaction that
// stores the queue row, the attempt and the audit row together. Every write is guarded by the
// row's and the attempt's status "sending", so a late or repeated outcome changes nothing.
class CampaignOutcomes
{
public:
    // Which send an outcome belongs to.
    struct Send
    {
        qint64 campaignId = 0;
        qint64 queueId = 0;
        qint64 attemptId = 0;
        qint64 contactId = 0;
        QString requestId; // for the log line of a lane's outcome
    };

    // What a send's outcome does to its row: the class of the error (empty on success), the
    // row's new status and, for "retry", when the row is due again.
    struct Judgement
    {
        QString errorClass;
        QString status;
        QString nextRetryAt;
    };

    explicit CampaignOutcomes(const CampaignContext &context) : m_context(context) {}

    // A bot answer is uncertain whenever its error says nothing about whether the message went
    // out; a personal result only when the outbox itself could not tell (uncertainFlag). A
    // transient failure is retried while the row, still sending, has automatic retries left.
    Judgement judge(bool success, const QString &errorText, qint64 queueId, bool personal,
                    bool uncertainFlag = false) const;

    // The retry time of a row still being sent (now plus 30 s, 2 min or 10 min by its retry
    // count), empty when no automatic retry is left.
    QString nextAutoRetryAt(qint64 queueId) const;
    // The lane's attempt has its outcome already (a new one is a duplicate); false when unknown.
    bool attemptOutcomeState(const ConcurrentLane &lane) const;
    // status: sent, failed, uncertain or retry (with nextRetryAt). True when stored now or
    // already stored by an earlier callback; false (rolled back) otherwise.
    bool persistOutcome(const Send &send, const QString &status, const QString &messageId, const QString &error,
                        const QString &auditAction, const QString &auditDetail, const QString &nextRetryAt);
    // The same for a lane's send; the attempt also keeps the message id, and an attempt that
    // cannot be updated does not undo the queue row's outcome.
    bool persistConcurrentOutcome(const ConcurrentLane &lane, const QString &status, const QString &messageId,
                                  const QString &error, const QString &auditAction, const QString &auditDetail,
                                  const QString &nextRetryAt);

    // Queue statuses that no longer wait for their current attempt.
    static bool isSettledRow(const QString &status);

private:
    struct Stored
    {
        bool read = false;
        QString rowStatus;
        QString attemptStatus;
        // The row no longer waits and its attempt has its outcome: a new one is stale.
        bool bothSettled() const
        {
            return read && isSettledRow(rowStatus) && !attemptStatus.isEmpty() && attemptStatus != "sending";
        }
    };
    Stored storedState(const Send &send) const;
    bool validContext(const Send &send, const QString &status, const QString &nextRetryAt) const;

    const CampaignContext &m_context;
};

// The class of a failed send's error text: storage_failure, rate_limited, account_auth,
// delivery_unknown, local_preflight, transient_retryable or recipient_rejected.
QString classifyDeliveryError(const QString &errorText);
