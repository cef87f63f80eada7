/*
 * Turns account secrets into protected text and back. A personal account's phone and passphrase
 * are packed into one JSON object, while a bot token is protected as it is; both go through
 * ProtectedToken. The two JSON keys must be the same in protect and unprotect, or stored
 * credentials no longer read back.
 */
#include "useraccountcredentials.h"

#include "database/protectedtoken.h"
#include "phones/phonenumber.h"

#include <QJsonDocument>
#include <QRandomGenerator>

namespace AccountCredentials {

namespace {
constexpr char kLogTag[] = "[AccountManager]";
}

QString normalizePhone(const QString &typed)
{
    return Phones::read(typed, Phones::Form::International).e164;
}

QString newSessionPassphrase()
{
    // Eight words of 4 bytes make 32 bytes, and two hexadecimal digits for each byte give the 64
    // digits.
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray bytes(reinterpret_cast<const char *>(words), sizeof(words));
    return QString::fromLatin1(bytes.toHex());
}

QString protect(const UserAccountCredentials &credentials)
{
    const QJsonObject object{{QStringLiteral("phone"), credentials.phone},
                             {QStringLiteral("session_passphrase"), credentials.sessionPassphrase}};
    return ProtectedToken::protect(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)), kLogTag);
}

std::optional<UserAccountCredentials> unprotect(const QString &stored)
{
    const QString plain = ProtectedToken::unprotect(stored, kLogTag);
    // An empty text is taken as a failure to unprotect, so it ends here before any parsing.
    if (plain.isEmpty())
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(plain.toUtf8());
    if (!document.isObject())
        return std::nullopt;
    UserAccountCredentials credentials;
    credentials.phone = document.object().value(QStringLiteral("phone")).toString();
    credentials.sessionPassphrase = document.object().value(QStringLiteral("session_passphrase")).toString();
    // toString() gives an empty text for a missing key and for a value that is no string, so this
    // one test covers both, along with texts stored empty.
    if (credentials.phone.isEmpty() || credentials.sessionPassphrase.isEmpty())
        return std::nullopt;
    return credentials;
}

QString protectToken(const QString &token)
{
    return ProtectedToken::protect(token, kLogTag);
}

QString unprotectToken(const QString &stored)
{
    return ProtectedToken::unprotect(stored, kLogTag);
}

bool isProtected(const QString &stored)
{
    return ProtectedToken::isProtected(stored);
}

} // namespace AccountCredentials
