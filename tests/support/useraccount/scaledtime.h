#pragma once

#include "tirsana/core/timescale.h"

// Sets the library's time scale for one scope, so that a limit a test does not examine cannot
// trip, or so that a test runs its waits quicker.
struct ScaledBy
{
    double saved = tirsana::TimeScale::factor();
    explicit ScaledBy(double f) { tirsana::TimeScale::setFactor(f); }
    ~ScaledBy() { tirsana::TimeScale::setFactor(saved); }
};
