#pragma once

#include <QJsonObject>
#include <QString>
#include <QtGlobal>

// Where the acknowledgements of personal sends ("send_success", "send_error",
// "media_send_success", "media_send_error") are settled: the outbox row of the request, the
// campaign's delivery result and the local copy of the message. The event reader asks it
// before and after its own checks; the outbox implements it on the database.
class SendSettlement
{
public:
    struct Ack
    {
        QString event;
        qint64 eventAccountId = 0; // the event's own account id
        QString requestId;         // trimmed, not empty
        bool success = false;
        QString error;        // the first 500 characters of the failure text
        QString messageId;    // trimmed
        qint64 timestamp = 0; // Unix seconds, 0 when absent
        QJsonObject object;   // the whole event
    };

    // How a campaign send ended, as the campaign side is told.
    enum class Outcome { Delivered, Failed, Uncertain };
    struct DeliveryResult
    {
        qint64 accountId = 0;
        QString requestId;
        Outcome outcome = Outcome::Failed;
        QString messageId;
        QString error;
    };

    virtual ~SendSettlement() = default;

    // The account of the one pending send of the request id; 0 when there is none, more than
    // one, or the lookup failed.
    virtual qint64 pendingSendOwner(const QString &requestId) = 0;
    // Whether a send of the account still waits under the request id ("send_text": texts and
    // campaign texts, "send_media": files). A failed lookup counts as no.
    virtual bool isSendPending(qint64 accountId, const QString &requestId, const QString &operation) = 0;
    // Settles an accepted acknowledgement for the effective account.
    virtual void settle(qint64 effectiveAccountId, const Ack &ack) = 0;
};
