#pragma once

#include "accounts/accountmanager.h"
#include "database/database.h"
#include "recordingbridgelink.h"
#include "support/fakes.h"
#include "support/testenvironment.h"

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <memory>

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
