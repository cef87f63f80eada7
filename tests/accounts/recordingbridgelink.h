/*
 * Answers the registry's bridge calls from plain members, with no process behind them. A test sets
 * the sets, the hash and the flags to choose the answers, lets the registry make its calls, then
 * reads the lists and counters. No method here changes live, stopPending or generations, so a stop
 * request alone leaves a session live.
 */
#pragma once

#include "accounts/bridgelink.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>

// The bridge supervision as the registry sees it: records every command and call, and can be
// told that sessions are live, that stops are pending or that writing fails.
class RecordingBridgeLink : public BridgeLink
{
public:
    bool sendBridgeCommand(const QJsonObject &command) override
    {
        // A failed write is not recorded, so commands holds just the ones answered with true.
        if (failWrites)
            return false;
        commands.append(command);
        return true;
    }
    bool isBridgeRunning() const override { return running; }
    bool isSessionLive(qint64 id) const override { return live.contains(id); }
    bool isStopPending(qint64 id) const override { return stopPending.contains(id); }
    bool stopUserAccount(qint64 id) override
    {
        // Recorded before the answer is chosen, so a refused stop is listed too.
        stopRequests.append(id);
        return !failStops;
    }
    void stopAllUserAccounts() override { ++stopAllCalls; }
    // An id without an entry has generation 0.
    qint64 connectionGeneration(qint64 id) const override { return generations.value(id); }
    void scheduleSessionRestores(const QList<qint64> &ids) override { restores.append(ids); }
    void startPeriodicTimers() override { ++periodicStarts; }
    void retryPendingReads() override { ++pendingReadRetries; }
    void backfillConversations() override { ++backfills; }

    QList<QJsonObject> commands;
    QSet<qint64> live;
    QSet<qint64> stopPending;
    QList<qint64> stopRequests;
    QHash<qint64, qint64> generations;
    QList<QList<qint64>> restores;
    bool failWrites = false;
    bool running = true;
    bool failStops = false;
    int stopAllCalls = 0;
    int periodicStarts = 0;
    int pendingReadRetries = 0;
    int backfills = 0;
};
