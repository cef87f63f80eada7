#include "jsonsearch.h"

#include "base/jsonnumber.h"

#include <QJsonObject>

namespace JsonSearch {

namespace {

QStringList sortedKeys(const QJsonObject &object)
{
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

QJsonArray arrayAt(const QJsonValue &value, const QStringList &keys, int depth)
{
    if (value.isArray())
        return value.toArray();
    if (!value.isObject() || depth > kMaxDepth)
        return {};
    const QJsonObject object = value.toObject();
    for (const QString &key : keys) {
        const QJsonValue member = object.value(key);
        if (member.isArray())
            return member.toArray();
    }
    // A JSON object keeps its members sorted by key: walked in place, in key order.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!it->isObject() && !it->isArray())
            continue;
        const QJsonArray found = arrayAt(it.value(), keys, depth + 1);
        if (!found.isEmpty())
            return found;
    }
    return {};
}

qint64 integerAt(const QJsonValue &value, const QStringList &keys, int depth)
{
    if (depth > kMaxDepth)
        return 0;
    if (value.isArray()) {
        for (const QJsonValue &element : value.toArray()) {
            if (const qint64 found = integerAt(element, keys, depth + 1))
                return found;
        }
        return 0;
    }
    if (!value.isObject())
        return 0;
    const QJsonObject object = value.toObject();
    for (const QString &key : keys) {
        const QJsonValue member = object.value(key);
        if (member.isDouble()) {
            // A number beyond the 64-bit range holds no usable value; the search goes on.
            if (const auto number = JsonNumber::truncatedInteger(member.toDouble()))
                return *number;
            continue;
        }
        if (member.isString()) {
            bool ok = false;
            const qint64 number = member.toString().toLongLong(&ok, 10);
            if (ok)
                return number;
        }
    }
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!it->isObject() && !it->isArray())
            continue;
        if (const qint64 found = integerAt(it.value(), keys, depth + 1))
            return found;
    }
    return 0;
}

QString numberText(double number)
{
    if (const auto whole = JsonNumber::exactInteger(number))
        return QString::number(*whole);
    return QString::number(number, 'g', 17);
}

QString stringAt(const QJsonValue &value, const QStringList &keys, int depth)
{
    if (depth > kMaxDepth)
        return {};
    if (value.isArray()) {
        for (const QJsonValue &element : value.toArray()) {
            const QString found = stringAt(element, keys, depth + 1);
            if (!found.isEmpty())
                return found;
        }
        return {};
    }
    if (!value.isObject())
        return {};
    const QJsonObject object = value.toObject();
    for (const QString &key : keys) {
        const QJsonValue member = object.value(key);
        if (member.isString()) {
            QString text = member.toString();
            if (!text.trimmed().isEmpty())
                return text;
        } else if (member.isDouble()) {
            return numberText(member.toDouble());
        }
    }
    // Only objects and arrays can hold a key below; other members are passed over unread.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!it->isObject() && !it->isArray())
            continue;
        const QString found = stringAt(it.value(), keys, depth + 1);
        if (!found.isEmpty())
            return found;
    }
    return {};
}

} // namespace

QJsonArray findArray(const QJsonValue &value, const QStringList &keys)
{
    return arrayAt(value, keys, 0);
}

qint64 findInteger(const QJsonValue &value, const QStringList &keys)
{
    return integerAt(value, keys, 0);
}

QString findString(const QJsonValue &value, const QStringList &keys)
{
    return stringAt(value, keys, 0);
}

void describeShape(const QJsonValue &value, const QString &path, QStringList &lines, int depth)
{
    constexpr int kMaxLines = 80;
    if (depth > 5 || lines.size() >= kMaxLines)
        return;
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        const QStringList keys = sortedKeys(object);
        lines.append(QStringLiteral("%1: object keys=[%2]").arg(path, keys.join(QStringLiteral(", "))));
        for (const QString &key : keys) {
            if (lines.size() >= kMaxLines)
                break;
            describeShape(object.value(key), path + QLatin1Char('.') + key, lines, depth + 1);
        }
        return;
    }
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        lines.append(QStringLiteral("%1: array count=%2").arg(path).arg(array.size()));
        if (!array.isEmpty())
            describeShape(array.first(), path + QStringLiteral("[0]"), lines, depth + 1);
        return;
    }
    if (value.isString())
        lines.append(path + QStringLiteral(": string"));
    else if (value.isDouble())
        lines.append(path + QStringLiteral(": number"));
    else if (value.isBool())
        lines.append(path + QStringLiteral(": boolean"));
    else
        lines.append(path + QStringLiteral(": null"));
}

} // namespace JsonSearch
