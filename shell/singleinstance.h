#pragma once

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
        First,   // this process holds the lock and listens for later starts
        Running, // a live process holds it
        Failed,  // no lock could be taken, or a lock is there that names no process: the start
                 // must stop, since another copy may run on the same database (failureReason())
    };

    // folder: the program's data folder (created when missing).
    explicit SingleInstance(QString folder, QObject *parent = nullptr);
    ~SingleInstance() override;

    Claim claim();
    // In a later start: asks the running copy to show its window (or only tells it about the
    // start when show is false); true when it answered within timeoutMs. The running copy
    // may still be starting, so the request is tried again until then.
    bool notifyRunning(bool show, int timeoutMs);
    // After Claim::Failed: why, in Persian, for the operator.
    QString failureReason() const { return m_failureReason; }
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

    QString m_folder;
    QString m_failureReason;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};
