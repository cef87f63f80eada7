// The method catalogue: typed operations, the generic calls and the result dispatch.
#include "botupdates.h"
#include "ririrovez.h"
#include "ririrovezresult.h"

using BotApiResult::textMember;

namespace {

// Turns typed operations into JSON payloads and the answers into Qt signals. Most operations pass
// through one internal call, which normalises the payload, queues it and hands the answer to a
// shared dispatch; that emits the general signals first and then the one belonging to the method.
// The member and file lookups go to the queue directly with handlers of their own, so their
// payloads are not normalised and they answer through a single signal that repeats the ids asked
// for. An empty request id means that no tracked signal is emitted.
QString str(const char *key)
{
    return QString::fromLatin1(key);
}

} // namespace

void RiriroVez::callApiInternal(const QString &method, const QJsonObject &payload, const QString &requestId)
{
    // The id is used twice: the lambda keeps it as given for the tracked signals, while
    // enqueueRequest stores a trimmed copy for cancellation. With " 7 " the signals carry " 7 "
    // and cancelRequestsById matches "7".
    enqueueRequest(
        method, normalizePayload(payload),
        [this, method, requestId](const QJsonObject &answer) { dispatchApiResult(answer, method, requestId); },
        requestId);
}

void RiriroVez::dispatchApiResult(const QJsonObject &answer, const QString &method, const QString &requestId)
{
    const QString status = textMember(answer, str("status"));
    bool success = BotApiResult::isSuccess(answer);
    const QJsonObject data = BotApiResult::dataOf(answer);
    const QString raw = BotApiResult::rawText(answer);
    QString error;

    // A getUpdates answer can report success and still lack a usable batch. It is turned into a
    // failure here, before any signal goes out, so that all listeners see the same verdict.
    if (success && method == QLatin1String("getUpdates")) {
        if (!BotUpdates::isBatchShape(data)) {
            error = QStringLiteral("INVALID_RESPONSE: پاسخ getUpdates با وجود status=OK ساختار معتبر ندارد؛ فیلد "
                                   "updates باید آرایه باشد و برای batch غیرخالی next_offset_id معتبر لازم است.");
            log(QtWarningMsg, QStringLiteral("[RiriroVez] Invalid getUpdates payload shape"));
            success = false;
        }
    }
    // The shape error set above is kept; the answer itself has status OK and would not explain the
    // failure.
    if (!success && error.isEmpty())
        error = BotApiResult::errorText(answer);

    if (method == QLatin1String("sendMessage")) {
        if (success)
            log(QtInfoMsg, QStringLiteral("[RiriroVez] sendMessage accepted; message_id=%1")
                               .arg(textMember(data, str("message_id"))));
        else
            log(QtWarningMsg,
                QStringLiteral("[RiriroVez] sendMessage rejected; status=%1 error=%2").arg(status, error));
    }

    // Every dispatched answer, successful or not, is announced here before the signal of its own
    // method. Slots connected directly run inside this call, so they see the general signal first.
    emit apiResponse(method, success, data, raw, error);
    if (!requestId.isEmpty())
        emit apiResponseTracked(requestId, method, success, data, raw, error);

    if (method == QLatin1String("sendFile")) {
        QString text = error;
        if (success) {
            text = textMember(data, str("message_id"));
            // An accepted send without a message id still needs a text, so on success the string
            // of fileSent may be this confirmation and not an id.
            if (text.isEmpty())
                text = QStringLiteral("درخواست ارسال فایل با موفقیت ثبت شد");
        }
        emit fileSent(success, text);
        if (!requestId.isEmpty())
            emit fileSentTracked(requestId, success, text);
    } else if (method == QLatin1String("getUpdates")) {
        // Both values are read whatever the verdict, so the signals may carry parts of a rejected
        // batch; listeners must test success before using the updates or the offset. If "updates"
        // is no array, toArray() yields an empty one.
        const QJsonArray updates = data.value(str("updates")).toArray();
        const QString nextOffset = textMember(data, str("next_offset_id"));
        emit updatesReceived(success, updates, nextOffset, error);
        if (!requestId.isEmpty())
            emit updatesReceivedTracked(requestId, success, updates, nextOffset, error);
    } else if (method == QLatin1String("sendMessage") || method == QLatin1String("sendPoll") ||
               method == QLatin1String("sendLocation") || method == QLatin1String("sendContact") ||
               method == QLatin1String("forwardMessage")) {
        // One string serves both outcomes: the message id on success, the error text on failure.
        // These methods have no tracked signal of their own; a caller with a request id listens to
        // apiResponseTracked.
        emit messageSent(success, success ? textMember(data, str("message_id")) : error);
    } else if (method == QLatin1String("getChat")) {
        emit chatInfoReceived(success, data.value(str("chat")).toObject(), error);
    }
}

void RiriroVez::callApi(const QString &method, const QJsonObject &payload)
{
    callApiInternal(method, payload, QString());
}

void RiriroVez::callApiWithId(const QString &method, const QJsonObject &payload, const QString &requestId)
{
    callApiInternal(method, payload, requestId);
}

void RiriroVez::getUpdates(const QString &offsetId, int limit)
{
    getUpdatesWithId(offsetId, limit, QString());
}

void RiriroVez::getUpdatesWithId(const QString &offsetId, int limit, const QString &requestId)
{
    // The limit is passed on unchecked. An empty offset is left out of the payload and not sent as
    // "", so getUpdates() with its defaults sends just {"limit": 50}.
    QJsonObject payload{{str("limit"), limit}};
    if (!offsetId.isEmpty())
        payload.insert(str("offset_id"), offsetId);
    callApiInternal(str("getUpdates"), payload, requestId);
}

void RiriroVez::sendTextMessage(const QString &chatId, const QString &text)
{
    callApiInternal(str("sendMessage"), {{str("chat_id"), chatId}, {str("text"), text}}, QString());
}

void RiriroVez::deleteMessage(const QString &chatId, const QString &messageId)
{
    // No signal is specific to this method, so its outcome is seen through apiResponse alone; the
    // same holds for editing, banning, unbanning, setCommands and updateBotEndpoints.
    callApiInternal(str("deleteMessage"), {{str("chat_id"), chatId}, {str("message_id"), messageId}}, QString());
}

void RiriroVez::editMessageText(const QString &chatId, const QString &messageId, const QString &newText)
{
    callApiInternal(str("editMessageText"),
                    {{str("chat_id"), chatId}, {str("message_id"), messageId}, {str("text"), newText}}, QString());
}

void RiriroVez::forwardMessage(const QString &fromChatId, const QString &messageId, const QString &toChatId)
{
    callApiInternal(str("forwardMessage"),
                    {{str("from_chat_id"), fromChatId}, {str("message_id"), messageId}, {str("to_chat_id"), toChatId}},
                    QString());
}

void RiriroVez::banChatMember(const QString &chatId, const QString &userId)
{
    callApiInternal(str("banChatMember"), {{str("chat_id"), chatId}, {str("user_id"), userId}}, QString());
}

void RiriroVez::unbanChatMember(const QString &chatId, const QString &userId)
{
    callApiInternal(str("unbanChatMember"), {{str("chat_id"), chatId}, {str("user_id"), userId}}, QString());
}

void RiriroVez::sendPoll(const QString &chatId, const QString &question, const QStringList &options)
{
    // The options become a JSON array of strings in list order; their number is not checked here.
    callApiInternal(
        str("sendPoll"),
        {{str("chat_id"), chatId}, {str("question"), question}, {str("options"), QJsonArray::fromStringList(options)}},
        QString());
}

void RiriroVez::sendLocation(const QString &chatId, const QString &latitude, const QString &longitude)
{
    // Both coordinates stay strings in the payload, neither parsed nor checked for range.
    callApiInternal(str("sendLocation"),
                    {{str("chat_id"), chatId}, {str("latitude"), latitude}, {str("longitude"), longitude}}, QString());
}

void RiriroVez::sendContact(const QString &chatId, const QString &firstName, const QString &lastName,
                            const QString &phoneNumber)
{
    callApiInternal(str("sendContact"),
                    {{str("chat_id"), chatId},
                     {str("first_name"), firstName},
                     {str("last_name"), lastName},
                     {str("phone_number"), phoneNumber}},
                    QString());
}

void RiriroVez::setCommands(const QJsonArray &commands)
{
    callApiInternal(str("setCommands"), {{str("bot_commands"), commands}}, QString());
}

void RiriroVez::updateBotEndpoints(const QString &url, const QString &type)
{
    callApiInternal(str("updateBotEndpoints"), {{str("url"), url}, {str("type"), type}}, QString());
}

void RiriroVez::getChatMember(const QString &chatId, const QString &userId)
{
    // There is no request id here. The lambda keeps both ids so that the signal can repeat them,
    // which is how a listener matches an answer to its question.
    enqueueRequest(str("getChatMember"), {{str("chat_id"), chatId}, {str("user_id"), userId}},
                   [this, chatId, userId](const QJsonObject &answer) {
                       bool success = BotApiResult::isSuccess(answer);
                       const QJsonObject data = BotApiResult::dataOf(answer);
                       QJsonObject member = data.value(str("member")).toObject();
                       // The member object is accepted under either key; "chat_member" is
                       // consulted only when "member" is absent, empty or no object.
                       if (member.isEmpty())
                           member = data.value(str("chat_member")).toObject();
                       QString error;
                       // The error is the short status and not the full text that
                       // dispatchApiResult would give. A successful answer without member data
                       // becomes INVALID_RESPONSE, so success guarantees a non-empty object.
                       if (!success) {
                           error = BotApiResult::failureStatus(answer);
                       } else if (member.isEmpty()) {
                           success = false;
                           error = BotApiResult::InvalidResponse;
                       }
                       emit chatMemberReceived(success, chatId, userId, member, error);
                   });
}

void RiriroVez::getFile(const QString &fileId)
{
    // As in getChatMember, the handler answers through its own signal, with the file id repeated
    // for matching and the bare status as the error.
    enqueueRequest(str("getFile"), {{str("file_id"), fileId}}, [this, fileId](const QJsonObject &answer) {
        const bool success = BotApiResult::isSuccess(answer);
        const QString url = textMember(BotApiResult::dataOf(answer), str("download_url"));
        emit fileReceived(success, fileId, url, success ? QString() : BotApiResult::failureStatus(answer));
    });
}
