#pragma once

#include <QObject>
#include <QString>
#include <optional>

class CampaignContext;
class CampaignSenders;

// The run in progress as every part of the send engine sees it: whether it runs or is paused,
// the active campaign, the operator's status line, the pacing given at the start and the
// accounts that send. The parts change it through these members and tell the face through its
// two signals; a timer that drives sends (the pump's, the lanes', the safety watch's) runs only
// while the run is sending and is stopped by its owner on sendingStopped.
class CampaignRunState : public QObject
{
    Q_OBJECT

public:
    explicit CampaignRunState(CampaignContext &context, QObject *parent = nullptr) : QObject(parent), m_context(context)
    {
    }

    bool running() const { return m_running; }
    bool paused() const { return m_paused; }
    // Running and not paused: the timers that drive sends may run.
    bool sending() const { return m_running && !m_paused; }
    qlonglong activeCampaignId() const { return m_activeCampaignId; }
    QString status() const { return m_status; }
    int pacingMs() const { return m_pacingMs; }
    // When the active campaign last began to run here; the safety stall clock starts no earlier.
    qint64 runningSinceMs() const { return m_runningSinceMs; }

    // The accounts that send (not owned; null for none).
    CampaignSenders *senders() const { return m_senders; }
    void setSenders(CampaignSenders *senders) { m_senders = senders; }

    // Sets the status line; stateChanged when it changed.
    void setStatusText(const QString &text);

    // The campaign is the active run and sends from now on, with its pacing clamped to
    // 1,000..60,000 ms (the start, any given value) or as it was (none given, the resume).
    void beginSending(qlonglong campaignId, std::optional<int> pacingMs = std::nullopt);
    // The campaign becomes the active one without changing whether a run goes on.
    void setActiveCampaign(qlonglong campaignId) { m_activeCampaignId = campaignId; }
    // The run the send side works on, as given; stateChanged when anything changed.
    void adoptRun(qlonglong campaignId, bool running, bool paused);
    // Sending stops in memory: not running, paused.
    void halt() { setFlags(false, true); }
    // The run is paused and stays the active one (the operator's pause).
    void pause() { setFlags(m_running, true); }
    // The run is over: not running, paused only when it waits for the operator's review.
    void end(bool paused) { setFlags(false, paused); }
    // No run is active any more.
    void forget();

    // halt, the campaign row paused ("UPDATE campaigns SET status='paused'", its failure
    // ignored) when campaignId is above 0, and the status line; no other signal.
    void haltStored(qint64 campaignId, const QString &statusText);
    // Stops sending and pauses the active campaign with the operator's text, after a fault
    // that every further send would meet; dataChanged and stateChanged.
    void pauseAfterDeliveryIssue(const QString &statusText);

signals:
    void stateChanged();
    void dataChanged();
    // The run was sending and no longer is.
    void sendingStopped();

private:
    void setFlags(bool running, bool paused);

    CampaignContext &m_context;
    CampaignSenders *m_senders = nullptr;
    bool m_running = false;
    bool m_paused = false;
    qlonglong m_activeCampaignId = 0;
    QString m_status = QStringLiteral("آماده");
    int m_pacingMs = 5000;
    qint64 m_runningSinceMs = 0;
};
