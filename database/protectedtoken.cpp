/*
 * Turns secrets into prefixed text for storage and back again. Protecting hands the UTF-8 bytes to
 * the platform's data protection and writes its blob as Base64 behind the prefix. Reading looks at
 * the prefix first and sends other non-empty text to the legacy reader, for which there is no
 * writer here. Failures come back as empty text, so callers that must tell a failure from an empty
 * secret need isUnreadable.
 */
#include "protectedtoken.h"

#include "platform/dataprotection.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QStringDecoder>
#include <QSysInfo>

namespace ProtectedToken {

namespace {

QByteArray legacyKey()
{
    QByteArray identity = QSysInfo::machineUniqueId();
    // The host name stands in only when the system gives no machine id. The key must come out the
    // same on each run, or older values no longer open.
    if (identity.isEmpty())
        identity = QSysInfo::machineHostName().toUtf8();
    return QCryptographicHash::hash(identity + QByteArrayLiteral("QontexSal_w7"), QCryptographicHash::Sha256);
}

// Strict decoding: text that is not Base64 is not a stored value at all.
std::optional<QByteArray> decodeBase64(const QString &text)
{
    // Without the abort flag Qt skips characters outside the alphabet, and ordinary text would
    // decode to some bytes.
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::Base64Encoding |
                                                                             QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

// Bytes that are not UTF-8 were never a secret of ours; answering them as text would hand a
// caller garbage to use as a token.
QString utf8OrEmpty(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    // The decoder converts when its result is assigned to the QString, so the error can be asked
    // for only afterwards.
    return decoder.hasError() ? QString() : text;
}

void wipe(QByteArray &bytes)
{
    bytes.fill('\0');
    bytes.clear();
}

} // namespace

bool isProtected(const QString &text)
{
    return text.startsWith(QLatin1String(kPrefix));
}

QString protect(const QString &plain, const char *logTag)
{
    if (plain.isEmpty())
        return QString();
    QByteArray bytes = plain.toUtf8();
    if (bytes.isEmpty())
        return QString();
    Platform::DataProtection *protection = Platform::DataProtection::instance();
    const std::optional<QByteArray> blob = protection->protect(bytes);
    wipe(bytes);
    if (!blob || blob->isEmpty()) {
        qWarning().noquote() << logTag << "DPAPI token protection failed:" << protection->lastError();
        return QString();
    }
    return QLatin1String(kPrefix) + QString::fromLatin1(blob->toBase64());
}

QString unprotect(const QString &text, const char *logTag)
{
    if (text.isEmpty())
        return QString();
    if (!isProtected(text))
        return readLegacy(text);

    // The prefix is 9 characters long, so "dpapi:v1:AAEC" leaves "AAEC", the bytes 0, 1 and 2.
    const std::optional<QByteArray> blob = decodeBase64(text.mid(int(qstrlen(kPrefix))));
    if (!blob || blob->isEmpty())
        return QString();
    Platform::DataProtection *protection = Platform::DataProtection::instance();
    std::optional<QByteArray> plain = protection->unprotect(*blob);
    if (!plain) {
        qWarning().noquote() << logTag << "DPAPI token unprotection failed:" << protection->lastError();
        return QString();
    }
    const QString secret = utf8OrEmpty(*plain);
    wipe(*plain);
    return secret;
}

bool isUnreadable(const QString &text, const char *logTag)
{
    // protect never stores an empty secret under the prefix, so an empty result here means that
    // opening failed.
    return isProtected(text) && unprotect(text, logTag).isEmpty();
}

QString failureText()
{
    return Platform::DataProtection::instance()->failureText();
}

QString readLegacy(const QString &text)
{
    const std::optional<QByteArray> decoded = decodeBase64(text);
    const QByteArray key = legacyKey();
    if (!decoded || decoded->isEmpty() || key.isEmpty())
        return QString();
    QByteArray bytes = *decoded;
    // The key is 32 bytes long and repeats: byte 32 meets key[0] again.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(bytes[i] ^ key[i % key.size()]);
    const QString secret = utf8OrEmpty(bytes);
    wipe(bytes);
    return secret;
}

} // namespace ProtectedToken
