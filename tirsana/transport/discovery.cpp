/*
 * Turns the service's JSON answer about data centres into a DCConfig with one API address and one
 * websocket address. discoverDcs asks the configured endpoints in order, hands each body to
 * parseDcs and returns the first result that parses, while failures gather as notes for the final
 * error. parseDcs fills the map of usable API addresses first, because the priority list and the
 * chosen API address are both looked up in it.
 */
#include "base/jsonnumber.h"
#include "tirsana/core/settings.h"
#include "tirsana/netutil/netutil.h"
#include "tirsana/transport/transport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace tirsana::transport {

// A host left empty in the settings is dropped, so the list holds zero to two entries, and
// discoverDcs reports zero as not configured.
QStringList discoveryEndpoints()
{
    QStringList endpoints;
    for (const QString &host : {core::discoveryPrimaryHost(), core::discoveryFallbackHost()}) {
        if (!host.isEmpty())
            endpoints.append(QStringLiteral("https://%1/").arg(host));
    }
    return endpoints;
}

namespace {
// The API map is keyed by text while the answer may give an identifier as a number, so 2 and "2"
// must both come out as "2" to be found there.
QString strcode(const QJsonValue &v)
{
    if (v.isDouble()) {
        const std::optional<qint64> whole = JsonNumber::truncatedInteger(v.toDouble());
        return whole ? QString::number(*whole) : QString();
    }
    if (v.isString())
        return v.toString();
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (v.isNull() || v.isUndefined())
        return QStringLiteral("<nil>");
    // A QJsonDocument takes only an array or an object at its top, so the value is wrapped in an
    // array and the outer brackets are cut off again: [{"a":1}] becomes {"a":1}.
    return QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

// Strips every trailing slash before adding one, so "host" and "host//" both give "host/".
QString ensureTrailingSlash(QString url)
{
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url + QLatin1Char('/');
}

bool validWssUrl(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("wss"))
        return false;
    const QString host = url.host().toLower();
    if (host.isEmpty() || host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost")))
        return false;
    // setAddress succeeds only for a literal address, which is then put to isBlockedIp; a host
    // name goes on to the final return.
    QHostAddress ip;
    if (ip.setAddress(host) && netutil::isBlockedIp(ip))
        return false;
    return true;
}
} // namespace

Result<DCConfig> parseDcs(const QByteArray &body)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return wrapError(QStringLiteral("transport: invalid dc json: %w"),
                         makeError(parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                                : QStringLiteral("not an object")));
    const QJsonValue dataValue = doc.object().value(QStringLiteral("data"));
    if (!dataValue.isObject())
        return errors::newError(errors::Kind::Network, QStringLiteral("missing data field in DC response"));
    const QJsonObject data = dataValue.toObject();
    DCConfig cfg;
    // A missing or mistyped "API" reads as an empty object, so it fails only at the completeness
    // check at the end.
    const QJsonObject api = data.value(QStringLiteral("API")).toObject();
    for (auto it = api.begin(); it != api.end(); ++it) {
        const QString address = it.value().toString();
        if (address.isEmpty())
            continue;
        // An unusable entry is left out instead of failing the whole answer, as long as another
        // one remains.
        auto valid = netutil::validateUrl(address);
        if (!valid.ok() || valid.value().scheme().toLower() != QLatin1String("https"))
            continue;
        cfg.apiMap.insert(it.key(), ensureTrailingSlash(address));
    }
    if (data.contains(QStringLiteral("default_api"))) {
        const QString id = strcode(data.value(QStringLiteral("default_api")));
        if (cfg.apiMap.contains(id))
            cfg.priority.append(id);
    }
    // Identifiers without a usable address and repeats are skipped. With addresses for 1 and 2,
    // default_api 2 and default_apis [1, 2, 3], the priority becomes 2, 1.
    const QJsonValue more = data.value(QStringLiteral("default_apis"));
    if (more.isArray()) {
        for (const QJsonValue &v : more.toArray()) {
            const QString id = strcode(v);
            if (cfg.apiMap.contains(id) && !cfg.priority.contains(id))
                cfg.priority.append(id);
        }
    }
    // The keys are text and sort as such, so "10" comes before "2".
    if (cfg.priority.isEmpty())
        cfg.priority = cfg.apiMap.keys(); // ascending identifiers
    if (!cfg.priority.isEmpty())
        cfg.apiUrl = cfg.apiMap.value(cfg.priority.first());
    // An unknown identifier yields an undefined value, which is no string, so wssUrl stays empty
    // and the answer is refused below.
    if (data.contains(QStringLiteral("default_socket"))) {
        const QString id = strcode(data.value(QStringLiteral("default_socket")));
        const QJsonValue socket = data.value(QStringLiteral("socket")).toObject().value(id);
        if (socket.isString() && validWssUrl(socket.toString()))
            cfg.wssUrl = socket.toString();
    }
    if (cfg.apiUrl.isEmpty() || cfg.wssUrl.isEmpty())
        return errors::newError(errors::Kind::Network, QStringLiteral("incomplete DC payload"));
    return cfg;
}

Result<DCConfig> discoverDcs(const Context &ctx, Transport &transport)
{
    const QStringList endpoints = discoveryEndpoints();
    if (endpoints.isEmpty())
        return core::notConfigured(QStringLiteral("TIRSANA_DISCOVERY_PRIMARY_HOST"));
    QStringList notes;
    for (const QString &endpoint : endpoints) {
        // get already turns a status of 400 or more into an error, so an error page never reaches
        // the parser.
        const HttpResult r = transport.get(ctx, endpoint);
        if (r.error) {
            notes.append(QStringLiteral("%1: %2").arg(endpoint, errorText(r.error)));
            continue;
        }
        auto parsed = parseDcs(r.body);
        if (parsed.ok())
            return parsed;
        notes.append(QStringLiteral("%1: parse: %2").arg(endpoint, errorText(parsed.error())));
    }
    return errors::newError(errors::Kind::Network,
                            QStringLiteral("DC discovery failed; tried ") + notes.join(QStringLiteral("; ")));
}

} // namespace tirsana::transport
