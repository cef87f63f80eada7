#include "tirsana/account/account.h"

#include <QMutex>
#include <cstdio>

namespace tirsana::account {

using errors::Kind;

QString normalizePhone(const QString &phone)
{
    QString s;
    for (QChar c : phone) {
        const char16_t u = c.unicode();
        if (u >= 0x06F0 && u <= 0x06F9)
            s += QLatin1Char(char('0' + (u - 0x06F0)));
        else if (u == ' ' || u == '-' || u == '(' || u == ')')
            continue;
        else
            s += c;
    }
    if (s.startsWith(QLatin1Char('+')))
        s.remove(0, 1);
    if (s.startsWith(QLatin1String("00")))
        s.remove(0, 2);
    if (s.startsWith(QLatin1Char('0')))
        s = QStringLiteral("98") + s.mid(1);
    if (s.size() == 10 && s.startsWith(QLatin1Char('9')))
        s.prepend(QStringLiteral("98"));
    if (s.size() < 7 || s.size() > 15)
        return QString();
    for (QChar c : s) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return QString();
    }
    return s;
}

bool isRetryableCodeErr(const Error &err)
{
    const QString text = errorText(err).toLower();
    return text.contains(QLatin1String("codeisused")) || text.contains(QLatin1String("codeisexpired")) ||
           text.contains(QLatin1String("invalidinput"));
}

Result<QString> Account::readCode(const Context &ctx, const QString &prompt)
{
    if (m_codeProvider)
        return m_codeProvider(ctx, prompt);
    // One buffered reader of standard input for the whole process.
    static QMutex stdinMutex;
    QMutexLocker lock(&stdinMutex);
    std::fputs(prompt.toUtf8().constData(), stdout);
    std::fflush(stdout);
    QByteArray line;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, stdin)) {
        line += buf;
        if (line.endsWith('\n'))
            break;
    }
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

Error Account::start(const Context &ctx, const QString &phone)
{
    if (!m_transport)
        return errors::newError(Kind::Config, QStringLiteral("transport is nil"));
    auto dc = transport::discoverDcs(ctx, *m_transport);
    if (!dc.ok())
        return dc.error();
    {
        QWriteLocker lock(&m_sessionLock);
        m_dcConfig = dc.value();
    }
    auto loaded = m_store->load();
    if (!loaded.ok())
        return loaded.error();
    {
        QWriteLocker lock(&m_sessionLock);
        if (loaded.value()) {
            const storage::Record &r = *loaded.value();
            if (!r.auth.isEmpty())
                m_auth = r.auth;
            if (!r.guid.isEmpty())
                m_guid = r.guid;
            if (!r.userAgent.isEmpty())
                m_userAgent = r.userAgent;
            if (!r.privateKey.isEmpty())
                m_privateKey = r.privateKey;
        }
        if (!m_privateKey.isEmpty()) {
            auto key = security::parsePrivateKey(m_privateKey);
            if (!key.ok())
                return errors::wrap(Kind::Auth, QStringLiteral("parse private key"), key.error());
            m_rsaKey = key.value();
        }
    }
    const bool stored = !auth().isEmpty();
    {
        QWriteLocker lock(&m_sessionLock);
        if (Error err = ensureSessionKeysLocked())
            return err;
    }
    const QString signInPhone = phone.isEmpty() ? m_phoneNumber : phone;
    if (stored) {
        auto info = getUserInfo(ctx);
        if (!info.ok()) {
            if (errors::statusOf(info.error()) == QLatin1String("NotRegistered")) {
                if (signInPhone.isEmpty())
                    return errors::newError(Kind::Auth, QStringLiteral("not registered and no phone number provided"));
                if (Error e = signInInteractive(ctx, signInPhone))
                    return e;
            } else if (errors::isConnectionFailure(info.error())) {
                // The service was not reached: the session may well be valid, so this must not
                // read as a failed sign-in.
                return errors::wrap(Kind::Network, QStringLiteral("verify session"), info.error());
            } else {
                return errors::wrap(Kind::Auth, QStringLiteral("verify session"), info.error());
            }
        }
    } else {
        if (signInPhone.isEmpty())
            return errors::newError(Kind::Auth, QStringLiteral("not registered and no phone number provided"));
        if (Error e = signInInteractive(ctx, signInPhone))
            return e;
    }
    storage::Record record;
    {
        QReadLocker lock(&m_sessionLock);
        record = {m_phoneNumber, m_auth, m_guid, m_userAgent, m_privateKey};
    }
    if (Error e = m_store->save(record))
        return errors::wrap(Kind::Session, QStringLiteral("persist session"), e);
    return {};
}

Error Account::signInInteractive(const Context &ctx, const QString &phoneIn)
{
    const QString phone = normalizePhone(phoneIn);
    if (phone.isEmpty())
        return errors::newError(Kind::Validation, QStringLiteral("invalid phone number"));
    auto sent = sendCode(ctx, phone, QString(), enums::SendTypeSms);
    if (!sent.ok())
        return sent.error();
    QString hash = sent.value().anyStr({QStringLiteral("phone_code_hash")});
    const QString hint = sent.value().anyStr({QStringLiteral("hint_pass_key")});
    QString status = sent.value().anyStr({QStringLiteral("status")});
    int passwordsSent = 0;
    while (status == QLatin1String("SendPassKey")) {
        if (passwordsSent >= 5)
            return errors::newError(Kind::Auth, QStringLiteral("too many wrong 2FA attempts"));
        auto password = readCode(ctx, QStringLiteral("Password [") + hint + QStringLiteral("] > "));
        if (!password.ok())
            return password.error();
        auto again = sendCode(ctx, phone, password.value(), enums::SendTypeSms);
        ++passwordsSent;
        if (!again.ok())
            return again.error();
        status = again.value().anyStr({QStringLiteral("status")});
        const QString newHash = again.value().anyStr({QStringLiteral("phone_code_hash")});
        if (!newHash.isEmpty())
            hash = newHash;
    }

    auto pair = security::generateKeyPair(2048);
    if (!pair.ok())
        return pair.error();
    {
        auto key = security::parsePrivateKey(pair.value().privateKeyPem);
        if (!key.ok())
            return errors::wrap(Kind::Auth, QStringLiteral("parse new private key"), key.error());
        QWriteLocker lock(&m_sessionLock);
        m_privateKey = pair.value().privateKeyPem;
        m_rsaKey = key.value();
    }

    Result<Event> signedIn;
    for (int attempt = 1; attempt <= 5; ++attempt) {
        auto code = readCode(ctx, QStringLiteral("Code: "));
        if (!code.ok())
            return code.error();
        signedIn = signIn(ctx, code.value(), phone, hash, pair.value().publicKeyAsSent);
        if (signedIn.ok())
            break;
        if (!isRetryableCodeErr(signedIn.error()) || attempt == 5)
            return signedIn.error();
    }

    security::PrivateKey rsa;
    {
        QReadLocker lock(&m_sessionLock);
        rsa = m_rsaKey;
    }
    auto newAuth = security::decryptOaep(rsa, signedIn.value().anyStr({QStringLiteral("auth")}));
    if (!newAuth.ok())
        return newAuth.error();
    auto newKey = security::deriveKey(newAuth.value());
    if (!newKey.ok())
        return newKey.error();
    {
        QWriteLocker lock(&m_sessionLock);
        m_auth = newAuth.value();
        m_symmetricKey = newKey.value();
        auto reparsed = security::parsePrivateKey(m_privateKey);
        if (reparsed.ok())
            m_rsaKey = reparsed.value();
        if (auto user = signedIn.value().eventOf({QStringLiteral("user")}))
            m_guid = user->anyStr({QStringLiteral("user_guid")});
    }
    // The device model is left empty, so that the service sees the browser model of the user
    // agent: the session name is a file path on this machine and does not leave it.
    auto registered = registerDevice(ctx, QString());
    if (!registered.ok())
        return registered.error();
    return {};
}

} // namespace tirsana::account
