#pragma once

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
} // namespace TimeScale

} // namespace tirsana
