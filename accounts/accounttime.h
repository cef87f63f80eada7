#pragma once

#include "base/clock.h"

#include <QDateTime>
#include <QString>

// Times of the account tables: ISO-8601 UTC text with milliseconds.
namespace AccountTime {

// "yyyy-MM-ddTHH:mm:ss.zzzZ", as Qt writes a UTC time; written out by hand, since every event
// line stores several of them.
QString isoFromMs(qint64 ms);
// The same without the zone letter, for a time already moved into a zone.
QString isoWallClock(qint64 ms);

inline QString isoNow(const Clock &clock)
{
    return isoFromMs(clock.nowMs());
}

// A stored time: the form with milliseconds first, plain ISO-8601 second; invalid when neither
// reads it.
inline QDateTime parseIso(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    const QDateTime withMs = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    return withMs.isValid() ? withMs : QDateTime::fromString(trimmed, Qt::ISODate);
}

// A daily counter (sent_today, messages_since_rest) as of nowMs: it belongs to the local day of
// the last send, so it reads 0 once that day is over, whether or not anything reset it.
inline qint64 countToday(qint64 stored, const QString &lastSentAt, qint64 nowMs)
{
    const QDateTime last = parseIso(lastSentAt);
    if (!last.isValid())
        return stored;
    const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs, Qt::LocalTime).date();
    return last.toLocalTime().date() == today ? stored : 0;
}

} // namespace AccountTime
