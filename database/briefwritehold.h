#pragma once

#include <QDeadlineTimer>

// The write lock taken for a moment by the program's own log checkpointer (its check that no
// commit is still writing its frames, two statements). A begin of the window's thread that
// waits for no other connection (NoLockWait) still waits these holds out: skipping its turn for
// one would put its write (an expired mute, a bridge line) off to the next turn for nothing,
// and a loaded machine can keep the checkpointer's thread off the processor while it holds.
// The holds are counted process-wide: a wait for one on another file ends as soon as it does.
namespace BriefWriteHold {

// Marks one such hold, from before its BEGIN IMMEDIATE until after its ROLLBACK.
class Scope
{
public:
    Scope();
    ~Scope();
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;
};

// The holds ended so far, read before a begin that waits for no lock.
quint64 ended();

// For a begin that met the lock taken: waits (until the deadline at most) while a brief hold is
// under way, and answers whether the begin should be tried again: true when one was under way or
// has ended since *endedBefore (which then moves on), false when the lock is another
// connection's.
bool waitedOut(quint64 *endedBefore, const QDeadlineTimer &deadline);

} // namespace BriefWriteHold
