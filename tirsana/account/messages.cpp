/*
 * Builds the service's message requests as JSON objects and sends them through the request call
 * inherited from the part. Sending does the most work: it resolves the target, formats the text or
 * cuts a long one into pieces, attaches a file, and may start a delayed deletion on a thread of
 * its own. Editing shares the formatting step, and both kinds of deletion share one helper.
 * Fetching pinned messages and marking a chat as read first ask other parts for the chat's info
 * and then build a second request from the answer.
 */
#include "tirsana/account/messages.h"

#include "base/jsonnumber.h"
#include "tirsana/security/threadstate.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <cmath>
#include <thread>

namespace tirsana::account {

namespace {
// The random number the service uses to tell a resent message from a new one.
int newRnd()
{
    // The upper bound is exclusive, so results run from 1 to 1000000 and are never 0.
    return int(QRandomGenerator::global()->bounded(1, 1000001));
}

QJsonArray toArray(const QStringList &ids)
{
    QJsonArray out;
    for (const QString &id : ids)
        out.append(id);
    return out;
}

// Puts the trimmed text under "text", replaced by its formatted form when that is not empty,
// and the formatting's parts under "metadata". Modes other than markdown and html send the
// text as it stands.
void putFormattedText(const text::Formatter &formatter, const QString &mode, const QString &text, QJsonObject &input)
{
    // Inserted first as the fallback: if formatting is off or yields an empty text, this trimmed
    // original is what gets sent.
    input.insert(QStringLiteral("text"), text.trimmed());
    std::optional<text::Formatted> formatted;
    // The formatter reads markdown only, so HTML is converted to it first and both modes then take
    // the same route.
    if (mode == enums::ParseModeHtml)
        formatted = formatter.format(formatter.toMarkdown(text));
    else if (mode == enums::ParseModeMarkdown)
        formatted = formatter.format(text);
    if (!formatted)
        return;
    if (!formatted->text.isEmpty())
        input.insert(QStringLiteral("text"), formatted->text);
    if (formatted->parts)
        input.insert(QStringLiteral("metadata"), formatted->parts->toJson());
}

// Case is ignored, so "Me" and "CLOUD" also stand for the account's own chat. Any other target is
// used as a guid unchanged.
bool isSelfTarget(const QString &target)
{
    const QString lower = target.toLower();
    return lower == QLatin1String("me") || lower == QLatin1String("self") || lower == QLatin1String("cloud");
}
} // namespace

// The limit counts UTF-8 bytes, not characters, and must be positive for the loop to advance. With
// maxBytes 2, "aé" is the three bytes 61 C3 A9: the first cut would fall before A9, a continuation
// byte, so it moves back to 1 and the pieces are "a" and "é". An empty text gives no pieces at
// all.
QStringList splitLongText(const QString &text, int maxBytes)
{
    QStringList pieces;
    const QByteArray bytes = text.toUtf8();
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = qMin<qsizetype>(start + maxBytes, bytes.size());
        // Back off over continuation bytes so that the cut falls on a character boundary.
        if (end < bytes.size())
            while (end > start && (uchar(bytes.at(end)) & 0xC0) == 0x80)
                --end;
        if (end == start) // a character longer than maxBytes; cannot happen for maxBytes >= 4
            end = qMin<qsizetype>(start + maxBytes, bytes.size());
        pieces << QString::fromUtf8(bytes.mid(start, end - start));
        start = end;
    }
    return pieces;
}

// Turns a file reference into the object sent under "file_inline". Missing values get defaults
// rather than errors, and a null update is treated as an empty event, so callers must check for a
// real file beforehand, as sendMessage does.
QJsonObject fileInlineJson(const FileInlineInput &input)
{
    const Event ref = input.update ? *input.update : Event();
    const QJsonObject raw = ref.toJsonObject();
    QJsonObject out;
    out.insert(QStringLiteral("file_id"), ref.anyStr({QStringLiteral("file_id")}));
    out.insert(QStringLiteral("dc_id"), ref.toInt({QStringLiteral("dc_id")}));
    out.insert(QStringLiteral("size"), ref.toInt({QStringLiteral("size")}));
    out.insert(QStringLiteral("mime"), raw.value(QStringLiteral("mime")).toString());
    out.insert(QStringLiteral("file_name"), raw.value(QStringLiteral("file_name")).toString());
    out.insert(QStringLiteral("access_hash_rec"), ref.anyStr({QStringLiteral("access_hash_rec")}));
    const QString thumb = raw.value(QStringLiteral("thumb_inline")).toString();
    if (!thumb.isEmpty())
        out.insert(QStringLiteral("thumb_inline"), thumb);
    QString type = input.type.isEmpty() ? QStringLiteral("File") : input.type;
    // A round video is sent as an ordinary "Video" with an extra flag, so the type "VideoMessage"
    // itself never leaves this function.
    if (type == QLatin1String("VideoMessage")) {
        type = QStringLiteral("Video");
        out.insert(QStringLiteral("is_round"), true);
    }
    out.insert(QStringLiteral("type"), type);
    // The time is at least 1, even when the caller gave none.
    out.insert(QStringLiteral("time"), input.time >= 1 ? input.time : 1);
    const qint64 refWidth = ref.toInt({QStringLiteral("width")});
    const qint64 refHeight = ref.toInt({QStringLiteral("height")});
    // An explicit size wins, then the size stored in the reference (for instance from the
    // thumbnail step of an upload), then 200. With input width 0 and a reference width of 640 the
    // result is 640.
    out.insert(QStringLiteral("width"), input.width > 0 ? qint64(input.width) : (refWidth >= 1 ? refWidth : 200));
    out.insert(QStringLiteral("height"), input.height > 0 ? qint64(input.height) : (refHeight >= 1 ? refHeight : 200));
    out.insert(QStringLiteral("music_performer"), input.performer);
    // A placeholder value: sendMessage overwrites it with the caller's option.
    out.insert(QStringLiteral("is_spoil"), false);
    return out;
}

Result<Event> parts::Messages::sendMessage(const Context &ctx, const QString &target, const QString &text,
                                           const SendOptions &options)
{
    // The alias has to be replaced here, because the request carries the guid of a chat and the
    // service gets no other hint of the target.
    const QString objectGuid = isSelfTarget(target) ? m_context.session.guid() : target;
    QJsonObject input{{QStringLiteral("object_guid"), objectGuid}, {QStringLiteral("rnd"), newRnd()}};
    if (!options.replyToMessageId.isEmpty())
        input.insert(QStringLiteral("reply_to_message_id"), options.replyToMessageId);

    // An options object with a fileInline but no update counts as having no file, and its text may
    // then be split.
    const bool hasFile = options.fileInline && options.fileInline->update;
    // A long text without attachment goes as plain pieces, so formatting it (megabytes of
    // ranges for a long text full of markup) would only be thrown away.
    const bool inPieces = !hasFile && text.toUtf8().size() > maxMessageTextBytes;
    // An empty text adds no "text" key at all, which is how a sticker or a file goes out without a
    // caption.
    if (!text.isEmpty() && !inPieces)
        putFormattedText(m_context.settings.formatter,
                         options.parseMode.isEmpty() ? m_context.settings.parseMode : options.parseMode, text, input);

    if (options.sticker)
        input.insert(QStringLiteral("sticker"), *options.sticker);
    if (hasFile) {
        QJsonObject fileInline = fileInlineJson(*options.fileInline);
        fileInline.insert(QStringLiteral("is_spoil"), options.isSpoil);
        input.insert(QStringLiteral("file_inline"), fileInline);
        if (isDebug())
            log(core::LevelDebug,
                QStringLiteral("sendMessage file_inline=%1")
                    .arg(QString::fromUtf8(QJsonDocument(fileInline).toJson(QJsonDocument::Compact))));
    }

    const QString method = QStringLiteral("sendMessage");
    if (inPieces) {
        // Each piece goes as plain text: the formatting's ranges describe the whole text and
        // would point past the end of a piece. Each piece is a message of its own, so each
        // gets its own rnd.
        Result<Event> last;
        // The same input object is reused, with its text and number replaced on every round. The
        // pieces go out one after another, so they keep their order. The first failure ends the
        // loop, and pieces sent before it stay sent. On success the caller gets the answer to the
        // last piece only.
        for (const QString &piece : splitLongText(text)) {
            input.insert(QStringLiteral("text"), piece.trimmed());
            input.insert(QStringLiteral("rnd"), newRnd());
            last = request(ctx, QString(), QString(), input, method, enums::EncryptPayload);
            if (!last.ok())
                return last;
        }
        return last;
    }

    Result<Event> sent = request(ctx, QString(), QString(), input, method, enums::EncryptPayload);
    if (!sent.ok()) {
        // The service may reject the formatting ranges while the text itself is fine. One more
        // attempt without them delivers the message unstyled; it happens only if metadata was sent
        // and the error names INVALID_INPUT. Other errors go straight back to the caller.
        if (input.contains(QStringLiteral("metadata")) &&
            errorText(sent.error()).contains(QLatin1String("INVALID_INPUT"))) {
            if (isDebug())
                log(core::LevelDebug, QStringLiteral("sendMessage retrying without metadata (INVALID_INPUT)"));
            input.remove(QStringLiteral("metadata"));
            // The second attempt counts as a new message, so it needs a number different from the
            // rejected one's.
            input.insert(QStringLiteral("rnd"), newRnd());
            return request(ctx, QString(), QString(), input, method, enums::EncryptPayload);
        }
        return sent;
    }
    // Runs after success because the deletion needs the ids found in the answer. It returns at
    // once; the waiting is done on another thread.
    if (options.autoDeleteMs > 0)
        startAutoDelete(sent.value(), options.autoDeleteMs);
    return sent;
}

// Unlike sendMessage, this puts in a "text" key even for an empty text and does no splitting. An
// empty parse mode falls back to the account's setting.
Result<Event> parts::Messages::editMessage(const Context &ctx, const QString &chatGuid, const QString &messageId,
                                           const QString &text, const QString &parseModeIn)
{
    QJsonObject input{{QStringLiteral("object_guid"), chatGuid}, {QStringLiteral("message_id"), messageId}};
    putFormattedText(m_context.settings.formatter, parseModeIn.isEmpty() ? m_context.settings.parseMode : parseModeIn,
                     text, input);
    return request(ctx, QString(), QString(), input, QStringLiteral("editMessage"), enums::EncryptPayload);
}

Result<Event> parts::Messages::deleteWithType(const Context &ctx, const QString &chatGuid, const QStringList &ids,
                                              const QString &type)
{
    // An empty list is refused here, before any request is made.
    if (ids.isEmpty())
        return makeError(QStringLiteral("no message IDs supplied"));
    const QJsonObject input{{QStringLiteral("object_guid"), chatGuid},
                            {QStringLiteral("message_ids"), toArray(ids)},
                            {QStringLiteral("type"), type}};
    return request(ctx, QString(), QString(), input, QStringLiteral("deleteMessages"), enums::EncryptPayload);
}

Result<Event> parts::Messages::deleteMessages(const Context &ctx, const QString &chatGuid,
                                              const QStringList &messageIds)
{
    // "Global" and "Local" are the only difference between this method and deleteMessagesLocal.
    return deleteWithType(ctx, chatGuid, messageIds, QStringLiteral("Global"));
}

Result<Event> parts::Messages::deleteMessagesLocal(const Context &ctx, const QString &chatGuid,
                                                   const QStringList &messageIds)
{
    return deleteWithType(ctx, chatGuid, messageIds, QStringLiteral("Local"));
}

Result<Event> parts::Messages::forwardMessages(const Context &ctx, const QString &fromGuid,
                                               const QStringList &messageIds, bool dropAuthor, const QString &toGuid,
                                               bool mute)
{
    // One number covers the whole batch, however many ids it holds.
    const QJsonObject input{
        {QStringLiteral("from_object_guid"), fromGuid}, {QStringLiteral("message_ids"), toArray(messageIds)},
        {QStringLiteral("to_object_guid"), toGuid},     {QStringLiteral("rnd"), newRnd()},
        {QStringLiteral("drop_author"), dropAuthor},    {QStringLiteral("is_mute"), mute}};
    return request(ctx, QString(), QString(), input, QStringLiteral("forwardMessages"), enums::EncryptPayload);
}

Result<Event> parts::Messages::setPinMessage(const Context &ctx, const QString &chatGuid, const QString &messageId)
{
    const QJsonObject input{{QStringLiteral("object_guid"), chatGuid},
                            {QStringLiteral("message_id"), messageId},
                            {QStringLiteral("action"), QStringLiteral("Pin")}};
    return request(ctx, QString(), QString(), input, QStringLiteral("setPinMessage"), enums::EncryptPayload);
}

Result<Event> parts::Messages::setUnpinMessage(const Context &ctx, const QString &chatGuid, const QString &messageId)
{
    const QJsonObject input{{QStringLiteral("object_guid"), chatGuid},
                            {QStringLiteral("message_id"), messageId},
                            {QStringLiteral("action"), QStringLiteral("Unpin")}};
    // Unpinning has no method of its own: it is "setPinMessage" with another action.
    return request(ctx, QString(), QString(), input, QStringLiteral("setPinMessage"), enums::EncryptPayload);
}

void parts::Messages::startAutoDelete(const Event &sentAnswer, qint64 delayMs)
{
    const events::Value chatValue = sentAnswer.find({QStringLiteral("object_guid")});
    const events::Value idValue = sentAnswer.find({QStringLiteral("message_id")});
    const QString chatGuid = chatValue.string() ? *chatValue.string() : QString();
    const QString messageId = idValue.string() ? *idValue.string() : QString();
    // The owner is held weakly, so the part does not keep its own account alive. If the lock
    // fails, the account is already going away and no task is started.
    std::shared_ptr<void> owner = m_owner.lock();
    // Without both ids there is nothing the service could delete.
    if (!owner || chatGuid.isEmpty() || messageId.isEmpty())
        return;
    // The task keeps the account (and so this part) alive and runs under a context of its own,
    // so neither the caller's cancellation nor the caller's return cuts the wait or the
    // deletion short.
    std::thread(security::releasingThreadState([this, owner, chatGuid, messageId, delayMs] {
        const Context own = Context::withCancel(Context::background());
        const Error err = autoDeleteMessage(own, chatGuid, messageId, delayMs);
        // Nobody waits for the detached thread, so the log is the only place where a failure
        // shows.
        if (err)
            log(core::LevelDebug, QStringLiteral("auto-delete of a sent message failed: %1").arg(errorText(err)));
        own.cancel();
    })).detach();
}

Error parts::Messages::autoDeleteMessage(const Context &ctx, const QString &chatGuid, const QString &messageId,
                                         qint64 delayMs)
{
    // A wait that is cut short returns the context's error and deletes nothing.
    if (ctx.sleepFor(delayMs))
        return ctx.err();
    return deleteMessages(ctx, chatGuid, {messageId}).error();
}

// Strings pass through and numbers become whole decimal text. Booleans, null, arrays, objects and
// numbers without a usable integer give an empty string.
QString anyToStr(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        const std::optional<qint64> whole = JsonNumber::truncatedInteger(value.toDouble());
        return whole ? QString::number(*whole) : QString();
    }
    return QString();
}

Result<Event> parts::Messages::searchChatMessages(const Context &ctx, const QString &chatGuid,
                                                  const QString &searchText, const QString &searchType)
{
    const QJsonObject input{{QStringLiteral("object_guid"), chatGuid},
                            {QStringLiteral("search_text"), searchText},
                            {QStringLiteral("type"), searchType.isEmpty() ? QStringLiteral("Text") : searchType}};
    return request(ctx, QString(), QString(), input, QStringLiteral("searchChatMessages"), enums::EncryptPayload);
}

Result<Event> parts::Messages::getMessages(const Context &ctx, const QString &chatGuid, const QString &maxId, int limit,
                                           const QString &sort)
{
    // The empty arguments are left out or defaulted: no sort means "FromMax", an empty maxId sends
    // no "max_id", and a limit of 0 or less sends no "limit", leaving the choice to the service.
    QJsonObject input{{QStringLiteral("object_guid"), chatGuid},
                      {QStringLiteral("sort"), sort.isEmpty() ? QStringLiteral("FromMax") : sort}};
    if (!maxId.isEmpty())
        input.insert(QStringLiteral("max_id"), maxId);
    if (limit > 0)
        input.insert(QStringLiteral("limit"), limit);
    return request(ctx, QString(), QString(), input, QStringLiteral("getMessages"), enums::EncryptPayload);
}

Result<Event> parts::Messages::getChatHistory(const Context &ctx, const QString &chatGuid, const QString &maxId,
                                              int limit)
{
    // Here a limit below 1 becomes 50, so this route always sends one, unlike getMessages.
    return getMessages(ctx, chatGuid, maxId, limit < 1 ? 50 : limit, QStringLiteral("FromMax"));
}

Result<Event> parts::Messages::getMessagesById(const Context &ctx, const QString &chatGuid,
                                               const QStringList &messageIds)
{
    QJsonArray ids;
    for (const QString &id : messageIds)
        ids.append(id);
    const QJsonObject input{{QStringLiteral("object_guid"), chatGuid}, {QStringLiteral("message_ids"), ids}};
    return request(ctx, QString(), QString(), input, QStringLiteral("getMessagesByID"), enums::EncryptPayload);
}

Result<Event> parts::Messages::getMessageShareUrl(const Context &ctx, const QString &chatGuid, const QString &messageId)
{
    const QJsonObject input{{QStringLiteral("object_guid"), chatGuid}, {QStringLiteral("message_id"), messageId}};
    // The temporary session is used whether or not the account has an auth, in contrast to
    // requestSendFile, which chooses it only without one.
    return request(ctx, QString(), QString(), input, QStringLiteral("getMessageShareUrl"),
                   enums::EncryptPayload | enums::UseTmpSession);
}

namespace {
// anyToStr over a decoded value; a number kept as its text stays exact.
QString idText(const events::Value &value)
{
    // Numbers are caught before anyToStr, which goes through a double and loses digits above 2^53:
    // 9007199254740993 would come back as 9007199254740992.
    if (const auto *number = std::get_if<events::NumberText>(&value.v))
        return number->text;
    if (const auto *integer = std::get_if<qint64>(&value.v))
        return QString::number(*integer);
    return anyToStr(value.toJson());
}
} // namespace

// Takes two requests: the chat's info gives the pinned ids, then the messages are fetched by those
// ids. The guid's prefix picks the info call: "g0" for a group, "c0" for a channel, and anything
// else is treated as a user.
Result<Event> parts::Messages::getPinnedMessages(const Context &ctx, const QString &chatGuid)
{
    Result<Event> info;
    if (chatGuid.startsWith(QLatin1String("g0")))
        info = m_groups.getGroupInfo(ctx, chatGuid);
    else if (chatGuid.startsWith(QLatin1String("c0")))
        info = m_directory.getChannelInfo(ctx, chatGuid);
    else
        info = m_signIn.getUserInfo(ctx, chatGuid);
    if (!info.ok())
        return info.error();

    const events::Value pinned = info.value().find({QStringLiteral("pinned_message_ids")});
    if (const events::List *list = pinned.list(); list && !list->empty()) {
        QStringList ids;
        for (const events::Value &item : *list)
            ids << idText(item);
        return getMessagesById(ctx, chatGuid, ids);
    }
    // With nothing pinned the second request is skipped, and the caller gets a successful answer
    // with an empty "messages" list instead of an error.
    return Event::fromJson(QJsonObject{{QStringLiteral("messages"), QJsonArray()}});
}

// Reads the chat's info to learn its last message, then reports that id as seen. A failed lookup
// ends the call before anything is reported.
Error parts::Messages::markAsRead(const Context &ctx, const QString &chatGuid)
{
    const Result<Event> info = m_directory.getInfo(ctx, chatGuid);
    if (!info.ok())
        return info.error();
    // The id travels as text; one that is not a decimal integer counts as 0.
    qint64 lastId = 0;
    if (const std::shared_ptr<Event> last = info.value().eventOf({QStringLiteral("last_message")}))
        lastId = events::valueToInt(events::Value(last->anyStr({QStringLiteral("message_id")})));
    // The chat's guid is itself the key: a last message "345" is sent as a seen_list that maps the
    // guid to the number 345. A chat without a last message is reported with 0.
    const QJsonObject input{{QStringLiteral("seen_list"), QJsonObject{{chatGuid, lastId}}}};
    return request(ctx, QString(), QString(), input, QStringLiteral("seenChats"), enums::EncryptPayload).error();
}

} // namespace tirsana::account
