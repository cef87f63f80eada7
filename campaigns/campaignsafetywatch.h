#pragma once

#include <QJsonObject>
#include <QObject>
#include <QTimer>

class CampaignContext;
class CampaignRunState;

// The safety watch over the active run: every 5 s while it sends, the campaign's safety
// snapshot (failure and rate-limit shares, stalls) may pause it. It owns the safety timer.
class CampaignSafetyWatch : public QObject
{
    Q_OBJECT

public:
    CampaignSafetyWatch(CampaignContext &context, CampaignRunState &state, QObject *parent = nullptr);

    // Starts the periodic check (a start or a resume).
    void watch() { m_timer.start(); }
    void stop() { m_timer.stop(); }
    const QTimer &timer() const { return m_timer; }

    QJsonObject campaignSafetySnapshot(qlonglong campaignId) const;
    // True when no pause was needed; false when the campaign was paused or stopped for caution.
    bool enforceCampaignSafety(qlonglong campaignId, bool operatorRequested = false);

public slots:
    // The periodic check; stops its timer once nothing runs unpaused.
    void checkActiveCampaignSafety();

private:
    // The run has stopped sending in memory: not running, paused, with the text.
    void haltActiveRun(const QString &statusText);

    CampaignContext &m_context;
    CampaignRunState &m_state;
    QTimer m_timer;
};
