/*
 * Runs reads on a thread pool and lets either their owner or the database file's registry stop
 * them. Each start() keeps a weak reference to its read, through which stopAll() interrupts it
 * before waiting for the pool. Registry and owners point at each other, and whichever is destroyed
 * first clears the other's pointer.
 */
#include "workerreads.h"

#include "interruptibleread.h"

#include <algorithm>

// Only detaches the owners; their reads run on, so stopAll() must come first where they have to
// end.
FileReads::~FileReads()
{
    for (WorkerReads *reads : std::as_const(m_attached))
        reads->m_file = nullptr;
}

void FileReads::stopAll()
{
    // Interrupted all at once, then waited for: each winds down while the next is interrupted.
    for (WorkerReads *reads : std::as_const(m_attached))
        for (const auto &started : std::as_const(reads->m_started))
            if (const auto read = started.lock())
                read->interrupt();
    for (WorkerReads *reads : std::as_const(m_attached))
        reads->stopAll();
}

WorkerReads::WorkerReads(int threads)
{
    m_workers.setMaxThreadCount(threads);
}

WorkerReads::~WorkerReads()
{
    // Leaves the registry first, so it keeps no pointer to a destroyed object.
    attach(nullptr);
    stopAll();
}

void WorkerReads::attach(FileReads *file)
{
    if (file == m_file)
        return;
    if (m_file)
        m_file->m_attached.erase(std::remove(m_file->m_attached.begin(), m_file->m_attached.end(), this),
                                 m_file->m_attached.end());
    m_file = file;
    if (m_file)
        m_file->m_attached.push_back(this);
}

std::shared_ptr<InterruptibleRead> WorkerReads::start(Work work)
{
    // A read is forgotten once nothing holds it: neither its worker nor an answer on its way.
    m_started.erase(std::remove_if(m_started.begin(), m_started.end(),
                                   [](const std::weak_ptr<InterruptibleRead> &read) { return read.expired(); }),
                    m_started.end());
    const auto read = std::make_shared<InterruptibleRead>();
    m_started.push_back(read);
    // The lambda's copy keeps the read alive while queued or running, even if the caller drops the
    // result.
    m_workers.start([read, work = std::move(work)] { work(read); });
    return read;
}

void WorkerReads::run(std::function<void()> work)
{
    m_workers.start(std::move(work));
}

void WorkerReads::stopAll()
{
    for (const auto &started : std::as_const(m_started))
        if (const auto read = started.lock())
            read->interrupt();
    // Also waits for work given to run(), which nothing interrupts.
    m_workers.waitForDone();
}
