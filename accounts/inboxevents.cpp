/*
 * Routes an answer of the bridge by its event name to a handler that checks the ids it needs and
 * then updates the inbox tables, the in-flight records or the media cache. Live messages, chat
 * lists, history pages and avatars go on to the classes that store them, while reactions, message
 * actions, chat flags and media paths are written here. Where a handler calls notify, it does so
 * after its writes. An edit spans two calls: rememberEditText keeps the new text under its request
 * id, and applyMessageAction takes it out on confirmation, or applyBridgeEvent drops it on
 * refusal.
 */
#include "inboxevents.h"

#include "accountscontext.h"
#include "conversationstate.h"
#include "jsonsearch.h"
#include "personalavatars.h"
#include "personalmediacache.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QSqlQuery>

// The bridge's answers applied to the store, after the event reader has matched them to their
// request: live messages, chat lists and history pages, reactions, message actions, chat
// actions, read receipts, media results and avatars. The event itself reaches the pages
// afterwards, so a change announced here precedes the event that caused it.

namespace {

// A missing key and a value that is not a string, such as a number, both come back as an empty
// string, so the callers need only one isEmpty test.
QString trimmed(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toString().trimmed();
}

// An edit text kept for exactly 300 seconds still stays and one kept for 301 goes, but the age is
// looked at only when rememberEditText is called again.
constexpr qint64 kEditTextKeptSecs = 300;

} // namespace

// The request name matters only for request_error, where it tells which kind of request was
// refused. An event that matches no branch leaves the store as it was.
void InboxEvents::applyBridgeEvent(qint64 accountId, const QString &event, const QString &request,
                                   const QJsonObject &object, const EventLine &line)
{
    if (event == QLatin1String("message"))
        applyMessageEvent(accountId, object, line);
    else if (event == QLatin1String("chats_result"))
        m_chatList.applyChatsResult(accountId, object);
    else if (event == QLatin1String("history_result"))
        m_history.applyHistoryResult(accountId, object);
    else if (event == QLatin1String("avatar_result"))
        applyAvatarResult(accountId, object);
    else if (event == QLatin1String("message_reaction_result") || event == QLatin1String("message_reaction_error"))
        applyReaction(accountId, event, object);
    else if (event == QLatin1String("message_action_result"))
        applyMessageAction(accountId, object);
    else if (event == QLatin1String("chat_action_result"))
        applyChatActionResult(accountId, object);
    else if (event == QLatin1String("media_download_error") || event == QLatin1String("media_download_success") ||
             event == QLatin1String("media_preview_success"))
        applyMediaResult(accountId, event, object);
    else if (event == QLatin1String("mark_seen_result")) {
        const QString chatId = trimmed(object, "chatId");
        if (chatId.isEmpty())
            return;
        // The service has confirmed the read, so the chat's pending entry is removed before the
        // notice goes out.
        run(QStringLiteral("DELETE FROM personal_pending_reads WHERE account_id=? AND chat_id=?"), {accountId, chatId});
        notify(accountId, QStringLiteral("read_receipt"), chatId);
    } else if (event == QLatin1String("request_error")) {
        if (request == QLatin1String("history")) {
            m_history.applyHistoryError(accountId, object);
        } else if (request == QLatin1String("avatar")) {
            // A refused avatar request leaves no picture to store, but its in-flight record must
            // go, or the chat would go on counting as having a request under way.
            const QString chatId = trimmed(object, "chatId");
            if (!chatId.isEmpty())
                m_context.inFlight.avatar.remove(InFlightRecords::key(accountId, chatId));
        } else if (request == QLatin1String("chat_action")) {
            // The service did not change the conversation, so neither does the store: its flags
            // stay as they were, whatever was asked.
            QString chat = trimmed(object, "target");
            // The target field wins over chatId, the same order as in applyChatActionResult, so a
            // refusal and a confirmation name the same conversation.
            if (chat.isEmpty())
                chat = trimmed(object, "chatId");
            if (!chat.isEmpty() && ConversationState::isChatAction(trimmed(object, "action")))
                notify(accountId, QStringLiteral("conversation_flags"), chat);
        } else if (request == QLatin1String("message_action")) {
            // A refused edit must not leave its text behind for a later answer. For a request id
            // with no kept text, remove does nothing.
            m_editTexts.remove(trimmed(object, "requestId"));
        }
    }
}

// Stores a live message first and tells the operator second. When storeMessageEvent answers false,
// there is no log entry, toast or notification.
void InboxEvents::applyMessageEvent(qint64 accountId, const QJsonObject &object, const EventLine &line)
{
    MessageStore::Read read;
    if (!m_messages.storeMessageEvent(accountId, object, line, &read))
        return;
    log("MESSAGE_STORED", accountId, QByteArrayView("Personal account message stored in local inbox."));
    // The operator's own message (the echo of a send, or one written on another device) is
    // nothing received: telling of a new message would be untrue.
    if (read.outgoing)
        return;
    emit m_context.toast(QStringLiteral("پیام جدید از حساب شخصی دریافت شد."), QStringLiteral("info"));
    const QJsonValue &payload = read.payload;
    // The names of each value, made once: every live message comes here.
    static const QStringList titleKeys{QStringLiteral("author_title"), QStringLiteral("authorTitle"),
                                       QStringLiteral("sender_name"),  QStringLiteral("senderName"),
                                       QStringLiteral("name"),         QStringLiteral("title")};
    static const QStringList bodyKeys{QStringLiteral("text"), QStringLiteral("message"), QStringLiteral("body"),
                                      QStringLiteral("caption")};
    QString title = JsonSearch::findString(payload, titleKeys);
    QString body = JsonSearch::findString(payload, bodyKeys);
    // The operator is still told when the payload names no sender or carries no text, as with a
    // bare media message: fixed wording then stands in for the missing part.
    if (title.isEmpty())
        title = QStringLiteral("پیام جدید روبیکا");
    if (body.isEmpty())
        body = QStringLiteral("پیام جدید دریافت شد.");
    emit m_context.personalNotification(accountId, title, body);
}

// The fields are handed over as they came, empty ones included, and an absent isSelf counts as
// false.
void InboxEvents::applyAvatarResult(qint64 accountId, const QJsonObject &object)
{
    m_avatars.storeResult(accountId, trimmed(object, "chatId"), trimmed(object, "avatarPath"),
                          object.value(QStringLiteral("isSelf")).toBool());
}

// Brings one reaction row in line with what the service confirmed or refused. The remove flag
// names the direction asked for, so an error event undoes that direction: a refused removal puts
// the operator's mark back and a refused addition takes it off.
void InboxEvents::applyReaction(qint64 accountId, const QString &event, const QJsonObject &object)
{
    const QString chatId = trimmed(object, "chatId");
    const QString messageId = trimmed(object, "messageId");
    const QString reactionId = trimmed(object, "reactionId");
    if (chatId.isEmpty() || messageId.isEmpty() || reactionId.isEmpty())
        return;
    const bool remove = object.value(QStringLiteral("remove")).toBool(false);
    // A missing count reads as 0, which the branches below treat as "no total given" and answer by
    // adjusting the stored number instead.
    const qint64 count = object.value(QStringLiteral("count")).toInteger(0);
    const qint64 nowSecs = now();
    const QVariantList key{accountId, chatId, messageId, reactionId};
    const QString where = QStringLiteral(" WHERE account_id=? AND remote_chat_id=? AND message_id=? AND reaction_id=?");
    // The %1 is filled per case with the count to use when the row already exists: the reported
    // total through excluded, or at least 1 from the stored value. With MAX(1, reaction_count), a
    // stored 4 stays 4, a stored 0 becomes 1, and a missing row is inserted with the bound count.
    const QString upsertMine = QStringLiteral(
        "INSERT INTO personal_message_reactions(account_id, remote_chat_id, message_id, reaction_id, reaction_count, "
        "mine, updated_at) VALUES(?,?,?,?,?,1,?) ON CONFLICT(account_id, remote_chat_id, message_id, reaction_id) "
        "DO UPDATE SET mine=1, reaction_count=%1, updated_at=excluded.updated_at");
    // Taking the operator's own reaction off a row leaves the others' reactions counted.
    auto dropMine = [&](const QString &condition) {
        // The new time is bound before the key because its placeholder stands in SET, ahead of
        // those in WHERE. A count of 3 becomes 2 and the row stays; a count of 1 becomes 0 and the
        // delete that follows removes the row.
        run(QStringLiteral("UPDATE personal_message_reactions SET reaction_count=MAX(0, reaction_count-1), mine=0, "
                           "updated_at=?") +
                where + condition,
            QVariantList{nowSecs} + key);
        run(QStringLiteral("DELETE FROM personal_message_reactions") + where +
                QStringLiteral(" AND reaction_count<=0 AND mine=0"),
            key);
    };

    if (event == QLatin1String("message_reaction_error")) {
        // The extra mine=1 condition below keeps a refused addition from lowering the count of a
        // row that does not carry the operator's mark.
        if (remove) // the removal was refused: the operator's reaction is back
            run(upsertMine.arg(QStringLiteral("MAX(1, reaction_count)")), key + QVariantList{1, nowSecs});
        else // the addition was refused
            dropMine(QStringLiteral(" AND mine=1"));
    } else if (!remove) {
        // Without a count the confirmation says only that the operator's reaction is there.
        if (count > 0)
            run(upsertMine.arg(QStringLiteral("excluded.reaction_count")), key + QVariantList{count, nowSecs});
        else
            run(upsertMine.arg(QStringLiteral("MAX(1, reaction_count)")), key + QVariantList{1, nowSecs});
    } else if (count < 1) {
        dropMine(QString());
    } else {
        // Here the service gave the total that remains without the operator's reaction, so it
        // replaces the stored count and nothing is subtracted.
        run(QStringLiteral("UPDATE personal_message_reactions SET reaction_count=?, mine=0, updated_at=?") + where,
            QVariantList{count, nowSecs} + key);
    }
    notify(accountId, QStringLiteral("reactions"), chatId);
}

// Old texts are swept out on the way in, so edits that never got an answer do not pile up. A blank
// id is refused, and a second text under the same id replaces the first.
void InboxEvents::rememberEditText(const QString &requestId, const QString &text)
{
    const QString id = requestId.trimmed();
    if (id.isEmpty())
        return;
    const qint64 nowSecs = now();
    for (auto it = m_editTexts.begin(); it != m_editTexts.end();) {
        // erase returns the iterator to the next entry, so the loop steps forward itself only when
        // it keeps one.
        if (nowSecs - it->keptAt > kEditTextKeptSecs)
            it = m_editTexts.erase(it);
        else
            ++it;
    }
    m_editTexts.insert(id, {text, nowSecs});
}

// Applies a confirmed edit, deletion or pin to the stored message and keeps the search index in
// step. An action of another name writes nothing but still raises the messages notice.
void InboxEvents::applyMessageAction(qint64 accountId, const QJsonObject &object)
{
    const QString chatId = trimmed(object, "chatId");
    const QString messageId = trimmed(object, "messageId");
    // Taken before the id check, so the text leaves the hash even if the answer turns out
    // unusable. The id is trimmed just as rememberEditText trims it; an unknown id gives an empty
    // text.
    const QString kept = m_editTexts.take(trimmed(object, "requestId")).text;
    if (chatId.isEmpty() || messageId.isEmpty())
        return;
    const QString action = trimmed(object, "action").toLower();
    const qint64 nowSecs = now();
    const QVariantList key{accountId, chatId, messageId};
    const QString where = QStringLiteral(" WHERE account_id=? AND remote_chat_id=? AND message_id=?");
    // The columns argument has to name three columns, since three values are read. An empty list
    // means that the query failed or no row matched.
    auto firstRow = [&](const QString &columns) {
        QSqlQuery query(db());
        if (exec(query,
                 QStringLiteral("SELECT %1 FROM personal_messages").arg(columns) + where +
                     QStringLiteral(" ORDER BY id LIMIT 1"),
                 key) &&
            query.next())
            return QVariantList{query.value(0), query.value(1), query.value(2)};
        return QVariantList{};
    };

    if (action == QLatin1String("edit")) {
        QString text = object.value(QStringLiteral("text")).toString();
        if (text.isEmpty())
            text = object.value(QStringLiteral("newText")).toString();
        // The bridge confirms an edit without its text: the one sent is kept by request id.
        if (text.isEmpty())
            text = kept;
        // Without any text the stored message is left alone, so an edit is never turned into an
        // empty message. The index and the preview are touched only when the update changed a row.
        if (!text.isEmpty() &&
            run(QStringLiteral("UPDATE personal_messages SET text=?, edited_at=?, raw_json=?") + where,
                QVariantList{text, nowSecs, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact))} +
                    key) > 0) {
            // The search index is keyed by the local row id and also wants the sender's name,
            // neither of which is taken from the answer, so the row is read back after the update.
            const QVariantList row = firstRow(QStringLiteral("id, sender_name, text"));
            if (!row.isEmpty())
                m_search.indexMessage(row.at(0).toLongLong(), accountId, chatId, row.at(2).toString(),
                                      row.at(1).toString());
            // When the edited message is the chat's last one, the list's preview line shows
            // the new text; an older message leaves the preview alone.
            run(QStringLiteral(
                    "UPDATE personal_conversations SET last_text=?, updated_at=? "
                    "WHERE account_id=? AND chat_id=? AND EXISTS (SELECT 1 FROM personal_messages m "
                    "WHERE m.account_id=? AND m.remote_chat_id=? AND m.message_id=? AND m.is_deleted=0 "
                    "AND m.sent_at>=personal_conversations.last_at AND NOT EXISTS (SELECT 1 FROM personal_messages n "
                    "WHERE n.account_id=m.account_id AND n.remote_chat_id=m.remote_chat_id AND n.is_deleted=0 "
                    "AND (n.sent_at>m.sent_at OR (n.sent_at=m.sent_at AND n.id>m.id))))"),
                QVariantList{text, nowSecs, accountId, chatId} + key);
        }
    } else if (action == QLatin1String("delete") || action == QLatin1String("delete_local")) {
        // The row stays as a marker with its text and media emptied, and both kinds of deletion
        // are stored alike. raw_json is not cleared, which is why InboxQueries::messages checks
        // is_deleted before it recovers media from it.
        if (run(QStringLiteral("UPDATE personal_messages SET is_deleted=1, delivery_status='deleted', text='', "
                               "media_json='', edited_at=?") +
                    where,
                QVariantList{nowSecs} + key) > 0) {
            // Only the id is needed; it is named three times because firstRow reads three columns.
            const QVariantList row = firstRow(QStringLiteral("id, id, id"));
            if (!row.isEmpty())
                m_search.unindexMessage(row.at(0).toLongLong());
        }
    } else if (action == QLatin1String("pin") || action == QLatin1String("unpin")) {
        run(QStringLiteral("UPDATE personal_messages SET is_pinned=?") + where,
            QVariantList{action == QLatin1String("pin") ? 1 : 0} + key);
    }
    notify(accountId, QStringLiteral("messages"), chatId);
}

// Writes a confirmed conversation flag. The action names are compared with their capitals, unlike
// the message actions, which are lowercased first.
void InboxEvents::applyChatActionResult(qint64 accountId, const QJsonObject &object)
{
    QString chat = trimmed(object, "target");
    if (chat.isEmpty())
        chat = trimmed(object, "chatId");
    if (chat.isEmpty())
        return;
    const QString action = trimmed(object, "action");
    QString change;
    // A conversation that already has a pin order keeps it, so a repeated Pin does not move it.
    // Otherwise it goes behind the account's others: with orders 1 and 4 taken it gets 5, and with
    // none pinned it gets 1.
    if (action == QLatin1String("Pin"))
        change =
            QStringLiteral("is_pinned=1, pin_order=CASE WHEN pin_order<>0 THEN pin_order ELSE "
                           "(SELECT COALESCE(MAX(pin_order), 0)+1 FROM personal_conversations WHERE account_id=?) END");
    else if (action == QLatin1String("Unpin"))
        change = QStringLiteral("is_pinned=0, pin_order=0");
    else if (action == QLatin1String("Archive"))
        change = QStringLiteral("is_archived=1");
    else if (action == QLatin1String("UnArchive"))
        change = QStringLiteral("is_archived=0");
    else if (action == QLatin1String("Mute"))
        change = QStringLiteral("is_muted=1");
    else if (action == QLatin1String("Unmute"))
        change = QStringLiteral("is_muted=0, mute_until=0");
    else
        return; // presence notices and anything else change nothing
    // The values must follow the order of the placeholders. Only the Pin text holds one of its
    // own, the account in its subquery, and that comes before the time.
    QVariantList values;
    if (action == QLatin1String("Pin"))
        values << accountId;
    values << now() << accountId << chat;
    run(QStringLiteral("UPDATE personal_conversations SET %1, updated_at=? WHERE account_id=? AND chat_id=?")
            .arg(change),
        values);
    notify(accountId, QStringLiteral("conversation_flags"), chat);
}

// Each outcome first clears the matching in-flight record, and a success then records the file in
// the media cache. Only previews go further and write the path into the stored messages.
void InboxEvents::applyMediaResult(qint64 accountId, const QString &event, const QJsonObject &object)
{
    InFlightRecords &inFlight = m_context.inFlight;
    const QString fileId = trimmed(object, "fileId");
    const QString path = trimmed(object, "path");
    const QString fileKey = InFlightRecords::key(accountId, fileId);
    if (event == QLatin1String("media_download_error")) {
        if (fileId.isEmpty())
            return;
        // Previews are tracked per quality under the suffixes |thumb and |full, so a failed
        // thumbnail leaves a full preview of the same file in flight. Other actions count as a
        // plain download.
        const QString action = trimmed(object, "action").toLower();
        if (action == QLatin1String("preview"))
            inFlight.mediaPreview.remove(fileKey + QStringLiteral("|thumb"));
        else if (action == QLatin1String("full_preview"))
            inFlight.mediaPreview.remove(fileKey + QStringLiteral("|full"));
        else
            inFlight.mediaDownload.remove(fileKey);
        return;
    }
    if (event == QLatin1String("media_download_success")) {
        if (fileId.isEmpty())
            return;
        inFlight.mediaDownload.remove(fileKey);
        m_mediaCache.recordDownload(accountId, fileId, path);
        return;
    }
    // media_preview_success
    const QString quality = trimmed(object, "quality").toLower();
    // Done before the path check below, so an answer without a path still ends the request. Any
    // quality other than full counts as the thumbnail.
    if (!fileId.isEmpty())
        inFlight.mediaPreview.remove(
            fileKey + (quality == QLatin1String("full") ? QStringLiteral("|full") : QStringLiteral("|thumb")));
    if (fileId.isEmpty() || path.isEmpty())
        return;
    m_mediaCache.recordPreview(accountId, fileId, path, quality);

    // The matching rows are collected first and the query ends with its block, so no select is
    // still open on personal_messages while the loop updates it.
    QList<QPair<qint64, QString>> named;
    {
        QSqlQuery query(db());
        // The file id is searched in the JSON text itself, so a descriptor is found whichever key
        // holds the id.
        if (!exec(
                query,
                QStringLiteral("SELECT id, media_json FROM personal_messages WHERE account_id=? AND media_json LIKE ? "
                               "AND is_deleted=0"),
                {accountId, QLatin1Char('%') + fileId + QLatin1Char('%')}))
            return;
        while (query.next())
            named.append({query.value(0).toLongLong(), query.value(1).toString()});
    }
    const QString pathKey =
        quality == QLatin1String("full") ? QStringLiteral("full_path") : QStringLiteral("preview_path");
    for (const auto &[id, media] : std::as_const(named)) {
        const QJsonDocument document = QJsonDocument::fromJson(media.toUtf8());
        // Text that is not a JSON object has no place for a path and stays as stored.
        if (!document.isObject())
            continue;
        QJsonObject descriptor = document.object();
        // The general path keys go, as they do in InboxQueries::attachMedia, and the new file is
        // named by quality instead. A full preview therefore does not overwrite the path of the
        // thumbnail.
        descriptor.remove(QStringLiteral("local_path"));
        descriptor.remove(QStringLiteral("localPath"));
        descriptor.remove(QStringLiteral("path"));
        descriptor.insert(pathKey, path);
        run(QStringLiteral("UPDATE personal_messages SET media_json=? WHERE id=? AND account_id=?"),
            {QString::fromUtf8(QJsonDocument(descriptor).toJson(QJsonDocument::Compact)), id, accountId});
    }
}
