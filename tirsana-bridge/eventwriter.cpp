/*
 * Turns each event into one JSON line and writes and flushes it under a lock; the first write or
 * flush that fails closes the output for good.
 */
#include "eventwriter.h"

#include <QJsonDocument>

namespace bridge {

void EventWriter::emitEvent(const QString &event, qint64 accountId, QJsonObject payload)
{
    // Inserted last, so these two replace payload keys of the same name.
    payload.insert(QStringLiteral("event"), event);
    payload.insert(QStringLiteral("accountId"), accountId);
    QByteArray line = QJsonDocument(payload).toJson(QJsonDocument::Compact);
    line.append('\n');
    {
        QMutexLocker lock(&m_mutex);
        if (m_broken.load())
            return;
        const bool written = std::fwrite(line.constData(), 1, size_t(line.size()), m_out) == size_t(line.size());
        if (written && std::fflush(m_out) == 0)
            return;
        m_broken.store(true);
    }
    // Runs after the lock is released, so a callback that emits an event itself does not deadlock
    // on the mutex.
    if (m_onBroken)
        m_onBroken();
}

void EventWriter::emitError(qint64 accountId, const QString &message)
{
    emitEvent(QStringLiteral("error"), accountId, {{QStringLiteral("message"), message}});
}

} // namespace bridge
