#pragma once

#include <QJsonObject>
#include <QtGlobal>

// What the account registry needs of the bridge supervision (the child program, its command
// writer and the per-account session state machine). The supervision installs itself with
// AccountManager::setBridgeLink; without one, every operation that must reach the bridge
// answers that nothing was written.
class BridgeLink
{
public:
    virtual ~BridgeLink() = default;

    // Writes one command line to the bridge program; false when it was not written.
    virtual bool sendBridgeCommand(const QJsonObject &command) = 0;
    // The bridge program is running (commands may be written).
    virtual bool isBridgeRunning() const = 0;
    // The session of a personal account is live: its start or stop is pending, or it is meant
    // to be online while the bridge program runs.
    virtual bool isSessionLive(qint64 accountId) const = 0;
    virtual bool isStopPending(qint64 accountId) const = 0;
    // Asks the bridge to stop the account; false when the stop could not be sent. The
    // supervision drops the account's waiting contact-book jobs through
    // BridgeRegistry::failContactSync.
    virtual bool stopUserAccount(qint64 accountId) = 0;
    // Stops every running personal account (a database replacement is under way).
    virtual void stopAllUserAccounts() = 0;
    // The connection generation of a personal account, 0 when it never connected.
    virtual qint64 connectionGeneration(qint64 accountId) const = 0;
    // Starts the listed auto-connect personal accounts one after another.
    virtual void scheduleSessionRestores(const QList<qint64> &accountIds) = 0;
    // Starts the repeating timers of the supervision and the inbox (watchdog, maintenance,
    // mute expiry, outbox retry), each only if it is not running.
    virtual void startPeriodicTimers() = 0;
    // Retries the read receipts that could not be sent before.
    virtual void retryPendingReads() = 0;
    // The unforced catch-up of chat lists and due history syncs of connected accounts.
    virtual void backfillConversations() = 0;
};
