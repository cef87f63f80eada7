#pragma once

#include <QtGlobal>

// The one way time enters the program, so that tests never wait for a real clock.
class Clock
{
public:
    virtual ~Clock() = default;
    // Milliseconds since the Unix epoch; the wall clock in the program.
    virtual qint64 nowMs() const;
    qint64 nowSecs() const { return nowMs() / 1000; }

    static Clock *system();
};

// Long timers take their interval through this factor: 1 in the program, smaller in tests.
namespace TimeScale {
double factor();
void setFactor(double factor);
// The interval in milliseconds after scaling, at least 1 ms for a positive interval.
int scaled(qint64 intervalMs);
} // namespace TimeScale
