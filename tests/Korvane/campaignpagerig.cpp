#include "campaignpagerig.h"

#include "campaignfixture.h"
#include "core/applicationcontroller.h"
#include "core/calendarhelper.h"
#include "Korvane/types/korvanetypes.h"
#include "quicktestsetup.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QSettings>
#include <QStandardPaths>

CampaignPageSupport::CampaignPageSupport(CampaignFixture *fixture, QObject *parent)
    : QObject(parent), m_fixture(fixture)
{
}

qlonglong CampaignPageSupport::addReadyPersonal(const QString &name)
{
    return m_fixture->addReadyPersonal(name);
}

qlonglong CampaignPageSupport::addReadyBot(const QString &name)
{
    return m_fixture->addReadyBot(name);
}

qlonglong CampaignPageSupport::addContact(const QString &name, const QString &phone, const QString &chatId,
                                          const QString &segment, const QString &sourceKey)
{
    return m_fixture->addContact(name, phone, chatId, segment.isEmpty() ? QStringLiteral("all") : segment, 0,
                                 sourceKey);
}

bool CampaignPageSupport::addEndpoint(qlonglong contactId, qlonglong accountId, const QString &chatId)
{
    return m_fixture->addEndpoint(contactId, accountId, chatId);
}

bool CampaignPageSupport::addCachedContact(qlonglong accountId, const QString &guid, const QString &name,
                                           const QString &phone)
{
    return m_fixture->exec(QStringLiteral("INSERT INTO personal_contact_cache(account_id, guid, name, phone) VALUES(?,?,?,?)"),
                           {accountId, guid, name, phone});
}

QVariant CampaignPageSupport::scalar(const QString &sql) const
{
    return m_fixture->scalar(sql);
}

void CampaignPageSupport::clearCampaignData()
{
    for (const char *table : {"delivery_attempts", "campaign_queue", "campaign_audience_members",
                              "campaign_connections", "campaign_audit", "campaigns", "campaign_templates",
                              "campaign_group_selections", "campaign_contact_group_members", "campaign_contact_groups", "contact_endpoints",
                              "campaign_contacts", "campaign_import_jobs", "personal_contact_cache", "account_policies",
                              "communication_accounts"})
        m_fixture->exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
}

QString CampaignPageSupport::writeFile(const QString &name, const QString &text) const
{
    return m_fixture->env.writeFile(name, text.toUtf8());
}

CampaignPageSetup::CampaignPageSetup() = default;
CampaignPageSetup::~CampaignPageSetup() = default;

void CampaignPageSetup::applicationAvailable()
{
    prepareKorvaneQuickApplication();
    m_fixture = std::make_unique<CampaignFixture>();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    if (!m_fixture->open(true))
        qFatal("the campaign page's database could not be opened");
    // Wired as the start-up wires them, so that the registry relays the manager's import signals.
    m_fixture->accounts->setCampaignManager(m_fixture->manager.get());
    m_fixture->manager->setAccountManager(m_fixture->accounts.get());
    CampaignsForeign::setInstance(m_fixture->manager.get());
    m_controller = std::make_unique<ApplicationController>();
    m_calendar = std::make_unique<CalendarHelper>();
    m_support = std::make_unique<CampaignPageSupport>(m_fixture.get());
    AccountsForeign::setInstance(m_fixture->accounts.get());
}

void CampaignPageSetup::qmlEngineAvailable(QQmlEngine *engine)
{
    engine->addImportPath(QStringLiteral("qrc:/"));
    QQmlContext *context = engine->rootContext();
    context->setContextProperty(QStringLiteral("AppController"), m_controller.get());
    context->setContextProperty(QStringLiteral("calendarHelper"), m_calendar.get());
    context->setContextProperty(QStringLiteral("CampaignTest"), m_support.get());
}

void CampaignPageSetup::cleanupTestCase()
{
    CampaignsForeign::setInstance(nullptr);
    AccountsForeign::setInstance(nullptr);
    m_support.reset();
    m_fixture.reset();
}
