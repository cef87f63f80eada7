#pragma once

#include "database/result.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

class CampaignContext;

// Two campaigns side by side: per indicator how far the primary is ahead, the indicators each
// wins, the overall winner and what to take from it. Reads only.
namespace CampaignComparison {

// The figures the comparison rules weigh, of one campaign.
struct Figures
{
    QString title;
    double successRate = 0;
    double readiness = 0;
    double completionRate = 0;
    double failureRate = 0;
    double uncertaintyRate = 0;
    int rateEvents = 0;
};

struct Verdict
{
    // The five delta items, in their fixed order.
    QJsonArray signalItems;
    QString winner;
    int primaryScore = 0;
    int comparisonScore = 0;
    QString decisionSummary;
    QJsonArray recommendations;
};

// The rule table: a pure function of the two campaigns' figures.
Verdict evaluate(const Figures &primary, const Figures &comparison);

// Appends {metric, label, delta, winner}.
void comparisonDelta(QJsonArray &deltas, const QString &metric, const QString &label, double delta,
                     const QString &winner);

// The metrics block of one campaign and the figures taken from it; a failed result when the
// campaign cannot be read or one of its counts fails.
struct Measured
{
    QJsonObject metrics;
    Figures figures;
    bool found = false;
};
Result<Measured> comparisonMetrics(const CampaignContext &context, qint64 campaignId);

// The answer for the two campaigns.
QJsonObject insights(const CampaignContext &context, qint64 primaryId, qint64 comparisonId);

} // namespace CampaignComparison
