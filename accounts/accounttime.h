#pragma once

#include "base/clock.h"

#include <QDateTime>
#include <QString>

// Times of the account tables: ISO-8601 UTC text with milliseconds.
namespace AccountTime {

inline QString isoFromMs(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

inline QString isoNow(const Clock &clock)
{
    return isoFromMs(clock.nowMs());
}

} // namespace AccountTime
