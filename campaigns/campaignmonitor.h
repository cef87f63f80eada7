#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

class CampaignFrame;
class CampaignRun;
class CampaignSenderPool;

// The read-only answers of the campaign page's monitor: the live status board, the queue with
// its counts, issues and attempts, the audit trail's pages and the scheduler's and recovery's
// snapshots. The reads are the parts' (CampaignQueueReads, CampaignRuntimeDashboard,
// CampaignAuditExplorer, CampaignSnapshots); this adds what the run holds in memory.
class CampaignMonitor
{
public:
    CampaignMonitor(const CampaignFrame &frame, const CampaignSenderPool &pool, const CampaignRun &run)
        : m_frame(frame), m_pool(pool), m_run(run)
    {
    }

    // The live status board of the campaign (below 1: the running one that started last) as
    // compact JSON text; a failure is told inside it (ok false and message).
    QString runtimeDashboardJson(qlonglong campaignId = 0);
    QJsonArray campaignQueue(qlonglong campaignId);
    QJsonObject campaignQueuePage(qlonglong campaignId, int offset = 0, int limit = 100, bool issuesOnly = false);
    QJsonObject campaignQueueStatusCounts(qlonglong campaignId);
    QJsonArray campaignDeliveryIssues(qlonglong campaignId);
    QJsonArray deliveryAttempts(qlonglong queueId);
    QJsonObject campaignAuditExplorer(qlonglong campaignId, const QString &search = QString(),
                                      const QString &action = QString(), const QString &fromIso = QString(),
                                      const QString &toIso = QString(), int offset = 0, int limit = 100);
    QJsonObject campaignSchedulerSnapshot();
    QJsonObject campaignRecoverySnapshot(qlonglong campaignId = 0);

private:
    const CampaignFrame &m_frame;
    const CampaignSenderPool &m_pool;
    const CampaignRun &m_run;
};
