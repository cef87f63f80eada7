/*
 * Decides whether an address may be contacted. validateUrl parses the URL and filters by scheme,
 * then by host name, and hands IP literals to isBlockedIp, which tests them by range. Policy
 * refusals wrap errBlocked as their cause, while a URL that can't be parsed carries only the
 * parser's message. No lookup is made, so a name is judged by its spelling alone.
 */
#include "tirsana/netutil/netutil.h"

namespace tirsana::netutil {

Error errBlocked()
{
    static const Error e = makeError(QStringLiteral("netutil: address blocked by SSRF policy"));
    return e;
}

bool isBlockedIp(const QHostAddress &input)
{
    if (input.isNull())
        return true;
    QHostAddress address = input;
    bool mapped = false;
    const quint32 v4 = input.toIPv4Address(&mapped);
    if (mapped)
        address = QHostAddress(v4);
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        const quint32 a = address.toIPv4Address();
        auto in = [a](quint32 net, int prefix) {
            return prefix == 0 || (a >> (32 - prefix)) == (net >> (32 - prefix));
        };
        return a == 0 || a == 0xffffffffu || in(0x7f000000, 8) // loopback
               || in(0x0a000000, 8)                            // private
               || in(0xac100000, 12) || in(0xc0a80000, 16) ||
               in(0xa9fe0000, 16)    // link-local, the metadata address included
               || in(0xe0000000, 4); // multicast
    }
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return true;
    const Q_IPV6ADDR b = address.toIPv6Address();
    bool allZero = true;
    for (int i = 0; i < 15; ++i)
        allZero = allZero && b[i] == 0;
    if (allZero && (b[15] == 0 || b[15] == 1)) // unspecified, loopback
        return true;
    // The mask drops the lowest bit, so both fc and fd match.
    if ((b[0] & 0xfe) == 0xfc) // unique local
        return true;
    // Ten bits are compared: fe80 up to febf.
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) // link-local
        return true;
    if (b[0] == 0xff) // multicast of every scope
        return true;
    return false;
}

Result<QUrl> validateUrl(const QString &address)
{
    if (address.isEmpty())
        return wrapError(QStringLiteral("%w: empty URL"), errBlocked());
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid())
        return wrapError(QStringLiteral("netutil: parse URL: %w"), makeError(url.errorString()));
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return wrapError(QStringLiteral("%w: scheme \"%1\" not allowed").arg(scheme), errBlocked());
    const QString host = url.host(QUrl::FullyDecoded);
    if (host.isEmpty())
        return wrapError(QStringLiteral("%w: empty host"), errBlocked());
    // Host names are compared without regard to case: "LOCALHOST" reaches the same machine.
    const QString lower = host.toLower();
    if (lower == QLatin1String("localhost") ||
        (lower.endsWith(QLatin1String(".localhost")) && lower.size() > int(sizeof(".localhost") - 1)))
        return wrapError(QStringLiteral("%w: localhost host"), errBlocked());
    QHostAddress ip;
    if (!host.contains(QLatin1Char('%')) && ip.setAddress(host) && isBlockedIp(ip))
        return wrapError(QStringLiteral("%w: private IP literal %1").arg(ip.toString()), errBlocked());
    return url;
}

} // namespace tirsana::netutil
