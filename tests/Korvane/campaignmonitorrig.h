#pragma once

#include "campaignrig.h"

#include <QVariant>
#include <memory>

class CampaignHistory;
class ZoneSwitch;

// What the campaign monitor cases ask of the test: the campaigns of the history, statements on
// the database file, a send queue that cannot be read, and the machine's time zone.
class CampaignMonitorSupport : public CampaignTestSupport
{
    Q_OBJECT

public:
    CampaignMonitorSupport(CampaignFixture *fixture, CampaignHistory *history, QObject *parent = nullptr);
    ~CampaignMonitorSupport() override;

    // The history's campaigns, oldest first: {id, status, sent, failed, uncertain, retryWaiting, skipped, pending}.
    Q_INVOKABLE QVariantList runs() const;
    // A campaign row in the status, approved or not; its id.
    Q_INVOKABLE qlonglong addCampaign(const QString &status, const QString &title, bool approved) const;
    // A queue row of the campaign for a new contact; its id.
    Q_INVOKABLE qlonglong addQueueRow(qlonglong campaignId, const QString &status, const QString &name) const;
    // Every read of the send queue fails until repaired, as on a damaged file.
    Q_INVOKABLE bool breakQueueReads() const;
    Q_INVOKABLE bool repairQueueReads() const;
    Q_INVOKABLE void setTimeZone(const QString &zone);
    Q_INVOKABLE void restoreTimeZone();

private:
    CampaignHistory *m_history;
    std::unique_ptr<ZoneSwitch> m_zone;
};

// Each engine gets the real campaign manager over a real database file holding a campaign
// history (queue rows, attempts, audit events), the calendar helper and the theme controller.
class CampaignMonitorSetup : public CampaignRig
{
    Q_OBJECT

public:
    CampaignMonitorSetup();
    ~CampaignMonitorSetup() override;

protected:
    void setUp() override;
    void tearDown() override;

private:
    std::unique_ptr<CampaignHistory> m_history;
};
