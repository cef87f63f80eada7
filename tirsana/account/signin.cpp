/*
 * Takes an account from its stored state to a session the service accepts. start finds the data
 * centres, loads the stored session and checks it with getUserInfo; with no session, or one
 * answered by NotRegistered, it goes through signInInteractive, which sends the code, answers
 * password requests, makes a key pair, signs in and registers the device. The results go into the
 * shared Session, and start saves them last, so a failure on the way leaves the store as it was.
 * The free functions prepare phone numbers and describe the device.
 */
#include "tirsana/account/signin.h"

#include <QMutex>
#include <QRegularExpression>
#include <cstdio>

namespace tirsana::account {

using errors::Kind;

// Reduces the ways of writing a number to one form: "+98 (912) 345-6789", "0098 912 345 6789",
// "0912 345 6789" and "9123456789" all become "989123456789".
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
    // Must come before the single zero is replaced, or "0098912..." would turn into "98098912...".
    if (s.startsWith(QLatin1String("00")))
        s.remove(0, 2);
    if (s.startsWith(QLatin1Char('0')))
        s = QStringLiteral("98") + s.mid(1);
    // A number that began with one 0 already has its 98 and is 12 digits long here, so it is not
    // prefixed twice.
    if (s.size() == 10 && s.startsWith(QLatin1Char('9')))
        s.prepend(QStringLiteral("98"));
    if (s.size() < 7 || s.size() > 15)
        return QString();
    // Refuses what the first loop let through, such as letters, a second "+" or digits of scripts
    // other than the Persian ones.
    for (QChar c : s) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return QString();
    }
    return s;
}

bool isRetryableCodeErr(const Error &err)
{
    // Compared in lower case, so the spelling CodeIsExpired matches as well.
    const QString text = errorText(err).toLower();
    return text.contains(QLatin1String("codeisused")) || text.contains(QLatin1String("codeisexpired")) ||
           text.contains(QLatin1String("invalidinput"));
}

QString parseBrowserModel(const QString &userAgent)
{
    static const QRegularExpression re(QStringLiteral("(opera|chrome|safari|firefox|msie|trident)/(\\d+)"),
                                       QRegularExpression::CaseInsensitiveOption);
    // The leftmost match wins, not the order of the names: "Chrome/120.0 Safari/537.36" gives
    // "Chrome 120". The name keeps the case it has in the user agent.
    const auto m = re.match(userAgent);
    if (!m.hasMatch())
        return QStringLiteral("Unknown");
    return m.captured(1) + QLatin1Char(' ') + m.captured(2);
}

QString parseSystemVersion(const QString &userAgent)
{
    // The first key of the table that the user agent holds decides.
    static const QList<QPair<QString, QString>> table = {
        {QStringLiteral("Windows NT 10.0"), QStringLiteral("Windows 10")},
        {QStringLiteral("Windows NT 6.2"), QStringLiteral("Windows 8")},
        {QStringLiteral("Windows NT 6.1"), QStringLiteral("Windows 7")},
        {QStringLiteral("Windows NT 6.0"), QStringLiteral("Windows Vista")},
        {QStringLiteral("Windows NT 5.1"), QStringLiteral("Windows XP")},
        {QStringLiteral("Windows NT 5.0"), QStringLiteral("Windows 2000")},
        {QStringLiteral("Mac"), QStringLiteral("Mac/iOS")},
        {QStringLiteral("X11"), QStringLiteral("UNIX")},
        {QStringLiteral("Linux"), QStringLiteral("Linux")},
    };
    // Order matters where two keys fit: "X11; Linux x86_64" gives "UNIX", as X11 stands before
    // Linux. The search is case-sensitive.
    for (const auto &row : table) {
        if (userAgent.contains(row.first))
            return row.second;
    }
    return QStringLiteral("Unknown");
}

QJsonObject deviceRegistration(const QString &platform, const Identity &identity, const QString &userAgent,
                               const QString &deviceModel)
{
    static const QRegularExpression digits(QStringLiteral("[0-9]+"));
    // The hash is "2" followed by all digit runs of the user agent, so "Tirsana/4.0.0" gives
    // "2400".
    QString hash = QStringLiteral("2");
    auto it = digits.globalMatch(userAgent);
    while (it.hasNext())
        hash += it.next().captured(0);
    // On Android the system version and device model are fixed texts; the deviceModel argument is
    // ignored and the user agent affects the hash alone.
    const bool android = platform == enums::PlatformAndroid;
    QJsonObject o;
    o.insert(QStringLiteral("token"), QString());
    o.insert(QStringLiteral("lang_code"), identity.langCode);
    o.insert(QStringLiteral("token_type"), QStringLiteral("Firebase"));
    o.insert(QStringLiteral("app_version"),
             (android ? QStringLiteral("MA_") : QStringLiteral("PW_")) + identity.appVersion);
    o.insert(QStringLiteral("system_version"), android ? QStringLiteral("SDK 22") : parseSystemVersion(userAgent));
    o.insert(QStringLiteral("device_model"),
             android ? QStringLiteral("samsungSM-G925F")
                     : (deviceModel.isEmpty() ? parseBrowserModel(userAgent) : deviceModel));
    o.insert(QStringLiteral("device_hash"), hash);
    return o;
}

Result<QString> parts::SignIn::readCode(const Context &ctx, const QString &prompt)
{
    // A configured provider replaces the console entirely, and its error ends the sign-in.
    if (m_context.settings.codeProvider)
        return m_context.settings.codeProvider(ctx, prompt);
    // One buffered reader of standard input for the whole process.
    static QMutex stdinMutex;
    // Held from the prompt to the end of the line, so that accounts signing in at the same time do
    // not take each other's input.
    QMutexLocker lock(&stdinMutex);
    std::fputs(prompt.toUtf8().constData(), stdout);
    // The prompt has no newline, so without the flush it could stay in the buffer while the
    // program waits for input.
    std::fflush(stdout);
    QByteArray line;
    char buf[4096];
    // fgets returns at most 4095 bytes at a time, so a longer line is collected in pieces. End of
    // input also ends the loop, and what was read so far, perhaps nothing, is the answer.
    while (std::fgets(buf, sizeof buf, stdin)) {
        line += buf;
        if (line.endsWith('\n'))
            break;
    }
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

Error parts::SignIn::start(const Context &ctx, const QString &phone)
{
    Settings &settings = m_context.settings;
    Session &session = m_context.session;
    if (!settings.transport)
        return errors::newError(Kind::Config, QStringLiteral("transport is nil"));
    auto dc = transport::discoverDcs(ctx, *settings.transport);
    if (!dc.ok())
        return dc.error();
    // Set before any request of this sign-in, because Session::credentials reads the API address
    // from it.
    session.setDcConfig(dc.value());
    auto loaded = settings.store->load();
    if (!loaded.ok())
        return loaded.error();
    if (Error err = session.adoptStored(loaded.value()))
        return err;
    // Must be read before ensureKeys, which fills an empty auth and would make a new account look
    // like a stored one.
    const bool stored = !session.auth().isEmpty();
    if (Error err = session.ensureKeys())
        return err;
    const QString signInPhone = phone.isEmpty() ? settings.phoneNumber : phone;
    if (stored) {
        // An empty guid leaves user_guid out of the input; here the call serves to see whether the
        // service still accepts the session.
        auto info = getUserInfo(ctx, QString());
        if (!info.ok()) {
            // This status alone leads to a new sign-in; other refusals are returned, so a stored
            // session is not replaced because of them.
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
    // Reached after a successful check as well as after a new sign-in. If saving fails, start
    // reports an error although the session in memory is already in use.
    if (Error e = settings.store->save(session.record(settings.phoneNumber)))
        return errors::wrap(Kind::Session, QStringLiteral("persist session"), e);
    return {};
}

// Runs the whole dialogue for one number. The phone code hash from sendCode must accompany the
// login code, and the private key must be in the session before the answer of signIn can be
// decrypted.
Error parts::SignIn::signInInteractive(const Context &ctx, const QString &phoneIn)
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
        // Five passwords may be sent; if the fifth is also answered with SendPassKey, the next
        // round stops here before asking again.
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
        // An answer without a hash keeps the previous one, which signIn still needs.
        if (!newHash.isEmpty())
            hash = newHash;
    }

    // Made once, before the code loop, so that all attempts send the same public key and the
    // answer fits the private key stored here.
    auto pair = security::generateKeyPair(2048);
    if (!pair.ok())
        return pair.error();
    {
        auto key = security::parsePrivateKey(pair.value().privateKeyPem);
        if (!key.ok())
            return errors::wrap(Kind::Auth, QStringLiteral("parse new private key"), key.error());
        m_context.session.setPrivateKey(pair.value().privateKeyPem, key.value());
    }

    Result<Event> signedIn;
    for (int attempt = 1; attempt <= 5; ++attempt) {
        auto code = readCode(ctx, QStringLiteral("Code: "));
        if (!code.ok())
            return code.error();
        signedIn = signIn(ctx, code.value(), phone, hash, pair.value().publicKeyAsSent);
        if (signedIn.ok())
            break;
        // A used, expired or mistyped code is asked for again, up to five times in all. Other
        // errors, and the fifth failure, return at once, so after the loop signedIn holds a
        // success.
        if (!isRetryableCodeErr(signedIn.error()) || attempt == 5)
            return signedIn.error();
    }

    // The auth arrives encrypted for the public key sent with signIn, and the payload key is then
    // derived from the decrypted text.
    auto newAuth = security::decryptOaep(m_context.session.rsaKey(), signedIn.value().anyStr({QStringLiteral("auth")}));
    if (!newAuth.ok())
        return newAuth.error();
    auto newKey = security::deriveKey(newAuth.value());
    if (!newKey.ok())
        return newKey.error();
    // Stays without a value when the answer has no user, which makes adoptSignIn keep the guid it
    // has.
    std::optional<QString> guid;
    if (auto user = signedIn.value().eventOf({QStringLiteral("user")}))
        guid = user->anyStr({QStringLiteral("user_guid")});
    // Must precede registerDevice, which is sent without UseTmpSession and so relies on the new
    // auth and key.
    m_context.session.adoptSignIn(newAuth.value(), newKey.value(), guid);
    // The device model is left empty, so that the service sees the browser model of the user
    // agent: the session name is a file path on this machine and does not leave it.
    auto registered = registerDevice(ctx, QString());
    if (!registered.ok())
        return registered.error();
    return {};
}

Result<Event> parts::SignIn::sendCode(const Context &ctx, const QString &phone, const QString &passKey,
                                      const QString &sendTypeIn)
{
    const QString sendType = sendTypeIn.isEmpty() ? enums::SendTypeSms : sendTypeIn;
    // Checked before the request, so an unknown send type never reaches the service.
    if (sendType != enums::SendTypeSms && sendType != enums::SendTypeInternal)
        return makeError(QStringLiteral("account: send_type must be 'SMS' or 'Internal'"));
    QJsonObject input{{QStringLiteral("phone_number"), phone}, {QStringLiteral("send_type"), sendType}};
    // The pass key is sent only in the rounds that answer SendPassKey; the first request of a
    // sign-in has none.
    if (!passKey.isEmpty())
        input.insert(QStringLiteral("pass_key"), passKey);
    return request(ctx, QString(), QString(), input, QStringLiteral("sendCode"),
                   enums::EncryptPayload | enums::UseTmpSession);
}

Result<Event> parts::SignIn::signIn(const Context &ctx, const QString &code, const QString &phone,
                                    const QString &phoneCodeHash, const QString &publicKey)
{
    const QJsonObject input{{QStringLiteral("phone_code"), code},
                            {QStringLiteral("phone_number"), phone},
                            {QStringLiteral("phone_code_hash"), phoneCodeHash},
                            {QStringLiteral("public_key"), publicKey}};
    return request(ctx, QString(), QString(), input, QStringLiteral("signIn"),
                   enums::EncryptPayload | enums::UseTmpSession);
}

Result<Event> parts::SignIn::registerDevice(const Context &ctx, const QString &deviceModel)
{
    const QJsonObject input = deviceRegistration(m_context.settings.platform, m_context.settings.identity,
                                                 m_context.session.userAgent(), deviceModel);
    return request(ctx, QString(), QString(), input, QStringLiteral("registerDevice"), enums::EncryptPayload);
}

Result<Event> parts::SignIn::getUserInfo(const Context &ctx, const QString &userGuid)
{
    QJsonObject input;
    if (!userGuid.isEmpty())
        input.insert(QStringLiteral("user_guid"), userGuid);
    // Without an auth the request asks for the temporary session. In start the auth is always
    // present by now, since ensureKeys has run.
    const int flags = m_context.session.auth().isEmpty() ? (enums::EncryptPayload | enums::UseTmpSession)
                                                         : int(enums::EncryptPayload);
    return request(ctx, QString(), QString(), input, QStringLiteral("getUserInfo"), flags);
}

} // namespace tirsana::account
