#include "campaignwizardrig.h"

#include "campaignfixture.h"
#include "campaignhistory.h"

#include <QDir>
#include <QFile>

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

void CampaignWizardSetup::setUp()
{
    openCampaigns({.testSettings = true,
                   .wiring = Wiring::ManagerSeesRegistry,
                   .publishAccounts = true,
                   .publishDatabase = true});
    publish(QStringLiteral("WizardSupport"), std::make_unique<CampaignWizardSupport>(m_fixture.get()));
}
