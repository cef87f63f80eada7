/*
 * Gives the campaign monitor's cases a finished history to look at and ways to disturb it. setUp()
 * opens the campaign database, has a history written into it, stops all sending and brings the
 * recorded statuses up to date, and only then publishes the support object. That object reads the
 * same run records and adds rows, hides the queue table or switches the time zone while a case
 * runs.
 */
#include "campaignmonitorrig.h"

#include "campaignfixture.h"
#include "campaignhistory.h"

CampaignMonitorSupport::CampaignMonitorSupport(CampaignFixture *fixture, CampaignHistory *history, QObject *parent)
    : CampaignTestSupport(fixture, parent), m_history(history)
{
}

CampaignMonitorSupport::~CampaignMonitorSupport() = default;

QVariantList CampaignMonitorSupport::runs() const
{
    QVariantList list;
    for (const CampaignHistoryRun &run : std::as_const(m_history->runs)) {
        list.append(QVariantMap{{QStringLiteral("id"), run.campaignId},
                                {QStringLiteral("status"), run.status},
                                {QStringLiteral("sent"), run.sent},
                                {QStringLiteral("failed"), run.failed},
                                {QStringLiteral("uncertain"), run.uncertain},
                                {QStringLiteral("retryWaiting"), run.retryWaiting},
                                {QStringLiteral("skipped"), run.skipped},
                                {QStringLiteral("pending"), run.pending}});
    }
    return list;
}

qlonglong CampaignMonitorSupport::addCampaign(const QString &status, const QString &title, bool approved) const
{
    return m_fixture->addCampaign(status, title, QString(), approved ? 1 : 0);
}

qlonglong CampaignMonitorSupport::addQueueRow(qlonglong campaignId, const QString &status, const QString &name) const
{
    // The contact's third value comes from the name's length and the campaign, not from the
    // letters: a three-letter name in campaign 4 gives 3 * 7919 + 4, so "u0q23761".
    const qint64 contact =
        m_fixture->addContact(name, QString(), QStringLiteral("u0q%1").arg(name.size() * 7919 + campaignId));
    return m_fixture->addQueueRow(campaignId, status, contact);
}

bool CampaignMonitorSupport::breakQueueReads() const
{
    // Renaming keeps the rows, so repairQueueReads() gives back the same queue. The two calls
    // belong in pairs, because each needs the name the other leaves.
    return m_fixture->exec(QStringLiteral("ALTER TABLE campaign_queue RENAME TO campaign_queue_away"));
}

bool CampaignMonitorSupport::repairQueueReads() const
{
    return m_fixture->exec(QStringLiteral("ALTER TABLE campaign_queue_away RENAME TO campaign_queue"));
}

void CampaignMonitorSupport::setTimeZone(const QString &zone)
{
    // The old switch must end before the new one begins. Assigning alone would build the new one
    // first and then destroy the old one, whose undoing would come last and override the new zone.
    m_zone.reset();
    m_zone = std::make_unique<ZoneSwitch>(zone.toUtf8());
}

void CampaignMonitorSupport::restoreTimeZone()
{
    m_zone.reset();
}

CampaignMonitorSetup::CampaignMonitorSetup() = default;
CampaignMonitorSetup::~CampaignMonitorSetup() = default;

void CampaignMonitorSetup::setUp()
{
    openCampaigns({});
    m_history = std::make_unique<CampaignHistory>(*m_fixture);
    CampaignHistoryPlan plan;
    plan.campaigns = 3;
    plan.recipients = 30;
    if (!m_history->make(plan))
        qFatal("the campaign history was not made: %s", qPrintable(m_history->error()));
    // Nothing sends while the cases look: the campaign the history left running is stopped, so
    // its rows being sent wait as uncertain and the rest of its queue is cancelled.
    m_fixture->manager->emergencyStop();
    // The runs were recorded before the stop, so their statuses are read again from the database;
    // the counts stay as the history recorded them.
    for (CampaignHistoryRun &run : m_history->runs)
        run.status =
            m_fixture->scalar(QStringLiteral("SELECT status FROM campaigns WHERE id=?"), {run.campaignId}).toString();
    publish(QStringLiteral("MonitorSupport"),
            std::make_unique<CampaignMonitorSupport>(m_fixture.get(), m_history.get()));
}

void CampaignMonitorSetup::tearDown()
{
    // The history was built on a reference to the fixture, which the base class destroys next, so
    // it has to go first.
    m_history.reset();
    CampaignRig::tearDown();
}
