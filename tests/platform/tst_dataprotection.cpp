/*
 * Checks that what protect makes comes back unchanged through unprotect, and that altered blobs
 * and foreign, damaged or missing keys are refused. Each test builds its own TestEnvironment, and
 * the key files it makes lie under that root, so no test depends on another's key. The expected
 * sizes and offsets are written out here, so a change of the blob layout has to be followed in the
 * tables.
 */
#include "platform/dataprotection.h"
#include "support/testenvironment.h"

#include <QFile>
#include <QFileInfo>
#include <QtTest>
#include <sys/stat.h>

using Platform::UserKeyDataProtection;

class TestDataProtection : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void keyFileIsOwnerOnly();
    void blobsDifferAndHideThePlaintext();
    void tamperedBlobFails_data();
    void tamperedBlobFails();
    void foreignKeyFails();
    void damagedKeyIsNeverReplaced();
    void missingKeyDoesNotCreateOneOnRead();
    void defaultKeyLivesInConfigFolder();
};

void TestDataProtection::roundTrip_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("token") << QByteArray("BOT-TOKEN-1234567890abcdef");
    QTest::newRow("persian") << QStringLiteral("رمز عبور").toUtf8();
    // The length is given because the constructor would otherwise stop at the leading NUL and
    // leave an empty array.
    QTest::newRow("binary") << QByteArray("\x00\x01\xff\xfe", 4);
    QTest::newRow("large") << QByteArray(1 << 20, 'x');
}

void TestDataProtection::roundTrip()
{
    QFETCH(QByteArray, plain);
    TestEnvironment env;
    UserKeyDataProtection protection(env.root() + "/key");
    const auto blob = protection.protect(plain);
    QVERIFY(blob);
    // A second instance (a later run of the program) reads what the first wrote.
    UserKeyDataProtection later(env.root() + "/key");
    const auto back = later.unprotect(*blob);
    QVERIFY2(back, qPrintable(later.lastError()));
    QCOMPARE(*back, plain);
}

void TestDataProtection::keyFileIsOwnerOnly()
{
    TestEnvironment env;
    const QString keyPath = env.root() + "/sub/key";
    UserKeyDataProtection protection(keyPath);
    // The test does not make the sub folder itself; the first protect has to produce both folder
    // and key.
    QVERIFY(protection.protect("x"));
    struct stat st
    {
    };
    QCOMPARE(::stat(QFile::encodeName(keyPath).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
    QCOMPARE(QFileInfo(keyPath).size(), qint64(32));
    // No temporary file is left beside the key.
    QCOMPARE(QDir(env.root() + "/sub").entryList(QDir::Files), QStringList{"key"});
}

void TestDataProtection::blobsDifferAndHideThePlaintext()
{
    TestEnvironment env;
    UserKeyDataProtection protection(env.root() + "/key");
    const QByteArray secret("supersecret-token-value");
    const auto a = protection.protect(secret);
    const auto b = protection.protect(secret);
    QVERIFY(a && b);
    // Equal plaintexts must not give equal blobs, or stored blobs would show which secrets are the
    // same.
    QVERIFY(*a != *b);
    QVERIFY(!a->contains(secret));
    QVERIFY(!a->contains(secret.left(8)));
}

// In each row one column is -1, which turns that change off: 6 and -1 flips one bit of byte 6, -1
// and 20 cuts the blob to 20 bytes.
void TestDataProtection::tamperedBlobFails_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("truncateTo");
    QTest::newRow("magic") << 0 << -1;
    QTest::newRow("nonce") << 6 << -1;
    QTest::newRow("tag") << 20 << -1;
    QTest::newRow("ciphertext") << 35 << -1;
    QTest::newRow("truncated to header") << -1 << 20;
    QTest::newRow("last byte cut") << -1 << 41;
    QTest::newRow("empty") << -1 << 0;
}

void TestDataProtection::tamperedBlobFails()
{
    QFETCH(int, offset);
    QFETCH(int, truncateTo);
    TestEnvironment env;
    UserKeyDataProtection protection(env.root() + "/key");
    auto blob = protection.protect("0123456789");
    QVERIFY(blob);
    // Ten bytes of plaintext plus 32 of overhead; the offsets and cuts in the table count on this
    // layout.
    QCOMPARE(blob->size(), 42);
    if (offset >= 0)
        (*blob)[offset] = char((*blob)[offset] ^ 0x01);
    if (truncateTo >= 0)
        blob->truncate(truncateTo);
    QVERIFY(!protection.unprotect(*blob));
    QVERIFY(!protection.lastError().isEmpty());
}

void TestDataProtection::foreignKeyFails()
{
    TestEnvironment env;
    UserKeyDataProtection mine(env.root() + "/mine");
    UserKeyDataProtection theirs(env.root() + "/theirs");
    const auto blob = theirs.protect("secret");
    QVERIFY(blob);
    QVERIFY(mine.protect("x")); // creates my own key
    // Without a key of its own, mine could refuse for the missing file, which would prove nothing
    // about a foreign key.
    QVERIFY(!mine.unprotect(*blob));
}

void TestDataProtection::damagedKeyIsNeverReplaced()
{
    TestEnvironment env;
    const QString keyPath = env.root() + "/key";
    QFile file(keyPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("short");
    file.close();
    UserKeyDataProtection protection(keyPath);
    // Five bytes are no 32-byte key, yet replacing the file would make every blob written under
    // the former key unreadable, so protect must fail.
    QVERIFY(!protection.protect("x"));
    QVERIFY(protection.lastError().contains("damaged"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("short"));
}

void TestDataProtection::missingKeyDoesNotCreateOneOnRead()
{
    TestEnvironment env;
    const QString keyPath = env.root() + "/key";
    UserKeyDataProtection protection(keyPath);
    // These 44 bytes are more than the 32 that protect adds, so the blob is not simply too short
    // to hold anything.
    QVERIFY(!protection.unprotect(QByteArray("KVP1") + QByteArray(40, 'a')));
    QVERIFY(!QFile::exists(keyPath));
}

void TestDataProtection::defaultKeyLivesInConfigFolder()
{
    TestEnvironment env;
    QCOMPARE(UserKeyDataProtection::defaultKeyPath(), env.configHome() + "/Korvane/data-protection.key");
}

QTEST_GUILESS_MAIN(TestDataProtection)
#include "tst_dataprotection.moc"
