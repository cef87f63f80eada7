#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

class CampaignContext;

// The runs of a recurring campaign side by side: every campaign of its series in occurrence
// order with its counts, progress, success and throughput, the change from the run before, and
// the totals. A campaign outside any series is answered alone. Reads only.
namespace CampaignExecution {

// One campaign of the series as stored.
struct Run
{
    qint64 id = 0;
    QString title;
    QString status;
    QString createdAt;
    QString startedAt;
    QString finishedAt;
    QString scheduledAt;
    qint64 recurrenceGroupId = 0;
    int recurrenceOccurrence = 0;
    QString recurrenceType;
    int recurrenceInterval = 1;
    int total = 0;
    int sent = 0;
    int failed = 0;
    int uncertain = 0;
    int pending = 0;
    int unsubscribed = 0;
    int cancelled = 0;
};

// The occurrence number shown: the root of a series is 1, each later occurrence one more, and
// a campaign that belongs to no series is 1.
int occurrenceOf(const Run &run);
// Seconds the run took: from its start to its finish, or to nowMs while it has not finished;
// at least 1 once started, 0 before.
qint64 elapsedSeconds(const Run &run, qint64 nowMs);

// The execution items, trend and totals of the runs in series order: a pure function of the
// rows and the current time.
struct Summary
{
    QJsonArray executions;
    QJsonArray trend;
    QJsonObject totals;
};
Summary summarise(const QList<Run> &runs, qint64 nowMs);

// The answer for any campaign of a series.
QJsonObject intelligence(const CampaignContext &context, qint64 campaignId);

} // namespace CampaignExecution
