#include "tirsana/account/account.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <thread>

namespace tirsana::account {

namespace {
// The random number the service uses to tell a resent message from a new one.
int newRnd()
{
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
    input.insert(QStringLiteral("text"), text.trimmed());
    std::optional<text::Formatted> formatted;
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

bool isSelfTarget(const QString &target)
{
    const QString lower = target.toLower();
    return lower == QLatin1String("me") || lower == QLatin1String("self") || lower == QLatin1String("cloud");
}
} // namespace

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
    if (type == QLatin1String("VideoMessage")) {
        type = QStringLiteral("Video");
        out.insert(QStringLiteral("is_round"), true);
    }
    out.insert(QStringLiteral("type"), type);
    out.insert(QStringLiteral("time"), input.time >= 1 ? input.time : 1);
    const qint64 refWidth = ref.toInt({QStringLiteral("width")});
    const qint64 refHeight = ref.toInt({QStringLiteral("height")});
    out.insert(QStringLiteral("width"), input.width > 0 ? qint64(input.width) : (refWidth >= 1 ? refWidth : 200));
    out.insert(QStringLiteral("height"), input.height > 0 ? qint64(input.height) : (refHeight >= 1 ? refHeight : 200));
    out.insert(QStringLiteral("music_performer"), input.performer);
    out.insert(QStringLiteral("is_spoil"), false);
    return out;
}

Result<Event> Account::sendMessage(const Context &ctx, const QString &target, const QString &text,
                                   const SendOptions &options)
{
    const QString objectGuid = isSelfTarget(target) ? getMyGuid() : target;
    QJsonObject input{{QStringLiteral("object_guid"), objectGuid}, {QStringLiteral("rnd"), newRnd()}};
    if (!options.replyToMessageId.isEmpty())
        input.insert(QStringLiteral("reply_to_message_id"), options.replyToMessageId);

    const bool hasFile = options.fileInline && options.fileInline->update;
    // A long text without attachment goes as plain pieces, so formatting it (megabytes of
    // ranges for a long text full of markup) would only be thrown away.
    const bool inPieces = !hasFile && text.toUtf8().size() > maxMessageTextBytes;
    if (!text.isEmpty() && !inPieces)
        putFormattedText(m_settings.formatter, options.parseMode.isEmpty() ? m_settings.parseMode : options.parseMode,
                         text, input);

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
        if (input.contains(QStringLiteral("metadata")) &&
            errorText(sent.error()).contains(QLatin1String("INVALID_INPUT"))) {
            if (isDebug())
                log(core::LevelDebug, QStringLiteral("sendMessage retrying without metadata (INVALID_INPUT)"));
            input.remove(QStringLiteral("metadata"));
            input.insert(QStringLiteral("rnd"), newRnd());
            return request(ctx, QString(), QString(), input, method, enums::EncryptPayload);
        }
        return sent;
    }
    if (options.autoDeleteMs > 0)
        startAutoDelete(sent.value(), options.autoDeleteMs);
    return sent;
}

Result<Event> Account::editMessage(const Context &ctx, const QString &chatGuid, const QString &messageId,
                                   const QString &text, const QString &parseModeIn)
{
    QJsonObject input{{QStringLiteral("object_guid"), chatGuid}, {QStringLiteral("message_id"), messageId}};
    putFormattedText(m_settings.formatter, parseModeIn.isEmpty() ? m_settings.parseMode : parseModeIn, text, input);
    return request(ctx, QString(), QString(), input, QStringLiteral("editMessage"), enums::EncryptPayload);
}

static Result<Event> deleteWithType(Account &account, const Context &ctx, const QString &chatGuid,
                                    const QStringList &ids, const QString &type)
{
    if (ids.isEmpty())
        return makeError(QStringLiteral("no message IDs supplied"));
    const QJsonObject input{{QStringLiteral("object_guid"), chatGuid},
                            {QStringLiteral("message_ids"), toArray(ids)},
                            {QStringLiteral("type"), type}};
    return account.request(ctx, QString(), QString(), input, QStringLiteral("deleteMessages"), enums::EncryptPayload);
}

Result<Event> Account::deleteMessages(const Context &ctx, const QString &chatGuid, const QStringList &messageIds)
{
    return deleteWithType(*this, ctx, chatGuid, messageIds, QStringLiteral("Global"));
}

Result<Event> Account::deleteMessagesLocal(const Context &ctx, const QString &chatGuid, const QStringList &messageIds)
{
    return deleteWithType(*this, ctx, chatGuid, messageIds, QStringLiteral("Local"));
}

Result<Event> Account::forwardMessages(const Context &ctx, const QString &fromGuid, const QStringList &messageIds,
                                       bool dropAuthor, const QString &toGuid, bool mute)
{
    const QJsonObject input{
        {QStringLiteral("from_object_guid"), fromGuid}, {QStringLiteral("message_ids"), toArray(messageIds)},
        {QStringLiteral("to_object_guid"), toGuid},     {QStringLiteral("rnd"), newRnd()},
        {QStringLiteral("drop_author"), dropAuthor},    {QStringLiteral("is_mute"), mute}};
    return request(ctx, QString(), QString(), input, QStringLiteral("forwardMessages"), enums::EncryptPayload);
}

Result<Event> Account::setPinMessage(const Context &ctx, const QString &chatGuid, const QString &messageId)
{
    const QJsonObject input{{QStringLiteral("object_guid"), chatGuid},
                            {QStringLiteral("message_id"), messageId},
                            {QStringLiteral("action"), QStringLiteral("Pin")}};
    return request(ctx, QString(), QString(), input, QStringLiteral("setPinMessage"), enums::EncryptPayload);
}

Result<Event> Account::setUnpinMessage(const Context &ctx, const QString &chatGuid, const QString &messageId)
{
    const QJsonObject input{{QStringLiteral("object_guid"), chatGuid},
                            {QStringLiteral("message_id"), messageId},
                            {QStringLiteral("action"), QStringLiteral("Unpin")}};
    return request(ctx, QString(), QString(), input, QStringLiteral("setPinMessage"), enums::EncryptPayload);
}

void Account::startAutoDelete(const Event &sentAnswer, qint64 delayMs)
{
    const events::Value chatValue = sentAnswer.find({QStringLiteral("object_guid")});
    const events::Value idValue = sentAnswer.find({QStringLiteral("message_id")});
    const QString chatGuid = chatValue.string() ? *chatValue.string() : QString();
    const QString messageId = idValue.string() ? *idValue.string() : QString();
    std::shared_ptr<Account> self = m_self.lock();
    // Without both ids there is nothing the service could delete.
    if (!self || chatGuid.isEmpty() || messageId.isEmpty())
        return;
    // The task keeps the account alive and runs under a context of its own, so neither the
    // caller's cancellation nor the caller's return cuts the wait or the deletion short.
    std::thread([self, chatGuid, messageId, delayMs] {
        const Context own = Context::withCancel(Context::background());
        const Error err = self->autoDeleteMessage(own, chatGuid, messageId, delayMs);
        if (err)
            self->log(core::LevelDebug, QStringLiteral("auto-delete of a sent message failed: %1").arg(errorText(err)));
        own.cancel();
    }).detach();
}

Error Account::autoDeleteMessage(const Context &ctx, const QString &chatGuid, const QString &messageId, qint64 delayMs)
{
    if (ctx.sleepFor(delayMs))
        return ctx.err();
    return deleteMessages(ctx, chatGuid, {messageId}).error();
}

} // namespace tirsana::account
