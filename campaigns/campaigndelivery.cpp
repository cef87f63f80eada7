// The run's members of the send side that touch the run state: the gate's answer in the
// form the pump and the lanes use, the registry's rate-limit accounting, the route fallback of
// the sequential pump, the outcome of its current send, the pause after a delivery fault and
// the completion of a drained queue.
#include "botapi/ririrovez.h"
#include "campaignaudit.h"
#include "campaignrun.h"
#include "campaignsenders.h"
#include "database/botsupport.h"

#include <QDebug>
#include <QJsonArray>
#include <QSqlQuery>
#include <algorithm>

// Either pointer may be null. The wait is written for both verdicts, but the reason only on a
// refusal, so a caller's reason text stays untouched when sending is allowed.
bool CampaignRun::checkAccountPolicy(qlonglong accountId, qlonglong campaignId, QString *reason, int *waitMs) const
{
    const CampaignSendPolicy::Verdict verdict = m_sendPolicy.checkAccountPolicy(accountId, campaignId);
    if (waitMs)
        *waitMs = verdict.waitMs;
    if (reason && !verdict.allowed)
        *reason = verdict.reason;
    return verdict.allowed;
}

// The returned bool alone cannot tell a failed read from a real answer, so a caller has to pass
// error and look at it first. It is emptied on a successful read, which keeps a text from an
// earlier call from being taken for a new failure.
bool CampaignRun::recentlyMessaged(qlonglong campaignId, qlonglong contactId, QString *error) const
{
    const Result<bool> held = m_sendPolicy.recentlyMessaged(campaignId, contactId);
    if (error)
        *error = held.ok() ? QString() : held.error();
    return held.value();
}

// Nothing is reported back to the caller: a registry answer without a true "ok" ends as a warning
// in the log. Without a registry or with an account id of 0 or less, the call does nothing.
void CampaignRun::isolateAccountRateLimit(qlonglong accountId, const QString &detail)
{
    CampaignSenders *senders = m_senders;
    if (!senders || accountId <= 0)
        return;
    const QJsonObject answer = senders->recordRateLimit(accountId, detail);
    if (answer.value(QStringLiteral("ok")).toBool())
        qInfo().noquote() << "[Campaign] Account rate-limit isolated" << accountId
                          << "events=" << answer.value(QStringLiteral("rate_limit_events_today")).toInteger()
                          << "max=" << answer.value(QStringLiteral("rate_limit_max_events")).toInteger()
                          << "until=" << answer.value(QStringLiteral("rate_limit_until")).toString();
    else
        qWarning().noquote() << "[Campaign] Could not persist account rate-limit state" << accountId
                             << answer.value(QStringLiteral("error")).toString();
}

void CampaignRun::adoptRun(qlonglong campaignId, bool running, bool paused)
{
    // An unchanged state emits no signal. Otherwise the three fields are set before stateChanged,
    // so a slot that runs during the emit sees them in agreement.
    if (m_activeCampaignId == campaignId && m_running == running && m_paused == paused)
        return;
    m_activeCampaignId = campaignId;
    m_running = running;
    m_paused = paused;
    emit stateChanged();
}

// Expects the failed outcome to be stored already, with the current queue, contact and campaign
// ids still in place. False means that the recipient was not requeued and that the in-memory send
// was left as it was.
bool CampaignRun::requeueForAlternativeRoute(const QString &reason, qlonglong failedAccountId)
{
    const qint64 queueId = m_delivery.currentQueueId;
    if (queueId < 1 || m_activeCampaignId < 1)
        return false;
    // Recorded before the row becomes pending again, so the pair is already known when the row is
    // next given a sender. Queue row 12 refused on account 5 gives "12|5"; other rows may still
    // use account 5.
    m_delivery.routeExclusions.insert(exclusionKey(queueId, failedAccountId));
    const QString why = reason.trimmed().isEmpty()
                            ? QStringLiteral("مسیر ارسال این اتصال برای گیرنده قابل استفاده نبود؛ گیرنده برای انتخاب "
                                             "اتصال جایگزین به صف برگشت.")
                            : reason.trimmed();
    // The status='failed' condition keeps a row in another state, such as one already sent, from
    // being queued a second time. Account, endpoint and chat are emptied together because they
    // describe the route that was refused, and the empty retry time drops any earlier wait.
    if (!execSql(QStringLiteral("UPDATE campaign_queue SET status='pending',account_id=0,endpoint_id=0,"
                                "delivery_chat_id='',personal_request_id='',last_error=?,next_retry_at='' "
                                "WHERE id=? AND campaign_id=? AND status='failed'"),
                 {why, queueId, m_activeCampaignId}))
        return false;
    writeAudit(m_activeCampaignId, m_delivery.currentContactId, QStringLiteral("delivery_route_fallback"),
               QStringLiteral("failed_account=%1;queue_id=%2;%3")
                   .arg(QString::number(failedAccountId), QString::number(queueId), why));
    qInfo().noquote() << QStringLiteral("[CampaignRoute] Bot route rejected; recipient requeued for alternative "
                                        "sender account=%1 queue=%2 reason=%3")
                             .arg(QString::number(failedAccountId), QString::number(queueId), why);
    // The refused account and its API object are let go together, so the next send has to settle
    // on a sender again.
    m_delivery.senderAccountId = 0;
    setApi(nullptr);
    m_delivery.sendInFlight = false;
    m_delivery.currentRequestId.clear();
    m_delivery.currentAttemptId = 0;
    // The zero timeout lets the pump run from the event loop after this method has returned, not
    // nested inside the handling of the failed send.
    m_pumpTimer.start(0);
    emit dataChanged();
    emit stateChanged();
    return true;
}

// The ids come from the current send, so this must run before they are reset: after
// requeueForAlternativeRoute, for example, the attempt id is 0 and the request id is empty.
bool CampaignRun::persistOutcome(const QString &status, const QString &messageId, const QString &error,
                                 const QString &auditAction, const QString &auditDetail, const QString &nextRetryAt)
{
    return m_outcomes.persistOutcome({m_activeCampaignId, m_delivery.currentQueueId, m_delivery.currentAttemptId,
                                      m_delivery.currentContactId, m_delivery.currentRequestId},
                                     status, messageId, error, auditAction, auditDetail, nextRetryAt);
}

void CampaignRun::pauseAfterDeliveryIssue(const QString &statusText)
{
    // Memory is paused and the three timers are stopped before the row is written, so this run
    // stays paused even when the update fails; that failure is only logged.
    m_running = false;
    m_paused = true;
    m_pumpTimer.stop();
    m_laneTimer.stop();
    m_safetyTimer.stop();
    if (m_activeCampaignId >= 1 &&
        !execSql(QStringLiteral("UPDATE campaigns SET status='paused' WHERE id=?"), {m_activeCampaignId}))
        qCritical().noquote() << "[CampaignDelivery] Could not persist campaign pause after delivery issue"
                              << m_activeCampaignId;
    setStatusText(statusText);
    emit dataChanged();
    emit stateChanged();
}

void CampaignRun::checkCampaignCompletion()
{
    m_safetyTimer.stop();
    // The final status follows from these counts: an unread count must not read as "no failure".
    const auto tally = CampaignMeasures::queueCounts(m_frame, m_activeCampaignId);
    if (!tally.ok()) {
        // This pause is held in memory only; unlike pauseAfterDeliveryIssue, no update of the
        // campaign row is made here.
        m_running = false;
        m_paused = true;
        setStatusText(QStringLiteral("خواندن وضعیت صف ناموفق بود؛ کمپین در حالت توقف ایمن قرار گرفت"));
        emit stateChanged();
        return;
    }
    if (tally.value().open != 0)
        return;
    // The empty settledBy marks the run's own completion, which writes neither a settlement audit
    // row nor opens a transaction.
    finishDrainedCampaign(m_activeCampaignId, tally.value(), QString());
}

// Callers check that no row is open before coming here. Uncertain results outrank failures: 3
// failed and 1 uncertain give "paused", 3 failed and 0 uncertain give "completed_with_failures",
// and 0 of both give "completed".
bool CampaignRun::finishDrainedCampaign(qint64 campaignId, const CampaignMeasures::QueueCounts &tally,
                                        const QString &settledBy)
{
    const bool review = tally.uncertain > 0;
    const QString status = review             ? QStringLiteral("paused")
                           : tally.failed > 0 ? QStringLiteral("completed_with_failures")
                                              : QStringLiteral("completed");
    {
        // A settlement found by the recovery or a resume is one change with its audit row.
        BotSql::ImmediateTransaction transaction(m_frame.db);
        if (!settledBy.isEmpty() && !transaction.begin())
            return false;
        // The chain stops at its first failure, so with a settledBy the commit is reached only
        // after both the status and the audit row were written. A review leaves finished_at alone
        // because the campaign is not over, and the status condition keeps a campaign that is
        // neither running nor paused from being changed.
        const bool stored =
            (review ? execSql(QStringLiteral("UPDATE campaigns SET status='paused' WHERE id=? AND status IN "
                                             "('running','paused')"),
                              {campaignId})
                    : execSql(QStringLiteral("UPDATE campaigns SET status=?,finished_at=? WHERE id=? AND status IN "
                                             "('running','paused')"),
                              {status, m_frame.now(), campaignId})) &&
            (settledBy.isEmpty() || (writeAudit(campaignId, 0, QStringLiteral("campaign_settled"),
                                                QStringLiteral("by=%1;status=%2;failed=%3;uncertain=%4")
                                                    .arg(settledBy, status)
                                                    .arg(tally.failed)
                                                    .arg(tally.uncertain)) &&
                                     transaction.commit()));
        // The run's own completion goes on in memory when the row cannot be written, as before.
        if (!stored && !settledBy.isEmpty())
            return false;
    }
    // A settlement can concern a campaign other than the one loaded in this run. Flags, timers,
    // lanes and status text belong to the active campaign and must not change for another one; the
    // signals at the end are emitted in both cases.
    const bool active = campaignId == m_activeCampaignId;
    if (active) {
        if (m_delivery.concurrentMode) {
            m_laneTimer.stop();
            m_delivery.endConcurrentMode();
        }
        m_safetyTimer.stop();
        m_running = false;
        m_paused = review;
    }
    if (active)
        setStatusText(review ? QStringLiteral("ارسال متوقف است؛ یک یا چند نتیجه نامشخص باید دستی بررسی شود")
                      : tally.failed > 0 ? QStringLiteral("ارسال کمپین به پایان رسید؛ تعدادی ارسال ناموفق بود")
                                         : QStringLiteral("ارسال کمپین به پایان رسید"));
    // A campaign held for review plans no next occurrence, since its outcome is still open.
    if (!review)
        scheduleNextRecurrence(campaignId);
    emit dataChanged();
    emit stateChanged();
    return true;
}

// The answer has three forms: a failure when the counts or the final status could not be read or
// stored, an empty text when there is nothing to settle (no queue rows, or some still open), and
// otherwise the status that was settled.
Result<QString> CampaignRun::settleDrainedCampaign(qint64 campaignId, const QString &settledBy)
{
    const auto tally = CampaignMeasures::queueCounts(m_frame, campaignId);
    if (!tally.ok())
        return Result<QString>::failed(tally.error());
    if (tally.value().total == 0 || tally.value().open != 0)
        return QString();
    if (!finishDrainedCampaign(campaignId, tally.value(), settledBy))
        return Result<QString>::failed(QStringLiteral("ثبت پایان کمپین ناموفق بود."));
    // Repeats the order of cases in finishDrainedCampaign; the two must change together, or the
    // caller is told a status other than the stored one.
    return tally.value().uncertain > 0 ? QStringLiteral("paused")
           : tally.value().failed > 0  ? QStringLiteral("completed_with_failures")
                                       : QStringLiteral("completed");
}
