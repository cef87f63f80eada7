/*
 * Turns the bridge's answer to a send into database state in three places: the outbox row, the
 * campaign result and the local message with its conversation preview. settle() drives the work:
 * it reads the row's kind and chat, chooses a new status, writes it through updateRow() and then
 * tells the sinks. The condition status='pending' in the row updates is what makes an
 * acknowledgement count once, since a settled row no longer matches. pendingSendOwner() and
 * isSendPending() only read, and answer callers that must decide whether an acknowledgement
 * belongs to a waiting send. The connection is fetched anew by each method that uses the database.
 */
#include "outboxsettlement.h"

#include "base/clock.h"
#include "bridgelog.h"
#include "personalsessions.h"
#include "sqlstatement.h"

#include <QDebug>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>

// The log and the clock are kept as plain pointers and used without a null test, so both must
// outlive this object. The connection function must be callable, while either sink may be empty
// because it is tested before each call.
OutboxSettlement::OutboxSettlement(Connection connection, const BridgeLog *log, const Clock *clock, ResultSink sink,
                                   MessagesSink messagesChanged)
    : m_connection(std::move(connection)), m_log(log), m_clock(clock), m_sink(std::move(sink)),
      m_messagesChanged(std::move(messagesChanged))
{
}

// Finds the account for an acknowledgement that is known only by its request id. 0 stands for no
// owner, and also for a closed database or a failed query.
qint64 OutboxSettlement::pendingSendOwner(const QString &requestId)
{
    QSqlDatabase db = m_connection();
    if (!db.isValid() || !db.isOpen())
        return 0;
    QSqlQuery query(db);
    // Two rows are asked for so that an ambiguous request id can be noticed: one row gives its
    // account, a second one makes the answer 0, even when both belong to the same account.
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

// An operation other than the two sends is answered false before the database is touched. The kind
// has to fit the operation, so a waiting media row does not vouch for a send_text answer with the
// same request id.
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
    // The text put in for %1 is one of the two literals above, never caller data; the account and
    // request id are bound as values.
    query.prepare(QStringLiteral("SELECT 1 FROM personal_outbox WHERE account_id=? AND request_id=? "
                                 "AND status='pending' AND %1 LIMIT 1")
                      .arg(kinds));
    query.addBindValue(accountId);
    query.addBindValue(requestId);
    return query.exec() && query.next();
}

// Writes the new status to the pending row, either within one account or, as a fallback, by
// request id alone. *prepared separates a statement that could not be prepared from one that
// failed when run, because both return -1 and settle() logs them differently.
int OutboxSettlement::updateRow(const Change &change, const Ack &ack, qint64 accountId, bool accountScoped,
                                QString *error, bool *prepared)
{
    QSqlDatabase db = m_connection();
    QSqlQuery query(db);
    // Without an account the request id must identify a single pending row: the subquery counts
    // the pending rows of every kind and the update changes nothing unless that count is 1. This
    // keeps the fallback from settling another account's send by chance.
    const QString where = accountScoped ? QStringLiteral("WHERE account_id=? AND request_id=? AND status='pending'")
                                        : QStringLiteral("WHERE request_id=? AND status='pending' "
                                                         "AND kind IN ('text','campaign_text','media') AND "
                                                         "(SELECT COUNT(*) FROM personal_outbox WHERE request_id=? "
                                                         "AND status='pending')=1");
    *prepared = db.isValid() && db.isOpen() &&
                query.prepare(QStringLiteral("UPDATE personal_outbox SET status=?, attempts=attempts+?, "
                                             "next_retry_at=?, last_error=?, updated_at=? ") +
                              where);
    if (!*prepared) {
        *error = db.isOpen() ? query.lastError().text() : QStringLiteral("database not open");
        return -1;
    }
    const qint64 now = m_clock->nowSecs();
    // The values follow the order of the placeholders, the SET part first. With a clock of 1000, a
    // failure to be retried stores next_retry_at 1010 and one more attempt; without a retry the
    // column becomes 0. A row that ends as sent loses its earlier error text.
    SqlStatement::bind(query, {change.status, change.addAttempt ? 1 : 0, change.retry ? now + kRetryAfterSecs : 0,
                               change.status == QLatin1String("sent") ? QString() : ack.error, now});
    if (accountScoped)
        query.addBindValue(accountId);
    // The unscoped condition names the request id twice, once for the row and once inside the
    // counting subquery, so it is bound a second time below.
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

// The words are searched anywhere in the lower-cased text, so "Request Timed Out after 30s"
// matches. An empty error matches nothing and counts as a plain failure.
bool OutboxSettlement::mayHaveBeenDelivered(const QString &error)
{
    const QString text = error.trimmed().toLower();
    // The client library ends the text of a request that went out without an answer in
    // "delivery unknown"; the other words are time limits that ran out after the command left.
    for (const char *word : {"delivery unknown", "timeout", "timed out", "deadline", "context canceled"}) {
        if (text.contains(QLatin1String(word)))
            return true;
    }
    return false;
}

// A deleted message counts as well, since it must have arrived before it could be deleted with a
// service id. When the database cannot be read the answer is false, and the failure is then
// handled as one.
bool OutboxSettlement::echoConfirmed(qint64 accountId, const QString &requestId)
{
    QSqlDatabase db = m_connection();
    QSqlQuery query(db);
    if (!db.isValid() || !db.isOpen() ||
        !query.prepare(QStringLiteral("SELECT 1 FROM personal_messages WHERE account_id=? AND client_request_id=? "
                                      "AND delivery_status IN ('sent','deleted') AND message_id<>'' LIMIT 1")))
        return false;
    query.addBindValue(accountId);
    query.addBindValue(requestId);
    return query.exec() && query.next();
}

// The order matters: the status is decided first, then the outbox row is written, and only then
// are the campaign side, the local message and the open conversation brought in line with it.
void OutboxSettlement::settle(qint64 effectiveAccountId, const Ack &ack)
{
    // The campaign row of the request is looked up first: its kind decides how a transient
    // failure is kept.
    QString kind;
    QString chatId;
    qint64 rowAccount = 0;
    bool kindKnown = false;
    {
        // The newest row is read whatever its status, so a repeated acknowledgement still finds
        // its kind and chat. The inner block ends this select before the updates below begin.
        QSqlDatabase db = m_connection();
        QSqlQuery query(db);
        if (db.isValid() && db.isOpen() &&
            query.prepare(QStringLiteral("SELECT account_id, kind, chat_id FROM personal_outbox WHERE request_id=? "
                                         "ORDER BY id DESC LIMIT 1"))) {
            query.addBindValue(ack.requestId);
            if (query.exec()) {
                kindKnown = true;
                if (query.next()) {
                    rowAccount = query.value(0).toLongLong();
                    kind = query.value(1).toString().trimmed();
                    chatId = query.value(2).toString().trimmed();
                }
            }
        }
    }
    const bool campaign = kind == QLatin1String("campaign_text");
    const bool transient = !ack.success && PersonalSessions::isTransientError(ack.error);
    // The service echoed the message before the failure came: it was delivered.
    const bool echoed = !ack.success && !campaign && echoConfirmed(ack.eventAccountId, ack.requestId);
    // The doubtful case is tested before the transient one, so a time-out never gets a retry time.
    // A text failing with "timeout" becomes unknown with one more attempt; another transient error
    // makes it failed with a retry, but a campaign text unknown; a final refusal is failed with no
    // attempt added.
    Change change;
    if (ack.success || echoed) {
        change.status = QStringLiteral("sent");
    } else if (mayHaveBeenDelivered(ack.error) || (transient && campaign)) {
        // The command went out and the answer broke off: the message may have arrived. Such a
        // send is never repeated by itself.
        change.status = QStringLiteral("unknown");
        change.addAttempt = true;
    } else {
        change.status = QStringLiteral("failed");
        change.addAttempt = transient;
        change.retry = transient;
    }
    const QString status = change.status;
    if (echoed)
        m_log->append(QStringLiteral("OUTBOX_ACK_ECHO_CONFIRMED"), effectiveAccountId,
                      QStringLiteral("event=%1 requestId=%2").arg(ack.event, ack.requestId));

    QString error;
    bool prepared = false;
    // The account's own row is tried first; the search by request id alone follows only when this
    // update did not change exactly one row.
    const int rows = updateRow(change, ack, effectiveAccountId, true, &error, &prepared);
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
                      effectiveAccountId,
                      QStringLiteral("event=%1 requestId=%2 status=%3").arg(ack.event, ack.requestId, status));
    } else {
        QString fallbackError;
        bool fallbackPrepared = false;
        const int fallbackRows = updateRow(change, ack, 0, false, &fallbackError, &fallbackPrepared);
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

    // Only an acknowledgement that settled a row is reported, so a duplicate one does not count a
    // campaign text twice. The row's own account is preferred, because the fallback may have
    // settled a row of another account than the effective one.
    if (settled && kindKnown && campaign && m_sink) {
        DeliveryResult result;
        result.accountId = rowAccount > 0 ? rowAccount : effectiveAccountId;
        result.requestId = ack.requestId;
        result.outcome = ack.success ? Outcome::Delivered
                                     : (status == QLatin1String("unknown") ? Outcome::Uncertain : Outcome::Failed);
        result.messageId = ack.messageId;
        result.error = ack.error;
        m_sink(result);
    }
    // An echoed message already shows its delivery, so the failure is not written over it. The
    // local update does not depend on whether an outbox row was settled.
    if (!echoed)
        updateLocalMessage(ack, status);
    // The conversation shows the message as sent, failed or in doubt only once it is read
    // again: without this the page kept it "being sent" until something else changed there.
    if (!campaign && !chatId.isEmpty() && m_messagesChanged)
        m_messagesChanged(ack.eventAccountId > 0 ? ack.eventAccountId : effectiveAccountId, chatId);
}

void OutboxSettlement::updateLocalMessage(const Ack &ack, const QString &outcome)
{
    QSqlDatabase db = m_connection();
    if (!db.isValid() || !db.isOpen())
        return;
    const QString status = outcome == QLatin1String("sent")      ? outcome
                           : outcome == QLatin1String("unknown") ? outcome
                                                                 : QStringLiteral("failed");
    // A media success without a time takes the clock's. For other events a time below 1 leaves the
    // stored sent_at as it is.
    qint64 sentAt = ack.timestamp;
    if (ack.event == QLatin1String("media_send_success") && sentAt < 1)
        sentAt = m_clock->nowSecs();
    const QString text = QString::fromUtf8(QJsonDocument(ack.object).toJson(QJsonDocument::Compact));
    QSqlQuery query(db);
    // A deleted message stays deleted (its media are not put back), and a failure does not
    // undo a delivery the service's echo already showed.
    query.prepare(
        QStringLiteral("UPDATE personal_messages SET delivery_status=?, "
                       "message_id = CASE WHEN ? <> '' THEN ? ELSE message_id END, "
                       "sent_at = CASE WHEN ? > 0 THEN ? ELSE sent_at END, "
                       "raw_json = CASE WHEN ? THEN ? ELSE raw_json END, "
                       "media_json = CASE WHEN ? AND message_type <> 'text' THEN ? ELSE media_json END "
                       "WHERE account_id=? AND client_request_id=? AND delivery_status<>'deleted' AND is_deleted=0 "
                       "AND (? OR delivery_status<>'sent')"));
    // The twelve values follow the placeholders, so repeated ones must stay in place. A success
    // with an empty message id and time 0 keeps both columns and replaces only the JSON; a failure
    // leaves the JSON alone.
    SqlStatement::bind(query, {status, ack.messageId, ack.messageId, sentAt, sentAt, ack.success, text, ack.success,
                               text, ack.eventAccountId, ack.requestId, ack.success});
    if (!query.exec()) {
        qWarning().noquote() << "[AccountManager] send status update failed:" << query.lastError().text();
        return;
    }
    // The preview query looks for delivery_status='sent' and reads sent_at, so it has to run after
    // the update above.
    if (status != QLatin1String("sent"))
        return;
    // The delivered message is now the conversation's last one, unless a newer one came in the
    // meantime: the list's preview line shows it without waiting for the chat list or the echo.
    QSqlQuery preview(db);
    // A message sent at 500 does not replace a preview whose last_at is 510, while an equal time
    // does.
    preview.prepare(QStringLiteral(
        "UPDATE personal_conversations SET last_text=m.text, last_at=m.sent_at, updated_at=? "
        "FROM (SELECT remote_chat_id, text, sent_at FROM personal_messages WHERE account_id=? "
        "AND client_request_id=? AND delivery_status='sent' AND is_deleted=0 ORDER BY id DESC LIMIT 1) AS m "
        "WHERE personal_conversations.account_id=? AND personal_conversations.chat_id=m.remote_chat_id "
        "AND m.sent_at>=personal_conversations.last_at"));
    SqlStatement::bind(preview, {m_clock->nowSecs(), ack.eventAccountId, ack.requestId, ack.eventAccountId});
    if (!preview.exec())
        qWarning().noquote() << "[AccountManager] conversation preview update failed:" << preview.lastError().text();
}
