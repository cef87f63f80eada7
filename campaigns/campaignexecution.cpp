/*
 * Builds the report on a campaign and the other runs of its recurring series. The entry point
 * finds the series a campaign belongs to, reads each run with its queue counts in one statement,
 * and passes the list to a calculation that does no database work. That calculation compares every
 * run with the one before it, so the order set by the statement decides what the deltas mean. Read
 * failures are answered with "ok" false, never as an empty series.
 */
#include "campaignexecution.h"

#include "accounts/accounttime.h"
#include "campaigncontext.h"
#include "campaignmeasures.h"
#include "database/botsupport.h"

#include <QJsonArray>
#include <QSqlQuery>
#include <algorithm>

namespace CampaignExecution {

using CampaignMeasures::percent;

// Inside a series the stored number counts from 0, so 0 is shown as occurrence 1 and 2 as
// occurrence 3.
int occurrenceOf(const Run &run)
{
    // Outside a series the stored number is the column's default, not an occurrence.
    if (run.recurrenceGroupId <= 0)
        return 1;
    return run.recurrenceOccurrence + 1;
}

// Returns 0 only when the start time is missing or unreadable. A run without a valid finish time
// is measured up to nowMs, so its value grows from call to call.
qint64 elapsedSeconds(const Run &run, qint64 nowMs)
{
    const QDateTime started = AccountTime::parseIso(run.startedAt);
    if (!started.isValid())
        return 0;
    const QDateTime finished = AccountTime::parseIso(run.finishedAt);
    const qint64 endMs = finished.isValid() ? finished.toMSecsSinceEpoch() : nowMs;
    // The lower bound of 1 covers runs shorter than a second, where 400 ms would divide down to 0,
    // and an end that lies before the start.
    return std::max<qint64>(1, (endMs - started.toMSecsSinceEpoch()) / 1000);
}

// Expects the runs in series order, oldest occurrence first, since each delta is taken against the
// preceding list entry. An empty list gives empty arrays and totals of 0.
Summary summarise(const QList<Run> &runs, qint64 nowMs)
{
    Summary summary;
    int total = 0, sent = 0, failed = 0, uncertain = 0, pending = 0, unsubscribed = 0, cancelled = 0;
    double previousSuccess = 0;
    double previousThroughput = 0;
    bool first = true;
    for (const Run &r : runs) {
        const qint64 elapsed = elapsedSeconds(r, nowMs);
        // Progress counts every settled row, success only the sent ones. With 200 rows, of which
        // 150 sent, 10 failed, 5 uncertain, 3 unsubscribed and 2 cancelled, progress is taken from
        // 170 of 200 and success from 150 of 200; the 30 pending rows are in neither.
        const double progress = percent(r.sent + r.failed + r.uncertain + r.unsubscribed + r.cancelled, r.total);
        const double success = percent(r.sent, r.total);
        // Messages per minute over the whole elapsed time, pauses included: 90 sent in 120 seconds
        // give 45. The inner bound avoids a division by zero for a run that has sent rows but no
        // readable start time, whose elapsed time is 0.
        const double throughput = r.sent < 1 ? 0.0 : double(r.sent) * 60.0 / double(std::max<qint64>(1, elapsed));
        const int occurrence = occurrenceOf(r);
        summary.executions.append(
            QJsonObject{{QStringLiteral("id"), r.id},
                        {QStringLiteral("title"), r.title},
                        {QStringLiteral("status"), r.status},
                        {QStringLiteral("created_at"), r.createdAt},
                        {QStringLiteral("started_at"), r.startedAt},
                        {QStringLiteral("finished_at"), r.finishedAt},
                        {QStringLiteral("scheduled_at"), r.scheduledAt},
                        {QStringLiteral("created_at_jalali"), CampaignTime::toJalaliText(r.createdAt)},
                        {QStringLiteral("started_at_jalali"), CampaignTime::toJalaliText(r.startedAt)},
                        {QStringLiteral("finished_at_jalali"), CampaignTime::toJalaliText(r.finishedAt)},
                        {QStringLiteral("scheduled_at_jalali"), CampaignTime::toJalaliText(r.scheduledAt)},
                        {QStringLiteral("occurrence"), occurrence},
                        {QStringLiteral("recurrence_type"), r.recurrenceType},
                        {QStringLiteral("recurrence_interval"), r.recurrenceInterval},
                        {QStringLiteral("total"), r.total},
                        {QStringLiteral("sent"), r.sent},
                        {QStringLiteral("failed"), r.failed},
                        {QStringLiteral("uncertain"), r.uncertain},
                        {QStringLiteral("unsubscribed"), r.unsubscribed},
                        {QStringLiteral("cancelled"), r.cancelled},
                        {QStringLiteral("pending"), r.pending},
                        {QStringLiteral("progress_percent"), progress},
                        {QStringLiteral("success_percent"), success},
                        {QStringLiteral("elapsed_seconds"), elapsed},
                        {QStringLiteral("throughput_per_minute"), throughput},
                        {QStringLiteral("success_delta_percent"), first ? 0.0 : success - previousSuccess},
                        // Messages per minute, not a percentage, under the name the page reads.
                        {QStringLiteral("throughput_delta_percent"), first ? 0.0 : throughput - previousThroughput}});
        summary.trend.append(QJsonObject{{QStringLiteral("occurrence"), occurrence},
                                         {QStringLiteral("success_percent"), success},
                                         {QStringLiteral("throughput_per_minute"), throughput},
                                         {QStringLiteral("status"), r.status}});
        // Carried over only after this run's entry is built, so the next run is compared with this
        // one: success of 80 followed by 75 gives a delta of -5. The first run has nothing to
        // compare with and reports 0.
        previousSuccess = success;
        previousThroughput = throughput;
        first = false;
        total += r.total;
        sent += r.sent;
        failed += r.failed;
        uncertain += r.uncertain;
        pending += r.pending;
        unsubscribed += r.unsubscribed;
        cancelled += r.cancelled;
    }
    summary.totals = {{QStringLiteral("total"), total},        {QStringLiteral("sent"), sent},
                      {QStringLiteral("failed"), failed},      {QStringLiteral("uncertain"), uncertain},
                      {QStringLiteral("pending"), pending},    {QStringLiteral("unsubscribed"), unsubscribed},
                      {QStringLiteral("cancelled"), cancelled}};
    return summary;
}

// The answer starts with empty defaults, so a caller finds the same basic keys on every path. An
// id of 0 or less returns them with "ok" true. An unknown campaign or a closed database sets
// "message", while a failed read of the series sets "error".
QJsonObject intelligence(const CampaignContext &context, qint64 campaignId)
{
    QJsonObject answer{{QStringLiteral("ok"), true},
                       {QStringLiteral("campaign_id"), campaignId},
                       {QStringLiteral("executions"), QJsonArray()},
                       {QStringLiteral("trend"), QJsonArray()},
                       {QStringLiteral("totals"), QJsonObject()},
                       {QStringLiteral("has_recurrence"), false}};
    if (campaignId <= 0)
        return answer;
    QSqlQuery campaign(context.db);
    if (!context.isOpen() ||
        !BotSql::run(campaign, QStringLiteral("SELECT title,recurrence_group_id FROM campaigns WHERE id=?"),
                     {campaignId}) ||
        !campaign.next()) {
        answer.insert(QStringLiteral("ok"), false);
        answer.insert(QStringLiteral("message"), QStringLiteral("کمپین پیدا نشد"));
        return answer;
    }
    const QString title = campaign.value(0).toString();
    const qint64 storedGroup = campaign.value(1).toLongLong();
    // The title and the group are copied out first, because finish() makes the query inactive and
    // its values can no longer be read.
    campaign.finish();
    // A campaign without a stored group is taken as the head of its own series: campaign 7 with
    // group 0 looks for group 7. A later run stored with group 7 arrives at the same number, so
    // both show the same series.
    const qint64 group = storedGroup >= 1 ? storedGroup : campaignId;
    answer.insert(QStringLiteral("title"), title);
    answer.insert(QStringLiteral("recurrence_group_id"), group);

    QSqlQuery series(context.db);
    // The LEFT JOIN keeps campaigns that have no queue rows, with COUNT(q.id) giving 0 for them.
    // TOTAL gives 0.0 where SUM would give NULL. The OR c.id=? brings in the head of the series
    // even when its own group column is not set.
    const bool ran = BotSql::run(
        series,
        QStringLiteral("SELECT c.id,c.title,c.status,c.created_at,c.started_at,c.finished_at,c.scheduled_at,"
                       "c.recurrence_group_id,c.recurrence_occurrence,c.recurrence_type,c.recurrence_interval,"
                       "COUNT(q.id),TOTAL(q.status='sent'),TOTAL(q.status='failed'),TOTAL(q.status='uncertain'),"
                       "TOTAL(q.status IN ('pending','retry','sending')),TOTAL(q.status='unsubscribed'),"
                       "TOTAL(q.status='cancelled') FROM campaigns c LEFT JOIN campaign_queue q ON "
                       "q.campaign_id=c.id WHERE c.recurrence_group_id=? OR c.id=? GROUP BY c.id "
                       "ORDER BY c.recurrence_occurrence,c.id"),
        {group, group});
    QList<Run> runs;
    while (ran && series.next()) {
        Run r;
        r.id = series.value(0).toLongLong();
        r.title = series.value(1).toString();
        r.status = series.value(2).toString();
        r.createdAt = series.value(3).toString();
        r.startedAt = series.value(4).toString();
        r.finishedAt = series.value(5).toString();
        r.scheduledAt = series.value(6).toString();
        r.recurrenceGroupId = series.value(7).toLongLong();
        r.recurrenceOccurrence = series.value(8).toInt();
        r.recurrenceType = series.value(9).toString();
        r.recurrenceInterval = series.value(10).toInt();
        r.total = series.value(11).toInt();
        // TOTAL yields a floating-point number in SQLite, so these counts are turned back into
        // whole numbers here.
        r.sent = series.value(12).toInt();
        r.failed = series.value(13).toInt();
        r.uncertain = series.value(14).toInt();
        r.pending = series.value(15).toInt();
        r.unsubscribed = series.value(16).toInt();
        r.cancelled = series.value(17).toInt();
        runs.append(r);
    }
    // The loop also ends when a step fails, so the error is checked after it. Runs read up to that
    // point are dropped, because totals over part of a series would look complete.
    if (!ran || BotSql::stepFailed(series)) {
        // The series is not known: not a series of nothing.
        answer.insert(QStringLiteral("ok"), false);
        answer.insert(QStringLiteral("error"), BotSql::errorText(series));
        return answer;
    }
    // The time is read once, so all unfinished runs are measured against the same moment.
    const Summary summary = summarise(runs, context.nowMs());
    answer.insert(QStringLiteral("executions"), summary.executions);
    answer.insert(QStringLiteral("totals"), summary.totals);
    // The test uses storedGroup because group is never 0 here. A lone campaign without a stored
    // group is no series, yet its single run is still listed; a lone one with a stored group
    // counts as recurring.
    answer.insert(QStringLiteral("has_recurrence"), runs.size() >= 2 || (runs.size() == 1 && storedGroup > 0));
    answer.insert(QStringLiteral("trend"), summary.trend);
    return answer;
}

} // namespace CampaignExecution
