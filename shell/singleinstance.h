#pragma once

// One copy runs per data folder: the first start holds `Korvane.lock` (a `QLockFile` that is never
// stale by age, only when its process has ended) in the data folder and listens on the local socket
// `Korvane.instance` beside it (in the temporary folder, named after the data folder and the user,
// when that path is too long for a socket). A later start asks it to show its window and ends with
// 0 before it reads settings or opens the database; a start with "--start-hidden" only tells it
// that it ran. A lock that names another machine (a home moved to a new computer, or restored from
// a backup made while the program ran) is stale and taken over after a second look, and so is one
// of this machine's name that its boot id or machine id shows to be from an earlier boot or
// another machine, or whose process no longer exists (QLockFile alone does not take over every
// such lock). A copy of this
// machine that holds the lock but does not answer within 5 s is not taken over: the later start
// shows a window naming its process and ends with -1, never with 0 and nothing shown. A lock that
// cannot be taken (the data folder cannot be made or written, the lock is a folder, or a lock file
// is there that names no process even after a second) stops the start with -1 and a window
// ("startupFailure") that names the reason and the path: two copies would both write the one
// database.

#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLockFile;

// One copy of the program per data folder. Two copies on one database would both poll the
// bot and both drain the campaign queue, so customers would get every message twice. The
// first start holds a lock file in the data folder and listens on a local socket beside it;
// a later start finds the lock held by a live process, asks the first one over the socket
// to show its window, and ends.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Claim {
        First,   // this process holds the lock and listens for later starts (also after taking
                 // over the lock of a copy that ran on another machine: see claim())
        Running, // a live process of this machine holds it (holderPid())
        Failed,  // no lock could be taken, or a lock is there that names no process: the start
                 // must stop, since another copy may run on the same database (failureReason())
    };

    // folder: the program's data folder (created when missing).
    explicit SingleInstance(QString folder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // A lock that names another machine (a home moved to a new computer, or restored from a
    // backup made while the program ran) belongs to no process here: it is stale and taken
    // over. One of this machine's name is taken over when it was written in an earlier boot or
    // by another machine (its boot or machine id differs), or when the process it names has
    // ended or its number now belongs to another program; one whose process runs is not.
    Claim claim();
    // In a later start: asks the running copy to show its window (or only tells it about the
    // start when show is false); true when it answered within timeoutMs. The running copy
    // may still be starting, so the request is tried again until then.
    bool notifyRunning(bool show, int timeoutMs);
    // After Claim::First: the lock was there already, left by a run that did not end cleanly
    // (a clean end removes it).
    bool lastRunLeftItsLock() const { return m_lastRunLeftItsLock; }
    // After Claim::Failed: why, in Persian, for the operator.
    QString failureReason() const { return m_failureReason; }
    // After Claim::Running: the process the lock names.
    qint64 holderPid() const { return m_holderPid; }
    // The lock file's and the socket's paths.
    QString lockPath() const;
    QString socketPath() const;

signals:
    // A later start asked this one to show its window.
    void showRequested();

private:
    void listen();
    void answer();

    Claim fail(const QString &reason);
    // Why a lock of this machine's name is stale (written by another machine of that name, or
    // in an earlier boot, or its process has ended); empty when its process may still run.
    QString staleOnThisMachine(qint64 pid) const;
    Claim takeOverStaleLock(qint64 pid, const QString &host, const QString &application, const QString &why);

    QString m_folder;
    QString m_failureReason;
    qint64 m_holderPid = 0;
    bool m_lastRunLeftItsLock = false;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};
