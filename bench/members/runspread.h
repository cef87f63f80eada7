#pragma once

#include <QList>
#include <QString>
#include <algorithm>

// The figures of a benchmark's timed runs, in milliseconds.
namespace RunSpread {

inline double median(QList<double> values)
{
    if (values.isEmpty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

inline double minOf(const QList<double> &values)
{
    return values.isEmpty() ? 0.0 : *std::min_element(values.cbegin(), values.cend());
}

inline double maxOf(const QList<double> &values)
{
    return values.isEmpty() ? 0.0 : *std::max_element(values.cbegin(), values.cend());
}

// "min / median / max" of the runs.
inline QString spread(const QList<double> &values)
{
    return QStringLiteral("%1 / %2 / %3 ms")
        .arg(minOf(values), 0, 'f', 2)
        .arg(median(values), 0, 'f', 2)
        .arg(maxOf(values), 0, 'f', 2);
}

} // namespace RunSpread
