/*
 * Drives the wait for personal sends' results with one timer, shared by the pump and the lanes.
 * Their signals start it, each tick polls the side the current mode selects, and a tick that finds
 * nothing left to wait for stops it.
 */
#include "campaignpersonalsends.h"

#include "base/clock.h"
#include "campaignlanes.h"
#include "campaignpump.h"

CampaignPersonalSends::CampaignPersonalSends(CampaignPump &pump, CampaignLanes &lanes, QObject *parent)
    : QObject(parent), m_pump(pump), m_lanes(lanes)
{
    m_timer.setInterval(TimeScale::scaled(1000));
    connect(&m_timer, &QTimer::timeout, this, &CampaignPersonalSends::pollPersonalCampaignRequest);
    connect(&pump, &CampaignPump::personalResultAwaited, this, &CampaignPersonalSends::startPolling);
    connect(&pump, &CampaignPump::personalResultSettled, this, &CampaignPersonalSends::stopPolling);
    // A lane dispatches every tick: restarting the poll each time would postpone it for good.
    connect(&lanes, &CampaignLanes::personalResultAwaited, this, &CampaignPersonalSends::ensurePolling);
}

void CampaignPersonalSends::ensurePolling()
{
    if (!m_timer.isActive())
        m_timer.start();
}

void CampaignPersonalSends::pollPersonalCampaignRequest()
{
    // Called in both modes, before the branch, because its answer keeps the timer running in
    // either.
    const bool settling = m_lanes.pollSettlingPersonalResults();
    if (!m_lanes.concurrentMode()) {
        if (!m_pump.awaitsPersonalResult()) {
            if (!settling)
                m_timer.stop();
            return;
        }
        m_pump.pollPersonalResult();
        return;
    }
    const bool awaited = m_lanes.pollPersonalResults();
    // In concurrent mode a request the pump still has in flight also keeps the timer running.
    if (!awaited && !m_pump.send().personalRequestInFlight && !settling)
        m_timer.stop();
}

void CampaignPersonalSends::onPersonalDeliveryResult(qlonglong accountId, const QString &requestId, bool success,
                                                     const QString &messageId, const QString &error)
{
    m_lanes.takePersonalResult(accountId, requestId, success, messageId, error);
}
