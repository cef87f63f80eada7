#pragma once

#include "sendsettlement.h"

#include <QSqlDatabase>
#include <functional>

class BridgeLog;
class Clock;

// The acknowledgements of personal sends settled on the database: the pending personal_outbox
// row of the request becomes sent or failed (due for a retry when the failure is transient),
// the campaign side hears how a campaign text ended, and the local message gets its delivery
// state. A campaign text whose send failed transiently may have reached its contact, so it is
// neither resent by the outbox nor reported as failed: it waits as 'unknown' and the campaign
// side hears an uncertain outcome, so that no contact gets a campaign message twice.
class OutboxSettlement : public SendSettlement
{
public:
    // Seconds until a transient failure is retried.
    static constexpr qint64 kRetryAfterSecs = 10;
    using ResultSink = std::function<void(const DeliveryResult &)>;
    using Connection = std::function<QSqlDatabase()>;

    OutboxSettlement(Connection connection, const BridgeLog *log, const Clock *clock, ResultSink sink);
    void setClock(const Clock *clock) { m_clock = clock; }

    qint64 pendingSendOwner(const QString &requestId) override;
    bool isSendPending(qint64 accountId, const QString &requestId, const QString &operation) override;
    void settle(qint64 effectiveAccountId, const Ack &ack) override;

private:
    // The row update of an acknowledgement; rows changed, or -1 with the error in *error.
    int updateRow(const Ack &ack, qint64 accountId, bool accountScoped, QString *error,
                  bool *prepared);
    void updateLocalMessage(const Ack &ack);

    Connection m_connection;
    const BridgeLog *m_log;
    const Clock *m_clock;
    ResultSink m_sink;
};
