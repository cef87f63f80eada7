#include "outboxsettlement.h"

#include "bridgelog.h"
#include "personalsessions.h"
#include "sqlstatement.h"

#include "base/clock.h"

#include <QDebug>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>

namespace {

const char kSettings[] =
    "status = CASE WHEN ? THEN 'sent' WHEN ? AND kind = 'campaign_text' THEN 'unknown' ELSE 'failed' END, "
    "attempts = CASE WHEN ? THEN attempts ELSE attempts + ? END, "
    "next_retry_at = CASE WHEN ? OR NOT ? OR kind = 'campaign_text' THEN 0 ELSE ? END, "
    "last_error = CASE WHEN ? THEN '' ELSE ? END, "
    "updated_at = ? ";

} // namespace

OutboxSettlement::OutboxSettlement(Connection connection, const BridgeLog *log, const Clock *clock, ResultSink sink)
    : m_connection(std::move(connection)), m_log(log), m_clock(clock), m_sink(std::move(sink))
{
}

qint64 OutboxSettlement::pendingSendOwner(const QString &requestId)
{
    QSqlDatabase db = m_connection();
    if (!db.isValid() || !db.isOpen())
        return 0;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT account_id FROM personal_outbox WHERE request_id=? AND status='pending' "
                                 "AND kind IN ('text','campaign_text','media') ORDER BY id DESC LIMIT 2"));
    query.addBindValue(requestId);
    if (!query.exec() || !query.next())
        return 0;
    const qint64 owner = query.value(0).toLongLong();
    if (query.next())
        return 0;
    return owner;
}

bool OutboxSettlement::isSendPending(qint64 accountId, const QString &requestId, const QString &operation)
{
    QString kinds;
    if (operation == QLatin1String("send_text"))
        kinds = QStringLiteral("kind IN ('text','campaign_text')");
    else if (operation == QLatin1String("send_media"))
        kinds = QStringLiteral("kind='media'");
    else
        return false;
    QSqlDatabase db = m_connection();
    if (!db.isValid() || !db.isOpen())
        return false;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT 1 FROM personal_outbox WHERE account_id=? AND request_id=? "
                                 "AND status='pending' AND %1 LIMIT 1")
                      .arg(kinds));
    query.addBindValue(accountId);
    query.addBindValue(requestId);
    return query.exec() && query.next();
}

int OutboxSettlement::updateRow(const Ack &ack, qint64 accountId, bool accountScoped,
                                QString *error, bool *prepared)
{
    QSqlDatabase db = m_connection();
    QSqlQuery query(db);
    const QString where = accountScoped
                              ? QStringLiteral("WHERE account_id=? AND request_id=? AND status='pending'")
                              : QStringLiteral("WHERE request_id=? AND status='pending' "
                                               "AND kind IN ('text','campaign_text','media') AND "
                                               "(SELECT COUNT(*) FROM personal_outbox WHERE request_id=? "
                                               "AND status='pending')=1");
    *prepared = db.isValid() && db.isOpen()
                && query.prepare(QStringLiteral("UPDATE personal_outbox SET ") + QLatin1String(kSettings) + where);
    if (!*prepared) {
        *error = db.isOpen() ? query.lastError().text() : QStringLiteral("database not open");
        return -1;
    }
    const bool transient = !ack.success && PersonalSessions::isTransientError(ack.error);
    const qint64 now = m_clock->nowSecs();
    const QVariantList values{ack.success, transient, ack.success, transient ? 1 : 0, ack.success, transient,
                              now + kRetryAfterSecs, ack.success, ack.error, now};
    SqlStatement::bind(query, values);
    if (accountScoped)
        query.addBindValue(accountId);
    query.addBindValue(ack.requestId);
    if (!accountScoped)
        query.addBindValue(ack.requestId);
    if (!query.exec()) {
        *error = query.lastError().text();
        return -1;
    }
    error->clear();
    return query.numRowsAffected();
}

void OutboxSettlement::settle(qint64 effectiveAccountId, const Ack &ack)
{
    // The campaign row of the request is looked up first: its kind decides how a transient
    // failure is kept.
    QString kind;
    qint64 rowAccount = 0;
    bool kindKnown = false;
    {
        QSqlDatabase db = m_connection();
        QSqlQuery query(db);
        if (db.isValid() && db.isOpen()
            && query.prepare(QStringLiteral("SELECT account_id, kind FROM personal_outbox WHERE request_id=? "
                                            "ORDER BY id DESC LIMIT 1"))) {
            query.addBindValue(ack.requestId);
            if (query.exec()) {
                kindKnown = true;
                if (query.next()) {
                    rowAccount = query.value(0).toLongLong();
                    kind = query.value(1).toString().trimmed();
                }
            }
        }
    }
    const bool campaign = kind == QLatin1String("campaign_text");
    const bool transient = !ack.success && PersonalSessions::isTransientError(ack.error);
    const QString status = ack.success ? QStringLiteral("sent")
                                       : (campaign && transient ? QStringLiteral("unknown") : QStringLiteral("failed"));

    QString error;
    bool prepared = false;
    const int rows = updateRow(ack, effectiveAccountId, true, &error, &prepared);
    bool settled = false;
    if (!prepared) {
        m_log->append(QStringLiteral("OUTBOX_ACK_PREPARE_FAILED"), ack.eventAccountId,
                      QStringLiteral("event=%1 requestId=%2 error=%3").arg(ack.event, ack.requestId, error));
    } else if (rows < 0) {
        m_log->append(QStringLiteral("OUTBOX_ACK_UPDATE_FAILED"), effectiveAccountId,
                      QStringLiteral("event=%1 requestId=%2 error=%3").arg(ack.event, ack.requestId, error));
    } else if (rows == 1) {
        settled = true;
        m_log->append(ack.success ? QStringLiteral("OUTBOX_ACK_PERSISTED") : QStringLiteral("OUTBOX_FAILURE_PERSISTED"),
                      effectiveAccountId, QStringLiteral("event=%1 requestId=%2 status=%3").arg(ack.event, ack.requestId, status));
    } else {
        QString fallbackError;
        bool fallbackPrepared = false;
        const int fallbackRows = updateRow(ack, 0, false, &fallbackError, &fallbackPrepared);
        if (fallbackRows == 1) {
            settled = true;
            m_log->append(QStringLiteral("OUTBOX_ACK_FALLBACK_PERSISTED"), effectiveAccountId,
                          QStringLiteral("event=%1 requestId=%2 accountRows=%3 status=%4")
                              .arg(ack.event, ack.requestId)
                              .arg(rows)
                              .arg(status));
        } else {
            m_log->append(QStringLiteral("OUTBOX_ACK_NO_MATCH"), effectiveAccountId,
                          QStringLiteral("event=%1 requestId=%2 rows=%3 fallback=%4")
                              .arg(ack.event, ack.requestId)
                              .arg(rows)
                              .arg(fallbackError));
        }
    }

    if (settled && kindKnown && campaign && m_sink) {
        DeliveryResult result;
        result.accountId = rowAccount > 0 ? rowAccount : effectiveAccountId;
        result.requestId = ack.requestId;
        result.outcome = ack.success ? Outcome::Delivered : (transient ? Outcome::Uncertain : Outcome::Failed);
        result.messageId = ack.messageId;
        result.error = ack.error;
        m_sink(result);
    }
    updateLocalMessage(ack);
}

void OutboxSettlement::updateLocalMessage(const Ack &ack)
{
    QSqlDatabase db = m_connection();
    if (!db.isValid() || !db.isOpen())
        return;
    const QString status = ack.success ? QStringLiteral("sent") : QStringLiteral("failed");
    qint64 sentAt = ack.timestamp;
    if (ack.event == QLatin1String("media_send_success") && sentAt < 1)
        sentAt = m_clock->nowSecs();
    const QString text = QString::fromUtf8(QJsonDocument(ack.object).toJson(QJsonDocument::Compact));
    QSqlQuery query(db);
    query.prepare(QStringLiteral(
        "UPDATE personal_messages SET delivery_status=?, "
        "message_id = CASE WHEN ? <> '' THEN ? ELSE message_id END, "
        "sent_at = CASE WHEN ? > 0 THEN ? ELSE sent_at END, "
        "raw_json = CASE WHEN ? THEN ? ELSE raw_json END, "
        "media_json = CASE WHEN ? AND message_type <> 'text' THEN ? ELSE media_json END "
        "WHERE account_id=? AND client_request_id=?"));
    SqlStatement::bind(query, {status, ack.messageId, ack.messageId, sentAt, sentAt, ack.success, text, ack.success, text,
                               ack.eventAccountId, ack.requestId});
    if (!query.exec())
        qWarning().noquote() << "[AccountManager] send status update failed:" << query.lastError().text();
}
