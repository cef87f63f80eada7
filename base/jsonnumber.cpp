#include "jsonnumber.h"

#include <cmath>

namespace JsonNumber {

std::optional<qint64> exactInteger(double number)
{
    // -2^63 is a double exactly; 2^63 is the first value above the range. NaN fails both.
    if (!(number >= -9223372036854775808.0 && number < 9223372036854775808.0) || std::trunc(number) != number)
        return std::nullopt;
    return qint64(number);
}

std::optional<qint64> exactInteger(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    return exactInteger(value.toDouble());
}

std::optional<qint64> truncatedInteger(double number)
{
    return exactInteger(std::trunc(number));
}

} // namespace JsonNumber
