#pragma once

#include "accounts/accountmanager.h"
#include "accounts/accountschema.h"
#include "campaigns/campaignmanager.h"
#include "campaigns/campaignschema.h"
#include "database/database.h"
#include "quicktestsetup.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <memory>

class Clock;
class FakeBotApiServer;
class FakeCampaigns;
class StartupManager;
class WindowRequests;

// The fake Bot API service on loopback, taking only the token, with the bot client's base
// address pointed at it.
std::unique_ptr<FakeBotApiServer> startFakeBotApi(const QString &token);

// The fake Bot API service as the QML test cases script and read it.
class BotApiControl : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString token READ token CONSTANT)

public:
    BotApiControl(FakeBotApiServer *server, QString token, QObject *parent = nullptr);

    QString token() const { return m_token; }
    // The next answer of a method: a whole JSON body, a service refusal, or one held until
    // releaseHeld().
    Q_INVOKABLE void queueBody(const QString &method, const QJsonObject &body);
    Q_INVOKABLE void queueRefusal(const QString &method, const QString &status);
    Q_INVOKABLE void holdNext(const QString &method);
    Q_INVOKABLE int heldCount() const;
    Q_INVOKABLE void releaseHeld();
    Q_INVOKABLE void addUpdate(const QJsonObject &update);
    Q_INVOKABLE int requestCount(const QString &method) const;
    // The JSON body of the newest request of a method (empty when none).
    Q_INVOKABLE QJsonObject lastRequest(const QString &method) const;
    Q_INVOKABLE QString lastUploadData() const;
    Q_INVOKABLE void clearRequests();

private:
    FakeBotApiServer *m_server;
    QString m_token;
};

// The program's database file with the account registry's tables and a campaign manager of the
// given kind on its connection, made as the start-up makes them; the run ends when the
// registry's tables cannot be made.
template <typename Campaigns = CampaignManager> class RegistryBackEnd
{
public:
    explicit RegistryBackEnd(const QString &path, Clock *clock = nullptr) : m_database(std::make_unique<Database>())
    {
        // What a restore compares a backup with, as the start-up installs it.
        Database::setLaterSchemaSteps({&AccountSchema::ensureNow, &CampaignSchema::applyAlone});
        m_database->initStorage(path);
        m_accounts = std::make_unique<AccountManager>(m_database.get(), m_database->sqlDatabase());
        if (clock)
            m_accounts->setClock(clock);
        if (!m_accounts->ensureAccountSchema())
            qFatal("the account schema could not be made");
        m_campaigns = std::make_unique<Campaigns>(m_database->sqlDatabase());
    }

    // What reads the file goes before it; the registry ends its bridge program on the way.
    ~RegistryBackEnd()
    {
        m_campaigns.reset();
        m_accounts.reset();
        m_database.reset();
    }

    Database *database() const { return m_database.get(); }
    AccountManager *accounts() const { return m_accounts.get(); }
    Campaigns *campaigns() const { return m_campaigns.get(); }
    ModuleSingletons singletons() const { return {m_database.get(), m_campaigns.get(), m_accounts.get(), nullptr}; }

private:
    std::unique_ptr<Database> m_database;
    std::unique_ptr<AccountManager> m_accounts;
    std::unique_ptr<Campaigns> m_campaigns;
};

// What the start-up gives the main window's documents besides the theme controller and the
// login: autorun, the window's requests (with the notification area's presence), and the
// database file with the account registry and the recording campaign manager on it.
class WindowBackEnd
{
public:
    explicit WindowBackEnd(bool trayAvailable);
    ~WindowBackEnd();

    // The module's singletons as the start-up registers them (no login, no shop).
    ModuleSingletons singletons() const;

    StartupManager *startup() const { return m_startup.get(); }
    WindowRequests *requests() const { return m_requests.get(); }
    const RegistryBackEnd<FakeCampaigns> &registry() const { return *m_registry; }

private:
    std::unique_ptr<StartupManager> m_startup;
    std::unique_ptr<WindowRequests> m_requests;
    std::unique_ptr<RegistryBackEnd<FakeCampaigns>> m_registry;
};
