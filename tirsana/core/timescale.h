#pragma once

// Time limits Qt 6.4 lacks (connect plus TLS handshake, response headers, websocket handshake and
// read) are built with timers scaled by `tirsana::TimeScale::scaledLimit`
// (`tirsana/core/timescale.h`), the library's own seam; tests set a factor of 0.01, and these
// limits then stay at 2 s at least.

#include <QtGlobal>

namespace tirsana {

// The library's own time-scale seam: its fixed waits and time limits (retry back-off, connect,
// TLS and header limits, websocket handshake and read limits) are multiplied by this factor.
// 1 in the program; tests lower it so that no test waits for a real limit.
namespace TimeScale {
double factor();
void setFactor(double factor);
// The interval after scaling, at least 1 ms for a positive interval.
qint64 scaled(qint64 intervalMs);

// A limit on how long a peer may take to answer (connect and TLS, response headers, the
// websocket hand-shake, a websocket read) is scaled like any wait but never shorter than
// limitFloorMs, or than the limit itself when that is shorter. A factor scales our own waits;
// it must not make a slow answer on a busy machine read as a dead peer. At factor 1 this is
// the limit unchanged.
inline constexpr qint64 limitFloorMs = 2000;
qint64 scaledLimit(qint64 limitMs);
} // namespace TimeScale

} // namespace tirsana
