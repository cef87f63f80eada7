#pragma once

#include "database/result.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

class CampaignContext;
class CampaignSenderPool;

// The read-only answers of the analytics, report and insight pages: analytics rows by day
// range and per account, audience figures, the report and its CSV, and the optimisation,
// comparison, routing and execution insights. Failed reads are logged; the Result forms keep a
// failure apart from "no campaign".
class CampaignInsightPages
{
public:
    CampaignInsightPages(const CampaignContext &context, const CampaignSenderPool &pool)
        : m_context(context), m_pool(pool)
    {
    }

    // One row per campaign created in a range of the operator's local days (yyyy-MM-dd, either
    // end open), newest first; empty for an invalid range or a failed read, which is logged.
    QJsonArray campaignAnalytics(const QString &fromDate = QString(), const QString &toDate = QString());
    QString campaignAnalyticsJson(const QString &fromDate = QString(), const QString &toDate = QString());
    // The same rows for C++ callers, with the failure kept apart from "no campaign".
    Result<QJsonArray> campaignAnalyticsRows(const QString &fromDate, const QString &toDate) const;
    // {ok, rows} or {ok:false, error}, for a page that must tell a failure from no campaign.
    QJsonObject campaignAnalyticsResult(const QString &fromDate = QString(), const QString &toDate = QString());
    // True only when the whole file is in place.
    bool exportCampaignReportsCsv(const QString &path, const QString &fromDate = QString(),
                                  const QString &toDate = QString());
    QJsonArray campaignAccountAnalytics(qlonglong campaignId);
    // {ok, rows} or {ok:false, error}.
    QJsonObject campaignAccountAnalyticsResult(qlonglong campaignId);
    QJsonObject campaignAudienceStats(qlonglong campaignId);
    QJsonObject campaignAudienceHealth(qlonglong campaignId);
    QJsonObject report(qlonglong campaignId);
    QJsonObject campaignOptimizationInsights(qlonglong campaignId = 0);
    QJsonObject campaignComparisonInsights(qlonglong primaryCampaignId, qlonglong comparisonCampaignId);
    QJsonObject campaignRoutingInsights(qlonglong campaignId = 0);
    QJsonObject campaignExecutionIntelligence(qlonglong campaignId = 0);

private:
    const CampaignContext &m_context;
    const CampaignSenderPool &m_pool;
};
