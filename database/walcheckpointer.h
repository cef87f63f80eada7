#pragma once

#include <QObject>
#include <QString>
#include <atomic>

class QThread;
class QTimer;

// Folds the write-ahead log of a database file back into the file from a second connection
// on a thread of its own, so that no commit on the main connection waits for a checkpoint's
// file syncs. Each round is a passive checkpoint: it copies the frames no reader still needs
// and never takes the write lock, so the main connection is never held up by it.
//
// The main connection never checkpoints in the ordinary course: its own checkpoint waits for
// a bound far above what the rounds leave (logBoundPages). The log can only start over from
// its beginning when a write begins while every frame is in the file and synced; under
// writes that never pause that moment comes only if the writer waits for those syncs, which
// on a busy disk take tens of milliseconds. So a burst grows the log while the rounds keep
// copying it, and the first write after a pause long enough for a round to copy the rest
// starts it over (reusing the file in place, which keeps the size it reached until the
// connection closes). A cut of the file at a pause would hold the write lock for as long as
// the file system takes to free it, hundreds of milliseconds for a log of hundreds of MiB.
//
// While nothing is written the timer stands still: a round that finds the log unchanged and
// wholly copied stops it, and the next commit on the main connection (noteCommit(), called
// from that connection's commit hook) starts it again. Commits on other connections do not
// wake it; the main connection's own bound still holds for them.
//
// start(), stop(), checkpointNow(), noteCommit() and setLogBoundPages() belong to the thread
// that made the object; everything on the second connection happens on the worker thread.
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
    // While the checkpointer runs, the main connection checkpoints by itself only once the log
    // holds this many pages (about 200 MiB of 4 KiB pages), the last resort for writes that
    // never pause or rounds that cannot keep up; each such checkpoint syncs both files on the
    // writer's thread.
    static constexpr int kLogBoundPages = 50000;
    // Connection names of checkpointers begin with this.
    static constexpr const char *kConnectionPrefix = "Korvane_WalCheckpointer_";

    // The outcome of one round, as "PRAGMA wal_checkpoint" answers it.
    struct Round
    {
        bool ok = false;             // the statement ran
        bool busy = false;           // another checkpoint held the file; nothing was copied
        int logFrames = -1;          // frames in the log
        int checkpointedFrames = -1; // of those, frames now in the file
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
    // True while the timer stands still because nothing was written since the last round.
    bool isIdle() const { return m_idle.load(); }
    // Tells the checkpointer that the main connection is committing; wakes an idle timer.
    // Cheap enough for every commit.
    void noteCommit();
    // The main connection's own checkpoint bound in pages, applied as the checkpointer starts.
    int logBoundPages() const { return m_logBoundPages; }
    void setLogBoundPages(int pages) { m_logBoundPages = pages; }

signals:
    void runningChanged();
    // After every round that ran, from the worker thread.
    void checkpointed(int logFrames, int checkpointedFrames, qint64 elapsedUs);
    void logMessage(const QString &message);
    // From the worker thread, as the timer stops for want of writes or starts again.
    void idleChanged(bool idle);

private:
    // ---- worker thread ----
    bool openOnWorker(const QString &path);
    Round runRound();
    void wakeOnWorker();
    void setIdleOnWorker(bool idle);
    void closeOnWorker();

    void endThread();

    QThread *m_thread = nullptr;
    QObject *m_context = nullptr; // lives on the worker thread
    QTimer *m_timer = nullptr;    // worker thread
    QString m_connectionName;
    int m_logBoundPages = kLogBoundPages;
    // ---- worker thread ----
    bool m_lastRoundFailed = false;
    int m_lastLogFrames = -1;
    int m_lastCheckpointedFrames = -1;
    std::atomic<int> m_rounds{0};
    // ---- both threads ----
    std::atomic<quint64> m_commits{0};
    std::atomic<bool> m_wakePosted{false};
    std::atomic<bool> m_idle{false};
};
