// The face's read-only members: analytics, the reports CSV, the report and the insight engines.
#include "campaignanalytics.h"
#include "campaigncomparison.h"
#include "campaignexecution.h"
#include "campaignmanager.h"
#include "campaignoptimisation.h"
#include "campaignreports.h"
#include "campaignrouting.h"

#include <QJsonDocument>

namespace {

// Has internal linkage through the unnamed namespace, so it can share its name with the helper in
// campaigninsightpages.cpp without clashing at link time. A change to the answer's shape has to be
// made in both.
QJsonObject rowsAnswer(const Result<QJsonArray> &rows)
{
    if (!rows.ok())
        return CampaignResult::failure(rows.error());
    return {{QStringLiteral("ok"), true}, {QStringLiteral("rows"), rows.value()}};
}

} // namespace

// Returns the rows without looking at ok(), so a caller here cannot learn why an array is empty.
QJsonArray CampaignManager::campaignAnalytics(const QString &fromDate, const QString &toDate)
{
    return campaignAnalyticsRows(fromDate, toDate).value();
}

// Compact form puts the array on one line without indentation; the rows are those of
// campaignAnalytics, "[]" when there are none.
QString CampaignManager::campaignAnalyticsJson(const QString &fromDate, const QString &toDate)
{
    return QString::fromUtf8(QJsonDocument(campaignAnalytics(fromDate, toDate)).toJson(QJsonDocument::Compact));
}

// Shared by the array, JSON and {ok, rows} members above and below, which differ only in what they
// do with a failure.
Result<QJsonArray> CampaignManager::campaignAnalyticsRows(const QString &fromDate, const QString &toDate) const
{
    return CampaignAnalytics::campaignRows(m_frame, fromDate, toDate);
}

QJsonObject CampaignManager::campaignAnalyticsResult(const QString &fromDate, const QString &toDate)
{
    return rowsAnswer(campaignAnalyticsRows(fromDate, toDate));
}

bool CampaignManager::exportCampaignReportsCsv(const QString &path, const QString &fromDate, const QString &toDate)
{
    return CampaignReports::exportCsv(m_frame, path, fromDate, toDate);
}

QJsonArray CampaignManager::campaignAccountAnalytics(qlonglong campaignId)
{
    return CampaignAnalytics::accountRows(m_frame, campaignId).value();
}

// Reads the account rows afresh instead of wrapping campaignAccountAnalytics, because that member
// has already thrown the error away.
QJsonObject CampaignManager::campaignAccountAnalyticsResult(qlonglong campaignId)
{
    return rowsAnswer(CampaignAnalytics::accountRows(m_frame, campaignId));
}

QJsonObject CampaignManager::campaignAudienceStats(qlonglong campaignId)
{
    return CampaignAnalytics::audienceStats(m_frame, campaignId);
}

QJsonObject CampaignManager::campaignAudienceHealth(qlonglong campaignId)
{
    return CampaignAnalytics::audienceHealth(m_frame, campaignId);
}

QJsonObject CampaignManager::report(qlonglong campaignId)
{
    return CampaignAnalytics::report(m_frame, campaignId);
}

QJsonObject CampaignManager::campaignOptimizationInsights(qlonglong campaignId)
{
    return CampaignOptimisation::insights(m_frame, campaignId);
}

QJsonObject CampaignManager::campaignComparisonInsights(qlonglong primaryCampaignId, qlonglong comparisonCampaignId)
{
    return CampaignComparison::insights(m_frame, primaryCampaignId, comparisonCampaignId);
}

QJsonObject CampaignManager::campaignRoutingInsights(qlonglong campaignId)
{
    // The engine gets a way to ask the sender pool, not a ready answer, so the pool is consulted
    // only when the call is made. The campaign id is copied into the lambda; the manager itself is
    // only pointed to and must outlive it.
    return CampaignRouting::insights(m_frame, campaignId,
                                     [this, campaignId] { return m_pool.connectionReadiness(campaignId); });
}

QJsonObject CampaignManager::campaignExecutionIntelligence(qlonglong campaignId)
{
    return CampaignExecution::intelligence(m_frame, campaignId);
}
