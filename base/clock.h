#pragma once

// Tests shorten waits with a time scale (`TimeScale` here, and the client library's own
// `tirsana::TimeScale`); limits on how long a peer may take to answer (Bot API calls, uploads,
// profile-picture downloads, connect and TLS, response headers, the websocket hand-shake and reads)
// go through `scaledLimit`, which never shortens them below 2 s, so that a slow answer on a loaded
// machine is not taken for a dead peer. At the program's scale of 1 nothing changes.

#include <QtGlobal>

class QDateTime;

// The one way time enters the program, so that tests never wait for a real clock. Outside base/
// nothing reads the wall clock itself (QDateTime::current..., QDate::currentDate,
// QTime::currentTime): a CTest fails on such a read.
class Clock
{
public:
    virtual ~Clock() = default;
    // Milliseconds since the Unix epoch; the wall clock in the program.
    virtual qint64 nowMs() const;
    qint64 nowSecs() const { return nowMs() / 1000; }
    // The same moment as a date and time, in UTC or in the local time zone.
    QDateTime nowUtc() const;
    QDateTime nowLocal() const;

    static Clock *system();
};

// Long timers take their interval through this factor: 1 in the program, smaller in tests.
namespace TimeScale {
double factor();
void setFactor(double factor);
// The interval in milliseconds after scaling, at least 1 ms for a positive interval.
int scaled(qint64 intervalMs);

// A limit on how long a peer may take to answer (a Bot API call, an upload, a download) is
// scaled like any interval but never shorter than limitFloorMs, or than the limit itself when
// that is shorter: a factor shortens our own waits, it must not make a slow answer on a busy
// machine read as a dead peer. At factor 1 this is the limit unchanged.
inline constexpr int limitFloorMs = 2000;
int scaledLimit(qint64 limitMs);
} // namespace TimeScale
