// Message commands of a running account: text sends, history, search and the message actions.
#include "messagecommands.h"

#include "messagefields.h"
#include "payloads.h"
#include "texts.h"
#include "tirsana/core/timescale.h"

using namespace tirsana;
using namespace tirsana::account;

namespace bridge {

namespace {
// One minute for a page of history, used in place of serviceCallMs, which the other calls here
// build on.
constexpr qint64 historyCallMs = 60000;
constexpr qint64 maxAutoDeleteSec = 2592000; // 30 days

// The answer as JSON text, or {"ok": true} when the service gave nothing back, with the
// command's request id.
QJsonObject resultOrOk(const Event &answer, const Command &c)
{
    // The payload holds either "ok" or "resultJson", not both, so a reader should test which key
    // is there. The answer travels as compact JSON text inside a string, not as a nested object.
    const QJsonObject o = answer.toJsonObject();
    QJsonObject payload;
    if (o.isEmpty())
        payload.insert(QStringLiteral("ok"), true);
    else
        payload.insert(QStringLiteral("resultJson"), compactJson(o));
    addRequestId(payload, c);
    return payload;
}
} // namespace

// Checks readiness, then the target and the text, and only then starts a task that resolves the
// target to a guid and sends. Each way through ends in one event, send_error or send_success,
// carrying the request id.
void MessageCommands::sendText(const Command &c)
{
    Readiness readiness;
    auto session = accountSession(c.accountId, &readiness);
    auto refuse = [&](const QString &message) {
        m_out.emitEvent(QStringLiteral("send_error"), c.accountId,
                        {{QStringLiteral("requestId"), c.requestId}, {QStringLiteral("message"), message}});
    };
    if (readiness != Readiness::Ready)
        return refuse(readiness == Readiness::NotRunning ? texts::sendNotConnected : texts::signInUnfinished);
    // Trimming is for the test alone: a text of spaces is refused, but an accepted text is later
    // sent exactly as given, with its leading and trailing whitespace.
    if (c.target.trimmed().isEmpty() || c.text.trimmed().isEmpty()) {
        return refuse(texts::sendTargetTextRequired);
    }
    // The task takes its own copy of the command, because c is a reference that belongs to the
    // caller and may be gone by the time the task runs. The session is moved in, so it must not be
    // used here afterwards.
    runRequest(std::move(session), serviceCallMs, [this, c](const Context &ctx, Account &account) {
        const Result<QString> guid = resolveTarget(ctx, account, c.target.trimmed());
        QJsonObject keys{{QStringLiteral("requestId"), c.requestId}};
        if (!guid.ok()) {
            keys.insert(QStringLiteral("message"), errorText(guid.error()));
            m_out.emitEvent(QStringLiteral("send_error"), c.accountId, keys);
            return;
        }
        // Added as soon as the target is resolved, so a failure of the send itself still tells
        // which guid it was meant for. A failed lookup reports no targetGuid.
        keys.insert(QStringLiteral("targetGuid"), guid.value());
        SendOptions options;
        options.replyToMessageId = c.replyToMessageId.trimmed();
        const Result<Event> sent = account.sendMessage(ctx, guid.value(), c.text, options);
        if (!sent.ok()) {
            keys.insert(QStringLiteral("message"), errorText(sent.error()));
            m_out.emitEvent(QStringLiteral("send_error"), c.accountId, keys);
            return;
        }
        const QJsonObject result = sent.value().toJsonObject();
        // An empty answer leaves "result" out altogether, so a reader of send_success must not
        // count on that key.
        if (!result.isEmpty())
            keys.insert(QStringLiteral("result"), result);
        m_out.emitEvent(QStringLiteral("send_success"), c.accountId, keys);
    });
}

// Fetches one page of a chat. The task passes the raw answer through historyResult, which evens
// out the rows and finds the cursor, and emits the page as text with the cursor and hasMore beside
// it.
void MessageCommands::getHistory(const Command &c)
{
    const QString chatId = c.chatId.trimmed();
    const QString maxId = c.maxId.trimmed();
    // Zero or a negative limit means 100, and larger ones are capped at 500: 0 gives 100, 30 stays
    // 30 and 900 becomes 500. The narrowing to int in the task relies on this range. The keys
    // report the limit in force, not the one asked for.
    const qint64 limit = c.limit < 1 ? 100 : std::min<qint64>(c.limit, 500);
    QJsonObject keys{
        {QStringLiteral("requestId"), c.requestId}, {QStringLiteral("maxId"), maxId}, {QStringLiteral("limit"), limit}};
    Readiness readiness;
    auto session = accountSession(c.accountId, &readiness);
    if (readiness != Readiness::Ready) {
        // The chat id joins the keys only when it is not blank, so an error for a missing chat has
        // no chatId key at all.
        if (!chatId.isEmpty())
            keys.insert(QStringLiteral("chatId"), chatId);
        return requestError(QStringLiteral("history"), c.accountId, texts::accountNotConnected, keys);
    }
    if (chatId.isEmpty()) {
        return requestError(QStringLiteral("history"), c.accountId, texts::chatIdRequired, keys);
    }
    keys.insert(QStringLiteral("chatId"), chatId);
    runRequest(std::move(session), historyCallMs,
               [this, c, chatId, maxId, limit, keys](const Context &ctx, Account &account) {
                   const Result<Event> page = account.getMessages(ctx, chatId, maxId, int(limit));
                   if (!page.ok())
                       return requestError(QStringLiteral("history"), c.accountId, errorText(page.error()), keys);
                   const QJsonObject answer = page.value().toJsonObject();
                   // Has to be tested before historyResult, which would turn an empty answer into
                   // a page with no rows and no cursor. That would look like the end of the
                   // history instead of a failure.
                   if (answer.isEmpty())
                       return requestError(QStringLiteral("history"), c.accountId, texts::historyEmpty, keys);
                   // The account's own guid is what lets each row be marked as outgoing or
                   // incoming.
                   const QJsonObject result = historyResult(answer, account.getMyGuid());
                   const QString cursor = result.value(QStringLiteral("next_history_cursor")).toString();
                   QJsonObject payload = keys;
                   payload.insert(QStringLiteral("resultJson"), compactJson(result));
                   payload.insert(QStringLiteral("nextCursor"), cursor);
                   // Derived from the cursor alone, so hasMore and nextCursor cannot contradict
                   // each other: an empty cursor means false.
                   payload.insert(QStringLiteral("hasMore"), !cursor.isEmpty());
                   m_out.emitEvent(QStringLiteral("history_result"), c.accountId, payload);
               });
}

// Both the chat and the search text must be non-blank. The text is trimmed before it goes to the
// service, unlike the body of a message in sendText.
void MessageCommands::searchMessages(const Command &c)
{
    const QString request = QStringLiteral("search_messages");
    Readiness readiness;
    auto session = accountSession(c.accountId, &readiness);
    if (readiness != Readiness::Ready)
        return requestError(request, c.accountId, texts::accountNotConnected);
    const QString chatId = c.chatId.trimmed();
    if (chatId.isEmpty() || c.searchText.trimmed().isEmpty()) {
        return requestError(request, c.accountId, texts::searchArgsRequired);
    }
    runRequest(std::move(session), serviceCallMs, [this, c, chatId, request](const Context &ctx, Account &account) {
        const Result<Event> found =
            account.searchChatMessages(ctx, chatId, c.searchText.trimmed(), QStringLiteral("Text"));
        if (!found.ok())
            return requestError(request, c.accountId, errorText(found.error()));
        m_out.emitEvent(QStringLiteral("search_messages_result"), c.accountId,
                        {{QStringLiteral("resultJson"), compactJson(found.value().toJsonObject())}});
    });
}

// Edits, deletes, pins or unpins one message. All arguments are checked first and the first
// failing check gives the refusal. The task then picks the account call by action and answers with
// the same keys plus the result.
void MessageCommands::messageAction(const Command &c)
{
    const QString request = QStringLiteral("message_action");
    const QString chatId = c.chatId.trimmed();
    const QString messageId = c.messageId.trimmed();
    QJsonObject keys{{QStringLiteral("requestId"), c.requestId},
                     {QStringLiteral("chatId"), chatId},
                     {QStringLiteral("messageId"), messageId},
                     {QStringLiteral("action"), c.action}};
    Readiness readiness;
    auto session = accountSession(c.accountId, &readiness);
    QString refusal;
    // The order decides what is reported: an account that is not ready hides bad arguments, and
    // missing ids hide an unknown action. The action is compared as it stands, so "Edit" or " pin"
    // is refused.
    if (readiness != Readiness::Ready)
        refusal = texts::accountNotConnected;
    else if (chatId.isEmpty() || messageId.isEmpty())
        refusal = texts::messageArgsRequired;
    else if (!QStringList{QStringLiteral("edit"), QStringLiteral("delete"), QStringLiteral("delete_local"),
                          QStringLiteral("pin"), QStringLiteral("unpin")}
                  .contains(c.action))
        refusal = texts::messageActionInvalid;
    else if (c.action == QLatin1String("edit") && c.text.trimmed().isEmpty())
        refusal = texts::editTextRequired;
    if (!refusal.isEmpty()) {
        return requestError(request, c.accountId, refusal, keys);
    }
    runRequest(std::move(session), serviceCallMs,
               [this, c, chatId, messageId, keys, request](const Context &ctx, Account &account) {
                   // The final else stands for "unpin" without testing for it, which holds because
                   // the list of actions above lets no other value through. A new action needs an
                   // entry in that list and a branch here, or it would unpin the message.
                   Result<Event> done;
                   if (c.action == QLatin1String("edit"))
                       done = account.editMessage(ctx, chatId, messageId, c.text);
                   else if (c.action == QLatin1String("delete"))
                       done = account.deleteMessages(ctx, chatId, {messageId});
                   else if (c.action == QLatin1String("delete_local"))
                       done = account.deleteMessagesLocal(ctx, chatId, {messageId});
                   else if (c.action == QLatin1String("pin"))
                       done = account.setPinMessage(ctx, chatId, messageId);
                   else
                       done = account.setUnpinMessage(ctx, chatId, messageId);
                   if (!done.ok())
                       return requestError(request, c.accountId, errorText(done.error()), keys);
                   QJsonObject payload = keys;
                   payload.insert(QStringLiteral("result"), done.value().toJsonObject());
                   m_out.emitEvent(QStringLiteral("message_action_result"), c.accountId, payload);
               });
}

// Source chat, target chat and message id are all needed. Errors carry the request id alone, and
// success goes through resultOrOk, so an empty answer from the service still yields "ok".
void MessageCommands::forwardMessage(const Command &c)
{
    const QString request = QStringLiteral("forward_message");
    const QString from = c.chatId.trimmed();
    const QString to = c.targetChatId.trimmed();
    const QString messageId = c.messageId.trimmed();
    QJsonObject keys;
    addRequestId(keys, c);
    Readiness readiness;
    auto session = accountSession(c.accountId, &readiness);
    QString refusal;
    if (readiness != Readiness::Ready)
        refusal = texts::accountNotConnected;
    else if (from.isEmpty() || to.isEmpty() || messageId.isEmpty())
        refusal = texts::forwardArgsRequired;
    else if (from == to)
        refusal = texts::forwardSameChat;
    if (!refusal.isEmpty()) {
        return requestError(request, c.accountId, refusal, keys);
    }
    runRequest(std::move(session), serviceCallMs,
               [this, c, from, to, messageId, keys, request](const Context &ctx, Account &account) {
                   const Result<Event> done =
                       account.forwardMessages(ctx, from, {messageId}, c.hideAuthor, to, c.isMute);
                   if (!done.ok())
                       return requestError(request, c.accountId, errorText(done.error()), keys);
                   m_out.emitEvent(QStringLiteral("message_forward_result"), c.accountId, resultOrOk(done.value(), c));
               });
}

// Deletes a message after a delay of 1 to 2592000 seconds, both ends included. The result event
// comes when the account call has finished, so a caller waits at least about as long as the delay
// before hearing of success.
void MessageCommands::autoDeleteMessage(const Command &c)
{
    const QString request = QStringLiteral("auto_delete_message");
    const QString chatId = c.chatId.trimmed();
    const QString messageId = c.messageId.trimmed();
    QJsonObject keys;
    addRequestId(keys, c);
    Readiness readiness;
    auto session = accountSession(c.accountId, &readiness);
    QString refusal;
    if (readiness != Readiness::Ready)
        refusal = texts::accountNotConnected;
    else if (chatId.isEmpty() || messageId.isEmpty() || c.delaySec < 1)
        refusal = texts::autoDeleteArgsRequired;
    else if (c.delaySec > maxAutoDeleteSec)
        refusal = texts::autoDeleteTooLong;
    if (!refusal.isEmpty()) {
        return requestError(request, c.accountId, refusal, keys);
    }
    // The wait runs inside the task and ends with the account's session, so a stop or the end
    // of the program drops a pending deletion.
    const qint64 delayMs = TimeScale::scaled(c.delaySec * 1000);
    // The limit has to cover the wait and the service call after it. With serviceCallMs alone, a
    // delay longer than that would use up the time before the deletion was attempted.
    runRequest(std::move(session), delayMs + serviceCallMs,
               [this, c, chatId, messageId, delayMs, keys, request](const Context &ctx, Account &account) {
                   // This call returns a bare Error instead of a Result. The branch is taken when
                   // it holds a failure, and there is no answer to pass on, so the payload below
                   // is put together from the command.
                   if (const Error err = account.autoDeleteMessage(ctx, chatId, messageId, delayMs))
                       return requestError(request, c.accountId, errorText(err), keys);
                   // delaySec is given back in the seconds the caller asked for, not the scaled
                   // milliseconds used for the wait.
                   QJsonObject payload{{QStringLiteral("ok"), true},
                                       {QStringLiteral("messageId"), messageId},
                                       {QStringLiteral("delaySec"), c.delaySec}};
                   addRequestId(payload, c);
                   m_out.emitEvent(QStringLiteral("auto_delete_message_result"), c.accountId, payload);
               });
}

// Asks for the link of one message. The link is not picked out of the answer: the whole answer
// goes to the caller as resultJson by way of resultOrOk.
void MessageCommands::getMessageShareUrl(const Command &c)
{
    const QString request = QStringLiteral("message_share_url");
    const QString chatId = c.chatId.trimmed();
    const QString messageId = c.messageId.trimmed();
    QJsonObject keys;
    addRequestId(keys, c);
    Readiness readiness;
    auto session = accountSession(c.accountId, &readiness);
    if (readiness != Readiness::Ready)
        return requestError(request, c.accountId, texts::accountNotConnected, keys);
    if (chatId.isEmpty() || messageId.isEmpty()) {
        return requestError(request, c.accountId, texts::messageArgsRequired, keys);
    }
    runRequest(std::move(session), serviceCallMs,
               [this, c, chatId, messageId, keys, request](const Context &ctx, Account &account) {
                   const Result<Event> done = account.getMessageShareUrl(ctx, chatId, messageId);
                   if (!done.ok())
                       return requestError(request, c.accountId, errorText(done.error()), keys);
                   m_out.emitEvent(QStringLiteral("message_share_url_result"), c.accountId,
                                   resultOrOk(done.value(), c));
               });
}

void MessageCommands::messageReaction(const Command &c)
{
    // The client library has no reaction operation yet: the command is refused with its own
    // failure event, so that the caller's pending reaction is settled rather than left waiting.
    Readiness readiness;
    // Called for the readiness alone, and the session it returns is dropped. An account that is
    // running but not fully signed in gets the same message as a ready one, as only NotRunning is
    // told apart.
    accountSession(c.accountId, &readiness);
    const QString message = readiness == Readiness::NotRunning ? texts::sendNotConnected : texts::reactionsUnavailable;
    m_out.emitEvent(QStringLiteral("message_reaction_error"), c.accountId,
                    {{QStringLiteral("chatId"), c.chatId.trimmed()},
                     {QStringLiteral("messageId"), c.messageId.trimmed()},
                     {QStringLiteral("reactionId"), c.reactionId},
                     {QStringLiteral("remove"), c.remove},
                     {QStringLiteral("requestId"), c.requestId},
                     {QStringLiteral("message"), message}});
}

} // namespace bridge
