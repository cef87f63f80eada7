/*
 * Checks how a Database finds, creates, copies, opens and closes its SQLite file, and how it turns
 * rows and answer texts into comparable values. A typical test makes temporary folders, calls
 * initStorage, then looks at the files, the connection or the errorOccurred signal. Two helpers
 * put themselves in SQLite's file layer as the default VFS, one to see lock refusals and one to
 * see flushes. They must exist before the connection under test is opened, since a connection
 * keeps the VFS it was opened with, and must outlive it.
 */
#include "base/clock.h"
#include "database/database.h"
#include "database/vfsshim.h"
#include "support/database/databasefixtures.h"
#include "support/database/faultydatabasefiles.h"
#include "support/testenvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <sqlite3.h>
#include <sys/stat.h>

using namespace DatabaseFixtures;

// Gives only the nine permission bits: a regular file's 0100600 comes back as 0600. A path that
// cannot be read gives -1, which equals no mode, so a comparison with it fails.
int unixMode(const QString &path)
{
    // The word struct is needed here because the function stat hides the type of the same name.
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 0777);
}

// Runs code with the working directory set to dir, and back afterwards.
class WorkingDirectory
{
public:
    // The old folder is saved by the initializer before the body changes it. The setting belongs
    // to the whole process, so tests declare this object after the temporary folder, and the old
    // directory is back before that folder is deleted.
    explicit WorkingDirectory(const QString &dir) : m_saved(QDir::currentPath()) { QDir::setCurrent(dir); }
    ~WorkingDirectory() { QDir::setCurrent(m_saved); }

private:
    QString m_saved;
};

// The process's SQLite files through a shim that tells when the interface thread is refused the
// log's write lock (the lock another connection holds while it writes); nothing else changes.
class WriteLockRefusals
{
public:
    // The copy keeps the real layer's file size and its other functions, so only xOpen differs.
    // Registering with 1 makes it the default, which connections opened without a VFS name then
    // use. The constructing thread is taken as the interface thread, so build it in the thread
    // that will call initStorage.
    WriteLockRefusals()
    {
        s_self = this;
        s_thread = QThread::currentThread();
        m_real = sqlite3_vfs_find(nullptr);
        m_vfs = *m_real;
        m_vfs.zName = "korvane_test_lock_refusals";
        m_vfs.pAppData = m_real;
        m_vfs.xOpen = &WriteLockRefusals::open;
        sqlite3_vfs_register(&m_vfs, 1);
    }
    // Unregistering comes first, then the real layer is named as default again. Connections opened
    // through the shim must be closed by now, because SQLite keeps a pointer to m_vfs. Clearing
    // s_self keeps shmLock from touching a dead object.
    ~WriteLockRefusals()
    {
        sqlite3_vfs_unregister(&m_vfs);
        sqlite3_vfs_register(m_real, 1);
        s_self = nullptr;
    }

    // Blocks until the interface thread was refused the write lock once, or release() is called.
    void waitForRefusal()
    {
        std::unique_lock lock(m_mutex);
        // The predicate covers both a refusal that came before the wait began and a wake-up
        // without cause. m_refused never goes back to false, so a later call returns at once.
        m_changed.wait(lock, [this] { return m_refused; });
    }
    // Sets the same flag as a real refusal, so a waiting thread also goes on when the lock was
    // never refused.
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_refused = true;
        m_changed.notify_all();
    }

private:
    static int open(sqlite3_vfs *vfs, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
    {
        // The real layer must be given its own structure, not the shim's, hence the pointer kept
        // in pAppData.
        auto *real = static_cast<sqlite3_vfs *>(vfs->pAppData);
        const int rc = real->xOpen(real, name, file, flags, outFlags);
        // A failed open may leave no method table, and tables below version 2 have no xShmLock to
        // replace.
        if (rc != SQLITE_OK || !file->pMethods || file->pMethods->iVersion < 2)
            return rc;
        // The real table is const and shared between files, so a copy is changed instead. It is
        // made once for the process, from the first file that gets this far.
        std::call_once(s_methodsMade, [file] {
            s_realMethods = file->pMethods;
            s_methods = *file->pMethods;
            s_methods.xShmLock = &WriteLockRefusals::shmLock;
        });
        // shmLock forwards to s_realMethods, so only files that came with exactly that table may
        // get the copy; a file with another table keeps its own.
        if (file->pMethods == s_realMethods)
            file->pMethods = &s_methods;
        return rc;
    }
    // The real call is made first and its result is returned unchanged, so SQLite's busy handling
    // runs as it would without the shim. Only a refused exclusive request for the single lock at
    // offset 0, made by the interface thread, sets the flag.
    static int shmLock(sqlite3_file *file, int offset, int n, int flags)
    {
        const int rc = s_realMethods->xShmLock(file, offset, n, flags);
        // Offset 0 is the write lock of the log's index.
        if (rc == SQLITE_BUSY && offset == 0 && n == 1 && (flags & SQLITE_SHM_LOCK) && (flags & SQLITE_SHM_EXCLUSIVE) &&
            QThread::currentThread() == s_thread && s_self) {
            std::lock_guard lock(s_self->m_mutex);
            s_self->m_refused = true;
            s_self->m_changed.notify_all();
        }
        return rc;
    }

    // SQLite calls open and shmLock as plain functions without an object, so they reach the
    // instance through these statics. Hence only one instance may live at a time.
    static inline WriteLockRefusals *s_self = nullptr;
    static inline QThread *s_thread = nullptr;
    static inline std::once_flag s_methodsMade;
    static inline const sqlite3_io_methods *s_realMethods = nullptr;
    // Static, so that a file's method pointer does not depend on the life of one instance.
    static inline sqlite3_io_methods s_methods = {};
    sqlite3_vfs *m_real = nullptr;
    sqlite3_vfs m_vfs = {};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_refused = false;
};

// SQLite's file layer, made the default while it lives: the flushes of this thread's files and
// its first write to a log, in order ("journal", "file", "log write", "log").
class FileFlushes : public Db::VfsShim
{
public:
    FileFlushes() : VfsShim("korvane-file-flushes"), m_thread(QThread::currentThread()) { m_installed = install(true); }
    // Uninstalling happens here, while the overrides and the members they use still exist; in the
    // base destructor they would already be gone.
    ~FileFlushes() override { uninstall(); }
    bool installed() const { return m_installed; }
    QStringList events() const
    {
        const std::lock_guard lock(m_mutex);
        return m_events;
    }

    // The event is noted before the write is passed on. It is kept once, since a log gets many
    // writes and only the place of the first one among the flushes matters.
    int write(File &file, const void *buffer, int amount, sqlite3_int64 offset) override
    {
        if (file.flags & SQLITE_OPEN_WAL)
            note(QStringLiteral("log write"), true);
        return VfsShim::write(file, buffer, amount, offset);
    }
    // Flushes are noted every time, so two flushes of the journal give two entries. Files of other
    // kinds are flushed without a note.
    int sync(File &file, int flags) override
    {
        if (file.flags & SQLITE_OPEN_MAIN_JOURNAL)
            note(QStringLiteral("journal"), false);
        else if (file.flags & SQLITE_OPEN_MAIN_DB)
            note(QStringLiteral("file"), false);
        else if (file.flags & SQLITE_OPEN_WAL)
            note(QStringLiteral("log"), false);
        return VfsShim::sync(file, flags);
    }

private:
    // Calls from other threads are dropped before the list is touched, so their files cannot mix
    // into the order under test.
    void note(const QString &event, bool once)
    {
        if (QThread::currentThread() != m_thread)
            return;
        const std::lock_guard lock(m_mutex);
        if (!once || !m_events.contains(event))
            m_events.append(event);
    }

    QThread *m_thread;
    bool m_installed = false;
    mutable std::mutex m_mutex;
    QStringList m_events;
};

// Qt Test runs the private slots in the order of declaration, initTestCase first; a slot ending in
// _data fills the table for the slot of the same name. Database registers its connection under one
// fixed name, so a test lets one object go before it opens the next.
class TestDatabaseStorage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void relativeNameGoesIntoDataFolder();
    void existingFileIgnoresLegacy();
    void legacyFileAndLogAreCopied();
    void failedLegacyCopyLeavesNothing();
    void absoluteNameIsUsedAsIs();
    void columnsAddedWhileAnotherConnectionWrites();
    void storageFolderCannotBeCreated();
    void fileThatCannotOpen();
    void pragmasAreApplied();
    void switchToTheLogFlushes_data();
    void switchToTheLogFlushes();
    void secondOpenChangesNothing();
    void operationalProbe();
    void closeUnregistersConnection();

    void rowToJson_data();
    void rowToJson();
    void rowToJsonKeepsNamesAndNull();

    void normalizeAnswerText_data();
    void normalizeAnswerText();
};

void TestDatabaseStorage::initTestCase()
{
    applyKorvaneApplicationNames();
    // The factor holds for the whole process: a test that needs real durations has to set it and
    // put this value back.
    TimeScale::setFactor(0.01);
}

// The working directory is an empty folder, so there is no older file to copy and the database
// must be created. It has to appear in the data folder only, with file and folder closed to
// everyone but the owner.
void TestDatabaseStorage::relativeNameGoesIntoDataFolder()
{
    TestEnvironment env;
    QTemporaryDir work;
    WorkingDirectory cwd(work.path());
    Database db;
    QVERIFY(db.initStorage(QStringLiteral("nodrel.db")));
    const QString expected = QDir(env.appDataDir()).filePath(QStringLiteral("nodrel.db"));
    QCOMPARE(db.databasePath(), expected);
    QVERIFY(QFile::exists(expected));
    QVERIFY(!QFile::exists(work.filePath(QStringLiteral("nodrel.db"))));
    QCOMPARE(unixMode(expected), 0600);
    QCOMPARE(unixMode(env.appDataDir()), 0700);
}

// Both places hold a valid database and only the marker tells them apart. Reading "kept"
// afterwards shows that the file in the data folder was neither replaced nor overwritten.
void TestDatabaseStorage::existingFileIgnoresLegacy()
{
    TestEnvironment env;
    QTemporaryDir work;
    QDir().mkpath(env.appDataDir());
    const QString target = QDir(env.appDataDir()).filePath(QStringLiteral("nodrel.db"));
    QVERIFY(makeCurrentFile(target, QStringLiteral("kept")));
    QVERIFY(makeCurrentFile(work.filePath(QStringLiteral("nodrel.db")), QStringLiteral("legacy")));
    {
        WorkingDirectory cwd(work.path());
        Database db;
        QVERIFY(db.initStorage(QStringLiteral("nodrel.db")));
    }
    QCOMPARE(marker(target), QStringLiteral("kept"));
}

void TestDatabaseStorage::legacyFileAndLogAreCopied()
{
    TestEnvironment env;
    QTemporaryDir work;
    const QString legacy = work.filePath(QStringLiteral("nodrel.db"));
    QVERIFY(makeCurrentFile(legacy, QStringLiteral("legacy")));
    QFile shm(legacy + QStringLiteral("-shm"));
    QVERIFY(shm.open(QIODevice::WriteOnly));
    // These bytes are no real index. SQLite can rebuild that file from the log, so it is expected
    // to stay behind, and the list of operations below has no copy of it.
    shm.write("index");
    shm.close();
    QFile wal(legacy + QStringLiteral("-wal"));
    QVERIFY(wal.open(QIODevice::WriteOnly));
    wal.close();

    // No failure is set here, so the object serves as a record of the file operations and their
    // order.
    FaultyDatabaseFiles files;
    ScopedDatabaseFiles scoped(&files);
    {
        WorkingDirectory cwd(work.path());
        Database db;
        QVERIFY(db.initStorage(QStringLiteral("nodrel.db")));
    }
    QCOMPARE(files.operations, QStringList({QStringLiteral("copy nodrel.db -> nodrel.db"),
                                            QStringLiteral("copy nodrel.db-wal -> nodrel.db-wal")}));
    const QString target = QDir(env.appDataDir()).filePath(QStringLiteral("nodrel.db"));
    QCOMPARE(marker(target), QStringLiteral("legacy"));
    // The old files must all still be there: the move to the data folder is a copy.
    QVERIFY(QFile::exists(legacy));
    QVERIFY(QFile::exists(legacy + QStringLiteral("-wal")));
    QVERIFY(QFile::exists(legacy + QStringLiteral("-shm")));
}

// The database's copy is operation 0 and succeeds, the log's copy is operation 1 and fails. The
// copy already made must then be gone, or the next start would take a database without its log for
// the real one.
void TestDatabaseStorage::failedLegacyCopyLeavesNothing()
{
    TestEnvironment env;
    QTemporaryDir work;
    const QString legacy = work.filePath(QStringLiteral("nodrel.db"));
    QVERIFY(makeCurrentFile(legacy, QStringLiteral("legacy")));
    QFile wal(legacy + QStringLiteral("-wal"));
    QVERIFY(wal.open(QIODevice::WriteOnly));
    wal.close();
    // Read before the attempt, so that the comparison at the end shows the old file byte for byte
    // unchanged.
    const QByteArray legacyBytes = [&] {
        QFile f(legacy);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();

    FaultyDatabaseFiles files;
    files.failAt = 1; // the log's copy
    ScopedDatabaseFiles scoped(&files);
    WorkingDirectory cwd(work.path());
    Database db;
    QSignalSpy errors(&db, &Database::errorOccurred);
    QVERIFY(!db.initStorage(QStringLiteral("nodrel.db")));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(),
             QStringLiteral("انتقال دیتابیس قدیمی به پوشه امن برنامه ناموفق بود؛ فایل اصلی حفظ شده است."));
    QVERIFY(QDir(env.appDataDir()).entryList(QDir::Files).isEmpty());
    QFile f(legacy);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), legacyBytes);
    QVERIFY(!db.sqlDatabase().isValid());
}

// A full path bypasses the data folder completely: the folder is not even created.
void TestDatabaseStorage::absoluteNameIsUsedAsIs()
{
    TestEnvironment env;
    QTemporaryDir place;
    const QString path = place.filePath(QStringLiteral("elsewhere.db"));
    Database db;
    QVERIFY(db.initStorage(path));
    QCOMPARE(db.databasePath(), path);
    QVERIFY(!QFileInfo::exists(env.appDataDir()));
    QVERIFY(db.isOperational());
}

// A file of an older build gets its new columns in one transaction that waits for the write
// lock like every other write: begun as a read, it was refused at once whenever another
// connection (the log's checkpointer, another process) held the lock at that moment.
void TestDatabaseStorage::columnsAddedWhileAnotherConnectionWrites()
{
    QTemporaryDir place;
    const QString path = place.filePath(QStringLiteral("older.db"));
    {
        Database db;
        QVERIFY(db.initStorage(path));
        // Dropping the column makes the file look like one of an older build. The block then
        // closes this connection, so the next open goes through the shim and has the column to
        // add.
        QVERIFY(QSqlQuery(db.sqlDatabase()).exec(QStringLiteral("ALTER TABLE quizzes DROP COLUMN selection_mode")));
    }
    // The busy time-out as the program has it, so that the lock's release comes inside it.
    TimeScale::setFactor(1);
    // Puts the short factor back even when a failing check leaves the test early.
    const auto scale = qScopeGuard([] { TimeScale::setFactor(0.01); });
    WriteLockRefusals refusals;
    std::atomic<bool> held{false};
    bool released = false;
    // The writer takes the log's write lock, reports it through held, and commits only after the
    // interface thread has been refused once. That makes the collision certain instead of a matter
    // of timing.
    std::unique_ptr<QThread> writer(QThread::create([&] {
        sqlite3 *other = nullptr;
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &other, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
            sqlite3_exec(other, "BEGIN IMMEDIATE; CREATE TABLE other_write(x)", nullptr, nullptr, nullptr) ==
                SQLITE_OK) {
            held = true;
            held.notify_all();
            refusals.waitForRefusal();
            released = sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        }
        // Reached on failure too: if the open or the BEGIN fails, the interface thread would
        // otherwise wait for held forever.
        held = true;
        held.notify_all();
        sqlite3_close(other);
    }));
    writer->start();
    // Blocks while held is false, so initStorage starts only once the lock is taken.
    held.wait(false);

    Database db;
    QSignalSpy errors(&db, &Database::errorOccurred);
    // The first refusal lets the writer commit, and a later retry inside the busy time-out gets
    // the lock. An open that gives up at the first refusal returns false here.
    const bool opened = db.initStorage(path);
    // Must come before the wait and before any check that can return. Without a refusal the writer
    // would still be blocked, and it uses locals of this function by reference.
    refusals.release();
    QVERIFY(writer->wait());
    QVERIFY2(opened, qPrintable(errors.isEmpty() ? QString() : errors.first().first().toString()));
    // Written by the other thread without a lock; reading it is sound only after wait() has
    // returned.
    QVERIFY(released);
    QSqlQuery query(db.sqlDatabase());
    QVERIFY(query.exec(QStringLiteral("SELECT selection_mode FROM quizzes")));
    // The other connection's table shows that its transaction was committed as well.
    QVERIFY(query.exec(QStringLiteral("SELECT count(*) FROM other_write")) && query.next());
}

void TestDatabaseStorage::storageFolderCannotBeCreated()
{
    TestEnvironment env;
    // A regular file where the organisation folder should be.
    QFile blocker(env.dataHome() + QStringLiteral("/Korvane"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Database db;
    QSignalSpy errors(&db, &Database::errorOccurred);
    QVERIFY(!db.initStorage(QStringLiteral("nodrel.db")));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(
        errors.at(0).at(0).toString(),
        QStringLiteral("مسیر اختصاصی ذخیره‌سازی دیتابیس قابل ایجاد نیست."));
}

// Only the last error is examined, and only its beginning, so earlier signals and the wording
// after the colon are left open.
void TestDatabaseStorage::fileThatCannotOpen()
{
    TestEnvironment env;
    QTemporaryDir place;
    // SQLite does not create missing folders.
    const QString path = place.filePath(QStringLiteral("missing/p.db"));
    Database db;
    QSignalSpy errors(&db, &Database::errorOccurred);
    QVERIFY(!db.initStorage(path));
    QVERIFY(!errors.isEmpty());
    QVERIFY(errors.last().at(0).toString().startsWith(QStringLiteral("خطا در باز کردن دیتابیس: ")));
    QVERIFY(!db.isOperational());
}

// The switch to the log of a file with pages flushes its journal twice (between the page
// records and the header that counts them, and after); a new file has no page to record and is
// flushed once. Either way the file's header is on the disk before the log's first frame.
void TestDatabaseStorage::switchToTheLogFlushes_data()
{
    QTest::addColumn<bool>("withPages");
    QTest::addColumn<QStringList>("flushes");
    const QString journal = QStringLiteral("journal");
    const QString file = QStringLiteral("file");
    QTest::newRow("new file") << false << QStringList{journal, file};
    QTest::newRow("file with pages in a rollback journal") << true << QStringList{journal, journal, file};
}

void TestDatabaseStorage::switchToTheLogFlushes()
{
    QFETCH(bool, withPages);
    QFETCH(QStringList, flushes);
    TestEnvironment env;
    QTemporaryDir place;
    const QString path = place.filePath(QStringLiteral("p.db"));
    if (withPages)
        QVERIFY(
            execute(path, {QStringLiteral("CREATE TABLE kept (x)"), QStringLiteral("INSERT INTO kept VALUES (1)")}));
    // Created after the fixture has written its pages, so the fixture's own flushes are not
    // counted.
    FileFlushes layer;
    QVERIFY(layer.installed());
    {
        Database db;
        QVERIFY(db.initStorage(path));
        const QStringList events = layer.events();
        // With pages the events begin journal, journal, file, log write: the index is 3 and the
        // first three entries are compared. Requiring more than 0 rules out both -1, no log write
        // at all, and 0, a log write before any flush.
        const qsizetype firstLogWrite = events.indexOf(QStringLiteral("log write"));
        QVERIFY2(firstLogWrite > 0, qPrintable(events.join(", ")));
        QCOMPARE(events.mid(0, firstLogWrite), flushes);
    }
    // The row written under the rollback journal must survive the switch. The block above has
    // closed the database before it is read again.
    if (withPages)
        QCOMPARE(value(path, QStringLiteral("SELECT x FROM kept")).toInt(), 1);
}

// Most of these settings belong to a connection and not to the file, so they are read through the
// Database's own connection. The busy time-out is compared in scaled form because initTestCase
// shortens durations.
void TestDatabaseStorage::pragmasAreApplied()
{
    TestEnvironment env;
    QTemporaryDir place;
    Database db;
    QVERIFY(db.initStorage(place.filePath(QStringLiteral("p.db"))));
    QSqlQuery query(db.sqlDatabase());
    const QList<QPair<QString, QString>> expected = {
        {QStringLiteral("foreign_keys"), QStringLiteral("1")},
        {QStringLiteral("journal_mode"), QStringLiteral("wal")},
        {QStringLiteral("synchronous"), QStringLiteral("1")},
        {QStringLiteral("temp_store"), QStringLiteral("2")},
        {QStringLiteral("cache_size"), QStringLiteral("-20000")},
        {QStringLiteral("busy_timeout"), QString::number(TimeScale::scaled(10000))},
    };
    for (const auto &[pragma, value] : expected) {
        QVERIFY(query.exec(QStringLiteral("PRAGMA ") + pragma));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toString(), value);
    }
}

void TestDatabaseStorage::secondOpenChangesNothing()
{
    TestEnvironment env;
    QTemporaryDir place;
    Database db;
    QVERIFY(db.initStorage(place.filePath(QStringLiteral("p.db"))));
    QSqlQuery query(db.sqlDatabase());
    QVERIFY(query.exec(QStringLiteral("PRAGMA cache_size = -123")));
    // A second open that applied the settings again, or made a new connection, would bring back
    // -20000 in place of -123.
    QVERIFY(db.openConnection());
    QVERIFY(query.exec(QStringLiteral("PRAGMA cache_size")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toInt(), -123);
}

void TestDatabaseStorage::operationalProbe()
{
    Database never;
    // Any Qt warning fails the test, so the probe of a Database that was never opened must answer
    // false without provoking one.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    QVERIFY(!never.isOperational());
}

void TestDatabaseStorage::closeUnregistersConnection()
{
    TestEnvironment env;
    QTemporaryDir place;
    Database db;
    QVERIFY(db.initStorage(place.filePath(QStringLiteral("p.db"))));
    QVERIFY(QSqlDatabase::contains(QString::fromLatin1(Database::kConnectionName)));
    db.closeConnection();
    QVERIFY(!QSqlDatabase::contains(QString::fromLatin1(Database::kConnectionName)));
    QVERIFY(!db.sqlDatabase().isValid());
    QVERIFY(!db.isOperational());
    // Closing twice must do no harm, and openConnection must work afterwards without another
    // initStorage, so the path has to outlast the close.
    db.closeConnection();
    QVERIFY(db.openConnection());
    QVERIFY(db.isOperational());
}

// The integers sit around the limits of number types. 1767225600 still fits a signed 32-bit
// integer and 4102444800 does not; 9007199254740993 is 2^53 + 1, which a double would round to
// 9007199254740992. NULL is expected as an empty string, not as a JSON null.
void TestDatabaseStorage::rowToJson_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QJsonValue>("expected");
    QTest::newRow("small integer") << "42" << QJsonValue(42);
    QTest::newRow("negative") << "-7" << QJsonValue(-7);
    QTest::newRow("present-day unix time") << "1767225600" << QJsonValue(qint64(1767225600));
    QTest::newRow("after 2038") << "4102444800" << QJsonValue(qint64(4102444800));
    QTest::newRow("large id") << "9007199254740993" << QJsonValue(qint64(9007199254740993));
    QTest::newRow("int64 minimum") << "-9223372036854775808" << QJsonValue(std::numeric_limits<qint64>::min());
    QTest::newRow("real") << "2.5" << QJsonValue(2.5);
    QTest::newRow("text") << "'سلام'" << QJsonValue(QStringLiteral("سلام"));
    QTest::newRow("digits as text") << "'0012'" << QJsonValue(QStringLiteral("0012"));
    QTest::newRow("null") << "NULL" << QJsonValue(QString());
}

void TestDatabaseStorage::rowToJson()
{
    QFETCH(QString, expression);
    QFETCH(QJsonValue, expected);
    TestEnvironment env;
    QTemporaryDir place;
    Database db;
    QVERIFY(db.initStorage(place.filePath(QStringLiteral("p.db"))));
    QSqlQuery query(db.sqlDatabase());
    QVERIFY(query.exec(QStringLiteral("SELECT %1 AS v").arg(expression)));
    QVERIFY(query.next());
    const QJsonValue actual = Database::rowToJson(query).value(QStringLiteral("v"));
    // Checked first so that the text '0012' cannot pass as a number, nor a number as text.
    QCOMPARE(actual.type(), expected.type());
    // Whole numbers are compared as 64-bit integers, which keeps the last digit of 2^53 + 1. For
    // 2.5, toInteger falls back to 0, the two sides differ, and the values are compared as they
    // are.
    if (expected.isDouble() && expected.toDouble() == double(expected.toInteger()))
        QCOMPARE(actual.toInteger(), expected.toInteger());
    else
        QCOMPARE(actual, expected);
}

// Two columns share the name a: the later value, 2, replaces the 1, and the object has one key for
// both.
void TestDatabaseStorage::rowToJsonKeepsNamesAndNull()
{
    TestEnvironment env;
    QTemporaryDir place;
    Database db;
    QVERIFY(db.initStorage(place.filePath(QStringLiteral("p.db"))));
    QSqlQuery query(db.sqlDatabase());
    QVERIFY(query.exec(QStringLiteral("SELECT 1 AS a, 'x' AS b, 2 AS a")));
    QVERIFY(query.next());
    const QJsonObject row = Database::rowToJson(query);
    QCOMPARE(row.keys(), QStringList({QStringLiteral("a"), QStringLiteral("b")}));
    QCOMPARE(row.value(QStringLiteral("a")).toInteger(), 2);
}

// In the first row the outer blanks go, the inner run of three becomes one blank, the Arabic kaf
// U+0643 becomes U+06A9 and the Persian digits become 123. Joiners vanish without leaving a blank,
// so a word written with them stays one word.
void TestDatabaseStorage::normalizeAnswerText_data()
{
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("expected");
    QTest::newRow("persian digits, kaf, blanks") << QStringLiteral("  \u0643\u062A\u0627\u0628   \u06F1\u06F2\u06F3  ")
                                                 << QStringLiteral("\u06A9\u062A\u0627\u0628 123");
    QTest::newRow("arabic-indic digits") << QStringLiteral("\u0661\u0660") << QStringLiteral("10");
    QTest::newRow("joiners removed") << QStringLiteral("\u0645\u06CC\u200C\u0631\u0648\u200D\u0645")
                                     << QStringLiteral("\u0645\u06CC\u0631\u0648\u0645");
    QTest::newRow("arabic yeh and teh marbuta") << QStringLiteral("\u0639\u0644\u064A \u0645\u062F\u0631\u0633\u0629")
                                                << QStringLiteral("\u0639\u0644\u06CC \u0645\u062F\u0631\u0633\u0647");
    QTest::newRow("alef forms") << QStringLiteral("\u0623\u0625\u0622") << QStringLiteral("\u0627\u0627\u0627");
    QTest::newRow("case and tabs") << QStringLiteral("Hello\t\tWORLD\n") << QStringLiteral("hello world");
    QTest::newRow("empty") << QString() << QString();
}

void TestDatabaseStorage::normalizeAnswerText()
{
    QFETCH(QString, written);
    QFETCH(QString, expected);
    QCOMPARE(Database::normalizeAnswerText(written), expected);
}

// Runs the tests under a QCoreApplication, so no display is needed. The include after it brings in
// the generated code that Q_OBJECT needs for a class defined in a source file.
QTEST_GUILESS_MAIN(TestDatabaseStorage)
#include "tst_databasestorage.moc"
