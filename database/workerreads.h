#pragma once

#include <QThreadPool>
#include <functional>
#include <memory>
#include <vector>

class InterruptibleRead;
class WorkerReads;

// The worker reads that hold connections of their own to one database file. Whatever closes or
// replaces the file stops them all first, so that no second connection is on it when it is
// replaced and none goes on reading a file that is no longer the database. Used on the thread
// that owns the database.
class FileReads
{
public:
    FileReads() = default;
    ~FileReads();
    FileReads(const FileReads &) = delete;
    FileReads &operator=(const FileReads &) = delete;

    // Cancels every read of every attached WorkerReads and waits for their threads.
    void stopAll();

private:
    friend class WorkerReads;
    std::vector<WorkerReads *> m_attached;
};

// The worker threads of one owner for reads that each open a read-only connection of their own
// (an InterruptibleRead). Its reads are stopped by the owner and by the file's FileReads it is
// attached to; a read stopped either way reads as cancelled() from then on, also one that had
// ended but whose answer was not taken yet, so that the owner's answer can tell it from a read
// of the file as it is. Used on the owner's thread; the work runs on the workers.
class WorkerReads
{
public:
    explicit WorkerReads(int threads = 1);
    // Stops every read and waits for the threads.
    ~WorkerReads();
    WorkerReads(const WorkerReads &) = delete;
    WorkerReads &operator=(const WorkerReads &) = delete;

    // From now on the reads are stopped with those of file (with none for null).
    void attach(FileReads *file);
    // Runs work on a worker with a read of its own, which work opens and closes; the read,
    // which the owner may interrupt.
    using Work = std::function<void(const std::shared_ptr<InterruptibleRead> &read)>;
    std::shared_ptr<InterruptibleRead> start(Work work);
    // Work that opens no connection (freeing what a read made) on the same threads.
    void run(std::function<void()> work);
    // Interrupts every read started whose answer may still be taken and waits for the threads.
    void stopAll();

private:
    friend class FileReads;
    QThreadPool m_workers;
    std::vector<std::weak_ptr<InterruptibleRead>> m_started;
    FileReads *m_file = nullptr;
};
