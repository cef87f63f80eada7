/*
 * Checks the account client against a fake service that runs in the same process: signing in,
 * resuming a stored session, turning service statuses into errors, and keeping private values out
 * of the log. Before each test init() builds a new service, directory and answer script, and
 * makeAccount() ties the three together through the account's options. A test scripts the
 * service's answers, runs start() or sendCode(), then compares the error text with the requests
 * the service recorded. Some later tests call helper functions directly, with no service involved
 * in the result.
 */
#include "fakeuseraccountservice.h"
#include "tirsana/account/account.h"
#include "tirsana/core/timescale.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

using namespace tirsana;
using namespace tirsana::account;
using Fake = FakeUserAccountService;

namespace {
// The normalised form of the number, as the service receives it. Tests that pass the number
// written differently still expect this one.
const QString phone = QStringLiteral("989121234567");
const QString passphrase = QString(64, 'a');

// Answers prompts from a list and remembers them.
struct ScriptedCodes
{
    QStringList answers;
    QStringList prompts;
    // When set, it is returned for every prompt and the answers are left untouched.
    Error failure;

    CodeProvider provider()
    {
        // The lambda points at this object, so the object must outlive the account and stay where
        // it is. init() assigns a new value to m_codes in place, which keeps the address. The
        // prompt is noted before anything can fail, so refused prompts are counted too.
        return [this](const Context &, const QString &prompt) -> Result<QString> {
            prompts << prompt;
            if (failure)
                return failure;
            // Running out is an error rather than an empty answer, so a prompt the test did not
            // plan for ends the sign-in with a recognisable text.
            if (answers.isEmpty())
                return makeError(QStringLiteral("no more answers"));
            return answers.takeFirst();
        };
    }
};

// Keeps log lines in memory for debugLogsAreRedacted. Appending is done under the mutex, so printf
// can be called from more than one thread.
struct RecordingLogger : core::Logger
{
    QMutex mutex;
    QStringList lines;
    void printf(const QString &m) override
    {
        QMutexLocker lock(&mutex);
        lines << m;
    }
};

// Gives an empty array when the file cannot be opened, so a check that something is absent from
// the contents needs a check that the file exists before it.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}
} // namespace

// Each test function and each data row starts from empty state. Tests about a stored session
// therefore create it first with signInOnce(), then make a second account on the same path.
class TestTirsanaAccount : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<Fake> m_fake;
    std::unique_ptr<QTemporaryDir> m_dir;
    ScriptedCodes m_codes;

    // The path given to the client. The sealed file on disk has ".bin" added, which is the name
    // the tests look for.
    QString sessionPath() const { return m_dir->filePath(QStringLiteral("sessions/acc-1.json")); }

    // Every account made here uses the same session path, so a second one in the same test finds
    // what the first one saved. The result is null if the options are refused. Answers may be set
    // before or after this call, as the provider reads them when a prompt comes.
    std::shared_ptr<Account> makeAccount(const QString &withPhone = phone)
    {
        QList<Option> options{withPhoneNumber(withPhone), withFileSessionPassphrase(sessionPath(), passphrase),
                              withCodeProvider(m_codes.provider()), withTimeout(30000), withProxy(m_fake->proxyUrl())};
        auto made = Account::create(options);
        return made.ok() ? made.value() : nullptr;
    }

    // A completed sign-in that leaves a sealed session file behind.
    void signInOnce()
    {
        m_codes.answers = {QStringLiteral("12345")};
        auto a = makeAccount();
        const Error e = a->start(Context::background());
        QVERIFY2(!e, qPrintable(errorText(e)));
        a->close();
        // Clears the service's records and the prompts, so that later counts cover the second
        // account alone. The one answer has been used up by now, so a test that expects another
        // code prompt must supply a new one.
        m_fake->clearRecords();
        m_codes.prompts.clear();
    }

private slots:
    void initTestCase()
    {
        // Nothing here waits for a limit; a mild factor keeps slow machines from tripping them.
        TimeScale::setFactor(0.1);
    }
    // Qt Test calls this before every test function and every data row.
    void init()
    {
        m_fake = std::make_unique<Fake>();
        QVERIFY(m_fake->isValid());
        m_fake->installInProcess();
        m_dir = std::make_unique<QTemporaryDir>();
        // sessionPath() points into this subfolder, which a new temporary directory does not have.
        QDir().mkpath(m_dir->filePath(QStringLiteral("sessions")));
        m_codes = ScriptedCodes();
    }

    void signInWithCode()
    {
        m_codes.answers = {QStringLiteral("12345")};
        // Persian digits with a blank, a hyphen and a leading 0. The number must reach the service
        // as 989121234567: separators dropped, digits converted, and 0 replaced by 98.
        auto a = makeAccount(QStringLiteral("۰۹۱۲ ۱۲۳-۴۵۶۷"));
        const Error e = a->start(Context::background());
        QVERIFY2(!e, qPrintable(errorText(e)));
        QCOMPARE(m_codes.prompts, QStringList{"Code: "});
        QCOMPARE(a->getMyGuid(), QStringLiteral("u0") + phone);
        QCOMPARE(m_fake->httpCount(Fake::primaryHost), 1);

        // value(0) gives a default record if no such request was made, so the comparisons below
        // fail instead of reading past the end of the list.
        const auto sendCode = m_fake->requests("sendCode").value(0);
        QCOMPARE(sendCode.envelope.value("api_version").toString(), QStringLiteral("6"));
        // Before sign-in there is no auth key yet, so the request carries a temporary session of
        // 32 lowercase letters and neither a signature nor an auth.
        QVERIFY(QRegularExpression("^[a-z]{32}$").match(sendCode.envelope.value("tmp_session").toString()).hasMatch());
        QVERIFY(!sendCode.envelope.contains("sign") && !sendCode.envelope.contains("auth"));
        QCOMPARE(sendCode.input.value("phone_number").toString(), phone);
        QCOMPARE(sendCode.input.value("send_type").toString(), QStringLiteral("SMS"));
        QVERIFY(!sendCode.input.contains("pass_key"));
        QCOMPARE(sendCode.client.value("package").toString(), Fake::webHost);
        QCOMPARE(sendCode.client.value("app_version").toString(), QStringLiteral("2.4.6"));

        const auto device = m_fake->requests("registerDevice").value(0);
        // Once signed in it is the other way round: the request is signed and carries the auth in
        // its decoded form, not as auth() returns it, and the temporary session is gone.
        QVERIFY(device.signed_ && device.signatureValid);
        QCOMPARE(device.envelope.value("auth").toString(), security::decodeAuth(a->auth()));
        QVERIFY(!device.envelope.contains("tmp_session"));
        // The session path stays on this machine.
        QCOMPARE(device.input.value("device_model").toString(), QStringLiteral("Unknown"));
        QCOMPARE(device.input.value("system_version").toString(), QStringLiteral("Unknown"));
        QCOMPARE(device.input.value("device_hash").toString(), QStringLiteral("2400"));
        QCOMPARE(device.input.value("app_version").toString(), QStringLiteral("PW_2.4.6"));

        const QString file = sessionPath() + ".bin";
        QVERIFY(QFileInfo::exists(file));
        // The session file must not contain the auth in plain text, and on disk neither the group
        // nor others may read it.
        QVERIFY(!readAll(file).contains(a->auth().toLatin1()));
        QCOMPARE(QFileInfo(file).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    }

    void signInWithTwoStepPassword()
    {
        // The third value is the hint, which the client shows in brackets in the password prompt.
        m_fake->addUser({phone, QStringLiteral("right"), QStringLiteral("pet name")});
        m_codes.answers = {QStringLiteral("wrong"), QStringLiteral("right"), QStringLiteral("12345")};
        auto a = makeAccount();
        const Error e = a->start(Context::background());
        QVERIFY2(!e, qPrintable(errorText(e)));
        QCOMPARE(m_codes.prompts, QStringList({"Password [pet name] > ", "Password [pet name] > ", "Code: "}));
        const auto sends = m_fake->requests("sendCode");
        // One request without a password, which brings up the password prompt, one with "wrong"
        // and one with "right". The last, at index 2, must carry the accepted password.
        QCOMPARE(sends.size(), 3);
        QCOMPARE(sends.at(2).input.value("pass_key").toString(), QStringLiteral("right"));
    }

    void fiveWrongPasswordsStop()
    {
        m_fake->addUser({phone, QStringLiteral("right"), QStringLiteral("hint")});
        // Six answers for five allowed attempts. Had the list run out first, the error would be
        // "no more answers" and would not show that the account itself stops.
        m_codes.answers = QStringList(6, QStringLiteral("wrong"));
        auto a = makeAccount();
        QCOMPARE(errorText(a->start(Context::background())),
                 QStringLiteral("tirsana[auth]: too many wrong 2FA attempts"));
        QCOMPARE(m_codes.prompts.size(), 5);
        // The sign-in step is not reached without the right password, and a failed start leaves no
        // session file behind.
        QCOMPARE(m_fake->requests("signIn").size(), 0);
        QVERIFY(!QFileInfo::exists(sessionPath() + ".bin"));
    }

    // Each row scripts the statuses that successive signIn requests receive; once they are used
    // up, the service answers normally. signIns is the number of requests expected, and an empty
    // error means that start() succeeds.
    void loginCodeAttempts_data()
    {
        QTest::addColumn<QStringList>("statuses");
        QTest::addColumn<int>("signIns");
        QTest::addColumn<QString>("error");
        // Four refusals and then a normal answer make five requests, which is still within the
        // limit.
        QTest::newRow("expired four times, then accepted") << QStringList(4, "CodeIsExpired") << 5 << QString();
        // The fifth refusal is the last one allowed, and its own error is returned rather than a
        // general one about too many attempts.
        QTest::newRow("fifth failure returned")
            << QStringList(5, "CodeIsUsed") << 5 << "tirsana[auth]: CodeIsUsed: verification code already used";
        // Not retried, unlike the other statuses here, so a single request is made.
        QTest::newRow("invalid auth at once")
            << QStringList{"InvalidAuth"} << 1 << "tirsana[auth]: InvalidAuth: invalid auth key";
        QTest::newRow("invalid input retried") << QStringList{"InvalidInput"} << 2 << QString();
    }
    void loginCodeAttempts()
    {
        QFETCH(QStringList, statuses);
        QFETCH(int, signIns);
        QFETCH(QString, error);
        m_fake->scriptStatuses(QStringLiteral("signIn"), statuses);
        // One answer more than the five attempts allowed, so no row can fail because the script
        // ran out.
        m_codes.answers = QStringList(6, QStringLiteral("12345"));
        auto a = makeAccount();
        QCOMPARE(errorText(a->start(Context::background())), error);
        QCOMPARE(m_fake->requests("signIn").size(), signIns);
    }

    void codeProviderFailureEndsStart()
    {
        m_codes.failure = makeError(QStringLiteral("login code wait timed out"));
        auto a = makeAccount();
        // The provider's error comes back from start() word for word, without a "tirsana[...]"
        // prefix.
        QCOMPARE(errorText(a->start(Context::background())), QStringLiteral("login code wait timed out"));
    }

    void storedSealedSession()
    {
        signInOnce();
        const QByteArray before = readAll(sessionPath() + ".bin");
        auto a = makeAccount();
        const Error e = a->start(Context::background());
        QVERIFY2(!e, qPrintable(errorText(e)));
        QVERIFY(m_codes.prompts.isEmpty());
        // The second account does its own discovery. It then checks the stored session with one
        // signed getUserInfo and asks for no code.
        QCOMPARE(m_fake->httpCount(Fake::primaryHost), 1);
        QCOMPARE(m_fake->requests("getUserInfo").size(), 1);
        QVERIFY(m_fake->requests("getUserInfo").at(0).signatureValid);
        QCOMPARE(m_fake->requests("sendCode").size(), 0);
        QCOMPARE(a->getMyGuid(), QStringLiteral("u0") + phone);
        // Saved again: the same session, sealed afresh.
        const QByteArray after = readAll(sessionPath() + ".bin");
        QVERIFY(after != before);
    }

    void storedSessionRefused()
    {
        signInOnce();
        // The service forgets the session while the client's file stays, so the check of the
        // stored session is answered with InvalidAuth.
        m_fake->dropSessions();
        const QByteArray before = readAll(sessionPath() + ".bin");
        auto a = makeAccount();
        const Error e = a->start(Context::background());
        QCOMPARE(errorText(e),
                 QStringLiteral("tirsana[auth]: verify session: tirsana[auth]: InvalidAuth: invalid auth key"));
        // A refused session must not count as a connection failure. The file is also left as it
        // was, and no new sign-in is begun by itself.
        QVERIFY(!errors::isConnectionFailure(e));
        QCOMPARE(readAll(sessionPath() + ".bin"), before);
        QCOMPARE(m_fake->requests("sendCode").size(), 0);
    }

    void storedSessionNotRegisteredSignsInAgain()
    {
        signInOnce();
        // NotRegistered is treated differently from InvalidAuth: the client drops to a full
        // sign-in with a code, for which a new answer is supplied.
        m_fake->scriptStatuses(QStringLiteral("getUserInfo"), {QStringLiteral("NotRegistered")});
        m_codes.answers = {QStringLiteral("12345")};
        auto a = makeAccount();
        const Error e = a->start(Context::background());
        QVERIFY2(!e, qPrintable(errorText(e)));
        QCOMPARE(m_fake->requests("signIn").size(), 1);
        QCOMPARE(m_codes.prompts, QStringList{"Code: "});
    }

    // The service out of reach while a stored session is checked is a connection failure, so
    // that the desktop side keeps the account's auto-connect.
    void unreachableServiceIsNotASignInFailure_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("prefix");
        // Discovery still works in this row and the failure comes at the session check, hence
        // "verify session". In the other row the client does not get that far.
        QTest::newRow("api refused") << Fake::apiHost << "tirsana[network]: verify session: ";
        QTest::newRow("discovery refused") << Fake::primaryHost << "tirsana[network]: DC discovery failed";
    }
    void unreachableServiceIsNotASignInFailure()
    {
        QFETCH(QString, host);
        QFETCH(QString, prefix);
        signInOnce();
        const QByteArray before = readAll(sessionPath() + ".bin");
        m_fake->setProxyMode(host, ConnectProxy::Mode::Refuse);
        // Discovery has a second host to turn to, so both must refuse for it to fail.
        if (host == Fake::primaryHost)
            m_fake->setProxyMode(Fake::fallbackHost, ConnectProxy::Mode::Refuse);
        auto a = makeAccount();
        const Error e = a->start(Context::background());
        QVERIFY2(errorText(e).startsWith(prefix), qPrintable(errorText(e)));
        QVERIFY(errors::isConnectionFailure(e));
        QVERIFY(!errorText(e).startsWith("tirsana[auth]"));
        QCOMPARE(readAll(sessionPath() + ".bin"), before);
    }

    void noSessionNoPhone()
    {
        auto a = makeAccount(QString());
        QCOMPARE(errorText(a->start(Context::background())),
                 QStringLiteral("tirsana[auth]: not registered and no phone number provided"));
        // The missing phone number is noticed after discovery but before any API request.
        QCOMPARE(m_fake->httpCount(Fake::apiHost), 0);
        QCOMPARE(m_fake->httpCount(Fake::primaryHost), 1);
    }

    void invalidPhone()
    {
        // The account is created with the bad number without complaint; the error comes from
        // start().
        auto a = makeAccount(QStringLiteral("12345"));
        QCOMPARE(errorText(a->start(Context::background())),
                 QStringLiteral("tirsana[validation]: invalid phone number"));
    }

    void serviceStatuses_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("shared");
        // The expected texts come from errors::statusError itself, so these rows check that the
        // client returns the shared error for a status, not how it is worded.
        for (const char *s : {"InvalidAuth", "NotRegistered", "CodeIsUsed", "CodeIsExpired", "InvalidInput",
                              "TooRequests", "ServerError", "UrlNotFound", "NotSupportedApiVersion", "NoConnection"})
            QTest::newRow(s) << s << errorText(errors::statusError(s)) << true;
        // A status without a shared error gets a general text with the status and the method name:
        // "tirsana[api]: Frozen: sendCode failed".
        QTest::newRow("unlisted") << "Frozen"
                                  << "tirsana[api]: Frozen: sendCode failed" << false;
    }
    void serviceStatuses()
    {
        QFETCH(QString, status);
        QFETCH(QString, error);
        QFETCH(bool, shared);
        m_fake->scriptStatuses(QStringLiteral("sendCode"), {status});
        auto a = makeAccount();
        auto r = a->sendCode(Context::background(), phone, QString(), QString());
        QCOMPARE(errorText(r.error()), error);
        if (shared)
            QCOMPARE(r.error(), errors::statusError(status));
        // Holds for both kinds of error: the status can be read back, so callers need not parse
        // the text.
        QCOMPARE(errors::statusOf(r.error()), status);
    }

    // Raw HTTP bodies and the start of the error each must give. An empty error stands for
    // success.
    void answerForms_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("html page") << QByteArray("<html>hi</html>") << "tirsana[api]: decode response: ";
        // Success without data becomes an empty JSON object. The two rows below show that status
        // and status_det must both be "OK" for this.
        QTest::newRow("plain ok without data") << QByteArray(R"({"status":"OK","status_det":"OK"})") << QString();
        QTest::newRow("status without detail") << QByteArray(R"({"status":"OK"})") << "tirsana[api]: sendCode failed";
        QTest::newRow("error status with OK detail")
            << QByteArray(R"({"status":"ERROR","status_det":"OK"})") << "tirsana[api]: OK: sendCode failed";
        QTest::newRow("undecryptable") << QByteArray(R"({"data_enc":"AAAA"})") << "tirsana[auth]: decrypt: security: ";
    }
    void answerForms()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        auto a = makeAccount();
        // Discovery first, so that the canned answer meets the API call.
        QVERIFY(a->sendCode(Context::background(), phone, QString(), QString()).ok());
        m_fake->scriptHttp(Fake::apiHost, {{200, body}});
        auto r = a->sendCode(Context::background(), phone, QString(), QString());
        // Every string starts with an empty one, so the first half proves nothing for a row that
        // expects success. The second half covers it by requiring success exactly when no error is
        // expected.
        QVERIFY2(errorText(r.error()).startsWith(error) && error.isEmpty() == r.ok(), qPrintable(errorText(r.error())));
        if (r.ok())
            QCOMPARE(r.value().toString(), QStringLiteral("{}"));
    }

    void debugLogsAreRedacted()
    {
        auto logger = std::make_shared<RecordingLogger>();
        auto made = Account::create({withProxy(m_fake->proxyUrl()), withLogger(logger)});
        auto a = made.value();
        a->setDebug(true);
        QVERIFY(a->sendCode(Context::background(), phone, QString(), QString()).ok());
        // The answer mixes private fields with a harmless one. "kind" has to show up in the log,
        // which proves that the response was logged at all and not merely left out.
        m_fake->scriptHttp(Fake::apiHost,
                           {{200, R"({"status":"ERROR","status_det":"Nope","data":{"text":"very private",)"
                                  R"("message_id":"777","auth":"zzzz","kind":"visible"}})"}});
        QVERIFY(!a->sendCode(Context::background(), phone, QString(), QString()).ok());
        const QString all = logger->lines.join('\n');
        // The input is logged by key names only. The phone number is therefore among the values
        // that must not appear anywhere in the log.
        QVERIFY(all.contains("account: sendCode input keys: [phone_number send_type]"));
        QVERIFY(all.contains("account: sendCode server response: "));
        QVERIFY(all.contains("visible"));
        for (const char *secret : {"very private", "777", "zzzz", "989121234567"})
            QVERIFY2(!all.contains(secret), secret);
    }

    void sendTypeChecked()
    {
        auto a = makeAccount();
        QCOMPARE(errorText(a->sendCode(Context::background(), phone, QString(), QStringLiteral("Voice")).error()),
                 QStringLiteral("account: send_type must be 'SMS' or 'Internal'"));
        // A bad send type is refused before discovery, so nothing has been sent. The same account
        // can still be used afterwards.
        QCOMPARE(m_fake->httpCount(Fake::primaryHost), 0);
        QVERIFY(a->sendCode(Context::background(), phone, QString(), QStringLiteral("Internal")).ok());
    }

    void webHostNotConfigured()
    {
        const QByteArray saved = qgetenv("TIRSANA_WEB_CLIENT_HOST");
        qunsetenv("TIRSANA_WEB_CLIENT_HOST");
        auto a = makeAccount();
        auto r = a->sendCode(Context::background(), phone, QString(), QString());
        // Restored before the checks, because a failing QVERIFY returns from the function and
        // would leave the later tests without the host.
        qputenv("TIRSANA_WEB_CLIENT_HOST", saved);
        QVERIFY(errorText(r.error()).startsWith("tirsana[config]: service address not configured"));
        QCOMPARE(m_fake->proxyTargets(), QStringList());
    }

    void options_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("error");
        QTest::newRow("zero timeout") << 0 << "tirsana[validation]: timeout must be positive";
        QTest::newRow("no provider") << 1 << "tirsana[validation]: code provider cannot be nil";
        QTest::newRow("empty session path") << 2 << "storage: empty session name";
    }
    void options()
    {
        QFETCH(int, which);
        QFETCH(QString, error);
        // All three options are built in every row, but only the one at index which is passed on.
        // Building a bad option must therefore do no harm; the error belongs to create().
        const QList<Option> opts = {withTimeout(0), withCodeProvider(nullptr),
                                    withFileSessionPassphrase(QString(), passphrase)};
        auto r = Account::create({withPhoneNumber(phone), opts.at(which)});
        QCOMPARE(errorText(r.error()), error);
        auto named = Account::create({withFileSessionPassphrase(sessionPath(), passphrase)});
        // The name is the session path if one is given, and "Tirsana" otherwise.
        QCOMPARE(named.value()->name(), sessionPath());
        QCOMPARE(Account::create({}).value()->name(), QStringLiteral("Tirsana"));
    }

    void phones_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("normalised");
        // With blanks and hyphen removed and the digits converted this is 09123456789; the leading
        // 0 then gives way to 98. The prefixes + and 00 are dropped, and ten digits starting with
        // 9 get 98 in front.
        QTest::newRow("persian digits, blanks, hyphen") << "۰۹۱۲ ۳۴۵-۶۷۸۹"
                                                        << "989123456789";
        QTest::newRow("plus 98") << "+989123456789"
                                 << "989123456789";
        QTest::newRow("0098") << "00989123456789"
                              << "989123456789";
        QTest::newRow("ten digits") << "9123456789"
                                    << "989123456789";
        QTest::newRow("brackets") << "(0912) 345 6789"
                                  << "989123456789";
        // An empty result means the number is refused.
        QTest::newRow("five digits") << "12345"
                                     << "";
        // A letter is not skipped like a blank or a bracket; it makes the whole number invalid.
        QTest::newRow("letter") << "0912345678a"
                                << "";
        // These look much like Persian digits but are different Unicode characters, and they are
        // not converted.
        QTest::newRow("arabic-indic digits stay") << "٠٩١٢٣٤٥٦٧٨٩"
                                                  << "";
    }
    void phones()
    {
        QFETCH(QString, input);
        QFETCH(QString, normalised);
        QCOMPARE(normalizePhone(input), normalised);
    }

    void userAgents_data()
    {
        QTest::addColumn<QString>("ua");
        QTest::addColumn<QString>("browser");
        QTest::addColumn<QString>("system");
        QTest::newRow("default") << "Tirsana/4.0.0"
                                 << "Unknown"
                                 << "Unknown";
        // Only the major version is kept, so 120.0.1 becomes 120. Chrome also names Safari in its
        // user agent, and Chrome has to win.
        QTest::newRow("chrome on windows") << "Mozilla/5.0 (Windows NT 10.0; Win64) Chrome/120.0.1 Safari/537.36"
                                           << "Chrome 120"
                                           << "Windows 10";
        QTest::newRow("firefox on linux") << "Mozilla/5.0 (X11; Linux x86_64) Firefox/121.0"
                                          << "Firefox 121"
                                          << "UNIX";
        // The browser name is matched in lower case as well and is returned as it was written.
        QTest::newRow("mac") << "Mozilla/5.0 (Macintosh) safari/605"
                             << "safari 605"
                             << "Mac/iOS";
    }
    void userAgents()
    {
        QFETCH(QString, ua);
        QFETCH(QString, browser);
        QFETCH(QString, system);
        QCOMPARE(parseBrowserModel(ua), browser);
        QCOMPARE(parseSystemVersion(ua), system);
    }

    void androidDevice()
    {
        // The same user agent yields "Unknown" in userAgents, so "SDK 22" shows that the system
        // version comes from the Android identity instead.
        const QJsonObject o = deviceRegistration(enums::PlatformAndroid, androidIdentity("fa"), "Tirsana/4.0.0", "x");
        QCOMPARE(o.value("app_version").toString(), QStringLiteral("MA_3.8.2"));
        QCOMPARE(o.value("system_version").toString(), QStringLiteral("SDK 22"));
        QCOMPARE(o.value("device_model").toString(), QStringLiteral("samsungSM-G925F"));
        QCOMPARE(o.value("token_type").toString(), QStringLiteral("Firebase"));
    }

    void redaction()
    {
        // Covers a key in another case ("Auth"), a key inside an object within an array, and a
        // number, which is replaced by the same marker string as text is.
        const QJsonObject in{{"text", "secret"},
                             {"message_id", "1"},
                             {"phone_code_hash", "h"},
                             {"Auth", "a"},
                             {"list", QJsonArray{QJsonObject{{"text_len", 3}, {"keep", "k"}}}},
                             {"chat", "c"}};
        const QJsonObject out = QJsonDocument::fromJson(redactForLog(in).toUtf8()).object();
        for (const char *k : {"text", "message_id", "phone_code_hash", "Auth"})
            QCOMPARE(out.value(k).toString(), QStringLiteral("[REDACTED]"));
        const QJsonObject nested = out.value("list").toArray().at(0).toObject();
        QCOMPARE(nested.value("text_len").toString(), QStringLiteral("[REDACTED]"));
        QCOMPARE(nested.value("keep").toString(), QStringLiteral("k"));
        QCOMPARE(out.value("chat").toString(), QStringLiteral("c"));
        // The whole key has to match: "texture" merely begins with a sensitive one.
        QVERIFY(!isSensitiveKey("texture"));

        const QJsonObject send{{"object_guid", QString(32, 'g')}, {"text", "hello"}, {"reply_to_message_id", "1"}};
        // The 32-character guid is cut to its first ten characters and an ellipsis, "hello" is
        // given only as its length 5, and reply is true because reply_to_message_id is present. No
        // input at all gives "<nil>".
        QCOMPARE(summarizeSendInput(send), QStringLiteral("chat=gggggggggg… text_len=5 reply=true file=false"));
        QCOMPARE(summarizeSendInput(std::nullopt), QStringLiteral("<nil>"));
    }
};

QTEST_GUILESS_MAIN(TestTirsanaAccount)
#include "tst_tirsanaaccount.moc"
