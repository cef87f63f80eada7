/*
 * Lets the campaign wizard's cases stop the program at moments that are hard to hit by timing, and
 * prepares histories and files for them. An approval is held by a step observer that blocks the
 * worker on a semaphore, while the case polls approvalHeld() and then releases it. A separate
 * holder keeps the database's write lock for as long as it exists.
 */
#include "campaignwizardrig.h"

#include "campaignfixture.h"
#include "campaignhistory.h"
#include "support/database/databasefixtures.h"

#include <QDir>
#include <QFile>

CampaignWizardSupport::~CampaignWizardSupport()
{
    // An approval still held goes on, so that the manager can end it.
    m_hold->go.release(1000);
}

void CampaignWizardSupport::holdApprovalHalfWay()
{
    m_hold->fired = false;
    m_fixture->manager->approvalWorker().setStepObserver(
        [hold = m_hold](CampaignFreeze::Stage stage, qint64 done, qint64 total) {
            // The hold begins at the first writing step that reaches half: of 7 rows, 3 done
            // passes by (6 < 7) and 4 done stops. The exchange comes last, so earlier steps do not
            // use it up, and later ones run through.
            if (stage != CampaignFreeze::Stage::Writing || done * 2 < total || hold->fired.exchange(true))
                return;
            hold->held = true;
            hold->go.acquire();
            hold->held = false;
        });
}

bool CampaignWizardSupport::approvalHeld() const
{
    return m_hold->held;
}

void CampaignWizardSupport::releaseApproval()
{
    // Wait for approvalHeld() before calling this. A release that comes early stays in the
    // semaphore and lets the next hold pass at once.
    m_hold->go.release();
}

bool CampaignWizardSupport::holdWriteLockElsewhere()
{
    // Release a lock taken earlier before calling this again: the new holder is built while the
    // old one still exists.
    m_writeLock = std::make_unique<WriteLockHolder>(m_fixture->databasePath());
    return m_writeLock->isHolding();
}

void CampaignWizardSupport::releaseWriteLock()
{
    m_writeLock.reset();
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
    // The folder is made on each call, so writeFile() can open its file without preparing
    // anything; a folder that is already there does no harm.
    QDir().mkpath(m_fixture->env.root() + QStringLiteral("/files"));
    return m_fixture->env.root() + QStringLiteral("/files/") + name;
}

QString CampaignWizardSupport::fileText(const QString &path) const
{
    QFile file(path);
    // An empty text can mean an empty file or one that could not be opened; fileExists() helps to
    // tell them apart.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool CampaignWizardSupport::fileExists(const QString &path) const
{
    return QFile::exists(path);
}

void CampaignWizardSetup::setUp()
{
    openCampaigns({.testSettings = true, .wiring = Wiring::BothWays, .publishAccounts = true, .publishDatabase = true});
    publish(QStringLiteral("WizardSupport"), std::make_unique<CampaignWizardSupport>(m_fixture.get()));
}
