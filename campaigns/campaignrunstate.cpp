/*
 * Holds the run's flags and active campaign in memory and carries a halt into the campaign row.
 * Flag changes pass through setFlags, whose sendingStopped lets the timers' owners stop; the
 * status line has its own change check.
 */
#include "campaignrunstate.h"

#include "campaigncontext.h"

#include <QDebug>

void CampaignRunState::setStatusText(const QString &text)
{
    if (text == m_status)
        return;
    m_status = text;
    emit stateChanged();
}

void CampaignRunState::setFlags(bool running, bool paused)
{
    // Taken before the flags change, so sendingStopped fires only on the step out of sending;
    // halting a paused run stays silent.
    const bool wasSending = sending();
    m_running = running;
    m_paused = paused;
    if (wasSending && !sending())
        emit sendingStopped();
}

void CampaignRunState::beginSending(qlonglong campaignId, std::optional<int> pacingMs)
{
    m_activeCampaignId = campaignId;
    if (pacingMs)
        m_pacingMs = qBound(1000, *pacingMs, 60000);
    m_runningSinceMs = m_context.nowMs();
    setFlags(true, false);
}

void CampaignRunState::adoptRun(qlonglong campaignId, bool running, bool paused)
{
    if (m_activeCampaignId == campaignId && m_running == running && m_paused == paused)
        return;
    m_activeCampaignId = campaignId;
    setFlags(running, paused);
    emit stateChanged();
}

void CampaignRunState::forget()
{
    // Cleared first, so a slot called directly by sendingStopped already sees no active campaign.
    m_activeCampaignId = 0;
    setFlags(false, false);
}

void CampaignRunState::haltStored(qint64 campaignId, const QString &statusText)
{
    halt();
    if (campaignId > 0)
        m_context.exec(QStringLiteral("UPDATE campaigns SET status='paused' WHERE id=?"), {campaignId});
    setStatusText(statusText);
}

void CampaignRunState::pauseAfterDeliveryIssue(const QString &statusText)
{
    // Sending stops in memory before the write, so a failed update cannot keep it going.
    halt();
    if (m_activeCampaignId >= 1 &&
        !m_context.exec(QStringLiteral("UPDATE campaigns SET status='paused' WHERE id=?"), {m_activeCampaignId}))
        qCritical().noquote() << "[CampaignDelivery] Could not persist campaign pause after delivery issue"
                              << m_activeCampaignId;
    setStatusText(statusText);
    emit dataChanged();
    emit stateChanged();
}
