#pragma once

// The sign-in of an account: the stored session checked with the service, the login code and
// password asked for when it is missing or refused, the new session saved.

#include "tirsana/account/accountcontext.h"

namespace tirsana::account {

namespace parts {

class SignIn : public Part
{
public:
    explicit SignIn(const AccountContext &context) : Part(context) {}

    Error start(const Context &ctx, const QString &phone);
    Result<Event> sendCode(const Context &ctx, const QString &phone, const QString &passKey, const QString &sendType);
    Result<Event> signIn(const Context &ctx, const QString &code, const QString &phone, const QString &phoneCodeHash,
                         const QString &publicKey);
    Result<Event> registerDevice(const Context &ctx, const QString &deviceModel);
    Result<Event> getUserInfo(const Context &ctx, const QString &userGuid);

private:
    Error signInInteractive(const Context &ctx, const QString &phone);
    Result<QString> readCode(const Context &ctx, const QString &prompt);
};

} // namespace parts

// Persian digits to ASCII, separators and "+"/"00" removed, a leading 0 or a bare ten-digit
// mobile number given the 98 country code; empty when the result is not 7 to 15 digits.
QString normalizePhone(const QString &phone);
// Whether a failed login code may be asked for again.
bool isRetryableCodeErr(const Error &err);

// "Chrome 120" from a user agent holding Chrome/120.x; "Unknown" without a known browser.
QString parseBrowserModel(const QString &userAgent);
QString parseSystemVersion(const QString &userAgent);
// The input of "registerDevice" for the platform.
QJsonObject deviceRegistration(const QString &platform, const Identity &identity, const QString &userAgent,
                               const QString &deviceModel);

} // namespace tirsana::account
