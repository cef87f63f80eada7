#pragma once

#include "command.h"
#include "eventwriter.h"
#include "tirsana/account/account.h"
#include "tirsana/core/context.h"

#include <QHash>
#include <QString>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace bridge {

inline const QString bridgeVersion = QStringLiteral("4.0.0");

// The time a chat or message command gives one call to the service.
constexpr qint64 serviceCallMs = 45000;

// One running account: its client, the cancellation of its work, and the hand-over of a login
// code from "submit_code" to the waiting sign-in.
struct Session
{
    qint64 accountId = 0;
    QString phone;
    std::shared_ptr<tirsana::account::Account> account;
    tirsana::Context ctx = tirsana::Context::background();

    std::mutex mutex;
    std::condition_variable wake;
    bool started = false;      // the sign-in succeeded
    bool awaitingCode = false; // a code or password was asked for at least once
    bool waitingNow = false;   // the sign-in waits for one at this moment
    std::optional<QString> submitted;
    bool stopping = false;    // guarded by the bridge's table lock
    int requestTasks = 0;     // running request tasks; guarded by the bridge's table lock
    bool taskDone = false;    // the sign-in task has returned
    bool streamEnded = false; // the update stream has ended; guarded by the bridge's table lock
};

// Whether a request command may use the account now.
enum class Readiness { NotRunning, SigningIn, Ready };

// A short English code of a sign-in or connection failure ("invalid_auth", "network",
// "code_rejected", ...), which events carry beside the library's message so that the desktop
// program can say it in Persian.
QString failureCode(const tirsana::Error &err);

// What the parts of the command loop share: the event output, the table of running accounts
// under its lock, the count of tasks still running, and the task frame every service call runs
// in. Commands arrive on one thread; each account's sign-in, its stop and every request run as
// tasks of their own.
class BridgeContext
{
public:
    explicit BridgeContext(EventWriter &out) : out(out) {}

    // The account's session (null when it does not run) and whether requests may use it.
    std::shared_ptr<Session> accountSession(qint64 accountId, Readiness *readiness);
    // Runs work as a concurrent task under a context that ends after limitMs or with the session.
    void runRequest(std::shared_ptr<Session> session, qint64 limitMs,
                    std::function<void(const tirsana::Context &, tirsana::account::Account &)> work);
    // The service id of a send target: ids unchanged, the account itself for "me", "self" and
    // "cloud", anything else looked up at the service.
    static tirsana::Result<QString> resolveTarget(const tirsana::Context &ctx, tirsana::account::Account &account,
                                                  const QString &target);
    void requestError(const QString &request, qint64 accountId, const QString &message, QJsonObject keys = {});
    // Runs the task on a thread of its own, counted until it returns.
    void spawn(std::function<void()> task);
    std::shared_ptr<Session> find(qint64 accountId);

    EventWriter &out;
    // Extra options of every account's client (the proxy of the environment).
    QString proxyUrl;
    std::mutex mutex;
    std::condition_variable changed;
    QHash<qint64, std::shared_ptr<Session>> sessions;
    int liveTasks = 0; // tasks that have not returned yet
};

// A part of the command loop: the shared context, and its calls under the names the commands use.
class BridgePart
{
protected:
    explicit BridgePart(BridgeContext &bridge) : m_bridge(bridge), m_out(bridge.out) {}

    std::shared_ptr<Session> accountSession(qint64 accountId, Readiness *readiness)
    {
        return m_bridge.accountSession(accountId, readiness);
    }
    void runRequest(std::shared_ptr<Session> session, qint64 limitMs,
                    std::function<void(const tirsana::Context &, tirsana::account::Account &)> work)
    {
        m_bridge.runRequest(std::move(session), limitMs, std::move(work));
    }
    static tirsana::Result<QString> resolveTarget(const tirsana::Context &ctx, tirsana::account::Account &account,
                                                  const QString &target)
    {
        return BridgeContext::resolveTarget(ctx, account, target);
    }
    void requestError(const QString &request, qint64 accountId, const QString &message, QJsonObject keys = {})
    {
        m_bridge.requestError(request, accountId, message, std::move(keys));
    }
    void spawn(std::function<void()> task) { m_bridge.spawn(std::move(task)); }

    BridgeContext &m_bridge;
    EventWriter &m_out;
};

} // namespace bridge
