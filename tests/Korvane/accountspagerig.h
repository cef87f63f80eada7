#pragma once

#include "pagerig.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariant>
#include <memory>

class FakeBotApiServer;
class TestEnvironment;
struct BridgeService;

// What the accounts page's test cases ask of the test itself: the fake user-account service's
// users, a table that another connection takes away and gives back, stored connection events
// and the stored columns of an account. The fake Bot API service is scripted through BotApi.
class AccountsPageSupport : public QObject
{
    Q_OBJECT

public:
    AccountsPageSupport(BridgeService *service, Database *db, AccountManager *accounts, CampaignManager *campaigns,
                        QObject *parent = nullptr);

    // A user of the fake user-account service with a two-step password; phone as typed.
    Q_INVOKABLE void addUserWithPassword(const QString &phone, const QString &password, const QString &hint);
    // The service forgets every session it gave out: a stored session is refused (InvalidAuth).
    Q_INVOKABLE void dropSessions();
    // Renames one of the account tables away (and back), so that the page's reads of it fail.
    Q_INVOKABLE bool breakTable(const QString &table);
    Q_INVOKABLE bool repairTable(const QString &table);
    // Stores count connection events of the account, one second apart, the last one newest.
    Q_INVOKABLE bool addConnectionEvents(qlonglong accountId, int count);
    Q_INVOKABLE QVariant accountColumn(qlonglong accountId, const QString &column) const;
    // The stored avatar of a personal account, as the bridge program's profile reports it.
    Q_INVOKABLE bool setProfileAvatar(qlonglong accountId, const QString &value);
    // An event line of the bridge program as it writes it, through the registry's event reader.
    Q_INVOKABLE void feedBridgeEvent(const QJsonObject &event);
    // Ends the bridge program and points later starts where no bridge is (true), as on a
    // machine where it was never built, or back at the real one (false); true once it ended.
    Q_INVOKABLE bool hideBridgeProgram(bool hidden);
    // Where a hidden bridge program is looked for.
    Q_INVOKABLE QString hiddenBridgePath() const;
    // A campaign contact of the real campaign manager; its id, 0 on failure.
    Q_INVOKABLE qlonglong addCampaignContact(const QString &name, const QString &phone);

private:
    bool execute(const QString &sql) const;

    BridgeService *m_service;
    Database *m_db;
    AccountManager *m_accounts;
    CampaignManager *m_campaigns;
};

// Prepares each test engine like the start-up does, with the real account registry on a real
// database file, the real bridge program against the fake user-account service, and the fake
// Bot API service on loopback.
class AccountsPageSetup : public QuickTestRig
{
    Q_OBJECT

public:
    AccountsPageSetup();
    ~AccountsPageSetup() override;

protected:
    void setUp() override;
    void tearDown() override;

private:
    std::unique_ptr<TestEnvironment> m_environment;
    std::unique_ptr<BridgeService> m_service;
    std::unique_ptr<FakeBotApiServer> m_botApi;
    std::unique_ptr<RegistryBackEnd<>> m_backEnd;
};
