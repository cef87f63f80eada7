/*
 * Turns rows of the personal inbox tables into JSON for the pages and works out whether their data
 * is stale. The two message readers select the same columns, build each row with messageRow and
 * reactionsOf, then let attachMedia fill in the cached file paths; SQL reads newest first and the
 * pages come out oldest first. The conversation and message readers call noteRead with an empty
 * text at the start and with the error on failure, so an empty list can be told from a failed
 * read. InboxQueries::messages also writes, when it restores a lost media descriptor.
 */
#include "inboxqueries.h"

#include "accountscontext.h"
#include "database/botsupport.h"
#include "jsonsearch.h"
#include "personalmediacache.h"

#include <QDebug>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>

// What the inbox page reads of the store: the conversation list, the newest and older pages of
// a conversation, its history bookkeeping, whether the chat list or the profiles want a
// refresh, the profiles and the unread count. Nothing here sends a command or raises a signal.

namespace {

// messageRow and both message readers fetch these by position, so a column added or moved here
// shifts their indexes. Position 10 is media_json, 13 is raw_json, 14 is is_deleted and 17 is the
// failure reason from the CASE.
const char kInboxMessageColumns[] = "id, remote_chat_id, message_id, sender_id, sender_name, text, message_type, "
                                    "direction, sent_at, is_read, media_json, delivery_status, client_request_id, "
                                    "raw_json, is_deleted, edited_at, is_pinned, "
                                    // A failed send keeps its reason on its outbox row.
                                    "CASE WHEN delivery_status='failed' AND client_request_id<>'' THEN "
                                    "COALESCE((SELECT last_error FROM personal_outbox WHERE "
                                    "request_id=personal_messages.client_request_id AND "
                                    "account_id=personal_messages.account_id LIMIT 1), '') ELSE '' END";

// The all-lowercase spelling is accepted only on request: the newest page uses it for stored
// descriptors, while older pages and the recovery from raw updates go without it.
QStringList fileIdKeys(bool withLower)
{
    QStringList keys{QStringLiteral("file_id"), QStringLiteral("fileId")};
    if (withLower)
        keys << QStringLiteral("fileid");
    keys << QStringLiteral("document_id") << QStringLiteral("documentId");
    return keys;
}

} // namespace

// An account id of 0 or less gives an empty list with no error noted, whereas an unusable database
// notes one.
QJsonArray InboxQueries::conversations(qint64 accountId, int limit, int offset) const
{
    noteRead(QString());
    if (accountId <= 0)
        return {};
    if (!dbUsable()) {
        noteRead(QStringLiteral("database unavailable"));
        return {};
    }
    // A limit of 0 becomes 1 and 900 becomes 500; a negative offset starts at the first row. Both
    // are plain bounded numbers by the time they are put into the SQL text.
    limit = qBound(1, limit, 500);
    offset = qMax(0, offset);
    QSqlQuery query(db());
    QString error;
    // Pinned conversations come first in their pin order, then the unarchived before the archived,
    // then the most recent. A conversation with no last message time is placed by its updated_at,
    // so it does not sink to the end as if it dated from 0. The inner count gives each
    // conversation its unread incoming messages.
    if (!exec(
            query,
            QStringLiteral("SELECT chat_id, title, avatar_thumbnail, chat_type, last_text, last_at, server_last_at, "
                           "last_history_sync_at, history_complete, sync_state, "
                           "(SELECT COUNT(*) FROM personal_messages m WHERE m.account_id=c.account_id "
                           "AND m.remote_chat_id=c.chat_id AND m.is_read=0 AND m.direction='incoming'), "
                           "draft_text, is_pinned, pin_order, is_archived, is_muted, mute_until, is_removed, is_hidden "
                           "FROM personal_conversations c WHERE account_id=? AND is_removed=0 AND is_hidden=0 "
                           "ORDER BY is_pinned DESC, pin_order ASC, is_archived ASC, "
                           "CASE WHEN last_at>0 THEN last_at ELSE updated_at END DESC LIMIT %1 OFFSET %2")
                .arg(limit)
                .arg(offset),
            {accountId}, &error)) {
        qWarning().noquote() << "[PersonalInbox] Read conversations failed:" << error;
        noteRead(error);
        return {};
    }
    QJsonArray rows;
    while (query.next()) {
        const QString chatId = query.value(0).toString();
        const QString title = query.value(1).toString();
        // A conversation without a title shows its chat id. message_type and sender_id are
        // constant empty strings because the query reads neither.
        rows.append(QJsonObject{{QStringLiteral("chat_id"), chatId},
                                {QStringLiteral("title"), title.isEmpty() ? chatId : title},
                                {QStringLiteral("avatar_thumbnail"), query.value(2).toString()},
                                {QStringLiteral("chat_type"), query.value(3).toString()},
                                {QStringLiteral("last_text"), query.value(4).toString()},
                                {QStringLiteral("message_type"), QString()},
                                {QStringLiteral("last_at"), query.value(5).toLongLong()},
                                {QStringLiteral("server_last_at"), query.value(6).toLongLong()},
                                {QStringLiteral("last_history_sync_at"), query.value(7).toLongLong()},
                                {QStringLiteral("history_complete"), query.value(8).toLongLong() != 0},
                                {QStringLiteral("sync_state"), query.value(9).toString()},
                                {QStringLiteral("unread"), query.value(10).toInt()},
                                {QStringLiteral("sender_id"), QString()},
                                {QStringLiteral("draft_text"), query.value(11).toString()},
                                {QStringLiteral("is_pinned"), query.value(12).toLongLong() != 0},
                                {QStringLiteral("pin_order"), query.value(13).toInt()},
                                {QStringLiteral("is_archived"), query.value(14).toLongLong() != 0},
                                {QStringLiteral("is_muted"), query.value(15).toLongLong() != 0},
                                {QStringLiteral("mute_until"), query.value(16).toLongLong()},
                                {QStringLiteral("is_removed"), query.value(17).toLongLong() != 0},
                                {QStringLiteral("is_hidden"), query.value(18).toLongLong() != 0}});
    }
    return rows;
}

// Returns a Result so that a failed read is not mistaken for an account with nothing hidden. An
// account id of 0 or less is a success with an empty list.
Result<QStringList> InboxQueries::hiddenConversationIds(qint64 accountId) const
{
    if (accountId <= 0)
        return QStringList();
    if (!dbUsable())
        return Result<QStringList>::failed(QStringLiteral("database unavailable"));
    QSqlQuery query(db());
    QString error;
    if (!exec(query, QStringLiteral("SELECT chat_id FROM personal_conversations WHERE account_id=? AND is_hidden<>0"),
              {accountId}, &error)) {
        qWarning().noquote() << "[PersonalInbox] Read hidden conversations failed:" << error;
        return Result<QStringList>::failed(error);
    }
    QStringList ids;
    while (query.next())
        ids.append(query.value(0).toString());
    // next() returns false both at the end of the rows and on an error midway. Without this check
    // a list cut short would pass as complete.
    if (BotSql::stepFailed(query)) {
        error = query.lastError().text();
        qWarning().noquote() << "[PersonalInbox] Read hidden conversations failed:" << error;
        return Result<QStringList>::failed(error);
    }
    return ids;
}

// Reads the reactions of the whole conversation in one query and groups them by message id, so the
// page needs no query per message. If ordered, the reactions of a message run from the least to
// the most recently updated. On failure the result is empty and the messages simply carry no
// reactions.
QHash<QString, QJsonArray> InboxQueries::reactionsOf(qint64 accountId, const QString &chatId, bool ordered) const
{
    QHash<QString, QJsonArray> byMessage;
    QSqlQuery query(db());
    if (!exec(query,
              QStringLiteral("SELECT message_id, reaction_id, reaction_count, mine FROM personal_message_reactions "
                             "WHERE account_id=? AND remote_chat_id=?") +
                  (ordered ? QStringLiteral(" ORDER BY updated_at ASC") : QString()),
              {accountId, chatId}))
        return {};
    while (query.next()) {
        const QString messageId = query.value(0).toString();
        if (messageId.isEmpty())
            continue;
        byMessage[messageId].append(QJsonObject{{QStringLiteral("reaction_id"), query.value(1).toString()},
                                                {QStringLiteral("count"), query.value(2).toInt()},
                                                {QStringLiteral("mine"), query.value(3).toLongLong() != 0}});
    }
    return byMessage;
}

// rows and media must run in parallel, with media holding the descriptor text of the row at the
// same position; the second loop indexes by row into lists sized by media. Each row gets its
// media_json here, as messageRow leaves it out.
void InboxQueries::attachMedia(qint64 accountId, QList<QJsonObject> &rows, const QStringList &media,
                               bool withFileIdLower)
{
    // Each descriptor is read once, and the cache is looked up once for the whole page.
    QList<QJsonObject> descriptors(media.size());
    QStringList fileIds(media.size());
    QStringList wanted;
    // A blank text, broken JSON or one that is not an object leaves its file id empty, and that
    // position keeps its place in the lists.
    for (qsizetype at = 0; at < media.size(); ++at) {
        if (media.at(at).trimmed().isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(media.at(at).toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            continue;
        descriptors[at] = document.object();
        fileIds[at] = JsonSearch::findString(descriptors.at(at), fileIdKeys(withFileIdLower)).trimmed();
        if (!fileIds.at(at).isEmpty())
            wanted.append(fileIds.at(at));
    }
    // The cache is not asked when no row names a file. Its answer is keyed by file id and quality,
    // as in "id|full" and "id|thumb".
    const QHash<QString, QString> cached =
        wanted.isEmpty() ? QHash<QString, QString>() : m_mediaCache.cachePaths(accountId, wanted);
    for (qsizetype at = 0; at < rows.size(); ++at) {
        // With no file id there is nothing to look up, so the stored text goes out exactly as it
        // was, unreadable text included.
        if (fileIds.at(at).isEmpty()) {
            rows[at].insert(QStringLiteral("media_json"), media.at(at));
            continue;
        }
        QJsonObject object = descriptors.at(at);
        // Paths kept under the general keys are dropped in favour of what the cache knows now. If
        // only "id|thumb" is cached, the row gains a preview_path and no full_path is added.
        object.remove(QStringLiteral("local_path"));
        object.remove(QStringLiteral("localPath"));
        object.remove(QStringLiteral("path"));
        const QString full = cached.value(fileIds.at(at) + QStringLiteral("|full"));
        if (!full.isEmpty())
            object.insert(QStringLiteral("full_path"), full);
        const QString preview = cached.value(fileIds.at(at) + QStringLiteral("|thumb"));
        if (!preview.isEmpty())
            object.insert(QStringLiteral("preview_path"), preview);
        rows[at].insert(QStringLiteral("media_json"),
                        QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
    }
}

// Builds the part of a row that both message readers share; the query must have selected
// kInboxMessageColumns and stand on a row. The media and raw texts are left to the callers.
QJsonObject InboxQueries::messageRow(QSqlQuery &query, qint64 accountId, const QHash<QString, QJsonArray> &reactions,
                                     bool withFileIdLower) const
{
    const QString messageId = query.value(2).toString();
    QJsonObject row{{QStringLiteral("id"), query.value(0).toLongLong()},
                    {QStringLiteral("chat_id"), query.value(1).toString()},
                    {QStringLiteral("message_id"), messageId},
                    {QStringLiteral("sender_id"), query.value(3).toString()},
                    {QStringLiteral("sender_name"), query.value(4).toString()},
                    {QStringLiteral("text"), query.value(5).toString()},
                    {QStringLiteral("message_type"), query.value(6).toString()},
                    {QStringLiteral("direction"), query.value(7).toString()},
                    {QStringLiteral("sent_at"), query.value(8).toLongLong()},
                    {QStringLiteral("is_read"), query.value(9).toLongLong() != 0},
                    {QStringLiteral("delivery_status"), query.value(11).toString()},
                    {QStringLiteral("client_request_id"), query.value(12).toString()},
                    {QStringLiteral("is_deleted"), query.value(14).toLongLong() != 0},
                    {QStringLiteral("edited_at"), query.value(15).toLongLong()},
                    {QStringLiteral("is_pinned"), query.value(16).toLongLong() != 0}};
    // The reactions and send_error keys are present only when there is something to tell, so a
    // reader has to allow for their absence.
    if (!messageId.isEmpty() && reactions.contains(messageId))
        row.insert(QStringLiteral("reactions"), reactions.value(messageId));
    if (const QString reason = query.value(17).toString().trimmed(); !reason.isEmpty())
        row.insert(QStringLiteral("send_error"), reason);
    return row;
}

// Gives a page counted back from the newest message: offset 0 with limit 30 is the latest 30,
// returned oldest first. A limit below 1 becomes 30 and one above 500 becomes 500.
QJsonArray InboxQueries::messages(qint64 accountId, const QString &chatIdIn, int limit, int offset)
{
    limit = limit < 1 ? 30 : qMin(limit, 500);
    offset = qMax(0, offset);
    const QString chatId = chatIdIn.trimmed();
    noteRead(QString());
    if (accountId < 1 || chatId.isEmpty())
        return {};
    QSqlQuery query(db());
    QString error;
    if (!exec(query,
              QStringLiteral("SELECT %1 FROM personal_messages WHERE account_id=? AND remote_chat_id=? "
                             "ORDER BY sent_at DESC, id DESC LIMIT %2 OFFSET %3")
                  .arg(QLatin1String(kInboxMessageColumns))
                  .arg(limit)
                  .arg(offset),
              {accountId, chatId}, &error)) {
        qWarning().noquote() << "[PersonalInbox] Read messages failed:" << error;
        noteRead(error);
        return {};
    }
    // The updated_at order is asked for here, while messagesBefore leaves the order open.
    const QHash<QString, QJsonArray> reactions = reactionsOf(accountId, chatId, true);
    struct Restored
    {
        qint64 id;
        QString media;
    };
    // Recovered descriptors are only noted during the loop and written once the select is
    // finished.
    QList<Restored> restored;
    QList<QJsonObject> rows;
    QStringList media;
    while (query.next()) {
        QJsonObject row = messageRow(query, accountId, reactions, true);
        QString rowMedia = query.value(10).toString();
        const QString raw = query.value(13).toString();
        const bool deleted = query.value(14).toLongLong() != 0;
        // A deleted message keeps its raw update, but its media are gone for good.
        if (!deleted && rowMedia.trimmed().isEmpty() && !raw.trimmed().isEmpty()) {
            // A descriptor lost on the way (an older build, an acknowledgement that carried
            // none) is taken back from the message's raw update when that names a file.
            const QJsonDocument document = QJsonDocument::fromJson(raw.toUtf8());
            // The whole raw update, not just its file part, becomes the descriptor. It is used
            // only if it is an object that names a file; otherwise the row keeps its blank media.
            if (document.isObject() && !JsonSearch::findString(document.object(), fileIdKeys(false)).isEmpty()) {
                const QString text = QString::fromUtf8(document.toJson(QJsonDocument::Compact));
                restored.append({row.value(QStringLiteral("id")).toInteger(), text});
                rowMedia = text;
            }
        }
        // Rows arrive newest first, and prepending turns them round. Both lists are prepended
        // together to stay parallel for attachMedia.
        rows.prepend(row);
        media.prepend(rowMedia);
    }
    // Closes the select before the cache lookup and the updates of the same table below.
    query.finish();
    attachMedia(accountId, rows, media, true);
    for (const Restored &entry : std::as_const(restored)) {
        QString error;
        // The media_json='' condition leaves alone a descriptor stored in the meantime, as well as
        // a column holding only spaces. What is written is the raw text, without the cached paths
        // that attachMedia put into the page's copy.
        const int changed = run(QStringLiteral("UPDATE personal_messages SET media_json=? WHERE id=? AND account_id=? "
                                               "AND media_json=''"),
                                {entry.media, entry.id, accountId}, &error);
        // A failed write is only logged, because the page already shows the recovered media; the
        // next read of the row can try again. Zero changed rows means the condition no longer held
        // and is not reported.
        if (changed < 0)
            qWarning().noquote() << "[PersonalInbox] Media recovery failed:" << entry.id << error;
        else if (changed > 0)
            qInfo().noquote() << "[PersonalInbox] Media metadata recovered:" << entry.id;
    }
    QJsonArray out;
    for (const QJsonObject &row : std::as_const(rows))
        out.append(row);
    return out;
}

// Pages backwards from the oldest message already shown, using its time and row id instead of an
// offset, so messages arriving meanwhile do not shift the page. After a message at time 1000 with
// id 42 come those sent before 1000 and those sent at 1000 with an id below 42.
QJsonArray InboxQueries::messagesBefore(qint64 accountId, const QString &chatIdIn, int limit, qint64 beforeSentAt,
                                        qint64 beforeDbId)
{
    const QString chatId = chatIdIn.trimmed();
    noteRead(QString());
    if (accountId < 1 || chatId.isEmpty() || beforeSentAt < 1)
        return {};
    limit = limit < 1 ? 50 : qMin(limit, 500);
    // Without a row id the largest number stands in, so every message at exactly beforeSentAt is
    // included and none sharing that time is lost.
    if (beforeDbId < 1)
        beforeDbId = std::numeric_limits<qint64>::max();
    QSqlQuery query(db());
    QString error;
    if (!exec(query,
              QStringLiteral("SELECT %1 FROM personal_messages WHERE account_id=? AND remote_chat_id=? "
                             "AND (sent_at<? OR (sent_at=? AND id<?)) ORDER BY sent_at DESC, id DESC LIMIT %2")
                  .arg(QLatin1String(kInboxMessageColumns))
                  .arg(limit),
              {accountId, chatId, beforeSentAt, beforeSentAt, beforeDbId}, &error)) {
        qWarning().noquote() << "[PersonalInbox] Read older messages failed:" << error;
        noteRead(error);
        return {};
    }
    const QHash<QString, QJsonArray> reactions = reactionsOf(accountId, chatId, false);
    QList<QJsonObject> rows;
    QStringList media;
    while (query.next()) {
        // Unlike the newest page, older pages do not recover missing descriptors from the raw
        // update.
        rows.prepend(messageRow(query, accountId, reactions, false));
        media.prepend(query.value(10).toString());
    }
    query.finish();
    attachMedia(accountId, rows, media, false);
    QJsonArray out;
    for (const QJsonObject &row : std::as_const(rows))
        out.append(row);
    return out;
}

// Compares what is stored of a conversation with what the server last reported, and judges from
// that whether its history should be fetched. The other values are handed out with the verdict.
QJsonObject InboxQueries::conversationSyncInfo(qint64 accountId, const QString &chatIdIn) const
{
    // This is the whole answer for an invalid account or blank chat id: a sync is wanted and
    // nothing is known. Keys added only further down, such as localMessageCount and syncRetryAt,
    // are then absent.
    QJsonObject info{{QStringLiteral("needsSync"), true},        {QStringLiteral("hasLocalMessages"), false},
                     {QStringLiteral("localNewestAt"), 0},       {QStringLiteral("localOldestAt"), 0},
                     {QStringLiteral("serverLastAt"), 0},        {QStringLiteral("lastHistorySyncAt"), 0},
                     {QStringLiteral("historyComplete"), false}, {QStringLiteral("syncState"), QStringLiteral("never")},
                     {QStringLiteral("syncAttempts"), 0},        {QStringLiteral("inFlight"), false}};
    const QString chatId = chatIdIn.trimmed();
    if (accountId < 1 || chatId.isEmpty())
        return info;

    qint64 serverLastAt = 0, lastSync = 0, retryAt = 0, startedAt = 0;
    int attempts = 0;
    bool complete = false;
    QString state = QStringLiteral("never"), oldestId, newestId, serverLastId, cursor;
    QSqlQuery row(db());
    // If the conversation has no row or the read fails, the starting values stay: state "never"
    // and all times 0, which makes a sync due.
    if (exec(row,
             QStringLiteral("SELECT server_last_at, last_history_sync_at, history_complete, sync_state, sync_attempts, "
                            "sync_retry_at, sync_started_at, oldest_message_id, newest_message_id, "
                            "server_last_message_id, history_next_cursor FROM personal_conversations "
                            "WHERE account_id=? AND chat_id=?"),
             {accountId, chatId}) &&
        row.next()) {
        serverLastAt = row.value(0).toLongLong();
        lastSync = row.value(1).toLongLong();
        complete = row.value(2).toLongLong() != 0;
        state = row.value(3).toString();
        attempts = row.value(4).toInt();
        retryAt = row.value(5).toLongLong();
        startedAt = row.value(6).toLongLong();
        oldestId = row.value(7).toString();
        newestId = row.value(8).toString();
        serverLastId = row.value(9).toString();
        cursor = row.value(10).toString();
    }
    row.finish();

    qint64 count = 0, newestAt = 0, oldestAt = 0;
    QSqlQuery local(db());
    // Outgoing messages still pending or unknown do not count towards the newest time, as they
    // could hide that the server is ahead. With the server at 1000, an incoming message at 900 and
    // a pending one at 1100, the newest is 900 and a sync is due. The oldest time and the count
    // take in all messages.
    if (exec(local,
             QStringLiteral("SELECT COUNT(*), COALESCE(MAX(CASE WHEN direction='incoming' OR delivery_status NOT IN "
                            "('pending','unknown') THEN sent_at END), 0), COALESCE(MIN(sent_at), 0) "
                            "FROM personal_messages WHERE account_id=? AND remote_chat_id=?"),
             {accountId, chatId}) &&
        local.next()) {
        count = local.value(0).toLongLong();
        newestAt = local.value(1).toLongLong();
        oldestAt = local.value(2).toLongLong();
    }
    local.finish();

    const qint64 nowSecs = now();
    const bool ageKnown = lastSync > 0;
    const qint64 age = nowSecs - lastSync;
    bool due;
    // After an error, both the retry time must have come and more than 30 seconds must have passed
    // since the last sync. With retryAt 1000 and a last sync at 990, it is not yet due at 1010 but
    // is at 1021. Otherwise it is due when nothing is stored, the server is ahead, no sync is
    // recorded, or the last one is 600 seconds old.
    if (state == QLatin1String("error"))
        due = retryAt <= nowSecs && (!ageKnown || age > 30);
    else
        due = count == 0 || serverLastAt > newestAt || lastSync <= 0 || !ageKnown || age >= 600;
    // The key is built from account and chat. A request already under way turns needsSync off, so
    // the caller is not told to start a second one.
    const bool inFlight = m_context.inFlight.history.contains(InFlightRecords::key(accountId, chatId));

    info.insert(QStringLiteral("needsSync"), due && !inFlight);
    info.insert(QStringLiteral("hasLocalMessages"), count > 0);
    info.insert(QStringLiteral("localMessageCount"), count);
    info.insert(QStringLiteral("localNewestAt"), newestAt);
    info.insert(QStringLiteral("localOldestAt"), oldestAt);
    info.insert(QStringLiteral("serverLastAt"), serverLastAt);
    info.insert(QStringLiteral("lastHistorySyncAt"), lastSync);
    info.insert(QStringLiteral("historyComplete"), complete);
    info.insert(QStringLiteral("syncState"), state);
    info.insert(QStringLiteral("syncAttempts"), attempts);
    info.insert(QStringLiteral("syncRetryAt"), retryAt);
    info.insert(QStringLiteral("syncStartedAt"), startedAt);
    info.insert(QStringLiteral("oldestMessageId"), oldestId);
    info.insert(QStringLiteral("newestMessageId"), newestId);
    info.insert(QStringLiteral("serverLastMessageId"), serverLastId);
    info.insert(QStringLiteral("historyNextCursor"), cursor);
    info.insert(QStringLiteral("inFlight"), inFlight);
    return info;
}

// Any doubt counts as a need: an invalid id, an unusable database, a failed read or an account of
// another provider type all answer true.
bool InboxQueries::chatsNeedSync(qint64 id, int maxAgeSeconds) const
{
    if (id <= 0 || !dbUsable())
        return true;
    QSqlQuery query(db());
    if (!exec(query,
              QStringLiteral("SELECT personal_chats_sync_at, personal_chats_sync_state, personal_chats_sync_retry_at "
                             "FROM communication_accounts WHERE id=? AND provider_type='rubika_user_account'"),
              {id}) ||
        !query.next())
        return true;
    const qint64 syncAt = query.value(0).toLongLong();
    const QString state = query.value(1).toString();
    const qint64 nowSecs = now();
    // A refresh already running is not doubled. After an error the answer stays false until the
    // stored retry time, and from then on the age decides as usual.
    if (state == QLatin1String("syncing"))
        return false;
    if (state == QLatin1String("error") && nowSecs < query.value(2).toLongLong())
        return false;
    // The caller's age is held between 30 seconds and an hour: 5 becomes 30 and 7200 becomes 3600.
    // With 60 and a sync at 1000, the answer is false at 1059 and true at 1060.
    const int maxAge = qBound(30, maxAgeSeconds, 3600);
    return syncAt < 1 || nowSecs - syncAt >= maxAge;
}

// Profiles come most recently updated first. A failed read gives the same empty list as an account
// without profiles, and no error is noted.
QJsonArray InboxQueries::profiles(qint64 accountId) const
{
    if (accountId <= 0 || !dbUsable())
        return {};
    QSqlQuery query(db());
    if (!exec(query,
              QStringLiteral("SELECT guid, display_name, username, phone, avatar_path, profile_version, updated_at "
                             "FROM personal_profiles WHERE account_id=? ORDER BY updated_at DESC"),
              {accountId}))
        return {};
    QJsonArray rows;
    while (query.next())
        rows.append(QJsonObject{{QStringLiteral("guid"), query.value(0).toString()},
                                {QStringLiteral("display_name"), query.value(1).toString()},
                                {QStringLiteral("username"), query.value(2).toString()},
                                {QStringLiteral("phone"), query.value(3).toString()},
                                {QStringLiteral("avatar_path"), query.value(4).toString()},
                                {QStringLiteral("profile_version"), query.value(5).toString()},
                                {QStringLiteral("updated_at"), query.value(6).toLongLong()}});
    return rows;
}

// True as soon as one listed conversation has no real title, meaning blank or equal to its chat
// id, and no profile supplies a display name or username for it. In contrast to chatsNeedSync, an
// unusable database or a failed read answers false.
bool InboxQueries::profilesNeedSync(qint64 accountId) const
{
    if (accountId <= 0 || !dbUsable())
        return false;
    QSqlQuery query(db());
    return exec(query,
                QStringLiteral("SELECT 1 FROM personal_conversations c WHERE c.account_id=? AND c.is_removed=0 "
                               "AND c.is_hidden=0 AND (TRIM(c.title)='' OR TRIM(c.title)=TRIM(c.chat_id)) "
                               "AND NOT EXISTS (SELECT 1 FROM personal_profiles p WHERE p.account_id=c.account_id "
                               "AND p.guid=c.chat_id AND (TRIM(p.display_name)<>'' OR TRIM(p.username)<>'')) LIMIT 1"),
                {accountId}) &&
           query.next();
}

// An account id of 0 or less counts the unread incoming messages of all accounts together. A
// failed query gives 0, the same as nothing unread.
int InboxQueries::unreadCount(qint64 accountId) const
{
    QSqlQuery query(db());
    const QString all =
        QStringLiteral("SELECT COUNT(*) FROM personal_messages WHERE is_read=0 AND direction='incoming'");
    const bool ran =
        accountId > 0 ? exec(query, all + QStringLiteral(" AND account_id=?"), {accountId}) : exec(query, all, {});
    return ran && query.next() ? query.value(0).toInt() : 0;
}
