/*
 * Two table-driven tests of the settings store. The first prepares a home with no folder, an open
 * folder, or an open folder and file, writes through the store twice, and compares the permission
 * bits left on disk with the owner-only sets. The second decides each sample text twice, with a
 * pattern spelled out in the test and with the program's own check, and holds both to the table's
 * answer. The process umask set in initTestCase applies to every row.
 */
#include "platform/settingsstore.h"
#include "support/testenvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QtTest>
#include <sys/stat.h>

// The settings file holds password and recovery-code hashes: only its owner may read it.
class TestSettingsStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void storeIsPrivate_data();
    void storeIsPrivate();
    void settingsTextIsRecognised_data();
    void settingsTextIsRecognised();
};

namespace {

constexpr auto kOwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr auto kOwnerFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
// What Qt reports beside the owner's bits: the user's bits mirror them.
constexpr auto kUserBits = QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;

// Equality on the result is strict: one leftover group or other bit makes a comparison fail.
QFileDevice::Permissions modeOf(const QString &path)
{
    return QFile::permissions(path) & ~kUserBits;
}

} // namespace

void TestSettingsStore::initTestCase()
{
    applyKorvaneApplicationNames();
    // The usual mask: without the mend a new file is 0644 and a new folder 0755.
    ::umask(022);
}

void TestSettingsStore::storeIsPrivate_data()
{
    // The values are compared as plain strings in the test; one that is neither "nothing" nor
    // "file" is treated like "folder".
    QTest::addColumn<QString>("before");
    QTest::newRow("first run") << "nothing";
    QTest::newRow("open folder without a file") << "folder";
    QTest::newRow("open file and folder of an older run") << "file";
}

void TestSettingsStore::storeIsPrivate()
{
    QFETCH(QString, before);
    TestEnvironment env;
    const QString file = Platform::userSettingsPath();
    const QString folder = QFileInfo(file).absolutePath();
    // Checked before anything is created or its mode changed, so the steps below act on the test
    // environment's own file.
    QCOMPARE(file, env.settingsFile());
    // This is 0644; the folder below gets the three execute bits as well, 0755. setPermissions
    // sets modes outright, whatever the umask.
    const auto open =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (before != QLatin1String("nothing")) {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::setPermissions(folder,
                                      open | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther));
    }
    if (before == QLatin1String("file")) {
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // QSettings' INI format writes a slash inside a group as a backslash, so this line is the
        // key Security/LocalAccount/username read back below.
        old.write("[Security]\nLocalAccount\\username=older\n");
        old.close();
        QVERIFY(QFile::setPermissions(file, open));
    }

    {
        auto settings = Platform::openUserSettings();
        QVERIFY(Platform::writeSetting(*settings, QStringLiteral("Security/LocalAccount/lastLogin"),
                                       QStringLiteral("now")));
        // Tightening the mode must not cost the content: a store that began a new file would lose
        // this name.
        if (before == QLatin1String("file"))
            QCOMPARE(settings->value(QStringLiteral("Security/LocalAccount/username")).toString(),
                     QStringLiteral("older"));
    }
    // Expected are 0700 for the folder and 0600 for the file, in the first-run row too, where the
    // umask alone would leave 0755 and 0644.
    QCOMPARE(modeOf(folder), kOwnerFolder);
    QCOMPARE(modeOf(file), kOwnerFile);

    // Later writes replace the file; the mode stays.
    {
        auto settings = Platform::openUserSettings();
        QVERIFY(Platform::writeSetting(*settings, QStringLiteral("Korvane/Appearance/darkMode"), true));
    }
    QCOMPARE(modeOf(file), kOwnerFile);
    QVERIFY(Platform::openUserSettings()->value(QStringLiteral("Korvane/Appearance/darkMode")).toBool());
}

// Which files the start moves aside: text of the store's own shape only. The check reads a
// file of tens of MiB at every start, so it is written out by hand; the table holds it to the
// rule as a pattern states it.
void TestSettingsStore::settingsTextIsRecognised_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("expected");
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("store's own") << QByteArray("[General]\na=1\n\n[Korvane]\nx=\"a,b\"\n") << true;
    // The decoder drops the mark; if kept, it would stand before the bracket and the first line
    // would match no alternative.
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF[General]\na=1\n") << true;
    QTest::newRow("CRLF and tabs") << QByteArray("[General]\r\n\ta = 1 \r\n\r\n") << true;
    QTest::newRow("comments") << QByteArray("; one\n  # two\n") << true;
    QTest::newRow("group with text after it") << QByteArray("[General] x\n") << false;
    // Accepted as a key line, not as a group: the key is everything before the equals sign, here
    // "[General] x".
    QTest::newRow("group with an equals sign after it") << QByteArray("[General] x=1\n") << true;
    QTest::newRow("group without its bracket") << QByteArray("[General\n") << false;
    QTest::newRow("line without equals") << QByteArray("[General]\njust words\n") << false;
    QTest::newRow("line beginning with equals") << QByteArray("=1\n") << false;
    QTest::newRow("spaces before equals") << QByteArray("   =1\n") << false;
    QTest::newRow("persian key") << QByteArray("\xD9\x86\xD8\xA7\xD9\x85=1\n") << true;
    // The explicit length keeps the NUL and the newline; without it the array would end at "a=1",
    // which is accepted.
    QTest::newRow("NUL") << QByteArray("a=1\0\n", 5) << false;
    // The pattern would let a form feed pass as part of the value, so the control-character loop
    // is what rejects it.
    QTest::newRow("form feed") << QByteArray("a=1\f\n") << false;
    QTest::newRow("invalid UTF-8") << QByteArray("a=\xD9\n") << false;
    QTest::newRow("overlong UTF-8") << QByteArray("a=\xC0\xAF\n") << false;
    QTest::newRow("encoded surrogate") << QByteArray("a=\xED\xA0\x80\n") << false;
    QTest::newRow("long value") << (QByteArray("[Korvane]\nv=\"") + QByteArray(200000, 'x') + "\\\"\"\n") << true;
}

void TestSettingsStore::settingsTextIsRecognised()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, expected);
    // The rule as a pattern, line by line on the decoded text.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Storing into a QString runs the conversion here; hasError below is meaningful only after
    // that.
    const QString decoded = decoder.decode(text);
    // A line may be blank, a bracketed group with nothing after it, a comment, or a key whose
    // first character is neither a space nor an equals sign. The trailing \s* also takes the
    // carriage return that splitting at the newline leaves behind.
    static const QRegularExpression line(QStringLiteral("^\\s*(\\[[^\\]]*\\]|[;#].*|[^=\\s][^=]*=.*)?\\s*$"));
    bool byPattern = !decoder.hasError();
    for (const QChar c : decoded)
        byPattern = byPattern && !(c.unicode() < 0x20 && c != u'\n' && c != u'\r' && c != u'\t');
    for (const QString &l : decoded.split(u'\n'))
        byPattern = byPattern && line.match(l).hasMatch();
    // The pattern is held to the table first, so a failure here points at the row or the pattern,
    // and one on the next line at isSettingsText.
    QCOMPARE(byPattern, expected);
    QCOMPARE(Platform::isSettingsText(text), expected);
}

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
