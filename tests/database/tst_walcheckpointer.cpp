#include "base/clock.h"
#include "database/botsupport.h"
#include "database/database.h"
#include "database/vfsshim.h"
#include "database/walcheckpointer.h"
#include "support/database/databasefixtures.h"
#include "support/testenvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <limits>
#include <mutex>

using namespace DatabaseFixtures;

namespace {

// Messages written one commit each, as the pipeline writes them.
bool writeMessages(Database &db, int from, int count)
{
    QSqlQuery query(db.sqlDatabase());
    query.prepare(QStringLiteral("INSERT INTO messages (chat_id, user_id, message_type, message_id) "
                                 "VALUES ('g1', ?, 'text', ?)"));
    for (int i = from; i < from + count; ++i) {
        query.addBindValue(QStringLiteral("u%1").arg(i % 50));
        query.addBindValue(QString::number(i));
        if (!query.exec())
            return false;
    }
    return true;
}

// One message's claim in its own message work, as the pipeline records it.
bool recordInMessageWork(Database &db, int id)
{
    QString error;
    if (!db.beginMessageWork(true, &error))
        return false;
    const bool claimed = db.recordMessage(QStringLiteral("g0burst"), QStringLiteral("u0burst%1").arg(id % 50),
                                          QStringLiteral("text"), QString::number(id));
    return db.endMessageWork(&error) && claimed;
}

QVariant scalarOn(Database &db, const QString &sql)
{
    QSqlQuery query(db.sqlDatabase());
    return query.exec(sql) && query.next() ? query.value(0) : QVariant();
}

// The rounds come at the test's pace, but a commit of the main connection waits for the write
// lock as long as the program's do: a restart or a cut of a grown log holds it longer than the
// scaled tenth of a second on a loaded machine, and a commit that gave up then would fail the
// test, not the rounds.
bool waitForLocksAsTheProgramDoes(Database &db)
{
    return QSqlQuery(db.sqlDatabase()).exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(Database::kBusyTimeoutMs));
}

int checkpointerConnections()
{
    int count = 0;
    for (const QString &name : QSqlDatabase::connectionNames())
        count += name.startsWith(QLatin1String(WalCheckpointer::kConnectionPrefix)) ? 1 : 0;
    return count;
}

qint64 logSize(const QString &path)
{
    return QFileInfo(path + QStringLiteral("-wal")).size();
}

// Sets the time scale for the objects made in a scope, and back afterwards.
class ScopedTimeScale
{
public:
    explicit ScopedTimeScale(double factor) : m_saved(TimeScale::factor()) { TimeScale::setFactor(factor); }
    ~ScopedTimeScale() { TimeScale::setFactor(m_saved); }

private:
    double m_saved;
};

// SQLite's file layer, made the default while it lives, noting the thread of every cut of a
// log's file. Connections opened through it are closed before it goes.
class LogCuts : public Db::VfsShim
{
public:
    LogCuts() : VfsShim("korvane-log-cuts") { m_installed = install(true); }
    bool installed() const { return m_installed; }

    int truncate(File &file, sqlite3_int64 size) override
    {
        if (file.flags & SQLITE_OPEN_WAL) {
            const std::lock_guard<std::mutex> lock(m_lock);
            m_threads.append(QThread::currentThread());
        }
        return VfsShim::truncate(file, size);
    }
    QList<QThread *> threads() const
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        return m_threads;
    }

private:
    bool m_installed = false;
    mutable std::mutex m_lock;
    QList<QThread *> m_threads;
};

// A gate that a thread waits at until it is opened, telling those who wait for it that it is
// there; every wait ends at the latest after a generous deadline, so that a fault fails a check
// instead of hanging the run.
class Gate
{
public:
    // On the thread that is held.
    void pass()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        ++m_arrived;
        m_changed.notify_all();
        m_changed.wait_for(lock, std::chrono::seconds(60), [this] { return m_open; });
    }
    void open()
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_open = true;
        m_changed.notify_all();
    }
    // Waits until a thread is held at the gate.
    bool awaitArrival()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [this] { return m_arrived > 0; });
    }
    // Wakes a wait() to look at its condition again.
    void poke()
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_changed.notify_all();
    }
    template <typename Condition> bool wait(Condition condition)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(60), condition);
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = false;
    int m_arrived = 0;
};

// A thread held at each pass until it is let through once more, or for good.
class Turnstile
{
public:
    // On the thread that is held.
    void pass()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        const int mine = ++m_arrived;
        m_changed.notify_all();
        m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_open || m_released >= mine; });
    }
    // Waits until the thread has come to its count-th pass.
    bool awaitArrival(int count)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_arrived >= count; });
    }
    void releaseOne()
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        ++m_released;
        m_changed.notify_all();
    }
    void open()
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = false;
    int m_arrived = 0;
    int m_released = 0;
};

// SQLite's file layer, made the default while it lives: once armed, the first write to a log's
// file on the thread that armed it (a commit's frames, after its commit hook ran) waits in
// hold() until that returns.
class HeldLogWrite : public Db::VfsShim
{
public:
    HeldLogWrite() : VfsShim("korvane-held-log-write") { m_installed = install(true); }
    bool installed() const { return m_installed; }
    void arm(std::function<void()> hold)
    {
        m_hold = std::move(hold);
        m_owner = QThread::currentThread();
        m_armed = true;
    }

    int write(File &file, const void *buffer, int amount, sqlite3_int64 offset) override
    {
        if ((file.flags & SQLITE_OPEN_WAL) && QThread::currentThread() == m_owner && m_armed.exchange(false))
            m_hold();
        return VfsShim::write(file, buffer, amount, offset);
    }

private:
    bool m_installed = false;
    std::atomic<bool> m_armed{false};
    QThread *m_owner = nullptr;
    std::function<void()> m_hold;
};

// SQLite's file layer, made the default while it lives: once armed, the log checkpointer's next
// take of the write lock is held at the gate with the lock taken, as a loaded machine can keep
// that thread off the processor, until a begin on the thread that armed it finds the lock taken.
class HeldRoundLock : public Db::VfsShim
{
public:
    HeldRoundLock() : VfsShim("korvane-held-round-lock") { m_installed = install(true); }
    bool installed() const { return m_installed; }
    void arm()
    {
        m_owner = QThread::currentThread();
        m_armed = true;
    }
    // A begin of the arming thread found the lock taken while the round held it.
    bool met() const { return m_met; }
    Gate gate;

    int shmLock(File &file, int offset, int n, int flags) override
    {
        const int result = VfsShim::shmLock(file, offset, n, flags);
        // The write-ahead log's write lock is the index's first.
        if (offset != 0 || !(flags & SQLITE_SHM_LOCK) || !(flags & SQLITE_SHM_EXCLUSIVE))
            return result;
        if (result == SQLITE_OK && QThread::currentThread()->objectName() == QLatin1String("WalCheckpointer") &&
            m_armed.exchange(false)) {
            m_holding = true;
            gate.pass();
        } else if (result == SQLITE_BUSY && QThread::currentThread() == m_owner && m_holding) {
            m_met = true;
            gate.open();
        }
        return result;
    }

private:
    bool m_installed = false;
    std::atomic<bool> m_armed{false};
    std::atomic<bool> m_holding{false};
    std::atomic<bool> m_met{false};
    QThread *m_owner = nullptr;
};

} // namespace

class TestWalCheckpointer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void workerFoldsTheLogAndCommitsStartItOver();
    void messageWorkLeavesTheLogToTheRounds();
    void burstLogStartsOverAfterAPause();
    void mainConnectionFoldsAtItsLastResort();
    void logIsCutBackWhenItStartsOver();
    void roundsHoldANonstopBurstToTheBound();
    void killedMidBurstLosesNoCommit();
    void roundsRunOnTheTimer();
    void quietLogStopsTheTimerUntilACommit();
    void idleOnlyOnceEveryToldCommitIsIn();
    void windowsBeginWaitsOutTheRoundsBriefHold();
    void restoreWithCheckpointerRunning();
    void startRefusals_data();
    void startRefusals();
    void worksOnTheLogWithoutTheSchema();

private:
    TestEnvironment *m_env = nullptr;
    QTemporaryDir *m_dir = nullptr;
    QString m_main;
};

void TestWalCheckpointer::initTestCase()
{
    applyKorvaneApplicationNames();
    TimeScale::setFactor(0.01);
}

void TestWalCheckpointer::init()
{
    m_env = new TestEnvironment;
    m_dir = new QTemporaryDir;
    m_main = m_dir->filePath(QStringLiteral("nodrel.db"));
}

void TestWalCheckpointer::cleanup()
{
    delete m_dir;
    delete m_env;
}

// Thousands of commits leave the log to the checkpointer: the main connection no longer
// checkpoints at SQLite's 1,000 pages, the worker's round folds every frame into the file,
// the next commit starts the log over, and a clean close leaves the file whole on its own.
void TestWalCheckpointer::workerFoldsTheLogAndCommitsStartItOver()
{
    constexpr int kMessages = 3000;
    {
        // Rounds only when asked for, so that what the log holds is known.
        const ScopedTimeScale slow(1000);
        Database db;
        QVERIFY(db.initStorage(m_main));
        WalCheckpointer *checkpointer = db.walCheckpointer();
        QVERIFY(checkpointer && checkpointer->isRunning());
        QCOMPARE(checkpointerConnections(), 1);
        // The main connection keeps a bound of its own far above SQLite's default, never none.
        const int bound = scalarOn(db, QStringLiteral("PRAGMA wal_autocheckpoint")).toInt();
        QVERIFY2(bound > 1000, qPrintable(QString::number(bound)));

        QVERIFY(writeMessages(db, 0, kMessages));
        const int pageSize = scalarOn(db, QStringLiteral("PRAGMA page_size")).toInt();
        QVERIFY(logSize(m_main) > qint64(1000) * pageSize);
        QCOMPARE(checkpointer->rounds(), 0);

        const WalCheckpointer::Round round = checkpointer->checkpointNow();
        QVERIFY2(round.ok, qPrintable(round.error));
        QVERIFY(!round.busy);
        QVERIFY(round.logFrames > 1000);
        QCOMPARE(round.checkpointedFrames, round.logFrames);

        QVERIFY(writeMessages(db, kMessages, 1));
        const WalCheckpointer::Round after = checkpointer->checkpointNow();
        QVERIFY(after.ok);
        // Started over: a handful of frames for the one insert (more when its page splits or a
        // brought-forward round lands between), never the thousands of the first log.
        QVERIFY2(after.logFrames > 0 && after.logFrames < round.logFrames / 10,
                 qPrintable(QStringLiteral("%1 of %2").arg(after.logFrames).arg(round.logFrames)));
        QCOMPARE(after.checkpointedFrames, after.logFrames);
    }
    QCOMPARE(checkpointerConnections(), 0);
    QVERIFY(!QFileInfo::exists(m_main + QStringLiteral("-wal")));
    QCOMPARE(value(m_main, QStringLiteral("SELECT COUNT(*) FROM messages")).toInt(), kMessages + 1);
    QCOMPARE(value(m_main, QStringLiteral("SELECT message_id FROM messages ORDER BY id DESC LIMIT 1")).toString(),
             QString::number(kMessages));
    QVERIFY(Database::validateDatabaseFile(m_main));
}

// The message path never checkpoints by itself: thousands of messages leave every frame to
// the rounds, and the message after a round that copied them all starts the log over, the
// ones after it adding to it.
void TestWalCheckpointer::messageWorkLeavesTheLogToTheRounds()
{
    const ScopedTimeScale slow(1000);
    Database db;
    QVERIFY(db.initStorage(m_main));
    WalCheckpointer *checkpointer = db.walCheckpointer();
    QVERIFY(checkpointer && checkpointer->isRunning());
    int next = 0;
    const int pageSize = scalarOn(db, QStringLiteral("PRAGMA page_size")).toInt();
    while (logSize(m_main) < qint64(5000) * (pageSize + 24))
        QVERIFY(recordInMessageWork(db, next++));

    const WalCheckpointer::Round round = checkpointer->checkpointNow();
    QVERIFY2(round.ok, qPrintable(round.error));
    // Nothing was copied or started over behind the rounds' back.
    QVERIFY2(round.logFrames >= 5000, qPrintable(QString::number(round.logFrames)));
    QCOMPARE(round.checkpointedFrames, round.logFrames);
    // Two messages after that round: the first starts the log over, the second adds its
    // frames after the first's instead of the first's being folded behind the rounds' back
    // and the log started over once more.
    QVERIFY(recordInMessageWork(db, next++));
    QVERIFY(recordInMessageWork(db, next++));
    const WalCheckpointer::Round two = checkpointer->checkpointNow();
    QVERIFY(two.ok);
    QCOMPARE(two.checkpointedFrames, two.logFrames);
    QVERIFY(recordInMessageWork(db, next++));
    const WalCheckpointer::Round one = checkpointer->checkpointNow();
    QVERIFY(one.ok);
    QVERIFY2(one.logFrames > 0 && one.logFrames < 20, qPrintable(QString::number(one.logFrames)));
    QVERIFY2(two.logFrames * 2 >= one.logFrames * 3,
             qPrintable(QStringLiteral("two messages %1 frames, one %2").arg(two.logFrames).arg(one.logFrames)));
    QCOMPARE(scalarOn(db, QStringLiteral("SELECT COUNT(*) FROM messages WHERE chat_id = 'g0burst'")).toInt(), next);
}

// With the rounds on their timer, a burst of messages that never pauses leaves the log to
// them; once the writes pause the checkpointer goes quiet with every frame in the file, and
// the first message after the pause starts the log over.
void TestWalCheckpointer::burstLogStartsOverAfterAPause()
{
    Database db;
    QVERIFY(db.initStorage(m_main));
    WalCheckpointer *checkpointer = db.walCheckpointer();
    QVERIFY(checkpointer && checkpointer->isRunning());
    QVERIFY(waitForLocksAsTheProgramDoes(db));
    int next = 0;
    for (int burst = 0; burst < 2; ++burst) {
        const int before = checkpointer->rounds();
        // Until rounds ran while the messages went on, with at least 2,000 of them.
        for (int i = 0; i < 2000 || checkpointer->rounds() < before + 3; ++i)
            QVERIFY(recordInMessageWork(db, next++));
        // The rounds copy the burst's last frames at the machine's pace.
        QTRY_VERIFY_WITH_TIMEOUT(checkpointer->isIdle(), 30000);
        QVERIFY(recordInMessageWork(db, next++));
        const WalCheckpointer::Round after = checkpointer->checkpointNow();
        QVERIFY2(after.ok, qPrintable(after.error));
        QVERIFY2(after.logFrames > 0 && after.logFrames < 20, qPrintable(QString::number(after.logFrames)));
    }
    QCOMPARE(scalarOn(db, QStringLiteral("SELECT COUNT(*) FROM messages WHERE chat_id = 'g0burst'")).toInt(), next);
    db.closeConnection();
    QVERIFY(Database::validateDatabaseFile(m_main));
}

// A burst that a reader holds back grows the log far past its limit; once the rounds have copied
// it and the next commit starts it over, the file is cut back instead of keeping its size for the
// rest of the run. The cut is the checkpointer's, a step at a time: the commit that starts the log
// over (the window's, as often as not) frees none of the file's tail on its own thread.
void TestWalCheckpointer::logIsCutBackWhenItStartsOver()
{
    LogCuts cuts;
    QVERIFY(cuts.installed());
    Database db;
    QVERIFY(db.initStorage(m_main));
    WalCheckpointer *checkpointer = db.walCheckpointer();
    QVERIFY(checkpointer && checkpointer->isRunning());
    QVERIFY(waitForLocksAsTheProgramDoes(db));
    const QByteArray blob(64 * 1024, 'x');
    {
        // A reader keeps its snapshot: no round may copy the frames it still reads.
        QSqlDatabase reader = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reader"));
        reader.setDatabaseName(m_main);
        QVERIFY(reader.open());
        {
            QSqlQuery hold(reader);
            QVERIFY(hold.exec(QStringLiteral("BEGIN")));
            QVERIFY(hold.exec(QStringLiteral("SELECT COUNT(*) FROM bot_state")) && hold.next());
            QSqlQuery write(db.sqlDatabase());
            write.prepare(QStringLiteral("INSERT OR REPLACE INTO bot_state(key, value) VALUES (?, ?)"));
            for (int i = 0; logSize(m_main) < 2 * Database::kLogSizeLimitBytes; ++i) {
                write.addBindValue(QStringLiteral("burst_%1").arg(i % 400));
                write.addBindValue(QString::fromLatin1(blob));
                QVERIFY(write.exec());
            }
            QVERIFY(hold.exec(QStringLiteral("COMMIT")));
        }
        reader.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("reader"));
    QVERIFY(logSize(m_main) >= 2 * Database::kLogSizeLimitBytes);
    QTRY_VERIFY_WITH_TIMEOUT(checkpointer->isIdle(), 30000);
    const qint64 grown = logSize(m_main);
    QSqlQuery next(db.sqlDatabase());
    next.prepare(QStringLiteral("INSERT OR REPLACE INTO bot_state(key, value) VALUES ('after', ?)"));
    // While commits keep coming the cut waits for a round between them, so that no write meets
    // the write lock held for it: rounds held as each ends, a commit before each next one.
    {
        Turnstile roundEnds;
        std::atomic<bool> holding{true};
        const QMetaObject::Connection told = connect(
            checkpointer, &WalCheckpointer::checkpointed, checkpointer,
            [&] {
                if (holding)
                    roundEnds.pass();
            },
            Qt::DirectConnection);
        const qsizetype cutsBefore = cuts.threads().size();
        next.addBindValue(QStringLiteral("writing"));
        QVERIFY(next.exec());
        for (int round = 1; round <= 5; ++round) {
            QVERIFY(roundEnds.awaitArrival(round));
            next.addBindValue(QStringLiteral("writing %1").arg(round));
            QVERIFY(next.exec());
            roundEnds.releaseOne();
        }
        QVERIFY(roundEnds.awaitArrival(6));
        const qsizetype cutsWhileWriting = cuts.threads().size() - cutsBefore;
        holding = false;
        roundEnds.open();
        disconnect(told);
        QCOMPARE(cutsWhileWriting, qsizetype(0));
    }
    // The next commit starts the log over, unless the round its commit wakes is just then
    // moving the log's read marks; one of the next few does. The rounds then cut the file.
    for (int i = 0; i < 10 && logSize(m_main) > Database::kLogSizeLimitBytes; ++i) {
        next.addBindValue(QStringLiteral("burst %1").arg(i));
        QVERIFY(next.exec());
        QTRY_VERIFY_WITH_TIMEOUT(checkpointer->isIdle() || logSize(m_main) <= Database::kLogSizeLimitBytes, 30000);
    }
    QVERIFY2(logSize(m_main) <= Database::kLogSizeLimitBytes, qPrintable(QString::number(logSize(m_main))));
    // Each step freed at most its share of the file, none on this thread.
    const QList<QThread *> threads = cuts.threads();
    const qint64 steps =
        (grown - Database::kLogSizeLimitBytes + WalCheckpointer::kCutStepBytes - 1) / WalCheckpointer::kCutStepBytes;
    QVERIFY2(threads.size() >= steps, qPrintable(QString::number(threads.size())));
    QVERIFY(!threads.contains(QThread::currentThread()));
    // The log goes on from its start within the bound.
    next.addBindValue(QStringLiteral("cut"));
    QVERIFY(next.exec());
    QVERIFY(logSize(m_main) <= Database::kLogSizeLimitBytes);
    QCOMPARE(scalarOn(db, QStringLiteral("SELECT value FROM bot_state WHERE key = 'after'")).toString(),
             QStringLiteral("cut"));
    db.closeConnection();
    QVERIFY(Database::validateDatabaseFile(m_main));
}

// Should the rounds stop (here they never run) the main connection checkpoints by itself,
// but only at its last resort, a multiple of the log's bound; the log starts over there
// instead of growing further.
void TestWalCheckpointer::mainConnectionFoldsAtItsLastResort()
{
    constexpr int kBound = 300;
    const ScopedTimeScale slow(1000);
    Database db;
    QVERIFY(db.initStorage(m_main));
    WalCheckpointer *checkpointer = db.walCheckpointer();
    QCOMPARE(scalarOn(db, QStringLiteral("PRAGMA wal_autocheckpoint")).toInt(), checkpointer->lastResortPages());
    QVERIFY(checkpointer->lastResortPages() > WalCheckpointer::kLogBoundPages);
    checkpointer->setLogBoundPages(kBound);
    db.closeConnection();
    QVERIFY(db.openConnection());
    const int lastResort = checkpointer->lastResortPages();
    QCOMPARE(lastResort, kBound * WalCheckpointer::kLastResortFactor);
    QCOMPARE(scalarOn(db, QStringLiteral("PRAGMA wal_autocheckpoint")).toInt(), lastResort);

    const int pageSize = scalarOn(db, QStringLiteral("PRAGMA page_size")).toInt();
    int next = 0;
    // At least a frame a message, so three last resorts' worth of frames: the file stays at
    // about one last resort, reused from its start.
    qint64 largest = 0;
    while (next < 3 * lastResort) {
        QVERIFY(recordInMessageWork(db, next++));
        largest = qMax(largest, logSize(m_main));
    }
    QCOMPARE(checkpointer->rounds(), 0);
    // The log went past the rounds' bound, the main connection leaving it to them.
    QVERIFY2(largest > qint64(2 * kBound) * (pageSize + 24), qPrintable(QString::number(largest)));
    QVERIFY2(largest < qint64(lastResort + 50) * (pageSize + 24), qPrintable(QString::number(largest)));
    const WalCheckpointer::Round round = checkpointer->checkpointNow();
    QVERIFY(round.ok);
    QVERIFY2(round.logFrames < lastResort + 50, qPrintable(QString::number(round.logFrames)));
    QCOMPARE(scalarOn(db, QStringLiteral("SELECT COUNT(*) FROM messages WHERE chat_id = 'g0burst'")).toInt(), next);
}

// A round that finds the log at its bound starts it over even though the messages never
// pause, the message path handing it the write lock between two messages: the log starts over
// again and again while they go on, each time once it reached the bound, instead of growing
// until the main connection's last resort. (How often that happens, and how far past the bound
// it grows between two rounds, is the disk's pace, not asserted.)
void TestWalCheckpointer::roundsHoldANonstopBurstToTheBound()
{
    constexpr int kBound = 10000;
    // At the real time scale, so that the rounds copy at the disk's pace between two of them.
    const ScopedTimeScale real(1);
    Database db;
    QVERIFY(db.initStorage(m_main));
    WalCheckpointer *checkpointer = db.walCheckpointer();
    checkpointer->setLogBoundPages(kBound);
    db.closeConnection();
    QVERIFY(db.openConnection());
    // Told from the checkpointer's thread as each round ends.
    std::atomic<int> restarts{0};
    std::atomic<int> smallestRestarted{std::numeric_limits<int>::max()};
    const QMetaObject::Connection told = connect(
        checkpointer, &WalCheckpointer::checkpointed, checkpointer,
        [&](int logFrames, int, qint64, bool restarted) {
            if (!restarted)
                return;
            ++restarts;
            int smallest = smallestRestarted.load();
            while (logFrames < smallest && !smallestRestarted.compare_exchange_weak(smallest, logFrames)) {
            }
        },
        Qt::DirectConnection);
    int next = 0;
    // Until the rounds started the log over three times; never a pause between two messages.
    while (restarts.load() < 3 && next < 10 * kBound)
        QVERIFY(recordInMessageWork(db, next++));
    disconnect(told);
    // Once the burst pauses, a message begins the log again from its start. On a busy machine
    // the messages written while the last restart was told may still hold it, so the next
    // message and round are waited for rather than taken at once.
    WalCheckpointer::Round after;
    bool written = true;
    const auto messageThenRound = [&] {
        written = recordInMessageWork(db, next++);
        after = checkpointer->checkpointNow();
        return !written || !after.ok || after.logFrames < kBound;
    };
    QTRY_VERIFY_WITH_TIMEOUT(messageThenRound(), 30000);
    QVERIFY(written);
    QVERIFY2(after.ok, qPrintable(after.error));
    checkpointer->stop();
    // How often the rounds catch up with a burst that never pauses is the disk's pace against
    // the messages' (bench_pipeline measures it); what holds on any machine is that a restart
    // happens only once the log reached its bound.
    qInfo("%d restarts in %d messages", restarts.load(), next);
    if (restarts.load() > 0)
        QVERIFY2(smallestRestarted.load() >= kBound, qPrintable(QString::number(smallestRestarted.load())));
    QCOMPARE(scalarOn(db, QStringLiteral("SELECT COUNT(*) FROM messages WHERE chat_id = 'g0burst'")).toInt(), next);
    db.closeConnection();
    QVERIFY(Database::validateDatabaseFile(m_main));
}

// A process killed in the middle of a burst, its log large and half copied by the rounds,
// leaves a file that opens whole with every message it had committed.
void TestWalCheckpointer::killedMidBurstLosesNoCommit()
{
    QProcess burst;
    burst.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    burst.start(databaseHelperProgram(), {QStringLiteral("burst"), m_main});
    QVERIFY(burst.waitForStarted());
    int committed = 0;
    while (committed < 5000 && burst.state() == QProcess::Running) {
        if (!burst.canReadLine() && !burst.waitForReadyRead(30000))
            break;
        while (burst.canReadLine()) {
            const QByteArray line = burst.readLine().trimmed();
            QVERIFY2(line.startsWith("committed "), line.constData());
            committed = line.mid(10).toInt();
        }
    }
    QVERIFY2(committed >= 5000, qPrintable(QString::number(committed)));
    burst.kill();
    QVERIFY(burst.waitForFinished(30000));
    QCOMPARE(burst.exitStatus(), QProcess::CrashExit);
    // The log was left behind with frames the file does not hold yet.
    QVERIFY(logSize(m_main) > 0);

    Database db;
    QVERIFY(db.initStorage(m_main));
    const int found = scalarOn(db, QStringLiteral("SELECT COUNT(*) FROM messages WHERE chat_id = 'g0burst'")).toInt();
    QVERIFY2(found >= committed, qPrintable(QStringLiteral("%1 of %2").arg(found).arg(committed)));
    // One message's work at a time: never part of one.
    QCOMPARE(scalarOn(db, QStringLiteral("SELECT MAX(CAST(message_id AS INTEGER)) + 1 FROM messages "
                                         "WHERE chat_id = 'g0burst'"))
                 .toInt(),
             found);
    db.closeConnection();
    QVERIFY(Database::validateDatabaseFile(m_main));
}

void TestWalCheckpointer::roundsRunOnTheTimer()
{
    Database db;
    QVERIFY(db.initStorage(m_main));
    WalCheckpointer *checkpointer = db.walCheckpointer();
    QVERIFY(writeMessages(db, 0, 200));
    QTRY_VERIFY(checkpointer->rounds() >= 2);
    // Whatever the timer left, a round now finds every frame already in the file.
    const WalCheckpointer::Round round = checkpointer->checkpointNow();
    QVERIFY(round.ok);
    QCOMPARE(round.checkpointedFrames, round.logFrames);
    db.closeConnection();
    QVERIFY(!checkpointer->isRunning());
    QCOMPARE(checkpointerConnections(), 0);
    QVERIFY(db.openConnection());
    QVERIFY(checkpointer->isRunning());
    QCOMPARE(checkpointerConnections(), 1);
}

// With nothing written the timer stands still; a commit on the main connection starts it
// again, and it stops once more when the log has been folded. A checkpointer on a file with
// writes in flight never reports idle with frames left behind.
void TestWalCheckpointer::quietLogStopsTheTimerUntilACommit()
{
    Database db;
    QVERIFY(db.initStorage(m_main));
    WalCheckpointer *checkpointer = db.walCheckpointer();
    QVERIFY(checkpointer && checkpointer->isRunning());
    QTRY_VERIFY(checkpointer->isIdle());

    for (int burst = 0; burst < 3; ++burst) {
        QSignalSpy woke(checkpointer, &WalCheckpointer::idleChanged);
        const int before = checkpointer->rounds();
        QVERIFY(writeMessages(db, burst * 100, 100));
        QTRY_VERIFY(checkpointer->rounds() > before);
        QTRY_VERIFY(checkpointer->isIdle());
        QVERIFY(woke.count() >= 2);
        QCOMPARE(woke.first().first().toBool(), false);
        QCOMPARE(woke.last().first().toBool(), true);
        // Idle means folded: every frame is already in the file.
        const WalCheckpointer::Round round = checkpointer->checkpointNow();
        QVERIFY(round.ok);
        QCOMPARE(round.checkpointedFrames, round.logFrames);
    }

    // A connection started again after a close is woken by its commits as well.
    db.closeConnection();
    QVERIFY(db.openConnection());
    checkpointer = db.walCheckpointer();
    QTRY_VERIFY(checkpointer->isIdle());
    const int before = checkpointer->rounds();
    QVERIFY(writeMessages(db, 1000, 1));
    QTRY_VERIFY(checkpointer->rounds() > before);
    QTRY_VERIFY(checkpointer->isIdle());
}

// Idle is told only once every commit the main connection told is in the file. A commit told
// while the worker has not yet woken for it ends idle at once; one whose frames are still being
// written when the rounds look at the log keeps them going until the frames are in, so the first
// write after the pause starts the log over.
void TestWalCheckpointer::idleOnlyOnceEveryToldCommitIsIn()
{
    HeldLogWrite held;
    QVERIFY(held.installed());
    Database db;
    QVERIFY(db.initStorage(m_main));
    WalCheckpointer *checkpointer = db.walCheckpointer();
    QVERIFY(checkpointer && checkpointer->isRunning());
    QTRY_VERIFY_WITH_TIMEOUT(checkpointer->isIdle(), 30000);
    int next = 0;

    // The worker is held as it goes idle, before it can take the wake of the next commit.
    {
        Gate atIdle;
        std::atomic<bool> holding{true};
        const QMetaObject::Connection told = connect(
            checkpointer, &WalCheckpointer::idleChanged, checkpointer,
            [&](bool idle) {
                if (idle && holding.exchange(false))
                    atIdle.pass();
            },
            Qt::DirectConnection);
        QVERIFY(writeMessages(db, next, 50));
        next += 50;
        QVERIFY(atIdle.awaitArrival());
        QVERIFY(recordInMessageWork(db, next++));
        const bool idleAfterCommit = checkpointer->isIdle();
        atIdle.open();
        disconnect(told);
        QVERIFY(!idleAfterCommit);
    }
    QTRY_VERIFY_WITH_TIMEOUT(checkpointer->isIdle(), 30000);

    // A commit's frames held after its commit hook ran, while the rounds look at the log: they
    // go on until it is in (or, at fault, go idle without it).
    Gate rounds;
    const QMetaObject::Connection told = connect(
        checkpointer, &WalCheckpointer::checkpointed, checkpointer, [&] { rounds.poke(); }, Qt::DirectConnection);
    const int roundsBefore = checkpointer->rounds();
    bool idleWhileWriting = true;
    held.arm([&] {
        rounds.wait([&] { return checkpointer->isIdle() || checkpointer->rounds() >= roundsBefore + 5; });
        idleWhileWriting = checkpointer->isIdle();
    });
    {
        // Large enough that its frames alone are many more than one message's.
        QSqlQuery write(db.sqlDatabase());
        write.prepare(QStringLiteral("INSERT OR REPLACE INTO bot_state(key, value) VALUES ('held', ?)"));
        write.addBindValue(QString(256 * 1024, QLatin1Char('x')));
        QVERIFY(write.exec());
    }
    QVERIFY(!idleWhileWriting);
    QTRY_VERIFY_WITH_TIMEOUT(checkpointer->isIdle(), 30000);
    disconnect(told);
    QVERIFY(recordInMessageWork(db, next++));
    const WalCheckpointer::Round after = checkpointer->checkpointNow();
    QVERIFY2(after.ok, qPrintable(after.error));
    QVERIFY2(after.logFrames > 0 && after.logFrames < 20, qPrintable(QString::number(after.logFrames)));
    QCOMPARE(scalarOn(db, QStringLiteral("SELECT COUNT(*) FROM messages WHERE chat_id = 'g0burst'")).toInt(),
             next - 50);
    db.closeConnection();
    QVERIFY(Database::validateDatabaseFile(m_main));
}

// The round that finds the log quiet takes the write lock for two statements to see that no
// commit is still writing. A begin of the window's thread that waits for no other connection (an
// expired mute's lift, a burst of bridge lines) meets that hold and waits it out rather than skip
// its turn as it does for a worker's long write.
void TestWalCheckpointer::windowsBeginWaitsOutTheRoundsBriefHold()
{
    HeldRoundLock held;
    QVERIFY(held.installed());
    Database db;
    QVERIFY(db.initStorage(m_main));
    QVERIFY(waitForLocksAsTheProgramDoes(db));
    WalCheckpointer *checkpointer = db.walCheckpointer();
    QVERIFY(checkpointer && checkpointer->isRunning());
    QTRY_VERIFY_WITH_TIMEOUT(checkpointer->isIdle(), 30000);
    held.arm();
    QVERIFY(writeMessages(db, 0, 1));
    QVERIFY(held.gate.awaitArrival());
    {
        BotSql::ImmediateTransaction tick(db.sqlDatabase());
        const bool begun = tick.beginWithoutWait();
        QVERIFY(held.met());
        QVERIFY2(begun, qPrintable(tick.errorText()));
        QVERIFY(tick.commit());
    }
    QCOMPARE(scalarOn(db, QStringLiteral("PRAGMA busy_timeout")).toInt(), Database::kBusyTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(checkpointer->isIdle(), 30000);
    db.closeConnection();
}

// The checkpointer lets go of the file before the restore's own checkpoint and swap, and
// runs again on the restored file once the connection is replaced.
void TestWalCheckpointer::restoreWithCheckpointerRunning()
{
    const QString source = m_dir->filePath(QStringLiteral("backup.db"));
    QVERIFY(makeCurrentFile(source, QStringLiteral("backup")));
    Database db;
    QVERIFY(db.initStorage(m_main));
    WalCheckpointer *checkpointer = db.walCheckpointer();
    QVERIFY(writeMessages(db, 0, 500));
    QTRY_VERIFY(checkpointer->rounds() >= 1);
    bool runningAtReplaced = true;
    bool runningAtAbout = true;
    connect(&db, &Database::databaseAboutToBeReplaced, this, [&] { runningAtAbout = checkpointer->isRunning(); });
    connect(&db, &Database::databaseConnectionReplaced, this, [&] { runningAtReplaced = checkpointer->isRunning(); });
    QSignalSpy errors(&db, &Database::errorOccurred);

    QVERIFY(db.restoreDatabase(source));
    QCOMPARE(errors.count(), 0);
    QVERIFY(!runningAtAbout);
    QVERIFY(runningAtReplaced);
    QCOMPARE(checkpointerConnections(), 1);
    QCOMPARE(scalarOn(db, QStringLiteral("SELECT value FROM bot_state WHERE key='fixture_marker'")).toString(),
             QStringLiteral("backup"));
    QCOMPARE(scalarOn(db, QStringLiteral("SELECT COUNT(*) FROM messages")).toInt(), 0);

    // The restored file's log is folded by the restarted checkpointer.
    QVERIFY(writeMessages(db, 0, 50));
    const int before = checkpointer->rounds();
    QTRY_VERIFY(checkpointer->rounds() > before);
    const WalCheckpointer::Round round = checkpointer->checkpointNow();
    QVERIFY(round.ok);
    QCOMPARE(round.checkpointedFrames, round.logFrames);
    db.closeConnection();
    QCOMPARE(value(m_main, QStringLiteral("SELECT COUNT(*) FROM messages")).toInt(), 50);
    QCOMPARE(marker(m_main), QStringLiteral("backup"));
}

void TestWalCheckpointer::startRefusals_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("folder missing") << "missing/nodrel.db";
    QTest::newRow("rollback journal") << "journal.db";
}

void TestWalCheckpointer::startRefusals()
{
    QFETCH(QString, file);
    const QString path = m_dir->filePath(file);
    QVERIFY(execute(m_dir->filePath(QStringLiteral("journal.db")),
                    {QStringLiteral("CREATE TABLE t (x)"), QStringLiteral("INSERT INTO t VALUES (1)")}));
    WalCheckpointer checkpointer;
    QVERIFY(!checkpointer.start(path));
    QVERIFY(!checkpointer.isRunning());
    QCOMPARE(checkpointerConnections(), 0);
    QVERIFY(!checkpointer.checkpointNow().ok);
    checkpointer.stop();
    QVERIFY(!QFileInfo::exists(path + QStringLiteral("-wal")));
    QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("missing"))));
}

// The opening and the rounds never have SQLite read the schema (the start-up waits for the
// opening): a log file whose schema SQLite cannot read is opened and folded all the same.
void TestWalCheckpointer::worksOnTheLogWithoutTheSchema()
{
    QVERIFY(execute(m_main, {QStringLiteral("PRAGMA journal_mode = WAL"), QStringLiteral("CREATE TABLE t (x)"),
                             QStringLiteral("INSERT INTO t VALUES (1)"), QStringLiteral("PRAGMA writable_schema = ON"),
                             QStringLiteral("UPDATE sqlite_master SET sql = 'CREATE TABLE t (x' WHERE name = 't'")}));
    QString error;
    QVERIFY(!execute(m_main, {QStringLiteral("SELECT count(*) FROM t")}, &error));
    QVERIFY2(error.contains(QLatin1String("malformed")), qPrintable(error));
    WalCheckpointer checkpointer;
    QVERIFY(checkpointer.start(m_main));
    const WalCheckpointer::Round round = checkpointer.checkpointNow();
    QVERIFY2(round.ok, qPrintable(round.error));
    QVERIFY(!round.busy);
    QCOMPARE(round.checkpointedFrames, round.logFrames);
    checkpointer.stop();
}

QTEST_GUILESS_MAIN(TestWalCheckpointer)
#include "tst_walcheckpointer.moc"
