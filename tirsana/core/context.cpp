/*
 * Implements cancellation with deadlines, and a one-time event that can be waited for under such a
 * context. A Context refers to a shared ContextState, which finish() turns to done once, keeping
 * the first reason. No timer watches a deadline: it fires when done(), err() or onDone() asks, or
 * when a wait here reaches it. A parent passes its end down through callbacks registered with
 * onDone, and Completion::wait uses the same callbacks to wake up.
 */
#include "tirsana/core/context.h"

#include <QDeadlineTimer>
#include <QList>
#include <QPair>
#include <condition_variable>
#include <mutex>

namespace tirsana {

struct ContextState
{
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    Error err;
    qint64 deadline = -1; // QDeadlineTimer-style steady milliseconds, -1 none
    int nextHandle = 0;
    QList<QPair<int, std::function<void()>>> callbacks;
    std::shared_ptr<ContextState> parent;
    int parentHandle = -1;

    ~ContextState()
    {
        // A child that goes away takes its callback off the parent, so that a long-lived parent
        // does not collect one entry per finished request.
        if (!parent || parentHandle <= 0)
            return;
        std::lock_guard lock(parent->mutex);
        for (int i = 0; i < parent->callbacks.size(); ++i) {
            if (parent->callbacks.at(i).first == parentHandle) {
                parent->callbacks.removeAt(i);
                break;
            }
        }
    }

    // The first caller wins: when a cancel and a deadline meet, the second one returns at the done
    // test and changes neither err nor the callbacks.
    void finish(const Error &reason)
    {
        QList<QPair<int, std::function<void()>>> run;
        {
            std::lock_guard lock(mutex);
            if (done)
                return;
            done = true;
            err = reason;
            run.swap(callbacks);
        }
        cv.notify_all();
        // Run without the lock, because callbacks come back to the context: a child's callback
        // locks this mutex to read err. Having been swapped out of the list, each runs once.
        for (auto &cb : run)
            cb.second();
    }
};

namespace {
qint64 steadyNowMs()
{
    return QDeadlineTimer::current().deadline();
}
} // namespace

Error contextCanceled()
{
    static const Error e = makeError(QStringLiteral("context canceled"));
    return e;
}

Error contextDeadlineExceeded()
{
    static const Error e = makeError(QStringLiteral("context deadline exceeded"));
    return e;
}

bool isContextError(const Error &err)
{
    return err && (err == contextCanceled() || err == contextDeadlineExceeded());
}

Context Context::background()
{
    return Context(std::make_shared<ContextState>());
}

Context Context::withCancel(const Context &parent)
{
    auto state = std::make_shared<ContextState>();
    Context child(state);
    if (parent.m_state) {
        std::weak_ptr<ContextState> weak = state;
        std::weak_ptr<ContextState> weakParent = parent.m_state;
        state->parent = parent.m_state;
        {
            std::lock_guard lock(parent.m_state->mutex);
            state->deadline = parent.m_state->deadline;
        }
        // Only weak references: the parent must not keep its children (or itself) alive.
        state->parentHandle = parent.onDone([weak, weakParent]() {
            auto s = weak.lock();
            auto p = weakParent.lock();
            if (!s)
                return;
            Error reason;
            if (p) {
                std::lock_guard lock(p->mutex);
                reason = p->err;
            }
            s->finish(reason ? reason : contextCanceled());
        });
    }
    return child;
}

Context Context::withTimeout(const Context &parent, qint64 timeoutMs)
{
    Context child = withCancel(parent);
    const qint64 deadline = steadyNowMs() + qMax<qint64>(0, timeoutMs);
    {
        std::lock_guard lock(child.m_state->mutex);
        // The earlier deadline stays: with 200 ms left on the parent, a timeout of 500 ms still
        // ends after 200. A timeout of zero or less is due at once, and the check below then
        // finishes the child.
        if (child.m_state->deadline < 0 || deadline < child.m_state->deadline)
            child.m_state->deadline = deadline;
    }
    child.checkDeadline();
    return child;
}

void Context::checkDeadline() const
{
    qint64 deadline;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->done)
            return;
        deadline = m_state->deadline;
    }
    if (deadline >= 0 && steadyNowMs() >= deadline)
        m_state->finish(contextDeadlineExceeded());
}

void Context::cancel() const
{
    m_state->finish(contextCanceled());
}

bool Context::done() const
{
    checkDeadline();
    std::lock_guard lock(m_state->mutex);
    return m_state->done;
}

Error Context::err() const
{
    checkDeadline();
    std::lock_guard lock(m_state->mutex);
    return m_state->err;
}

// Reads the clock without finishing anything: 0 means the deadline is due, though the context may
// not be marked done yet, and -1 means there is no deadline.
qint64 Context::remainingMs() const
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->deadline < 0)
        return -1;
    return qMax<qint64>(0, m_state->deadline - steadyNowMs());
}

int Context::onDone(std::function<void()> fn) const
{
    checkDeadline();
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->done) {
            const int handle = ++m_state->nextHandle;
            m_state->callbacks.append({handle, std::move(fn)});
            return handle;
        }
    }
    // The context has already ended, so fn runs here in the caller's thread, and the caller must
    // hold no lock that fn takes. The 0 is a handle that removeOnDone ignores.
    fn();
    return 0;
}

void Context::removeOnDone(int handle) const
{
    if (handle <= 0)
        return;
    // Takes off only a callback that finish() has not yet swapped out. One already swapped out may
    // still run during or after this call, so what it captures must stay valid on its own.
    std::lock_guard lock(m_state->mutex);
    for (int i = 0; i < m_state->callbacks.size(); ++i) {
        if (m_state->callbacks.at(i).first == handle) {
            m_state->callbacks.removeAt(i);
            return;
        }
    }
}

bool Context::sleepFor(qint64 ms) const
{
    // Nobody completes this one, so the wait ends by time or by the context; a negative ms waits
    // for the context alone.
    Completion never;
    return never.wait(*this, ms) == Completion::Outcome::ContextEnded;
}

struct Completion::State
{
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    bool woken = false;
};

Completion::Completion() : m_state(std::make_shared<State>())
{
}

void Completion::complete()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->done = true;
    }
    m_state->cv.notify_all();
}

bool Completion::isComplete() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->done;
}

Completion::Outcome Completion::wait(const Context &ctx, qint64 maxMs)
{
    auto state = m_state;
    // Registered before the lock is taken, as on an ended context the callback runs at once and
    // locks state->mutex.
    const int handle = ctx.onDone([state]() {
        {
            std::lock_guard lock(state->mutex);
            state->woken = true;
        }
        state->cv.notify_all();
    });
    const qint64 start = steadyNowMs();
    Outcome outcome = Outcome::Completed;
    {
        std::unique_lock lock(state->mutex);
        for (;;) {
            // Tested before woken, so a completion wins when both have happened.
            if (state->done) {
                outcome = Outcome::Completed;
                break;
            }
            if (state->woken) {
                outcome = Outcome::ContextEnded;
                break;
            }
            qint64 limit = -1;
            if (maxMs >= 0)
                limit = start + maxMs;
            const qint64 ctxLeft = ctx.remainingMs();
            if (ctxLeft >= 0) {
                const qint64 ctxDeadline = steadyNowMs() + ctxLeft;
                // The nearer limit counts: from start 1000, maxMs 500 gives 1500, and a context
                // with 200 ms left at that moment lowers it to 1200.
                if (limit < 0 || ctxDeadline < limit)
                    limit = ctxDeadline;
            }
            if (limit < 0) {
                state->cv.wait(lock);
                continue;
            }
            const qint64 now = steadyNowMs();
            if (now >= limit) {
                // done() may run the callback above in this very thread, and that locks
                // state->mutex, so the lock is dropped first. complete() can slip in meanwhile,
                // hence the second look at done.
                lock.unlock();
                const bool ended = ctx.done(); // fires the deadline when it is due
                lock.lock();
                if (state->done)
                    outcome = Outcome::Completed;
                else
                    outcome = ended ? Outcome::ContextEnded : Outcome::TimedOut;
                break;
            }
            state->cv.wait_for(lock, std::chrono::milliseconds(limit - now));
        }
    }
    ctx.removeOnDone(handle);
    return outcome;
}

} // namespace tirsana
