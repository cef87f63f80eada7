/*
 * Resolves each service address at call time: the environment is read first, then the value
 * compiled in. Nothing is cached, so a changed variable takes effect at the next call.
 */
#include "tirsana/core/settings.h"

#include <QByteArray>

#ifndef TIRSANA_DISCOVERY_PRIMARY_HOST
// Lets the code compile when the build defines no address.
#define TIRSANA_DISCOVERY_PRIMARY_HOST ""
#endif
#ifndef TIRSANA_DISCOVERY_FALLBACK_HOST
#define TIRSANA_DISCOVERY_FALLBACK_HOST ""
#endif
#ifndef TIRSANA_WEB_CLIENT_HOST
#define TIRSANA_WEB_CLIENT_HOST ""
#endif
#ifndef TIRSANA_STORAGE_HOST_PATTERN
#define TIRSANA_STORAGE_HOST_PATTERN ""
#endif

namespace tirsana::core {

namespace {
QString setting(const char *name, const char *built)
{
    const QByteArray env = qgetenv(name);
    // A variable holding only spaces is not empty here, so it still overrides the built value and
    // is then trimmed to an empty text.
    if (!env.isEmpty())
        return QString::fromUtf8(env).trimmed();
    return QString::fromUtf8(built).trimmed();
}
} // namespace

QString discoveryPrimaryHost()
{
    return setting("TIRSANA_DISCOVERY_PRIMARY_HOST", TIRSANA_DISCOVERY_PRIMARY_HOST);
}
QString discoveryFallbackHost()
{
    return setting("TIRSANA_DISCOVERY_FALLBACK_HOST", TIRSANA_DISCOVERY_FALLBACK_HOST);
}
QString webClientHost()
{
    return setting("TIRSANA_WEB_CLIENT_HOST", TIRSANA_WEB_CLIENT_HOST);
}
QString storageHostPattern()
{
    return setting("TIRSANA_STORAGE_HOST_PATTERN", TIRSANA_STORAGE_HOST_PATTERN);
}

Error notConfigured(const QString &settingName)
{
    return errors::newError(errors::Kind::Config,
                            QStringLiteral("service address not configured: set %1 at build time").arg(settingName));
}

} // namespace tirsana::core
