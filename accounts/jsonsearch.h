#pragma once

#include <QJsonArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>

// Depth-first searches of a JSON value for the first of several key names, since the service
// returns one field under several names, and an outline of a value's shape for the log.
namespace JsonSearch {

// Deeper values are not searched: a decoder already refuses deeper documents, and no answer
// of the service nests a wanted field this far down.
inline constexpr int kMaxDepth = 128;

// The first listed key that holds an array (also an empty one); failing that, the first
// non-empty array found below, members visited in sorted key order. An array value is itself
// the answer.
QJsonArray findArray(const QJsonValue &value, const QStringList &keys);
// A number (truncated) or a decimal text under the first listed key that has one; failing
// that, the first non-zero value found below. 0 when nothing is found.
qint64 findInteger(const QJsonValue &value, const QStringList &keys);
// A non-blank text (untrimmed) or a number as text under the first listed key that has one;
// failing that, the first non-empty value found below.
QString findString(const QJsonValue &value, const QStringList &keys);

// Appends outline lines ("$.a: array count=1", ...) of the value: at most 80 lines, 5 levels.
void describeShape(const QJsonValue &value, const QString &path, QStringList &lines, int depth = 0);

} // namespace JsonSearch
