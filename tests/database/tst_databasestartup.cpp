#include "support/database/databasefixtures.h"
#include "support/startuprun.h"
#include "support/testenvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace DatabaseFixtures;

// The database's place in the start of the real program, run as a child process.
class TestDatabaseStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startCreatesDatabaseAndPublishesIt();
    void newDatabaseFilesAreTheOwners();
    void databaseThatCannotOpenEndsTheProgram_data();
    void databaseThatCannotOpenEndsTheProgram();
    void checkpointEndedByAKillIsNoCutFile();
    void modesTheOperatorSetAreKept_data();
    void modesTheOperatorSetAreKept();
};

void TestDatabaseStartup::initTestCase()
{
    applyKorvaneApplicationNames();
}

void TestDatabaseStartup::startCreatesDatabaseAndPublishesIt()
{
    TestEnvironment env;
    // A window document that ends the program as soon as the event loop runs.
    const QString document = env.root() + QStringLiteral("/quit.qml");
    QFile file(document);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("import QtQuick\nItem { Timer { interval: 0; running: true; onTriggered: Qt.exit(0) } }\n");
    file.close();
    const StartupRun r =
        runStartup(env, QStringLiteral(KORVANE_APP_PATH), {}, {QStringLiteral("KORVANE_QML_DOCUMENT=") + document});
    QVERIFY2(r.exitCode == 0, qPrintable(r.summary()));
    QVERIFY2(r.errors.contains(QStringLiteral("[main] ✅ DB registered as QML singleton")), qPrintable(r.summary()));
    const QString database = QDir(env.appDataDir()).filePath(QStringLiteral("nodrel.db"));
    QVERIFY(QFile::exists(database));
    QCOMPARE(QFileInfo(database).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
             QFileDevice::Permissions());
    QVERIFY(!QFile::exists(env.root() + QStringLiteral("/nodrel.db")));
}

// The write-ahead log and its index hold the newest rows, secrets among them: on a new install
// they are the owner's from the first moment, like the database itself.
void TestDatabaseStartup::newDatabaseFilesAreTheOwners()
{
    TestEnvironment env;
    const StartupRun r = runStartup(env, startupProbePath());
    QVERIFY2(r.exitCode == 0, qPrintable(r.summary()));
    const QJsonObject modes = r.facts.value("databaseFileModes").toObject();
    QCOMPARE(modes.value("nodrel.db").toString(), QStringLiteral("600"));
    QCOMPARE(modes.value("nodrel.db-wal").toString(), QStringLiteral("600"));
    QCOMPARE(modes.value("nodrel.db-shm").toString(), QStringLiteral("600"));
}

void TestDatabaseStartup::databaseThatCannotOpenEndsTheProgram_data()
{
    // The window and the log name the real reason, not only the failure.
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("reason");
    QTest::newRow("database is not sqlite")
        << "garbage"
        << QStringLiteral(
               "فایل دیتابیس خوانده نمی‌شود؛ دیتابیس SQLite نیست یا آسیب دیده است (");
    QTest::newRow("database cut in half") << "truncated" << QStringLiteral("فایل دیتابیس ناقص است: ");
    QTest::newRow("database of a newer build")
        << "newer" << QStringLiteral("نسخه ساختار دیتابیس (99) از نسخه این برنامه (1) جدیدتر است؛");
    // Switching the journal to the write-ahead log rewrites the header: nothing may be written
    // before the version is known.
    QTest::newRow("database of a newer build with a rollback journal")
        << "newerRollback" << QStringLiteral("نسخه ساختار دیتابیس (99) از نسخه این برنامه (1) جدیدتر است؛");
}

void TestDatabaseStartup::databaseThatCannotOpenEndsTheProgram()
{
    QFETCH(QString, damage);
    QFETCH(QString, reason);
    TestEnvironment env;
    const QString database = QDir(env.appDataDir()).filePath(QStringLiteral("nodrel.db"));
    QVERIFY(QDir().mkpath(env.appDataDir()));
    if (damage == QLatin1String("garbage")) {
        QVERIFY(writeGarbage(database));
    } else {
        QVERIFY(makeCurrentFile(database, QStringLiteral("kept")));
        const bool newer = damage.startsWith(QLatin1String("newer"));
        QVERIFY(
            execute(database, {QStringLiteral("CREATE TABLE filler (a)"),
                               QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                              "WHERE i < 2000) INSERT INTO filler SELECT hex(randomblob(100)) "
                                              "FROM n"),
                               damage == QLatin1String("newerRollback") ? QStringLiteral("PRAGMA journal_mode = DELETE")
                                                                        : QStringLiteral("SELECT 1"),
                               newer ? QStringLiteral("PRAGMA user_version = 99") : QStringLiteral("SELECT 1")}));
        QVERIFY(!QFile::exists(database + QStringLiteral("-wal")));
        if (damage == QLatin1String("truncated")) {
            QFile file(database);
            QVERIFY(file.resize(file.size() / 2));
        }
    }
    QFile before(database);
    QVERIFY(before.open(QIODevice::ReadOnly));
    const QByteArray kept = before.readAll();
    before.close();

    const StartupRun r = runStartup(env, startupProbePath());
    QCOMPARE(r.exitCode, 255); // -1 as a process exit status
    QVERIFY2(r.errors.contains(QStringLiteral("[main] FATAL: Database init failed: ") + reason),
             qPrintable(r.summary()));
    // The operator sees it in a window of its own, with the file and what to do about it.
    QCOMPARE(r.dialogs.size(), 1);
    const QJsonObject dialog = r.dialogs.first();
    QCOMPARE(dialog.value("name").toString(), QStringLiteral("startupFailure"));
    QCOMPARE(
        dialog.value("text").toString(),
        QStringLiteral("دیتابیس برنامه باز نشد و Velmora نمی‌تواند اجرا شود."));
    const QString details = dialog.value("informativeText").toString();
    QVERIFY2(details.contains(QStringLiteral("علت: ") + reason), qPrintable(details));
    // The path reads left to right inside the right-to-left text, and in the program's font.
    QVERIFY2(details.contains(QStringLiteral("مسیر: \u2066") + QFileInfo(database).absoluteFilePath() + QChar(0x2069)),
             qPrintable(details));
    QCOMPARE(dialog.value("fontFamily").toString(), QStringLiteral("Vazirmatn"));
    QVERIFY2(details.contains(QStringLiteral("پشتیبان")), qPrintable(details));
    QVERIFY(dialog.value("rightToLeft").toBool());
    QVERIFY(r.facts.isEmpty());
    // The file the program could not trust is left as it was.
    QFile file(database);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == kept);
}

// A kill in the middle of a checkpoint: the log's first page (the header, counting every page)
// is already in the file, the pages after the file's end are still only in the log. SQLite
// copies them again at the next open; the start must not take the file for a cut one.
void TestDatabaseStartup::checkpointEndedByAKillIsNoCutFile()
{
    TestEnvironment env;
    QVERIFY(QDir().mkpath(env.appDataDir()));
    const QString database = QDir(env.appDataDir()).filePath(QStringLiteral("nodrel.db"));
    QVERIFY(makeCurrentFile(database, QStringLiteral("kept")));
    const QString work = env.root() + QStringLiteral("/live.db");
    QVERIFY(QFile::copy(database, work));
    QVERIFY(QFile::remove(database));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("live"));
        db.setDatabaseName(work);
        QVERIFY(db.open());
        QSqlQuery q(db);
        for (const char *sql : {"PRAGMA journal_mode=WAL", "PRAGMA wal_autocheckpoint=0", "CREATE TABLE filler (a)",
                                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                                "INSERT INTO filler SELECT hex(randomblob(100)) FROM n"})
            QVERIFY2(q.exec(QString::fromLatin1(sql)), qPrintable(q.lastError().text()));
        // The files as a kill leaves them while the connection is still open.
        QVERIFY(QFile::copy(work, database));
        QVERIFY(QFile::copy(work + QStringLiteral("-wal"), database + QStringLiteral("-wal")));
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("live"));
    // The newest copy of page 1 in the log goes into the file, which keeps its length.
    QFile log(database + QStringLiteral("-wal"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray wal = log.readAll();
    QVERIFY(wal.size() > 32);
    const auto number = [&wal](qsizetype at) {
        return (quint32(quint8(wal[at])) << 24) | (quint32(quint8(wal[at + 1])) << 16) |
               (quint32(quint8(wal[at + 2])) << 8) | quint32(quint8(wal[at + 3]));
    };
    const qsizetype pageSize = number(8);
    QByteArray firstPage;
    for (qsizetype at = 32; at + 24 + pageSize <= wal.size(); at += 24 + pageSize)
        if (number(at) == 1)
            firstPage = wal.mid(at + 24, pageSize);
    QVERIFY(!firstPage.isEmpty());
    QFile file(database);
    QVERIFY(file.open(QIODevice::ReadWrite));
    const qint64 length = file.size();
    QVERIFY(file.write(firstPage) == pageSize);
    file.close();
    QCOMPARE(QFileInfo(database).size(), length);

    const StartupRun r = runStartup(env, startupProbePath());
    QVERIFY2(r.exitCode == 0, qPrintable(r.summary()));
    QVERIFY2(r.dialogs.isEmpty(), qPrintable(r.summary()));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("after"));
        db.setDatabaseName(database);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY2(q.exec(QStringLiteral("SELECT count(*) FROM filler")) && q.next(), qPrintable(q.lastError().text()));
        QCOMPARE(q.value(0).toInt(), 2000);
        QVERIFY(q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("ok"));
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("after"));
}

void TestDatabaseStartup::modesTheOperatorSetAreKept_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("reason");
    QTest::newRow("database kept read-only")
        << "readOnly" << QStringLiteral("فایل دیتابیس فقط خواندنی است؛ این کاربر اجازه نوشتن در آن را ندارد.");
    QTest::newRow("database of another user")
        << "otherUser" << QStringLiteral("فایل دیتابیس فقط خواندنی است؛ این کاربر اجازه نوشتن در آن را ندارد.");
    QTest::newRow("folder in the database's place")
        << "folder"
        << QStringLiteral("به جای فایل دیتابیس، پوشه‌ای با همین نام هست.");
}

// A database the user cannot write, or a folder where it belongs, stops the start with a window
// that names the cause; the mode the operator set is not changed, and nothing is written.
void TestDatabaseStartup::modesTheOperatorSetAreKept()
{
    QFETCH(QString, fixture);
    QFETCH(QString, reason);
    if (fixture == QLatin1String("otherUser") && !unprivilegedUserIsAnotherUser())
        QSKIP("a file of another user can be made only by root");
    TestEnvironment env;
    const QString database = QDir(env.appDataDir()).filePath(QStringLiteral("nodrel.db"));
    QVERIFY(QDir().mkpath(env.appDataDir()));
    int mode = 0;
    if (fixture == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(database));
        mode = 0750;
    } else {
        QVERIFY(makeCurrentFile(database, QStringLiteral("kept")));
        mode = fixture == QLatin1String("readOnly") ? 0400 : 0644;
    }
    QCOMPARE(::chmod(QFile::encodeName(database).constData(), mode_t(mode)), 0);
    QVERIFY(handHomeToUnprivilegedUser(env));
    if (fixture == QLatin1String("otherUser"))
        QCOMPARE(::chown(QFile::encodeName(database).constData(), 0, 0), 0);
    QFile before(database);
    const QByteArray kept = before.open(QIODevice::ReadOnly) ? before.readAll() : QByteArray();
    before.close();

    const StartupRun r = runStartupUnprivileged(env, startupProbePath());
    QCOMPARE(r.exitCode, 255); // -1 as a process exit status
    QVERIFY2(r.errors.contains(reason), qPrintable(r.summary()));
    QVERIFY(r.facts.isEmpty());
    QCOMPARE(r.dialogs.size(), 1);
    QCOMPARE(r.dialogs.first().value("name").toString(), QStringLiteral("startupFailure"));
    const QString details = r.dialogs.first().value("informativeText").toString();
    QVERIFY2(details.contains(QStringLiteral("علت: ") + reason), qPrintable(details));
    QVERIFY2(details.contains(QFileInfo(database).absoluteFilePath()), qPrintable(details));
    struct stat status
    {
    };
    QCOMPARE(::stat(QFile::encodeName(database).constData(), &status), 0);
    QCOMPARE(int(status.st_mode & 07777), mode);
    QFile after(database);
    QVERIFY(fixture == QLatin1String("folder") || (after.open(QIODevice::ReadOnly) && after.readAll() == kept));
}

QTEST_GUILESS_MAIN(TestDatabaseStartup)
#include "tst_databasestartup.moc"
