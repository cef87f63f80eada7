#pragma once

#include <QList>
#include <QObject>
#include <QTimer>
#include <functional>

// The turn of a write on the window's thread that may as well wait (the updates of a poll
// answer, the bridge's event lines): while another connection holds the file's write lock (a
// worker's one-transaction work: a select-all, a clear-all, an approval, an imported source's
// activation), the write is held back and goes on from the event loop once a probe finds the
// lock free, instead of waiting in SQLite's busy handler with the window stopped for as long as
// that transaction lasts. The probe itself waits for no lock.
class WriteTurn
{
public:
    // True while another connection holds the write lock; it must not wait for it.
    using HeldElsewhere = std::function<bool()>;
    // Between two probes while the lock is held: short beside the worker's transaction, long
    // beside a probe's few microseconds.
    static constexpr int kProbeMs = 10;

    explicit WriteTurn(HeldElsewhere heldElsewhere) : m_heldElsewhere(std::move(heldElsewhere))
    {
        m_probe.setInterval(kProbeMs);
        QObject::connect(&m_probe, &QTimer::timeout, &m_probe, [this] { probe(); });
    }
    WriteTurn(const WriteTurn &) = delete;
    WriteTurn &operator=(const WriteTurn &) = delete;

    // False when the write may go ahead now. True when it must wait: the lock is held elsewhere,
    // or an earlier write still waits (so that writes keep their order); then resume runs once,
    // from the event loop, when the lock is free, in place of any resume given before.
    bool mustWait(std::function<void()> resume)
    {
        if (!m_probe.isActive() && !m_heldElsewhere())
            return false;
        m_resume = std::move(resume);
        m_probe.start();
        return true;
    }
    // A write whose own begin found the lock taken after mustWait had found it free (a worker
    // began in between): it waits its turn again, from the probe, or from context's event loop
    // when the lock is already free once more.
    void waitAgain(QObject *context, const std::function<void()> &resume)
    {
        if (!mustWait(resume))
            QMetaObject::invokeMethod(context, resume, Qt::QueuedConnection);
    }
    bool waiting() const { return m_probe.isActive(); }
    // Forgets a waiting resume (the held writes were dropped or written by other means).
    void cancel()
    {
        m_probe.stop();
        m_resume = nullptr;
    }

private:
    void probe()
    {
        if (m_heldElsewhere())
            return;
        m_probe.stop();
        const std::function<void()> resume = std::move(m_resume);
        m_resume = nullptr;
        if (resume)
            resume();
    }

    HeldElsewhere m_heldElsewhere;
    QTimer m_probe;
    std::function<void()> m_resume;
};

// Writes of the window's thread that wait their turn in the order they came: each runs at once
// while nothing waits and no worker holds the write lock, else after those before it, from
// the event loop, once the lock is free.
class WriteQueue
{
public:
    explicit WriteQueue(WriteTurn::HeldElsewhere heldElsewhere) : m_turn(std::move(heldElsewhere)) {}
    WriteQueue(const WriteQueue &) = delete;
    WriteQueue &operator=(const WriteQueue &) = delete;

    void inTurn(std::function<void()> write)
    {
        m_waiting.append(std::move(write));
        runWaiting();
    }
    // Puts back first a write that found the lock taken when it began (a worker took it between
    // the queue's look and the write's begin): it goes on before those that came after it, once
    // the lock is free.
    void again(std::function<void()> write) { m_waiting.prepend(std::move(write)); }
    int waiting() const { return int(m_waiting.size()); }
    // Forgets what waits (it belongs to requests that were dropped).
    void clear()
    {
        m_turn.cancel();
        m_waiting.clear();
    }
    // Runs what waits now, the lock free or not: at the end, once the work that held it stopped.
    void runAllNow()
    {
        m_turn.cancel();
        while (!m_waiting.isEmpty())
            m_waiting.takeFirst()();
    }

private:
    void runWaiting()
    {
        while (!m_waiting.isEmpty()) {
            if (m_turn.mustWait([this] { runWaiting(); }))
                return;
            const std::function<void()> write = m_waiting.takeFirst();
            write();
        }
    }

    WriteTurn m_turn;
    QList<std::function<void()>> m_waiting;
};
