#include "platform/settingsstore.h"
#include "support/testenvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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
};

namespace {

constexpr auto kOwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr auto kOwnerFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
// What Qt reports beside the owner's bits: the user's bits mirror them.
constexpr auto kUserBits = QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;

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
    QCOMPARE(file, env.settingsFile());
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
        old.write("[Security]\nLocalAccount\\username=older\n");
        old.close();
        QVERIFY(QFile::setPermissions(file, open));
    }

    {
        auto settings = Platform::openUserSettings();
        QVERIFY(Platform::writeSetting(*settings, QStringLiteral("Security/LocalAccount/lastLogin"),
                                       QStringLiteral("now")));
        if (before == QLatin1String("file"))
            QCOMPARE(settings->value(QStringLiteral("Security/LocalAccount/username")).toString(),
                     QStringLiteral("older"));
    }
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

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
