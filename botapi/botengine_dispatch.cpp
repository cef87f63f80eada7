// Dispatch of single updates, their acknowledgement and the closing of a poll answer's batch.
#include "botengine.h"

#include "base/clock.h"

#include <QDebug>
#include <QJsonDocument>

namespace {

const QString kNewMessage = QStringLiteral("NewMessage");
const QString kReceiveQuery = QStringLiteral("ReceiveQuery");

QString stringOf(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

void BotEngine::processUpdate(const QJsonObject &element)
{
    QJsonObject update = element;
    if (update.contains(QStringLiteral("update")))
        update = update.value(QStringLiteral("update")).toObject();
    emit updateObserved(update);

    const QString type = stringOf(update, QStringLiteral("type"));
    qInfo().noquote() << "[UpdateTrace] type=" << type
                      << "rootKeys=" << update.keys().join(QLatin1Char(','))
                      << "inlineKeys="
                      << update.value(QStringLiteral("inline_message")).toObject().keys().join(
                             QLatin1Char(','));
    if (type != kNewMessage && type != kReceiveQuery)
        return;

    const QJsonValue messageValue =
        update.value(type == kNewMessage ? QStringLiteral("new_message")
                                         : QStringLiteral("inline_message"));
    QJsonObject message = messageValue.toObject();
    if (!messageValue.isObject() || message.isEmpty()) {
        qWarning().noquote() << "[UpdateTrace] ignored: message object is empty for type" << type;
        return;
    }

    if (type == kNewMessage) {
        // The bot's own messages come back through the stream; they are never work.
        if (stringOf(message, QStringLiteral("sender_type")) == QLatin1String("Bot"))
            return;
    } else {
        const QJsonValue messageIdValue = message.value(QStringLiteral("message_id"));
        const QJsonObject auxData = message.value(QStringLiteral("aux_data")).toObject();
        qInfo().noquote() << "[UpdateTrace][ReceiveQuery] chat_id(root)="
                          << stringOf(update, QStringLiteral("chat_id"))
                          << "chat_id(inline)=" << stringOf(message, QStringLiteral("chat_id"))
                          << "sender_id(inline)=" << stringOf(message, QStringLiteral("sender_id"))
                          << "sender_id(root)=" << stringOf(update, QStringLiteral("sender_id"))
                          << "user_id(root)=" << stringOf(update, QStringLiteral("user_id"))
                          << "message_id_type=" << int(messageIdValue.type())
                          << "button_id=" << stringOf(auxData, QStringLiteral("button_id"));

        const QString messageId = messageIdValue.isString() ? messageIdValue.toString() : QString();
        const QString buttonId = stringOf(auxData, QStringLiteral("button_id")).trimmed();
        if (messageId.isEmpty() || buttonId.isEmpty()) {
            qWarning().noquote()
                << "[UpdateTrace][ReceiveQuery] rejected: message_id or button_id empty"
                << "message_id_type=" << int(messageIdValue.type())
                << "aux_data=" << compact(auxData);
            return;
        }
        const QString inlineChatId = stringOf(message, QStringLiteral("chat_id"));
        if (stringOf(update, QStringLiteral("chat_id")).isEmpty() && !inlineChatId.isEmpty())
            update.insert(QStringLiteral("chat_id"), inlineChatId);
        if (stringOf(message, QStringLiteral("sender_id")).isEmpty()) {
            QString sender = stringOf(update, QStringLiteral("sender_id"));
            if (sender.isEmpty())
                sender = stringOf(update, QStringLiteral("user_id"));
            if (!sender.isEmpty())
                message.insert(QStringLiteral("sender_id"), sender);
        }
        message.insert(QStringLiteral("message_id"),
                       QStringLiteral("inline:%1:%2").arg(messageId, buttonId));
        update.insert(QStringLiteral("_botengine_inline_callback"), true);
        update.insert(QStringLiteral("new_message"), message);
    }

    const QString chatId = stringOf(update, QStringLiteral("chat_id"));
    const QString messageId = stringOf(message, QStringLiteral("message_id"));
    if (chatId.isEmpty() || messageId.isEmpty()) {
        // Such an update could never be acknowledged; failing the batch for it would keep
        // the offset where it is and fetch the same answer forever. It is filtered instead.
        qWarning().noquote() << "[BotEngine] Cannot acknowledge message without stable identity";
        return;
    }
    const QString key = messageIdentityKey(chatId, messageId);

    if (m_processedKeys.contains(key)) {
        qDebug().noquote() << "[BotEngine] Duplicate message ignored (in-memory cache)";
        return;
    }
    if (m_pendingKeys.contains(key)) {
        qDebug().noquote() << "[BotEngine] Duplicate message ignored (acknowledgement pending)";
        return;
    }
    if (databaseOperational() && m_db->messageExists(chatId, messageId)) {
        qDebug().noquote() << "[BotEngine] Duplicate message ignored (database)";
        return;
    }

    // Pending with its token before newUpdate, so an acknowledgement given during the emission
    // is accepted.
    m_pendingKeys.insert(key);
    const quint64 token = ++m_ackCounter;
    m_ackTokens.insert(key, token);
    QTimer::singleShot(TimeScale::scaled(kAckTimeoutMs), this,
                       [this, key, token] { onAckTimeout(key, token); });
    qDebug().noquote() << "[BotEngine] Dispatching update for processing";
    update.insert(QStringLiteral("_botengine_ack_token"), QString::number(token));
    emit newUpdate(update);
}

void BotEngine::acknowledgeMessage(const QString &chatId, const QString &messageId, bool success,
                                   const QString &ackToken)
{
    if (chatId.isEmpty() || messageId.isEmpty())
        return;
    const QString key = messageIdentityKey(chatId, messageId);
    const quint64 token = m_ackTokens.value(key, 0);
    // Only the acknowledgement of the current dispatch counts; late, foreign and repeated ones
    // find no matching token.
    if (token == 0 || QString::number(token) != ackToken)
        return;
    m_ackTokens.remove(key);
    if (!m_pendingKeys.remove(key))
        return;

    if (success) {
        m_failedDeliveries.remove(key);
        rememberProcessed(key);
    } else if (recordFailedDelivery(key)) {
        m_batchFailed = true;
        emit logMessage(
            QStringLiteral("WARNING"),
            QStringLiteral("پردازش پیام تأیید نشد؛ Offset ثابت می‌ماند تا پیام دوباره دریافت شود."));
    }
    completeBatch();
}

void BotEngine::onAckTimeout(const QString &key, quint64 token)
{
    if (m_ackTokens.value(key, 0) != token)
        return;
    m_ackTokens.remove(key);
    if (!m_pendingKeys.remove(key))
        return;
    if (recordFailedDelivery(key)) {
        m_batchFailed = true;
        emit logMessage(QStringLiteral("WARNING"),
                        QStringLiteral("مهلت دریافت ACK پیام به پایان رسید؛ Offset ثابت می‌ماند."));
    }
    completeBatch();
}

bool BotEngine::recordFailedDelivery(const QString &key)
{
    const int failures = m_failedDeliveries.value(key, 0) + 1;
    if (failures < kMaxDeliveries) {
        m_failedDeliveries.insert(key, failures);
        return true;
    }
    // At-least-once delivery is kept, but not without end: an update the handler can never
    // finish would otherwise hold the offset, and every update after it, for good.
    m_failedDeliveries.remove(key);
    rememberProcessed(key);
    qWarning().noquote() << "[BotEngine] Update given up after" << failures
                         << "failed deliveries:" << key;
    emit logMessage(QStringLiteral("ERROR"),
                    QStringLiteral("Update %1 was not handled after %2 deliveries; it is given up "
                                   "so that the updates after it can be processed.")
                        .arg(key)
                        .arg(failures));
    return false;
}

void BotEngine::rememberProcessed(const QString &key)
{
    if (m_processedKeys.contains(key))
        return;
    m_processedKeys.insert(key);
    m_processedOrder.append(key);
    while (m_processedOrder.size() > kProcessedCacheSize)
        m_processedKeys.remove(m_processedOrder.takeFirst());
}

void BotEngine::completeBatch()
{
    if (!m_batchOpen || m_dispatching || !m_pendingKeys.isEmpty())
        return;
    if (m_batchFailed) {
        emit logMessage(
            QStringLiteral("WARNING"),
            QStringLiteral("حداقل یک پیام تأیید نشد؛ Offset تغییر نکرد و پیام‌ها دوباره دریافت خواهند شد."));
    } else if (!m_batchNextOffset.isEmpty()) {
        if (saveOffset(m_batchNextOffset)) {
            // The offset moved past every update of this answer; none of them comes back.
            m_failedDeliveries.clear();
            emit logMessage(
                QStringLiteral("INFO"),
                QStringLiteral("تمام پیام‌های batch تأیید شدند و Offset با موفقیت در دیتابیس ذخیره شد."));
        } else {
            emit logMessage(
                QStringLiteral("ERROR"),
                QStringLiteral("پردازش پیام‌ها تأیید شد اما ذخیره Offset ناموفق بود؛ Offset قبلی حفظ شد."));
        }
    }
    m_batchNextOffset.clear();
    m_batchOpen = false;
    m_batchFailed = false;
}
