#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

// What the bot engine knows of the updates it hands out: the ones handled lately (so that a
// delivery of one again is dropped), the ones waiting for their acknowledgement with the token
// of their dispatch, the failed deliveries of each, and the batch of one poll answer, whose
// offset is saved only once every update of it is settled.
class UpdateDeliveries
{
public:
    UpdateDeliveries(int maxDeliveries, int processedCacheSize)
        : m_maxDeliveries(maxDeliveries), m_processedCacheSize(processedCacheSize)
    {
    }

    // How an acknowledgement or a time-out settled a dispatch.
    enum class Settled {
        Stale,   // no dispatch of the key with that token waits: late, foreign or repeated
        Handled, // handled; remembered as such
        Retry,   // failed; the batch keeps its offset so that the update comes again
        GivenUp, // failed for the last time allowed; remembered as handled, so it comes no more
    };

    bool handled(const QString &key) const { return m_processedKeys.contains(key); }
    bool waiting(const QString &key) const { return m_pendingKeys.contains(key); }
    bool anyWaiting() const { return !m_pendingKeys.isEmpty(); }
    // Marks the key as waiting for its acknowledgement; the token of this dispatch.
    quint64 dispatch(const QString &key);
    // The acknowledgement of a dispatch, by the token text it was handed out with.
    Settled acknowledge(const QString &key, const QString &ackToken, bool success);
    Settled timedOut(const QString &key, quint64 token);
    // The deliveries that failed of a key given up last.
    int lastGivenUpDeliveries() const { return m_lastGivenUp; }

    // The batch of one poll answer: open while its updates are handed out and settled.
    void openBatch(const QString &nextOffset);
    void setDispatching(bool dispatching) { m_dispatching = dispatching; }
    bool batchOpen() const { return m_batchOpen; }
    // Open, handed out whole, and nothing of it waiting.
    bool batchSettled() const { return m_batchOpen && !m_dispatching && m_pendingKeys.isEmpty(); }
    // One of its updates failed: its offset is not saved.
    bool batchFailed() const { return m_batchFailed; }
    QString batchNextOffset() const { return m_batchNextOffset; }
    void closeBatch();
    // The offset moved past every update counted as failed: none of them comes back.
    void forgetFailures() { m_failedDeliveries.clear(); }

    // Abandoned work: the batch and what waits for it; with dropCaches, what was handled too.
    void dropBatch();
    void dropCaches();

private:
    Settled settleFailure(const QString &key);
    void rememberHandled(const QString &key);

    const int m_maxDeliveries;
    const int m_processedCacheSize;
    QSet<QString> m_processedKeys;
    QList<QString> m_processedOrder;
    QSet<QString> m_pendingKeys;
    QHash<QString, quint64> m_ackTokens;
    quint64 m_ackCounter = 0;
    // Failed deliveries per identity key, until the key succeeds or is given up.
    QHash<QString, int> m_failedDeliveries;
    int m_lastGivenUp = 0;
    QString m_batchNextOffset;
    bool m_batchOpen = false;
    bool m_batchFailed = false;
    bool m_dispatching = false;
};
