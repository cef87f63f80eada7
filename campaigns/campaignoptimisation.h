#pragma once

#include "campaignmeasures.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

class CampaignContext;

// The items every insight engine answers in its lists, and the number form of their texts.
namespace CampaignInsights {

// Appends {type, label, value, severity}: one measured fact.
void insightSignal(QJsonArray &signalItems, const QString &type, const QString &label, double value,
                   const QString &severity);
// Appends {priority, title, detail, action}: one piece of advice.
void insightRecommendation(QJsonArray &recommendations, const QString &priority, const QString &title,
                           const QString &detail, const QString &action);
// A percentage in a text: one digit after a full stop, ASCII digits, no grouping.
QString percentText(double value);

} // namespace CampaignInsights

// The health of one campaign before and during its run: a score from 0 to 100, its grade
// word, the measured signals and what the operator should do next. Reads only.
namespace CampaignOptimisation {

// What the rules look at: the queue's outcomes and these.
struct Metrics : CampaignMeasures::Outcomes
{
    int selected = 0;
    int suppressed = 0;
    int ready = 0;
    int pending = 0;
    int rateEvents = 0;
    int duplicateRisk = 0;
    // The campaign's texts, trimmed; the status as stored.
    QString status;
    QString body;
    QString mediaType;
    QString connectionMode;
    QString targetSegment;
    int frequencyCapDays = 0;
    bool recurrenceEnabled = false;

    // The share of selected members that are not suppressed.
    double audienceReadiness() const;
    // The metrics object of the answer.
    QJsonObject toJson() const;
};

struct Verdict
{
    int score = 0;
    QString grade;
    QJsonArray signalItems;
    QJsonArray recommendations;
};

// The rule table: a pure function of the metrics.
Verdict evaluate(const Metrics &metrics);
// The grade word of a score from 0 to 100.
QString gradeFor(int score);

// The answer for the campaign: {ok, campaign_id, score, grade, title, status, created_at_jalali,
// metrics, signals, recommendations}, or ok false with the error, also when a count could not
// be read.
QJsonObject insights(const CampaignContext &context, qint64 campaignId);

} // namespace CampaignOptimisation
