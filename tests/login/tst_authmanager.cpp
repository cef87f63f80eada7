/*
 * Tests the operator's local account: first start, sign-in, lockout, password and name changes,
 * recovery by code, and what happens when the store cannot be written or loses the account. Each
 * case builds a Fixture, shapes the stored values, lets AuthManager read them in its constructor,
 * then compares the call's result, lastError, the signals and the stored keys. Making a second
 * manager over the same store stands for a restart. The number of derivation rounds is
 * process-wide state: initTestCase lowers it before a hash is cached for the seeded accounts, and
 * FullRounds raises it only for its own scope. Home adds a database and a vault for the cases in
 * which the account is also kept beside the data.
 */
#include "database/database.h"
#include "login/authcrypto.h"
#include "login/authmanager.h"
#include "login/authmessages.h"
#include "platform/settingsstore.h"
#include "program/databaseauthvault.h"
#include "support/fakes.h"
#include "support/loginrounds.h"
#include "support/testenvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QThreadPool>
#include <QtTest>
#include <csignal>
#include <limits>
#include <sys/resource.h>

using namespace AuthMessages;

namespace {

// The group under which the account's keys lie. Fixture::account() opens it, so the tests name
// keys without a prefix; tests that go past QSettings to the raw bytes look for the section
// "[Security]" instead.
const QString kGroup = QStringLiteral("Security/LocalAccount");
// Strong and long enough that refusing it as a new password is its own rule, not a length rule.
const QString kInitial = QStringLiteral("Initial-Pass-1");

// An account as another build stores it: PBKDF2-HMAC-SHA256, 310000 iterations, computed
// independently of this code.
const QString kKnownPassword = QStringLiteral("رمز-Own-2024");
// Salts and hashes are kept as base64 text, the form in which the store holds them. The two hashes
// below match only at the program's full rounds, so accounts seeded for the other tests take their
// hash from seededHash() and seededCodeHash().
const QString kKnownSalt = QStringLiteral("VmVsbW9yYS10ZXN0LXNhbHQtMzItYnl0ZXMtbG9uZyE=");
const QString kKnownHash = QStringLiteral("CGnsHAja+WrFiod5SfFrsCC1uufCu06J2tS4jpdXtqI=");
const QString kKnownCode = QStringLiteral("recovery-code-0001");
const QString kKnownCodeSalt = QStringLiteral("VmVsbW9yYS1yZWNvdmVyeS1zYWx0LTMyLWJ5dGVzISE=");
const QString kKnownCodeHash = QStringLiteral("ncFjSJ/DhLcN0R/lZtRWJ2pFrsJFF0kYc0danjs9jn4=");

// Decodes the salt to its raw bytes, derives from them and encodes the result again, so the return
// value can be stored or compared as it is. The result depends on the rounds AuthCrypto is set to
// at the moment of the call.
QString derivedBase64(const QString &secret, const QString &salt)
{
    return QString::fromLatin1(
        AuthCrypto::derivePasswordHash(secret, QByteArray::fromBase64(salt.toLatin1())).toBase64());
}
// The same account at the rounds these tests derive at (the known vectors above are checked at the
// program's rounds by knownAnswersAtFullRounds).
const QString &seededHash()
{
    // Derived once, at the first call, and then kept for the whole process. That first call has to
    // come after initTestCase lowered the rounds and outside a FullRounds scope; otherwise the
    // cached hash would belong to other rounds than the managers use, and the right password would
    // be refused for every seeded account.
    static const QString hash = derivedBase64(kKnownPassword, kKnownSalt);
    return hash;
}
const QString &seededCodeHash()
{
    // Cached under the same condition as seededHash(): the first call fixes the rounds it was made
    // with.
    static const QString hash = derivedBase64(kKnownCode, kKnownCodeSalt);
    return hash;
}

// The program's rounds for as long as it lives.
class FullRounds
{
public:
    // The rounds are static state of AuthCrypto, so the value found is kept and put back by the
    // destructor. This also covers a failed QCOMPARE, which leaves the test function by an early
    // return, so a failure does not slow down or break the tests after it.
    FullRounds() : m_saved(AuthCrypto::iterations()) { AuthCrypto::setIterations(AuthCrypto::kIterations); }
    ~FullRounds() { AuthCrypto::setIterations(m_saved); }

private:
    int m_saved;
};

// Passes the rules for a new password: 15 characters, letters together with digits, and different
// from both kKnownPassword and kInitial. A refusal in a test that uses it therefore comes from
// something else.
const QString kNewPassword = QStringLiteral("Fresh-Secret-77");

// One test case's home: its own settings store and a clock that moves only when told to.
struct Fixture
{
    // Declared first so that it is built before, and destroyed after, what uses it. Home relies on
    // the same order by holding its Fixture ahead of the database.
    TestEnvironment env;
    ManualClock clock;

    // Each call builds a manager that starts from what is stored now, so a second call acts as the
    // next program start, even while an earlier manager still lives. The manager keeps a pointer
    // to the clock, so it has to be destroyed before the fixture.
    std::unique_ptr<AuthManager> make() { return std::make_unique<AuthManager>(&clock, kInitial); }

    // Opens the store anew for each access, so a check does not rest on an object that was opened
    // before the manager wrote.
    std::unique_ptr<QSettings> account()
    {
        auto settings = Platform::openUserSettings();
        settings->beginGroup(kGroup);
        return settings;
    }
    // A key that is absent gives an invalid QVariant, which is how tests tell "never written" from
    // a stored value. After toInt() the two are alike: a failedAttempts of 0 may be a stored 0 or
    // no key.
    QVariant stored(const QString &key) { return account()->value(key); }
    // Writes over the given keys and leaves the others, so a test can seed an account and then
    // change a single value. The QVERIFY inside returns from this helper only; it marks the test
    // as failed, but the caller goes on.
    void store(const QVariantMap &values)
    {
        auto settings = account();
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            settings->setValue(it.key(), it.value());
        // The values have to be out of the QSettings object and in the store before a manager is
        // made or the file's bytes are read.
        QVERIFY(Platform::syncSettings(*settings));
    }
    void removeKeys(const QStringList &keys)
    {
        auto settings = account();
        for (const QString &key : keys)
            settings->remove(key);
        QVERIFY(Platform::syncSettings(*settings));
    }

    // The operator's own account, with or without a recovery code, as a previous run left it.
    void seedAccount(bool withRecoveryCode = false)
    {
        // No user name is stored, so the account answers to the default "admin". With
        // mustChangePassword stored as false and a password that is not the initial one, a manager
        // made from this starts without a forced change.
        QVariantMap values{{"salt", kKnownSalt},
                           {"passwordHash", seededHash()},
                           {"passwordScheme", "pbkdf2-sha256-v1"},
                           {"mustChangePassword", false}};
        if (withRecoveryCode) {
            values.insert("recoverySalt", kKnownCodeSalt);
            values.insert("recoveryHash", seededCodeHash());
        }
        store(values);
    }

    // Reads the file itself, past the cache of QSettings. A file that cannot be opened gives an
    // empty array, which would satisfy a "does not contain" check; unwritableStore therefore first
    // makes sure that passwordHash is in the bytes it compares later.
    QByteArray settingsBytes() const
    {
        QFile file(env.settingsFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

// While it lives no file of this process can grow, so every write of the settings store fails
// while reading goes on; unlike file modes, the limit holds for root too. Test output must not
// go to a file meanwhile, so it is kept around the operation alone.
class UnwritableFiles
{
public:
    UnwritableFiles()
    {
        // Writing beyond the limit raises SIGXFSZ, whose default action ends the process. Once it
        // is ignored, the write call fails with an error instead, and that is the failure the
        // store has to report.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit limit = m_saved;
        // Only the soft limit drops to 0. The hard limit stays as it was, so the destructor may
        // raise the soft one again without special rights.
        limit.rlim_cur = 0;
        // Remembered for the test to check: had the limit not been set, the writes would succeed
        // and the case would say nothing about a failing store.
        m_active = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~UnwritableFiles() { setrlimit(RLIMIT_FSIZE, &m_saved); }
    bool active() const { return m_active; }

private:
    rlimit m_saved{};
    bool m_active = false;
};

// Fails the given number of logins in a row with a wrong password; the messages must be the
// plain failure until the last, which must be the given one.
void failLogins(AuthManager &auth, int count, const QString &lastMessage = kLoginWrong)
{
    // Counts from 1 so that i == count marks the last attempt. With a count of 5 and
    // kLoginLockStarted, attempts 1 to 4 have to answer kLoginWrong and the fifth the lock
    // message; a lock that starts too early fails here as well.
    for (int i = 1; i <= count; ++i) {
        QVERIFY(!auth.authenticate(QStringLiteral("admin"), QStringLiteral("wrong-Pass-%1").arg(i)));
        QCOMPARE(auth.lastError(), i == count ? lastMessage : kLoginWrong);
    }
}

// A global because Qt's message handler is a plain function pointer and cannot carry an object.
// One list serves all recorders, and a new recorder empties it, so two must not overlap.
QStringList g_log;

// Keeps the text alone and does not pass it to the previous handler, so recorded lines do not
// appear in the test's output.
void recordMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_log.append(message);
}

// Records every log line while it lives.
class LogRecorder
{
public:
    // Installing returns the handler that was in force, which the destructor puts back. lines()
    // hands out a reference to the shared list, so the tests copy it before the next recorder
    // clears it.
    LogRecorder() : m_previous(qInstallMessageHandler(recordMessage)) { g_log.clear(); }
    ~LogRecorder() { qInstallMessageHandler(m_previous); }
    const QStringList &lines() const { return g_log; }

private:
    QtMessageHandler m_previous;
};

} // namespace

// Qt Test finds the cases through the private slots. A slot named like a test with "_data" added
// fills that test's table, and the test then runs once for each row, with a new Fixture each time,
// so the rows do not see each other's store.
class TestAuthManager : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this slot before the others and before their data tables, which is what lets
    // storedAccountIsVerified_data() already call seededHash().
    void initTestCase();

    void knownAnswersAtFullRounds_data();
    void knownAnswersAtFullRounds();
    void accountOfAnotherBuildSignsIn();
    void firstRunStoresHashedInitialAccount();
    void initialPasswordOnWorker_data();
    void initialPasswordOnWorker();
    void initialPasswordOnWorkerIsStoredUnasked_data();
    void initialPasswordOnWorkerIsStoredUnasked();
    void storedAccountIsVerified_data();
    void storedAccountIsVerified();
    void userNameMatching_data();
    void userNameMatching();
    void lastLoginIsRecordedOnEachLogin();
    void signInWaitsForWhatItNeeds_data();
    void signInWaitsForWhatItNeeds();

    void loginFailures_data();
    void loginFailures();
    void lockoutRefusesAndEnds();
    void lockoutSecondsRoundUp_data();
    void lockoutSecondsRoundUp();
    void failureCountCarriesOverRestart();
    void storedFailureCountIsBounded_data();
    void storedFailureCountIsBounded();
    void lockSurvivesRestart();
    void lockEndFarAheadIsCapped_data();
    void lockEndFarAheadIsCapped();
    void clockSetBackDuringLock();

    void changePassword_data();
    void changePassword();
    void forcedChangeLastsUntilOwnPassword();
    void initialPasswordKeepsChangeInForce();
    void removedHashOrSaltFallsBackToForcedChange_data();
    void removedHashOrSaltFallsBackToForcedChange();
    void logoutAndChangeRequest();

    void changeUsername_data();
    void changeUsername();

    void configureRecoveryCode_data();
    void configureRecoveryCode();
    void recoverPassword_data();
    void recoverPassword();
    void recoveryCodeIsUsedOnce_data();
    void recoveryCodeIsUsedOnce();
    void recoveryAndLoginShareFailureCount();

    void unwritableStore_data();
    void unwritableStore();
    void firstRunOnUnwritableStoreLetsNobodyIn();
    void nothingSecretIsLogged();

    void accountSurvivesALostSettingsFile_data();
    void accountSurvivesALostSettingsFile();
    void noInitialPasswordWhileDataIsThere();
    void emptyInstallationStartsWithTheInitialPassword();

private:
    // A real home: the settings file and the database in their folders, the account kept in both.
    struct Home
    {
        // The order of the members matters: the vault points to the database and the database's
        // file lies in the fixture's environment, so they are built in this order and go in the
        // reverse one.
        Fixture f;
        Database database;
        DatabaseAuthVault vault{&database};

        // Has to succeed before make() is called, since the manager's constructor may already turn
        // to the vault for the account.
        bool open() { return database.initStorage(QStringLiteral("nodrel.db")); }
        // Hands over the vault as third argument, which Fixture::make() leaves out. That argument
        // is what separates the tests of a lost account from those that look at the settings
        // alone.
        std::unique_ptr<AuthManager> make() { return std::make_unique<AuthManager>(&f.clock, kInitial, &vault); }
    };
};

void TestAuthManager::initTestCase()
{
    applyKorvaneApplicationNames();
    // A process starts at the program's rounds; these tests derive at fewer from here on.
    QCOMPARE(AuthCrypto::iterations(), AuthCrypto::kIterations);
    // The cost of PBKDF2 grows in step with its iterations, and this suite derives many times
    // over, so fewer rounds keep it quick. The comparisons on both sides show that the switch took
    // effect and started from the program's own value.
    useTestDerivationRounds();
    QCOMPARE(AuthCrypto::iterations(), kTestDerivationRounds);
}

void TestAuthManager::knownAnswersAtFullRounds_data()
{
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QString>("salt");
    QTest::addColumn<QString>("hash");
    QTest::newRow("password") << kKnownPassword << kKnownSalt << kKnownHash;
    QTest::newRow("recovery code") << kKnownCode << kKnownCodeSalt << kKnownCodeHash;
}

void TestAuthManager::knownAnswersAtFullRounds()
{
    QFETCH(QString, secret);
    QFETCH(QString, salt);
    QFETCH(QString, hash);
    // Needed for the vectors to match. The password has letters outside ASCII, so the comparison
    // also fixes how text becomes bytes: a change of encoding, of algorithm or of output length
    // would lock out stored accounts and shows up here.
    const FullRounds full;
    QCOMPARE(derivedBase64(secret, salt), hash);
}

void TestAuthManager::accountOfAnotherBuildSignsIn()
{
    // Declared before the manager, so it is destroyed after it: everything the manager derives in
    // this test is at full rounds. At the lowered rounds the stored hash would not match the right
    // password.
    const FullRounds full;
    Fixture f;
    f.store({{"salt", kKnownSalt},
             {"passwordHash", kKnownHash},
             {"passwordScheme", "pbkdf2-sha256-v1"},
             {"mustChangePassword", false}});
    auto auth = f.make();
    // The refusal is checked first. Without it, a manager that lets anybody in would pass the test
    // too.
    QVERIFY(!auth->authenticate(QStringLiteral("admin"), kKnownPassword + QStringLiteral("x")));
    QVERIFY(auth->authenticate(QStringLiteral("admin"), kKnownPassword));
    QVERIFY(!auth->mustChangePassword());
}

void TestAuthManager::firstRunStoresHashedInitialAccount()
{
    Fixture f;
    // The constructor alone has to write the initial account into the empty store: the stored keys
    // are checked below before the first sign-in is tried.
    auto auth = f.make();
    QVERIFY(!auth->authenticated());
    QVERIFY(auth->mustChangePassword());
    // Two separate states: mustChangePassword() is imposed by the account, while
    // passwordChangeRequested() follows the operator's own wish, raised by beginPasswordChange().
    QVERIFY(!auth->passwordChangeRequested());
    QCOMPARE(auth->username(), QStringLiteral("admin"));
    QCOMPARE(auth->lastError(), QString());
    QCOMPARE(auth->lockoutSeconds(), 0);

    // The sizes are those of the decoded bytes, not of the base64 text: 32 bytes of salt, and 32
    // for the hash, the output length of SHA-256.
    QCOMPARE(QByteArray::fromBase64(f.stored("salt").toByteArray()).size(), 32);
    QCOMPARE(QByteArray::fromBase64(f.stored("passwordHash").toByteArray()).size(), 32);
    QCOMPARE(f.stored("passwordScheme").toString(), QStringLiteral("pbkdf2-sha256-v1"));
    QCOMPARE(f.stored("mustChangePassword").toBool(), true);
    QFile file(f.env.settingsFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains(kInitial.toUtf8()));

    QVERIFY(auth->authenticate(QStringLiteral("admin"), kInitial));
    QVERIFY(auth->authenticated());
    // Signing in with the initial password does not lift the forced change; only a password of the
    // operator's own does, as forcedChangeLastsUntilOwnPassword goes on to show.
    QVERIFY(auth->mustChangePassword());
}

// The start-up derives the initial password on a worker, at once or once it asks for it: a
// sign-in typed before the hash is ready waits for it (or derives it) and is judged as ever, and
// nothing else of the account changes.
void TestAuthManager::initialPasswordOnWorker_data()
{
    QTest::addColumn<AuthAccount::InitialHash>("mode");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");
    // Every row below is added once for each mode. The prefix keeps the names apart, for instance
    // "wrong password" and "never asked for: wrong password".
    const std::pair<const char *, AuthAccount::InitialHash> modes[] = {
        {"", AuthAccount::InitialHash::OnWorker}, {"never asked for: ", AuthAccount::InitialHash::WhenAsked}};
    for (const auto &[prefix, mode] : modes) {
        // The prefix is captured through an initialiser because C++17 does not let a lambda
        // capture a structured binding by its name. The row is returned by reference so that the
        // columns can be streamed into it.
        const auto row = [prefix = prefix](const char *name) -> QTestData & {
            return QTest::newRow(qPrintable(QString::fromLatin1(prefix) + QString::fromLatin1(name)));
        };
        row("initial password") << mode << "admin" << kInitial << true;
        row("name with blanks") << mode << "  admin " << kInitial << true;
        row("wrong password") << mode << "admin"
                              << "Initial-Pass-2" << false;
        row("initial password, other name") << mode << "Admin" << kInitial << false;
        row("empty password") << mode << "admin"
                              << "" << false;
    }
}

void TestAuthManager::initialPasswordOnWorker()
{
    QFETCH(AuthAccount::InitialHash, mode);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, accepted);
    Fixture f;
    // No vault is given, only the mode. The checks that follow run without a turn of the event
    // loop, and describe the account while its hash is still outstanding: known in memory, absent
    // from the store.
    auto auth = std::make_unique<AuthManager>(&f.clock, kInitial, nullptr, mode);
    QVERIFY(auth->initialPasswordPending());
    QVERIFY(auth->mustChangePassword());
    // The forced change is stored with the hash, in one write, and not before it.
    QCOMPARE(f.stored("mustChangePassword"), QVariant());
    QCOMPARE(auth->username(), QStringLiteral("admin"));
    QCOMPARE(auth->lastError(), QString());

    QCOMPARE(auth->authenticate(user, password), accepted);
    // The sign-in itself has to settle the outstanding hash, whatever its answer: after a wrong
    // name or an empty password the hash is stored just as after the right password.
    QVERIFY(!auth->initialPasswordPending());
    QCOMPARE(auth->authenticated(), accepted);
    QCOMPARE(auth->lastError(), accepted ? QString() : kLoginWrong);
    QVERIFY(auth->mustChangePassword());
    QCOMPARE(QByteArray::fromBase64(f.stored("passwordHash").toByteArray()).size(), 32);
    QCOMPARE(f.stored("mustChangePassword").toBool(), true);
    QVERIFY(!f.settingsBytes().contains(kInitial.toUtf8()));
    // A refused sign-in counts as any other.
    QCOMPARE(f.stored("failedAttempts").toInt(), accepted ? 0 : 1);
}

void TestAuthManager::initialPasswordOnWorkerIsStoredUnasked_data()
{
    QTest::addColumn<AuthAccount::InitialHash>("mode");
    QTest::addColumn<bool>("endAtOnce");
    QTest::newRow("once derived") << AuthAccount::InitialHash::OnWorker << false;
    QTest::newRow("a run that ends first") << AuthAccount::InitialHash::OnWorker << true;
    QTest::newRow("held back, once asked for") << AuthAccount::InitialHash::WhenAsked << false;
    QTest::newRow("held back, a run that ends first") << AuthAccount::InitialHash::WhenAsked << true;
}

void TestAuthManager::initialPasswordOnWorkerIsStoredUnasked()
{
    QFETCH(AuthAccount::InitialHash, mode);
    QFETCH(bool, endAtOnce);
    Fixture f;
    // Taken before the manager exists. The later check subtracts this set, so threads that were
    // already running do not count, and neither does one of them ending meanwhile.
    const QSet<int> threadsBefore = threadsOfThisProcess();
    {
        // The counter belongs to the process and includes earlier tests, so only its change since
        // this point means something.
        const quint64 before = AuthCrypto::derivationCount();
        auto auth = std::make_unique<AuthManager>(&f.clock, kInitial, nullptr, mode);
        if (mode == AuthAccount::InitialHash::WhenAsked) {
            // Held back: no worker derives it until it is asked for.
            QThreadPool::globalInstance()->waitForDone();
            // The wait above lets a worker that was started against the rule finish. Without it,
            // the unchanged count could merely mean that the worker had not come that far yet.
            QVERIFY(auth->initialPasswordPending());
            QCOMPARE(AuthCrypto::derivationCount(), before);
            QCOMPARE(f.stored("passwordHash"), QVariant());
            if (!endAtOnce)
                auth->deriveInitialPassword();
        }
        // Either the event loop runs until the hash has arrived, for up to 60 seconds, or the
        // block ends with the hash still pending. In the second case the manager's destruction has
        // to complete the work, because the stored keys are checked below in both modes, even
        // where nobody asked for the derivation.
        if (!endAtOnce)
            QTRY_VERIFY_WITH_TIMEOUT(!auth->initialPasswordPending(), 60000);
        else
            QVERIFY(auth->initialPasswordPending());
    }
    // Nothing of the derivation outlives the account: a worker that did the crypto library's work
    // and ended only later (a pool's thread ends with the application) would end while the
    // program does, beside the library's own clean-up.
    QTRY_VERIFY2(
        (threadsOfThisProcess() - threadsBefore).isEmpty(),
        qPrintable(QStringLiteral("%1 threads started since").arg((threadsOfThisProcess() - threadsBefore).size())));
    // Reached by all four rows with the same demands: however the first manager ended, salt, hash,
    // scheme and forced change are stored together.
    QCOMPARE(QByteArray::fromBase64(f.stored("salt").toByteArray()).size(), 32);
    QCOMPARE(QByteArray::fromBase64(f.stored("passwordHash").toByteArray()).size(), 32);
    QCOMPARE(f.stored("passwordScheme").toString(), QStringLiteral("pbkdf2-sha256-v1"));
    QCOMPARE(f.stored("mustChangePassword").toBool(), true);
    // The next start finds the account whole: no warning of a lost hash, the initial password in force.
    QStringList log;
    // Declared outside the block so that the manager outlives the recorder: only the lines of its
    // construction are wanted. "missing" is the word of the warning that
    // removedHashOrSaltFallsBackToForcedChange expects when a hash or a salt is gone.
    std::unique_ptr<AuthManager> next;
    {
        LogRecorder recorder;
        next = f.make();
        log = recorder.lines();
    }
    QVERIFY2(log.filter(QStringLiteral("missing")).isEmpty(), qPrintable(log.join('\n')));
    QVERIFY(next->authenticate(QStringLiteral("admin"), kInitial));
    QVERIFY(next->mustChangePassword());
}

void TestAuthManager::storedAccountIsVerified_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("hash");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");
    const QString &seeded = seededHash();
    // Cut as bytes and encoded again, so the text stays valid base64 and its 31 bytes are the
    // right ones. Both 31 and 32 bytes encode to 44 characters, so the refusal has to come from
    // the decoded length and not from the length of the text.
    const QString shortHash = QString::fromLatin1(QByteArray::fromBase64(seeded.toLatin1()).left(31).toBase64());
    QTest::newRow("right password") << "pbkdf2-sha256-v1" << seeded << kKnownPassword << true;
    QTest::newRow("wrong password") << "pbkdf2-sha256-v1" << seeded << "رمز-Own-2025" << false;
    // Passwords are taken exactly as typed, unlike the user name, whose surrounding blanks are
    // dropped.
    QTest::newRow("password with a trailing blank") << "pbkdf2-sha256-v1" << seeded << kKnownPassword + " " << false;
    QTest::newRow("empty password") << "pbkdf2-sha256-v1" << seeded << "" << false;
    // The hash fits the password in this row and the next. The scheme alone is not the one
    // expected, and that is enough to refuse.
    QTest::newRow("other scheme") << "pbkdf2-sha256-v2" << seeded << kKnownPassword << false;
    QTest::newRow("no scheme") << "" << seeded << kKnownPassword << false;
    QTest::newRow("hash of 31 bytes") << "pbkdf2-sha256-v1" << shortHash << kKnownPassword << false;
}

void TestAuthManager::storedAccountIsVerified()
{
    QFETCH(QString, scheme);
    QFETCH(QString, hash);
    QFETCH(QString, password);
    QFETCH(bool, accepted);
    Fixture f;
    f.store({{"salt", kKnownSalt}, {"passwordHash", hash}, {"passwordScheme", scheme}, {"mustChangePassword", false}});
    auto auth = f.make();
    QCOMPARE(auth->authenticate(QStringLiteral("admin"), password), accepted);
    QCOMPARE(auth->authenticated(), accepted);
    // An unknown scheme or a damaged hash gives the same message as a wrong password, and it does
    // not raise the forced change either: the account counts as present, unlike one whose hash or
    // salt is gone.
    QCOMPARE(auth->lastError(), accepted ? QString() : kLoginWrong);
    QVERIFY(!auth->mustChangePassword());
    // A refused check never replaces what is stored.
    QCOMPARE(f.stored("passwordHash").toString(), hash);
}

void TestAuthManager::userNameMatching_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("exact") << "admin" << true;
    QTest::newRow("blanks around") << "  admin\t" << true;
    // Signing in respects capitals. Recovery does not: recoverPassword_data has a row in which "
    // ADMIN " is accepted for the same account.
    QTest::newRow("capital first letter") << "Admin" << false;
    QTest::newRow("other name") << "operator" << false;
    QTest::newRow("empty") << "" << false;
}

void TestAuthManager::userNameMatching()
{
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    Fixture f;
    f.seedAccount();
    auto auth = f.make();
    // A wrong name costs the same derivation as a wrong password: the answer time tells nothing.
    const quint64 before = AuthCrypto::derivationCount();
    QCOMPARE(auth->authenticate(typed, kKnownPassword), accepted);
    // Exactly one derivation in every row, the accepted ones and the empty name included. A
    // shortcut for an unknown name would make the difference 0 and the answer noticeably quicker.
    QCOMPARE(AuthCrypto::derivationCount() - before, quint64(1));
    QCOMPARE(auth->lastError(), accepted ? QString() : kLoginWrong);
    QCOMPARE(f.stored("failedAttempts").toInt(), accepted ? 0 : 1);
}

void TestAuthManager::signInWaitsForWhatItNeeds_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("stepDone"); // what the step answers
    QTest::addColumn<bool>("accepted");
    QTest::newRow("right password") << kKnownPassword << true << true;
    QTest::newRow("wrong password") << kKnownPassword + QStringLiteral("x") << true << false;
    // The start failed: the program ends, and the sign-in is neither judged nor counted.
    QTest::newRow("step failed, right password") << kKnownPassword << false << false;
    QTest::newRow("step failed, wrong password") << kKnownPassword + QStringLiteral("x") << false << false;
}

// What the start-up makes after the login's first frame is done before a sign-in is judged: the
// handlers of the answer (the window's shell) find it there, and the answer is the usual one.
void TestAuthManager::signInWaitsForWhatItNeeds()
{
    QFETCH(QString, password);
    QFETCH(bool, stepDone);
    QFETCH(bool, accepted);
    Fixture f;
    f.seedAccount();
    auto auth = f.make();
    int stepsRun = 0;
    bool judgedBeforeStep = false;
    // Looks at the manager from inside the step: a session or an error message at that moment
    // would mean the sign-in was judged too early. The flag keeps a true once found, even if the
    // step ran again.
    auth->setBeforeSignIn([&] {
        judgedBeforeStep = judgedBeforeStep || auth->authenticated() || !auth->lastError().isEmpty();
        ++stepsRun;
        return stepDone;
    });
    // Records how often the step had run at each authenticatedChanged. {1} means one signal, after
    // the step; a refused sign-in has to leave the list empty, that is, send no signal.
    QList<int> stepsSeenByHandlers;
    connect(auth.get(), &AuthManager::authenticatedChanged, this, [&] { stepsSeenByHandlers << stepsRun; });
    QCOMPARE(auth->authenticate(QStringLiteral("admin"), password), accepted);
    QCOMPARE(stepsRun, 1);
    QVERIFY(!judgedBeforeStep);
    QCOMPARE(stepsSeenByHandlers, accepted ? QList<int>{1} : QList<int>{});
    QCOMPARE(auth->lastError(), accepted || !stepDone ? QString() : kLoginWrong);
    // A failed step leaves no trace: no message, no count and no last login, even where the
    // password was wrong.
    QCOMPARE(f.stored("failedAttempts").toInt(), stepDone && !accepted ? 1 : 0);
    QCOMPARE(auth->lastLogin().isEmpty(), !accepted);
    // Once done, the start-up takes the step away: later sign-ins are judged at once.
    auth->logout();
    // An empty function has to be accepted and mean that there is nothing to wait for. At most one
    // failure has been counted by now, so no lock stands in the way of the right password in any
    // row.
    auth->setBeforeSignIn({});
    QCOMPARE(auth->authenticate(QStringLiteral("admin"), kKnownPassword), true);
    QCOMPARE(stepsRun, 1);
}

void TestAuthManager::lastLoginIsRecordedOnEachLogin()
{
    Fixture f;
    f.seedAccount();
    // Built as local time, like the text it is compared with, so the expected string holds in
    // whatever time zone the test runs.
    const qint64 when = QDateTime(QDate(2024, 3, 20), QTime(9, 5, 7)).toMSecsSinceEpoch();
    f.clock.setMs(when);
    auto auth = f.make();
    QSignalSpy lastLoginSpy(auth.get(), &AuthManager::lastLoginChanged);
    QSignalSpy authSpy(auth.get(), &AuthManager::authenticatedChanged);
    QVERIFY(auth->authenticate(QStringLiteral("admin"), kKnownPassword));
    QCOMPARE(auth->lastLogin(), QStringLiteral("2024/03/20  09:05:07"));
    auth->logout();
    QVERIFY(auth->authenticate(QStringLiteral("admin"), kKnownPassword));
    // The clock stands still, so both logins give the same text; two signals show that each login
    // announces itself and not just a changed text. The other spy counts 3: in, out, in.
    QCOMPARE(lastLoginSpy.count(), 2);
    QCOMPARE(authSpy.count(), 3);
    QCOMPARE(f.stored("lastLogin").toString(), QStringLiteral("2024/03/20  09:05:07"));
    QCOMPARE(f.make()->lastLogin(), QStringLiteral("2024/03/20  09:05:07"));
}

void TestAuthManager::loginFailures_data()
{
    QTest::addColumn<int>("failures");
    QTest::addColumn<bool>("wrongName");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("lockoutSeconds");
    QTest::addColumn<int>("storedCount");
    // The stored count follows the failures up to 4. The fifth starts a lock of 30 seconds and
    // puts the count back to 0, so from then on the stored end time alone holds the account shut.
    QTest::newRow("first") << 1 << false << kLoginWrong << 0 << 1;
    QTest::newRow("fourth") << 4 << false << kLoginWrong << 0 << 4;
    QTest::newRow("fifth locks") << 5 << false << kLoginLockStarted << 30 << 0;
    QTest::newRow("fifth wrong name locks") << 5 << true << kLoginLockStarted << 30 << 0;
}

void TestAuthManager::loginFailures()
{
    QFETCH(int, failures);
    QFETCH(bool, wrongName);
    QFETCH(QString, message);
    QFETCH(int, lockoutSeconds);
    QFETCH(int, storedCount);
    Fixture f;
    f.seedAccount();
    auto auth = f.make();
    QSignalSpy lockSpy(auth.get(), &AuthManager::lockoutSecondsChanged);
    for (int i = 1; i <= failures; ++i) {
        // The wrong name comes with the right password, so the name alone causes the refusal, and
        // it has to count towards the lock like a wrong password.
        const bool ok = wrongName ? auth->authenticate(QStringLiteral("root"), kKnownPassword)
                                  : auth->authenticate(QStringLiteral("admin"), QStringLiteral("nope-%1").arg(i));
        QVERIFY(!ok);
        QCOMPARE(auth->lastError(), i == failures ? message : kLoginWrong);
    }
    QCOMPARE(auth->lockoutSeconds(), lockoutSeconds);
    QCOMPARE(lockSpy.count(), lockoutSeconds > 0 ? 1 : 0);
    QCOMPARE(f.stored("failedAttempts").toInt(), storedCount);
    // What is stored is the moment the lock ends, in milliseconds of the manual clock, not the
    // time left. This lets a restart go on with the remainder.
    QCOMPARE(f.stored("lockedUntilMs").toLongLong(), lockoutSeconds > 0 ? f.clock.nowMs() + 30000 : 0);
    QVERIFY(!auth->authenticated());
}

void TestAuthManager::lockoutRefusesAndEnds()
{
    Fixture f;
    f.seedAccount();
    auto auth = f.make();
    failLogins(*auth, 5, kLoginLockStarted);
    // Set up after the lock began, so its starting signal is not in the count that is expected to
    // be 0 at the end.
    QSignalSpy lockSpy(auth.get(), &AuthManager::lockoutSecondsChanged);

    // During the lock even the right password is refused, without a derivation or a count.
    f.clock.advanceMs(29999);
    // 29999 of the 30000 ms have passed, so this try falls into the last millisecond of the lock.
    // The next step of 1 ms lands exactly on the end, where the lock is already over.
    const quint64 before = AuthCrypto::derivationCount();
    QVERIFY(!auth->authenticate(QStringLiteral("admin"), kKnownPassword));
    QCOMPARE(auth->lastError(), kLoginLocked);
    QCOMPARE(AuthCrypto::derivationCount(), before);
    QCOMPARE(f.stored("failedAttempts").toInt(), 0);
    QVERIFY(!auth->authenticated());

    // After it the count starts again: four failures do not lock, and the right password works.
    f.clock.advanceMs(1);
    QCOMPARE(auth->lockoutSeconds(), 0);
    // Four failures after the lock bring the count to 4 again, one short of the next lock. The
    // successful sign-in then clears it.
    failLogins(*auth, 4);
    QCOMPARE(auth->lockoutSeconds(), 0);
    QVERIFY(auth->authenticate(QStringLiteral("admin"), kKnownPassword));
    QCOMPARE(auth->lastError(), QString());
    QCOMPARE(f.stored("failedAttempts").toInt(), 0);
    QCOMPARE(f.stored("lockedUntilMs").toLongLong(), 0);
    // The count-down is read by the overlay on its own clock: no signal while it runs down.
    QCOMPARE(lockSpy.count(), 0);
}

void TestAuthManager::lockoutSecondsRoundUp_data()
{
    QTest::addColumn<qint64>("remainingMs");
    QTest::addColumn<int>("seconds");
    // Seconds are rounded up: 29001 ms read as 30, 29000 as 29, and 1 ms still as 1. So 0 appears
    // only when signing in is possible again, and an end in the past gives 0, not a negative
    // number.
    QTest::newRow("full lock") << qint64(30000) << 30;
    QTest::newRow("just begun") << qint64(29999) << 30;
    QTest::newRow("29 s and a bit") << qint64(29001) << 30;
    QTest::newRow("29 s") << qint64(29000) << 29;
    QTest::newRow("last millisecond") << qint64(1) << 1;
    QTest::newRow("ended now") << qint64(0) << 0;
    QTest::newRow("ended long ago") << qint64(-86'400'000) << 0;
}

void TestAuthManager::lockoutSecondsRoundUp()
{
    QFETCH(qint64, remainingMs);
    QFETCH(int, seconds);
    Fixture f;
    f.seedAccount();
    f.store({{"lockedUntilMs", f.clock.nowMs() + remainingMs}});
    auto auth = f.make();
    QCOMPARE(auth->lockoutSeconds(), seconds);
    QVERIFY(!auth->authenticate(QStringLiteral("admin"), QStringLiteral("wrong-Pass")));
    // Ties the displayed number to the behaviour: while it is above 0 the attempt is turned away
    // as locked, and at 0 the password is judged again.
    QCOMPARE(auth->lastError(), seconds > 0 ? kLoginLocked : kLoginWrong);
}

void TestAuthManager::failureCountCarriesOverRestart()
{
    Fixture f;
    f.seedAccount();
    // The manager is a temporary that is gone at the end of this statement, so the next make()
    // starts from the stored count: 3 failures here and 2 below make 5.
    failLogins(*f.make(), 3);
    QCOMPARE(f.stored("failedAttempts").toInt(), 3);
    auto later = f.make();
    failLogins(*later, 2, kLoginLockStarted);
    QCOMPARE(later->lockoutSeconds(), 30);
}

void TestAuthManager::storedFailureCountIsBounded_data()
{
    QTest::addColumn<QVariant>("storedCount");
    QTest::addColumn<int>("failuresToLock");
    // A stored count is brought into the range 0 to 4 when it is read. 9 becomes 4, so one more
    // failure locks; -2 and text become 0, so it takes all five. Without a lower bound, -2 would
    // grant two additional tries.
    QTest::newRow("9 reads as 4") << QVariant(9) << 1;
    QTest::newRow("3") << QVariant(3) << 2;
    QTest::newRow("negative reads as 0") << QVariant(-2) << 5;
    QTest::newRow("not a number reads as 0") << QVariant("many") << 5;
}

void TestAuthManager::storedFailureCountIsBounded()
{
    QFETCH(QVariant, storedCount);
    QFETCH(int, failuresToLock);
    Fixture f;
    f.seedAccount();
    f.store({{"failedAttempts", storedCount}});
    auto auth = f.make();
    failLogins(*auth, failuresToLock, kLoginLockStarted);
    QCOMPARE(auth->lockoutSeconds(), 30);
}

void TestAuthManager::lockSurvivesRestart()
{
    Fixture f;
    f.seedAccount();
    failLogins(*f.make(), 5, kLoginLockStarted);
    f.clock.advanceSecs(10);
    auto later = f.make();
    // 10 of the 30 seconds passed while no manager existed, so 20 are left: the restart neither
    // ends the lock nor begins it anew.
    QCOMPARE(later->lockoutSeconds(), 20);
    QVERIFY(!later->authenticate(QStringLiteral("admin"), kKnownPassword));
    QCOMPARE(later->lastError(), kLoginLocked);
    f.clock.advanceSecs(20);
    QVERIFY(later->authenticate(QStringLiteral("admin"), kKnownPassword));
}

void TestAuthManager::lockEndFarAheadIsCapped_data()
{
    QTest::addColumn<qint64>("aheadMs");
    QTest::newRow("just over 30 s") << qint64(30001);
    QTest::newRow("an hour (clock set back)") << qint64(3'600'000);
    // Stays 1,700,000,000,000 below the largest value because the test adds the clock's present
    // time to it; adding that to the maximum itself would overflow.
    QTest::newRow("edited to the largest value") << std::numeric_limits<qint64>::max() - 1'700'000'000'000;
}

void TestAuthManager::lockEndFarAheadIsCapped()
{
    QFETCH(qint64, aheadMs);
    Fixture f;
    f.seedAccount();
    f.store({{"lockedUntilMs", f.clock.nowMs() + aheadMs}});
    auto auth = f.make();
    QCOMPARE(auth->lockoutSeconds(), 30);
    // The shortened end is written back, not just used for display. If the far value stayed in the
    // store, each new start would find it too far ahead and begin another 30 seconds.
    QCOMPARE(f.stored("lockedUntilMs").toLongLong(), f.clock.nowMs() + 30000);
    f.clock.advanceMs(29999);
    QCOMPARE(auth->lockoutSeconds(), 1);
    f.clock.advanceMs(1);
    QCOMPARE(auth->lockoutSeconds(), 0);
    QVERIFY(auth->authenticate(QStringLiteral("admin"), kKnownPassword));
}

void TestAuthManager::clockSetBackDuringLock()
{
    Fixture f;
    f.seedAccount();
    auto auth = f.make();
    failLogins(*auth, 5, kLoginLockStarted);
    f.clock.advanceMs(-3'600'000);
    // With the clock an hour back, the end of the lock lies 3,630,000 ms ahead. The running
    // manager still reports no more than 30 seconds, and 30 seconds later the lock is over, so a
    // corrected clock does not shut the operator out for an hour.
    QCOMPARE(auth->lockoutSeconds(), 30);
    f.clock.advanceMs(30000);
    QCOMPARE(auth->lockoutSeconds(), 0);
    QVERIFY(auth->authenticate(QStringLiteral("admin"), kKnownPassword));
}

void TestAuthManager::changePassword_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("newPassword");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("message");

    // One character above the limit. The value below it is the longest allowed, 1023 letters and a
    // digit, with the digit there so that the rule on mixed kinds does not refuse it.
    const QString tooLong = QString(1025, QLatin1Char('a'));
    const QString longest = QString(1023, QLatin1Char('a')) + QLatin1Char('1');
    QTest::newRow("not signed in") << false << kKnownPassword << kNewPassword << kNewPassword << kNotSignedIn;
    QTest::newRow("wrong current") << true << "wrong-Pass-1" << kNewPassword << kNewPassword << kCurrentPasswordWrong;
    // Breaks several rules at once: too long, letters only, and not matched by the empty
    // confirmation. The expected message shows that the length is judged before the others.
    QTest::newRow("1025 characters before other checks") << true << kKnownPassword << tooLong << "" << kPasswordTooLong;
    QTest::newRow("9 characters") << true << kKnownPassword << "abcdefg1!"
                                  << "abcdefg1!" << kPasswordTooShort;
    // This password is long and mixed enough to pass the other rules, so the refusal comes from
    // its being unchanged.
    QTest::newRow("same as current") << true << kKnownPassword << kKnownPassword << kKnownPassword
                                     << kPasswordUnchanged;
    QTest::newRow("10 letters") << true << kKnownPassword << "abcdefghij"
                                << "abcdefghij" << kPasswordWeak;
    // A blank does not count as a second kind of character, and neither does the fraction in the
    // next row, which is numeric but not a decimal digit. Letters need a digit or a symbol beside
    // them.
    QTest::newRow("letters and blanks") << true << kKnownPassword << "abcde fghij"
                                        << "abcde fghij" << kPasswordWeak;
    QTest::newRow("letters and a fraction") << true << kKnownPassword << "abcdefghi½"
                                            << "abcdefghi½" << kPasswordWeak;
    QTest::newRow("arabic-indic digits only") << true << kKnownPassword << "١٢٣٤٥٦٧٨٩٠"
                                              << "١٢٣٤٥٦٧٨٩٠" << kPasswordWeak;
    QTest::newRow("initial password") << true << kKnownPassword << kInitial << kInitial << kInitialPasswordRefused;
    QTest::newRow("confirmation differs")
        << true << kKnownPassword << kNewPassword << kNewPassword + "x" << kConfirmationMismatch;
    // Exactly 10 characters, the lower limit. Together with the rows of 9, 1024 and 1025
    // characters it pins both ends of the permitted range.
    QTest::newRow("9 letters and a digit") << true << kKnownPassword << "abcdefghi1"
                                           << "abcdefghi1" << QString();
    QTest::newRow("digits and a symbol") << true << kKnownPassword << "123456789!"
                                         << "123456789!" << QString();
    QTest::newRow("persian letters and digits") << true << kKnownPassword << "رمزعبورمن۱۲"
                                                << "رمزعبورمن۱۲" << QString();
    // Five letters and a digit are 6 characters to the eye but 11 UTF-16 units, since each of
    // these letters takes a surrogate pair. The row is accepted, so the length is not counted in
    // code points, and a pair has to be recognised as a letter.
    QTest::newRow("letters beyond the basic plane and a digit") << true << kKnownPassword << "𝐀𝐁𝐂𝐃𝐄1"
                                                                << "𝐀𝐁𝐂𝐃𝐄1" << QString();
    QTest::newRow("1024 characters") << true << kKnownPassword << longest << longest << QString();
}

void TestAuthManager::changePassword()
{
    QFETCH(bool, signedIn);
    QFETCH(QString, current);
    QFETCH(QString, newPassword);
    QFETCH(QString, confirmation);
    QFETCH(QString, message);
    Fixture f;
    f.seedAccount();
    // Overrides the seeded flag, so that its fall to false after an accepted change can be seen
    // and a refused one has to leave it standing.
    f.store({{"mustChangePassword", true}, {"failedAttempts", 2}});
    auto auth = f.make();
    if (signedIn) {
        QVERIFY(auth->authenticate(QStringLiteral("admin"), kKnownPassword));
        auth->beginPasswordChange();
    }
    const bool accepted = message.isEmpty();
    QCOMPARE(auth->changePassword(current, newPassword, confirmation), accepted);
    QCOMPARE(auth->lastError(), message);
    QCOMPARE(auth->authenticated(), signedIn);
    if (!accepted) {
        QCOMPARE(f.stored("passwordHash").toString(), seededHash());
        QVERIFY(auth->mustChangePassword());
        // A refusal keeps the operator's request open for another try. Without a sign-in there was
        // no request, so the value expected equals signedIn.
        QCOMPARE(auth->passwordChangeRequested(), signedIn);
        return;
    }
    QVERIFY(!auth->mustChangePassword());
    QVERIFY(!auth->passwordChangeRequested());
    QCOMPARE(f.stored("mustChangePassword").toBool(), false);
    QVERIFY(f.stored("passwordHash").toString() != seededHash());
    auth->logout();
    // Signs in with the new password after a logout, which shows that the stored salt and hash
    // belong together and not merely that the hash differs.
    QVERIFY(auth->authenticate(QStringLiteral("admin"), newPassword));
}

void TestAuthManager::forcedChangeLastsUntilOwnPassword()
{
    Fixture f;
    {
        // The first run: signing in and out with the initial password and then ending the manager
        // must not count as having chosen a password. The manager made after the block is the
        // restart.
        auto auth = f.make();
        QVERIFY(auth->authenticate(QStringLiteral("admin"), kInitial));
        auth->logout();
    }
    auto auth = f.make();
    QVERIFY(auth->mustChangePassword());
    QVERIFY(auth->authenticate(QStringLiteral("admin"), kInitial));
    QVERIFY(auth->mustChangePassword());
    QSignalSpy spy(auth.get(), &AuthManager::mustChangePasswordChanged);
    QVERIFY(auth->changePassword(kInitial, kNewPassword, kNewPassword));
    QCOMPARE(spy.count(), 1);
    QVERIFY(!f.make()->mustChangePassword());
}

void TestAuthManager::initialPasswordKeepsChangeInForce()
{
    // The store says no change is pending, yet the password is still the initial one.
    Fixture f;
    // Made only for what its constructor does, which is to store the initial account; the manager
    // itself is dropped at once. The flag can then be overwritten as if somebody had edited the
    // store.
    f.make();
    f.store({{"mustChangePassword", false}});
    auto auth = f.make();
    QVERIFY(!auth->mustChangePassword());
    QSignalSpy spy(auth.get(), &AuthManager::mustChangePasswordChanged);
    // The sign-in notices that the typed password is the initial one and raises the forced change
    // again, in memory and in the store, with one signal.
    QVERIFY(auth->authenticate(QStringLiteral("admin"), kInitial));
    QVERIFY(auth->mustChangePassword());
    QCOMPARE(spy.count(), 1);
    QCOMPARE(f.stored("mustChangePassword").toBool(), true);
}

void TestAuthManager::removedHashOrSaltFallsBackToForcedChange_data()
{
    QTest::addColumn<QStringList>("removed");
    QTest::newRow("hash removed") << QStringList{"passwordHash"};
    QTest::newRow("salt removed") << QStringList{"salt"};
    QTest::newRow("both emptied") << QStringList{"salt", "passwordHash", "passwordScheme"};
}

void TestAuthManager::removedHashOrSaltFallsBackToForcedChange()
{
    QFETCH(QStringList, removed);
    Fixture f;
    // Seeds a complete account with a name of its own. The name survives the loss: the sign-ins
    // below go through "operator", while the password falls back to the initial one.
    f.seedAccount(true);
    f.store({{"username", "operator"}});
    f.removeKeys(removed);
    std::unique_ptr<AuthManager> auth;
    QStringList log;
    {
        LogRecorder recorder;
        auth = f.make();
        log = recorder.lines();
    }
    QVERIFY(auth->mustChangePassword());
    QCOMPARE(f.stored("mustChangePassword").toBool(), true);
    // Both filters together: exactly one line that carries the manager's tag and the word
    // "missing". The recorder spans the construction alone, since that is where the loss is
    // noticed.
    QVERIFY2(log.filter(QStringLiteral("[AuthManager]")).filter(QStringLiteral("missing")).size() == 1,
             qPrintable(log.join('\n')));
    QVERIFY(!auth->authenticate(QStringLiteral("operator"), kKnownPassword));
    QVERIFY(auth->authenticate(QStringLiteral("operator"), kInitial));
    QVERIFY(auth->mustChangePassword());
}

void TestAuthManager::logoutAndChangeRequest()
{
    Fixture f;
    f.seedAccount();
    auto auth = f.make();
    QSignalSpy requestSpy(auth.get(), &AuthManager::passwordChangeRequestedChanged);
    QSignalSpy errorSpy(auth.get(), &AuthManager::lastErrorChanged);
    QSignalSpy mustSpy(auth.get(), &AuthManager::mustChangePasswordChanged);

    // Without a sign-in the request is ignored altogether. The second call below shows that it
    // also leaves the message of the failed login standing.
    auth->beginPasswordChange();
    QVERIFY(!auth->passwordChangeRequested());
    QVERIFY(!auth->authenticate(QStringLiteral("admin"), QStringLiteral("wrong-Pass")));
    auth->beginPasswordChange();
    QCOMPARE(auth->lastError(), kLoginWrong);
    QCOMPARE(requestSpy.count(), 0);

    QVERIFY(auth->authenticate(QStringLiteral("admin"), kKnownPassword));
    QVERIFY(!auth->changePassword(QStringLiteral("wrong-Pass"), kNewPassword, kNewPassword));
    QCOMPARE(auth->lastError(), kCurrentPasswordWrong);
    // Opening the change page clears the message left by the failed attempt. The repeated call
    // changes nothing, so the spy counts one signal, not two.
    auth->beginPasswordChange();
    auth->beginPasswordChange();
    QVERIFY(auth->passwordChangeRequested());
    QCOMPARE(auth->lastError(), QString());
    QCOMPARE(requestSpy.count(), 1);

    // Puts a message up again so that logout has something to clear. The spy is emptied
    // afterwards, so its count of 1 belongs to logout alone.
    QVERIFY(!auth->changePassword(QStringLiteral("wrong-Pass"), kNewPassword, kNewPassword));
    errorSpy.clear();
    auth->logout();
    QVERIFY(!auth->authenticated());
    QVERIFY(!auth->passwordChangeRequested());
    QCOMPARE(auth->lastError(), QString());
    QCOMPARE(requestSpy.count(), 2);
    QCOMPARE(errorSpy.count(), 1);
    // A second logout and a clearError with nothing to clear stay silent: the counts remain 2, for
    // the request raised and dropped, and 1.
    auth->logout();
    auth->clearError();
    QCOMPARE(requestSpy.count(), 2);
    QCOMPARE(errorSpy.count(), 1);
    QCOMPARE(mustSpy.count(), 0);
}

void TestAuthManager::changeUsername_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("newName");
    QTest::addColumn<QString>("message");
    QTest::newRow("not signed in") << false << kKnownPassword << "operator" << kNotSignedIn;
    QTest::newRow("wrong password") << true << "wrong-Pass"
                                    << "operator" << kUsernamePasswordWrong;
    QTest::newRow("2 characters") << true << kKnownPassword << "ab" << kUsernameInvalid;
    QTest::newRow("33 characters") << true << kKnownPassword << QString(33, QLatin1Char('a')) << kUsernameInvalid;
    QTest::newRow("inner blank") << true << kKnownPassword << "op erator" << kUsernameInvalid;
    QTest::newRow("persian letters") << true << kKnownPassword << "مدیر" << kUsernameInvalid;
    // The comparison with the present name ignores capitals, so "ADMIN" is no new name for
    // "admin". Signing in, by contrast, tells the two apart.
    QTest::newRow("same in capitals") << true << kKnownPassword << "ADMIN" << kUsernameUnchanged;
    QTest::newRow("trimmed") << true << kKnownPassword << "  operator.1 " << QString();
    // 12 characters with a capital, an underscore, a hyphen, a digit and a dot, filled with 20
    // more to 32, the longest name allowed; the row of 33 above is refused.
    QTest::newRow("32 of every allowed kind")
        << true << kKnownPassword << "Op_erator-1.xxxxxxxxxxxxxxxxxxxx" << QString();
}

void TestAuthManager::changeUsername()
{
    QFETCH(bool, signedIn);
    QFETCH(QString, password);
    QFETCH(QString, newName);
    QFETCH(QString, message);
    Fixture f;
    f.seedAccount();
    auto auth = f.make();
    if (signedIn)
        QVERIFY(auth->authenticate(QStringLiteral("admin"), kKnownPassword));
    QSignalSpy spy(auth.get(), &AuthManager::usernameChanged);
    const bool accepted = message.isEmpty();
    QCOMPARE(auth->changeUsername(password, newName), accepted);
    QCOMPARE(auth->lastError(), message);
    const QString expected = accepted ? newName.trimmed() : QStringLiteral("admin");
    QCOMPARE(auth->username(), expected);
    QCOMPARE(spy.count(), accepted ? 1 : 0);
    // Read through a new manager, which shows that the store agrees with memory: the trimmed name
    // after a success, "admin" after a refusal.
    QCOMPARE(f.make()->username(), expected);
}

void TestAuthManager::configureRecoveryCode_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("not signed in") << false << kKnownPassword << kKnownCode << kNotSignedIn;
    QTest::newRow("wrong password") << true << "wrong-Pass" << kKnownCode << kCurrentPasswordWrong;
    // 15 characters as typed, 11 without the blanks. The code is trimmed before it is measured, so
    // padding does not help it reach the minimum of 12. The upper limit is 128.
    QTest::newRow("11 after trimming") << true << kKnownPassword << "  abcdefghijk  " << kRecoveryCodeLength;
    QTest::newRow("129 characters") << true << kKnownPassword << QString(129, QLatin1Char('c')) << kRecoveryCodeLength;
    QTest::newRow("12 with blanks around") << true << kKnownPassword << "  abcdefghijkl  " << QString();
    QTest::newRow("128 characters") << true << kKnownPassword << QString(128, QLatin1Char('c')) << QString();
}

void TestAuthManager::configureRecoveryCode()
{
    QFETCH(bool, signedIn);
    QFETCH(QString, password);
    QFETCH(QString, code);
    QFETCH(QString, message);
    Fixture f;
    f.seedAccount();
    auto auth = f.make();
    if (signedIn)
        QVERIFY(auth->authenticate(QStringLiteral("admin"), kKnownPassword));
    const bool accepted = message.isEmpty();
    QCOMPARE(auth->configureRecoveryCode(password, code), accepted);
    QCOMPARE(auth->lastError(), message);
    // The seeded account has no code, so a refused call has to leave it without one.
    QCOMPARE(auth->recoveryCodeConfigured(), accepted);
    if (!accepted)
        return;
    QCOMPARE(QByteArray::fromBase64(f.stored("recoverySalt").toByteArray()).size(), 32);
    QCOMPARE(QByteArray::fromBase64(f.stored("recoveryHash").toByteArray()).size(), 32);
    QFile file(f.env.settingsFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains(code.trimmed().toUtf8()));
}

void TestAuthManager::recoverPassword_data()
{
    QTest::addColumn<bool>("configured");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("newPassword");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("message");
    // Whether the refusal adds to the shared failure count. A wrong name or a wrong code does; a
    // new password that breaks a rule does not, since name and code were right.
    QTest::addColumn<bool>("counted");

    const QString p = kNewPassword;
    QTest::newRow("wrong user") << true << "operator" << kKnownCode << p << p << kRecoveryInvalid << true;
    // A wrong name gets the general message even though no code exists. Only the right name, in
    // the next row, is told that recovery is not set up.
    QTest::newRow("wrong user, no code configured")
        << false << "operator" << kKnownCode << p << p << kRecoveryInvalid << true;
    QTest::newRow("no code configured") << false << "admin" << kKnownCode << p << p << kRecoveryNotConfigured << false;
    QTest::newRow("wrong code") << true << "admin"
                                << "recovery-code-0002" << p << p << kRecoveryInvalid << true;
    QTest::newRow("new password of 9") << true << "admin" << kKnownCode << "abcdefg1!"
                                       << "abcdefg1!" << kRecoveryPasswordLength << false;
    QTest::newRow("new password of 1025") << true << "admin" << kKnownCode << QString(1024, QLatin1Char('a')) + "1"
                                          << QString(1024, QLatin1Char('a')) + "1" << kRecoveryPasswordLength << false;
    // A differing confirmation shares its message with a wrong length, and the initial password
    // shares that of a weak one. Recovery has fewer messages than changePassword, so the two
    // tables cannot be merged.
    QTest::newRow("confirmation differs")
        << true << "admin" << kKnownCode << p << p + "x" << kRecoveryPasswordLength << false;
    QTest::newRow("weak") << true << "admin" << kKnownCode << "abcdefghij"
                          << "abcdefghij" << kRecoveryPasswordWeak << false;
    QTest::newRow("initial password") << true << "admin" << kKnownCode << kInitial << kInitial << kRecoveryPasswordWeak
                                      << false;
    QTest::newRow("accepted") << true << "admin" << kKnownCode << p << p << QString() << false;
    QTest::newRow("user in other capitals, blanks around")
        << true << "  ADMIN " << kKnownCode << p << p << QString() << false;
}

void TestAuthManager::recoverPassword()
{
    QFETCH(bool, configured);
    QFETCH(QString, user);
    QFETCH(QString, code);
    QFETCH(QString, newPassword);
    QFETCH(QString, confirmation);
    QFETCH(QString, message);
    QFETCH(bool, counted);
    Fixture f;
    f.seedAccount(configured);
    f.store({{"mustChangePassword", true}});
    auto auth = f.make();
    const bool accepted = message.isEmpty();
    // A wrong name costs the derivation of a wrong code whenever a code exists.
    const quint64 before = AuthCrypto::derivationCount();
    QCOMPARE(auth->recoverPassword(user, code, newPassword, confirmation), accepted);
    // Limited to accounts with a code, since without one there is no hash to derive against; other
    // outcomes are not held to a fixed number.
    if (message == kRecoveryInvalid && configured)
        QCOMPARE(AuthCrypto::derivationCount() - before, quint64(1));
    QCOMPARE(auth->lastError(), message);
    QCOMPARE(f.stored("failedAttempts").toInt(), counted ? 1 : 0);
    // Recovery sets a password but opens no session. The operator has to sign in with it, as the
    // end of this test does.
    QVERIFY(!auth->authenticated());
    if (!accepted) {
        QCOMPARE(f.stored("passwordHash").toString(), seededHash());
        QVERIFY(auth->mustChangePassword());
        return;
    }
    QVERIFY(!auth->mustChangePassword());
    QCOMPARE(f.stored("mustChangePassword").toBool(), false);
    QVERIFY(!auth->authenticate(QStringLiteral("admin"), kKnownPassword));
    QVERIFY(auth->authenticate(QStringLiteral("admin"), newPassword));
}

void TestAuthManager::recoveryCodeIsUsedOnce_data()
{
    QTest::addColumn<QString>("configuredAs");
    QTest::addColumn<QString>("typedAs");
    // One row has blanks around the code when it is set, the other when it is typed. Both ways
    // have to trim before deriving, or the two hashes would differ and the right code would be
    // refused.
    QTest::newRow("typed without blanks") << "  a-recovery-code  "
                                          << "a-recovery-code";
    QTest::newRow("typed with blanks") << "a-recovery-code"
                                       << "\ta-recovery-code  ";
}

void TestAuthManager::recoveryCodeIsUsedOnce()
{
    QFETCH(QString, configuredAs);
    QFETCH(QString, typedAs);
    Fixture f;
    f.seedAccount();
    auto auth = f.make();
    QVERIFY(auth->authenticate(QStringLiteral("admin"), kKnownPassword));
    QVERIFY(auth->configureRecoveryCode(kKnownPassword, configuredAs));
    auth->logout();

    QVERIFY(auth->recoverPassword(QStringLiteral("admin"), typedAs, kNewPassword, kNewPassword));
    QVERIFY(!auth->authenticated());
    QVERIFY(!auth->recoveryCodeConfigured());
    // The code that was typed in once cannot reset the password again.
    const QString another = QStringLiteral("Another-Secret-8");
    QVERIFY(!auth->recoverPassword(QStringLiteral("admin"), typedAs, another, another));
    // The message is that no code is set up, not that the code is wrong: the first use removed it.
    // The new manager below shows that the removal was stored as well.
    QCOMPARE(auth->lastError(), kRecoveryNotConfigured);
    QVERIFY(!f.make()->recoveryCodeConfigured());
    QVERIFY(auth->authenticate(QStringLiteral("admin"), kNewPassword));
}

void TestAuthManager::recoveryAndLoginShareFailureCount()
{
    Fixture f;
    f.seedAccount(true);
    auto auth = f.make();
    QSignalSpy lockSpy(auth.get(), &AuthManager::lockoutSecondsChanged);
    // Three failed logins, then a wrong code, make 4 and no lock yet. The wrong name that follows
    // is the fifth failure, and the lock begins although neither path had five of its own.
    failLogins(*auth, 3);
    QVERIFY(!auth->recoverPassword(QStringLiteral("admin"), QStringLiteral("recovery-code-9999"), kNewPassword,
                                   kNewPassword));
    QCOMPARE(auth->lockoutSeconds(), 0);
    QVERIFY(!auth->recoverPassword(QStringLiteral("nobody"), kKnownCode, kNewPassword, kNewPassword));
    // The recovery that starts the lock still answers with its general message, unlike a login,
    // which announces the lock. From the next call on, both paths report the lock, each with its
    // own text.
    QCOMPARE(auth->lastError(), kRecoveryInvalid);
    QCOMPARE(auth->lockoutSeconds(), 30);
    QCOMPARE(lockSpy.count(), 1);

    QVERIFY(!auth->recoverPassword(QStringLiteral("admin"), kKnownCode, kNewPassword, kNewPassword));
    QCOMPARE(auth->lastError(), kRecoveryLocked);
    QVERIFY(!auth->authenticate(QStringLiteral("admin"), kKnownPassword));
    QCOMPARE(auth->lastError(), kLoginLocked);
    QCOMPARE(f.stored("failedAttempts").toInt(), 0);
    f.clock.advanceSecs(30);
    // A refusal during the lock does not use up the code: once the 30 seconds are over, the same
    // code works.
    QVERIFY(auth->recoverPassword(QStringLiteral("admin"), kKnownCode, kNewPassword, kNewPassword));
}

namespace {
// Travels through the data table as an int and is cast back in unwritableStore, whose switch picks
// the call to make.
enum class Operation { ChangePassword, ChangeUsername, ConfigureRecoveryCode, RecoverPassword };
}

void TestAuthManager::unwritableStore_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("message");
    QTest::newRow("change password") << int(Operation::ChangePassword) << kPasswordStoreFailed;
    QTest::newRow("change user name") << int(Operation::ChangeUsername) << kUsernameStoreFailed;
    QTest::newRow("configure recovery code") << int(Operation::ConfigureRecoveryCode) << kRecoveryCodeStoreFailed;
    QTest::newRow("recover password") << int(Operation::RecoverPassword) << kRecoveryStoreFailed;
}

void TestAuthManager::unwritableStore()
{
    QFETCH(int, operation);
    QFETCH(QString, message);
    Fixture f;
    // Recovery needs a stored code and runs signed out, while the other three need a session. The
    // sign-in has to come before the limit is in force, because it writes to the store itself.
    const bool withCode = Operation(operation) == Operation::RecoverPassword;
    f.seedAccount(withCode);
    auto auth = f.make();
    if (!withCode)
        QVERIFY(auth->authenticate(QStringLiteral("admin"), kKnownPassword));
    // Taken after the sign-in, whose last login is part of the file. Any difference found later
    // then stems from the operation under test.
    const QByteArray onDisk = f.settingsBytes();
    QVERIFY(onDisk.contains("passwordHash"));

    // Starts as true so that a case which did not reach its call fails at the check below.
    bool ok = true;
    bool storeFailed = false;
    {
        UnwritableFiles unwritable;
        QVERIFY(unwritable.active());
        // Proves that the store really refuses to write under the limit; otherwise the operation
        // might fail for another reason. The key is removed again so that it is not still waiting
        // in the shared settings and written once the limit is lifted, which would change the
        // bytes compared below.
        auto probe = Platform::openUserSettings();
        storeFailed = !Platform::writeSetting(*probe, QStringLiteral("probe"), 1);
        probe->remove(QStringLiteral("probe"));
        switch (Operation(operation)) {
        case Operation::ChangePassword:
            ok = auth->changePassword(kKnownPassword, kNewPassword, kNewPassword);
            break;
        case Operation::ChangeUsername:
            ok = auth->changeUsername(kKnownPassword, QStringLiteral("operator"));
            break;
        case Operation::ConfigureRecoveryCode:
            ok = auth->configureRecoveryCode(kKnownPassword, kKnownCode);
            break;
        case Operation::RecoverPassword:
            ok = auth->recoverPassword(QStringLiteral("admin"), kKnownCode, kNewPassword, kNewPassword);
            break;
        }
    }
    // Checked only now, with the limit lifted, because a failing check writes test output.
    QVERIFY(storeFailed);
    QVERIFY(!ok);
    QCOMPARE(auth->lastError(), message);

    // Nothing half-written: not on disk, and not in what this process reads back either.
    QCOMPARE(f.settingsBytes(), onDisk);
    QCOMPARE(f.stored("passwordHash").toString(), seededHash());
    QCOMPARE(f.stored("salt").toString(), kKnownSalt);
    QCOMPARE(auth->username(), QStringLiteral("admin"));
    // The key was absent before, so undoing the change means removing it, not writing "admin" into
    // it.
    QVERIFY(!f.account()->contains(QStringLiteral("username")));
    QCOMPARE(auth->recoveryCodeConfigured(), withCode);
    QVERIFY(auth->mustChangePassword() == false);
    auth->logout();
    // The failed operation must not live on in memory either: the running manager refuses the new
    // password and accepts the old one.
    QVERIFY(!auth->authenticate(QStringLiteral("admin"), kNewPassword));
    QVERIFY(auth->authenticate(QStringLiteral("admin"), kKnownPassword));
}

void TestAuthManager::firstRunOnUnwritableStoreLetsNobodyIn()
{
    Fixture f;
    // Creates a directory where the settings file belongs, so the file can neither be read nor
    // created.
    QVERIFY(QDir().mkpath(f.env.settingsFile()));
    auto auth = f.make();
    QVERIFY(auth->mustChangePassword());
    QVERIFY(!auth->recoveryCodeConfigured());
    QVERIFY(f.stored("passwordHash").toString().isEmpty());
    // The initial password is only good against a stored hash. As none could be written, even the
    // right one is refused, with the ordinary message.
    QVERIFY(!auth->authenticate(QStringLiteral("admin"), kInitial));
    QCOMPARE(auth->lastError(), kLoginWrong);
}

void TestAuthManager::nothingSecretIsLogged()
{
    Fixture f;
    const QString ownPassword = QStringLiteral("Own-Secret-42");
    const QString code = QStringLiteral("my-recovery-code-55");
    const QString wrong = QStringLiteral("Wrong-Guess-13");
    QStringList secrets{kInitial, ownPassword, code, wrong, kNewPassword};
    // Run after each step that replaces salts or hashes, so older values stay on the list too.
    // Each is added as the stored base64 and as hex, two forms in which a log line might show it.
    // Empty values are left out because every line contains the empty string.
    const auto collectStored = [&] {
        for (const char *key : {"salt", "passwordHash", "recoverySalt", "recoveryHash"}) {
            const QString value = f.stored(QString::fromLatin1(key)).toString();
            if (!value.isEmpty())
                secrets << value << QString::fromLatin1(QByteArray::fromBase64(value.toLatin1()).toHex());
        }
    };

    // Installed before the first manager, so the lines written while the initial account is
    // created are examined too.
    LogRecorder recorder;
    {
        auto auth = f.make();
        collectStored();
        QVERIFY(auth->authenticate(QStringLiteral("admin"), kInitial));
        QVERIFY(auth->changePassword(kInitial, ownPassword, ownPassword));
        QVERIFY(auth->configureRecoveryCode(ownPassword, code));
        collectStored();
        auth->logout();
        for (int i = 0; i < 5; ++i)
            auth->authenticate(QStringLiteral("admin"), wrong);
        QCOMPARE(auth->lockoutSeconds(), 30);
        f.clock.advanceSecs(30);
        QVERIFY(auth->recoverPassword(QStringLiteral("admin"), code, kNewPassword, kNewPassword));
        collectStored();
    }
    // Removes the hash so that the last manager also takes the path that logs a warning about the
    // account.
    f.removeKeys({QStringLiteral("passwordHash")});
    f.make();

    const QStringList lines = recorder.lines();
    // Guards against an empty result: if the manager had logged nothing, the loops below would
    // pass without having checked a line of its own.
    QVERIFY(!lines.filter(QStringLiteral("[AuthManager]")).isEmpty());
    for (const QString &line : lines) {
        for (const QString &secret : secrets)
            QVERIFY2(!line.contains(secret), qPrintable(line));
    }
}

void TestAuthManager::accountSurvivesALostSettingsFile_data()
{
    QTest::addColumn<QString>("loss");
    QTest::newRow("file deleted") << "deleted";
    QTest::newRow("file cut before the login") << "before";
    QTest::newRow("file cut inside the password hash") << "inside";
}

// With data in the database, a settings file that lost the login never lets the initial
// password in again: the account comes back from its copy beside the data, with the operator's
// own password, user name and recovery code.
void TestAuthManager::accountSurvivesALostSettingsFile()
{
    QFETCH(QString, loss);
    Home home;
    QVERIFY(home.open());
    const QString ownPassword = QStringLiteral("Own-Secret-42");
    const QString code = QStringLiteral("my-recovery-code-55");
    {
        auto auth = home.make();
        QVERIFY(auth->authenticate(QStringLiteral("admin"), kInitial));
        QVERIFY(auth->changePassword(kInitial, ownPassword, ownPassword));
        QVERIFY(auth->changeUsername(ownPassword, QStringLiteral("operator")));
        QVERIFY(auth->configureRecoveryCode(ownPassword, code));
    }
    // Data in the database is what makes a lost account differ from a new installation;
    // emptyInstallationStartsWithTheInitialPassword covers the same loss without it.
    QVERIFY(home.database.ensureGroupExists(QStringLiteral("g0group"), QStringLiteral("Shop group")));
    {
        // Other groups of the file come before the login, as the store writes them.
        auto settings = Platform::openUserSettings();
        QVERIFY(Platform::writeSetting(*settings, QStringLiteral("BackgroundExecution/startHidden"), false));
        QVERIFY(Platform::writeSetting(*settings, QStringLiteral("Korvane/Appearance/darkMode"), true));
    }
    const QByteArray whole = home.f.settingsBytes();
    // Makes sure that the section is there, since the place of the cut is searched for in these
    // bytes.
    QVERIFY(whole.contains("[Security]"));
    QFile file(home.f.env.settingsFile());
    if (loss == QLatin1String("deleted")) {
        QVERIFY(file.remove());
    } else {
        // "passwordHash=" has 13 characters, so a cut 20 after its start leaves 7 characters of
        // the hash: the key is present, but its value is useless. The other cut keeps the groups
        // ahead of the login and drops the rest.
        const qsizetype cut =
            loss == QLatin1String("before") ? whole.indexOf("[Security]") : whole.indexOf("passwordHash=") + 20;
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(whole.left(cut));
        file.close();
    }

    // The constructor restores the account, so it is whole before the first sign-in. The two
    // refused tries below stay under the five that would lock it.
    auto auth = home.make();
    QVERIFY(!auth->accountMissing());
    QVERIFY(!auth->authenticate(QStringLiteral("admin"), kInitial));
    QVERIFY(!auth->authenticate(QStringLiteral("operator"), kInitial));
    QCOMPARE(auth->lastError(), kLoginWrong);
    QVERIFY(auth->authenticate(QStringLiteral("operator"), ownPassword));
    QVERIFY(!auth->mustChangePassword());
    QVERIFY(auth->recoveryCodeConfigured());
    // The settings hold the account again, so the next start needs no copy.
    QCOMPARE(home.f.stored("username").toString(), QStringLiteral("operator"));
    auth->logout();
    // The code was set before the loss and still works, so its salt and hash came back from the
    // copy as well.
    QVERIFY(auth->recoverPassword(QStringLiteral("operator"), code, kNewPassword, kNewPassword));
    QVERIFY(auth->authenticate(QStringLiteral("operator"), kNewPassword));
    // The change reached the copy too: losing the file once more brings back the new password.
    QVERIFY(QFile::remove(home.f.env.settingsFile()));
    // Starts from the copy a second time. The password replaced by the recovery is refused, so the
    // copy follows later changes and does not stay at the state first stored.
    auto again = home.make();
    QVERIFY(!again->authenticate(QStringLiteral("operator"), ownPassword));
    QVERIFY(again->authenticate(QStringLiteral("operator"), kNewPassword));
    QVERIFY(!again->recoveryCodeConfigured()); // used up by the recovery, in the copy as well
}

// A database with data but without a copy of the account (an older build kept none), and no
// account in the settings: nobody can log in, and the initial password is not stored.
void TestAuthManager::noInitialPasswordWhileDataIsThere()
{
    Home home;
    QVERIFY(home.open());
    // Added before a manager was ever made on this home, so the vault had no occasion to keep a
    // copy of an account.
    QVERIFY(home.database.ensureGroupExists(QStringLiteral("g0group"), QStringLiteral("Shop group")));
    auto auth = home.make();
    QVERIFY(auth->accountMissing());
    QCOMPARE(auth->lastError(), kAccountMissing);
    QVERIFY(!auth->authenticate(QStringLiteral("admin"), kInitial));
    // The message about the missing account stays after a sign-in attempt and is not replaced by
    // the one for a wrong password, which would send the operator looking for a typing error.
    QCOMPARE(auth->lastError(), kAccountMissing);
    QVERIFY(!auth->recoverPassword(QStringLiteral("admin"), kKnownCode, kNewPassword, kNewPassword));
    QVERIFY(home.f.stored("passwordHash").toString().isEmpty());
    // The stand-by map {"x": 1} is returned if the copy cannot be read, and it differs from an
    // empty map. So the check passes only when reading worked and found no copy, not when reading
    // failed.
    QCOMPARE(home.database.operatorAccountCopy().value_or(QVariantMap{{"x", 1}}), QVariantMap());
    // The settings coming back (from a backup of the file) open the login again.
    home.f.seedAccount();
    // A new manager is needed: the account is looked for at construction, and the one above
    // started without it.
    auto restored = home.make();
    QVERIFY(!restored->accountMissing());
    QVERIFY(restored->authenticate(QStringLiteral("admin"), kKnownPassword));
}

void TestAuthManager::emptyInstallationStartsWithTheInitialPassword()
{
    Home home;
    QVERIFY(home.open());
    {
        auto auth = home.make();
        QVERIFY(auth->authenticate(QStringLiteral("admin"), kInitial));
    }
    // Nothing the login guards is there yet: a lost settings file is a new installation.
    QVERIFY(QFile::remove(home.f.env.settingsFile()));
    // The same loss as in accountSurvivesALostSettingsFile, but with no group in the database. The
    // account counts as new, so the initial password works again and the change is forced once
    // more.
    auto auth = home.make();
    QVERIFY(!auth->accountMissing());
    QVERIFY(auth->authenticate(QStringLiteral("admin"), kInitial));
    QVERIFY(auth->mustChangePassword());
}

// A core application is enough, as no window is shown, and it supplies the event loop that the
// QTRY checks turn. The moc output is included below because the class with Q_OBJECT is defined in
// this source file and not in a header.
QTEST_GUILESS_MAIN(TestAuthManager)
#include "tst_authmanager.moc"
