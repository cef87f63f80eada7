#pragma once

#include "campaigndeliverystate.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>

class CampaignCompletion;
class CampaignContext;
class CampaignOutcomes;
class CampaignRoutes;
class CampaignRunState;
class CampaignSafetyWatch;
class CampaignSenderChoice;
class CampaignSendPolicy;

// The row a tick works on, as the pick reads it.
struct PumpRow
{
    qint64 id = 0;
    qint64 contactId = 0;
    QString deliveryChatId;
    QString message;
    QString mediaType;
    QString mediaPath;
    QString caption;
    qint64 accountId = 0;
    qint64 endpointId = 0;
};

// The sequential pump: one row at a time, at most one send in flight, driven by its
// single-shot timer. A tick picks the next due row, makes sure a sender may send now, opens
// the attempt in one transaction and only then hands the message to the Bot API client or the
// personal outbox; the outcome (a bot answer, a personal result) is stored and the timer
// re-armed with the sender's minimum delay. Every way of giving a row up (frequency cap, no
// route, a local preflight failure) is recorded before the next row. It runs only without
// concurrent lanes; it owns its timer and its one send.
class CampaignPump : public QObject
{
    Q_OBJECT

public:
    struct Parts
    {
        const CampaignSendPolicy &sendPolicy;
        CampaignOutcomes &outcomes;
        CampaignRoutes &routes;
        CampaignSenderChoice &senderChoice;
        CampaignSafetyWatch &safety;
        CampaignCompletion &completion;
    };
    CampaignPump(CampaignContext &context, CampaignRunState &state, Parts parts, QObject *parent = nullptr);

    const QTimer &timer() const { return m_timer; }
    SequentialSend &send() { return m_send; }
    const SequentialSend &send() const { return m_send; }
    // The next tick after delayMs (through the time scale).
    void arm(int delayMs);
    void stop() { m_timer.stop(); }

    // The current row is given up without pausing: skipped for the frequency cap, or failed for
    // want of any route; the pump goes on at once. False when that could not be recorded.
    bool skipByFrequencyCap(const QString &reason);
    bool failUnroutableRecipient(const QString &reason);
    // The current attempt failed before anything left: the row fails and the run pauses. False
    // when the failure itself could not be recorded (the row stays sending).
    bool failSendPreflight(const QString &message, const QString &errorCode);
    // Hands the failed row back to the queue for another sender.
    bool requeueForAlternativeRoute(const QString &reason, qint64 failedAccountId);
    // The outcome of the current send, with its attempt and audit row.
    bool persistOutcome(const QString &status, const QString &messageId, const QString &error,
                        const QString &auditAction, const QString &auditDetail, const QString &nextRetryAt);

    // A bot answer to the send in flight (true when it was its answer): a text's, or a file's.
    bool takeBotAnswer(const QString &requestId, const QString &method, bool success, const QJsonObject &data,
                       const QString &error);
    bool takeFileAnswer(const QString &requestId, bool success, const QString &messageIdOrError);

    // Hands a personal-account text to the outbox; true once it is on its way and correlated
    // with the row.
    bool sendPersonalCampaignMessage(qint64 queueId, qint64 campaignId, qint64 accountId, const QString &chatId,
                                     const QString &text);
    // The personal send's outcome; uncertain when the send may have left.
    void handlePersonalOutcome(bool success, const QString &messageId, const QString &error, bool uncertain);
    // Whether a personal send waits for the outbox's result.
    bool awaitsPersonalResult() const;
    // Asks the outbox for that result and stores it once known.
    void pollPersonalResult();

    // The send in flight to the contact is forgotten (now uncertain), so that a late answer
    // matches nothing; the pump goes on with its next row.
    void forgetSendTo(qint64 contactId);

signals:
    // A personal send was correlated: its result is polled from now on.
    void personalResultAwaited();
    // The personal send has its outcome (or none will come): the poll may stop.
    void personalResultSettled();

public slots:
    void pumpQueue();

private:
    // What a tick sends once its attempt is committed.
    struct PumpSend
    {
        PumpRow row;
        QString destination;
        bool personalSender = false;
    };
    // The tick's reads and writes up to its stored attempt; the send to make, or none when the
    // tick ends before (paused, waiting or settled).
    std::optional<PumpSend> prepareSend();
    // The attempt's start was not stored: nothing leaves, and the run pauses with the reason.
    void attemptNotStored(const QString &error);
    // The steps of a tick; each false when the tick ends there (paused, waiting or settled).
    // The fixed or current sender is still ready and its gate open (a per-row sender that is
    // not is dropped and another chosen).
    bool senderStillReady(bool perRow);
    // The next due row, held as the tick's row.
    bool pickNextRow(PumpRow *row);
    // The frequency cap lets the row's recipient be messaged (or the row is skipped).
    bool passFrequencyCap(const PumpRow &row);
    // A sender is chosen for the row, and the row read again as the choice left it.
    bool chooseSenderFor(PumpRow *row);
    // The row's destination and endpoint on the sender, written to the row when it had none,
    // and whether the sender is a personal account.
    bool routeRow(const PumpRow &row, QString *destination, qint64 *endpointId, bool *personalSender);
    // The attempt is stored before anything leaves.
    bool startAttempt(const PumpRow &row, qint64 endpointId, const QString &destination);
    // The request goes to the personal outbox or the bot client, or the preflight refuses it.
    void sendRow(const PumpRow &row, bool personalSender, const QString &destination);
    // The pump stops: not running, paused, with the text; persisted also marks the campaign row.
    void pausePump(const QString &statusText, bool persisted, bool dataToo);
    // The pump found no due row: it waits for the next retry, or the run is complete.
    void pumpNothingDue(const QString &dueLimit);
    // The pump's sequel to a personal send the outbox did not take.
    void settleRefusedPersonalStart();
    // The next tick after an outcome: the sender's minimum delay, 100 ms without one.
    void rearmAfterOutcome();
    // The minimum delay of the account, the run's pacing when it has no policy.
    int minDelayMs(qint64 accountId) const;
    // The bot outcome, text or media, once the answer was matched to the send.
    void settleBotOutcome(bool media, bool success, const QString &messageId, const QString &errorText);
    // The request id the outbox answered, stored on the row and its attempt with the audit row
    // in one transaction; false (rolled back) when any of it fails.
    bool correlatePersonalRequest(qint64 queueId, qint64 campaignId, const QString &requestId);
    // The personal send left without a usable correlation: the row becomes uncertain with the
    // text (never sent again by itself); false when that was not stored.
    bool persistPersonalUncertain(const QString &text);

    CampaignContext &m_context;
    CampaignRunState &m_state;
    const CampaignSendPolicy &m_sendPolicy;
    CampaignOutcomes &m_outcomes;
    CampaignRoutes &m_routes;
    CampaignSenderChoice &m_senderChoice;
    CampaignSafetyWatch &m_safety;
    CampaignCompletion &m_completion;
    SequentialSend m_send;
    QTimer m_timer;
};
