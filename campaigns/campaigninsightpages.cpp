// The read-only answers: analytics, the reports CSV, the report and the insight engines.
#include "campaigninsightpages.h"

#include "campaignanalytics.h"
#include "campaigncomparison.h"
#include "campaigncontext.h"
#include "campaignexecution.h"
#include "campaignoptimisation.h"
#include "campaignreports.h"
#include "campaignrouting.h"
#include "campaignsenderpool.h"

#include <QJsonDocument>

namespace {

// The error is tested before value() is read, so a failed read cannot reach a page as a successful
// answer. No rows is still a success: an empty array gives {ok: true, rows: []}.
QJsonObject rowsAnswer(const Result<QJsonArray> &rows)
{
    if (!rows.ok())
        return CampaignResult::failure(rows.error());
    return {{QStringLiteral("ok"), true}, {QStringLiteral("rows"), rows.value()}};
}

} // namespace

// Takes value() without asking ok(), so the error text is lost here. A caller that has to show the
// failure goes through campaignAnalyticsResult or campaignAnalyticsRows.
QJsonArray CampaignInsightPages::campaignAnalytics(const QString &fromDate, const QString &toDate)
{
    return campaignAnalyticsRows(fromDate, toDate).value();
}

// Built on campaignAnalytics, so it loses the error in the same way: a failed read and a range
// without campaigns both come out as the text "[]".
QString CampaignInsightPages::campaignAnalyticsJson(const QString &fromDate, const QString &toDate)
{
    return QString::fromUtf8(QJsonDocument(campaignAnalytics(fromDate, toDate)).toJson(QJsonDocument::Compact));
}

// The one place that reads the campaign rows for this class. The array, the JSON text and the {ok,
// rows} form all pass through here, so a change to the range or the read reaches all three
// together.
Result<QJsonArray> CampaignInsightPages::campaignAnalyticsRows(const QString &fromDate, const QString &toDate) const
{
    return CampaignAnalytics::campaignRows(m_context, fromDate, toDate);
}

QJsonObject CampaignInsightPages::campaignAnalyticsResult(const QString &fromDate, const QString &toDate)
{
    return rowsAnswer(campaignAnalyticsRows(fromDate, toDate));
}

bool CampaignInsightPages::exportCampaignReportsCsv(const QString &path, const QString &fromDate, const QString &toDate)
{
    return CampaignReports::exportCsv(m_context, path, fromDate, toDate);
}

// Drops the error as campaignAnalytics does; campaignAccountAnalyticsResult makes the same read
// and keeps it.
QJsonArray CampaignInsightPages::campaignAccountAnalytics(qlonglong campaignId)
{
    return CampaignAnalytics::accountRows(m_context, campaignId).value();
}

QJsonObject CampaignInsightPages::campaignAccountAnalyticsResult(qlonglong campaignId)
{
    return rowsAnswer(CampaignAnalytics::accountRows(m_context, campaignId));
}

QJsonObject CampaignInsightPages::campaignAudienceStats(qlonglong campaignId)
{
    return CampaignAnalytics::audienceStats(m_context, campaignId);
}

QJsonObject CampaignInsightPages::campaignAudienceHealth(qlonglong campaignId)
{
    return CampaignAnalytics::audienceHealth(m_context, campaignId);
}

QJsonObject CampaignInsightPages::report(qlonglong campaignId)
{
    return CampaignAnalytics::report(m_context, campaignId);
}

QJsonObject CampaignInsightPages::campaignOptimizationInsights(qlonglong campaignId)
{
    return CampaignOptimisation::insights(m_context, campaignId);
}

QJsonObject CampaignInsightPages::campaignComparisonInsights(qlonglong primaryCampaignId,
                                                             qlonglong comparisonCampaignId)
{
    return CampaignComparison::insights(m_context, primaryCampaignId, comparisonCampaignId);
}

QJsonObject CampaignInsightPages::campaignRoutingInsights(qlonglong campaignId)
{
    // Readiness is handed over as a call, not as a value, so it is worked out only if the routing
    // engine asks for it. The lambda holds this object by pointer and the id by copy, so it must
    // not be called once this object is gone.
    return CampaignRouting::insights(m_context, campaignId,
                                     [this, campaignId] { return m_pool.connectionReadiness(campaignId); });
}

QJsonObject CampaignInsightPages::campaignExecutionIntelligence(qlonglong campaignId)
{
    return CampaignExecution::intelligence(m_context, campaignId);
}
