/*
 * Checks backup, restore and the start-up repair of the database file. Each test gets a fresh
 * folder whose subfolder "live" holds the main file, and writes a marker row so that it can later
 * tell which file is open. A restore copies the chosen file to a staging name, moves the main file
 * to a pre-restore name, swaps the staged one in and then removes the previous one. The tests
 * refuse, interrupt or fail these steps, and compare the error text, the signals, the files left
 * in the folder and the marker. The leftover tests begin from such half-finished folders.
 */
#include "base/clock.h"
#include "database/database.h"
#include "database/walcheckpointer.h"
#include "support/database/databasefixtures.h"
#include "support/database/faultydatabasefiles.h"
#include "support/database/fulldisk.h"
#include "support/testenvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

using namespace DatabaseFixtures;

namespace {

// A file that cannot be opened reads as empty, the same as an empty file, so comparing two results
// does not show that a file exists.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Hidden files are included and the names are sorted, so two listings can be compared directly.
// Subfolders are left out, which is why "live" does not show in listings of the test's own folder.
QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Writes through the connection of db itself. Replacing the row lets a test set the marker several
// times, and the key is the one liveMarker() reads.
bool setMarker(Database &db, const QString &marker)
{
    QSqlQuery query(db.sqlDatabase());
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO bot_state(key, value) VALUES ('fixture_marker', ?)"));
    query.addBindValue(marker);
    return query.exec();
}

// Asks the open connection which data it serves, while marker() is given the path of a file. A
// failed query and an absent row both give an empty string.
QString liveMarker(Database &db)
{
    QSqlQuery query(db.sqlDatabase());
    if (query.exec(QStringLiteral("SELECT value FROM bot_state WHERE key='fixture_marker'")) && query.next())
        return query.value(0).toString();
    return QString();
}

// Order in which the replacement signals were seen.
struct SignalLog
{
    // The handlers store into this object through its pointer, so it has to stay alive while db
    // can still emit. With db as the context, the connections end when db is destroyed.
    explicit SignalLog(Database &db)
    {
        QObject::connect(&db, &Database::databaseAboutToBeReplaced, &db, [this, &db] {
            events << QStringLiteral("about");
            // The connection is still open while holders let go of it.
            openAtAbout = db.sqlDatabase().isOpen();
        });
        QObject::connect(&db, &Database::databaseConnectionReplaced, &db, [this, &db] {
            events << QStringLiteral("replaced");
            openAtReplaced = db.isOperational();
        });
    }
    QStringList events;
    // Both flags start as false, so a signal that did not come cannot pass for one seen with an
    // open connection.
    bool openAtAbout = false;
    bool openAtReplaced = false;
};

} // namespace

class TestDatabaseBackup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void backupRoundTrip();
    void backupIncludesLogOnlyCommits();
    void backupRefusals_data();
    void backupRefusals();
    void backupCreatesFolderAndTakesUrls();
    void backupWhileAnotherProcessWrites();
    void backupNeedsOpenConnection();
    void backupOnAFullDiskSaysSo();

    void restoreReplacesDatabase();
    void restoreRefusals_data();
    void restoreRefusals();
    void restoreComparesTheSchema_data();
    void restoreComparesTheSchema();
    void restoreRefusedWhilePreRestoreExists();
    void restoreWhileWriterHoldsLog();
    void restoreOfIncompatibleFileGivesPreviousBack();
    void restoreKeepsCommitsOfAnotherConnection();
    void restoreFailureAtEachFileStep();
    void restoreIsOnDiskBeforeThePreviousFileGoes();
    void restoreRefusedWhenTheStagedCopyCannotBeSynced();
    void keptStatementsFollowRestore();

    void leftovers_data();
    void leftovers();
    void corruptMainTakesItsLogAside();
    void onlyTheNewestRecoveredCopiesAreKept();
    void validationConnectionsAreReleased();

private:
    TestEnvironment *m_env = nullptr;
    // The folder and the paths in it belong to one run of a test function; init() makes them again
    // for the next function or data row.
    QTemporaryDir *m_dir = nullptr;
    QString m_main;
};

void TestDatabaseBackup::initTestCase()
{
    applyKorvaneApplicationNames();
    TimeScale::setFactor(0.01);
}

// Runs before each test function and each data row. It makes the folder for the main file but not
// the file, so a test can place its own files there before initStorage().
void TestDatabaseBackup::init()
{
    m_env = new TestEnvironment;
    m_dir = new QTemporaryDir;
    m_main = m_dir->filePath(QStringLiteral("live/nodrel.db"));
    QDir().mkpath(QFileInfo(m_main).absolutePath());
}

void TestDatabaseBackup::cleanup()
{
    // cleanup() also runs after a failed check, so a replacement file layer set by one test does
    // not reach the next one. The folder and the environment are then deleted in the reverse of
    // the order in which they were made.
    DatabaseFiles::setInstance(nullptr);
    delete m_dir;
    delete m_env;
}

void TestDatabaseBackup::backupRoundTrip()
{
    Database db;
    QVERIFY(db.initStorage(m_main));
    QVERIFY(setMarker(db, QStringLiteral("live")));
    const QString target = m_dir->filePath(QStringLiteral("copy.db"));
    // The spies are created after the set-up, so they count only what the backup itself emits.
    QSignalSpy errors(&db, &Database::errorOccurred);
    QSignalSpy about(&db, &Database::databaseAboutToBeReplaced);
    QVERIFY(db.backupDatabase(target));
    QCOMPARE(errors.count(), 0);
    // A backup leaves the live file in place, so holders of the connection must not be told to let
    // go of it.
    QCOMPARE(about.count(), 0);
    QVERIFY(db.isOperational());
    QCOMPARE(marker(target), QStringLiteral("live"));
    QVERIFY(Database::validateDatabaseFile(target));
    // The mask picks the read bits of group and others. The result must be empty, because the copy
    // holds the same private data as the live file.
    QCOMPARE(QFileInfo(target).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
             QFileDevice::Permissions());
    // Nothing but the backup itself is left in its folder.
    QCOMPARE(filesIn(m_dir->path()), QStringList({QStringLiteral("copy.db")}));
}

void TestDatabaseBackup::backupIncludesLogOnlyCommits()
{
    Database db;
    QVERIFY(db.initStorage(m_main));
    QVERIFY(setMarker(db, QStringLiteral("in-the-log")));
    // The log is not empty, so a commit can still be there and not in the main file. Copying the
    // main file alone could miss it; the backup has to read through SQLite.
    QVERIFY(QFileInfo(m_main + QStringLiteral("-wal")).size() > 0);
    const QString target = m_dir->filePath(QStringLiteral("copy.db"));
    QVERIFY(db.backupDatabase(target));
    QCOMPARE(marker(target), QStringLiteral("in-the-log"));
}

// A disk that fills up while the copy is written: the answer says the disk is full (not only
// SQLite's words), the log has it with the file, no part of the copy is left, and the live
// database goes on.
void TestDatabaseBackup::backupOnAFullDiskSaysSo()
{
    // The copy is written beside the target under a name of its own: the disk has room for a
    // few of its pages.
    const FullDisk disk(".partial-", 64 * 1024);
    // Without an active limit the backup would simply succeed and the rest of the test would mean
    // nothing.
    QVERIFY(disk.isActive());
    Database db;
    QVERIFY(db.initStorage(m_main));
    // randomblob(200) becomes 400 characters in hex, so 2000 rows hold about 800,000 bytes, far
    // more than the 64 * 1024 = 65,536 bytes the disk has room for.
    QVERIFY(execute(m_main, {QStringLiteral("CREATE TABLE filler (a)"),
                             QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                            "WHERE i < 2000) INSERT INTO filler SELECT hex(randomblob(200)) FROM n")}));
    QVERIFY(setMarker(db, QStringLiteral("live")));
    const QString target = m_dir->filePath(QStringLiteral("copy.db"));
    QSignalSpy errors(&db, &Database::errorOccurred);
    // The expected warning is registered before the call that logs it. QtTest fails the test if
    // the message does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                           "^\\[Database\\] Backup failed: .*copy\\.db .*دیسک مقصد پر است")));
    QVERIFY(!db.backupDatabase(target));
    // Shows that the failure came from refused writes and not from some earlier check.
    QVERIFY(FullDisk::refusedWrites() > 0);
    QCOMPARE(errors.count(), 1);
    QVERIFY2(errors.first().first().toString().startsWith(
                 QStringLiteral("تهیه پشتیبان کامل ناموفق بود: دیسک مقصد پر است و فایل پشتیبان جا نشد؛")),
             qPrintable(errors.first().first().toString()));
    // No part of the copy is left, and the live database goes on.
    QCOMPARE(filesIn(m_dir->path()), QStringList());
    // A write after the failure shows that the live connection can still be used, not merely that
    // it is open.
    QVERIFY(db.isOperational());
    QVERIFY(setMarker(db, QStringLiteral("after")));
    QCOMPARE(marker(m_main), QStringLiteral("after"));
}

void TestDatabaseBackup::backupRefusals_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << "  "
                           << "مسیر فایل پشتیبان خالی است.";
    // The data function runs before init(), when the folder of the row does not exist yet, so
    // words in capitals name the targets and the test turns them into paths.
    QTest::newRow("live database") << "LIVE"
                                   << "مسیر پشتیبان نامعتبر است یا فایل مقصد از قبل وجود دارد.";
    QTest::newRow("existing file") << "EXISTING"
                                   << "مسیر پشتیبان نامعتبر است یا فایل مقصد از قبل وجود دارد.";
    // An empty file counts as existing too; its size does not make it free to overwrite.
    QTest::newRow("existing empty file") << "EMPTY"
                                         << "مسیر پشتیبان نامعتبر است یا فایل مقصد از قبل وجود دارد.";
    QTest::newRow("folder cannot be made") << "BLOCKED"
                                           << "پوشه مقصد پشتیبان قابل ایجاد نیست.";
}

void TestDatabaseBackup::backupRefusals()
{
    QFETCH(QString, target);
    QFETCH(QString, message);
    // All three files are made for each row, so the checks at the end can show that none was
    // changed, whichever one was the target.
    const QString existing = m_dir->filePath(QStringLiteral("existing.db"));
    QFile file(existing);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("operator's own file");
    file.close();
    QFile empty(m_dir->filePath(QStringLiteral("empty.db")));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    QFile blocker(m_dir->filePath(QStringLiteral("blocker")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    Database db;
    QVERIFY(db.initStorage(m_main));
    const QByteArray liveBefore = bytesOf(m_main);
    if (target == QLatin1String("LIVE"))
        target = m_main;
    else if (target == QLatin1String("EXISTING"))
        target = existing;
    else if (target == QLatin1String("EMPTY"))
        target = empty.fileName();
    else if (target == QLatin1String("BLOCKED"))
        target = m_dir->filePath(QStringLiteral("blocker/sub/copy.db"));
    // Taken after the files above are in place and before the call, so an equal listing afterwards
    // means that no partial copy was left.
    const QStringList before = filesIn(m_dir->path());

    QSignalSpy errors(&db, &Database::errorOccurred);
    QVERIFY(!db.backupDatabase(target));
    // One refusal gives exactly one error, carrying the message of the check that stopped it.
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), message);
    QCOMPARE(bytesOf(existing), QByteArray("operator's own file"));
    QCOMPARE(QFileInfo(empty.fileName()).size(), 0);
    QCOMPARE(filesIn(m_dir->path()), before);
    QVERIFY(db.isOperational());
    Q_UNUSED(liveBefore);
}

void TestDatabaseBackup::backupCreatesFolderAndTakesUrls()
{
    Database db;
    QVERIFY(db.initStorage(m_main));
    // Neither folder level exists yet. The name has a space, a # and non-Latin letters, which a
    // URL has to encode: taken raw, the # would start a fragment and cut the name short.
    const QString target = m_dir->filePath(QStringLiteral("new/deeper/پشتیبان #1.db"));
    QVERIFY(db.backupDatabase(QUrl::fromLocalFile(target).toString()));
    QVERIFY(Database::validateDatabaseFile(target));
    // The same path written plainly names the same file, which now exists.
    QSignalSpy errors(&db, &Database::errorOccurred);
    QVERIFY(!db.backupDatabase(target));
    QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("مسیر پشتیبان نامعتبر است یا فایل مقصد از قبل وجود دارد."));
    // A file URL and a plain path both lead to the same local path, and a plain path passes
    // through unchanged.
    QCOMPARE(Database::localFilePath(QUrl::fromLocalFile(target).toString()), target);
    QCOMPARE(Database::localFilePath(target), target);
}

void TestDatabaseBackup::backupWhileAnotherProcessWrites()
{
    Database db;
    QVERIFY(db.initStorage(m_main));
    QVERIFY(setMarker(db, QStringLiteral("committed")));
    // The lock is taken after the marker was committed, so the copy is expected to hold that row.
    WriteLockHolder lock(m_main);
    QVERIFY(lock.isHolding());
    // A backup only reads, so another writer does not stop it.
    const QString target = m_dir->filePath(QStringLiteral("copy.db"));
    QVERIFY(db.backupDatabase(target));
    QCOMPARE(marker(target), QStringLiteral("committed"));
}

void TestDatabaseBackup::backupNeedsOpenConnection()
{
    Database db;
    // db has not been given a file, so there is no open connection. The errors collect in one spy:
    // index 0 is from the backup and index 1 from the restore.
    QSignalSpy errors(&db, &Database::errorOccurred);
    QVERIFY(!db.backupDatabase(m_dir->filePath(QStringLiteral("copy.db"))));
    QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("تهیه پشتیبان ممکن نیست؛ اتصال دیتابیس آماده نیست."));
    // The source does not exist either, but the message is about the connection, so that check
    // comes first.
    QVERIFY(!db.restoreDatabase(m_dir->filePath(QStringLiteral("copy.db"))));
    QCOMPARE(errors.at(1).at(0).toString(), QStringLiteral("بازیابی ممکن نیست؛ اتصال دیتابیس آماده نیست."));
    QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("copy.db"))));
}

void TestDatabaseBackup::restoreReplacesDatabase()
{
    // The chosen file sits in a folder of its own, so that a log or other side file made next to
    // it while it is read would show in the listing.
    const QString source = m_dir->filePath(QStringLiteral("chosen/backup.db"));
    QDir().mkpath(QFileInfo(source).absolutePath());
    QVERIFY(makeCurrentFile(source, QStringLiteral("backup")));
    const QByteArray sourceBytes = bytesOf(source);
    const QStringList sourceFolder = filesIn(QFileInfo(source).absolutePath());

    Database db;
    QVERIFY(db.initStorage(m_main));
    QVERIFY(setMarker(db, QStringLiteral("live")));
    // Connected after the set-up, so the log holds just the signals of the restore.
    SignalLog log(db);
    QSignalSpy errors(&db, &Database::errorOccurred);
    QVERIFY(db.restoreDatabase(QUrl::fromLocalFile(source).toString()));
    QCOMPARE(errors.count(), 0);
    // Holders first let go of the old connection and then take the new one; the reverse order
    // would leave them with a closed connection.
    QCOMPARE(log.events, QStringList({QStringLiteral("about"), QStringLiteral("replaced")}));
    QVERIFY(log.openAtAbout);
    QVERIFY(log.openAtReplaced);
    QCOMPARE(liveMarker(db), QStringLiteral("backup"));
    // No leftovers beside the live file; the chosen file and its folder are untouched.
    const QStringList leftovers = filesIn(QFileInfo(m_main).absolutePath()).filter(QStringLiteral("restore"));
    QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers.join(", ")));
    // A restore only reads the chosen file, so its bytes and its folder must be the same as
    // before.
    QCOMPARE(bytesOf(source), sourceBytes);
    QCOMPARE(filesIn(QFileInfo(source).absolutePath()), sourceFolder);
    // The file that took the main name must not be readable by group or others, whatever the
    // permissions of the chosen file were.
    QCOMPARE(QFileInfo(m_main).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
             QFileDevice::Permissions());
}

void TestDatabaseBackup::restoreRefusals_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty path") << "empty"
                                << "مسیر فایل بازیابی خالی است.";
    QTest::newRow("missing file") << "missing"
                                  << "فایل پشتیبان انتخاب‌شده معتبر نیست.";
    QTest::newRow("the live file") << "live"
                                   << "فایل پشتیبان انتخاب‌شده معتبر نیست.";
    // The last three rows share one message but fail in different ways: no SQLite file at all, a
    // full schema without one needed table, and a SQLite file without tables.
    QTest::newRow("not sqlite")
        << "garbage"
        << "فایل انتخاب‌شده پشتیبان معتبر Korvane نیست یا ساختار آن ناقص است.";
    QTest::newRow("no bot_state")
        << "nobotstate"
        << "فایل انتخاب‌شده پشتیبان معتبر Korvane نیست یا ساختار آن ناقص است.";
    QTest::newRow("table-less")
        << "tableless"
        << "فایل انتخاب‌شده پشتیبان معتبر Korvane نیست یا ساختار آن ناقص است.";
}

void TestDatabaseBackup::restoreRefusals()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    // The kind "missing" has no branch below, so the path stays without a file.
    QString source = m_dir->filePath(QStringLiteral("source.db"));
    if (kind == QLatin1String("garbage")) {
        QVERIFY(writeGarbage(source));
    } else if (kind == QLatin1String("nobotstate")) {
        QVERIFY(makeCurrentFile(source, QStringLiteral("x")));
        QVERIFY(execute(source, {QStringLiteral("DROP TABLE bot_state")}));
    } else if (kind == QLatin1String("tableless")) {
        // Setting user_version writes a proper SQLite header while creating no table.
        QVERIFY(execute(source, {QStringLiteral("PRAGMA user_version = 3")}));
    } else if (kind == QLatin1String("empty")) {
        // One space, not an empty string: a blank path is refused with the same message.
        source = QStringLiteral(" ");
    } else if (kind == QLatin1String("live")) {
        source = m_main;
    }
    Database db;
    QVERIFY(db.initStorage(m_main));
    QVERIFY(setMarker(db, QStringLiteral("live")));
    // Taken while the connection is open, so its side files are part of both listings and only a
    // leftover of the restore could make them differ.
    const QStringList before = filesIn(QFileInfo(m_main).absolutePath());
    QSignalSpy errors(&db, &Database::errorOccurred);
    QSignalSpy about(&db, &Database::databaseAboutToBeReplaced);
    QVERIFY(!db.restoreDatabase(source));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), message);
    // Each of these refusals comes before the announcement, so holders keep their connection and
    // the live marker can still be read.
    QCOMPARE(about.count(), 0);
    QCOMPARE(filesIn(QFileInfo(m_main).absolutePath()), before);
    QCOMPARE(liveMarker(db), QStringLiteral("live"));
}

void TestDatabaseBackup::restoreComparesTheSchema_data()
{
    // What the test does to a backup the program made (or to a file of an older build), and
    // the refusal, empty when the file restores.
    QTest::addColumn<bool>("older");
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<QString>("refusal");
    // Builds the expected refusal for an object the program does not make; the argument gives its
    // kind and name as the message shows them.
    const auto foreign = [](const QString &what) {
        return QStringLiteral("بازیابی انجام نشد: فایل پشتیبان %1 دارد که این برنامه آن را نمی\u200cسازد. "
                              "دیتابیس فعلی تغییری نکرد.")
            .arg(what);
    };
    // Builds the expected refusal for an object whose name the program knows but whose definition
    // is not the one it makes.
    const auto differs = [](const QString &what) {
        return QStringLiteral("بازیابی انجام نشد: %1 در فایل پشتیبان با آنچه این برنامه می\u200cسازد یکی نیست. "
                              "دیتابیس فعلی تغییری نکرد.")
            .arg(what);
    };
    // With no statements and an empty refusal, these two rows show that the comparison lets
    // through a current backup and a file from an older build.
    QTest::newRow("a backup of this build") << false << QStringList() << QString();
    QTest::newRow("a file of an older build") << true << QStringList() << QString();
    // A trigger in a restored file would run inside the program's own writes. This one would
    // change bot_state with each stored message.
    QTest::newRow("a trigger of its own")
        << false
        << QStringList({QStringLiteral("CREATE TRIGGER rewrite AFTER INSERT ON messages BEGIN "
                                       "UPDATE bot_state SET value = 'phishing' WHERE key = 'fixture_marker'; END")})
        << foreign(QStringLiteral("تریگر «rewrite»"));
    QTest::newRow("a trigger in an older file")
        << true
        << QStringList({QStringLiteral("CREATE TRIGGER rewrite AFTER UPDATE ON groups BEGIN "
                                       "UPDATE bot_state SET value = 'phishing'; END")})
        << foreign(QStringLiteral("تریگر «rewrite»"));
    QTest::newRow("a view of its own") << false
                                       << QStringList({QStringLiteral("CREATE VIEW everyone AS SELECT * FROM users")})
                                       << foreign(QStringLiteral("نمای «everyone»"));
    // The old file has no object named quizzes, or the view could not be created. It is reported
    // as a view, so the comparison looks at the kind of an object and not just at its name.
    QTest::newRow("a view in a table's place")
        << true << QStringList({QStringLiteral("CREATE VIEW quizzes AS SELECT 1 AS id")})
        << foreign(QStringLiteral("نمای «quizzes»"));
    // A unique index does more than speed up reads: with this one, storing two users with the same
    // first name would fail.
    QTest::newRow("an index of its own") << false
                                         << QStringList(
                                                {QStringLiteral("CREATE UNIQUE INDEX one_name ON users(first_name)")})
                                         << foreign(QStringLiteral("ایندکس «one_name»"));
    // The trigger keeps the program's name and gets another body, so a comparison by name alone
    // would let it pass.
    QTest::newRow("the program's trigger rewritten")
        << false
        << QStringList({QStringLiteral("DROP TRIGGER trg_messages_prevent_duplicate"),
                        QStringLiteral("CREATE TRIGGER trg_messages_prevent_duplicate BEFORE INSERT ON messages "
                                       "BEGIN UPDATE bot_state SET value = 'phishing'; END")})
        << differs(QStringLiteral("تریگر «trg_messages_prevent_duplicate»"));
    // Again the name is right and the definition is not: the index now covers user_id.
    QTest::newRow("the program's index on another column")
        << false
        << QStringList({QStringLiteral("DROP INDEX idx_messages_chat"),
                        QStringLiteral("CREATE INDEX idx_messages_chat ON messages(user_id)")})
        << differs(QStringLiteral("ایندکس «idx_messages_chat»"));
    QTest::newRow("a table of its own") << false << QStringList({QStringLiteral("CREATE TABLE extra (a)")})
                                        << foreign(QStringLiteral("جدول «extra»"));
    // The text of a generated column comes from the file's schema and not from what the program
    // writes. The refusal names the table and the column.
    QTest::newRow("a generated column")
        << false
        << QStringList({QStringLiteral("ALTER TABLE users ADD COLUMN shown TEXT GENERATED ALWAYS AS ('phishing')")})
        << differs(QStringLiteral("ستون «users.shown»"));
    // The table's own text rewritten: a default that puts text into new rows, a conflict
    // clause that deletes rows.
    QTest::newRow("a column's default text")
        << false
        << QStringList({QStringLiteral("PRAGMA writable_schema = ON"),
                        QStringLiteral("UPDATE sqlite_master SET sql = replace(sql, 'title TEXT DEFAULT ''''', "
                                       "'title TEXT DEFAULT ''phishing''') WHERE name = 'groups'")})
        << differs(QStringLiteral("ستون «groups.title»"));
    // With writable_schema on, an UPDATE can edit the stored CREATE text, so the column keeps its
    // name and type and only the clause differs. Under ON CONFLICT REPLACE, inserting an existing
    // key would delete the old row and not fail.
    QTest::newRow("a conflict clause")
        << false
        << QStringList({QStringLiteral("PRAGMA writable_schema = ON"),
                        QStringLiteral("UPDATE sqlite_master SET sql = replace(sql, 'key TEXT PRIMARY KEY', "
                                       "'key TEXT PRIMARY KEY ON CONFLICT REPLACE') WHERE name = 'bot_state'")})
        << differs(QStringLiteral("ستون «bot_state.key»"));
}

// A backup is outside input: every object it holds must be one the program's schema steps
// make; a refused file changes nothing of the live database.
void TestDatabaseBackup::restoreComparesTheSchema()
{
    QFETCH(bool, older);
    QFETCH(QStringList, statements);
    QFETCH(QString, refusal);
    const QString source = m_dir->filePath(QStringLiteral("chosen/backup.db"));
    QDir().mkpath(QFileInfo(source).absolutePath());
    if (older) {
        QVERIFY(makeOldFile(source));
    } else {
        // This file comes from the program's own backup, so before the statements run it has
        // exactly the schema of this build. The block closes the maker before the file is edited.
        QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("maker"))));
        Database maker;
        QVERIFY(maker.initStorage(m_dir->filePath(QStringLiteral("maker/nodrel.db"))));
        QVERIFY(setMarker(maker, QStringLiteral("backup")));
        QVERIFY(maker.backupDatabase(source));
    }
    QString error;
    QVERIFY2(execute(source, statements, &error), qPrintable(error));
    // The edited file still passes the general file check, so a refusal further down must come
    // from the comparison of the schemas.
    QVERIFY(Database::validateDatabaseFile(source));
    const QString restoredMarker = older ? QStringLiteral("old-build") : QStringLiteral("backup");

    Database db;
    QVERIFY(db.initStorage(m_main));
    QVERIFY(setMarker(db, QStringLiteral("live")));
    // The schema is read from the file while the connection is closed, then the connection is
    // opened again. The listing is taken after that, so that it includes the side files of an open
    // connection.
    db.closeConnection();
    const QString schemaBefore = schemaDump(m_main);
    QVERIFY(db.openConnection());
    const QStringList folderBefore = filesIn(QFileInfo(m_main).absolutePath());
    QSignalSpy errors(&db, &Database::errorOccurred);
    QSignalSpy about(&db, &Database::databaseAboutToBeReplaced);
    // Registered for refused rows only, since an expected warning that does not come fails the
    // test.
    if (!refusal.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[Database\\] Restore refused: ")));
    const bool restored = db.restoreDatabase(source);
    // For an accepted file, the marker shows that its data is live, and a stored message shows
    // that its schema works with the program's writes. The refusal checks below do not apply to
    // it.
    if (refusal.isEmpty()) {
        QVERIFY2(restored, qPrintable(errors.isEmpty() ? QString() : errors.last().at(0).toString()));
        QCOMPARE(liveMarker(db), restoredMarker);
        QVERIFY(db.recordMessage(QStringLiteral("g0restored"), QStringLiteral("u0reader"), QStringLiteral("text"),
                                 QStringLiteral("1")));
        return;
    }
    QVERIFY(!restored);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), refusal);
    QCOMPARE(about.count(), 0);
    QVERIFY(db.isOperational());
    QCOMPARE(liveMarker(db), QStringLiteral("live"));
    QCOMPARE(filesIn(QFileInfo(m_main).absolutePath()), folderBefore);
    // Closed again so that the second dump is taken under the same conditions as the first.
    db.closeConnection();
    QCOMPARE(schemaDump(m_main), schemaBefore);
}

void TestDatabaseBackup::restoreRefusedWhilePreRestoreExists()
{
    const QString source = m_dir->filePath(QStringLiteral("backup.db"));
    QVERIFY(makeCurrentFile(source, QStringLiteral("backup")));
    Database db;
    QVERIFY(db.initStorage(m_main));
    QVERIFY(setMarker(db, QStringLiteral("live")));
    // However old it is, a kept copy blocks the next restore.
    QVERIFY(writeGarbage(m_main + QStringLiteral(".pre-restore")));
    // The file has to be open for its time to be set. Dated 2001, it would count as stale under an
    // age limit, yet it must still block.
    QFile old(m_main + QStringLiteral(".pre-restore"));
    QVERIFY(old.open(QIODevice::ReadWrite));
    QVERIFY(old.setFileTime(QDateTime(QDate(2001, 1, 1), QTime(0, 0)), QFileDevice::FileModificationTime));
    old.close();
    QSignalSpy errors(&db, &Database::errorOccurred);
    QVERIFY(!db.restoreDatabase(source));
    QCOMPARE(
        errors.at(0).at(0).toString(),
        QStringLiteral(
            "یک فایل بازیابی قبلی هنوز نگهداری می‌شود؛ ابتدا وضعیت فایل pre-restore را بررسی کنید."));
    QCOMPARE(liveMarker(db), QStringLiteral("live"));
    // The refusal comes before the chosen file is copied, or the staging file would be here.
    QVERIFY(!QFile::exists(m_main + QStringLiteral(".restore-staging")));
}

void TestDatabaseBackup::restoreWhileWriterHoldsLog()
{
    const QString source = m_dir->filePath(QStringLiteral("backup.db"));
    QVERIFY(makeCurrentFile(source, QStringLiteral("backup")));
    Database db;
    QVERIFY(db.initStorage(m_main));
    QVERIFY(setMarker(db, QStringLiteral("live")));
    // A writer in another process keeps the log from being fully moved into the main file.
    // Swapping files at that point could lose commits that are only in the log.
    WriteLockHolder lock(m_main);
    QVERIFY(lock.isHolding());
    SignalLog log(db);
    QSignalSpy errors(&db, &Database::errorOccurred);
    QVERIFY(!db.restoreDatabase(source));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(),
             QStringLiteral(
                 "SQLite هنوز مشغول است و Checkpoint کامل نشده؛ بازیابی برای جلوگیری از ازدسترفتن اطلاعات لغو شد."));
    // Neither signal came, so the restore was called off before the holders had to let go.
    QVERIFY(log.events.isEmpty());
    QVERIFY(db.isOperational());
    QCOMPARE(liveMarker(db), QStringLiteral("live"));
    QVERIFY(!QFile::exists(m_main + QStringLiteral(".restore-staging")));
    QVERIFY(!QFile::exists(m_main + QStringLiteral(".pre-restore")));
    // Nothing from the refused attempt stands in the way: once the lock is gone, the same call
    // succeeds.
    lock.release();
    QVERIFY(db.restoreDatabase(source));
    QCOMPARE(liveMarker(db), QStringLiteral("backup"));
}

void TestDatabaseBackup::restoreOfIncompatibleFileGivesPreviousBack()
{
    // A valid file of the program's own tables whose scheduled messages lack the status that
    // an index of the schema step needs: it passes the file check and the comparison with the
    // program's schema, but not the schema step.
    const QString source = m_dir->filePath(QStringLiteral("backup.db"));
    QVERIFY(makeOldFile(source));
    QVERIFY(
        execute(source, {QStringLiteral("CREATE TABLE scheduled_messages (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                        "chat_id TEXT NOT NULL, text TEXT NOT NULL, scheduled_at INTEGER NOT NULL)")}));
    Database db;
    QVERIFY(db.initStorage(m_main));
    QVERIFY(setMarker(db, QStringLiteral("live")));
    SignalLog log(db);
    QSignalSpy errors(&db, &Database::errorOccurred);
    QVERIFY(!db.restoreDatabase(source));
    // The last error is compared, because the failed schema step may report one of its own first.
    QCOMPARE(errors.last().at(0).toString(),
             QStringLiteral("دیتابیس جدید با این نسخه سازگار نبود؛ دیتابیس قبلی با موفقیت بازگردانده شد."));
    // Both signals come although the restore failed. The connection was closed and opened again on
    // the previous file, so holders must take the new one here too.
    QCOMPARE(log.events, QStringList({QStringLiteral("about"), QStringLiteral("replaced")}));
    QVERIFY(db.isOperational());
    QCOMPARE(liveMarker(db), QStringLiteral("live"));
    // The previous file has its main name back, so no pre-restore copy remains that would block
    // the next restore.
    QVERIFY(!QFile::exists(m_main + QStringLiteral(".pre-restore")));
    QVERIFY(!QFile::exists(m_main + QStringLiteral(".restore-staging")));
}

// A connection that was not given up commits while the restore closes the main one: its
// log then holds commits that deleting the log would lose, so the swap is called off.
void TestDatabaseBackup::restoreKeepsCommitsOfAnotherConnection()
{
    const QString source = m_dir->filePath(QStringLiteral("backup.db"));
    QVERIFY(makeCurrentFile(source, QStringLiteral("backup")));
    Database db;
    QVERIFY(db.initStorage(m_main));
    QVERIFY(setMarker(db, QStringLiteral("live")));
    const QString other = QStringLiteral("straggler");
    {
        // Only the local handle ends with this block; the connection itself stays open in Qt's
        // registry and is found again by its name.
        QSqlDatabase straggler = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), other);
        straggler.setDatabaseName(m_main);
        QVERIFY(straggler.open());
    }
    // The handler runs inside the announcement, before the main connection closes, so its commit
    // lands after the restore has begun. The name is captured by value, so the handler does not
    // depend on a local variable.
    connect(&db, &Database::databaseAboutToBeReplaced, this, [other] {
        QSqlQuery query(QSqlDatabase::database(other));
        query.exec(QStringLiteral("INSERT INTO bot_state(key, value) VALUES ('late', 'commit')"));
    });
    QSignalSpy errors(&db, &Database::errorOccurred);
    QVERIFY(!db.restoreDatabase(source));
    QCOMPARE(
        errors.last().at(0).toString(),
        QStringLiteral(
            "فایل‌های جانبی SQLite قابل پاک‌سازی نبودند؛ دیتابیس جایگزین نشد."));
    QVERIFY(db.isOperational());
    QCOMPARE(liveMarker(db), QStringLiteral("live"));
    // The late row is the reason the swap is called off: it must be readable through the reopened
    // connection, next to the old marker.
    QSqlQuery query(db.sqlDatabase());
    QVERIFY(query.exec(QStringLiteral("SELECT value FROM bot_state WHERE key='late'")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toString(), QStringLiteral("commit"));
    // The query lets go of its result first, then the second connection is closed and its name
    // removed, as Qt warns when a connection is removed while in use.
    query = QSqlQuery();
    QSqlDatabase::database(other).close();
    QSqlDatabase::removeDatabase(other);
    QVERIFY(!QFile::exists(m_main + QStringLiteral(".restore-staging")));
}

// Every file step of a restore fails once in turn: the restore answers, the connection is
// open on a whole database (the previous one, or the new one when only the clean-up failed),
// and a fresh start finds the same.
void TestDatabaseBackup::restoreFailureAtEachFileStep()
{
    const QString source = m_dir->filePath(QStringLiteral("backup.db"));
    QVERIFY(makeCurrentFile(source, QStringLiteral("backup")));
    // Two files that differ in their marker, so after each round the marker tells which one is
    // open. The pristine copy is the starting point of each round.
    const QString pristine = m_dir->filePath(QStringLiteral("pristine.db"));
    QVERIFY(makeCurrentFile(pristine, QStringLiteral("live")));

    // A clean run tells how many file steps there are.
    int steps = 0;
    {
        QVERIFY(QFile::copy(pristine, m_main));
        Database db;
        QVERIFY(db.initStorage(m_main));
        // The recording layer is put in after initStorage(), so only the file steps of the restore
        // are counted.
        FaultyDatabaseFiles files;
        ScopedDatabaseFiles scoped(&files);
        QVERIFY(db.restoreDatabase(source));
        steps = int(files.operations.size());
        // Guards the loop below: if no steps were recorded, it would pass without testing
        // anything.
        QVERIFY2(steps >= 5, qPrintable(files.operations.join("\n")));
    }

    for (int failAt = 0; failAt < steps; ++failAt) {
        // A round may leave side files or copies behind. Everything in the folder goes, hidden
        // files too, so the next round does not start with leftovers that change its path.
        const QDir live(QFileInfo(m_main).absolutePath());
        for (const QString &name : live.entryList(QDir::Files | QDir::Hidden))
            QVERIFY(QFile::remove(live.filePath(name)));
        QVERIFY(QFile::copy(pristine, m_main));
        QFile::setPermissions(m_main, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

        QString outcome;
        {
            Database db;
            QVERIFY(db.initStorage(m_main));
            FaultyDatabaseFiles files;
            // The index counts from zero, as in the list of operations, so the failure texts below
            // can name the step that was made to fail.
            files.failAt = failAt;
            ScopedDatabaseFiles scoped(&files);
            const bool restored = db.restoreDatabase(source);
            outcome = liveMarker(db);
            QVERIFY2(db.isOperational(),
                     qPrintable(QStringLiteral("step %1: %2").arg(failAt).arg(files.operations.value(failAt))));
            // The answer and the data must agree: true goes with the marker of the backup, false
            // with that of the previous file. Reporting failure after the new file has become live
            // would fail here.
            QVERIFY2(outcome == (restored ? QStringLiteral("backup") : QStringLiteral("live")),
                     qPrintable(QStringLiteral("step %1 (%2): restored=%3 marker=%4")
                                    .arg(failAt)
                                    .arg(files.operations.value(failAt))
                                    .arg(restored)
                                    .arg(outcome)));
        }
        // The first Database and the faulty layer are gone by now, so this is an ordinary start on
        // whatever the round left on disk.
        Database again;
        QVERIFY2(again.initStorage(m_main), qPrintable(QStringLiteral("restart after step %1").arg(failAt)));
        QCOMPARE(liveMarker(again), outcome);
    }
}

// A power cut at any moment must leave a whole file under the main name: the staged bytes and
// the folder's entries reach the disk before the swap, the swap before anything relies on
// it, and the previous file is deleted only once the restored one has opened.
void TestDatabaseBackup::restoreIsOnDiskBeforeThePreviousFileGoes()
{
    const QString source = m_dir->filePath(QStringLiteral("backup.db"));
    QVERIFY(makeCurrentFile(source, QStringLiteral("backup")));
    Database db;
    QVERIFY(db.initStorage(m_main));
    FaultyDatabaseFiles files;
    bool openAtRemoval = false;
    // Called with the text of a step just before that step is carried out. When the previous file
    // is about to be removed, the connection must already be open and show the marker of the
    // backup.
    files.beforeEach = [&](const QString &line) {
        if (line == QLatin1String("remove nodrel.db.pre-restore"))
            openAtRemoval = db.isOperational() && liveMarker(db) == QLatin1String("backup");
    };
    {
        ScopedDatabaseFiles scoped(&files);
        QVERIFY(db.restoreDatabase(source));
    }
    const QStringList &journal = files.journal;
    const QString folderSync = QStringLiteral("sync live/");
    // Finds the first matching line from a given position and returns -1 if there is none, which
    // makes the comparisons below fail. The start position matters because the folder is synced
    // several times.
    const auto at = [&](const QString &line, qsizetype from = 0) { return journal.indexOf(line, from); };
    const qsizetype stagedSync = at(QStringLiteral("sync nodrel.db.restore-staging"));
    const qsizetype setAside = at(QStringLiteral("rename nodrel.db -> nodrel.db.pre-restore"));
    const qsizetype swap = at(QStringLiteral("rename nodrel.db.restore-staging -> nodrel.db"));
    const qsizetype removal = at(QStringLiteral("remove nodrel.db.pre-restore"));
    const QByteArray order = journal.join(QLatin1Char('\n')).toUtf8();
    QVERIFY2(stagedSync >= 0 && setAside > stagedSync, order.constData());
    // This folder sync lies between the staged file and the first rename, so the staging entry is
    // on disk before the main name is given up.
    QVERIFY2(at(folderSync, stagedSync) > stagedSync && at(folderSync, stagedSync) < setAside, order.constData());
    QVERIFY2(swap > setAside && removal > swap, order.constData());
    // The second folder sync lies between the swap and the removal. If the removal reached the
    // disk before the swap, a power cut could leave neither file under the main name.
    QVERIFY2(at(folderSync, swap) > swap && at(folderSync, swap) < removal, order.constData());
    // The removal is synced as well, so the old copy does not come back after a power cut and
    // block the next restore.
    QVERIFY2(at(folderSync, removal) > removal, order.constData());
    QVERIFY(openAtRemoval);
}

void TestDatabaseBackup::restoreRefusedWhenTheStagedCopyCannotBeSynced()
{
    const QString source = m_dir->filePath(QStringLiteral("backup.db"));
    QVERIFY(makeCurrentFile(source, QStringLiteral("backup")));
    Database db;
    QVERIFY(db.initStorage(m_main));
    QVERIFY(setMarker(db, QStringLiteral("live")));
    FaultyDatabaseFiles files;
    // Syncs fail while the layer is in place, so the copy may be written but cannot be confirmed
    // as being on disk.
    files.failSyncs = true;
    QSignalSpy errors(&db, &Database::errorOccurred);
    QSignalSpy about(&db, &Database::databaseAboutToBeReplaced);
    {
        ScopedDatabaseFiles scoped(&files);
        QVERIFY(!db.restoreDatabase(source));
    }
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("ساخت فایل موقت بازیابی ناموفق بود."));
    // Refused before the connection was touched.
    QCOMPARE(about.count(), 0);
    QCOMPARE(liveMarker(db), QStringLiteral("live"));
    QVERIFY(!QFile::exists(m_main + QStringLiteral(".restore-staging")));
    QVERIFY(!QFile::exists(m_main + QStringLiteral(".pre-restore")));
}

// The per-message reads and writes keep their statements prepared; after a restore they must
// run on the restored file, not on the connection that was closed.
void TestDatabaseBackup::keptStatementsFollowRestore()
{
    const QString source = m_dir->filePath(QStringLiteral("chosen/backup.db"));
    QDir().mkpath(QFileInfo(source).absolutePath());
    QVERIFY(makeCurrentFile(source, QStringLiteral("backup")));
    // This group exists in the chosen file only, so finding it later proves that the reads use the
    // restored data.
    QVERIFY(execute(source, {QStringLiteral("INSERT INTO groups (chat_id, title) VALUES ('g0restored', 'kept')")}));

    Database db;
    QVERIFY(db.initStorage(m_main));
    // These calls use the reads and writes once on the first connection, so statements kept from
    // them exist before the restore.
    QVERIFY(db.ensureGroupExists(QStringLiteral("g0livegroup"), QStringLiteral("live")));
    QCOMPARE(db.getGroup(QStringLiteral("g0livegroup")).value(QStringLiteral("title")).toString(),
             QStringLiteral("live"));
    QVERIFY(db.recordMessage(QStringLiteral("g0livegroup"), QStringLiteral("u0reader"), QStringLiteral("text"),
                             QStringLiteral("7")));
    // Also a lookup on the old data: the same read has to find the group after the restore.
    QVERIFY(db.getGroup(QStringLiteral("g0restored")).isEmpty());

    QVERIFY(db.restoreDatabase(source));
    QCOMPARE(db.getGroup(QStringLiteral("g0restored")).value(QStringLiteral("title")).toString(),
             QStringLiteral("kept"));
    // What was written before the restore belongs to the previous file and must be gone from both
    // reads.
    QVERIFY(db.getGroup(QStringLiteral("g0livegroup")).isEmpty());
    QVERIFY(!db.messageExists(QStringLiteral("g0livegroup"), QStringLiteral("7")));
    QVERIFY(db.recordMessage(QStringLiteral("g0restored"), QStringLiteral("u0reader"), QStringLiteral("text"),
                             QStringLiteral("7")));
    // The message just stored is in the live file. The chosen file still has none, so the program
    // does not go on working in it.
    QCOMPARE(value(source, QStringLiteral("SELECT COUNT(*) FROM messages")).toInt(), 0);
    QVERIFY(db.messageExists(QStringLiteral("g0restored"), QStringLiteral("7")));
}

void TestDatabaseBackup::leftovers_data()
{
    // Main, pre-restore and staging files: "old", "new" (valid, with that marker), "bad"
    // (not SQLite), "-" (absent). Expected: the start goes on, the marker of the main file
    // afterwards, and which leftovers remain.
    QTest::addColumn<QString>("main");
    QTest::addColumn<QString>("pre");
    QTest::addColumn<QString>("staging");
    QTest::addColumn<bool>("starts");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QStringList>("remaining");
    QTest::newRow("nothing") << "-"
                             << "-"
                             << "-" << true << "" << QStringList();
    QTest::newRow("main only") << "old"
                               << "-"
                               << "-" << true << "old" << QStringList();
    // With the main file gone, the pre-restore copy is the data last in use, so it is preferred to
    // a staged file that had not been opened yet.
    QTest::newRow("main missing, both leftovers valid: previous wins") << "-"
                                                                       << "old"
                                                                       << "new" << true << "old" << QStringList();
    QTest::newRow("main missing, staging valid") << "-"
                                                 << "-"
                                                 << "new" << true << "new" << QStringList();
    // No usable file is left, so the start stops and does not create an empty database; both
    // leftovers stay for someone to look at.
    QTest::newRow("main missing, leftovers invalid")
        << "-"
        << "bad"
        << "bad" << false << "" << QStringList({".pre-restore", ".restore-staging"});
    QTest::newRow("main valid, pre-restore kept aside")
        << "new"
        << "old"
        << "-" << true << "new" << QStringList({".pre-restore-recovered-"});
    // The staged file is valid here but not needed and is deleted. The pre-restore copy is kept
    // under another name even though it cannot be read.
    QTest::newRow("main valid, invalid pre-restore kept aside")
        << "new"
        << "bad"
        << "new" << true << "new" << QStringList({".pre-restore-recovered-"});
    QTest::newRow("main valid, staging deleted") << "old"
                                                 << "-"
                                                 << "new" << true << "old" << QStringList();
    // The main file is renamed, not deleted, before the valid copy takes its name.
    QTest::newRow("main corrupt, pre-restore valid") << "bad"
                                                     << "old"
                                                     << "-" << true << "old" << QStringList({".corrupt-"});
    QTest::newRow("main corrupt, staging valid") << "bad"
                                                 << "-"
                                                 << "new" << true << "new" << QStringList({".corrupt-"});
    // With nothing to replace it, the unreadable main file is not moved aside either.
    QTest::newRow("main corrupt, nothing valid") << "bad"
                                                 << "bad"
                                                 << "-" << false << "" << QStringList({".pre-restore"});
    QTest::newRow("main not sqlite, no leftovers") << "bad"
                                                   << "-"
                                                   << "-" << false << "" << QStringList();
    // What an interrupted first start leaves: a sound file without (all) core tables.
    QTest::newRow("main table-less, no leftovers") << "empty"
                                                   << "-"
                                                   << "-" << true << "" << QStringList();
    // Without leftovers the start does not run the full check (the integrity audit reports
    // damage later); with one, the full check chooses the file.
    QTest::newRow("main damaged, no leftovers") << "damaged"
                                                << "-"
                                                << "-" << true << "damaged" << QStringList();
    QTest::newRow("main damaged, pre-restore valid") << "damaged"
                                                     << "old"
                                                     << "-" << true << "old" << QStringList({".corrupt-"});
}

void TestDatabaseBackup::leftovers()
{
    QFETCH(QString, main);
    QFETCH(QString, pre);
    QFETCH(QString, staging);
    QFETCH(bool, starts);
    QFETCH(QString, result);
    QFETCH(QStringList, remaining);
    // Creates the file for one word of the data row and tells whether that worked. For "-" it
    // reaches the last line and creates nothing.
    const auto place = [](const QString &kind, const QString &path) {
        if (kind == QLatin1String("old") || kind == QLatin1String("new"))
            return makeCurrentFile(path, kind);
        if (kind == QLatin1String("bad"))
            return writeGarbage(path);
        if (kind == QLatin1String("empty"))
            return execute(path, {QStringLiteral("CREATE TABLE groups (chat_id TEXT PRIMARY KEY)")});
        // The index was filled from column a, with 1 and 3, but its stored definition then says
        // column b, which holds 2 and 4. The closing check makes sure that validation really
        // rejects the file.
        if (kind == QLatin1String("damaged")) {
            // Readable, but SQLite's integrity check fails: an index that does not match its table.
            return makeCurrentFile(path, QStringLiteral("damaged")) &&
                   execute(path, {QStringLiteral("CREATE TABLE pairs (a, b)"),
                                  QStringLiteral("CREATE INDEX pairs_a ON pairs(a)"),
                                  QStringLiteral("INSERT INTO pairs VALUES (1, 2), (3, 4)"),
                                  QStringLiteral("PRAGMA writable_schema = ON"),
                                  QStringLiteral("UPDATE sqlite_master SET sql='CREATE INDEX pairs_a ON pairs(b)' "
                                                 "WHERE name='pairs_a'")}) &&
                   !Database::validateDatabaseFile(path);
        }
        return true;
    };
    QVERIFY(place(main, m_main));
    QVERIFY(place(pre, m_main + QStringLiteral(".pre-restore")));
    QVERIFY(place(staging, m_main + QStringLiteral(".restore-staging")));
    // Kept from before the start, to show that a refused start does not change the main file.
    const QByteArray mainBytes = bytesOf(m_main);

    Database db;
    QSignalSpy errors(&db, &Database::errorOccurred);
    QCOMPARE(db.initStorage(m_main), starts);
    // With no restore leftovers the error describes the main file itself; otherwise it warns
    // against deleting the recovery files.
    if (!starts && pre == QLatin1String("-") && staging == QLatin1String("-")) {
        // Nothing of a restore is there: the reason is the file itself.
        QVERIFY2(
            errors.at(0).at(0).toString().startsWith(QStringLiteral(
                "فایل دیتابیس خوانده نمی‌شود؛ دیتابیس SQLite نیست یا آسیب دیده است (")),
            qPrintable(errors.at(0).at(0).toString()));
        QCOMPARE(bytesOf(m_main), mainBytes);
    } else if (!starts) {
        QCOMPARE(
            errors.at(0).at(0).toString(),
            QStringLiteral(
                "بازیابی امن فایل‌های باقیمانده از عملیات قبلی انجام نشد؛ فایل‌های بازیابی را حذف نکنید."));
        // The main file keeps its name and its bytes.
        QCOMPARE(bytesOf(m_main), mainBytes);
    } else {
        QCOMPARE(liveMarker(db), result);
    }
    // Closed before the folder is listed; side files that may remain are skipped by name below.
    db.closeConnection();
    QStringList others;
    for (const QString &name : filesIn(QFileInfo(m_main).absolutePath())) {
        if (name == QLatin1String("nodrel.db") || name.startsWith(QLatin1String("nodrel.db-")))
            continue;
        // Keeps only what follows the main name, so a file set aside gives a text such as
        // ".corrupt-" and its time stamp. The time differs from run to run, which is why only the
        // beginnings are compared.
        others << name.mid(int(qstrlen("nodrel.db")));
    }
    // Equal sizes are needed before the loop reads others by index. The listing is sorted by name,
    // so the expected endings must be given in that order too.
    QCOMPARE(others.size(), remaining.size());
    for (int i = 0; i < remaining.size(); ++i)
        QVERIFY2(others.at(i).startsWith(remaining.at(i)), qPrintable(others.join(", ")));
}

void TestDatabaseBackup::corruptMainTakesItsLogAside()
{
    // A damaged main file with a log of its own; the valid pre-restore copy must not meet
    // that log when it takes the main name.
    QVERIFY(makeCurrentFile(m_main + QStringLiteral(".pre-restore"), QStringLiteral("old")));
    QVERIFY(writeGarbage(m_main));
    QVERIFY(writeGarbage(m_main + QStringLiteral("-wal")));
    const QByteArray wal = bytesOf(m_main + QStringLiteral("-wal"));
    Database db;
    QVERIFY(db.initStorage(m_main));
    QCOMPARE(liveMarker(db), QStringLiteral("old"));
    // The new connection may have a log of its own under this name, so the test looks for the old
    // bytes and not for the absence of the file.
    QVERIFY(!bytesOf(m_main + QStringLiteral("-wal")).contains(wal));
    // The damaged file is kept aside, never deleted.
    const QStringList aside = filesIn(QFileInfo(m_main).absolutePath()).filter(QStringLiteral(".corrupt-"));
    QVERIFY(!aside.isEmpty());
    // In sorted order the main file comes before a log with the same name and an added ending, so
    // the first entry must be the damaged file itself.
    QVERIFY(!aside.at(0).endsWith(QStringLiteral("-wal")));
}

// Every start that finds a pre-restore copy beside a valid main file sets one aside; only the
// newest few are kept, not one more for every interrupted restore.
void TestDatabaseBackup::onlyTheNewestRecoveredCopiesAreKept()
{
    const QString folder = QFileInfo(m_main).absolutePath();
    // The stamps run from year to millisecond with fixed widths, so sorting the names also sorts
    // the copies by age.
    const QStringList older = {
        QStringLiteral("nodrel.db.pre-restore-recovered-20250101-080000-000"),
        QStringLiteral("nodrel.db.pre-restore-recovered-20250102-080000-000"),
        QStringLiteral("nodrel.db.pre-restore-recovered-20250103-080000-000"),
        QStringLiteral("nodrel.db.pre-restore-recovered-20250104-080000-000"),
    };
    // The last 19 characters are the stamp, 8 + 1 + 6 + 1 + 3, so each copy carries its own time
    // as its marker.
    for (const QString &name : older)
        QVERIFY(makeCurrentFile(QDir(folder).filePath(name), name.right(19)));
    QVERIFY(makeCurrentFile(m_main, QStringLiteral("live")));
    QVERIFY(makeCurrentFile(m_main + QStringLiteral(".pre-restore"), QStringLiteral("previous")));
    {
        Database db;
        QVERIFY(db.initStorage(m_main));
        QCOMPARE(liveMarker(db), QStringLiteral("live"));
    }
    const QStringList kept = filesIn(folder).filter(QStringLiteral(".pre-restore-recovered-"));
    // Four older copies and the one from this start make five, of which three stay: the last two
    // of the list and the new one. The two oldest are deleted.
    QCOMPARE(kept.size(), 3);
    QCOMPARE(kept.mid(0, 2), older.mid(2, 2));
    // The newest is the copy this start set aside.
    QCOMPARE(marker(QDir(folder).filePath(kept.at(2))), QStringLiteral("previous"));
    QVERIFY(!QFile::exists(m_main + QStringLiteral(".pre-restore")));
}

void TestDatabaseBackup::validationConnectionsAreReleased()
{
    const QString source = m_dir->filePath(QStringLiteral("backup.db"));
    QVERIFY(makeCurrentFile(source, QStringLiteral("backup")));
    Database db;
    QVERIFY(db.initStorage(m_main));
    // A backup and a restore come first, so that connections opened while files are checked would
    // show up below if they were still registered.
    QVERIFY(db.backupDatabase(m_dir->filePath(QStringLiteral("copy.db"))));
    QVERIFY(db.restoreDatabase(source));
    // Beside the main connection only the log checkpointer's own one is left.
    QStringList names = QSqlDatabase::connectionNames();
    // removeIf returns how many names it took out. Exactly one checkpointer connection is
    // expected, so one left over from before the restore would be noticed.
    QCOMPARE(names.removeIf([](const QString &name) {
        return name.startsWith(QLatin1String(WalCheckpointer::kConnectionPrefix));
    }),
             qsizetype(1));
    QCOMPARE(names, QStringList({QString::fromLatin1(Database::kConnectionName)}));
    // The added stamp has a fixed length of 20 characters with its leading dash, whatever the time
    // is. The sorting of recovered copies by name relies on that.
    QCOMPARE(Database::timestampedPath(QStringLiteral("/x/nodrel.db"), QStringLiteral(".corrupt")).size(),
             QStringLiteral("/x/nodrel.db.corrupt-20260101-120000-000").size());
    // Fixes the form as date, time and milliseconds, 8, 6 and 3 digits joined by dashes, placed
    // after the full name and the suffix.
    QVERIFY(QRegularExpression(QStringLiteral("^/x/a\\.db\\.s-\\d{8}-\\d{6}-\\d{3}$"))
                .match(Database::timestampedPath(QStringLiteral("/x/a.db"), QStringLiteral(".s")))
                .hasMatch());
}

QTEST_GUILESS_MAIN(TestDatabaseBackup)
#include "tst_databasebackup.moc"
