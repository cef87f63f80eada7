/*
 * Counts one campaign's queue, audience, rate-limit audit rows and repeated contacts straight from
 * the database, and turns outcome counts into JSON with their rates. The four counting functions
 * hand their SQL and the campaign id to one helper, which returns the single aggregate row as a
 * list; they then read it by position, so the order of the SELECT columns and the indexes below
 * must change together. A closed database or a failed statement travels up as a failed result,
 * which callers have to check before they use the value.
 */
#include "campaignmeasures.h"

#include "campaigncontext.h"
#include "database/botsupport.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace CampaignMeasures {

namespace {

// The values of the one row of a counting statement; the driver's text when it fails.
Result<QVariantList> countRow(const CampaignContext &context, const QString &sql, const QVariantList &values)
{
    // Tested before the query is built, so a closed database gets its own message instead of a
    // driver error.
    if (!context.isOpen())
        return Result<QVariantList>::failed(QStringLiteral("database is not open"));
    QSqlQuery query(context.db);
    if (!BotSql::run(query, sql, values) || !query.next())
        return Result<QVariantList>::failed(BotSql::errorText(query));
    QVariantList columns;
    for (int i = 0; i < query.record().count(); ++i)
        columns.append(query.value(i));
    return columns;
}

} // namespace

Result<QueueCounts> queueCounts(const CampaignContext &context, qint64 campaignId)
{
    // TOTAL gives 0.0 over no rows where SUM would give NULL, so a campaign with an empty queue
    // reads as zeros.
    const auto row = countRow(context,
                              QStringLiteral("SELECT COUNT(*),TOTAL(status='sent'),TOTAL(status='failed'),"
                                             "TOTAL(status='uncertain'),TOTAL(status IN ('pending','retry','sending')),"
                                             "TOTAL(status='cancelled'),TOTAL(status='unsubscribed'),"
                                             "TOTAL(status='skipped'),TOTAL(status IN ('pending','retry')),"
                                             "TOTAL(status IN ('pending','retry','sending','leased')) FROM "
                                             "campaign_queue WHERE campaign_id=?"),
                              {campaignId});
    if (!row.ok())
        return Result<QueueCounts>::failed(row.error());
    const QVariantList &q = row.value();
    QueueCounts counts;
    // The last groups overlap and must not be added up: with one row each in pending, retry,
    // sending and leased, waiting is 2, pending is 3 and open is 4.
    counts.total = q.at(0).toInt();
    counts.sent = q.at(1).toInt();
    counts.failed = q.at(2).toInt();
    counts.uncertain = q.at(3).toInt();
    counts.pending = q.at(4).toInt();
    counts.cancelled = q.at(5).toInt();
    counts.unsubscribed = q.at(6).toInt();
    counts.skipped = q.at(7).toInt();
    counts.waiting = q.at(8).toInt();
    counts.open = q.at(9).toInt();
    return counts;
}

Result<AudienceCounts> audienceCounts(const CampaignContext &context, qint64 campaignId)
{
    // EXISTS keeps one row per audience member however many endpoints the contact has; a join on
    // the endpoints would inflate the counts. Ready can be lower than selected minus suppressed,
    // since an unsuppressed contact without any chat id is not counted in it.
    const auto row = countRow(
        context,
        QStringLiteral("SELECT COUNT(*),TOTAL(c.suppressed=1),TOTAL(c.suppressed=0 AND (c.chat_id<>'' OR EXISTS "
                       "(SELECT 1 FROM contact_endpoints e WHERE e.contact_id=c.id AND e.status='active' AND "
                       "e.remote_chat_id<>''))) FROM campaign_audience_members am JOIN campaign_contacts c ON "
                       "c.id=am.contact_id WHERE am.campaign_id=? AND am.enabled=1"),
        {campaignId});
    if (!row.ok())
        return Result<AudienceCounts>::failed(row.error());
    AudienceCounts counts;
    counts.selected = row.value().at(0).toInt();
    counts.suppressed = row.value().at(1).toInt();
    counts.ready = row.value().at(2).toInt();
    return counts;
}

Result<int> rateEvents(const CampaignContext &context, qint64 campaignId)
{
    const auto row = countRow(
        context, QStringLiteral("SELECT COUNT(*) FROM campaign_audit WHERE campaign_id=? AND rate_limit_event=1"),
        {campaignId});
    if (!row.ok())
        return Result<int>::failed(row.error());
    return row.value().at(0).toInt();
}

Result<int> duplicateRisk(const CampaignContext &context, qint64 campaignId)
{
    // The outer count is of contacts, not of surplus rows: a contact with three queue rows and
    // another with one give 1.
    const auto row = countRow(context,
                              QStringLiteral("SELECT COUNT(*) FROM (SELECT contact_id FROM campaign_queue WHERE "
                                             "campaign_id=? GROUP BY contact_id HAVING COUNT(*)>1)"),
                              {campaignId});
    if (!row.ok())
        return Result<int>::failed(row.error());
    return row.value().at(0).toInt();
}

// Works on its own copy of the object and replaces keys of the same name. With queued 200, sent
// 90, failed 10 and uncertain 5 the rates are 90, 10 and 2.5, because the last one is taken of the
// whole queue.
QJsonObject Outcomes::withOutcomes(QJsonObject object) const
{
    object.insert(QStringLiteral("queued"), queued);
    object.insert(QStringLiteral("sent"), sent);
    object.insert(QStringLiteral("failed"), failed);
    object.insert(QStringLiteral("uncertain"), uncertain);
    object.insert(QStringLiteral("success_rate"), successRate());
    object.insert(QStringLiteral("failure_rate"), failureRate());
    object.insert(QStringLiteral("uncertainty_rate"), uncertaintyRate());
    return object;
}

} // namespace CampaignMeasures
