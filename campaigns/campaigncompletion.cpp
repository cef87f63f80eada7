// The completion of drained campaigns, for the active run and for the campaigns that a
// recovery or a resume finds with nothing left to send.
#include "campaigncompletion.h"

#include "campaignaudit.h"
#include "campaigncontext.h"
#include "campaignrunstate.h"
#include "campaignsafetywatch.h"
#include "database/botsupport.h"

// The three references are kept, not owned: the context, the run state and the safety watch must
// outlive this object.
CampaignCompletion::CampaignCompletion(CampaignContext &context, CampaignRunState &state, CampaignSafetyWatch &safety,
                                       QObject *parent)
    : QObject(parent), m_context(context), m_state(state), m_safety(safety)
{
}

void CampaignCompletion::checkCampaignCompletion()
{
    m_safety.stop();
    // The final status follows from these counts: an unread count must not read as "no failure".
    const auto tally = CampaignMeasures::queueCounts(m_context, m_state.activeCampaignId());
    // A failed read halts the run and stores no final status here. The campaign row keeps its
    // status, so the end can still be worked out from the queue once it can be read.
    if (!tally.ok()) {
        m_state.halt();
        m_state.setStatusText(QStringLiteral("خواندن وضعیت صف ناموفق بود؛ کمپین در حالت توقف ایمن قرار گرفت"));
        emit m_state.stateChanged();
        return;
    }
    // Open rows mean the campaign goes on; its end is left to a later call that finds none.
    if (tally.value().open != 0)
        return;
    // The empty settledBy selects the run's own path: no explicit transaction, no audit row, and
    // the result is not looked at.
    finishDrainedCampaign(m_state.activeCampaignId(), tally.value(), QString());
}

bool CampaignCompletion::finishDrainedCampaign(qint64 campaignId, const CampaignMeasures::QueueCounts &tally,
                                               const QString &settledBy)
{
    // Uncertain rows outrank failed ones. With uncertain=1 and failed=3 the campaign is paused;
    // with uncertain=0 and failed=3 it is completed_with_failures; with both at 0 it is completed.
    const bool review = tally.uncertain > 0;
    const QString status = review             ? QStringLiteral("paused")
                           : tally.failed > 0 ? QStringLiteral("completed_with_failures")
                                              : QStringLiteral("completed");
    {
        // A settlement found by the recovery or a resume is one change with its audit row.
        BotSql::ImmediateTransaction transaction(m_context.db);
        // The enclosing block ends the transaction before the signals below, so their receivers do
        // not run inside it.
        if (!settledBy.isEmpty() && !transaction.begin())
            return false;
        // Both updates touch a running or paused campaign and no other status. The pause leaves
        // finished_at alone because the campaign has not ended. The chain stops at its first
        // failure, so the commit comes after both the update and the audit row have succeeded.
        const bool stored =
            (review
                 ? m_context.exec(QStringLiteral("UPDATE campaigns SET status='paused' WHERE id=? AND status IN "
                                                 "('running','paused')"),
                                  {campaignId})
                 : m_context.exec(QStringLiteral("UPDATE campaigns SET status=?,finished_at=? WHERE id=? AND status IN "
                                                 "('running','paused')"),
                                  {status, m_context.now(), campaignId})) &&
            (settledBy.isEmpty() || (CampaignAudit::write(m_context, campaignId, 0, QStringLiteral("campaign_settled"),
                                                          QStringLiteral("by=%1;status=%2;failed=%3;uncertain=%4")
                                                              .arg(settledBy, status)
                                                              .arg(tally.failed)
                                                              .arg(tally.uncertain)) &&
                                     transaction.commit()));
        // The run's own completion goes on in memory when the row cannot be written, as before.
        if (!stored && !settledBy.isEmpty())
            return false;
    }
    // A settlement may concern a campaign other than the active one; the run state and its text
    // must then stay as they are.
    const bool active = campaignId == m_state.activeCampaignId();
    if (active) {
        // Sent before the run state is ended, so the receivers let go of the run while that state
        // still stands.
        emit activeRunEnding();
        m_safety.stop();
        m_state.end(review);
        m_state.setStatusText(review ? QStringLiteral("ارسال متوقف است؛ یک یا چند نتیجه نامشخص باید دستی بررسی شود")
                              : tally.failed > 0 ? QStringLiteral("ارسال کمپین به پایان رسید؛ تعدادی ارسال ناموفق بود")
                                                 : QStringLiteral("ارسال کمپین به پایان رسید"));
    }
    // A pause for review is no completion: a series must not make its next occurrence from it.
    if (!review)
        emit completed(campaignId);
    emit m_state.dataChanged();
    emit m_state.stateChanged();
    return true;
}

Result<QString> CampaignCompletion::settleDrainedCampaign(qint64 campaignId, const QString &settledBy)
{
    const auto tally = CampaignMeasures::queueCounts(m_context, campaignId);
    if (!tally.ok())
        return Result<QString>::failed(tally.error());
    // A queue without rows is not a drained one: a campaign that has none gets the empty answer
    // and keeps its status, instead of being marked completed.
    if (tally.value().total == 0 || tally.value().open != 0)
        return QString();
    if (!finishDrainedCampaign(campaignId, tally.value(), settledBy))
        return Result<QString>::failed(QStringLiteral("ثبت پایان کمپین ناموفق بود."));
    // The same order of cases as in finishDrainedCampaign, over the same tally, so the answer
    // matches the stored status.
    return tally.value().uncertain > 0 ? QStringLiteral("paused")
           : tally.value().failed > 0  ? QStringLiteral("completed_with_failures")
                                       : QStringLiteral("completed");
}
