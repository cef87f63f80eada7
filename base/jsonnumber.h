#pragma once

#include <QJsonValue>
#include <optional>

// A number in a JSON text is a double of any size the writer chose. Turning one outside the
// 64-bit range (or NaN, or an infinity) into an integer is undefined behaviour, so every number
// read from a peer (the bridge program, the service) becomes an integer through here.
namespace JsonNumber {

// The 64-bit integer equal to number; nothing for a fraction, NaN, an infinity or a value
// outside the 64-bit range.
std::optional<qint64> exactInteger(double number);
// The same for a JSON value; nothing for a value that is not a number.
std::optional<qint64> exactInteger(const QJsonValue &value);
// number cut towards zero; nothing for NaN, an infinity or a value outside the 64-bit range.
std::optional<qint64> truncatedInteger(double number);

} // namespace JsonNumber
