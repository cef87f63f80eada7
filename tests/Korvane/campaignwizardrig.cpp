#include "campaignwizardrig.h"

#include "Korvane/types/korvanetypes.h"
#include "campaignfixture.h"
#include "campaignhistory.h"
#include "core/applicationcontroller.h"
#include "core/calendarhelper.h"
#include "quicktestsetup.h"

#include <QDir>
#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSettings>
#include <QStandardPaths>
#include <QtQml/qqml.h>

CampaignWizardSupport::CampaignWizardSupport(CampaignFixture *fixture, QObject *parent)
    : QObject(parent)
    , m_fixture(fixture)
{
}

qlonglong CampaignWizardSupport::addReadyBot(const QString &name)
{
    return m_fixture->addReadyBot(name);
}

qlonglong CampaignWizardSupport::addReadyPersonal(const QString &name)
{
    return m_fixture->addReadyPersonal(name);
}

QJsonArray CampaignWizardSupport::makeDeliveryHistory(int campaigns, int recipients)
{
    CampaignHistory history(*m_fixture);
    CampaignHistoryPlan plan;
    plan.campaigns = campaigns;
    plan.recipients = recipients;
    plan.batch = 50;
    if (!history.make(plan)) {
        qWarning().noquote() << "delivery history:" << history.error();
        return {};
    }
    QJsonArray ids;
    for (const CampaignHistoryRun &run : history.runs)
        ids.append(run.campaignId);
    return ids;
}

QString CampaignWizardSupport::writeFile(const QString &name, const QString &text) const
{
    const QString path = pathOf(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(text.toUtf8());
    return path;
}

QString CampaignWizardSupport::pathOf(const QString &name) const
{
    QDir().mkpath(m_fixture->env.root() + QStringLiteral("/files"));
    return m_fixture->env.root() + QStringLiteral("/files/") + name;
}

QString CampaignWizardSupport::fileText(const QString &path) const
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool CampaignWizardSupport::fileExists(const QString &path) const
{
    return QFile::exists(path);
}

QVariant CampaignWizardSupport::scalar(const QString &sql, const QVariantList &values) const
{
    return m_fixture->scalar(sql, values);
}

CampaignWizardSetup::CampaignWizardSetup() = default;
CampaignWizardSetup::~CampaignWizardSetup() = default;

void CampaignWizardSetup::applicationAvailable()
{
    prepareKorvaneQuickApplication();
    m_fixture = std::make_unique<CampaignFixture>();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_fixture->env.configHome());
    if (!m_fixture->open())
        qFatal("the campaign database could not be opened");
    m_fixture->manager->setAccountManager(m_fixture->accounts.get());
    m_controller = std::make_unique<ApplicationController>();
    m_calendar = std::make_unique<CalendarHelper>();
    m_support = std::make_unique<CampaignWizardSupport>(m_fixture.get());
    CampaignsForeign::setInstance(m_fixture->manager.get());
    DatabaseForeign::setInstance(m_fixture->database.get());
    AccountsForeign::setInstance(m_fixture->accounts.get());
}

void CampaignWizardSetup::qmlEngineAvailable(QQmlEngine *engine)
{
    engine->addImportPath(QStringLiteral("qrc:/"));
    QQmlContext *context = engine->rootContext();
    context->setContextProperty(QStringLiteral("AppController"), m_controller.get());
    context->setContextProperty(QStringLiteral("calendarHelper"), m_calendar.get());
    context->setContextProperty(QStringLiteral("WizardSupport"), m_support.get());
}

void CampaignWizardSetup::cleanupTestCase()
{
    CampaignsForeign::setInstance(nullptr);
    DatabaseForeign::setInstance(nullptr);
    AccountsForeign::setInstance(nullptr);
    m_support.reset();
    m_fixture.reset();
}
