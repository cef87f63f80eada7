#include "base/clock.h"
#include "database/database.h"
#include "support/database/databasefixtures.h"
#include "support/testenvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUuid>
#include <QtTest>
#include <sys/stat.h>

using namespace DatabaseFixtures;

namespace {

constexpr QFileDevice::Permissions kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                             QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

QStringList partialsIn(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.partial-*")}, QDir::Files | QDir::Hidden, QDir::Name);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// A backup is killed while it writes its copy, at points from before the first byte to the
// sync of the whole copy, in a process of its own. What it leaves is never open to other
// users, and the next start removes it, and nothing else.
class TestDatabaseBackupCut : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void killedBackup_data();
    void killedBackup();
};

void TestDatabaseBackupCut::initTestCase()
{
    applyKorvaneApplicationNames();
    TimeScale::setFactor(0.01);
    // As on an ordinary desktop: files that nobody restricts are readable by everyone.
    ::umask(022);
}

void TestDatabaseBackupCut::killedBackup_data()
{
    QTest::addColumn<qint64>("stopAt");
    QTest::newRow("at the first byte") << qint64(0);
    QTest::newRow("after the first page") << qint64(4096);
    QTest::newRow("a quarter in") << qint64(1024 * 1024);
    QTest::newRow("most of it") << qint64(3 * 1024 * 1024);
    QTest::newRow("whole, at its sync") << qint64(-1);
    // And at points drawn once from a fixed seed, so that a failing run can be repeated.
    QRandomGenerator draw(70);
    for (int i = 0; i < 3; ++i) {
        const qint64 at = draw.bounded(4 * 1024 * 1024);
        QTest::addRow("at byte %lld", at) << at;
    }
}

void TestDatabaseBackupCut::killedBackup()
{
    QFETCH(qint64, stopAt);
    TestEnvironment env;
    const QString main = env.root() + QStringLiteral("/live/nodrel.db");
    const QString saved = env.root() + QStringLiteral("/saved");
    const QString target = saved + QStringLiteral("/copy.db");
    QDir().mkpath(QFileInfo(main).absolutePath());
    QDir().mkpath(saved);
    QVERIFY(makeCurrentFile(main, QStringLiteral("live")));
    // Some 4 MiB of contacts, so that each stop falls inside the copy.
    QVERIFY(execute(main, {QStringLiteral("CREATE TABLE IF NOT EXISTS filler (a)"),
                           QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                                          "20000) INSERT INTO filler SELECT hex(randomblob(100)) FROM n")}));
    // Files that are not a cut backup of this program: another name in the same folder, and a
    // backup's name in a folder no backup was written to.
    const QString notes = saved + QStringLiteral("/notes.partial-keep");
    const QString elsewhere =
        env.root() + QStringLiteral("/elsewhere/copy.db.partial-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QVERIFY(writeFile(notes, "operator's notes"));
    QVERIFY(writeFile(elsewhere, "someone else's"));

    QProcess process;
    process.setEnvironment(env.processEnvironment());
    process.setWorkingDirectory(env.root());
    process.start(databaseHelperProgram(), {QStringLiteral("backup"), main, target, QString::number(stopAt)});
    QVERIFY(process.waitForStarted());
    QVERIFY(process.waitForFinished(60000));
    QVERIFY2(process.exitStatus() == QProcess::CrashExit,
             qPrintable(QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError())));
    QVERIFY(!QFileInfo::exists(target));

    // What the kill left: the copy so far, the owner's alone however early it was cut.
    const QStringList left = partialsIn(saved).filter(QRegularExpression(QStringLiteral("^copy\\.db\\.partial-")));
    QVERIFY2(!left.isEmpty(), qPrintable(partialsIn(saved).join(", ")));
    for (const QString &name : left) {
        const QFileInfo info(saved + QLatin1Char('/') + name);
        QVERIFY2((info.permissions() & kOthers) == QFileDevice::Permissions(),
                 qPrintable(name + QStringLiteral(" %1").arg(int(info.permissions()), 0, 16)));
    }
    if (stopAt > 0)
        QVERIFY(QFileInfo(saved + QLatin1Char('/') + left.first()).size() > 0);

    // The next start removes it, and nothing that is not a cut backup of this program.
    {
        Database db;
        QVERIFY(db.initStorage(main));
        QCOMPARE(marker(main), QStringLiteral("live"));
    }
    QCOMPARE(partialsIn(saved), QStringList({QStringLiteral("notes.partial-keep")}));
    QVERIFY(QFileInfo::exists(elsewhere));
    QCOMPARE(value(main, QStringLiteral("SELECT COUNT(*) FROM filler")).toInt(), 20000);
    // Nothing of the record is left for a later start either.
    QCOMPARE(QDir(QFileInfo(main).absolutePath()).entryList({QStringLiteral("*backup*")}, QDir::Files | QDir::Hidden),
             QStringList());
}

QTEST_GUILESS_MAIN(TestDatabaseBackupCut)
#include "tst_databasebackupcut.moc"
