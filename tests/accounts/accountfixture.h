#pragma once

#include "accounts/accountmanager.h"
#include "accounts/bridgelink.h"
#include "database/database.h"
#include "support/fakes.h"
#include "support/testenvironment.h"

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <memory>

// The bridge supervision as the registry sees it: records every command and call, and can be
// told that sessions are live, that stops are pending or that writing fails.
class RecordingBridgeLink : public BridgeLink
{
public:
    bool sendBridgeCommand(const QJsonObject &command) override
    {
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
        stopRequests.append(id);
        return !failStops;
    }
    void stopAllUserAccounts() override { ++stopAllCalls; }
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

// One test case's world: a private home, data protection under a key of its own, the real
// database on a file, and the registry on its connection with the recording bridge.
class AccountFixture
{
public:
    AccountFixture();
    ~AccountFixture();

    // Opens the database file (made anew unless it exists) and creates the registry on it;
    // runSchema also runs the account schema.
    bool open(bool runSchema = true);
    // Closes the registry and the database, keeping the file.
    void close();

    QString databasePath() const { return env.root() + QStringLiteral("/nodrel.db"); }
    // A statement on a connection of its own (the file as another process sees it).
    QVariant value(const QString &sql) const;
    bool execute(const QStringList &statements) const;
    // A bot account "bot" and a personal account "me" saved through the registry; their ids,
    // 0 when the save failed.
    qint64 addBot() const;
    qint64 addUser() const;

    TestEnvironment env;
    std::unique_ptr<FakeDataProtection> protection;
    std::unique_ptr<Database> database;
    std::unique_ptr<AccountManager> manager;
    RecordingBridgeLink bridge;
    ManualClock clock{1'765'000'000'000};
};
