/*
 * Decides whether a chat list is due, asks the bridge for it and merges the answer into the stored
 * rows. requestPersonalChats() marks the sync as started before it sends the command;
 * applyChatsResult() later takes the answer, has storeChatList() write it in one transaction, and
 * closes the sync through finishChatListSync(). The state lives twice: in the in-flight records,
 * which stop a second request and feed the watchdog, and in the personal_chats_sync columns of the
 * account row, which hold the retry time and the last success. A sync that was started has to
 * reach finishChatListSync(), or its in-flight entry blocks further requests.
 */
#include "chatlistsync.h"

#include "accountscontext.h"
#include "accounttime.h"
#include "database/botsupport.h"
#include "jsonsearch.h"
#include "sqlstatement.h"

#include <QDebug>
#include <QJsonDocument>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

// The chat list of a personal account: when a sync may start, the "get_chats" or
// "get_chats_updates" command, the store of one "chats_result" into the conversations and
// profiles, and the completion that records the sync on the account row.

namespace {

using JsonSearch::findInteger;
using JsonSearch::findString;

// The lists below name the spellings accepted for one field each, as answers may use snake case or
// camel case.
const QStringList kChatIdKeys{QStringLiteral("object_guid"), QStringLiteral("objectGuid"), QStringLiteral("guid"),
                              QStringLiteral("chat_id"), QStringLiteral("chatId")};
const QStringList kAbsIdKeys{QStringLiteral("object_guid"), QStringLiteral("objectGuid"), QStringLiteral("guid")};
const QStringList kTitleKeys{QStringLiteral("title"), QStringLiteral("name"), QStringLiteral("username")};
const QStringList kProfileTitleKeys{QStringLiteral("title"), QStringLiteral("name")};
const QStringList kUsernameKeys{QStringLiteral("username"), QStringLiteral("user_name"), QStringLiteral("userName")};
const QStringList kPhoneKeys{QStringLiteral("phone"), QStringLiteral("phone_number"), QStringLiteral("phoneNumber")};
const QStringList kAvatarKeys{QStringLiteral("avatar_thumbnail"), QStringLiteral("avatarThumbnail")};
const QStringList kVersionKeys{QStringLiteral("version"), QStringLiteral("updated_at"), QStringLiteral("updatedAt")};
const QStringList kLastTextKeys{QStringLiteral("text"), QStringLiteral("message"), QStringLiteral("body"),
                                QStringLiteral("caption"), QStringLiteral("title")};
const QStringList kTimeKeys{QStringLiteral("time"), QStringLiteral("timestamp"), QStringLiteral("sent_at"),
                            QStringLiteral("date")};
const QStringList kTypeKeys{QStringLiteral("type")};
const QStringList kElementTypeKeys{QStringLiteral("type"), QStringLiteral("object_type")};
const QStringList kFirstNameKeys{QStringLiteral("first_name"), QStringLiteral("firstName")};
const QStringList kLastNameKeys{QStringLiteral("last_name"), QStringLiteral("lastName")};

// These texts end up in the account row's personal_chats_sync_error.
const QString kSyncWriteFailed = QStringLiteral("ارسال درخواست فهرست گفتگوها ناموفق بود.");
const QString kStoreFailed = QStringLiteral("ذخیره فهرست گفتگوها در پایگاه داده ناموفق بود.");

// An empty array does not end the search: with "chats" empty and "updates" filled, "updates" is
// returned. The arrays are not merged; the first one with content wins.
QJsonArray firstNonEmptyArray(const QJsonObject &object, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isArray() && !value.toArray().isEmpty())
            return value.toArray();
    }
    return {};
}

// The trim removes the space left over when one of the two names is missing. With both missing the
// result is empty, which storeChatList() takes as "no name" and falls back to the title.
QString fullName(const QJsonObject &profile)
{
    if (profile.isEmpty())
        return {};
    return (findString(profile, kFirstNameKeys) + QLatin1Char(' ') + findString(profile, kLastNameKeys)).trimmed();
}

// The snake case key wins whenever it is present, even with a null value; the camel case one is
// read only when the other is absent.
QJsonValue avatarCandidate(const QJsonObject &object)
{
    return object.contains(QStringLiteral("avatar_thumbnail")) ? object.value(QStringLiteral("avatar_thumbnail"))
                                                               : object.value(QStringLiteral("avatarThumbnail"));
}

// An avatar given as a text, or as an object or array holding its address or data.
QString avatarOf(const QJsonObject &absObject, const QJsonObject &profile)
{
    // The chat's own object comes first. The profile is asked only when that holds no text, object
    // or array; an empty text counts as found and does not lead to the profile.
    QJsonValue candidate = avatarCandidate(absObject);
    if (!candidate.isString() && !candidate.isObject() && !candidate.isArray())
        candidate = avatarCandidate(profile);
    QString avatar;
    if (candidate.isString())
        avatar = candidate.toString().trimmed();
    else if (candidate.isObject() || candidate.isArray())
        avatar = findString(candidate, {QStringLiteral("url"), QStringLiteral("file_url"), QStringLiteral("fileUrl"),
                                        QStringLiteral("base64"), QStringLiteral("data"), QStringLiteral("thumbnail"),
                                        QStringLiteral("image"), QStringLiteral("image_data"),
                                        QStringLiteral("imageData"), QStringLiteral("content")});
    // A script object turned into text, or JSON kept as text, is no picture. Returning empty makes
    // the upsert keep the avatar already stored.
    if (avatar == QLatin1String("[object Object]") || avatar.startsWith(QLatin1Char('{')))
        return {};
    return avatar;
}

} // namespace

// An empty value in the answer means "not told", so each text column keeps what it has unless the
// new one is filled. Only updated_at is always replaced. The binds follow the column list.
const char ChatListSync::kUpsertChatListProfile[] =
    "INSERT INTO personal_profiles(account_id, guid, display_name, username, phone, avatar_path, "
    "profile_version, updated_at) VALUES(?,?,?,?,?,?,?,?) ON CONFLICT(account_id, guid) DO UPDATE SET "
    "display_name=CASE WHEN excluded.display_name<>'' THEN excluded.display_name ELSE display_name END, "
    "username=CASE WHEN excluded.username<>'' THEN excluded.username ELSE username END, "
    "phone=CASE WHEN excluded.phone<>'' THEN excluded.phone ELSE phone END, "
    "avatar_path=CASE WHEN excluded.avatar_path<>'' THEN excluded.avatar_path ELSE avatar_path END, "
    "profile_version=CASE WHEN excluded.profile_version<>'' THEN excluded.profile_version "
    "ELSE profile_version END, updated_at=excluded.updated_at";

// Empty texts and zero times leave the stored values alone, but a time above zero replaces the
// stored one even when it is smaller: 500 becomes 400, while 0 leaves 500. A listed chat gets
// is_removed=0, which brings back one that was removed earlier. The draft is set to empty only for
// a new row; an update does not touch it, so text the operator has typed survives a sync. The
// message time is bound twice, as last_at and as server_last_at.
const char ChatListSync::kUpsertChatListConversation[] =
    "INSERT INTO personal_conversations(account_id, chat_id, title, avatar_thumbnail, chat_type, last_text, "
    "last_at, updated_at, draft_text, server_last_at) VALUES(?,?,?,?,?,?,?,?,'',?) "
    "ON CONFLICT(account_id, chat_id) DO UPDATE SET "
    "title=CASE WHEN excluded.title<>'' THEN excluded.title ELSE title END, "
    "avatar_thumbnail=CASE WHEN excluded.avatar_thumbnail<>'' THEN excluded.avatar_thumbnail "
    "ELSE avatar_thumbnail END, "
    "chat_type=CASE WHEN excluded.chat_type<>'' THEN excluded.chat_type ELSE chat_type END, "
    "last_text=CASE WHEN excluded.last_text<>'' THEN excluded.last_text ELSE last_text END, "
    "last_at=CASE WHEN excluded.last_at>0 THEN excluded.last_at ELSE last_at END, "
    "server_last_at=CASE WHEN excluded.server_last_at>0 THEN excluded.server_last_at ELSE server_last_at END, "
    "is_removed=0, updated_at=excluded.updated_at";

// Returns true when a sync is under way or its command was sent, false when none is due or it
// could not be started. With force the state, back-off and age checks on the row are skipped, but
// not the check for a sync already in flight.
bool ChatListSync::requestPersonalChats(qint64 id, bool force)
{
    if (id <= 0 || !dbUsable())
        return false;
    InFlightRecords &inFlight = m_context.inFlight;
    // Tested before force is looked at, so that even a forced call does not send a second command
    // while the first is waiting.
    if (inFlight.chatListSync.contains(id))
        return true;
    const qint64 nowSecs = now();
    // The time in memory is set when a command is sent, the one on the row when a list was stored.
    // The later of the two counts, so a restart, which loses the first, still finds the second.
    qint64 last = inFlight.lastChatListSyncAt.value(id);

    QSqlQuery query(db());
    if (!exec(query,
              QStringLiteral("SELECT personal_chats_sync_at, personal_chats_sync_state, personal_chats_sync_retry_at "
                             "FROM communication_accounts WHERE id=? AND provider_type='rubika_user_account'"),
              {id}))
        return false; // not knowing the state is no reason to ask again
    QString state;
    qint64 retryAt = 0;
    if (query.next()) {
        last = qMax(last, query.value(0).toLongLong());
        state = query.value(1).toString();
        retryAt = query.value(2).toLongLong();
    }
    // Releases the SELECT before the update of the same row below, as an unfinished read would
    // keep its lock.
    query.finish();
    if (!force) {
        if (state == QLatin1String("syncing"))
            return true;
        // After a failure at 1000 the row says retry at 1030: a call at 1029 is refused, one at
        // 1030 passes.
        if (state == QLatin1String("error") && nowSecs < retryAt)
            return false;
        // Together with the 120 s below, an unforced call does nothing for a list under 60 s old,
        // asks for changes from 60 to 120 s, and fetches the whole list after that or when none
        // was ever stored.
        if (last > 0 && nowSecs - last < 60)
            return false;
    }

    // Marked before the command goes out, so that a failure to send has a started sync to close.
    markChatListSyncStarted(id);
    // The bridge asks the service for the changes of the last 150 s; an older list is fetched whole.
    const bool delta = last > 0 && nowSecs - last <= 120;
    const QString requestId = m_context.registerPendingRequest(id, QStringLiteral("chats"));
    const QJsonObject command{
        {QStringLiteral("command"), delta ? QStringLiteral("get_chats_updates") : QStringLiteral("get_chats")},
        {QStringLiteral("accountId"), id},
        {QStringLiteral("delta"), delta},
        {QStringLiteral("requestId"), requestId}};
    // The time is noted only for a command that was sent; a failed send must not make the list
    // look recent.
    if (m_context.sendBridgeCommand(command)) {
        inFlight.lastChatListSyncAt.insert(id, nowSecs);
        return true;
    }
    // Without this the request would stay pending and be logged as timed out later, although it
    // never left.
    m_context.forgetPendingRequest(requestId);
    finishChatListSync(id, false, kSyncWriteFailed);
    return false;
}

// Opens a sync in both places. The in-flight time is what the watchdog measures its 120 s from.
// Attempts go up here and return to 0 only when a sync succeeds, so they count the tries since the
// last success.
void ChatListSync::markChatListSyncStarted(qint64 id)
{
    if (id <= 0)
        return;
    const qint64 nowSecs = now();
    m_context.inFlight.chatListSync.insert(id, nowSecs);
    run(QStringLiteral("UPDATE communication_accounts SET personal_chats_sync_state='syncing', "
                       "personal_chats_sync_started_at=?, "
                       "personal_chats_sync_attempts=personal_chats_sync_attempts+1, personal_chats_sync_error='', "
                       "updated_at=? WHERE id=? AND provider_type='rubika_user_account'"),
        {nowSecs, nowIso(), id});
}

// Gives the number of conversations written, or a failure when the database is closed, the
// conversation statement cannot be prepared or the commit fails. An account id below 1 is not a
// failure: it stores nothing and gives 0.
Result<int> ChatListSync::storeChatList(qint64 accountId, const QJsonObject &result)
{
    if (accountId < 1)
        return 0;
    if (!dbUsable())
        return Result<int>::failed(QStringLiteral("database_not_open"));
    const qint64 nowSecs = now();
    BotSql::ImmediateTransaction transaction(db());
    // If the transaction cannot begin, the rows are written all the same and the commit below is
    // skipped.
    const bool began = transaction.begin();

    const QJsonArray chats = firstNonEmptyArray(result, {"chats", "chat_list", "chat_updates", "updates"});

    // Removals first: a conversation both removed and listed in one answer stays listed.
    QSet<QString> removed;
    // Unlike the chat arrays, these are all read and joined, with the set dropping duplicates. An
    // element may be a bare id or an object that holds one; one without an id is ignored.
    for (const char *key : {"removed_chats", "deleted_chats", "removed", "deleted_chat_ids", "deleted_ids"}) {
        for (const QJsonValue &element : result.value(QLatin1String(key)).toArray()) {
            QString id;
            if (element.isString())
                id = element.toString().trimmed();
            else if (element.isObject())
                id = findString(element, {QStringLiteral("object_guid"), QStringLiteral("objectGuid"),
                                          QStringLiteral("chat_id"), QStringLiteral("chatId"), QStringLiteral("guid")});
            if (!id.isEmpty())
                removed.insert(id);
        }
    }
    // Users of the answer by guid, so that each chat finds its profile without a search. If a guid
    // comes twice, the later entry stays.
    QHash<QString, QJsonObject> users;
    for (const QJsonValue &element : result.value(QLatin1String("user_abs_objects")).toArray()) {
        const QJsonObject user = element.toObject();
        const QString key = findString(user, {QStringLiteral("object_guid"), QStringLiteral("objectGuid")});
        if (!key.isEmpty())
            users.insert(key, user);
    }

    int written = 0;
    {
        // The statements go before the commit: a statement left stepping would hold it up.
        NativeStatement remove(db(), "UPDATE personal_conversations SET is_removed=1, updated_at=? "
                                     "WHERE account_id=? AND chat_id=?");
        NativeStatement readProfile(db(), "SELECT display_name, username, phone, avatar_path FROM personal_profiles "
                                          "WHERE account_id=? AND guid=?");
        NativeStatement upsertProfile(db(), ChatListSync::kUpsertChatListProfile);
        NativeStatement upsertChat(db(), ChatListSync::kUpsertChatListConversation);
        // Without this statement no conversation can be stored, so the answer counts as failed.
        // Leaving here skips the commit.
        if (!upsertChat.isValid()) {
            const QString error = upsertChat.errorText();
            return Result<int>::failed(error);
        }

        // The row is only flagged, so its history and draft stay, and a later listing shows it
        // again.
        for (const QString &id : std::as_const(removed))
            remove.run({nowSecs, accountId, id});

        for (const QJsonValue &value : chats) {
            const QJsonObject element = value.toObject();
            const QJsonObject absObject = element.value(QLatin1String("abs_object")).toObject();
            // The id may stand on the element or only in its abs_object. An element with neither
            // has no row to go to and is skipped.
            QString chatId = findString(element, kChatIdKeys);
            if (chatId.isEmpty())
                chatId = findString(absObject, kAbsIdKeys);
            if (chatId.isEmpty())
                continue;

            // The profile sent with the answer is preferred; otherwise the stored one takes its
            // place in the same shape, so the code below need not tell them apart. A stored
            // profile has its name under "title" and no first or last name, so fullName() gives
            // empty for it. Writing it back changes no more than its update time.
            QJsonObject profile = users.value(chatId);
            if (profile.isEmpty() && readProfile.run({accountId, chatId}) && readProfile.next())
                profile = {{QStringLiteral("title"), readProfile.text(0)},
                           {QStringLiteral("username"), readProfile.text(1)},
                           {QStringLiteral("phone"), readProfile.text(2)},
                           {QStringLiteral("avatar_thumbnail"), readProfile.text(3)}};
            const QString name = fullName(profile);
            if (!profile.isEmpty())
                upsertProfile.run({accountId, chatId, name.isEmpty() ? findString(profile, kProfileTitleKeys) : name,
                                   findString(profile, kUsernameKeys), findString(profile, kPhoneKeys),
                                   findString(profile, kAvatarKeys), findString(profile, kVersionKeys), nowSecs});

            // The title is looked for in the element, then in abs_object, then as the user's full
            // name, then in the profile. A title equal to the chat id is treated like a missing
            // one, since it tells the reader nothing: for chat "u1" titled "u1" whose user has the
            // first name "Sara", "Sara" is stored. If all are empty, the upsert keeps the title of
            // an existing row.
            QString title = findString(element, kTitleKeys);
            if (title.isEmpty())
                title = findString(absObject, kProfileTitleKeys);
            if (title.isEmpty() || title == chatId) {
                if (!name.isEmpty())
                    title = name;
                if (title.isEmpty() || title == chatId)
                    title = findString(profile, kTitleKeys);
            }

            // The camel case form is taken when "last_message" is missing or not an object. A chat
            // without a last message keeps its stored preview and time, as the upsert passes over
            // empty and zero values.
            const QJsonValue last = element.value(QLatin1String("last_message")).isObject()
                                        ? element.value(QLatin1String("last_message"))
                                        : element.value(QLatin1String("lastMessage"));
            const qint64 lastAt = findInteger(last, kTimeKeys);
            QString type = findString(absObject, kTypeKeys);
            if (type.isEmpty())
                type = findString(element, kElementTypeKeys);
            // A row that fails is left out of the count and does not stop the chats after it.
            if (upsertChat.run({accountId, chatId, title.trimmed(), avatarOf(absObject, profile), type,
                                findString(last, kLastTextKeys), lastAt, nowSecs, lastAt}))
                ++written;
        }
    }

    // The rows count as stored only once the commit went through; a failed one is reported so that
    // the caller does not mark the list fresh.
    if (began && !transaction.commit()) {
        qWarning().noquote() << "[PersonalInbox] Chat-list transaction commit failed:" << transaction.errorText();
        return Result<int>::failed(transaction.errorText());
    }
    return written;
}

// Takes one "chats_result" event, whose list is JSON held as text in "resultJson". The account's
// own name and picture are updated whether or not the list could be stored; the sync then ends as
// fresh or as an error.
void ChatListSync::applyChatsResult(qint64 accountId, const QJsonObject &event)
{
    const QJsonDocument document =
        QJsonDocument::fromJson(event.value(QStringLiteral("resultJson")).toString().toUtf8());
    if (!document.isObject())
        return; // the watchdog ends the sync
    const QJsonObject result = document.object();
    const Result<int> stored = storeChatList(accountId, result);

    const QString myGuid = result.value(QStringLiteral("my_guid")).toString();
    const QString myAvatar = result.value(QStringLiteral("my_avatar_base64")).toString();
    const QString myUsername = result.value(QStringLiteral("my_username")).toString().trimmed();
    // Shared end of the updates below. Its id placeholder comes last, so accountId has to be the
    // last value bound.
    const QString accountRow = QStringLiteral(" WHERE id=? AND provider_type='rubika_user_account'");
    if (!myUsername.isEmpty())
        run(QStringLiteral("UPDATE communication_accounts SET profile_username=?") + accountRow,
            {myUsername, accountId});
    if (!myAvatar.isEmpty())
        run(QStringLiteral("UPDATE communication_accounts SET profile_avatar=?") + accountRow, {myAvatar, accountId});
    // The account's own entry among the users serves only as a fallback picture, used when the
    // answer has no "my_avatar_base64". The guid is needed to find that entry, and the loop ends
    // at it.
    if (!myGuid.isEmpty()) {
        for (const QJsonValue &element : result.value(QStringLiteral("user_abs_objects")).toArray()) {
            if (findString(element, {QStringLiteral("object_guid"), QStringLiteral("objectGuid")}) != myGuid)
                continue;
            const QString thumb =
                findString(element, {QStringLiteral("avatar_thumbnail"), QStringLiteral("avatarThumbnail")});
            if (myAvatar.isEmpty() && !thumb.isEmpty())
                run(QStringLiteral("UPDATE communication_accounts SET profile_avatar=?") + accountRow,
                    {thumb, accountId});
            break;
        }
    }

    if (!stored.ok()) {
        // Nothing of the answer stayed: the list is not fresh and is fetched again after the
        // error back-off, as changes since the last stored list (whole when that is old).
        m_context.inFlight.lastChatListSyncAt.remove(accountId);
        // Also sets the retry time 30 s ahead, which unforced requests respect.
        finishChatListSync(accountId, false, kStoreFailed);
        log(QStringLiteral("CHATS_STORE_FAILED"), accountId,
            QStringLiteral("Chat-list answer could not be stored; sync left in error for a retry. error=%1")
                .arg(stored.error().left(300)));
        notify(accountId, QStringLiteral("sync_error"), QString());
        m_context.scheduleDataChanged();
        return;
    }

    const qint64 nowSecs = now();
    const QString cursor =
        findString(result, {QStringLiteral("next_start_id"), QStringLiteral("nextStartId"), QStringLiteral("next_id"),
                            QStringLiteral("nextId"), QStringLiteral("cursor"), QStringLiteral("next_cursor"),
                            QStringLiteral("nextCursor")});
    // Replaces the time of sending with that of storing, so the 60 s and 120 s are measured from
    // the stored list.
    m_context.inFlight.lastChatListSyncAt.insert(accountId, nowSecs);
    // Closes the sync and resets the attempts; the update after it adds what finishChatListSync()
    // does not write, the time of success and the cursor. The cursor is bound twice, once for the
    // test and once as the value, and an empty one leaves the old cursor in place.
    finishChatListSync(accountId, true, QString());
    run(QStringLiteral(
            "UPDATE communication_accounts SET personal_chats_sync_at=?, personal_chats_sync_state='fresh', "
            "personal_chats_sync_started_at=0, personal_chats_sync_retry_at=0, personal_chats_sync_error='', "
            "personal_update_cursor=CASE WHEN ?<>'' THEN ? ELSE personal_update_cursor END, updated_at=?") +
            accountRow,
        {nowSecs, cursor, cursor, nowIso(), accountId});
    log(QStringLiteral("CHATS_STORED"), accountId,
        QStringLiteral("Stored/updated %1 server conversations; persistent chat-list sync timestamp refreshed.")
            .arg(stored.value()));
    // Sent after the rows are written, so that a page reading on the signal finds the new list.
    notify(accountId, QStringLiteral("conversations"), QString());
    m_context.scheduleDataChanged();
}

// The one way a sync ends, for success, a failed send, a failed store or a timeout. It does not
// set personal_chats_sync_at, so a failure leaves the time of the last good list as it was.
void ChatListSync::finishChatListSync(qint64 accountId, bool success, const QString &error)
{
    if (accountId <= 0)
        return;
    // Dropped before the database is looked at: with the connection closed the row cannot be
    // updated, but the account must still be free to sync again.
    m_context.inFlight.chatListSync.remove(accountId);
    QSqlDatabase db = m_context.connection;
    if (!db.isValid() || !db.isOpen())
        return;
    const qint64 now = m_context.clock().nowSecs();
    // Success clears the retry time and the attempts. A failure at 1000 sets the retry to 1030 and
    // keeps the attempts counted so far. The error text is cut to 500 characters.
    SqlStatement::run(
        db,
        QStringLiteral(
            "UPDATE communication_accounts SET personal_chats_sync_state=?, personal_chats_sync_started_at=0, "
            "personal_chats_sync_retry_at=?, personal_chats_sync_error=?, "
            "personal_chats_sync_attempts=CASE WHEN ? THEN 0 ELSE personal_chats_sync_attempts END, updated_at=? "
            "WHERE id=? AND provider_type='rubika_user_account'"),
        {success ? QStringLiteral("fresh") : QStringLiteral("error"), success ? 0 : now + 30, error.left(500), success,
         AccountTime::isoNow(m_context.clock()), accountId});
}
