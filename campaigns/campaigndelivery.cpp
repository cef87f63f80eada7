// The face's members of the send side that touch the run state: the gate's answer in the
// form the pump and the lanes use, the registry's rate-limit accounting, the route fallback of
// the sequential pump, the outcome of its current send, the pause after a delivery fault and
// the completion of a drained queue.
#include "accounts/accountmanager.h"
#include "botapi/ririrovez.h"
#include "campaignaudit.h"
#include "campaignmanager.h"
#include "database/botsupport.h"

#include <QDebug>
#include <QJsonArray>
#include <QSqlQuery>
#include <algorithm>

bool CampaignManager::checkAccountPolicy(qlonglong accountId, qlonglong campaignId, QString *reason, int *waitMs) const
{
    const CampaignSendPolicy::Verdict verdict = m_sendPolicy.checkAccountPolicy(accountId, campaignId);
    if (waitMs)
        *waitMs = verdict.waitMs;
    if (reason && !verdict.allowed)
        *reason = verdict.reason;
    return verdict.allowed;
}

bool CampaignManager::recentlyMessaged(qlonglong campaignId, qlonglong contactId, QString *error) const
{
    const Result<bool> held = m_sendPolicy.recentlyMessaged(campaignId, contactId);
    if (error)
        *error = held.ok() ? QString() : held.error();
    return held.value();
}

void CampaignManager::isolateAccountRateLimit(qlonglong accountId, const QString &detail)
{
    auto *registry = qobject_cast<AccountManager *>(m_accountManager.data());
    if (!registry || accountId <= 0)
        return;
    const QJsonObject answer = registry->recordRateLimitEvent(accountId, detail);
    if (answer.value(QStringLiteral("ok")).toBool())
        qInfo().noquote() << "[Campaign] Account rate-limit isolated" << accountId
                          << "events=" << answer.value(QStringLiteral("rate_limit_events_today")).toInteger()
                          << "max=" << answer.value(QStringLiteral("rate_limit_max_events")).toInteger()
                          << "until=" << answer.value(QStringLiteral("rate_limit_until")).toString();
    else
        qWarning().noquote() << "[Campaign] Could not persist account rate-limit state" << accountId
                             << answer.value(QStringLiteral("error")).toString();
}

void CampaignManager::adoptRun(qlonglong campaignId, bool running, bool paused)
{
    if (m_activeCampaignId == campaignId && m_running == running && m_paused == paused)
        return;
    m_activeCampaignId = campaignId;
    m_running = running;
    m_paused = paused;
    emit stateChanged();
}

bool CampaignManager::requeueForAlternativeRoute(const QString &reason, qlonglong failedAccountId)
{
    const qint64 queueId = m_delivery.currentQueueId;
    if (queueId < 1 || m_activeCampaignId < 1)
        return false;
    m_delivery.routeExclusions.insert(exclusionKey(queueId, failedAccountId));
    const QString why = reason.trimmed().isEmpty()
                            ? QStringLiteral("مسیر ارسال این اتصال برای گیرنده قابل استفاده نبود؛ گیرنده برای انتخاب "
                                             "اتصال جایگزین به صف برگشت.")
                            : reason.trimmed();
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
    m_delivery.senderAccountId = 0;
    setApi(nullptr);
    m_delivery.sendInFlight = false;
    m_delivery.currentRequestId.clear();
    m_delivery.currentAttemptId = 0;
    m_pumpTimer.start(0);
    emit dataChanged();
    emit stateChanged();
    return true;
}

bool CampaignManager::persistOutcome(const QString &status, const QString &messageId, const QString &error,
                                     const QString &auditAction, const QString &auditDetail, const QString &nextRetryAt)
{
    return m_outcomes.persistOutcome({m_activeCampaignId, m_delivery.currentQueueId, m_delivery.currentAttemptId,
                                      m_delivery.currentContactId, m_delivery.currentRequestId},
                                     status, messageId, error, auditAction, auditDetail, nextRetryAt);
}

void CampaignManager::pauseAfterDeliveryIssue(const QString &statusText)
{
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

void CampaignManager::checkCampaignCompletion()
{
    m_safetyTimer.stop();
    const auto count = [this](const QString &statuses) -> Result<qint64> {
        QSqlQuery query(m_frame.db);
        if (!BotSql::run(query,
                         QStringLiteral("SELECT COUNT(*) FROM campaign_queue WHERE campaign_id=? AND status IN (%1)")
                             .arg(statuses),
                         {m_activeCampaignId}) ||
            !query.next())
            return Result<qint64>::failed(BotSql::errorText(query));
        return query.value(0).toLongLong();
    };
    const auto failSafe = [this](const QString &text) {
        m_running = false;
        m_paused = true;
        setStatusText(text);
        emit stateChanged();
    };
    const Result<qint64> open = count(QStringLiteral("'pending','retry','sending','leased'"));
    if (!open.ok()) {
        failSafe(QStringLiteral("خواندن وضعیت صف ناموفق بود؛ کمپین در حالت توقف ایمن قرار گرفت"));
        return;
    }
    if (open.value() != 0)
        return;
    if (m_delivery.concurrentMode) {
        m_laneTimer.stop();
        m_delivery.endConcurrentMode();
    }
    // The final status follows from this count: an unread count must not read as "no failure".
    const Result<qint64> failed = count(QStringLiteral("'failed'"));
    if (!failed.ok()) {
        failSafe(QStringLiteral("خواندن وضعیت صف ناموفق بود؛ کمپین در حالت توقف ایمن قرار گرفت"));
        return;
    }
    const Result<qint64> uncertain = count(QStringLiteral("'uncertain'"));
    if (!uncertain.ok()) {
        failSafe(QStringLiteral("بررسی نتایج نامشخص ناموفق بود؛ کمپین متوقف شد"));
        return;
    }
    m_running = false;
    if (uncertain.value() > 0) {
        m_paused = true;
        execSql(QStringLiteral("UPDATE campaigns SET status='paused' WHERE id=?"), {m_activeCampaignId});
        setStatusText(QStringLiteral("ارسال متوقف است؛ یک یا چند نتیجه نامشخص باید دستی بررسی شود"));
        emit dataChanged();
        emit stateChanged();
        return;
    }
    m_paused = false;
    const bool withFailures = failed.value() > 0;
    execSql(QStringLiteral("UPDATE campaigns SET status=?,finished_at=? WHERE id=?"),
            {withFailures ? QStringLiteral("completed_with_failures") : QStringLiteral("completed"), m_frame.now(),
             m_activeCampaignId});
    setStatusText(withFailures ? QStringLiteral("ارسال کمپین به پایان رسید؛ تعدادی ارسال ناموفق بود")
                               : QStringLiteral("ارسال کمپین به پایان رسید"));
    scheduleNextRecurrence(m_activeCampaignId);
    emit dataChanged();
    emit stateChanged();
}
