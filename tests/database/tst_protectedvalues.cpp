/*
 * Checks how secrets are turned into prefixed, protected text and read back through Database and
 * ProtectedToken, with a fake data protection in place of the system's. Each test encrypts or
 * builds a stored value, changes the value or the installed protection, and then compares what
 * decryption returns, which warnings are logged and how often the fake was called. The protection
 * is a process-wide instance, so each test installs its own and withdraws it afterwards. The last
 * two tests go through real database files: one searches the raw bytes for the secret, the other
 * restores a backup whose secret may be sealed with another key.
 */
#include "database/database.h"
#include "database/protectedtoken.h"
#include "support/database/databasefixtures.h"
#include "support/fakes.h"
#include "support/testenvironment.h"

#include <QCryptographicHash>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The marker that tells a protected value from a legacy one; the text after it is Base64.
const QString kPrefix = QStringLiteral("dpapi:v1:");

// A value as older builds wrote it.
QString legacyForm(const QString &secret)
{
    // The key depends on the machine, so the expected rows must be computed at run time rather
    // than written out as constants.
    QByteArray identity = QSysInfo::machineUniqueId();
    // Some systems give no unique id; the host name then takes its place in the key.
    if (identity.isEmpty())
        identity = QSysInfo::machineHostName().toUtf8();
    const QByteArray key = QCryptographicHash::hash(identity + "QontexSal_w7", QCryptographicHash::Sha256);
    QByteArray bytes = secret.toUtf8();
    // XOR with the 32-byte digest, repeated for longer input: byte 32 uses key[0] again. Applying
    // the same XOR a second time gives the text back.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(bytes[i] ^ key[i % key.size()]);
    return QString::fromLatin1(bytes.toBase64());
}

// Gives an empty array when the file cannot be opened. A check that a secret is absent would pass
// on that, so callers first check that the stored form is present.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Shared by the schema step and the prepared backup, so both have the same columns; IF NOT EXISTS
// lets the step run on a file that already has the table.
const char kAccountTable[] = "CREATE TABLE IF NOT EXISTS communication_accounts (id INTEGER PRIMARY KEY, name TEXT, "
                             "provider_type TEXT, encrypted_credentials TEXT)";

// Has the signature of a later schema step: true on success, otherwise false with the reason in
// *error, which must not be null.
bool makeAccountTable(QSqlDatabase db, QString *error)
{
    QSqlQuery query(db);
    if (query.exec(QString::fromLatin1(kAccountTable)))
        return true;
    *error = query.lastError().text();
    return false;
}

} // namespace

// Qt Test runs init() and cleanup() around each data row, so the call counters of the fake
// describe a single row.
class TestProtectedValues : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void roundTrip_data();
    void roundTrip();
    void emptySecretIsNotProtected();
    void protectionsDiffer();
    void barePrefix();
    void prefixIsCaseSensitive();
    void tampered_data();
    void tampered();
    void otherUsersValue();
    void protectionFailure();
    void legacyForm_data();
    void legacyForm();
    void neverInClearInTheFile();
    void restoreTellsOfValuesItCannotRead_data();
    void restoreTellsOfValuesItCannotRead();

private:
    TestEnvironment *m_env = nullptr;
    FakeDataProtection *m_protection = nullptr;
    // Shared by the tests that call encryptToken() and decryptToken() directly; these need no
    // opened storage.
    Database m_db;
};

void TestProtectedValues::init()
{
    // The environment comes first because the fake's key path lies in its config directory.
    m_env = new TestEnvironment;
    m_protection = new FakeDataProtection(m_env->configHome() + QStringLiteral("/key"));
    Platform::DataProtection::setInstance(m_protection);
}

void TestProtectedValues::cleanup()
{
    // Withdraw the instance before deleting it, so that the global pointer does not outlive the
    // object. The test owns both objects.
    Platform::DataProtection::setInstance(nullptr);
    delete m_protection;
    delete m_env;
}

void TestProtectedValues::roundTrip_data()
{
    QTest::addColumn<QString>("secret");
    QTest::newRow("bot token") << QStringLiteral("BAIDC0ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghij");
    QTest::newRow("persian") << QStringLiteral("رمز عبور من ۱۲۳");
    QTest::newRow("emoji and symbols") << QStringLiteral("🔑 key/with+base64=chars");
    QTest::newRow("one character") << QStringLiteral("x");
    // Well over the size of one key or cipher block, so a length limit or a cut would show.
    QTest::newRow("long json") << QString(QStringLiteral("{\"auth\":\"%1\"}")).arg(QString(4096, QLatin1Char('a')));
}

void TestProtectedValues::roundTrip()
{
    QFETCH(QString, secret);
    const QString stored = m_db.encryptToken(secret);
    QVERIFY(stored.startsWith(kPrefix));
    // A very short secret such as "x" can turn up in the Base64 text by chance, so it is left out
    // of this check.
    if (secret.size() >= 8)
        QVERIFY(!stored.contains(secret));
    // Strict decoding: a stray character after the prefix fails here instead of being skipped.
    const auto blob =
        QByteArray::fromBase64Encoding(stored.mid(kPrefix.size()).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    QVERIFY(blob);
    QCOMPARE(m_db.decryptToken(stored), secret);
}

// An empty secret stays empty both ways and the protection is not called, so "no secret" remains
// distinguishable from a sealed one.
void TestProtectedValues::emptySecretIsNotProtected()
{
    QCOMPARE(m_db.encryptToken(QString()), QString());
    QCOMPARE(m_db.decryptToken(QString()), QString());
    QCOMPARE(m_protection->protectCalls, 0);
    QCOMPARE(m_protection->unprotectCalls, 0);
}

// Equal secrets must give different stored texts, so that the file does not show which values are
// the same.
void TestProtectedValues::protectionsDiffer()
{
    const QString a = m_db.encryptToken(QStringLiteral("same"));
    const QString b = m_db.encryptToken(QStringLiteral("same"));
    QVERIFY(a != b);
    QCOMPARE(m_db.decryptToken(a), QStringLiteral("same"));
    QCOMPARE(m_db.decryptToken(b), QStringLiteral("same"));
}

void TestProtectedValues::barePrefix()
{
    // Turns any warning into a failure: a prefix with nothing after it reads as empty, silently
    // and without a call to the protection.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    QCOMPARE(m_db.decryptToken(kPrefix), QString());
    QCOMPARE(m_protection->unprotectCalls, 0);
}

void TestProtectedValues::prefixIsCaseSensitive()
{
    const QString stored = m_db.encryptToken(QStringLiteral("secret"));
    const QString upper = QStringLiteral("DPAPI:V1:") + stored.mid(kPrefix.size());
    QVERIFY(!ProtectedToken::isProtected(upper));
    const QString read = m_db.decryptToken(upper);
    QCOMPARE(m_protection->unprotectCalls, 0);
    // The result itself is left open; what matters is that the upper-case form is not unsealed.
    QVERIFY(read != QStringLiteral("secret"));
}

void TestProtectedValues::tampered_data()
{
    QTest::addColumn<int>("change");
    QTest::newRow("flipped character") << 0;
    QTest::newRow("truncated") << 1;
    QTest::newRow("extended") << 2;
}

void TestProtectedValues::tampered()
{
    QFETCH(int, change);
    const QString stored = m_db.encryptToken(QStringLiteral("secret-token"));
    // The change is made to the decoded bytes, which are then encoded again. The text stays valid
    // Base64, so the failure comes from unprotecting and not from decoding.
    QByteArray blob = QByteArray::fromBase64(stored.mid(kPrefix.size()).toLatin1());
    switch (change) {
    case 0:
        blob[blob.size() / 2] = char(blob[blob.size() / 2] ^ 0x01);
        break;
    case 1:
        blob.chop(3);
        break;
    default:
        blob.append("xyz");
        break;
    }
    // An expected message that does not arrive fails the test, so this also demands the warning.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^\\[Database\\] DPAPI token unprotection failed:")));
    QCOMPARE(m_db.decryptToken(kPrefix + QString::fromLatin1(blob.toBase64())), QString());
}

void TestProtectedValues::otherUsersValue()
{
    const QString stored = m_db.encryptToken(QStringLiteral("mine"));
    // A different key file plays the part of another user's key.
    FakeDataProtection other(m_env->root() + QStringLiteral("/other-user-key"));
    Platform::DataProtection::setInstance(&other);
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^\\[Database\\] DPAPI token unprotection failed:")));
    QCOMPARE(m_db.decryptToken(stored), QString());
    // Put back before the local fake goes out of scope.
    Platform::DataProtection::setInstance(m_protection);
}

void TestProtectedValues::protectionFailure()
{
    m_protection->failProtect = true;
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^\\[Database\\] DPAPI token protection failed:")));
    // A failed protection yields an empty string, not the secret in clear, so a caller must check
    // for empty before storing.
    QCOMPARE(m_db.encryptToken(QStringLiteral("secret")), QString());
    // Other components protect their secrets with the same form under their own log tag.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^\\[AccountManager\\] DPAPI token protection failed:")));
    QCOMPARE(ProtectedToken::protect(QStringLiteral("secret"), "[AccountManager]"), QString());
}

void TestProtectedValues::legacyForm_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected");
    // The leading :: picks the helper above; inside the class the plain name means the test slot.
    QTest::newRow("token") << ::legacyForm(QStringLiteral("legacy-token-123")) << "legacy-token-123";
    // 47 bytes against a 32-byte key: from "w" at index 32 on, the key starts over.
    QTest::newRow("longer than the key") << ::legacyForm(
                                                QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyz-ABCDEFGHIJ"))
                                         << "0123456789abcdefghijklmnopqrstuvwxyz-ABCDEFGHIJ";
    QTest::newRow("persian") << ::legacyForm(QStringLiteral("توکن")) << "توکن";
    // Plain text that is not Base64 was never written by any build.
    QTest::newRow("not base64") << "123456:plain-token"
                                << "";
    QTest::newRow("only padding") << "===="
                                  << "";
}

void TestProtectedValues::legacyForm()
{
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    QCOMPARE(m_db.decryptToken(stored), expected);
    // Legacy values carry no prefix and are decoded without the protection.
    QCOMPARE(m_protection->unprotectCalls, 0);
}

void TestProtectedValues::neverInClearInTheFile()
{
    const QString secret = QStringLiteral("TOKEN-IN-CLEAR-4f1c9e");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("secrets.db"));
    QString stored;
    {
        // The scope closes the database before the main file is read: SQLite moves the log into
        // that file when the last connection closes.
        Database db;
        QVERIFY(db.initStorage(path));
        stored = db.encryptToken(secret);
        QSqlQuery query(db.sqlDatabase());
        query.prepare(QStringLiteral("INSERT INTO bot_state(key, value) VALUES ('token', ?)"));
        query.addBindValue(stored);
        QVERIFY(query.exec());
        QCOMPARE(db.decryptToken(stored), secret);
        // Before the checkpoint the value sits in the write-ahead log.
        const QByteArray wal = readAll(path + QStringLiteral("-wal"));
        QVERIFY(wal.contains(stored.toLatin1()));
        QVERIFY(!wal.contains(secret.toUtf8()));
    }
    const QByteArray file = readAll(path);
    QVERIFY(file.contains(stored.toLatin1()));
    QVERIFY(!file.contains(secret.toUtf8()));
    // Also looks for the secret as UTF-16, two bytes per character (42 bytes here), in case the
    // text was written in QString's own layout.
    QVERIFY(!file.contains(QByteArray(reinterpret_cast<const char *>(secret.utf16()), secret.size() * 2)));
}

void TestProtectedValues::restoreTellsOfValuesItCannotRead_data()
{
    QTest::addColumn<bool>("sealedHere");
    QTest::newRow("backup of this user") << true;
    QTest::newRow("backup of another user") << false;
}

// A backup of another user or machine restores whole, but its secrets stay sealed with a key
// that is not here: the restore says so at once instead of a send failing later.
void TestProtectedValues::restoreTellsOfValuesItCannotRead()
{
    QFETCH(bool, sealedHere);
    QTemporaryDir dir;
    const QString backup = dir.filePath(QStringLiteral("backup.db"));
    QVERIFY(DatabaseFixtures::makeCurrentFile(backup, QStringLiteral("backup")));
    FakeDataProtection other(m_env->root() + QStringLiteral("/other-user-key"));
    // protect() uses whichever instance is installed, so this decides whose key seals the backup's
    // token. The test's own fake is back before the restore.
    if (!sealedHere)
        Platform::DataProtection::setInstance(&other);
    const QString sealed = ProtectedToken::protect(QStringLiteral("bot-token-77"));
    Platform::DataProtection::setInstance(m_protection);
    QVERIFY(sealed.startsWith(kPrefix));
    // The account registry's table, which a step of the library above makes in the program:
    // here a stand-in step makes it, so that the restore knows it as the program's own.
    Database::setLaterSchemaSteps({&makeAccountTable});
    // The steps are static state of Database; clearing them on every exit, failed checks included,
    // keeps them out of other tests.
    const auto uninstall = qScopeGuard([] { Database::setLaterSchemaSteps({}); });
    QString error;
    QVERIFY2(DatabaseFixtures::execute(
                 backup,
                 {QString::fromLatin1(kAccountTable),
                  QStringLiteral("INSERT INTO communication_accounts (name, provider_type, encrypted_credentials) "
                                 "VALUES ('فروش', 'rubika_bot', '%1')")
                      .arg(sealed)},
                 &error),
             qPrintable(error));

    Database db;
    QVERIFY(db.initStorage(dir.filePath(QStringLiteral("a.db"))));
    // Attached after initStorage(), so it counts the signals of the restore alone.
    QSignalSpy errors(&db, &Database::errorOccurred);
    if (!sealedHere)
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("unprotection failed|cannot be read here")));
    // The restore succeeds in both rows; an unreadable secret is reported but does not undo it.
    QVERIFY(db.restoreDatabase(backup));
    QCOMPARE(DatabaseFixtures::marker(db.databasePath()), QStringLiteral("backup"));
    if (sealedHere) {
        QCOMPARE(errors.count(), 0);
        QCOMPARE(db.protectedValuesNotice(), QString());
        return;
    }
    // One unreadable value gives one signal, whose text names the account by its stored name. The
    // cause that follows is not compared.
    QCOMPARE(errors.count(), 1);
    const QString said = errors.first().first().toString();
    QVERIFY2(
        said.startsWith(QStringLiteral(
            "پشتیبان بازیابی شد، اما این داده‌های رمزشده در این سیستم خوانده نمی‌شوند: "
            "توکن ربات «فروش». علت: ")),
        qPrintable(said));
    // The notice can still be asked for after the signal, and starts without the words about the
    // restored backup.
    QVERIFY(db.protectedValuesNotice().startsWith(QStringLiteral("این داده‌های رمزشده")));
    // Nothing was rewritten: the value is still the one the backup held.
    QCOMPARE(DatabaseFixtures::value(db.databasePath(), QStringLiteral("SELECT encrypted_credentials FROM "
                                                                       "communication_accounts"))
                 .toString(),
             sealed);
}

QTEST_GUILESS_MAIN(TestProtectedValues)
#include "tst_protectedvalues.moc"
