#pragma once

#include "database/writeturn.h"

#include <QObject>
#include <functional>

// The registry's deferred start-up shots, armed by each successful run of the account schema.
// Some run once in the manager's life (a restored database does not run them again), the
// others after every run. Delays go through the time scale. A shot whose time comes while a
// worker holds the write lock (the operator began an approval or a select-all right after the
// start) runs once the lock is free, in the order the shots came, rather than holding the
// window's thread in SQLite's busy handler.
class StartupTasks
{
public:
    enum class Task {
        LoadBotClients,         // 450 ms, every run
        RecoverStaleSyncStates, // 1100 ms, once
        RetryPendingReads,      // 1400 ms, once
        SessionRestores,        // 1400 ms, every run that found auto-connect accounts
        ConversationBackfill,   // 2800 ms, once
        PeriodicTimers,         // 3200 ms, once, after the first commit
        RebuildSearchIndex,     // 6500 ms, once
    };
    using Runner = std::function<void(Task)>;

    StartupTasks(QObject *context, Runner runner, WriteTurn::HeldElsewhere writeLockHeldElsewhere)
        : m_context(context), m_runner(std::move(runner)), m_due(std::move(writeLockHeldElsewhere))
    {
    }

    // Arms the shots of one schema run; withSessionRestores adds the restore of the
    // auto-connect accounts.
    void armAfterSchema(bool withSessionRestores);
    bool onceOnlyArmed() const { return m_onceArmed; }
    // Puts a shot back in turn, after those that wait: its write found the lock taken by a worker
    // between the shot's look and its first statement.
    void again(Task task);

    static int delayMs(Task task);

private:
    void arm(Task task);

    QObject *m_context;
    Runner m_runner;
    bool m_onceArmed = false;
    WriteQueue m_due;
};
