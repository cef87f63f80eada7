#pragma once

#include "database/result.h"

#include <QJsonObject>
#include <QString>

class CampaignContext;

// The counts that the reports and the insight engines read of one campaign, each from one
// statement. A failed statement is a failed result, never a row of zeros.
namespace CampaignMeasures {

// The campaign's queue rows, in all and by status.
struct QueueCounts
{
    int total = 0;
    int sent = 0;
    int failed = 0;
    int uncertain = 0;
    // Rows still to be sent: pending, retry and sending.
    int pending = 0;
    // Rows waiting for a send: pending and retry.
    int waiting = 0;
    // Rows not settled yet: pending, retry, sending and leased.
    int open = 0;
    int cancelled = 0;
    int unsubscribed = 0;
    int skipped = 0;
};

// The enabled audience rows whose contact row still exists.
struct AudienceCounts
{
    int selected = 0;
    int suppressed = 0;
    // Not suppressed and reachable: a chat id of its own or an active endpoint with a chat id.
    int ready = 0;
};

Result<QueueCounts> queueCounts(const CampaignContext &context, qint64 campaignId);
Result<AudienceCounts> audienceCounts(const CampaignContext &context, qint64 campaignId);
// Audit rows of the campaign that the audit writer marked as a rate-limit or flood answer.
Result<int> rateEvents(const CampaignContext &context, qint64 campaignId);
// Contacts with more than one queue row in the campaign.
Result<int> duplicateRisk(const CampaignContext &context, qint64 campaignId);

// part × 100 / whole, 0 when whole is below 1; not rounded.
inline double percent(qint64 part, qint64 whole)
{
    return whole < 1 ? 0.0 : double(part) * 100.0 / double(whole);
}

// The outcomes of a set of queue rows and their rates, in percent.
struct Outcomes
{
    int queued = 0;
    int sent = 0;
    int failed = 0;
    int uncertain = 0;

    // Of the decided rows (sent and failed).
    double successRate() const { return percent(sent, sent + failed); }
    double failureRate() const { return percent(failed, sent + failed); }
    // Of all rows.
    double uncertaintyRate() const { return percent(uncertain, queued); }
    // {queued, sent, failed, uncertain, success_rate, failure_rate, uncertainty_rate} added to
    // the object.
    QJsonObject withOutcomes(QJsonObject object) const;
};

} // namespace CampaignMeasures
