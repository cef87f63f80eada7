/*
 * Keeps one process-wide factor and multiplies waits and limits by it, leaving zero and negative
 * values untouched.
 */
#include "tirsana/core/timescale.h"

#include <atomic>
#include <cmath>

namespace tirsana::TimeScale {

namespace {
std::atomic<double> g_factor{1.0};
}

double factor()
{
    return g_factor.load();
}

void setFactor(double f)
{
    // Zero, negative and NaN factors fail this test and become 1.
    g_factor.store(f > 0 ? f : 1.0);
}

qint64 scaled(qint64 intervalMs)
{
    if (intervalMs <= 0)
        return intervalMs;
    return qMax<qint64>(1, qint64(std::llround(double(intervalMs) * factor())));
}

qint64 scaledLimit(qint64 limitMs)
{
    if (limitMs <= 0)
        return limitMs;
    // At factor 0.01, 30000 scales to 300 and is raised to 2000, while 1500 scales to 15 and stays
    // 1500.
    return qMax(scaled(limitMs), qMin(limitMs, limitFloorMs));
}

} // namespace tirsana::TimeScale
