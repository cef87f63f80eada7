#pragma once

#include "bridgecontext.h"

namespace bridge {

// The table of running accounts: start with the sign-in and its code hand-over, the update
// stream of a signed-in account, and stop, which waits for the account's tasks.
class Sessions : public BridgePart
{
public:
    explicit Sessions(BridgeContext &bridge)
        : BridgePart(bridge), m_mutex(bridge.mutex), m_changed(bridge.changed), m_sessions(bridge.sessions),
          m_proxyUrl(bridge.proxyUrl)
    {
    }

    void start(const Command &c);
    void stop(qint64 accountId);
    void submitCode(const Command &c);

private:
    void runSignIn(std::shared_ptr<Session> session);
    tirsana::Result<QString> waitForCode(const std::shared_ptr<Session> &session, const tirsana::Context &ctx,
                                         const QString &prompt);
    // Turns the account's message updates into "message" events and listens until the stream
    // ends; a stream that ends without a stop is reported as connection_error.
    void listenForUpdates(const std::shared_ptr<Session> &session, const QString &guid);
    void finishStop(std::shared_ptr<Session> session);
    void removeSession(const std::shared_ptr<Session> &session);
    std::shared_ptr<Session> find(qint64 accountId) { return m_bridge.find(accountId); }

    std::mutex &m_mutex;
    std::condition_variable &m_changed;
    QHash<qint64, std::shared_ptr<Session>> &m_sessions;
    const QString &m_proxyUrl;
};

} // namespace bridge
