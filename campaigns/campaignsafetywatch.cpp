// The safety watch: the snapshot of a campaign's risks, the pause it calls for, and the
// periodic check of the active run.
#include "campaignsafetywatch.h"

#include "base/clock.h"
#include "campaignaudit.h"
#include "campaigncontext.h"
#include "campaignrunstate.h"
#include "campaignsafety.h"
#include "database/botsupport.h"

CampaignSafetyWatch::CampaignSafetyWatch(CampaignContext &context, CampaignRunState &state, QObject *parent)
    : QObject(parent), m_context(context), m_state(state)
{
    // The interval is only set here; the timer runs from `watch()` until the run stops sending.
    m_timer.setInterval(TimeScale::scaled(5000));
    connect(&m_timer, &QTimer::timeout, this, &CampaignSafetyWatch::checkActiveCampaignSafety);
    connect(&m_state, &CampaignRunState::sendingStopped, &m_timer, &QTimer::stop);
}

// Changes memory only, so callers write the campaign's row themselves. The text is set before the
// signal, so listeners that read the state see both changes together.
void CampaignSafetyWatch::haltActiveRun(const QString &statusText)
{
    m_state.halt();
    m_state.setStatusText(statusText);
    emit m_state.stateChanged();
}

QJsonObject CampaignSafetyWatch::campaignSafetySnapshot(qlonglong campaignId) const
{
    // The start of the run is known for the active campaign only; for another one 0 is passed and
    // its stall clock counts from the last finish alone.
    return CampaignSafety::snapshot(m_context, campaignId,
                                    campaignId == m_state.activeCampaignId() ? m_state.runningSinceMs() : 0);
}

bool CampaignSafetyWatch::enforceCampaignSafety(qlonglong campaignId, bool operatorRequested)
{
    const QJsonObject snapshot = campaignSafetySnapshot(campaignId);
    const bool active = campaignId == m_state.activeCampaignId() && campaignId > 0;
    // A missing `ok` also reads as false, so both failure shapes of the snapshot land here.
    // Figures that cannot be read halt an active run rather than let it go on unchecked.
    if (!snapshot.value(QStringLiteral("ok")).toBool()) {
        if (active && m_state.running()) {
            m_context.exec(QStringLiteral("UPDATE campaigns SET status='paused' WHERE id=? AND status='running'"),
                           {campaignId});
            const QString error = snapshot.value(QStringLiteral("error")).toString();
            haltActiveRun(error.isEmpty() ? QStringLiteral("بررسی ایمنی کمپین ناموفق بود؛ کمپین برای احتیاط متوقف شد.")
                                          : error);
            emit m_state.dataChanged();
        }
        return false;
    }
    if (!snapshot.value(QStringLiteral("risk")).toBool())
        return true;
    // The `autoPause` setting limits the periodic check only; a request by the operator pauses on
    // a risk whatever the setting says.
    if (!operatorRequested && !snapshot.value(QStringLiteral("autoPause")).toBool())
        return true;
    const QString reason = CampaignSafety::pauseReason(snapshot);
    const QString action = operatorRequested ? QStringLiteral("campaign_safety_manual_pause")
                                             : QStringLiteral("campaign_safety_auto_paused");
    // The paused status and its audit row are stored together or not at all, so no safety pause is
    // on record without its reason.
    BotSql::ImmediateTransaction transaction(m_context.db);
    if (!transaction.begin()) {
        if (active)
            haltActiveRun(QStringLiteral("ثبت توقف ایمنی ناموفق بود؛ کمپین برای احتیاط متوقف شد."));
        return false;
    }
    const bool stored =
        m_context.exec(QStringLiteral("UPDATE campaigns SET status='paused' WHERE id=? AND status='running'"),
                       {campaignId}) &&
        CampaignAudit::write(m_context, campaignId, 0, action, reason) && transaction.commit();
    // Even when the pause cannot be stored, the active run is halted in memory: sending on past a
    // known risk would be worse than a row that still says running.
    if (!stored) {
        transaction.rollback();
        if (active)
            haltActiveRun(QStringLiteral("ثبت هشدار ایمنی ناموفق بود؛ ارسال برای احتیاط متوقف شد."));
        return false;
    }
    if (active) {
        haltActiveRun(reason);
        emit m_state.dataChanged();
    }
    return false;
}

void CampaignSafetyWatch::checkActiveCampaignSafety()
{
    // The result can be ignored, because `enforceCampaignSafety` halts the run itself when it has
    // to.
    if (m_state.sending() && m_state.activeCampaignId() > 0)
        enforceCampaignSafety(m_state.activeCampaignId(), false);
    else
        m_timer.stop();
}
