#pragma once

#include <QJsonObject>
#include <QMutex>
#include <QString>
#include <cstdio>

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

private:
    QMutex m_mutex;
    std::FILE *m_out;
};

} // namespace bridge
