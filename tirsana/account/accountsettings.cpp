/*
 * Builds the app identity that goes out as the "client" object of requests, and puts the account
 * prefix on log lines.
 */
#include "tirsana/account/accountsettings.h"

#include "tirsana/core/settings.h"

namespace tirsana::account {

QJsonObject Identity::toJson() const
{
    return {{QStringLiteral("app_name"), appName},
            {QStringLiteral("app_version"), appVersion},
            {QStringLiteral("platform"), platform},
            {QStringLiteral("package"), package},
            {QStringLiteral("lang_code"), langCode}};
}

Identity webIdentity(const QString &langCode)
{
    // The package is the web client host read at this call, so an identity made while the host is
    // empty keeps an empty package; Api::request refuses the web platform in that state.
    return {QStringLiteral("Main"), QStringLiteral("2.4.6"), enums::PlatformWeb, core::webClientHost(), langCode};
}

Identity androidIdentity(const QString &langCode)
{
    return {QStringLiteral("Main"), QStringLiteral("3.8.2"), enums::PlatformAndroid, QStringLiteral("app.rbmain.a"),
            langCode};
}

void parts::Settings::log(int level, const QString &message) const
{
    core::logf(logger.get(), level, QStringLiteral("account: ") + message);
}

} // namespace tirsana::account
