/*
 * Tells the time and scales waits. Both date forms go through the virtual nowMs, so a subclass
 * that overrides it alone moves them too.
 */
#include "clock.h"

#include <QDateTime>
#include <cmath>

qint64 Clock::nowMs() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

QDateTime Clock::nowUtc() const
{
    return QDateTime::fromMSecsSinceEpoch(nowMs(), Qt::UTC);
}

QDateTime Clock::nowLocal() const
{
    return QDateTime::fromMSecsSinceEpoch(nowMs(), Qt::LocalTime);
}

Clock *Clock::system()
{
    static Clock clock;
    return &clock;
}

namespace TimeScale {

namespace {
double g_factor = 1.0;
}

double factor()
{
    return g_factor;
}

void setFactor(double factor)
{
    // Zero, a negative factor and NaN fall back to 1.
    g_factor = factor > 0 ? factor : 1.0;
}

int scaled(qint64 intervalMs)
{
    if (intervalMs <= 0)
        return 0;
    // Rounded up, so 15 ms at factor 0.1 gives 2.
    const double value = std::ceil(double(intervalMs) * g_factor);
    return int(qBound(1.0, value, double(std::numeric_limits<int>::max())));
}

int scaledLimit(qint64 limitMs)
{
    if (limitMs <= 0)
        return 0;
    // At factor 0.01 a limit of 30000 gives 2000, and one of 500 stays 500.
    return qMax(scaled(limitMs), int(qMin<qint64>(limitMs, limitFloorMs)));
}

} // namespace TimeScale
