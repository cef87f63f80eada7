/*
 * Finds the session a command acts on and runs its service calls on threads of their own.
 * runRequest counts the work for its session and passes it to spawn, which counts it for the whole
 * program. The session table and both counts are guarded by one mutex, and each decrement notifies
 * `changed` so that a waiting stop can check again.
 */
#include "bridgecontext.h"

#include "tirsana/security/threadstate.h"

#include <thread>

using namespace tirsana;

namespace bridge {

std::shared_ptr<Session> BridgeContext::accountSession(qint64 accountId, Readiness *readiness)
{
    std::lock_guard lock(mutex);
    const auto session = sessions.value(accountId);
    // A stopping session is reported like a missing one, so no new request joins it.
    if (!session || session->stopping) {
        *readiness = Readiness::NotRunning;
        return {};
    }
    // Lock order is the table first, then the session; taking them the other way round elsewhere
    // could deadlock.
    std::lock_guard sessionLock(session->mutex);
    *readiness = session->started ? Readiness::Ready : Readiness::SigningIn;
    // The session is also returned during sign-in, so callers must test readiness and not just the
    // pointer.
    return session;
}

void BridgeContext::runRequest(std::shared_ptr<Session> session, qint64 limitMs,
                               std::function<void(const Context &, account::Account &)> work)
{
    {
        // Counted before the task starts, so that a stop waits for it; a session that began
        // stopping meanwhile has its context cancelled and the call fails at once.
        std::lock_guard lock(mutex);
        ++session->requestTasks;
    }
    spawn([this, session = std::move(session), limitMs, work = std::move(work)] {
        // The time limit starts here, on the task's own thread.
        const Context ctx = Context::withTimeout(session->ctx, limitMs);
        work(ctx, *session->account);
        ctx.cancel();
        std::lock_guard lock(mutex);
        --session->requestTasks;
        changed.notify_all();
    });
}

Result<QString> BridgeContext::resolveTarget(const Context &ctx, account::Account &account, const QString &target)
{
    // Only the comparison ignores case; the lookup gets the target as it was written.
    const QString lower = target.toLower();
    if (lower == QLatin1String("me") || lower == QLatin1String("self") || lower == QLatin1String("cloud"))
        return account.getMyGuid();
    return account.getGuid(ctx, target);
}

void BridgeContext::requestError(const QString &request, qint64 accountId, const QString &message, QJsonObject keys)
{
    keys.insert(QStringLiteral("request"), request);
    keys.insert(QStringLiteral("message"), message);
    out.emitEvent(QStringLiteral("request_error"), accountId, keys);
}

void BridgeContext::spawn(std::function<void()> task)
{
    {
        std::lock_guard lock(mutex);
        ++liveTasks;
    }
    std::thread([this, task = std::move(task)]() mutable {
        task();
        task = nullptr; // drops what the task holds before the bridge may go away
        tirsana::security::releaseThreadState();
        std::lock_guard lock(mutex);
        --liveTasks;
        changed.notify_all();
    }).detach();
}

std::shared_ptr<Session> BridgeContext::find(qint64 accountId)
{
    std::lock_guard lock(mutex);
    return sessions.value(accountId);
}

} // namespace bridge
