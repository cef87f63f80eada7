/*
 * Sends texts, media and campaign texts through the bridge, each stored as a 'pending' outbox row
 * before its command is written, so that a failed send can be repeated from the row. The request
 * id ties the pending request, the outbox row and, except for campaigns, the message row together;
 * a resend gives both rows a new id in one transaction. When another writer holds the database
 * lock, failure marks and manual retries wait in two queues, `m_failures` and `m_retries`, which
 * are run out at the end with `m_ending` set. Failed texts and media come back through `retryTick`
 * or `retryMessage`, while the campaign queue reads its outcome from `campaignStatus`.
 */
#include "personaloutbox.h"

#include "accountscontext.h"
#include "accounttime.h"
#include "base/clock.h"
#include "base/messagelength.h"
#include "bridgechild.h"
#include "database/botsupport.h"
#include "personalinbox.h"
#include "personalsessions.h"
#include "sqlstatement.h"
#include "tirsana-bridge/mediafilecheck.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// Used both for the sender of the stored message row and for its index entry, so the two agree.
const QString kOwnSender = QStringLiteral("شما");
const QString kTextTooLong = QStringLiteral("متن پیام بیش از حد بلند است و فرستاده نشد؛ آن را کوتاه کنید یا در "
                                            "چند پیام بفرستید.");
// Shared by `storeSend` and `sendCampaignText`, which must bind the eight values in this order:
// account, chat, request id, kind, payload, local path, created, updated. A row starts with
// `next_retry_at` 0, which `retryTick` reads as not due.
const char kInsertOutbox[] =
    "INSERT INTO personal_outbox(account_id, chat_id, request_id, kind, payload_json, local_path, status, attempts, "
    "next_retry_at, last_error, created_at, updated_at) VALUES(?,?,?,?,?,?,'pending',0,0,'',?,?)";
// Lower-case names: `sendMedia` lowers the caller's type before it looks here, so "Photo" is
// accepted and sent as "photo".
const QStringList kMediaTypes{QStringLiteral("photo"), QStringLiteral("video"), QStringLiteral("voice"),
                              QStringLiteral("music"), QStringLiteral("document")};

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The operation name under which a resend registers its request; it has to agree with the command
// that `rebuildCommand` makes for the same kind.
QString operationOf(const QString &kind)
{
    return kind == QLatin1String("media") ? QStringLiteral("send_media") : QStringLiteral("send_text");
}

} // namespace

// Both queues learn through the callback whether somebody else holds the write lock. The lambdas
// keep a reference to `context`, which therefore has to outlive this object.
PersonalOutbox::PersonalOutbox(AccountsContext &context, PersonalInbox &inbox)
    : m_context(context), m_inbox(inbox), m_failures([&context] { return context.writeLockHeldElsewhere(); }),
      m_retries([&context] { return context.writeLockHeldElsewhere(); })
{
}

QSqlDatabase PersonalOutbox::db() const
{
    return m_context.connection;
}

qint64 PersonalOutbox::now() const
{
    return m_context.clock().nowSecs();
}

// Writes the outbox row and, when `message` is given, the conversation's message row in one
// transaction, so that neither can exist without the other. On false, `error` holds the reason and
// the caller still has to forget the request id. `messageRowId` is written just when there is a
// message, so it may be left null without one.
bool PersonalOutbox::storeSend(qint64 id, const QString &target, const QString &requestId, const QString &kind,
                               const QJsonObject &payload, const QString &localPath, const QJsonObject *message,
                               qint64 *messageRowId, QString *error)
{
    QSqlDatabase connection = db();
    if (!connection.isValid() || !connection.isOpen()) {
        *error = QStringLiteral("database_not_open");
        return false;
    }
    BotSql::ImmediateTransaction transaction(connection);
    // A lock held by another connection is reported as "database_busy", apart from other errors.
    // Nothing is queued for later here: the send is refused and its command is not written.
    if (!transaction.begin()) {
        *error = transaction.busy() ? QStringLiteral("database_busy") : transaction.errorText();
        return false;
    }
    const qint64 nowSecs = now();
    QSqlQuery insert(connection);
    if (!BotSql::run(insert, QLatin1String(kInsertOutbox),
                     {id, target, requestId, kind, compact(payload), localPath, nowSecs, nowSecs})) {
        *error = BotSql::errorText(insert);
        return false;
    }
    // The message starts with an empty `message_id`, because the service has not named it yet;
    // `client_request_id` is what links it to its outbox row until then. It counts as read from
    // the start, being the user's own.
    if (message) {
        QSqlQuery local(connection);
        if (!BotSql::run(
                local,
                QStringLiteral("INSERT INTO personal_messages(account_id, remote_chat_id, message_id, sender_id, "
                               "sender_name, text, message_type, media_json, direction, sent_at, received_at, "
                               "raw_json, is_read, client_request_id, delivery_status) "
                               "VALUES(?,?,'','me',?,?,?,?,'outgoing',?,?,'',1,?,'pending')"),
                {id, target, kOwnSender, message->value(QStringLiteral("text")).toString(),
                 message->value(QStringLiteral("type")).toString(), message->value(QStringLiteral("media")).toString(),
                 nowSecs, AccountTime::isoNow(m_context.clock()), requestId})) {
            *error = BotSql::errorText(local);
            return false;
        }
        *messageRowId = local.lastInsertId().toLongLong();
    }
    // Until this succeeds neither row counts as stored, so a failed commit is reported like a
    // failed insert and the caller does not send.
    if (!transaction.commit()) {
        *error = transaction.errorText();
        return false;
    }
    return true;
}

// Writes the failure at once when no earlier one waits and the lock is free. Otherwise it joins
// the queue, so that a new failure does not overtake older ones.
void PersonalOutbox::markWriteFailed(const WriteFailure &failure)
{
    if (m_failures.waiting() == 0 && writeFailure(failure, false))
        return;
    m_failures.inTurn(lateFailure(failure));
}

// Makes the queued form of a failure. It holds a copy, since the caller's object is gone by the
// time it runs, and puts itself back with `again` while the lock is still taken.
std::function<void()> PersonalOutbox::lateFailure(const WriteFailure &failure)
{
    return [this, failure] {
        if (!writeFailure(failure, true))
            m_failures.again(lateFailure(failure));
    };
}

// Returns false for one case alone: the lock is held elsewhere and this is not the end. A
// statement that fails is logged and still gives true, because repeating it from the queue is
// meant for a busy file and not for other errors.
bool PersonalOutbox::writeFailure(const WriteFailure &failure, bool late)
{
    BotSql::ImmediateTransaction held(db());
    // In normal running the lock is tried without waiting, so the window does not stall behind a
    // worker's write. At the end there is no later turn, so waiting is allowed.
    const bool holding = m_ending ? held.begin() : held.beginWithoutWait();
    if (!holding && held.busy() && !m_ending)
        return false;
    // Not held for another reason: the statements report what fails.
    const qint64 nowSecs = now();
    QString error;
    // The `status='pending'` condition protects a row that moved on while this failure waited: an
    // outcome stored meanwhile is not overwritten. A `nextRetryAt` of 0 keeps the row out of
    // `retryTick`, which asks for values above 0.
    if (SqlStatement::run(
            db(),
            QStringLiteral("UPDATE personal_outbox SET status='failed', attempts=attempts+?, next_retry_at=?, "
                           "last_error=?, updated_at=? WHERE account_id=? AND request_id=? "
                           "AND status='pending'"),
            {failure.countsAttempt ? 1 : 0, failure.nextRetryAt, failure.error, nowSecs, failure.accountId,
             failure.requestId},
            &error) < 0)
        qWarning().noquote() << "[AccountManager] outbox failure not stored:" << error;
    // Campaign texts have no message row, so `localRow` is false for them. As above, a message
    // that is no longer 'pending' keeps its state.
    if (failure.localRow &&
        SqlStatement::run(db(),
                          QStringLiteral("UPDATE personal_messages SET delivery_status='failed' WHERE account_id=? "
                                         "AND client_request_id=? AND delivery_status='pending'"),
                          {failure.accountId, failure.requestId}, &error) < 0)
        qWarning().noquote() << "[AccountManager] failed message not marked:" << error;
    if (holding && !held.commit())
        qWarning().noquote() << "[AccountManager] outbox failure not stored:" << held.errorText();
    // On the immediate path the callers announce the change themselves; a late write happens long
    // after they returned, so it has to tell the page here.
    if (late && failure.localRow) {
        m_inbox.notify(failure.accountId, QStringLiteral("messages"), failure.chatId);
        m_context.scheduleDataChanged();
    }
    return true;
}

// With `m_ending` set, `writeFailure` waits for the lock and cannot return false, so no failure
// puts itself back into the queue during this run.
void PersonalOutbox::storeWaitingFailures()
{
    m_ending = true;
    m_failures.runAllNow();
    m_ending = false;
}

// Runs the queued retries for the last time. `m_lockKeptAtEnd` may be set by one of them to spare
// the following ones the same wait, and is cleared so that it holds for this run alone.
void PersonalOutbox::carryOutWaitingRetries()
{
    m_ending = true;
    m_retries.runAllNow();
    m_ending = false;
    m_lockKeptAtEnd = false;
}

// True means the command was written, not that the text was delivered. False can still leave a
// stored message: when the bridge takes nothing, the row stays for a retry and
// `m_lastStoredRequestId` names it, while after a refusal or a storage error that id is empty.
bool PersonalOutbox::sendText(qint64 id, const QString &targetIn, const QString &messageIn, const QString &replyIn)
{
    const QString target = targetIn.trimmed();
    const QString text = messageIn.trimmed();
    const QString replyTo = replyIn.trimmed();
    // Cleared before the first check, so that a refused send does not leave the id of an earlier
    // one standing.
    m_lastStoredRequestId.clear();
    if (id < 1 || target.isEmpty() || text.isEmpty())
        return false;
    // A text longer than one message of the service would reach the partner as several while
    // the window shows and stores one: it is refused whole, with the limit, and nothing is kept.
    const QString tooLong = MessageLength::tooLongText(text);
    if (!tooLong.isEmpty()) {
        emit m_context.toast(tooLong, QStringLiteral("error"));
        return false;
    }
    const QString requestId = m_context.registerPendingRequest(id, QStringLiteral("send_text"), target);
    QJsonObject command{{QStringLiteral("command"), QStringLiteral("send_text")},
                        {QStringLiteral("accountId"), id},
                        {QStringLiteral("target"), target},
                        {QStringLiteral("text"), text},
                        {QStringLiteral("requestId"), requestId}};
    if (!replyTo.isEmpty())
        command.insert(QStringLiteral("replyToMessageId"), replyTo);
    // A text the bridge could not take is refused before it is stored: queued, it would wait
    // for ever, and every resend would be refused again.
    if (!BridgeChild::fits(command)) {
        m_context.forgetPendingRequest(requestId);
        emit m_context.toast(kTextTooLong, QStringLiteral("error"));
        return false;
    }
    // Holds what `rebuildCommand` needs to make the command again. Account and request id are left
    // out: the first is read from the row, and the second is new with each resend.
    QJsonObject payload{{QStringLiteral("target"), target}, {QStringLiteral("text"), text}};
    if (!replyTo.isEmpty())
        payload.insert(QStringLiteral("replyToMessageId"), replyTo);
    const QJsonObject message{{QStringLiteral("text"), text}, {QStringLiteral("type"), QStringLiteral("text")}};
    qint64 rowId = 0;
    QString error;
    // Storing comes before sending: an answer from the bridge must find its row, and a text that
    // could not be stored must not reach the partner without a trace here.
    if (!storeSend(id, target, requestId, QStringLiteral("text"), payload, QString(), &message, &rowId, &error)) {
        qWarning().noquote() << "[AccountManager] pending outgoing message insert failed:" << error;
        m_context.forgetPendingRequest(requestId);
        return false;
    }
    m_lastStoredRequestId = requestId;
    // Indexing needs the row id that the insert produced, so it follows the committed transaction.
    m_inbox.indexMessage(rowId, id, target, text, kOwnSender);

    const bool written = m_context.sendBridgeCommand(command);
    // The stored message is kept and marked failed, to come due `kFirstRetrySecs` from now. The
    // pending request is dropped because a resend registers its own.
    if (!written) {
        m_context.forgetPendingRequest(requestId);
        markWriteFailed({id, target, requestId, QStringLiteral("ارسال فرمان ارسال پیام به Bridge ناموفق بود."), true,
                         now() + kFirstRetrySecs});
    }
    m_context.scheduleDataChanged();
    return written;
}

// Trims the path as `sendMedia` does, so the check and the send look at the same file.
QString PersonalOutbox::mediaRefusal(const QString &path)
{
    return bridge::mediaFileRefusal(path.trimmed());
}

// Follows the path of `sendText`: check, register, measure, store, index, send. The return value
// and `m_lastStoredRequestId` mean the same as there.
bool PersonalOutbox::sendMedia(qint64 id, const QString &targetIn, const QString &pathIn, const QString &typeIn,
                               const QString &caption)
{
    const QString target = targetIn.trimmed();
    const QString path = pathIn.trimmed();
    const QString mediaType = typeIn.trimmed().toLower();
    const QFileInfo file(path);
    m_lastStoredRequestId.clear();
    // A missing file or a folder is refused before anything is registered. The file is not copied,
    // so a later resend depends on it still being at this path and `rebuildCommand` looks again.
    if (id < 1 || target.isEmpty() || path.isEmpty() || !file.exists() || file.isDir())
        return false;
    if (!kMediaTypes.contains(mediaType))
        return false;
    const QString requestId = m_context.registerPendingRequest(id, QStringLiteral("send_media"), target);
    const QJsonObject command{{QStringLiteral("command"), QStringLiteral("send_media")},
                              {QStringLiteral("accountId"), id},
                              {QStringLiteral("target"), target},
                              {QStringLiteral("path"), QDir::toNativeSeparators(path)},
                              {QStringLiteral("mediaType"), mediaType},
                              {QStringLiteral("caption"), caption},
                              {QStringLiteral("requestId"), requestId}};
    // The whole command is measured, so the path and the caption both count towards the limit.
    if (!BridgeChild::fits(command)) {
        m_context.forgetPendingRequest(requestId);
        emit m_context.toast(kTextTooLong, QStringLiteral("error"));
        return false;
    }
    // The path is kept as the caller gave it; `rebuildCommand` turns it into native separators
    // again for each resend.
    const QJsonObject payload{{QStringLiteral("target"), target},
                              {QStringLiteral("mediaType"), mediaType},
                              {QStringLiteral("caption"), caption},
                              {QStringLiteral("path"), path}};
    // The conversation needs some text for the row: a caption of spaces shows the file name, such
    // as "a.jpg", while the command and the payload keep the caption as given.
    const QString shown = caption.trimmed().isEmpty() ? file.fileName() : caption.trimmed();
    const QJsonObject message{{QStringLiteral("text"), shown},
                              {QStringLiteral("type"), mediaType},
                              {QStringLiteral("media"), compact({{QStringLiteral("local_path"), path}})}};
    qint64 rowId = 0;
    QString error;
    // The path is stored twice, in the payload and in `local_path`; the second serves
    // `rebuildCommand` when the payload has none.
    if (!storeSend(id, target, requestId, QStringLiteral("media"), payload, path, &message, &rowId, &error)) {
        qWarning().noquote() << "[AccountManager] pending media insert failed:" << error;
        m_context.forgetPendingRequest(requestId);
        return false;
    }
    m_lastStoredRequestId = requestId;
    m_inbox.indexMessage(rowId, id, target, shown, kOwnSender);
    const bool written = m_context.sendBridgeCommand(command);
    if (!written) {
        m_context.forgetPendingRequest(requestId);
        markWriteFailed({id, target, requestId, QStringLiteral("ارسال رسانه به Bridge ناموفق بود."), true,
                         now() + kFirstRetrySecs});
    }
    m_context.scheduleDataChanged();
    return written;
}

// Sends one campaign text and answers with an object instead of a bool, since the campaign queue
// needs the reason of a failure. No message row is written and nothing is indexed, so the text
// does not appear in the conversation through this method. `m_lastStoredRequestId` is left alone.
QJsonObject PersonalOutbox::sendCampaignText(qint64 id, const QString &targetIn, const QString &messageIn)
{
    const QString target = targetIn.trimmed();
    const QString text = messageIn.trimmed();
    auto failure = [](const QString &error) {
        return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
    };
    if (id < 1 || target.isEmpty() || text.isEmpty())
        return failure(QStringLiteral("مقصد و متن پیام الزامی است."));
    // A queue row frozen before its body was held to one message goes no further than here.
    const QString tooLong = MessageLength::tooLongText(text);
    if (!tooLong.isEmpty())
        return failure(tooLong);
    QSqlDatabase connection = db();

    // The account is looked at before a request is registered, so the refusals up to that point
    // have nothing to take back.
    QSqlQuery account(connection);
    if (!account.prepare(QStringLiteral("SELECT status, transport_state, desired_state FROM communication_accounts "
                                        "WHERE id=? AND provider_type='rubika_user_account'"))) {
        const QString error = account.lastError().text();
        qCritical().noquote() << "[CampaignOutbox] account lookup prepare failed:" << error;
        return failure(QStringLiteral("آماده\u200cسازی بررسی حساب ناموفق بود: %1").arg(error));
    }
    account.addBindValue(id);
    // A failed query and an account that does not exist, or is of another provider type, give the
    // same kind of answer; the log line carries the account id to tell which one was asked for.
    if (!account.exec() || !account.next()) {
        const QString error = account.lastError().text();
        qCritical().noquote() << "[CampaignOutbox] account lookup failed; account_id=" << id << "error=" << error;
        return failure(QStringLiteral("حساب متصل برای ارسال کمپین پیدا نشد: %1").arg(error));
    }
    // All three must hold: an account that is verified and wanted online but whose transport is
    // still connecting is refused, and the text is neither stored nor sent.
    const bool ready = account.value(0).toString() == QLatin1String("verified") &&
                       account.value(1).toString() == QLatin1String("connected") &&
                       account.value(2).toString() == QLatin1String("online");
    // Ends the read before the insert below, so that no open SELECT stands on the connection while
    // it writes.
    account.finish();
    if (!ready)
        return failure(QStringLiteral("حساب شخصی برای ارسال کمپین متصل و آماده نیست."));

    const QString requestId = m_context.registerPendingRequest(id, QStringLiteral("send_text"), target);
    const QJsonObject command{{QStringLiteral("command"), QStringLiteral("send_text")},
                              {QStringLiteral("accountId"), id},
                              {QStringLiteral("target"), target},
                              {QStringLiteral("text"), text},
                              {QStringLiteral("requestId"), requestId}};
    if (!BridgeChild::fits(command)) {
        m_context.forgetPendingRequest(requestId);
        return failure(kTextTooLong);
    }
    // The kind 'campaign_text' set at the insert, not the `campaign` flag, is what keeps the row
    // out of `retryTick` and `retryMessage`: both select 'text' and 'media' alone.
    const QJsonObject payload{
        {QStringLiteral("target"), target}, {QStringLiteral("text"), text}, {QStringLiteral("campaign"), true}};
    // Details for the log. Of the database path just the file name is printed, which leaves out
    // the user's folders.
    auto labelled = [&](const QSqlError &error) {
        return QStringLiteral("account_id=%1 connection=%2 database=%3 driver=%4 database_error=%5 native=%6")
            .arg(id)
            .arg(connection.connectionName(), QFileInfo(connection.databaseName()).fileName(), error.driverText(),
                 error.databaseText(), error.nativeErrorCode());
    };
    // Common end of both storage errors: forgets the pending request, yet returns its id with the
    // SQL error so that the caller can record which attempt failed.
    auto storageFailure = [&](const QString &template_, const QString &sqlError) {
        m_context.forgetPendingRequest(requestId);
        QJsonObject result = failure(template_.arg(sqlError));
        result.insert(QStringLiteral("sql_error"), sqlError);
        result.insert(QStringLiteral("request_id"), requestId);
        return result;
    };
    QSqlQuery insert(connection);
    // Prepare and execute are separate steps here so that each can report its own stage to the
    // campaign queue.
    if (!insert.prepare(QLatin1String(kInsertOutbox))) {
        const QString sqlError = insert.lastError().text().trimmed();
        qCritical().noquote() << "[CampaignOutbox] insert prepare failed" << labelled(insert.lastError());
        return storageFailure(QStringLiteral("آماده\u200cسازی ثبت صف ارسال کمپین ناموفق بود: %1"),
                              sqlError.isEmpty() ? QStringLiteral("خطای نامشخص در آماده\u200cسازی پرس\u200cوجو")
                                                 : sqlError);
    }
    const qint64 nowSecs = now();
    // The order is that of `kInsertOutbox`. Creation and update time are equal at first;
    // `campaignStatus` later measures the wait for an answer from the update time.
    SqlStatement::bind(insert, {id, target, requestId, QStringLiteral("campaign_text"), compact(payload), QString(),
                                nowSecs, nowSecs});
    if (!insert.exec()) {
        const QString sqlError = insert.lastError().text().trimmed();
        // The log gives the length of the target in place of the target itself.
        qCritical().noquote() << "[CampaignOutbox] INSERT failed" << QStringLiteral("chat_length=%1").arg(target.size())
                              << labelled(insert.lastError());
        return storageFailure(QStringLiteral("ثبت صف ارسال کمپین ناموفق بود. علت پایگاه\u200cداده: %1"),
                              sqlError.isEmpty() ? QStringLiteral("خطای نامشخص SQLite") : sqlError);
    }
    insert.finish();

    // The row is stored by now, so an answer finds it. On a failed write it must be marked too:
    // left 'pending', it would look like a send still waiting for its answer.
    if (!m_context.sendBridgeCommand(command)) {
        m_context.forgetPendingRequest(requestId);
        // The campaign queue hears the failure and owns the retry: the row is never due again.
        markWriteFailed({id, target, requestId, QStringLiteral("ارسال فرمان کمپین به Bridge ناموفق بود."), false, 0});
        return failure(QStringLiteral("ارسال کمپین به حساب شخصی آغاز نشد."));
    }
    // `ok` says that the command was written. The outcome is asked for later with this request id
    // through `campaignStatus`.
    return {{QStringLiteral("ok"), true}, {QStringLiteral("request_id"), requestId}};
}

// Makes the command of a stored row again under a new request id. An empty object means that the
// row cannot be sent: the payload is not a JSON object, the target or the text is blank, or the
// media type or the file is missing.
QJsonObject PersonalOutbox::rebuildCommand(const Row &row, const QString &requestId) const
{
    const QJsonDocument document = QJsonDocument::fromJson(row.payload.toUtf8());
    if (!document.isObject())
        return {};
    const QJsonObject payload = document.object();
    const QString target = payload.value(QStringLiteral("target")).toString().trimmed();
    if (row.kind == QLatin1String("media")) {
        const QString mediaType = payload.value(QStringLiteral("mediaType")).toString().trimmed();
        QString path = payload.value(QStringLiteral("path")).toString().trimmed();
        // The row's own column stands in when the payload carries no path.
        if (path.isEmpty())
            path = row.localPath.trimmed();
        if (target.isEmpty() || mediaType.isEmpty() || path.isEmpty() || !QFileInfo::exists(path))
            return {};
        return {{QStringLiteral("command"), QStringLiteral("send_media")},
                {QStringLiteral("accountId"), row.accountId},
                {QStringLiteral("requestId"), requestId},
                {QStringLiteral("target"), target},
                {QStringLiteral("path"), QDir::toNativeSeparators(path)},
                {QStringLiteral("mediaType"), mediaType},
                {QStringLiteral("caption"), payload.value(QStringLiteral("caption")).toString()}};
    }
    const QString text = payload.value(QStringLiteral("text")).toString();
    // The trimmed text is used for the test alone; what is sent is the stored text unchanged.
    if (target.isEmpty() || text.trimmed().isEmpty())
        return {};
    QJsonObject command{{QStringLiteral("command"), QStringLiteral("send_text")},
                        {QStringLiteral("accountId"), row.accountId},
                        {QStringLiteral("requestId"), requestId},
                        {QStringLiteral("target"), target},
                        {QStringLiteral("text"), text}};
    const QString replyTo = payload.value(QStringLiteral("replyToMessageId")).toString().trimmed();
    if (!replyTo.isEmpty())
        command.insert(QStringLiteral("replyToMessageId"), replyTo);
    return command;
}

// Sends a stored row again under a fresh request id. True means the command was written. On false,
// `busy` is set to true if the lock was taken; it is not touched on the other failing paths, so
// the caller has to start it as false.
bool PersonalOutbox::resend(const Row &row, bool *busy)
{
    const QString chatId = row.chatId.trimmed();
    const QString requestId = m_context.registerPendingRequest(row.accountId, operationOf(row.kind), chatId);
    const QJsonObject command = rebuildCommand(row, requestId);
    // The row is left as it stands, with its old request id, status and attempt count.
    if (command.isEmpty()) {
        m_context.forgetPendingRequest(requestId);
        return false;
    }
    const qint64 nowSecs = now();
    {
        // The row and its message move together, or neither does.
        BotSql::ImmediateTransaction transaction(db());
        // At the end one wait for the lock is enough: once it outlasted the busy time-out, the
        // retries after it do not wait again.
        if (!(m_ending && !m_lockKeptAtEnd ? transaction.begin() : transaction.beginWithoutWait())) {
            *busy = transaction.busy();
            // Nothing has been changed yet, so the caller can try the same `Row` again later; that
            // try registers a new id.
            m_context.forgetPendingRequest(requestId);
            return false;
        }
        // The row moves just if it still has the status and request id that were read. A retry may
        // have waited in the queue while another resend or an answer changed the row; then `moved`
        // is 0 and the message is not sent twice. A row read with 2 attempts is stored with 3, and
        // its delay is computed from the 2.
        const int moved = SqlStatement::run(
            db(),
            QStringLiteral("UPDATE personal_outbox SET request_id=?, status='pending', attempts=?, next_retry_at=?, "
                           "last_error='', updated_at=? WHERE id=? AND status=? AND request_id=?"),
            {requestId, row.attempts + 1, nowSecs + resendDelay(row.attempts), nowSecs, row.id, row.status,
             row.requestId});
        if (moved != 1) {
            m_context.forgetPendingRequest(requestId);
            return false;
        }
        // Just a message that is 'failed' or 'unknown' goes back to 'pending', so one that has
        // been settled otherwise keeps its delivery state.
        SqlStatement::run(
            db(),
            QStringLiteral("UPDATE personal_messages SET client_request_id=?, delivery_status='pending' "
                           "WHERE account_id=? AND client_request_id=? AND delivery_status IN ('failed','unknown')"),
            {requestId, row.accountId, row.requestId});
        // Without the commit the rows still carry the old id, and a command sent under the new one
        // could not be matched to them; so nothing is sent.
        if (!transaction.commit()) {
            m_context.forgetPendingRequest(requestId);
            return false;
        }
    }
    // Sent after the transaction's block has closed: the write lock is not held while the bridge
    // is written to, and an answer finds the row under its new id.
    if (m_context.sendBridgeCommand(command)) {
        m_inbox.notify(row.accountId, QStringLiteral("messages"), chatId);
        return true;
    }
    m_context.forgetPendingRequest(requestId);
    // The last argument is false because the UPDATE above has already counted this attempt: a row
    // read with 2 attempts stands at 3 and stays there. The next time is set anew from
    // `rewriteDelay`, replacing the one for a command that went out.
    markWriteFailed({row.accountId, chatId, requestId, QStringLiteral("ارسال مجدد فرمان به Bridge ناموفق بود."), true,
                     nowSecs + rewriteDelay(row.attempts), false});
    // The message now stands under the new request id: a page that keeps the old one would
    // retry nothing.
    m_inbox.notify(row.accountId, QStringLiteral("messages"), chatId);
    return false;
}

// Resends failed texts and media whose time has come, the longest due first and at most
// `kRetryBatch` rows per tick. A row that has reached `kMaxAttempts` is no longer taken here,
// though `retryMessage` still accepts it.
void PersonalOutbox::retryTick()
{
    QSqlDatabase connection = db();
    if (!m_inbox.inboxActive() || !connection.isValid() || !connection.isOpen())
        return;
    const qint64 nowSecs = now();
    // Collected in full before the first resend: the query ends with its block, so the updates do
    // not run beneath an open SELECT on the same table.
    QList<Row> due;
    {
        QSqlQuery query(connection);
        // Campaign texts are not taken: the campaign queue heard of their failure and owns
        // their retry.
        if (!BotSql::run(query,
                         QStringLiteral("SELECT id, account_id, chat_id, request_id, kind, payload_json, local_path, "
                                        "status, attempts, last_error FROM personal_outbox WHERE status='failed' "
                                        "AND kind IN ('text','media') AND next_retry_at>0 AND next_retry_at<=? "
                                        "AND attempts<? ORDER BY next_retry_at ASC, id ASC LIMIT ?"),
                         {nowSecs, kMaxAttempts, kRetryBatch}))
            return;
        while (query.next()) {
            Row row{query.value(0).toLongLong(), query.value(1).toLongLong(), query.value(2).toString(),
                    query.value(3).toString(),   query.value(4).toString(),   query.value(5).toString(),
                    query.value(6).toString(),   query.value(7).toString(),   query.value(8).toInt()};
            // Automatic resends are for errors that may pass by themselves. A row with another
            // error stays failed until the user retries it.
            if (row.accountId < 1 || row.requestId.trimmed().isEmpty() ||
                !PersonalSessions::isTransientError(query.value(9).toString()))
                continue;
            due.append(row);
        }
    }
    // A worker's long write holds the file: the resends wait for their next tick rather than
    // hold the window for the lock. Each resend takes the lock itself without waiting, since a
    // worker may begin between a look and the write; the first that finds it taken ends the tick.
    for (const Row &row : std::as_const(due)) {
        bool busy = false;
        // Just a taken lock ends the tick. A row that cannot be rebuilt or has moved on since the
        // read is passed over, and the next one gets its turn.
        if (!resend(row, &busy) && busy)
            return;
    }
}

// The user's own retry of one message. Unlike the tick it ignores the due time, the number of
// attempts and the kind of error, and it also takes rows whose outcome is 'unknown'. True means
// sent or waiting in the queue; false means that there is no such row or that the resend was
// refused.
bool PersonalOutbox::retryMessage(qint64 id, const QString &requestIdIn)
{
    const QString requestId = requestIdIn.trimmed();
    QSqlDatabase connection = db();
    if (id < 1 || requestId.isEmpty() || !connection.isValid() || !connection.isOpen())
        return false;
    QSqlQuery query(connection);
    if (!BotSql::run(
            query,
            QStringLiteral("SELECT id, account_id, chat_id, request_id, kind, payload_json, local_path, status, "
                           "attempts FROM personal_outbox WHERE account_id=? AND request_id=? "
                           "AND kind IN ('text','media') AND status IN ('failed','unknown') LIMIT 1"),
            {id, requestId}) ||
        !query.next())
        return false;
    const Row row{query.value(0).toLongLong(), query.value(1).toLongLong(), query.value(2).toString(),
                  query.value(3).toString(),   query.value(4).toString(),   query.value(5).toString(),
                  query.value(6).toString(),   query.value(7).toString(),   query.value(8).toInt()};
    // Releases the read before `resend` writes to the same table.
    query.finish();
    // Taken at once when nothing waits and the lock is free; else the retry waits its turn
    // behind a worker's write and the page hears of the message once it went out, or of the
    // row as it then stands.
    if (m_retries.waiting() == 0) {
        // When the lock was free, the result of the resend is final, whether it was sent or
        // refused. A busy file is the one case that goes on to the queue.
        bool busy = false;
        const bool sent = resend(row, &busy);
        if (!busy)
            return sent;
    }
    // The queue keeps a copy of the row as read now. It may be out of date when its turn comes,
    // which the conditions in the UPDATE of `resend` catch.
    m_retries.inTurn(lateRetry(row));
    return true;
}

// Makes the queued form of a retry. It ends in one of four ways: sent, given up at the end, put
// back because the lock is still taken, or refused for good with a notice to the page.
std::function<void()> PersonalOutbox::lateRetry(const Row &row)
{
    return [this, row] {
        bool busy = false;
        if (resend(row, &busy))
            return;
        // At the end there is no later turn to put it back for. The flag lets the retries behind
        // it try the lock once without waiting, so a locked file costs one time-out and not one
        // for each message.
        if (busy && m_ending) {
            m_lockKeptAtEnd = true;
            qWarning().noquote() << "[AccountManager] The retry of message" << row.requestId
                                 << "was not carried out before the end: the file stayed locked; it stays failed";
            return;
        }
        if (busy) {
            m_retries.again(lateRetry(row));
            return;
        }
        // No longer to be retried (on its way, delivered, or under a newer request since): the
        // page reads the conversation again, as it does when a retry is refused at once.
        m_inbox.notify(row.accountId, QStringLiteral("messages"), row.chatId.trimmed());
    };
}

// Tells the campaign queue how a send stands, first by account and request id, then by request id
// alone. It just reads: a timed-out send is answered as 'unknown', but its row stays 'pending'.
QJsonObject PersonalOutbox::campaignStatus(qint64 accountId, const QString &requestIdIn) const
{
    const QString requestId = requestIdIn.trimmed();
    auto unknown = [](const QString &error) {
        return QJsonObject{{QStringLiteral("ok"), false},
                           {QStringLiteral("status"), QStringLiteral("unknown")},
                           {QStringLiteral("error"), error}};
    };
    const QSqlDatabase connection = db();
    if (accountId < 1 || requestId.isEmpty() || !connection.isValid() || !connection.isOpen())
        return unknown(QStringLiteral("درخواست نامعتبر است."));
    const QString timedOut = QStringLiteral("زمان دریافت تأیید ارسال از Bridge به پایان رسید؛ نتیجه برای جلوگیری از "
                                            "ارسال تکراری نامشخص ثبت می\u200cشود.");
    const qint64 nowSecs = now();
    // A row in another state than 'pending' has its outcome and cannot go stale, and an update
    // time of 0 gives no age to judge by. The limit is strict: a row updated exactly
    // `kAckWaitSecs` ago still counts as waiting.
    auto stale = [&](const QString &status, qint64 updatedAt) {
        return status == QLatin1String("pending") && updatedAt > 0 && updatedAt < nowSecs - kAckWaitSecs;
    };
    {
        QSqlQuery own(connection);
        // Without a match, or when this read fails, the search goes on below without the account.
        if (BotSql::run(own,
                        QStringLiteral("SELECT status, last_error, updated_at FROM personal_outbox WHERE account_id=? "
                                       "AND request_id=? AND kind IN ('text','campaign_text','media') LIMIT 1"),
                        {accountId, requestId}) &&
            own.next()) {
            const QString status = own.value(0).toString();
            if (stale(status, own.value(2).toLongLong()))
                return unknown(timedOut);
            // `ok` means that the state is known, not that the send succeeded: a 'failed' row is
            // answered with `ok` true, its status and its error.
            return {{QStringLiteral("ok"), true},
                    {QStringLiteral("status"), status},
                    {QStringLiteral("error"), own.value(1).toString()},
                    {QStringLiteral("account_id"), accountId}};
        }
    }
    // Two rows are enough to tell a unique match from an ambiguous one, so no more are read.
    QSqlQuery any(connection);
    if (!BotSql::run(
            any,
            QStringLiteral("SELECT account_id, status, last_error, updated_at FROM personal_outbox WHERE "
                           "request_id=? AND kind IN ('text','campaign_text','media') ORDER BY id DESC LIMIT 2"),
            {requestId}))
        return unknown(QStringLiteral("درخواست کمپین پیدا نشد."));
    QList<QJsonObject> rows;
    while (any.next())
        rows.append({{QStringLiteral("account_id"), any.value(0).toLongLong()},
                     {QStringLiteral("status"), any.value(1).toString()},
                     {QStringLiteral("error"), any.value(2).toString()},
                     {QStringLiteral("updated_at"), any.value(3).toLongLong()}});
    // `next` also returns false on an error. Without this test a read broken off after the first
    // row would pass for a unique match.
    if (BotSql::stepFailed(any))
        return unknown(QStringLiteral("درخواست کمپین پیدا نشد."));
    // With no row, or with two, the request cannot be tied to one send, and guessing could report
    // the outcome of another. A row without a valid account is refused as well.
    if (rows.size() != 1 || rows.first().value(QStringLiteral("account_id")).toInteger() < 1)
        return unknown(QStringLiteral("درخواست کمپین به\u200cصورت یکتا قابل تطبیق نیست."));
    const QJsonObject row = rows.first();
    const qint64 owner = row.value(QStringLiteral("account_id")).toInteger();
    const QString status = row.value(QStringLiteral("status")).toString();
    if (stale(status, row.value(QStringLiteral("updated_at")).toInteger())) {
        // The owner is known even though the outcome is not, so it goes along with the answer.
        QJsonObject result = unknown(timedOut);
        result.insert(QStringLiteral("account_id"), owner);
        return result;
    }
    // `account_id` is the account found in the row and can differ from the one asked for;
    // `correlation_fallback` tells the caller that the match rests on the request id alone.
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("status"), status},
            {QStringLiteral("error"), row.value(QStringLiteral("error")).toString()},
            {QStringLiteral("account_id"), owner},
            {QStringLiteral("correlation_fallback"), true}};
}
