#pragma once

// Send acknowledgements settle the outbox row of their request (`outboxsettlement.cpp`, behind the
// `SendSettlement` seam). A send that may have arrived is kept as "unknown" and never resent by
// itself: a campaign text whose send broke off on the way (a time-out, a dropped connection), and
// any text or file whose answer timed out after its command went out. Unknown campaign texts are
// reported with `campaignPersonalDeliveryUncertain` instead of as failed; delivered and refused
// ones with `campaignPersonalDeliveryResult`. A failure that arrives after the service echoed the
// message settles the row as sent and leaves the message "sent". The campaign manager takes the
// result signal and finds an unknown outcome by polling the outbox (`campaignOutboxStatus`): the
// queue row becomes uncertain and is left to the operator.

#include "sendsettlement.h"

#include <QSqlDatabase>
#include <functional>

class BridgeLog;
class Clock;

// The acknowledgements of personal sends settled on the database: the pending personal_outbox
// row of the request becomes sent or failed (due for a retry when the failure is transient),
// the campaign side hears how a campaign text ended, and the local message gets its delivery
// state. A send that may have reached its contact (a campaign text whose send failed
// transiently, any send whose answer timed out after the command went out) is neither resent
// by the outbox nor reported as failed: it waits as 'unknown' and the campaign side hears an
// uncertain outcome, so that nobody gets a message twice. A failure that comes after the
// service echoed the message settles the row as sent.
class OutboxSettlement : public SendSettlement
{
public:
    // Seconds until a transient failure is retried.
    static constexpr qint64 kRetryAfterSecs = 10;
    using ResultSink = std::function<void(const DeliveryResult &)>;
    // The operator's own send of a conversation got its delivery state: the conversation's
    // messages changed.
    using MessagesSink = std::function<void(qint64 accountId, const QString &chatId)>;
    using Connection = std::function<QSqlDatabase()>;

    OutboxSettlement(Connection connection, const BridgeLog *log, const Clock *clock, ResultSink sink,
                     MessagesSink messagesChanged = {});
    void setClock(const Clock *clock) { m_clock = clock; }

    qint64 pendingSendOwner(const QString &requestId) override;
    bool isSendPending(qint64 accountId, const QString &requestId, const QString &operation) override;
    void settle(qint64 effectiveAccountId, const Ack &ack) override;

    // A failure text that says the answer broke off after the command went out (the client
    // library's "delivery unknown", a time-out), so that the message may have been delivered.
    static bool mayHaveBeenDelivered(const QString &error);

private:
    struct Change
    {
        QString status;
        bool addAttempt = false;
        bool retry = false; // due again kRetryAfterSecs later
    };
    // The row update of an acknowledgement; rows changed, or -1 with the error in *error.
    int updateRow(const Change &change, const Ack &ack, qint64 accountId, bool accountScoped, QString *error,
                  bool *prepared);
    // The local copy of the send already carries the service's echo.
    bool echoConfirmed(qint64 accountId, const QString &requestId);
    void updateLocalMessage(const Ack &ack, const QString &outcome);

    Connection m_connection;
    const BridgeLog *m_log;
    const Clock *m_clock;
    ResultSink m_sink;
    MessagesSink m_messagesChanged;
};
