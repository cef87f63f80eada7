// The reading of getUpdates answers: the shape of a batch and what one update hands out.
#include "botupdates.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

const QString kNewMessage = QStringLiteral("NewMessage");
const QString kReceiveQuery = QStringLiteral("ReceiveQuery");

QString stringOf(const QJsonObject &object, const QString &key)
{
    // A member of another type reads like a missing one: the number 12 gives an empty text, not
    // "12". The checks below rely on this to reject ids that are not texts.
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

namespace BotUpdates {

bool isBatchShape(const QJsonObject &data)
{
    const QJsonValue updates = data.value(QStringLiteral("updates"));
    if (!updates.isArray())
        return false;
    // An empty batch is valid without an offset, since there is nothing to move past.
    if (updates.toArray().isEmpty())
        return true;
    const QJsonValue offset = data.value(QStringLiteral("next_offset_id"));
    // With updates present the offset is required, because without it the next poll could not move
    // past them. A text of spaces counts as missing.
    return offset.isString() && !offset.toString().trimmed().isEmpty();
}

QJsonObject unwrap(const QJsonObject &element)
{
    // The presence of the key decides, not its type: an "update" that is no object gives an empty
    // object, which dispatchable then rejects for its missing type, and the outer element is not
    // used instead.
    if (element.contains(QStringLiteral("update")))
        return element.value(QStringLiteral("update")).toObject();
    return element;
}

std::optional<Dispatchable> dispatchable(const QJsonObject &observed)
{
    // Works on a copy, as a callback gets its missing fields filled in below while the caller's
    // object stays as it came.
    QJsonObject update = observed;
    const QString type = stringOf(update, QStringLiteral("type"));
    qInfo().noquote() << "[UpdateTrace] type=" << type << "rootKeys=" << update.keys().join(QLatin1Char(','))
                      << "inlineKeys="
                      << update.value(QStringLiteral("inline_message")).toObject().keys().join(QLatin1Char(','));
    if (type != kNewMessage && type != kReceiveQuery)
        return std::nullopt;

    const QJsonValue messageValue =
        update.value(type == kNewMessage ? QStringLiteral("new_message") : QStringLiteral("inline_message"));
    QJsonObject message = messageValue.toObject();
    // A missing, null or non-object member and an empty object all end here.
    if (!messageValue.isObject() || message.isEmpty()) {
        qWarning().noquote() << "[UpdateTrace] ignored: message object is empty for type" << type;
        return std::nullopt;
    }

    if (type == kNewMessage) {
        // The bot's own messages come back through the stream; they are never work.
        if (stringOf(message, QStringLiteral("sender_type")) == QLatin1String("Bot"))
            return std::nullopt;
    } else {
        const QJsonValue messageIdValue = message.value(QStringLiteral("message_id"));
        const QJsonObject auxData = message.value(QStringLiteral("aux_data")).toObject();
        qInfo().noquote() << "[UpdateTrace][ReceiveQuery] chat_id(root)=" << stringOf(update, QStringLiteral("chat_id"))
                          << "chat_id(inline)=" << stringOf(message, QStringLiteral("chat_id"))
                          << "sender_id(inline)=" << stringOf(message, QStringLiteral("sender_id"))
                          << "sender_id(root)=" << stringOf(update, QStringLiteral("sender_id"))
                          << "user_id(root)=" << stringOf(update, QStringLiteral("user_id"))
                          << "message_id_type=" << int(messageIdValue.type())
                          << "button_id=" << stringOf(auxData, QStringLiteral("button_id"));

        const QString messageId = messageIdValue.isString() ? messageIdValue.toString() : QString();
        // A button id of spaces alone is trimmed to nothing and rejected. A numeric message_id was
        // already read as empty, and its type is logged to make that case visible.
        const QString buttonId = stringOf(auxData, QStringLiteral("button_id")).trimmed();
        if (messageId.isEmpty() || buttonId.isEmpty()) {
            qWarning().noquote() << "[UpdateTrace][ReceiveQuery] rejected: message_id or button_id empty"
                                 << "message_id_type=" << int(messageIdValue.type()) << "aux_data=" << compact(auxData);
            return std::nullopt;
        }
        const QString inlineChatId = stringOf(message, QStringLiteral("chat_id"));
        // The chat at the root wins; the callback's own chat only fills a gap, since the identity
        // check at the end reads the root.
        if (stringOf(update, QStringLiteral("chat_id")).isEmpty() && !inlineChatId.isEmpty())
            update.insert(QStringLiteral("chat_id"), inlineChatId);
        // The sender is taken from the message first, then from the root's sender_id, then from
        // its user_id. When all three are empty the callback still goes on, without a sender.
        if (stringOf(message, QStringLiteral("sender_id")).isEmpty()) {
            QString sender = stringOf(update, QStringLiteral("sender_id"));
            if (sender.isEmpty())
                sender = stringOf(update, QStringLiteral("user_id"));
            if (!sender.isEmpty())
                message.insert(QStringLiteral("sender_id"), sender);
        }
        // Message "55" with button "ok" becomes "inline:55:ok", so two buttons of one message have
        // different identities, while pressing the same button again gives the same one. Both
        // parts go into one arg call, so a "%2" inside the message id is not replaced.
        message.insert(QStringLiteral("message_id"), QStringLiteral("inline:%1:%2").arg(messageId, buttonId));
        update.insert(QStringLiteral("_botengine_inline_callback"), true);
        // Inserted last because message is a separate copy: changes made to it after this line
        // would not reach the update. The callback now carries its message under the same key as a
        // NewMessage, and inline_message keeps its original content.
        update.insert(QStringLiteral("new_message"), message);
    }

    // Read after the callback branch, so the filled-in chat and the composed id are the ones
    // checked and returned.
    const QString chatId = stringOf(update, QStringLiteral("chat_id"));
    const QString messageId = stringOf(message, QStringLiteral("message_id"));
    if (chatId.isEmpty() || messageId.isEmpty()) {
        // Such an update could never be acknowledged; failing the batch for it would keep
        // the offset where it is and fetch the same answer forever. It is filtered instead.
        qWarning().noquote() << "[BotEngine] Cannot acknowledge message without stable identity";
        return std::nullopt;
    }
    return Dispatchable{std::move(update), chatId, messageId};
}

} // namespace BotUpdates
