#pragma once

// Log checkpoints (`database/walcheckpointer.cpp`): `WalCheckpointer` holds a second connection
// (`Korvane_WalCheckpointer_<uuid>`) on a thread of its own and runs
// a passive checkpoint (`sqlite3_wal_checkpoint_v2`, which unlike the pragma has SQLite read no
// schema) every `TimeScale::scaled(1000)` ms, every 50 ms while the log
// keeps changing. A round that finds the log unchanged and wholly copied, with no commit still
// writing its frames (the write lock free), stops the timer (`idle`, false again as soon as a
// commit is told), so a program with nothing to write wakes for nothing; the main connection's commit hook
// (`noteCommit()`) starts it again, and brings a round waiting out the quiet interval forward. The
// main connection never checkpoints while the rounds run: the log starts over only when a write
// begins with every frame copied and synced, so a burst grows the log while the rounds copy it, and
// the first write after a pause starts it over in place. The file's tail past the last frame is
// then cut back to the log's size limit (`setLogSizeLimit()`, the database's 32 MiB) by the rounds,
// `kCutStepBytes` under the write lock per round that follows no newly told commit, the quiet
// interval after each step leaving the lock to the writers, while the writers' own cut
// (`journal_size_limit`, which would free the whole tail on the thread of the write that starts
// the log over) stays off.
// A burst of messages that never pauses is held near `WalCheckpointer::kLogBoundPages` (50,000
// pages, about 200 MiB; `setLogBoundPages()` before an opening changes it) by a hand-over: the
// round that finds the log at the bound runs passive rounds back to back until few frames are
// new, then waits (at most 50 ms) for the message path, which between two messages
// (`endMessageWork` calls `handOver()`) waits while the round takes the write lock, copies the last
// frames, syncs and restarts the log (`wal_checkpoint(RESTART)` on the checkpointer's connection,
// which waits for no lock). The message waits for those syncs, the next one for the log's new
// header. The main connection checkpoints by itself only at four times the bound
// (`lastResortPages()`), should the rounds stop, or at SQLite's 1,000 pages when the checkpointer
// does not open. `bench_pipeline [messages]` times every message's syncs, writes and busy sleeps
// under SQLite (`bench/moderation/timingvfs.h`) and prints where the slowest ones' time went, the
// log's size and the first message after a pause. It stops before every `closeConnection()` (the
// main connection's close is the last and folds the log) and before a restore's own checkpoint, and
// starts again with every opening; `Database::walCheckpointer()` gives tests and benchmarks its
// rounds.

#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <mutex>

class QThread;
class QTimer;

// Folds the write-ahead log of a database file back into the file from a second connection
// on a thread of its own, so that no commit on the main connection waits for a checkpoint's
// file syncs. Each round is a passive checkpoint: it copies the frames no reader still needs
// and never takes the write lock, so the main connection is never held up by it.
//
// The main connection does not checkpoint while the rounds run: its own bound is a last
// resort far above the log's bound (logBoundPages), reached only if the rounds stop. The log
// can only start over from its beginning when a write begins while every frame is in the
// file and synced; under writes that never pause that moment never comes by itself. So a burst
// grows the log while the rounds keep copying it, and the first write after a pause long
// enough for a round to copy the rest starts it over (reusing the file in place, which keeps
// the size it reached until the connection closes). A burst of messages that reaches the bound
// without a pause is held to it by a hand-over: the round that finds the log at its bound
// waits a moment for the message path to end a message (handOver()), takes the write lock
// while that path waits, copies the last frames, syncs and lets the log start over (a restart
// checkpoint), all on this thread; the message path waits for those syncs only, never for a
// checkpoint of its own, nor for a busy time-out's sleeps. A cut of the file at a pause would
// hold the write lock for as long as the file system takes to free it, hundreds of
// milliseconds for a log of hundreds of MiB.
//
// While nothing is written the timer stands still: a round that finds the log unchanged and
// wholly copied stops it, and the next commit on the main connection (noteCommit(), called
// from that connection's commit hook) starts it again. Commits on other connections do not
// wake it; the main connection's own bound still holds for them.
//
// start(), stop(), checkpointNow(), noteCommit(), handOver() and setLogBoundPages() belong to
// the thread that made the object; everything on the second connection happens on the worker
// thread.
class WalCheckpointer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool running READ isRunning NOTIFY runningChanged)
    Q_PROPERTY(bool idle READ isIdle NOTIFY idleChanged)

public:
    // Time between two rounds before the time scale: while the log is quiet, and after a
    // round that found it changed (so that under a stream of commits little is left to copy
    // when the main connection reaches its own bound).
    static constexpr int kIntervalMs = 1000;
    static constexpr int kBusyIntervalMs = 50;
    // How long a round at the log's bound waits for the message path to hand the write lock
    // over, before the time scale; with no message in that time the writes have paused and the
    // next one starts the log over by itself.
    static constexpr int kHandOverWaitMs = 50;
    // The log's bound in pages (about 200 MiB of 4 KiB pages): a round that finds the log at
    // or above it starts it over, whether the writes pause or not.
    static constexpr int kLogBoundPages = 50000;
    // While the checkpointer runs, the main connection checkpoints by itself only once the log
    // holds this many times the bound, the last resort should the rounds stop; such a
    // checkpoint syncs both files on the writer's thread.
    static constexpr int kLastResortFactor = 4;
    // A cut of the log's file frees at most this much under one hold of the write lock (a few
    // milliseconds of the file system's time); a round cuts once, the next the next step.
    static constexpr qint64 kCutStepBytes = 4 * 1024 * 1024;
    // SQLite's own automatic checkpoint threshold, in log pages, for a connection without a
    // running checkpointer.
    static constexpr int kDefaultAutoCheckpointPages = 1000;
    // Connection names of checkpointers begin with this.
    static constexpr const char *kConnectionPrefix = "Korvane_WalCheckpointer_";

    // The outcome of one round, as "PRAGMA wal_checkpoint" would answer it.
    struct Round
    {
        bool ok = false;             // the statement ran
        bool busy = false;           // another checkpoint held the file; nothing was copied
        int logFrames = -1;          // frames in the log
        int checkpointedFrames = -1; // of those, frames now in the file
        bool restarted = false;      // the log was at its bound and was started over
        qint64 elapsedUs = 0;
        QString error;
    };

    explicit WalCheckpointer(QObject *parent = nullptr);
    ~WalCheckpointer() override;

    // Opens a second connection to the file at path on the worker thread and runs a round
    // every interval. False, with nothing left running, when that connection did not open or
    // the file is not in write-ahead-log mode. True at once when already running.
    bool start(const QString &path);
    // Lets a running round finish, closes the second connection and ends the thread;
    // nothing happens when it is not running.
    void stop();
    bool isRunning() const { return m_thread != nullptr; }
    // Runs one round now on the worker thread and waits for it; a failed round when stopped.
    Round checkpointNow();
    // Rounds run since the last start, counted on the worker thread.
    int rounds() const { return m_rounds.load(); }
    // True while the timer stands still because nothing was written since the last round: false
    // from the moment a commit is told (noteCommit()), before the worker has woken for it.
    bool isIdle() const { return m_idle.load() && m_idleAtCommit.load() == m_commits.load(); }
    // Tells the checkpointer that the main connection is committing; wakes an idle timer.
    // Cheap enough for every commit.
    void noteCommit();
    // Called on the main connection's thread between two of its writes, with no transaction
    // open: when a round waits at the log's bound, lets it start the log over now and waits
    // until it has (returns true); otherwise returns false at once, cheap enough for every
    // message.
    bool handOver();
    // The log's bound in pages, taken by the rounds as the checkpointer starts.
    int logBoundPages() const { return m_logBoundPages; }
    void setLogBoundPages(int pages) { m_logBoundPages = pages; }
    // The main connection's own checkpoint bound while the checkpointer runs.
    int lastResortPages() const { return m_logBoundPages * kLastResortFactor; }
    // The size the log's file is cut back to once the log has started over below it (negative:
    // never), taken by the rounds as the checkpointer starts. The writers' own cut (SQLite's
    // journal_size_limit) is then left off: it would free the file's tail, tens of milliseconds
    // for a log of a hundred MiB, on the thread of whichever connection writes first.
    qint64 logSizeLimit() const { return m_logSizeLimit; }
    void setLogSizeLimit(qint64 bytes) { m_logSizeLimit = bytes; }

signals:
    void runningChanged();
    // After every round that ran, from the worker thread; restarted when the round started the
    // log over at its bound.
    void checkpointed(int logFrames, int checkpointedFrames, qint64 elapsedUs, bool restarted);
    void logMessage(const QString &message);
    // From the worker thread, as the timer stops for want of writes or starts again.
    void idleChanged(bool idle);

private:
    // ---- worker thread ----
    bool openOnWorker(const QString &path);
    // callerWaits: the main connection's thread waits for this round (checkpointNow()), as it
    // would in a hand-over.
    Round runRound(bool callerWaits);
    void wakeOnWorker();
    // commits: the commits told when the round that found the log quiet began.
    void setIdleOnWorker(bool idle, quint64 commits = 0);
    void closeOnWorker();
    bool awaitHandOverOnWorker();
    void finishHandOverOnWorker();
    // PRAGMA data_version on the second connection; -1 when it did not run.
    qint64 dataVersionOnWorker();
    // True when no commit is under way on another connection and none landed since
    // versionBefore was read (under the write lock, taken and given back at once: a brief
    // hold, which the window's begins that wait for no other connection wait out).
    bool writesSettledOnWorker(qint64 versionBefore);
    // One step of the cut of a log's file past its size limit: true when it cut and the file is
    // still above the limit, or when it may not cut now (a commit came since the round before)
    // and the file is above it.
    bool cutLogOnWorker(bool mayCut);

    void endThread();

    QThread *m_thread = nullptr;
    QObject *m_context = nullptr; // lives on the worker thread
    QTimer *m_timer = nullptr;    // worker thread
    QString m_connectionName;
    int m_logBoundPages = kLogBoundPages;
    qint64 m_logSizeLimit = -1;
    // ---- worker thread ----
    int m_roundBoundPages = kLogBoundPages;
    qint64 m_roundSizeLimit = -1;
    int m_pageSize = 0;
    bool m_lastRoundFailed = false;
    int m_lastLogFrames = -1;
    int m_lastCheckpointedFrames = -1;
    int m_restartedFrames = -1;     // the log's frames as the last restart left it
    quint64 m_lastRoundCommits = 0; // m_commits as the round before began
    std::atomic<int> m_rounds{0};
    // ---- both threads ----
    std::atomic<quint64> m_commits{0};
    std::atomic<bool> m_wakePosted{false};
    std::atomic<bool> m_idle{false};
    std::atomic<quint64> m_idleAtCommit{0}; // m_commits as the timer last stopped
    // The hand-over of the write lock at the log's bound.
    enum class HandOver { None, Wanted, Taken, Done };
    std::mutex m_handOverLock;
    std::condition_variable m_handOverChanged;
    HandOver m_handOver = HandOver::None;
    std::atomic<bool> m_handOverWanted{false};
};
