// Dispatch of single updates, their acknowledgement and the closing of a poll answer's batch.
#include "base/clock.h"
#include "botengine.h"
#include "botupdates.h"

#include <QDebug>

// Announces the unwrapped update through updateObserved before any filtering, so observers also
// see updates that are then dropped as undispatchable or duplicate. An update that returns early
// here gets no token and no pending entry, so it needs no acknowledgement and does not hold the
// batch open.
void BotEngine::processUpdate(const QJsonObject &element)
{
    const QJsonObject observed = BotUpdates::unwrap(element);
    emit updateObserved(observed);
    std::optional<BotUpdates::Dispatchable> ready = BotUpdates::dispatchable(observed);
    if (!ready)
        return;
    QJsonObject update = std::move(ready->update);
    const QString &chatId = ready->chatId;
    const QString &messageId = ready->messageId;
    const QString key = messageIdentityKey(chatId, messageId);

    if (m_processedKeys.contains(key)) {
        qDebug().noquote() << "[BotEngine] Duplicate message ignored (in-memory cache)";
        return;
    }
    if (m_pendingKeys.contains(key)) {
        qDebug().noquote() << "[BotEngine] Duplicate message ignored (acknowledgement pending)";
        return;
    }
    // The stored messages are asked last, after the two in-memory lookups. They also catch
    // messages whose key is no longer in the bounded cache. When the database is not operational
    // this check is skipped and the update goes out.
    if (databaseOperational() && m_db->messageExists(chatId, messageId)) {
        qDebug().noquote() << "[BotEngine] Duplicate message ignored (database)";
        return;
    }

    // Pending with its token before newUpdate, so an acknowledgement given during the emission
    // is accepted.
    m_pendingKeys.insert(key);
    // Each dispatch gets a fresh number, so a message delivered again under the same key cannot be
    // settled by the acknowledgement or timer of its earlier delivery.
    const quint64 token = ++m_ackCounter;
    m_ackTokens.insert(key, token);
    // This timer is not cancelled on acknowledgement; it fires regardless and onAckTimeout
    // compares its token.
    QTimer::singleShot(TimeScale::scaled(kAckTimeoutMs), this, [this, key, token] { onAckTimeout(key, token); });
    qDebug().noquote() << "[BotEngine] Dispatching update for processing";
    // The token travels as a decimal string, the form acknowledgeMessage compares; a JSON number
    // held as a double would lose exactness above 2^53.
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
    // Removing the token also disarms the outstanding timeout, which then reads 0 for this key and
    // returns.
    m_ackTokens.remove(key);
    if (!m_pendingKeys.remove(key))
        return;

    if (success) {
        m_failedDeliveries.remove(key);
        rememberProcessed(key);
    } else if (recordFailedDelivery(key)) {
        // One failure marks the whole batch, because the offset covers the answer as a unit and
        // cannot move past only some of its updates.
        m_batchFailed = true;
        emit logMessage(
            QStringLiteral("WARNING"),
            QStringLiteral(
                "پردازش پیام تأیید نشد؛ Offset ثابت می‌ماند تا پیام دوباره دریافت شود."));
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
        emit logMessage(
            QStringLiteral("WARNING"),
            QStringLiteral(
                "مهلت دریافت ACK پیام به پایان رسید؛ Offset ثابت می‌ماند."));
    }
    completeBatch();
}

// Returns true while the update should be delivered again. With kMaxDeliveries at 5, failures 1 to
// 4 are stored and return true; the fifth returns false, so it does not mark the batch as failed.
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
    // Counted as processed so that, if another update keeps the offset back, this one is ignored
    // as a duplicate when it returns.
    rememberProcessed(key);
    qWarning().noquote() << "[BotEngine] Update given up after" << failures << "failed deliveries:" << key;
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
    // Evicts the oldest key first: adding key 5001 drops the first one. The set and the list must
    // change together, or keys would stay in the set for good.
    while (m_processedOrder.size() > kProcessedCacheSize)
        m_processedKeys.remove(m_processedOrder.takeFirst());
}

void BotEngine::completeBatch()
{
    // Handlers may acknowledge during newUpdate, which can empty the pending set between two
    // updates of one answer; m_dispatching keeps the batch open then.
    if (!m_batchOpen || m_dispatching || !m_pendingKeys.isEmpty())
        return;
    if (m_batchFailed) {
        emit logMessage(
            QStringLiteral("WARNING"),
            QStringLiteral(
                "حداقل یک پیام تأیید نشد؛ Offset تغییر نکرد و پیام‌ها دوباره دریافت خواهند شد."));
    } else if (!m_batchNextOffset.isEmpty()) {
        // If saving fails, the failure counts are kept, since the same updates can come again.
        if (saveOffset(m_batchNextOffset)) {
            // The offset moved past every update of this answer; none of them comes back.
            m_failedDeliveries.clear();
            emit logMessage(
                QStringLiteral("INFO"),
                QStringLiteral(
                    "تمام پیام‌های batch تأیید شدند و Offset با موفقیت در دیتابیس ذخیره شد."));
        } else {
            emit logMessage(
                QStringLiteral("ERROR"),
                QStringLiteral(
                    "پردازش پیام‌ها تأیید شد اما ذخیره Offset ناموفق بود؛ Offset قبلی حفظ شد."));
        }
    }
    m_batchNextOffset.clear();
    m_batchOpen = false;
    m_batchFailed = false;
}
