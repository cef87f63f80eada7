/*
 * Spreads the registry's start-up work over the first seconds after a schema run. Each armed task
 * waits on its own single-shot timer, then joins the queue that hands it to the runner. Timers and
 * retries both enter through again(), so they share one order.
 */
#include "startuptasks.h"

#include "base/clock.h"

#include <QPointer>
#include <QTimer>

int StartupTasks::delayMs(Task task)
{
    switch (task) {
    case Task::LoadBotClients:
        return 450;
    case Task::RecoverStaleSyncStates:
        return 1100;
    case Task::RetryPendingReads:
        return 1400;
    case Task::SessionRestores:
        return 1400;
    case Task::ConversationBackfill:
        return 2800;
    case Task::PeriodicTimers:
        return 3200;
    case Task::RebuildSearchIndex:
        return 6500;
    }
    return 0;
}

void StartupTasks::arm(Task task)
{
    // The timer is tied to m_context and is dropped when that object is destroyed. The lambda uses
    // this object as well, so it must live as long as the context.
    QTimer::singleShot(TimeScale::scaled(delayMs(task)), m_context, [this, task] { again(task); });
}

void StartupTasks::again(Task task)
{
    m_due.inTurn([this, task] { m_runner(task); });
}

void StartupTasks::armAfterSchema(bool withSessionRestores)
{
    arm(Task::LoadBotClients);
    if (withSessionRestores)
        arm(Task::SessionRestores);
    // A later schema run ends here, with only the repeating shots armed.
    if (m_onceArmed)
        return;
    m_onceArmed = true;
    arm(Task::RecoverStaleSyncStates);
    arm(Task::RetryPendingReads);
    arm(Task::ConversationBackfill);
    arm(Task::PeriodicTimers);
    arm(Task::RebuildSearchIndex);
}
