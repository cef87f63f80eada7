/*
 * Holds the sign-in calls and the profile read, each building its input and handing it to request.
 * The calls made before an account is signed in use the temporary session, while registerDevice
 * goes out under the account's auth. Nothing here stores an answer: the caller takes what it needs
 * from one step and passes it to the next.
 */
#include "tirsana/account/account.h"

namespace tirsana::account {

Result<Event> Account::sendCode(const Context &ctx, const QString &phone, const QString &passKey,
                                const QString &sendTypeIn)
{
    const QString sendType = sendTypeIn.isEmpty() ? enums::SendTypeSms : sendTypeIn;
    // An empty type has already become SMS, so only a wrong explicit value fails, before any
    // request is made.
    if (sendType != enums::SendTypeSms && sendType != enums::SendTypeInternal)
        return makeError(QStringLiteral("account: send_type must be 'SMS' or 'Internal'"));
    QJsonObject input{{QStringLiteral("phone_number"), phone}, {QStringLiteral("send_type"), sendType}};
    // The key is left out rather than sent empty.
    if (!passKey.isEmpty())
        input.insert(QStringLiteral("pass_key"), passKey);
    return request(ctx, QString(), QString(), input, QStringLiteral("sendCode"),
                   enums::EncryptPayload | enums::UseTmpSession);
}

Result<Event> Account::signIn(const Context &ctx, const QString &code, const QString &phone,
                              const QString &phoneCodeHash, const QString &publicKey)
{
    const QJsonObject input{{QStringLiteral("phone_code"), code},
                            {QStringLiteral("phone_number"), phone},
                            {QStringLiteral("phone_code_hash"), phoneCodeHash},
                            {QStringLiteral("public_key"), publicKey}};
    // Sent once only, since the name has no reading prefix.
    return request(ctx, QString(), QString(), input, QStringLiteral("signIn"),
                   enums::EncryptPayload | enums::UseTmpSession);
}

Result<Event> Account::registerDevice(const Context &ctx, const QString &deviceModel)
{
    // The platform picks fixed Android values or ones read from the user agent; see
    // deviceRegistration.
    const QJsonObject input = deviceRegistration(m_platform, m_identity, userAgent(), deviceModel);
    return request(ctx, QString(), QString(), input, QStringLiteral("registerDevice"), enums::EncryptPayload);
}

Result<Event> Account::getUserInfo(const Context &ctx, const QString &userGuid)
{
    QJsonObject input;
    if (!userGuid.isEmpty())
        input.insert(QStringLiteral("user_guid"), userGuid);
    // With no auth yet the lookup has to run on the temporary session; once signed in, the auth is
    // used and the request can be signed.
    const int flags = auth().isEmpty() ? (enums::EncryptPayload | enums::UseTmpSession) : int(enums::EncryptPayload);
    return request(ctx, QString(), QString(), input, QStringLiteral("getUserInfo"), flags);
}

} // namespace tirsana::account
