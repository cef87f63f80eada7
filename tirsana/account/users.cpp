/*
 * Looks up bots, services and usernames through request(), each wrapping its one argument in a
 * JSON object for the API method of the same name; getInfo picks the lookup from the form of the
 * id.
 */
#include "tirsana/account/account.h"

namespace tirsana::account {

Result<Event> Account::getBotInfo(const Context &ctx, const QString &botGuid)
{
    const QJsonObject input{{QStringLiteral("bot_guid"), botGuid}};
    return request(ctx, QString(), QString(), input, QStringLiteral("getBotInfo"), enums::EncryptPayload);
}

Result<Event> Account::getServiceInfo(const Context &ctx, const QString &serviceGuid)
{
    const QJsonObject input{{QStringLiteral("service_guid"), serviceGuid}};
    return request(ctx, QString(), QString(), input, QStringLiteral("getServiceInfo"), enums::EncryptPayload);
}

Result<Event> Account::getObjectByUsername(const Context &ctx, const QString &username)
{
    // Only one "@" is taken off: "@@name" is looked up as "@name".
    const QString name = username.startsWith(QLatin1Char('@')) ? username.mid(1) : username;
    const QJsonObject input{{QStringLiteral("username"), name}};
    // Unlike the two lookups above, this one also passes UseTmpSession.
    return request(ctx, QString(), QString(), input, QStringLiteral("getObjectByUsername"),
                   enums::EncryptPayload | enums::UseTmpSession);
}

Result<Event> Account::getInfo(const Context &ctx, const QString &objectId)
{
    // The first two characters decide: "g0abc" goes to getGroupInfo, while "@g0abc" starts with
    // "@g" and is looked up as the username "g0abc". An id without a known prefix, an empty one
    // included, is treated as a username.
    const QString kind = objectId.left(2);
    if (kind == QLatin1String("c0"))
        return getChannelInfo(ctx, objectId);
    if (kind == QLatin1String("g0"))
        return getGroupInfo(ctx, objectId);
    if (kind == QLatin1String("b0"))
        return getBotInfo(ctx, objectId);
    if (kind == QLatin1String("s0"))
        return getServiceInfo(ctx, objectId);
    if (kind == QLatin1String("u0"))
        return getUserInfo(ctx, objectId);
    return getObjectByUsername(ctx, objectId);
}

} // namespace tirsana::account
