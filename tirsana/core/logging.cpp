/*
 * Passes a message to the sink it is given, by severity where the sink supports it, and provides a
 * sink that stamps lines with local time and writes them to standard error.
 */
#include "tirsana/core/logging.h"

#include "base/clock.h"

#include <QDateTime>
#include <QMutex>
#include <cstdio>

namespace tirsana::core {

void logf(Logger *logger, int level, const QString &message)
{
    if (!logger)
        return;
    if (auto levelled = dynamic_cast<LevelLogger *>(logger)) {
        switch (level) {
        case LevelDebug:
            levelled->debugf(message);
            return;
        case LevelInfo:
            levelled->infof(message);
            return;
        case LevelWarn:
            levelled->warnf(message);
            return;
        default:
            levelled->errorf(message);
            return;
        }
    }
    logger->printf(message);
}

QString StderrLogger::formatLine(const QString &localDateTime, const QString &message)
{
    return localDateTime + QLatin1Char(' ') + QStringLiteral("[tirsana-account] ") + message;
}

void StderrLogger::printf(const QString &message)
{
    // Static, so all StderrLogger instances share it, as they share stderr.
    static QMutex mutex;
    const QString stamp = Clock::system()->nowLocal().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    const QByteArray line = (formatLine(stamp, message) + QLatin1Char('\n')).toUtf8();
    // The line is already complete here, so the lock covers only the write and the flush.
    QMutexLocker lock(&mutex);
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace tirsana::core
