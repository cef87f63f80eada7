// Chat and contact commands of a running account: chat lists, read marks, chat actions,
// contacts, leaving groups, pinned messages and read participants.
#include "chatcommands.h"

#include "payloads.h"
#include "texts.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QSet>

using namespace tirsana;
using namespace tirsana::account;

namespace bridge {

namespace {
constexpr qint64 markSeenMs = 20000;
// One limit for the whole getChats task: all pages, the profile call and the account's own avatar
// share it.
constexpr qint64 chatListMs = 120000;
// Ends the paging even if the service keeps naming new cursors.
constexpr int maxChatPages = 25;

// The key that getChats uses to spot duplicates. The chat's own object_guid wins over the one
// nested in abs_object; the result is empty when neither is there, since missing JSON values read
// as empty ones.
QString chatKey(const QJsonObject &chat)
{
    const QString own = chat.value(QStringLiteral("object_guid")).toString();
    if (!own.isEmpty())
        return own;
    return chat.value(QStringLiteral("abs_object")).toObject().value(QStringLiteral("object_guid")).toString();
}

// Why a command on a chat or contact cannot be sent now, or empty.
QString targetRefusal(Readiness readiness, const QString &target)
{
    // Readiness comes first, so an empty target on an account that is not ready is answered with
    // accountNotConnected.
    if (readiness != Readiness::Ready)
        return texts::accountNotConnected;
    return target.isEmpty() ? texts::targetRequired : QString();
}
} // namespace

// Collects several pages into one chats_result, adds the account's own profile, then sends the
// account's avatar as a separate event. Only the readiness check runs on the calling thread; the
// rest is one task.
void ChatCommands::getChats(const Command &c)
{
    const QString request = QStringLiteral("chats");
    QJsonObject keys{{QStringLiteral("requestId"), c.requestId}};
    Readiness readiness;
    auto session = accountSession(c.accountId, &readiness);
    if (readiness != Readiness::Ready)
        return requestError(request, c.accountId, texts::accountNotConnected, keys);
    // The lambda copies the command and keys because this method returns before the task has
    // finished.
    runRequest(std::move(session), chatListMs, [this, c, keys, request](const Context &ctx, Account &account) {
        QJsonObject result;
        QJsonArray chats;
        QSet<QString> seen;
        // Paging begins at the command's start id and then follows each page's next_start_id.
        QString cursor = c.startId.trimmed();
        for (int page = 0; page < maxChatPages; ++page) {
            const Result<Event> answer = account.getChats(ctx, cursor);
            if (!answer.ok()) {
                // A failure is reported as an error only while nothing has been collected; after
                // that the chats gathered so far are still sent.
                if (chats.isEmpty())
                    return requestError(request, c.accountId, errorText(answer.error()), keys);
                break; // a later failure only ends the paging
            }
            const QJsonObject body = answer.value().toJsonObject();
            // The first page supplies the other fields of the result; later pages add only their
            // chats.
            if (page == 0)
                result = body;
            int added = 0;
            for (const QJsonValue &v : body.value(QStringLiteral("chats")).toArray()) {
                const QJsonObject chat = v.toObject();
                const QString key = chatKey(chat);
                // Pages may overlap: keys a, b followed by b, c give a, b, c. A chat without a key
                // cannot be compared, so it is kept.
                if (chat.isEmpty() || (!key.isEmpty() && seen.contains(key)))
                    continue;
                // This inserts empty keys too, which is why the test above asks for a non-empty
                // key first; without that, every chat without a key after the first would be
                // dropped.
                seen.insert(key);
                chats.append(chat);
                ++added;
            }
            const QString next = body.value(QStringLiteral("next_start_id")).toString().trimmed();
            // Stops on an empty page, on a missing cursor, or on a cursor that repeats itself and
            // would fetch the same page again. A longer cycle of cursors is ended by maxChatPages.
            if (body.value(QStringLiteral("chats")).toArray().isEmpty() || next.isEmpty() || next == cursor)
                break;
            cursor = next;
        }
        const QString myGuid = account.getMyGuid();
        // Replaces the first page's list with the merged one.
        result.insert(QStringLiteral("chats"), chats);
        result.insert(QStringLiteral("my_guid"), myGuid);
        // A failed profile call does not fail the command: the profile fields go out empty and the
        // chat list is still delivered.
        const Result<Event> me = account.getUserInfo(ctx);
        const QJsonObject profile =
            me.ok() ? me.value().toJsonObject().value(QStringLiteral("user")).toObject() : QJsonObject();
        result.insert(QStringLiteral("my_profile"), profile);
        result.insert(QStringLiteral("my_username"), profile.value(QStringLiteral("username")).toString());
        result.insert(QStringLiteral("my_first_name"), profile.value(QStringLiteral("first_name")).toString());
        result.insert(QStringLiteral("my_last_name"), profile.value(QStringLiteral("last_name")).toString());
        result.insert(QStringLiteral("requestId"), c.requestId);
        // Removed even when the service's answer contained it; the avatar travels as file paths in
        // its own event.
        result.remove(QStringLiteral("my_avatar_base64"));
        // The request id sits inside the resultJson text here, not beside it as in
        // getChatsUpdates.
        m_out.emitEvent(QStringLiteral("chats_result"), c.accountId,
                        {{QStringLiteral("resultJson"), compactJson(result)}});
        // Comes after the list, so the list does not wait for a download slot. It runs in the same
        // task under what is left of its time limit, and with an empty request id because no
        // command asked for it.
        if (!myGuid.isEmpty())
            m_avatars.answerAvatar(ctx, account, c.accountId, myGuid, QString());
    });
}

// Shares the request name "chats" and the event chats_result with getChats; the delta flag tells a
// reader that this is a set of changes and not the full list.
void ChatCommands::getChatsUpdates(const Command &c)
{
    const QString request = QStringLiteral("chats");
    QJsonObject keys{{QStringLiteral("requestId"), c.requestId}, {QStringLiteral("delta"), true}};
    Readiness readiness;
    auto session = accountSession(c.accountId, &readiness);
    if (readiness != Readiness::Ready)
        return requestError(request, c.accountId, texts::accountNotConnected, keys);
    runRequest(std::move(session), serviceCallMs, [this, c, keys, request](const Context &ctx, Account &account) {
        const Result<Event> answer = account.getChatsUpdates(ctx);
        if (!answer.ok())
            return requestError(request, c.accountId, errorText(answer.error()), keys);
        QJsonObject result = answer.value().toJsonObject();
        // An answer without any fields is reported as an error, so a reader does not get an empty
        // delta.
        if (result.isEmpty())
            return requestError(request, c.accountId, texts::chatsUpdatesEmpty, keys);
        result.insert(QStringLiteral("delta"), true);
        result.insert(QStringLiteral("requestId"), c.requestId);
        // The flag and the request id appear both inside the JSON text and beside it, so a reader
        // can sort the event without parsing resultJson.
        m_out.emitEvent(QStringLiteral("chats_result"), c.accountId,
                        {{QStringLiteral("resultJson"), compactJson(result)},
                         {QStringLiteral("delta"), true},
                         {QStringLiteral("requestId"), c.requestId}});
    });
}

void ChatCommands::markSeen(const Command &c)
{
    const QString request = QStringLiteral("mark_seen");
    const QString chatId = c.chatId.trimmed();
    QJsonObject keys{{QStringLiteral("requestId"), c.requestId}};
    Readiness readiness;
    auto session = accountSession(c.accountId, &readiness);
    if (readiness != Readiness::Ready) {
        // The chat id is added per branch: this error and the later events carry it, while the
        // error for an empty id leaves it out.
        keys.insert(QStringLiteral("chatId"), chatId);
        return requestError(request, c.accountId, texts::accountNotConnected, keys);
    }
    if (chatId.isEmpty())
        return requestError(request, c.accountId, texts::chatIdRequired, keys);
    keys.insert(QStringLiteral("chatId"), chatId);
    runRequest(std::move(session), markSeenMs, [this, c, chatId, keys, request](const Context &ctx, Account &account) {
        // The call yields only an Error, which tests true on failure. Success has no body to pass
        // on, so the result event just echoes the keys.
        if (const Error err = account.markAsRead(ctx, chatId))
            return requestError(request, c.accountId, errorText(err), keys);
        m_out.emitEvent(QStringLiteral("mark_seen_result"), c.accountId, keys);
    });
}

void ChatCommands::chatAction(const Command &c)
{
    const QString request = QStringLiteral("chat_action");
    // The trimmed target is used for the check and the call, while the keys echo it as received,
    // so " x " is sent to the service as "x" but answered as " x ".
    const QString target = c.target.trimmed();
    QJsonObject keys{{QStringLiteral("requestId"), c.requestId},
                     {QStringLiteral("target"), c.target},
                     {QStringLiteral("action"), c.action}};
    Readiness readiness;
    auto session = accountSession(c.accountId, &readiness);
    if (const QString refusal = targetRefusal(readiness, target); !refusal.isEmpty())
        return requestError(request, c.accountId, refusal, keys);
    runRequest(std::move(session), serviceCallMs,
               [this, c, target, keys, request](const Context &ctx, Account &account) {
                   const Result<Event> answer = account.setActionChat(ctx, target, c.action);
                   if (!answer.ok())
                       return requestError(request, c.accountId, errorText(answer.error()), keys);
                   m_out.emitEvent(QStringLiteral("chat_action_result"), c.accountId,
                                   withResultJson(keys, answer.value().toJsonObject()));
               });
}

void ChatCommands::getContacts(const Command &c)
{
    const QString request = QStringLiteral("contacts");
    Readiness readiness;
    auto session = accountSession(c.accountId, &readiness);
    if (readiness != Readiness::Ready) {
        QJsonObject keys;
        addRequestId(keys, c);
        return requestError(request, c.accountId, texts::accountNotConnected, keys);
    }
    runRequest(std::move(session), serviceCallMs, [this, c, request](const Context &ctx, Account &account) {
        // Unlike getChats, one command fetches one page; to go on, the sender issues another
        // command with a new start id.
        const Result<Event> page = account.getContacts(ctx, c.startId.trimmed());
        if (!page.ok())
            return requestError(request, c.accountId, errorText(page.error())); // a page failure has no request id
        m_out.emitEvent(QStringLiteral("contacts_result"), c.accountId,
                        {{QStringLiteral("resultJson"), compactJson(page.value().toJsonObject())}});
    });
}

// Relies on being called for these two commands only, since any name other than delete_contact
// takes the leave_group path.
void ChatCommands::targetCommand(const Command &c)
{
    // delete_contact and leave_group: one call on the target, answered with its result event.
    const bool contact = c.command == QLatin1String("delete_contact");
    // Also the stem of the answer's name: leave_group is answered with leave_group_result.
    const QString request = contact ? QStringLiteral("delete_contact") : QStringLiteral("leave_group");
    const QString target = c.target.trimmed();
    QJsonObject keys{{QStringLiteral("requestId"), c.requestId}, {QStringLiteral("target"), c.target}};
    Readiness readiness;
    auto session = accountSession(c.accountId, &readiness);
    if (const QString refusal = targetRefusal(readiness, target); !refusal.isEmpty())
        return requestError(request, c.accountId, refusal, keys);
    runRequest(std::move(session), serviceCallMs,
               [this, c, contact, target, keys, request](const Context &ctx, Account &account) {
                   const Result<Event> answer =
                       contact ? account.deleteContact(ctx, target) : account.leaveGroup(ctx, target);
                   if (!answer.ok())
                       return requestError(request, c.accountId, errorText(answer.error()), keys);
                   m_out.emitEvent(request + QStringLiteral("_result"), c.accountId,
                                   withResultJson(keys, answer.value().toJsonObject()));
               });
}

// As in targetCommand, a single flag picks the call, so any name other than get_pinned_messages is
// handled as the query for readers.
void ChatCommands::pinnedOrReaders(const Command &c)
{
    // get_pinned_messages and get_group_message_read_participants: one query of a chat.
    const bool pinned = c.command == QLatin1String("get_pinned_messages");
    // The names in events drop the leading "get_" of the command, so get_pinned_messages is
    // answered with pinned_messages_result.
    const QString request =
        pinned ? QStringLiteral("pinned_messages") : QStringLiteral("group_message_read_participants");
    const QString chatId = c.chatId.trimmed();
    const QString messageId = c.messageId.trimmed();
    QJsonObject keys{{QStringLiteral("chatId"), chatId}};
    addRequestId(keys, c);
    // Only the query for readers concerns a single message, so events about pinned messages carry
    // no messageId.
    if (!pinned)
        keys.insert(QStringLiteral("messageId"), messageId);
    Readiness readiness;
    auto session = accountSession(c.accountId, &readiness);
    if (readiness != Readiness::Ready)
        return requestError(request, c.accountId, texts::accountNotConnected, keys);
    // Pinned messages need just the chat id, and a message id sent along is ignored; the query for
    // readers needs both, and one text covers either being absent.
    if (chatId.isEmpty() || (!pinned && messageId.isEmpty()))
        return requestError(request, c.accountId, pinned ? texts::chatIdRequired : texts::messageArgsRequired, keys);
    runRequest(std::move(session), serviceCallMs,
               [this, c, pinned, chatId, messageId, keys, request](const Context &ctx, Account &account) {
                   const Result<Event> answer = pinned
                                                    ? account.getPinnedMessages(ctx, chatId)
                                                    : account.getGroupMessageReadParticipants(ctx, chatId, messageId);
                   if (!answer.ok())
                       return requestError(request, c.accountId, errorText(answer.error()), keys);
                   // The keys built before the task started are sent again with the answer, so
                   // success and failure events carry the same identifying fields.
                   m_out.emitEvent(request + QStringLiteral("_result"), c.accountId,
                                   withResultJson(keys, answer.value().toJsonObject()));
               });
}

} // namespace bridge
