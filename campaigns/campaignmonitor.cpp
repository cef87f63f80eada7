// The monitor's answers: each asks its read part and adds what the run holds in memory.
#include "campaignmonitor.h"

#include "campaignauditexplorer.h"
#include "campaigncontext.h"
#include "campaignqueuereads.h"
#include "campaignrun.h"
#include "campaignruntimedashboard.h"
#include "campaignsenderpool.h"
#include "campaignsnapshots.h"

#include <QDebug>
#include <QJsonDocument>

QJsonArray CampaignMonitor::campaignQueue(qlonglong campaignId)
{
    return CampaignQueueReads::rows(m_context, campaignId, false).value();
}

QJsonObject CampaignMonitor::campaignQueuePage(qlonglong campaignId, int offset, int limit, bool issuesOnly)
{
    // The id is refused before the database is touched; the paging values below are corrected
    // instead of refused.
    if (campaignId < 1)
        return CampaignResult::failure(QStringLiteral("شناسه کمپین برای دریافت صف نامعتبر است."));
    // An offset of -5 becomes 0, a limit of 0 becomes 1 and one of 900 becomes 500. The corrected
    // values go into the answer, so a caller that steps by its own numbers instead of the echoed
    // ones could skip rows.
    const int usedOffset = qMax(0, offset);
    const int usedLimit = qBound(1, limit, 500);
    const auto page = CampaignQueueReads::rows(m_context, campaignId, issuesOnly, usedLimit, usedOffset);
    if (!page.ok()) {
        qWarning().noquote() << "[CampaignManager] campaign queue page:" << page.error();
        return CampaignResult::failure(page.error());
    }
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("rows"), page.value()},
            {QStringLiteral("offset"), usedOffset},
            {QStringLiteral("limit"), usedLimit}};
}

QJsonObject CampaignMonitor::campaignQueueStatusCounts(qlonglong campaignId)
{
    // The two keys are present from the start, so a reader of total or issues finds a number on
    // the early returns too. For an id below 1 there is no ok key, which toBool() reads as false.
    QJsonObject failed{{QStringLiteral("total"), 0}, {QStringLiteral("issues"), 0}};
    if (campaignId < 1)
        return failed;
    auto counts = CampaignQueueReads::statusCounts(m_context, campaignId);
    if (!counts.ok()) {
        qWarning().noquote() << "[CampaignManager] campaign queue counts:" << counts.error();
        // Zero counts that say they are no answer: a caller must not start on them.
        failed.insert(QStringLiteral("ok"), false);
        failed.insert(QStringLiteral("error"), counts.error());
        return failed;
    }
    QJsonObject answer = counts.value();
    answer.insert(QStringLiteral("ok"), true);
    return answer;
}

QJsonArray CampaignMonitor::campaignDeliveryIssues(qlonglong campaignId)
{
    if (campaignId < 1)
        return {};
    const auto issues = CampaignQueueReads::deliveryIssues(m_context, campaignId);
    // A failure is logged and the answer carries no sign of it, as the return type is a bare
    // array.
    if (!issues.ok())
        qWarning().noquote() << "[CampaignManager] delivery issue query:" << issues.error();
    return issues.value();
}

QJsonArray CampaignMonitor::deliveryAttempts(qlonglong queueId)
{
    if (queueId < 1)
        return {};
    return CampaignQueueReads::attempts(m_context, queueId).value();
}

QJsonObject CampaignMonitor::campaignSchedulerSnapshot()
{
    QJsonObject answer = CampaignSnapshots::scheduled(m_context, m_context.now());
    // A failed snapshot goes back as it came, without the fields from memory, so those appear
    // beside a successful read.
    if (!answer.value(QStringLiteral("ok")).toBool())
        return answer;
    // These four come from the live run and its timer, not from the database, and describe the
    // moment of the call.
    answer.insert(QStringLiteral("running"), m_run.state().running());
    answer.insert(QStringLiteral("active_campaign_id"), m_run.state().activeCampaignId());
    answer.insert(QStringLiteral("scheduler_active"), m_run.scheduler().timer().isActive());
    answer.insert(QStringLiteral("scheduler_interval_ms"), m_run.scheduler().timer().interval());
    return answer;
}

QJsonObject CampaignMonitor::campaignRecoverySnapshot(qlonglong campaignId)
{
    // The time is passed in from the context's clock, as for the scheduler snapshot, so both judge
    // by the same source of time.
    return CampaignSnapshots::recovery(m_context, campaignId, m_context.now());
}

QJsonObject CampaignMonitor::campaignAuditExplorer(qlonglong campaignId, const QString &search, const QString &action,
                                                   const QString &fromIso, const QString &toIso, int offset, int limit)
{
    // The filters are passed by position; the two ISO texts and the two integers could be swapped
    // without a compile error.
    return CampaignAuditExplorer::page(m_context, {campaignId, search, action, fromIso, toIso, offset, limit});
}

QJsonObject CampaignMonitor::runtimeDashboard(qlonglong campaignId)
{
    // The run's state is handed over as plain values in a fixed order, with running before paused,
    // two flags the compiler cannot tell apart. The reason for waiting comes from the lanes and
    // the live clients from the sender pool.
    return CampaignRuntimeDashboard::build(m_context, campaignId,
                                           {m_run.state().running(), m_run.state().paused(), m_run.state().status(),
                                            m_run.state().activeCampaignId(), m_run.lanes().waitingReason()},
                                           m_pool.liveBotClients());
}

QString CampaignMonitor::runtimeDashboardJson(qlonglong campaignId)
{
    // toJson() yields UTF-8 bytes, so they are decoded as such to keep Persian text intact.
    return QString::fromUtf8(QJsonDocument(runtimeDashboard(campaignId)).toJson(QJsonDocument::Compact));
}
