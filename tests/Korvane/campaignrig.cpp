/*
 * Holds what the campaign rigs share: one fixture with the database, manager and registry, and a
 * support object that passes the cases' requests on to it. A derived setup calls openCampaigns()
 * first and publishes its own support object afterwards, because that object needs the fixture
 * made there.
 */
#include "campaignrig.h"

#include "campaignfixture.h"

CampaignTestSupport::CampaignTestSupport(CampaignFixture *fixture, QObject *parent)
    : QObject(parent), m_fixture(fixture)
{
}

qlonglong CampaignTestSupport::addReadyBot(const QString &name)
{
    return m_fixture->addReadyBot(name);
}

qlonglong CampaignTestSupport::addReadyPersonal(const QString &name)
{
    return m_fixture->addReadyPersonal(name);
}

bool CampaignTestSupport::exec(const QString &sql, const QVariantList &values) const
{
    return m_fixture->exec(sql, values);
}

QVariant CampaignTestSupport::scalar(const QString &sql, const QVariantList &values) const
{
    return m_fixture->scalar(sql, values);
}

CampaignRig::CampaignRig() = default;
CampaignRig::~CampaignRig() = default;

void CampaignRig::openCampaigns(const Options &options)
{
    m_fixture = std::make_unique<CampaignFixture>();
    if (options.testSettings)
        useTestSettingsFolder();
    if (!m_fixture->open())
        qFatal("the campaign database could not be opened");
    // The two tests build on each other: BothWays passes both, ManagerSeesRegistry only the
    // second, and Apart neither, which leaves the manager and the registry unconnected.
    if (options.wiring == Wiring::BothWays)
        m_fixture->accounts->setCampaignManager(m_fixture->manager.get());
    if (options.wiring != Wiring::Apart)
        m_fixture->manager->setAccountManager(m_fixture->accounts.get());
    ModuleSingletons singletons;
    singletons.campaigns = m_fixture->manager.get();
    if (options.publishAccounts)
        singletons.accounts = m_fixture->accounts.get();
    if (options.publishDatabase)
        singletons.database = m_fixture->database.get();
    publishSingletons(singletons);
}

void CampaignRig::tearDown()
{
    m_fixture.reset();
}
