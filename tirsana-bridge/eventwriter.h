#pragma once

#include <QJsonObject>
#include <QMutex>
#include <QString>
#include <atomic>
#include <cstdio>
#include <functional>

namespace bridge {

// Writes events as whole compact JSON lines. Many tasks write at once; one lock keeps every
// line whole and in one piece on the stream.
class EventWriter
{
public:
    explicit EventWriter(std::FILE *out = stdout) : m_out(out) {}

    // Adds `event` and `accountId` to the payload and writes the line.
    void emitEvent(const QString &event, qint64 accountId, QJsonObject payload = {});
    void emitError(qint64 accountId, const QString &message);

    // Called once, on the thread whose write failed, when the output can no longer be written
    // (its reader closed the pipe); it must not wait for other writers. Later events are dropped.
    void setOnBroken(std::function<void()> onBroken) { m_onBroken = std::move(onBroken); }
    bool broken() const { return m_broken.load(); }

private:
    QMutex m_mutex;
    std::FILE *m_out;
    std::atomic<bool> m_broken{false};
    std::function<void()> m_onBroken;
};

} // namespace bridge
