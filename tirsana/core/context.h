#pragma once

#include "tirsana/core/errors/errors.h"

#include <QtGlobal>
#include <functional>
#include <memory>

namespace tirsana {

struct ContextState;

// A cancellation signal with an optional deadline, owned by the caller of a blocking operation.
// Copies share one state; cancelling a parent ends its children. Safe to use from any thread.
class Context
{
public:
    // A context that never ends by itself.
    static Context background();
    static Context withCancel(const Context &parent);
    // Ends timeoutMs from now (real milliseconds), or earlier with its parent.
    static Context withTimeout(const Context &parent, qint64 timeoutMs);

    void cancel() const;
    bool done() const;
    // Null while running; the shared "context canceled" or "context deadline exceeded" after.
    Error err() const;
    // Milliseconds left before the deadline, or -1 without one.
    qint64 remainingMs() const;

    // Runs fn once when the context ends (at once when it already has). Returns a handle for
    // removeOnDone. fn runs on the thread that ends the context and must not block.
    int onDone(std::function<void()> fn) const;
    void removeOnDone(int handle) const;

    // Waits up to ms for the end of the context; true when it ended.
    bool sleepFor(qint64 ms) const;

private:
    explicit Context(std::shared_ptr<ContextState> state) : m_state(std::move(state)) {}
    void checkDeadline() const;
    std::shared_ptr<ContextState> m_state;
};

Error contextCanceled();
Error contextDeadlineExceeded();
bool isContextError(const Error &err);

// One-shot completion flag that a blocking caller waits on while another thread works.
class Completion
{
public:
    enum class Outcome { Completed, ContextEnded, TimedOut };

    Completion();
    void complete();
    bool isComplete() const;
    // Waits for complete(), the end of ctx, or maxMs (-1 for no limit), whichever is first.
    Outcome wait(const Context &ctx, qint64 maxMs = -1);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace tirsana
