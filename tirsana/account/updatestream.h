#pragma once

// The update stream of an account (updates.h has the contract and an example): the listeners
// registered, the current connection and whether the account was stopped.

#include "tirsana/account/accountcontext.h"
#include "tirsana/account/chats.h"
#include "tirsana/account/updates.h"
#include "tirsana/transport/websocket.h"

#include <QMutex>
#include <atomic>
#include <memory>

namespace tirsana::account {

namespace parts {

class UpdateStream : public Part
{
public:
    // The chats answer the keep-alive probe.
    UpdateStream(const AccountContext &context, Chats &chats) : Part(context), m_chats(chats) {}

    // Closes the current connection; listen() then returns and no later one dials.
    void stop();
    bool isStopped() const { return m_stopped.load(); }

    // The current connection, guarded for stop() from another thread.
    void setWebSocket(std::shared_ptr<transport::WebSocket> ws);
    std::shared_ptr<transport::WebSocket> webSocket() const;

    int addListener(Listener fn, std::shared_ptr<Matcher> matcher);
    int addMessageListener(Listener fn);
    Error listen(const Context &ctx);

private:
    struct StreamRun;
    // Reads one dialled connection, beside its keep-alive, until it fails or ctx ends.
    void runConnection(const Context &ctx, const std::shared_ptr<transport::WebSocket> &ws,
                       const std::shared_ptr<StreamRun> &run);

    Chats &m_chats;
    mutable QMutex m_wsMutex;
    std::shared_ptr<transport::WebSocket> m_ws;
    std::atomic<bool> m_stopped{false};
    std::shared_ptr<ListenerRegistry> m_listenerRegistry = std::make_shared<ListenerRegistry>();
};

} // namespace parts

} // namespace tirsana::account
