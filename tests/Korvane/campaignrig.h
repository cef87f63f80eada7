#pragma once

#include "quicktestsetup.h"

#include <QObject>
#include <QVariant>
#include <memory>

class CampaignFixture;

// What every campaign page test may ask of its database file: sending accounts made the way
// the registry leaves them, and statements and reads on the main connection (bound values only).
class CampaignTestSupport : public QObject
{
    Q_OBJECT

public:
    explicit CampaignTestSupport(CampaignFixture *fixture, QObject *parent = nullptr);

    // A verified bot account the registry can load, with its default policy; its id.
    Q_INVOKABLE qlonglong addReadyBot(const QString &name);
    // A personal account that is connected; its id.
    Q_INVOKABLE qlonglong addReadyPersonal(const QString &name);
    Q_INVOKABLE bool exec(const QString &sql, const QVariantList &values = {}) const;
    // One value of a read (for example a count).
    Q_INVOKABLE QVariant scalar(const QString &sql, const QVariantList &values = {}) const;

protected:
    CampaignFixture *m_fixture;
};

// The campaign page tests' world, made as the start-up makes it: the real campaign manager and
// account registry on a real database file, the calendar service and the theme controller. The
// rigs differ in how the two are wired and which of them the documents reach as singletons.
class CampaignRig : public QuickTestRig
{
    Q_OBJECT

public:
    ~CampaignRig() override;

protected:
    CampaignRig();

    enum class Wiring {
        Apart,
        // The manager asks the registry for accounts and routes.
        ManagerSeesRegistry,
        // As well, the registry relays the manager's import signals.
        BothWays,
    };
    struct Options
    {
        // The default settings store in the test's configuration folder.
        bool testSettings = false;
        Wiring wiring = Wiring::Apart;
        bool publishAccounts = false;
        bool publishDatabase = false;
    };

    // Opens the database file with both parts on it (the run ends when it cannot), wires them and
    // publishes Campaigns, the calendar and what the options name.
    void openCampaigns(const Options &options);
    void tearDown() override;

    std::unique_ptr<CampaignFixture> m_fixture;
};
