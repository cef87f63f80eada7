#pragma once

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>

class QSqlDatabase;
class QThread;
struct sqlite3;

// The checks of the integrity audit, in their order, on the given connection; one text per
// finding. Stops early, with what it found so far, once stop is set. *damaged becomes true
// when SQLite's own check finds the file damaged or cannot run on it.
namespace Db {
QStringList collectIntegrityFindings(const QSqlDatabase &db, const std::atomic<bool> &stop, bool *damaged);
// SQLite's quick check alone (the pages and records, not the indexes against their tables nor the
// program's own checks): one finding when it does not answer "ok".
QStringList collectQuickFindings(const QSqlDatabase &db, bool *damaged);
} // namespace Db

// Runs the integrity audit on a connection of its own to the database file, on a thread of
// its own, so that the user-interface thread never waits for a scan of the whole file.
// start(), stop() and wait() belong to the thread that made the object; finished is
// delivered there too.
class IntegrityAuditWorker : public QObject
{
    Q_OBJECT

public:
    // Connection names of audits begin with this.
    static constexpr const char *kConnectionPrefix = "Korvane_IntegrityAudit_";

    // The share of one core the quick check of an ordinary start takes: its reads wait so that a
    // gigabyte file (seconds of processor time) is checked over a minute or two while the program
    // stays idle. The whole audit, after an unclean end or when due, runs unpaced.
    static constexpr double kQuickCheckShare = 0.03;

    enum class Depth {
        Quick, // SQLite's quick check: what every ordinary start runs
        Full,  // every check of the audit
    };

    struct Outcome
    {
        bool completed = false; // false when stopped, or when none ran
        Depth depth = Depth::Full;
        QStringList findings;
        bool damaged = false; // the file itself is damaged
    };

    explicit IntegrityAuditWorker(QObject *parent = nullptr);
    ~IntegrityAuditWorker() override;

    // Starts an audit of the file at path, on a thread of the lowest priority (the system runs
    // it only when nothing else wants the processor); false when one is already running.
    bool start(const QString &path, Depth depth = Depth::Full);
    Depth depth() const { return m_depth; }
    // Interrupts a running audit's statement, ends its thread and drops its findings;
    // nothing happens when none runs. True when one was stopped.
    bool stop();
    // Waits for a running audit to end and answers its outcome (finished is then not
    // emitted for it).
    Outcome wait();
    bool isRunning() const { return m_thread != nullptr; }

signals:
    // Once per audit that ran to its end and was not collected by wait().
    void finished(const QStringList &findings, bool damaged, IntegrityAuditWorker::Depth depth);
    void runningChanged();

private:
    void runOnWorker(const QString &path, Depth depth); // worker thread
    Outcome join();

    QThread *m_thread = nullptr;
    int m_generation = 0;
    Depth m_depth = Depth::Full;
    std::atomic<bool> m_stop{false};
    // The worker's connection while its statements run, for an interruption from this thread.
    QMutex m_handleLock;
    sqlite3 *m_handle = nullptr;
    // Written by the worker before its thread ends, read after it has ended.
    Outcome m_outcome;
};
