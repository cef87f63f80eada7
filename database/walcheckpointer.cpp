#include "walcheckpointer.h"

#include "base/clock.h"
#include "briefwritehold.h"
#include "statementrows.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <sqlite3.h>

namespace {

// Before a hand-over: at most this many passive rounds back to back, until one finds fewer
// than kFewFrames frames written since the one before.
constexpr int kCatchUpRounds = 3;
constexpr int kFewFrames = 500;

// The header's file format versions (its bytes 18 and 19) are 2 for a file in write-ahead-log
// mode; switching the mode rewrites them in the file itself, never only in the log.
bool inLogMode(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = file.read(20);
    return header.size() == 20 && header.startsWith(QByteArrayLiteral("SQLite format 3\0")) && header[18] == 2 &&
           header[19] == 2;
}

// One checkpoint of the main file's log, through SQLite's call rather than the pragma, which reads
// the whole schema first on a connection that has not. A round that meets a lock held elsewhere
// is busy, not failed, as the pragma answers it.
struct LogCheckpoint
{
    bool ok = false;
    bool busy = false;
    int logFrames = -1;
    int checkpointedFrames = -1;
    QString error;
};

LogCheckpoint checkpointLog(sqlite3 *handle, int mode)
{
    LogCheckpoint done;
    if (!handle) {
        done.error = QStringLiteral("no connection");
        return done;
    }
    const int result = sqlite3_wal_checkpoint_v2(handle, "main", mode, &done.logFrames, &done.checkpointedFrames);
    done.ok = result == SQLITE_OK || result == SQLITE_BUSY;
    done.busy = result == SQLITE_BUSY;
    if (!done.ok)
        done.error = QString::fromUtf8(sqlite3_errmsg(handle));
    return done;
}

} // namespace

WalCheckpointer::WalCheckpointer(QObject *parent) : QObject(parent)
{
}

WalCheckpointer::~WalCheckpointer()
{
    stop();
}

bool WalCheckpointer::start(const QString &path)
{
    if (m_thread)
        return true;
    m_connectionName = QString::fromLatin1(kConnectionPrefix) + QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_rounds = 0;
    m_idle = false;
    m_wakePosted = false;
    m_handOver = HandOver::None;
    m_handOverWanted = false;
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("WalCheckpointer"));
    m_context = new QObject;
    m_context->moveToThread(m_thread);
    // Deferred deletions of a thread are carried out as it finishes.
    connect(m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    m_thread->start();

    bool opened = false;
    const int bound = m_logBoundPages;
    const qint64 sizeLimit = m_logSizeLimit;
    QMetaObject::invokeMethod(
        m_context,
        [this, &opened, path, bound, sizeLimit] {
            m_roundBoundPages = bound;
            m_roundSizeLimit = sizeLimit;
            opened = openOnWorker(path);
        },
        Qt::BlockingQueuedConnection);
    if (!opened) {
        endThread();
        return false;
    }
    emit runningChanged();
    return true;
}

void WalCheckpointer::stop()
{
    if (!m_thread)
        return;
    QMetaObject::invokeMethod(
        m_context, [this] { closeOnWorker(); }, Qt::BlockingQueuedConnection);
    endThread();
    emit runningChanged();
}

WalCheckpointer::Round WalCheckpointer::checkpointNow()
{
    Round round;
    if (!m_thread) {
        round.error = QStringLiteral("not running");
        return round;
    }
    QMetaObject::invokeMethod(
        m_context, [this, &round] { round = runRound(true); }, Qt::BlockingQueuedConnection);
    return round;
}

void WalCheckpointer::noteCommit()
{
    ++m_commits;
    // One wake in the queue at a time: a stream of commits posts no stream of events.
    if (m_context && !m_wakePosted.exchange(true))
        QMetaObject::invokeMethod(
            m_context, [this] { wakeOnWorker(); }, Qt::QueuedConnection);
}

bool WalCheckpointer::handOver()
{
    if (!m_handOverWanted.load(std::memory_order_acquire))
        return false;
    std::unique_lock<std::mutex> lock(m_handOverLock);
    if (m_handOver != HandOver::Wanted)
        return false;
    m_handOver = HandOver::Taken;
    m_handOverChanged.notify_all();
    // The worker ends what it took in any case, so this wait ends.
    m_handOverChanged.wait(lock, [this] { return m_handOver == HandOver::Done; });
    m_handOver = HandOver::None;
    m_handOverWanted.store(false, std::memory_order_release);
    return true;
}

bool WalCheckpointer::awaitHandOverOnWorker()
{
    std::unique_lock<std::mutex> lock(m_handOverLock);
    // The message path has not yet taken back the last one.
    if (m_handOver != HandOver::None)
        return false;
    m_handOver = HandOver::Wanted;
    m_handOverWanted.store(true, std::memory_order_release);
    const bool taken = m_handOverChanged.wait_for(lock, std::chrono::milliseconds(TimeScale::scaled(kHandOverWaitMs)),
                                                  [this] { return m_handOver == HandOver::Taken; });
    if (!taken) {
        m_handOver = HandOver::None;
        m_handOverWanted.store(false, std::memory_order_release);
    }
    return taken;
}

void WalCheckpointer::finishHandOverOnWorker()
{
    const std::lock_guard<std::mutex> lock(m_handOverLock);
    m_handOver = HandOver::Done;
    m_handOverChanged.notify_all();
}

void WalCheckpointer::endThread()
{
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    m_context = nullptr; // deleted as its thread finished
}

bool WalCheckpointer::openOnWorker(const QString &path)
{
    bool ok = false;
    QString failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
        db.setDatabaseName(path);
        // A file in another mode has no log to fold. The mode is read from the file's header, as
        // SQLite reads it: asked of SQLite, it reads the whole schema first, which this
        // connection needs for nothing and the opening's caller (the start-up, before the
        // window) waited for.
        if (!inLogMode(path)) {
            failure = QStringLiteral("the file is not in write-ahead-log mode");
        } else if (db.open()) {
            QSqlQuery query(db);
            // A round never waits for a lock: what is held now is tried again a round later.
            ok = query.exec(QStringLiteral("PRAGMA busy_timeout = 0"));
            if (ok)
                ok = query.exec(QStringLiteral("PRAGMA page_size")) && query.next();
            if (ok)
                m_pageSize = query.value(0).toInt();
            if (!ok)
                failure = query.lastError().type() == QSqlError::NoError
                              ? QStringLiteral("the file is not in write-ahead-log mode")
                              : query.lastError().text();
        } else {
            failure = db.lastError().text();
        }
    }
    if (!ok) {
        emit logMessage(QStringLiteral("[Database] Log checkpointer did not open: ") + failure);
        closeOnWorker();
        return false;
    }
    m_lastRoundFailed = false;
    m_lastLogFrames = -1;
    m_lastCheckpointedFrames = -1;
    m_restartedFrames = -1;
    m_lastRoundCommits = m_commits.load();
    m_timer = new QTimer(m_context);
    m_timer->setInterval(TimeScale::scaled(kIntervalMs));
    connect(m_timer, &QTimer::timeout, m_context, [this] { runRound(false); });
    m_timer->start();
    return true;
}

WalCheckpointer::Round WalCheckpointer::runRound(bool callerWaits)
{
    Round round;
    const quint64 commitsBefore = m_commits.load();
    QElapsedTimer elapsed;
    elapsed.start();
    // The data as this round finds it, before its checkpoint: a commit told before the round
    // began may land only after the checkpoint has looked at the log.
    const qint64 versionBefore = dataVersionOnWorker();
    {
        sqlite3 *handle = sqliteHandleOf(QSqlDatabase::database(m_connectionName, false));
        const auto checkpoint = [&](int mode) {
            const LogCheckpoint done = checkpointLog(handle, mode);
            round.ok = done.ok;
            round.busy = done.busy;
            round.logFrames = done.logFrames;
            round.checkpointedFrames = done.checkpointedFrames;
            round.error = done.error;
        };
        checkpoint(SQLITE_CHECKPOINT_PASSIVE);
        // At its bound the log is started over now, whether the writes pause or not: the
        // passive round has just copied nearly all of it, and while the message path waits in
        // handOver() (or the caller in checkpointNow()) the write lock is free for the last
        // frames and the syncs. The connection has no busy time-out: a reader of another
        // connection still in the log makes it busy, and a later round tries again. A log
        // started over by the round before starts over at the next write; until then it is
        // the same log.
        if (round.ok && !round.busy && m_roundBoundPages > 0 && round.logFrames >= m_roundBoundPages &&
            round.logFrames != m_restartedFrames) {
            // What the message path waits for is the copy of the frames written since the last
            // passive round and the syncs: rounds back to back first, until one finds few new.
            for (int i = 0; i < kCatchUpRounds && round.ok && !round.busy; ++i) {
                const int before = round.logFrames;
                checkpoint(SQLITE_CHECKPOINT_PASSIVE);
                if (round.logFrames - before < kFewFrames)
                    break;
            }
        }
        if (round.ok && !round.busy && m_roundBoundPages > 0 && round.logFrames >= m_roundBoundPages &&
            round.logFrames != m_restartedFrames && (callerWaits || awaitHandOverOnWorker())) {
            checkpoint(SQLITE_CHECKPOINT_RESTART);
            if (!callerWaits)
                finishHandOverOnWorker();
            round.restarted = round.ok && !round.busy;
            if (round.restarted)
                m_restartedFrames = round.logFrames;
        }
    }
    // The cut holds the write lock: while commits are told it waits for a round between them, so
    // that a stream of writes never meets one step after another.
    const bool writing = commitsBefore != m_lastRoundCommits || m_commits.load() != commitsBefore;
    m_lastRoundCommits = commitsBefore;
    const bool cutLeft = round.ok && !round.busy && cutLogOnWorker(!writing);
    round.elapsedUs = elapsed.nsecsElapsed() / 1000;
    ++m_rounds;
    // A failure is told once, not every second until it clears.
    if (!round.ok && !m_lastRoundFailed)
        emit logMessage(QStringLiteral("[Database] Log checkpoint failed: ") + round.error);
    m_lastRoundFailed = !round.ok;
    const bool changed =
        round.ok && (round.logFrames != m_lastLogFrames || round.checkpointedFrames != m_lastCheckpointedFrames);
    m_lastLogFrames = round.logFrames;
    m_lastCheckpointedFrames = round.checkpointedFrames;
    if (m_timer) {
        // Nothing was written since the round before and every frame is in the file: the
        // timer waits for the next commit. A commit while this round ran keeps it going, and so
        // does one told before it that is still writing its frames (its commit hook ran before
        // them, and no later one wakes the timer for them).
        const bool candidate = round.ok && !round.busy && !changed && !cutLeft &&
                               round.checkpointedFrames == round.logFrames && m_commits.load() == commitsBefore;
        const bool settled = candidate && writesSettledOnWorker(versionBefore);
        if (settled && m_commits.load() == commitsBefore) {
            m_timer->stop();
            setIdleOnWorker(true, commitsBefore);
        } else {
            // After a step of the cut the quiet interval leaves the write lock to the writers
            // waiting for it (they are told only once they commit).
            const bool stillWriting = candidate && !settled;
            const bool soon = changed || stillWriting || (cutLeft && writing);
            const int interval = TimeScale::scaled(soon ? kBusyIntervalMs : kIntervalMs);
            if (m_timer->interval() != interval)
                m_timer->setInterval(interval);
        }
    }
    if (round.ok)
        emit checkpointed(round.logFrames, round.checkpointedFrames, round.elapsedUs, round.restarted);
    return round;
}

bool WalCheckpointer::cutLogOnWorker(bool mayCut)
{
    // The log's header and each frame's header, before the page.
    constexpr qint64 kLogHeaderBytes = 32;
    constexpr qint64 kFrameHeaderBytes = 24;
    if (m_roundSizeLimit < 0 || m_pageSize <= 0)
        return false;
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    sqlite3 *handle = sqliteHandleOf(db);
    sqlite3_file *log = nullptr;
    if (!handle || sqlite3_file_control(handle, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK || !log ||
        !log->pMethods)
        return false;
    sqlite3_int64 size = 0;
    if (log->pMethods->xFileSize(log, &size) != SQLITE_OK || size <= m_roundSizeLimit)
        return false;
    if (!mayCut)
        return true;

    // Only the file's tail past the log's last frame is cut, never a frame: a frame already in
    // the file, cut away, would leave a log that a recovery reads as an older state of its
    // pages. The frames are counted by a passive round; under the write lock taken next, an
    // unchanged data version says no commit came in between, so the count still holds and no
    // writer adds frames while the file is cut.
    QSqlQuery query(db);
    const qint64 before = dataVersionOnWorker();
    const LogCheckpoint passive = checkpointLog(handle, SQLITE_CHECKPOINT_PASSIVE);
    const qint64 frames = passive.ok && !passive.busy ? passive.logFrames : -1;
    const auto target = [&] {
        const qint64 used = frames > 0 ? kLogHeaderBytes + frames * (kFrameHeaderBytes + m_pageSize) : 0;
        return std::max({m_roundSizeLimit, used, qint64(size) - kCutStepBytes});
    };
    // A log that still reaches past the limit is left to start over first; a write lock held
    // elsewhere, or a reader in the log, to a later round.
    if (before < 0 || frames < 0 || target() >= size || !query.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return false;
    bool cut = false;
    if (dataVersionOnWorker() == before && log->pMethods->xFileSize(log, &size) == SQLITE_OK) {
        const qint64 to = target();
        if (to < size && log->pMethods->xTruncate(log, to) == SQLITE_OK) {
            size = to;
            cut = true;
        }
    }
    query.exec(QStringLiteral("ROLLBACK"));
    return cut && size > m_roundSizeLimit;
}

qint64 WalCheckpointer::dataVersionOnWorker()
{
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    const qint64 version =
        query.exec(QStringLiteral("PRAGMA data_version")) && query.next() ? query.value(0).toLongLong() : -1;
    query.finish();
    return version;
}

bool WalCheckpointer::writesSettledOnWorker(qint64 versionBefore)
{
    // A writer holds the write lock from its first change until its commit has landed: with the
    // lock free and the data as it was before the round's checkpoint, that checkpoint saw every
    // commit told so far. The lock is held for no more than two statements, only as the timer
    // is about to stop.
    if (versionBefore < 0)
        return false;
    const BriefWriteHold::Scope brief;
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    if (!query.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return false;
    query.finish();
    const bool same = dataVersionOnWorker() == versionBefore;
    query.exec(QStringLiteral("ROLLBACK"));
    return same;
}

void WalCheckpointer::wakeOnWorker()
{
    m_wakePosted = false;
    const int busyInterval = TimeScale::scaled(kBusyIntervalMs);
    // A round already due soon is left to come; one due only after the quiet interval is
    // brought forward, so that a stream of commits after a pause does not grow the log for a
    // whole second.
    if (!m_timer || (m_timer->isActive() && m_timer->interval() <= busyInterval))
        return;
    // The commit that woke it may still be writing its frames: the first round comes after
    // the short interval and, finding the log changed, keeps the timer going.
    m_timer->start(busyInterval);
    setIdleOnWorker(false);
}

void WalCheckpointer::setIdleOnWorker(bool idle, quint64 commits)
{
    if (idle)
        m_idleAtCommit = commits;
    if (m_idle.exchange(idle) != idle)
        emit idleChanged(idle);
}

void WalCheckpointer::closeOnWorker()
{
    delete m_timer;
    m_timer = nullptr;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

// ---- the main connection's side ----
