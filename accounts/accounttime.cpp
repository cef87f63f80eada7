#include "accounttime.h"

#include <limits>

namespace AccountTime {

namespace {

void digits(char *&at, int value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        at[i] = char('0' + value % 10);
        value /= 10;
    }
    at += width;
}

// Written out by hand for years 0 to 9999; Qt writes other years with a sign or more digits,
// or not at all, and its text is taken as it is.
bool handWritten(const QDateTime &time)
{
    const int year = time.date().year();
    return year >= 0 && year <= 9999;
}

QString wallClock(const QDateTime &time)
{
    const QDate date = time.date();
    const QTime clock = time.time();
    char buffer[24];
    char *at = buffer;
    digits(at, date.year(), 4);
    *at++ = '-';
    digits(at, date.month(), 2);
    *at++ = '-';
    digits(at, date.day(), 2);
    *at++ = 'T';
    digits(at, clock.hour(), 2);
    *at++ = ':';
    digits(at, clock.minute(), 2);
    *at++ = ':';
    digits(at, clock.second(), 2);
    *at++ = '.';
    digits(at, clock.msec(), 3);
    return QString::fromLatin1(buffer, at - buffer);
}

} // namespace

QString isoWallClock(qint64 ms)
{
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    if (handWritten(time))
        return wallClock(time);
    QString text = time.toString(Qt::ISODateWithMs);
    text.chop(1); // the zone letter
    return text;
}

QString isoFromMs(qint64 ms)
{
    // The lines of a burst mostly share their millisecond, and so their text.
    thread_local qint64 lastMs = std::numeric_limits<qint64>::min();
    thread_local QString lastText;
    if (ms == lastMs)
        return lastText;
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    lastText = handWritten(time) ? wallClock(time) + QLatin1Char('Z') : time.toString(Qt::ISODateWithMs);
    lastMs = ms;
    return lastText;
}

} // namespace AccountTime
