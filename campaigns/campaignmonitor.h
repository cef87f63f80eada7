#pragma once

// - `campaignqueuereads.cpp` (queue pages, counts, delivery issues, attempts),
//   `campaignauditexplorer.cpp` (search and pages of the audit trail), `campaignsnapshots.cpp`
//   (scheduler and recovery snapshots).
// - `tests/campaigns/support/campaignhistory.*` makes the histories these tests read through the
//   manager and the send queue's outcome transaction, one campaign a day on a manual clock.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

class CampaignContext;
class CampaignRun;
class CampaignSenderPool;

// The read-only answers of the campaign page's monitor: the live status board, the queue with
// its counts, issues and attempts, the audit trail's pages and the scheduler's and recovery's
// snapshots. The reads are the parts' (CampaignQueueReads, CampaignRuntimeDashboard,
// CampaignAuditExplorer, CampaignSnapshots); this adds what the run holds in memory.
class CampaignMonitor
{
public:
    CampaignMonitor(const CampaignContext &context, const CampaignSenderPool &pool, const CampaignRun &run)
        : m_context(context), m_pool(pool), m_run(run)
    {
    }

    // The live status board of the campaign (below 1: the running one that started last); a
    // failure is told inside it (ok false and message). The same as compact JSON text.
    QJsonObject runtimeDashboard(qlonglong campaignId = 0);
    QString runtimeDashboardJson(qlonglong campaignId = 0);
    // The campaign's queue rows with their contact's name, in id order; empty when none or
    // unreadable (the page's polling goes through campaignQueuePage, which tells a failure).
    QJsonArray campaignQueue(qlonglong campaignId);
    // One page of them (offset from 0, limit 1..500, both echoed), or only the failed and
    // uncertain rows: {ok, rows, offset, limit} or {ok:false, error}.
    QJsonObject campaignQueuePage(qlonglong campaignId, int offset = 0, int limit = 100, bool issuesOnly = false);
    // {status: count, ..., total, issues, ok}; a failed read is ok false with its error.
    QJsonObject campaignQueueStatusCounts(qlonglong campaignId);
    // The failed and uncertain rows, uncertain first, newest first within each.
    QJsonArray campaignDeliveryIssues(qlonglong campaignId);
    // The attempts of one queue row, in attempt order.
    QJsonArray deliveryAttempts(qlonglong queueId);
    // A page of the campaign's audit rows, newest first, under the filters, with every action
    // that occurs and its count; offset from 0, limit 1..200, both echoed.
    QJsonObject campaignAuditExplorer(qlonglong campaignId, const QString &search = QString(),
                                      const QString &action = QString(), const QString &fromIso = QString(),
                                      const QString &toIso = QString(), int offset = 0, int limit = 100);
    // Whether the manager sends, which scheduled campaigns wait and are due, and the scheduler
    // timer's state.
    QJsonObject campaignSchedulerSnapshot();
    // Per campaign (every one for an id below 1), what a resume or the scheduler would pick up.
    QJsonObject campaignRecoverySnapshot(qlonglong campaignId = 0);

private:
    const CampaignContext &m_context;
    const CampaignSenderPool &m_pool;
    const CampaignRun &m_run;
};
