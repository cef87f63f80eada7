#pragma once

#include <cstdlib>

// A property every input must keep: a broken one ends the run, so libFuzzer keeps the input.
inline void check(bool condition)
{
    if (!condition)
        std::abort();
}
