#pragma once

#include <QElapsedTimer>

class AccountsContext;
class BridgeChild;
class BridgeRegistry;
class PersonalInbox;

// The watchdog of unanswered requests, every tick: waits that lasted too long end with their
// error, and pending requests that no answer will match any more are dropped and logged. It
// also asks a running bridge for a "pong", which tells the diagnostics that the child answers,
// and ends a child that stays silent through several pings so that its accounts reconnect.
class BridgeWatchdog
{
public:
    // A child that has written nothing for this long and left this many pings unanswered is
    // taken for hung: it is ended, and the accounts kept online reconnect in a new one.
    static constexpr int kHangAfterMs = 60000;
    static constexpr int kHangAfterPings = 3;

    BridgeWatchdog(AccountsContext &context, BridgeRegistry &registry, PersonalInbox &inbox, BridgeChild &child)
        : m_context(context), m_registry(registry), m_inbox(inbox), m_child(child)
    {
    }

    void tick();
    // The child wrote something, readable or not: it is alive.
    void heard() { m_lastOutput.start(); }
    // The child answered a ping.
    void pongReceived() { m_unansweredPings = 0; }

private:
    AccountsContext &m_context;
    BridgeRegistry &m_registry;
    PersonalInbox &m_inbox;
    BridgeChild &m_child;
    int m_pingCountdown = 0;
    int m_unansweredPings = 0;
    quint32 m_pingsOfStart = 0; // the child's start the ping count belongs to
    QElapsedTimer m_lastOutput; // since the child's last line (or its start)
};
