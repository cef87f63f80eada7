#include "bridgeeventreader.h"

#include "accountscontext.h"
#include "accounttime.h"
#include "base/clock.h"
#include "base/jsonnumber.h"
#include "bridgechild.h"
#include "bridgelog.h"
#include "bridgeregistry.h"
#include "bridgewatchdog.h"
#include "database/botsupport.h"
#include "database/statementrows.h"
#include "eventline.h"
#include "jsonsearch.h"
#include "personalinbox.h"
#include "personalsessions.h"
#include "sendsettlement.h"
#include "sqlstatement.h"

#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTimer>
#include <optional>
#include <sqlite3.h>

// The event reader: one line of the bridge program applied as a whole: parsed, matched
// against its request, the account's bookkeeping columns, the diagnostics line, the effects,
// and the event passed on to the user interface.

namespace {

bool isSendAck(const QString &event)
{
    return event == QLatin1String("send_success") || event == QLatin1String("send_error") ||
           event == QLatin1String("media_send_success") || event == QLatin1String("media_send_error");
}

// Whether the event is one of the names; each name's length is known here, so that a name of
// another length costs one comparison.
template <qsizetype... Sizes> bool isOneOf(const QString &event, const char (&...names)[Sizes])
{
    return ((event == QLatin1String(names, Sizes - 1)) || ...);
}

bool isSuccessfulAnswer(const QString &event)
{
    return isOneOf(event, "chats_result", "history_result", "search_messages_result", "avatar_result",
                   "media_preview_success", "media_download_success", "send_success", "media_send_success",
                   "message_reaction_result", "message_action_result", "message_forward_result", "mark_seen_result");
}

bool isSessionEvent(const QString &event)
{
    return isOneOf(event, "login_started", "code_required", "two_factor_required", "code_submitted", "login_success",
                   "already_connected", "connection_stable", "connection_error", "login_error", "session_expired",
                   "auth_expired", "credential_error", "stopped", "error");
}

bool isQuietEvent(const QString &event)
{
    // "pong" answers the watchdog's ping, which changes nothing the pages show.
    return isOneOf(event, "pong", "message", "chats_result", "history_result", "avatar_result", "media_preview_success",
                   "media_preview_error", "media_download_success", "media_download_error", "media_send_started",
                   "media_send_success", "media_send_error", "send_success", "send_error", "search_messages_result",
                   "message_reaction_result", "message_reaction_error", "message_action_result",
                   "message_forward_result", "auto_delete_message_result", "mark_seen_result");
}

// The pending-request operation an answer is matched against; empty for events that answer
// no registered request.
QString operationOf(const QString &event, const QString &request, const QString &action)
{
    const bool requestError = event == QLatin1String("request_error");
    auto answers = [&](const char *result, const char *name) {
        return event == QLatin1String(result) || (requestError && request == QLatin1String(name));
    };
    if (answers("chats_result", "chats"))
        return QStringLiteral("chats");
    if (answers("history_result", "history"))
        return QStringLiteral("history");
    if (answers("avatar_result", "avatar"))
        return QStringLiteral("avatar");
    if (answers("mark_seen_result", "mark_seen"))
        return QStringLiteral("mark_seen");
    if (answers("chat_action_result", "chat_action"))
        return QStringLiteral("chat_action");
    if (isOneOf(event, "message_reaction_result", "message_reaction_error"))
        return QStringLiteral("message_reaction");
    if (answers("message_action_result", "message_action"))
        return QStringLiteral("message_action");
    if (isOneOf(event, "send_success", "send_error"))
        return QStringLiteral("send_text");
    if (isOneOf(event, "media_send_success", "media_send_error"))
        return QStringLiteral("send_media");
    if (event == QLatin1String("media_preview_success"))
        return QStringLiteral("media_preview");
    if (isOneOf(event, "media_download_success", "media_download_error"))
        return (action == QLatin1String("preview") || action == QLatin1String("full_preview"))
                   ? QStringLiteral("media_preview")
                   : QStringLiteral("media_download");
    return {};
}

QString text(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toString();
}

// The event's name; empty when the line names none as a text.
QString eventOf(const QJsonObject &object, const EventLine &line)
{
    return line.string(object, "event");
}

// A line longer than this (a chat list, a history page) is read from its parsed object alone:
// a walk of its members would cost a good part of its parse for the few values read of it.
constexpr qsizetype kWalkedBytes = 65536;

qint64 accountIdOf(const QJsonValue &value)
{
    if (value.isString()) {
        bool ok = false;
        const qint64 id = value.toString().trimmed().toLongLong(&ok, 10);
        return ok ? id : 0;
    }
    // Fractions and values outside the id range name no account.
    const std::optional<qint64> number = JsonNumber::exactInteger(value);
    if (number && std::abs(*number) < 9'000'000'000'000'000)
        return *number;
    return 0;
}

// The line's account; a plain integer as the line holds it is the number the object holds.
qint64 accountIdOf(const QJsonObject &object, const EventLine &line)
{
    if (line.knowsMembers()) {
        if (!line.member("accountId"))
            return 0;
        if (const std::optional<qint64> id = line.ownInteger("accountId"))
            return *id;
    }
    return accountIdOf(object.value(QLatin1String("accountId")));
}

} // namespace

BridgeEventReader::BridgeEventReader(AccountsContext &context, BridgeRegistry &registry, PersonalInbox &inbox,
                                     BridgeChild &child, PersonalSessions &sessions, BridgeWatchdog &watchdog,
                                     SendSettlement *settlement)
    : m_context(context), m_registry(registry), m_inbox(inbox), m_child(child), m_sessions(sessions),
      m_watchdog(watchdog), m_settlement(settlement), m_log(context.log), m_pending(context.pending),
      m_inFlight(context.inFlight), m_writeTurn([&context] { return context.writeLockHeldElsewhere(); })
{
}

qint64 BridgeEventReader::resolveAckAccount(qint64 accountId, const QString &event, const QString &requestId)
{
    const qint64 owner = m_settlement->pendingSendOwner(requestId);
    if (owner <= 0 || owner == accountId)
        return accountId;
    if (accountId > 0)
        m_log.append(QStringLiteral("CAMPAIGN_ACK_ACCOUNT_REBOUND"), owner,
                     QStringLiteral("event=%1 requestId=%2 bridgeAccountId=%3 resolvedAccountId=%4")
                         .arg(event, requestId)
                         .arg(accountId)
                         .arg(owner));
    else
        m_log.append(QStringLiteral("CAMPAIGN_ACK_ACCOUNT_RESOLVED"), owner,
                     QStringLiteral("event=%1 requestId=%2 accountIdWasMissing=1").arg(event, requestId));
    return owner;
}

void BridgeEventReader::bookkeeping(qint64 accountId, const QString &event, const QJsonObject &object)
{
    QSqlDatabase db = m_context.connection;
    if (!db.isValid() || !db.isOpen())
        return;
    const QString now = AccountTime::isoNow(m_context.clock());
    // Failures of these statements are not the line's concern: it is applied all the same.
    auto run = [this, &db](const QString &sql, const QVariantList &values) { m_statements.run(db, sql, values); };
    const bool success = isSuccessfulAnswer(event);
    const bool session = isSessionEvent(event);
    // Inside a burst the line's event name waits for the burst's one update of the row.
    if (m_inbox.holdingBurstWrites() && !success && !session) {
        m_inbox.markBridgeEvent(accountId, event, now);
        return;
    }
    if (success)
        run(QStringLiteral("UPDATE communication_accounts SET last_request_success_at=?,updated_at=? WHERE id=? "
                           "AND provider_type='rubika_user_account'"),
            {now, now, accountId});
    run(QStringLiteral("UPDATE communication_accounts SET last_bridge_event=?,updated_at=? WHERE id=? "
                       "AND provider_type='rubika_user_account'"),
        {event, now, accountId});
    if (session) {
        run(QStringLiteral("INSERT INTO account_events(account_id,event_type,detail,created_at) VALUES(?,?,?,?)"),
            {accountId, event, text(object, "message").left(500), now});
        run(QStringLiteral("UPDATE communication_accounts SET last_transport_event_at=? WHERE id=? "
                           "AND provider_type='rubika_user_account'"),
            {now, accountId});
    }
}

void BridgeEventReader::logDiagnostics(qint64 accountId, const QString &event, const QJsonObject &object)
{
    BridgeLog::Detail detail;
    detail << "event=" << event;
    if (event == QLatin1String("already_connected"))
        detail << " status=" << object.value(QStringLiteral("status")).toVariant().toString()
               << " started=" << (object.value(QStringLiteral("started")).toBool() ? "1" : "0")
               << " awaitingCode=" << (object.value(QStringLiteral("awaitingCode")).toBool() ? "1" : "0");
    const bool error = event == QLatin1String("error") || event.endsWith(QLatin1String("_error"));
    if (error) {
        detail << " message=" << text(object, "message");
        const QString request = text(object, "request").trimmed();
        if (!request.isEmpty())
            detail << " request=" << request;
        const QString targetType = text(object, "targetType").trimmed();
        if (!targetType.isEmpty())
            detail << " targetType=" << targetType;
    }
    m_log.appendUtf8(error ? "BRIDGE_ERROR" : "BRIDGE_EVENT", accountId, detail);

    const bool chats = event == QLatin1String("chats_result");
    if (!chats && event != QLatin1String("history_result"))
        return;
    const QJsonDocument result = QJsonDocument::fromJson(text(object, "resultJson").toUtf8());
    QStringList lines;
    if (result.isObject())
        JsonSearch::describeShape(result.object(), QStringLiteral("$"), lines);
    else if (result.isArray())
        JsonSearch::describeShape(result.array(), QStringLiteral("$"), lines);
    else
        lines.append(QStringLiteral("Invalid JSON response"));
    m_log.append(chats ? QStringLiteral("CHATS_RESPONSE_SHAPE") : QStringLiteral("HISTORY_RESPONSE_SHAPE"), accountId,
                 lines.join(QStringLiteral(" | ")).left(1800));
}

void BridgeEventReader::handleBridgeLine(const QByteArray &raw)
{
    QJsonObject object;
    QByteArray text;
    if (!readBridgeLine(raw, &object, &text))
        return;
    const EventLine line(text, text.size() <= kWalkedBytes);
    applyBridgeEvent(object, eventOf(object, line), line);
}

bool BridgeEventReader::readBridgeLine(const QByteArray &raw, QJsonObject *object, QByteArray *trimmed)
{
    *trimmed = raw.trimmed();
    const QByteArray &line = *trimmed;
    // Any output, readable or not, shows that the child is alive.
    m_watchdog.heard();
    const QJsonDocument document = QJsonDocument::fromJson(line);
    if (!document.isObject()) {
        m_log.append(QStringLiteral("INVALID_BRIDGE_OUTPUT"), 0,
                     QStringLiteral("Bridge emitted invalid JSON; bytes=%1").arg(line.size()));
        return false;
    }
    *object = document.object();
    return true;
}

void BridgeEventReader::applyBridgeEvent(const QJsonObject &object, const QString &event, const EventLine &line)
{
    const qint64 accountId = accountIdOf(object, line);
    const bool requestError = event == QLatin1String("request_error");
    // The request an error names; no other event is told apart by it.
    const QString request = requestError ? text(object, "request").trimmed() : QString();
    const QString requestId = line.string(object, "requestId").trimmed();
    const bool ack = isSendAck(event);

    qint64 effective = accountId;
    if (ack && !requestId.isEmpty())
        effective = resolveAckAccount(accountId, event, requestId);

    if (event == QLatin1String("pong")) {
        m_child.recordPong(Clock::system()->nowUtc());
        m_watchdog.pongReceived();
    } else if (!requestId.isEmpty()) {
        const QString operation = operationOf(event, request, text(object, "action").trimmed().toLower());
        if (!operation.isEmpty()) {
            const QString chatId = text(object, "chatId").trimmed();
            const bool stale = m_pending.isStale(requestId, effective, operation, chatId, m_sessions.epoch(effective),
                                                 [this](qint64 account, const QString &id, const QString &op) {
                                                     return m_settlement->isSendPending(account, id, op);
                                                 });
            if (stale) {
                m_log.append(QStringLiteral("STALE_RESPONSE_IGNORED"), effective,
                             QStringLiteral("operation=%1 requestId=%2 event=%3").arg(operation, requestId, event));
                return;
            }
            if (ack)
                m_log.append(QStringLiteral("CAMPAIGN_SEND_ACK_RECEIVED"), effective,
                             QStringLiteral("event=%1 requestId=%2").arg(event, requestId));
        }
    }

    if (accountId >= 1)
        bookkeeping(accountId, event, object);

    if (event == QLatin1String("contacts_result")) {
        m_registry.handleContactsPage(accountId, text(object, "resultJson"));
        return;
    }

    if (requestError && request == QLatin1String("contacts"))
        m_registry.failContactSync(accountId, text(object, "message"));
    if (requestError && request == QLatin1String("chats"))
        m_inbox.finishChatListSync(accountId, false, text(object, "message"));
    if (event == QLatin1String("stopped"))
        m_inFlight.chatListSync.remove(accountId);

    logDiagnostics(accountId, event, object);

    if (ack && !requestId.isEmpty()) {
        SendSettlement::Ack settlement;
        settlement.event = event;
        settlement.eventAccountId = accountId;
        settlement.requestId = requestId;
        settlement.success = event.endsWith(QLatin1String("_success"));
        settlement.error = settlement.success ? QString() : text(object, "message").left(500);
        settlement.messageId = object.value(QStringLiteral("messageId")).toVariant().toString().trimmed();
        const QJsonValue timestamp = object.value(QStringLiteral("timestamp"));
        settlement.timestamp = timestamp.isString() ? timestamp.toString().trimmed().toLongLong()
                                                    : JsonNumber::truncatedInteger(timestamp.toDouble()).value_or(0);
        settlement.object = object;
        m_settlement->settle(effective, settlement);
    }

    if (isSessionEvent(event))
        m_sessions.applyEvent(event, accountId, object);
    m_inbox.applyBridgeEvent(accountId, event, request, object, line);

    emit m_context.userAccountEvent(accountId, event, object);
    if (!isQuietEvent(event))
        m_context.scheduleDataChanged();
}

// The event reader's bursts. Live messages that arrive together are applied one after the
// other, as single lines are, inside one write transaction: a message costs several writes, and a
// commit each would cost more than the writes. A statement that fails undoes only itself, as
// it does outside a transaction, so a bad line leaves the others of its burst as they are.
// Only a fault of the whole database (a full disk, an I/O error) makes SQLite end the
// transaction itself; the messages applied so far in it are lost then, as in a crash before
// the commit, and the rest of the burst is applied statement by statement.

namespace {

// One burst's write transaction on the shared connection. It waits for no lock another
// connection holds, unless told to (the drain at the end, once the work that held it stopped):
// a worker may have begun between the turn's look at the lock and this begin, and the window
// would then wait for it in SQLite's busy handler.
class BurstTransaction
{
public:
    BurstTransaction(const QSqlDatabase &db, bool wait) : m_transaction(db), m_handle(sqliteHandleOf(db))
    {
        // Inside a transaction someone else holds open the lines go into that one.
        if (!m_handle || !sqlite3_get_autocommit(m_handle))
            return;
        m_open = wait ? m_transaction.begin() : m_transaction.beginWithoutWait();
        if (!m_open && (wait || !busy()))
            qWarning().noquote() << "[AccountBridge] Burst applied line by line; no write transaction:"
                                 << m_transaction.errorText();
    }
    bool isOpen() const { return m_open; }
    // Another connection held the write lock at a begin that waits for none: nothing was begun.
    bool busy() const { return !m_open && m_transaction.busy(); }
    // False once SQLite has ended the transaction under a failed statement, with the last
    // error of the connection.
    bool survived(QString *error)
    {
        if (m_open && sqlite3_get_autocommit(m_handle)) {
            *error = QString::fromUtf8(sqlite3_errmsg(m_handle));
            m_open = false;
            m_transaction.rollback(); // nothing left to undo; forgets the transaction
            return false;
        }
        return true;
    }
    // Commits; false with the reason when nothing of the burst was stored.
    bool commit(QString *error)
    {
        if (!m_open)
            return true;
        m_open = false;
        if (m_transaction.commit())
            return true;
        *error = m_transaction.errorText();
        return false;
    }

private:
    BotSql::ImmediateTransaction m_transaction;
    sqlite3 *m_handle;
    bool m_open = false;
};

// Events that share a burst's transaction: their writes are single statements.
bool sharesBurst(const QString &event)
{
    return event == QLatin1String("message") || event == QLatin1String("pong");
}

// Events applied on their own, each in a write transaction of its own taken the same way: their
// writes are single statements, which would otherwise each wait for a worker that took the lock
// after the turn's look, and fail once it outlasts the busy time-out (a send's acknowledgement
// lost so would leave its row pending, to be sent again). A settled campaign send reaches the
// campaign queue through a queued signal, after the commit; a session event's next steps (a
// reconnect, a chat list) are started from the event loop. Chat lists and history pages run
// transactions of their own. The deletion a "stopped" ends runs inside the line's transaction,
// as a step of it that is stored whole or not at all: it waits its turn with the line.
bool heldAlone(const QString &event)
{
    return isSendAck(event) || isSessionEvent(event) ||
           isOneOf(event, "avatar_result", "mark_seen_result", "message_reaction_result", "message_reaction_error");
}

} // namespace

void BridgeEventReader::receiveBridgeLines(const QList<QByteArray> &lines)
{
    // Any output, readable or not, shows that the child is alive.
    m_watchdog.heard();
    m_queuedLines.append(lines);
    applyQueuedLines();
}

void BridgeEventReader::applyQueuedLines(bool drain)
{
    m_burstScheduled = false;
    if (m_queuedLines.isEmpty())
        return;
    // A signal handler that spins an event loop inside a burst gets no burst of its own; the
    // lines wait for the one that runs.
    if (m_applyingBurst)
        return;
    if (drain)
        m_writeTurn.cancel();
    else if (m_writeTurn.mustWait([this] { applyQueuedLines(); }))
        return;
    m_applyingBurst = true;
    bool lockTaken = false; // a worker took the write lock after the turn's look
    do {
        const QSqlDatabase db = m_context.connection;
        const BridgeLog::Batch logLines(m_log);
        std::optional<BurstTransaction> burst;
        std::optional<PersonalInbox::SchemaHold> schema;
        int inTransaction = 0;
        const auto endBurst = [&] {
            // The rows the burst's lines wrote again go in once, before the commit.
            m_inbox.endBurstWrites(true);
            schema.reset();
            QString error;
            if (burst && !burst->commit(&error)) {
                m_log.append(QStringLiteral("BRIDGE_BURST_COMMIT_FAILED"), 0,
                             QStringLiteral("lines=%1 error=%2").arg(inTransaction).arg(error.left(300)));
                qWarning().noquote() << "[AccountBridge] A burst of bridge events could not be committed:" << error;
            }
            burst.reset();
            inTransaction = 0;
        };
        QElapsedTimer spent;
        spent.start();
        int applied = 0;
        bool slowLines = false; // lines applied on their own, whose cost has no bound
        while (!m_queuedLines.isEmpty()) {
            if (!drain && (applied >= kBurstLines || (slowLines && spent.elapsed() >= kBurstBudgetMs)))
                break;
            QJsonObject object;
            QByteArray text;
            const QByteArray raw = m_queuedLines.takeFirst();
            const bool readable = readBridgeLine(raw, &object, &text);
            ++applied;
            if (!readable)
                continue;
            const EventLine line(text, text.size() <= kWalkedBytes);
            const QString event = eventOf(object, line);
            const bool shares = sharesBurst(event);
            if (!shares)
                endBurst();
            if (!burst && (shares || heldAlone(event))) {
                burst.emplace(db, drain);
                if (!drain && burst->busy()) {
                    // The line goes back first, before those that came after it, and the lines
                    // wait their turn again.
                    burst.reset();
                    m_queuedLines.prepend(raw);
                    lockTaken = true;
                    break;
                }
                if (shares) {
                    schema.emplace(m_inbox, burst->isOpen());
                    if (burst->isOpen())
                        m_inbox.holdBurstWrites();
                }
            }
            if (!shares) {
                slowLines = true;
                applyBridgeEvent(object, event, line);
                if (burst) {
                    inTransaction = burst->isOpen() ? 1 : 0;
                    endBurst();
                }
                continue;
            }
            applyBridgeEvent(object, event, line);
            if (burst->isOpen())
                ++inTransaction;
            QString error;
            if (!burst->survived(&error)) {
                // What the burst held is gone with the lines that wrote it.
                m_inbox.endBurstWrites(false);
                schema.reset();
                m_log.append(QStringLiteral("BRIDGE_BURST_ROLLED_BACK"), 0,
                             QStringLiteral("lines=%1 error=%2").arg(inTransaction).arg(error.left(300)));
                qWarning().noquote() << "[AccountBridge] A burst of bridge events was rolled back:" << error;
            }
        }
        endBurst();
    } while (drain && !m_queuedLines.isEmpty());
    m_applyingBurst = false;
    if (lockTaken) {
        m_writeTurn.waitAgain(this, [this] { applyQueuedLines(); });
        return;
    }
    if (!m_queuedLines.isEmpty() && !m_burstScheduled) {
        m_burstScheduled = true;
        QTimer::singleShot(0, this, [this] { applyQueuedLines(); });
    }
}
