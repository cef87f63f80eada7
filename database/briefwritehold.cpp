/*
 * Keeps a locked count of running holds and a total of ended ones, letting a refused begin sleep
 * until none runs.
 */
#include "briefwritehold.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace BriefWriteHold {

namespace {

std::mutex holdLock;
std::condition_variable holdEnded;
int holding = 0;                    // under holdLock
std::atomic<quint64> endedHolds{0}; // written under holdLock

} // namespace

Scope::Scope()
{
    const std::lock_guard<std::mutex> lock(holdLock);
    ++holding;
}

Scope::~Scope()
{
    {
        const std::lock_guard<std::mutex> lock(holdLock);
        --holding;
        // Raised in the same locked step as the decrement, so a waiter that finds holding at 0
        // also sees this end.
        endedHolds.fetch_add(1);
    }
    holdEnded.notify_all();
}

quint64 ended()
{
    return endedHolds.load();
}

bool waitedOut(quint64 *endedBefore, const QDeadlineTimer &deadline)
{
    std::unique_lock<std::mutex> lock(holdLock);
    while (holding > 0) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            return false;
        holdEnded.wait_for(lock, std::chrono::milliseconds(left));
    }
    const quint64 now = endedHolds.load();
    // With 4 in *endedBefore and 5 ended, stores 5 and answers true; an immediate repeat answers
    // false.
    if (now == *endedBefore)
        return false;
    *endedBefore = now;
    return true;
}

} // namespace BriefWriteHold
