#pragma once

// Reporting reads only, one concern a file: the counts the reports share (`campaignmeasures.cpp`),
// analytics by day range, per account, the audience figures and the status report
// (`campaignanalytics.cpp`), the reports CSV (`campaignreports.cpp`), and the four insight engines
// (`campaignoptimisation.cpp`, `campaigncomparison.cpp`, `campaignrouting.cpp`,
// `campaignexecution.cpp`), each a pure function from its metrics to score, grade, signals and
// recommendations beside the statements that read the metrics. A date range is a range of the
// operator's local days: a campaign belongs to the local day it was created on, compared as the UTC
// instants of that day's bounds. A read that fails answers `ok` false with the driver's text (the
// two row lists answer an empty array and log; `campaignAnalyticsResult` and
// `campaignAccountAnalyticsResult` carry the failure), and the reports CSV is written whole or not
// at all, with the byte-order mark, every text cell quoted and formula-guarded. A campaign outside
// a recurring series is occurrence 1.

#include "database/result.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

class CampaignContext;

// Summaries of campaigns for the operator: one row per campaign created in a range of days, the
// figures of each sending account of a campaign, its queue and audience sizes, the audience by
// contact source and a short status report. Reads only.
namespace CampaignAnalytics {

// A range of the operator's local days as the UTC instants of its bounds, in the stored form of
// the campaign times; an open end is empty.
struct DayRange
{
    // The first instant of the first day.
    QString fromIso;
    // The first instant after the last day.
    QString untilIso;
};
// Dates written yyyy-MM-dd (after trimming), each end optional; a failure for any other form,
// a date that does not exist, or an end before the start.
Result<DayRange> dayRange(const QString &fromDate, const QString &toDate);

// One row per campaign created in the range, newest first.
Result<QJsonArray> campaignRows(const CampaignContext &context, const QString &fromDate, const QString &toDate);
// The accounts that took rows of the campaign or are enabled for it; an empty list for an id
// below 1.
Result<QJsonArray> accountRows(const CampaignContext &context, qint64 campaignId);
// {ok, total, sent, failed, uncertain, skipped, pending, selected_audience} or ok false with the error.
QJsonObject audienceStats(const CampaignContext &context, qint64 campaignId);
// {ok, campaign_id, total_members, selected, selected_suppressed, unselected, sources} or ok false
// with the error.
QJsonObject audienceHealth(const CampaignContext &context, qint64 campaignId);
// {ok, campaign_id, one count per queue status, title, campaign_status, total, ready,
// unsubscribed_contacts}; ok false with the error (and the keys read so far) when a read fails.
QJsonObject report(const CampaignContext &context, qint64 campaignId);

} // namespace CampaignAnalytics
