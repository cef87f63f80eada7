/*
 * Follows an update key from its dispatch to its acknowledgement or time-out and decides whether
 * it is done, comes again or is given up. The calls belong in this order: openBatch, dispatch for
 * its keys, setDispatching(false), and closeBatch once batchSettled holds. batchFailed has to be
 * read before closeBatch, which resets it.
 */
#include "updatedeliveries.h"

quint64 UpdateDeliveries::dispatch(const QString &key)
{
    m_pendingKeys.insert(key);
    // Counting starts at 1, which leaves 0 to mean "no token". dropBatch does not reset the
    // counter, so a late acknowledgement of abandoned work cannot match a newer dispatch of the
    // same key.
    const quint64 token = ++m_ackCounter;
    m_ackTokens.insert(key, token);
    return token;
}

UpdateDeliveries::Settled UpdateDeliveries::acknowledge(const QString &key, const QString &ackToken, bool success)
{
    const quint64 token = m_ackTokens.value(key, 0);
    // Only the acknowledgement of the current dispatch counts; late, foreign and repeated ones
    // find no matching token.
    if (token == 0 || QString::number(token) != ackToken)
        return Settled::Stale;
    m_ackTokens.remove(key);
    if (!m_pendingKeys.remove(key))
        return Settled::Stale;
    if (!success)
        return settleFailure(key);
    m_failedDeliveries.remove(key);
    rememberHandled(key);
    return Settled::Handled;
}

UpdateDeliveries::Settled UpdateDeliveries::timedOut(const QString &key, quint64 token)
{
    if (m_ackTokens.value(key, 0) != token)
        return Settled::Stale;
    m_ackTokens.remove(key);
    if (!m_pendingKeys.remove(key))
        return Settled::Stale;
    return settleFailure(key);
}

UpdateDeliveries::Settled UpdateDeliveries::settleFailure(const QString &key)
{
    // With m_maxDeliveries at 3, the first and second failure give Retry and the third gives
    // GivenUp.
    const int failures = m_failedDeliveries.value(key, 0) + 1;
    if (failures < m_maxDeliveries) {
        m_failedDeliveries.insert(key, failures);
        m_batchFailed = true;
        return Settled::Retry;
    }
    // At-least-once delivery is kept, but not without end: an update the handler can never
    // finish would otherwise hold the offset, and every update after it, for good.
    m_failedDeliveries.remove(key);
    rememberHandled(key);
    m_lastGivenUp = failures;
    return Settled::GivenUp;
}

void UpdateDeliveries::rememberHandled(const QString &key)
{
    if (m_processedKeys.contains(key))
        return;
    m_processedKeys.insert(key);
    m_processedOrder.append(key);
    while (m_processedOrder.size() > m_processedCacheSize)
        m_processedKeys.remove(m_processedOrder.takeFirst());
}

void UpdateDeliveries::openBatch(const QString &nextOffset)
{
    m_batchOpen = true;
    m_batchFailed = false;
    m_batchNextOffset = nextOffset;
    // Keeps batchSettled false until the handing out is over, even when the first updates are
    // acknowledged at once.
    m_dispatching = true;
}

void UpdateDeliveries::closeBatch()
{
    m_batchNextOffset.clear();
    m_batchOpen = false;
    m_batchFailed = false;
}

void UpdateDeliveries::dropBatch()
{
    // The failure counts stay, so an update that comes again after this goes on from its earlier
    // count.
    m_pendingKeys.clear();
    m_ackTokens.clear();
    closeBatch();
    m_dispatching = false;
}

void UpdateDeliveries::dropCaches()
{
    m_processedKeys.clear();
    m_processedOrder.clear();
    m_failedDeliveries.clear();
}
