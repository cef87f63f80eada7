#pragma once

#include <QString>

namespace tirsana::enums {

// Platforms an account can present itself as.
inline const QString PlatformWeb = QStringLiteral("PWA");
inline const QString PlatformAndroid = QStringLiteral("Android");

// How the login code is delivered.
inline const QString SendTypeSms = QStringLiteral("SMS");
inline const QString SendTypeInternal = QStringLiteral("Internal");

// Text formats of sent messages.
inline const QString ParseModeMarkdown = QStringLiteral("markdown");
inline const QString ParseModeHtml = QStringLiteral("html");

// Switches of one API request.
enum RequestFlag {
    EncryptPayload = 0x1, // the payload travels encrypted in data_enc
    UseTmpSession = 0x2,  // the session is sent as tmp_session and nothing is signed
};

} // namespace tirsana::enums
