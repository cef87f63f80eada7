#pragma once

#include "campaignmeasures.h"
#include "database/result.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>

class CampaignContext;

// Each sending account enabled for one campaign, graded by the results of the campaign's rows
// routed through it, with how many are ready and healthy and what to do about the others.
// Reads only.
namespace CampaignRouting {

// One enabled connection of the campaign, with the outcomes of the rows routed through it.
struct Connection : CampaignMeasures::Outcomes
{
    qint64 accountId = 0;
    QString name;
    QString providerType;
    QString accountStatus;
    bool ready = false;
    int pending = 0;
    int uniqueRecipients = 0;
    int problemItems = 0;

    QJsonObject toJson() const;
};

// The grade word of a connection by its rates.
QString gradeFor(const Connection &connection);
bool isHealthy(const QString &grade);
// The rule table of the recommendations: a pure function of the connections in list order.
QJsonArray recommendations(const QList<Connection> &connections);

// Whether each enabled connection's account can send for the campaign now, by account id; a
// failed result when that could not be read. Asked once the connections are known.
using Readiness = std::function<Result<QHash<qint64, bool>>()>;

// The answer for the campaign: {ok, campaign_id, title, status, accounts, connection_count,
// ready_connections, healthy_connections, recommendations, generated_at_jalali}, or ok false with
// the error.
QJsonObject insights(const CampaignContext &context, qint64 campaignId, const Readiness &readiness);

} // namespace CampaignRouting
