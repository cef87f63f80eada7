/*
 * Shared groundwork for moving files over HTTP: path and text formatting, header shaping, address
 * checking, JSON scalar conversion and the wait between retries. The upload code leans on these
 * for file names, error texts, request headers and pauses. The functions keep no state between
 * calls, so they can be used in any order.
 */
#include "tirsana/files/transferutil.h"

#include "base/jsonnumber.h"
#include "tirsana/core/timescale.h"
#include "tirsana/files/files.h"
#include "tirsana/netutil/netutil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <cmath>
#include <limits>

namespace tirsana::files {

QString lastPathElement(const QString &path)
{
    // Two backward scans: the first drops trailing separators, the second stops at the one before
    // the name. "a/b/" gives end 3 and start 2, so "b"; "///" runs down to end 0 and gives "/".
    qsizetype end = path.size();
    while (end > 0 && (path.at(end - 1) == QLatin1Char('/') || path.at(end - 1) == QLatin1Char('\\')))
        --end;
    if (end == 0)
        return path.isEmpty() ? QStringLiteral(".") : QStringLiteral("/");
    qsizetype start = end;
    while (start > 0 && path.at(start - 1) != QLatin1Char('/') && path.at(start - 1) != QLatin1Char('\\'))
        --start;
    return path.mid(start, end - start);
}

QString quoted(const QString &text)
{
    // JSON's string escaping: quotes, backslashes and control characters.
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

QList<QPair<QByteArray, QByteArray>> withoutDefaultHeaders(const transport::Transport &client,
                                                           QList<QPair<QByteArray, QByteArray>> headers)
{
    const QMap<QString, QString> defaults = client.headers();
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
        // Names are compared in lower case because HTTP header names ignore case; otherwise a
        // default "Auth" would be blanked beside a caller's "auth".
        const QByteArray name = it.key().toLatin1().toLower();
        bool given = false;
        for (const auto &h : std::as_const(headers))
            given = given || h.first.toLower() == name;
        if (!given)
            headers.append({name, QByteArray()}); // a null value removes the header
    }
    return headers;
}

Error checkServiceUrl(const QString &url)
{
    auto checked = netutil::validateUrl(url);
    if (!checked.ok())
        return checked.error();
    // validateUrl also lets http through, so the scheme is narrowed here.
    if (checked.value().scheme().toLower() != QLatin1String("https"))
        return makeError(QStringLiteral("only https addresses are used, not %1").arg(quoted(url)));
    return {};
}

QString anyToString(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            return QString();
        // Whole numbers as integers; others as the shortest decimal that reads back, without
        // an exponent.
        if (const auto whole = JsonNumber::exactInteger(d))
            return QString::number(*whole);
        return QString::number(d, 'f', QLocale::FloatingPointShortest);
    }
    // Null, undefined, arrays and objects give an empty string, which findAccessHash takes as no
    // hash at this level.
    default:
        return QString();
    }
}

void sleepBackoff(const Context &ctx, qint64 baseMs, int attempt)
{
    if (attempt >= 64 || baseMs <= 0 || attempt < 0)
        return;
    // The wait doubles per attempt, counted from 0: a base of 500 gives 500, 1000, 2000. The test
    // before each shift keeps it from overflowing.
    qint64 ms = baseMs;
    for (int i = 0; i < attempt; ++i) {
        if (ms > (std::numeric_limits<qint64>::max() >> 1))
            return; // longer than anything a context lasts
        ms <<= 1;
    }
    ctx.sleepFor(TimeScale::scaled(ms));
}

} // namespace tirsana::files
