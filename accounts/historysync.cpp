/*
 * Fetches message pages for a conversation and records how far its history is known.
 * requestPersonalHistory passes its checks, marks the row 'syncing' and sends the command; the
 * answer comes back to applyHistoryResult, which stores the page through storeHistoryPage and sets
 * the row to 'fresh', or to 'error' when the store failed. A failure reported by the bridge goes
 * to applyHistoryError. Two marks are shared by these steps: the in-memory entry in
 * inFlight.history and sync_state on the row, so a path that ends a request has to settle both.
 */
#include "historysync.h"

#include "accountscontext.h"
#include "database/botsupport.h"
#include "jsonsearch.h"
#include "sqlstatement.h"

#include <QDebug>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>

// The history of one conversation: when a page may be asked for, the "get_history" command,
// the store of one page, and the bookkeeping on the conversation row after each page and
// each failure.

namespace {

using JsonSearch::findInteger;
using JsonSearch::findString;

// Used both for storing a page and for finding its oldest and newest message, so that the two look
// at the same rows.
const QStringList kRowKeys{QStringLiteral("messages"), QStringLiteral("message_updates"), QStringLiteral("items")};
const QStringList kIdKeys{QStringLiteral("message_id"), QStringLiteral("messageId"), QStringLiteral("id")};
const QStringList kHistoryTimeKeys{QStringLiteral("time"), QStringLiteral("timestamp"), QStringLiteral("sent_at"),
                                   QStringLiteral("date")};

const QString kWriteFailed = QStringLiteral("ارسال درخواست تاریخچه ناموفق بود.");
const QString kHistoryStoreFailed = QStringLiteral("ذخیره تاریخچه در پایگاه داده ناموفق بود.");

bool hasMediaKey(const QJsonObject &row)
{
    for (const char *key :
         {"media", "media_metadata", "mediaMetadata", "photo", "video", "document", "voice", "music"}) {
        // Presence is enough: a key whose value is null counts as media too.
        if (row.contains(QLatin1String(key)))
            return true;
    }
    return false;
}

} // namespace

// True does not prove that a command went out: it is also returned when a request is already
// running or the conversation needs no sync. False means bad arguments, an error back-off still
// running, or a database or send failure. force skips the row's state, the back-off and the
// needsSync check, but not the in-flight check.
bool HistorySync::requestPersonalHistory(qint64 id, const QString &chatIdIn, int limit, const QString &maxIdIn,
                                         bool force)
{
    const QString chatId = chatIdIn.trimmed();
    if (id < 1 || chatId.isEmpty())
        return false;
    // A limit of 0 becomes 1 and one of 500 becomes 100.
    limit = qBound(1, limit, 100);
    const QString maxId = maxIdIn.trimmed();
    InFlightRecords &inFlight = m_context.inFlight;
    const QString key = InFlightRecords::key(id, chatId);
    if (inFlight.history.contains(key))
        return true;
    const qint64 nowSecs = now();

    if (!force) {
        QSqlQuery query(db());
        if (!exec(query,
                  QStringLiteral("SELECT sync_state, sync_retry_at FROM personal_conversations "
                                 "WHERE account_id=? AND chat_id=?"),
                  {id, chatId}))
            return false;
        if (query.next()) {
            const QString state = query.value(0).toString();
            // The row's own mark counts as a running request even when the in-memory record has no
            // entry for the conversation.
            if (state == QLatin1String("syncing"))
                return true;
            // After an error at second 1000 the retry time is 1030: a request at 1029 is refused,
            // one at 1030 goes on.
            if (state == QLatin1String("error") && nowSecs < query.value(1).toLongLong())
                return false;
        }
    }
    // Only a request for the latest page, the one without maxId, can be spared as unneeded; a
    // request for older messages goes on. An answer without needsSync counts as needing it.
    if (maxId.isEmpty() && !force &&
        !m_queries.conversationSyncInfo(id, chatId).value(QStringLiteral("needsSync")).toBool(true))
        return true;

    // The UPDATE below needs a row to mark; one that exists is left as it is.
    run(QStringLiteral("INSERT INTO personal_conversations(account_id, chat_id, updated_at, sync_generation) "
                       "VALUES(?,?,?,0) ON CONFLICT(account_id, chat_id) DO NOTHING"),
        {id, chatId, nowSecs});
    // Marked before the command is sent, so an answer finds the row already in 'syncing'.
    // sync_attempts counts the tries since the last stored page, which sets it back to 0. A result
    // below 1 covers both a failed statement and no row changed.
    if (run(QStringLiteral("UPDATE personal_conversations SET sync_state='syncing', sync_error='', "
                           "sync_attempts=sync_attempts+1, sync_started_at=?, sync_generation=sync_generation+1, "
                           "updated_at=? WHERE account_id=? AND chat_id=?"),
            {nowSecs, nowSecs, id, chatId}) < 1)
        return false;

    const QString requestId = m_context.registerPendingRequest(id, QStringLiteral("history"), chatId);
    const QJsonObject command{{QStringLiteral("command"), QStringLiteral("get_history")},
                              {QStringLiteral("accountId"), id},
                              {QStringLiteral("chatId"), chatId},
                              {QStringLiteral("limit"), limit},
                              {QStringLiteral("maxId"), maxId},
                              {QStringLiteral("sort"), QStringLiteral("FromMax")},
                              {QStringLiteral("requestId"), requestId}};
    if (m_context.sendBridgeCommand(command)) {
        // Entered only after a successful send; applyHistoryResult and applyHistoryError take it
        // out again.
        inFlight.history.insert(key, nowSecs);
        return true;
    }
    m_context.forgetPendingRequest(requestId);
    // Takes back the 'syncing' mark; left in place, it would make later unforced requests return
    // true without sending anything.
    run(QStringLiteral("UPDATE personal_conversations SET sync_state='error', sync_error=?, sync_retry_at=?, "
                       "sync_started_at=0 WHERE account_id=? AND chat_id=?"),
        {kWriteFailed, nowSecs + 30, id, chatId});
    return false;
}

// Returns how many messages were new, so a page of known messages gives 0, as does a missing
// account or chat. Rows that fail to insert do not fail the page: they are counted in the
// diagnostic, and a closed database or a failed commit gives an error.
Result<int> HistorySync::storeHistoryPage(qint64 accountId, const QString &chatIdIn, const QJsonValue &page)
{
    const QString chatId = chatIdIn.trimmed();
    if (accountId < 1 || chatId.isEmpty())
        return 0;
    if (!dbUsable())
        return Result<int>::failed(QStringLiteral("database_not_open"));
    BotSql::ImmediateTransaction transaction(db());
    const bool began = transaction.begin();

    const QJsonArray rows = JsonSearch::findArray(page, kRowKeys);
    QSqlQuery insert(db());
    // Messages from history are stored as read, so they do not raise the unread count. A message
    // already in the table wins the conflict and keeps its own fields, its read mark included.
    insert.prepare(QStringLiteral(
        "INSERT INTO personal_messages(account_id, remote_chat_id, message_id, sender_id, sender_name, text, "
        "message_type, media_json, direction, sent_at, received_at, raw_json, is_read) "
        "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,1) ON CONFLICT DO NOTHING"));
    QSqlQuery enrich(db());
    // Fills in media for a stored message only where it has none and is not deleted; a type more
    // precise than 'unknown' or 'text' is kept.
    enrich.prepare(
        QStringLiteral("UPDATE personal_messages SET media_json=?, "
                       "message_type=CASE WHEN message_type IN ('unknown','text') THEN ? ELSE message_type END "
                       "WHERE account_id=? AND remote_chat_id=? AND message_id=? AND media_json='' AND is_deleted=0"));

    const qint64 nowSecs = now();
    const QString receivedAt = nowIso();
    int objectRows = 0, withId = 0, withText = 0, skipped = 0, inserted = 0, ignored = 0, enriched = 0, failed = 0;
    QString firstError;
    for (const QJsonValue &value : rows) {
        if (!value.isObject())
            continue;
        ++objectRows;
        const QJsonObject row = value.toObject();
        const QString id = findString(row, kIdKeys);
        const QString sender = findString(
            row, {QStringLiteral("author_object_guid"), QStringLiteral("authorObjectGuid"), QStringLiteral("sender_id"),
                  QStringLiteral("senderId"), QStringLiteral("user_id"), QStringLiteral("userId")});
        const QString senderName = findString(row, {QStringLiteral("author_title"), QStringLiteral("authorTitle"),
                                                    QStringLiteral("sender_name"), QStringLiteral("senderName"),
                                                    QStringLiteral("name"), QStringLiteral("title")});
        const QString text = findString(row, {QStringLiteral("text"), QStringLiteral("message"), QStringLiteral("body"),
                                              QStringLiteral("caption")});
        QString type = findString(row, {QStringLiteral("message_type"), QStringLiteral("messageType"),
                                        QStringLiteral("type"), QStringLiteral("object_type")});
        const qint64 sent = findInteger(row, kHistoryTimeKeys);
        if (!id.isEmpty())
            ++withId;
        if (!text.isEmpty())
            ++withText;
        const bool hasMedia =
            !findString(row, {QStringLiteral("file_id"), QStringLiteral("fileId"), QStringLiteral("document_id"),
                              QStringLiteral("documentId"), QStringLiteral("file_inline"), QStringLiteral("fileInline"),
                              QStringLiteral("thumb_inline"), QStringLiteral("thumbInline")})
                 .isEmpty() ||
            hasMediaKey(row);
        // One of the three is enough to store a row: text without an id is kept, while a row with
        // only a sender or a type is skipped.
        if (id.isEmpty() && text.isEmpty() && !hasMedia) {
            ++skipped;
            continue;
        }
        const QString storedType = type.isEmpty() ? QStringLiteral("unknown") : type;
        const QString json = QString::fromUtf8(QJsonDocument(row).toJson(QJsonDocument::Compact));
        // Anything but the exact word "outgoing", a missing key included, is stored as incoming.
        const QString direction = row.value(QStringLiteral("direction")).toString() == QLatin1String("outgoing")
                                      ? QStringLiteral("outgoing")
                                      : QStringLiteral("incoming");
        // A row without a usable time gets the time of storing, so it sorts among the newest
        // messages. With media, the whole row's JSON goes into media_json as well as raw_json.
        SqlStatement::bind(insert,
                           {accountId, chatId, id, sender, senderName, text, storedType, hasMedia ? json : QString(),
                            direction, sent >= 1 ? sent : nowSecs, receivedAt, json});
        // One bad row does not stop the page; only the first error text is kept for the
        // diagnostic.
        if (!insert.exec()) {
            ++failed;
            if (firstError.isEmpty())
                firstError = insert.lastError().text();
            continue;
        }
        if (insert.numRowsAffected() > 0) {
            ++inserted;
            continue;
        }
        ++ignored;
        // The insert met a message already stored. Only an inline file goes on to the enrich step,
        // recognised by its key or by its type in any letter case.
        const bool inlineFile = row.contains(QStringLiteral("file_inline")) ||
                                row.contains(QStringLiteral("fileInline")) ||
                                type.compare(QLatin1String("FileInline"), Qt::CaseInsensitive) == 0;
        // The enrich statement finds its message by id, so a row without one cannot be matched.
        if (!inlineFile || id.isEmpty())
            continue;
        SqlStatement::bind(enrich, {json, storedType, accountId, chatId, id});
        if (!enrich.exec())
            log(QStringLiteral("HISTORY_MEDIA_ENRICH_ERROR"), accountId, enrich.lastError().text().left(300));
        else if (enrich.numRowsAffected() > 0)
            ++enriched;
    }
    // Both statements are released before the commit, so that neither is still active on the
    // connection.
    insert.finish();
    enrich.finish();

    QString diagnostic = QStringLiteral("rows=%1 objectRows=%2 rowsWithId=%3 rowsWithText=%4 skippedEmpty=%5 "
                                        "inserted=%6 ignored=%7 enriched=%8 sqlFailed=%9")
                             .arg(rows.size())
                             .arg(objectRows)
                             .arg(withId)
                             .arg(withText)
                             .arg(skipped)
                             .arg(inserted)
                             .arg(ignored)
                             .arg(enriched)
                             .arg(failed);
    if (!firstError.isEmpty())
        diagnostic += QStringLiteral(" firstSqlError=%1").arg(firstError.left(300));
    // Logged before the commit, so the counts tell what the statements did, not what was kept. For
    // 50 valid rows of which 45 were known, it shows inserted=5 and ignored=45.
    log(QStringLiteral("HISTORY_STORE_DIAGNOSTIC"), accountId, diagnostic);

    // A failed commit loses the page as a whole, so it is returned as an error and no message is
    // indexed for search.
    if (began && !transaction.commit()) {
        qWarning().noquote() << "[PersonalInbox] History transaction commit failed:" << transaction.errorText();
        return Result<int>::failed(transaction.errorText());
    }
    // The new rows are taken to be those with the highest ids in this conversation: with inserted
    // at 3, the three last ids are read back and indexed. This comes after the commit, so the
    // index gets no message of a page that was rolled back.
    if (inserted > 0) {
        QSqlQuery fresh(db());
        if (exec(fresh,
                 QStringLiteral("SELECT id, text, sender_name FROM personal_messages "
                                "WHERE account_id=? AND remote_chat_id=? ORDER BY id DESC LIMIT ?"),
                 {accountId, chatId, inserted})) {
            while (fresh.next())
                m_search.indexMessage(fresh.value(0).toLongLong(), accountId, chatId, fresh.value(1).toString(),
                                      fresh.value(2).toString());
        }
    }
    return inserted;
}

void HistorySync::applyHistoryResult(qint64 accountId, const QJsonObject &event)
{
    const QJsonDocument document =
        QJsonDocument::fromJson(event.value(QStringLiteral("resultJson")).toString().toUtf8());
    if (!document.isObject() && !document.isArray())
        return;
    const QJsonValue page = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    const QString chatId = event.value(QStringLiteral("chatId")).toString().trimmed();
    const QString maxId = event.value(QStringLiteral("maxId")).toString().trimmed();
    const QString nextCursor = event.value(QStringLiteral("nextCursor")).toString().trimmed();

    const Result<int> stored = storeHistoryPage(accountId, chatId, page);
    // An explicit hasMore decides, even against a cursor; without it, a non-empty nextCursor means
    // that more pages follow.
    const bool hasMore = event.contains(QStringLiteral("hasMore")) ? event.value(QStringLiteral("hasMore")).toBool()
                                                                   : !nextCursor.isEmpty();
    const bool complete = !hasMore;
    // Removed before the outcome is looked at, so that a failed store also frees the conversation
    // for another request.
    m_context.inFlight.history.remove(InFlightRecords::key(accountId, chatId));
    const qint64 nowSecs = now();

    if (!stored.ok()) {
        // The page did not stay: neither fresh nor complete, and asked for again after the
        // error back-off.
        run(QStringLiteral("UPDATE personal_conversations SET sync_state='error', sync_error=?, sync_retry_at=?, "
                           "sync_started_at=0, updated_at=? WHERE account_id=? AND chat_id=?"),
            {kHistoryStoreFailed, nowSecs + 30, nowSecs, accountId, chatId});
        log(QStringLiteral("HISTORY_STORE_FAILED"), accountId,
            QStringLiteral("chatId=%1 maxId=%2 error=%3")
                .arg(chatId, maxId.isEmpty() ? QStringLiteral("<none>") : maxId, stored.error().left(300)));
        notify(accountId, QStringLiteral("history_sync"), chatId);
        return;
    }

    QString oldestId, newestId;
    // Starting at the largest value lets the first positive time become the minimum. Rows without
    // a time are left out of the oldest but not of the newest while maxTime is 0. Of equal times,
    // the first row stays oldest and the last becomes newest: times 100, 100, 120, 120 give the
    // first and the fourth id.
    qint64 minTime = std::numeric_limits<qint64>::max();
    qint64 maxTime = 0;
    for (const QJsonValue &item : JsonSearch::findArray(page, kRowKeys)) {
        const qint64 t = findInteger(item, kHistoryTimeKeys);
        const QString id = findString(item, kIdKeys);
        if (t > 0 && t < minTime) {
            oldestId = id;
            minTime = t;
        }
        if (t >= maxTime) {
            newestId = id;
            maxTime = t;
        }
    }
    QString cursor = nextCursor;
    // The page's own cursor is only a fallback for the stored value; complete was already decided
    // from the event.
    if (cursor.isEmpty())
        cursor = findString(page, {QStringLiteral("next_start_id"), QStringLiteral("nextStartId"),
                                   QStringLiteral("next_id"), QStringLiteral("nextId"), QStringLiteral("start_id")});

    // Covers a result for a conversation without a row; an existing row is left to the UPDATE
    // further down.
    run(QStringLiteral(
            "INSERT INTO personal_conversations(account_id, chat_id, last_history_sync_at, history_complete, "
            "sync_state, sync_error, sync_retry_at, sync_started_at, oldest_message_id, newest_message_id, "
            "history_next_cursor, updated_at) VALUES(?,?,?,?,'fresh','',0,0,?,?,?,?) "
            "ON CONFLICT(account_id, chat_id) DO NOTHING"),
        {accountId, chatId, nowSecs, complete ? 1 : 0, oldestId, newestId, cursor, nowSecs});

    QSqlQuery local(db());
    const QString chat = QStringLiteral("FROM personal_messages WHERE account_id=? AND remote_chat_id=?");
    // The page may be an older part of the conversation, so its ends are replaced by those of the
    // whole table: for a page with times 50 to 80 and a stored message at 120, the newest id is
    // that of 120. The text in chat is put in three times, hence the account and chat bound three
    // times.
    if (exec(local,
             QStringLiteral("SELECT (SELECT message_id %1 AND message_id<>'' ORDER BY sent_at, id LIMIT 1), "
                            "(SELECT message_id %1 AND message_id<>'' ORDER BY sent_at DESC, id DESC LIMIT 1), "
                            "(SELECT MAX(sent_at) %1)")
                 .arg(chat),
             {accountId, chatId, accountId, chatId, accountId, chatId}) &&
        local.next()) {
        if (!local.value(0).toString().isEmpty())
            oldestId = local.value(0).toString();
        if (!local.value(1).toString().isEmpty())
            newestId = local.value(1).toString();
        maxTime = qMax(maxTime, local.value(2).toLongLong());
    }
    // Ends the read before the same connection writes the row.
    local.finish();

    // Keeps what is known when this page brings nothing better: history_complete goes to 1 but is
    // not taken back, empty ids and an empty cursor leave the stored ones, and server_last_at only
    // grows, so 200 stays against a page ending at 150. Values that are both tested and stored are
    // bound twice, so the list below must keep the order of the marks.
    run(QStringLiteral("UPDATE personal_conversations SET last_history_sync_at=?, sync_state='fresh', sync_error='', "
                       "sync_retry_at=0, sync_started_at=0, sync_attempts=0, "
                       "history_complete=CASE WHEN ? THEN 1 ELSE history_complete END, "
                       "oldest_message_id=CASE WHEN ?<>'' THEN ? ELSE oldest_message_id END, "
                       "newest_message_id=CASE WHEN ?<>'' THEN ? ELSE newest_message_id END, "
                       "server_last_at=CASE WHEN ?>0 THEN MAX(server_last_at, ?) ELSE server_last_at END, "
                       "history_next_cursor=CASE WHEN ?<>'' THEN ? ELSE history_next_cursor END, updated_at=? "
                       "WHERE account_id=? AND chat_id=?"),
        {nowSecs, complete, oldestId, oldestId, newestId, newestId, maxTime, maxTime, cursor, cursor, nowSecs,
         accountId, chatId});
    // Sent even when no message was new, since the row's sync state has changed; a failed store
    // sends "history_sync" instead.
    notify(accountId, QStringLiteral("messages"), chatId);
    log(QStringLiteral("HISTORY_STORED"), accountId,
        QStringLiteral("Stored %1 history messages; mode=%2 complete=%3 maxId=%4")
            .arg(stored.value())
            .arg(maxId.isEmpty() ? QStringLiteral("latest") : QStringLiteral("older"))
            .arg(complete ? 1 : 0)
            .arg(maxId.isEmpty() ? QStringLiteral("<none>") : maxId));
}

void HistorySync::applyHistoryError(qint64 accountId, const QJsonObject &event)
{
    const QString chatId = event.value(QStringLiteral("chatId")).toString().trimmed();
    // Without a chat id there is no row or in-flight entry to settle.
    if (chatId.isEmpty())
        return;
    m_context.inFlight.history.remove(InFlightRecords::key(accountId, chatId));
    const qint64 nowSecs = now();
    // Uses the same 30-second back-off as a failed send or store; the message is cut to 300
    // characters. A conversation without a row is not given one here.
    run(QStringLiteral("UPDATE personal_conversations SET sync_state='error', sync_error=?, sync_retry_at=?, "
                       "sync_started_at=0, updated_at=? WHERE account_id=? AND chat_id=?"),
        {event.value(QStringLiteral("message")).toString().left(300), nowSecs + 30, nowSecs, accountId, chatId});
    notify(accountId, QStringLiteral("history_sync"), chatId);
}
