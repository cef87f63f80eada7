/*
 * Answers two questions about campaigns, each with one SELECT whose rows become a JSON object. A
 * closed database or a statement that cannot run gives a failure object instead. The caller passes
 * the current time as text and due times are found by comparing text, so nowIso must have the same
 * form as the stored times.
 */
#include "campaignsnapshots.h"

#include "campaigncontext.h"
#include "database/botsupport.h"

#include <QJsonArray>
#include <QSqlQuery>

namespace {

const QString kSnapshotsNotReady = QStringLiteral("پایگاه\u200cداده کمپین آماده نیست.");

} // namespace

namespace CampaignSnapshots {

QJsonObject scheduled(const CampaignContext &context, const QString &nowIso)
{
    if (!context.isOpen())
        return CampaignResult::failure(kSnapshotsNotReady);
    QSqlQuery query(context.db);
    query.setForwardOnly(true);
    // The scheduler's own order and due test: the first row is the one it starts first.
    if (!BotSql::run(query,
                     QStringLiteral("SELECT id,scheduled_at FROM campaigns WHERE status='scheduled' AND approved=1 AND "
                                    "scheduled_at<>'' ORDER BY scheduled_at,id")))
        return CampaignResult::failure(BotSql::errorText(query));
    // These starting values are also the answer when nothing is scheduled: counts and id 0, and an
    // empty time.
    qint64 scheduledCount = 0;
    qint64 dueCount = 0;
    qint64 nextId = 0;
    QString nextAt;
    while (query.next()) {
        const QString at = query.value(1).toString();
        // The counter is 0 only on the first row, the earliest one; equal times go to the lower
        // id.
        if (scheduledCount++ == 0) {
            nextId = query.value(0).toLongLong();
            nextAt = at;
        }
        // A time equal to nowIso is due. Of three rows with two at or before nowIso, due_count is
        // 2 and scheduled_count 3.
        if (at.compare(nowIso, Qt::CaseSensitive) <= 0)
            ++dueCount;
    }
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("scheduled_count"), scheduledCount},
            {QStringLiteral("due_count"), dueCount},
            {QStringLiteral("next_campaign_id"), nextId},
            {QStringLiteral("next_scheduled_at"), nextAt},
            {QStringLiteral("next_scheduled_at_jalali"), CampaignTime::toJalaliText(nextAt)}};
}

QJsonObject recovery(const CampaignContext &context, qint64 campaignId, const QString &nowIso)
{
    if (!context.isOpen())
        return CampaignResult::failure(kSnapshotsNotReady);
    QSqlQuery query(context.db);
    query.setForwardOnly(true);
    // Values bind by position: the retry test's placeholder comes before the WHERE clause, so
    // nowIso must precede the id.
    QVariantList values{nowIso};
    QString where;
    if (campaignId > 0) {
        where = QStringLiteral("WHERE c.id=? ");
        values.append(campaignId);
    }
    // The LEFT JOIN keeps a campaign without queue rows: its SUMs are NULL, made 0 by COALESCE,
    // and COUNT(q.id) skips the NULL id where COUNT(*) would give 1. The counts overlap: three
    // 'pending' rows and two 'retry' rows, one of them due, give pending 5, retry_waiting 2,
    // retry_due 1 and total 5. An empty next_retry_at counts as due.
    if (!BotSql::run(query,
                     QStringLiteral("SELECT c.id,c.title,c.status,"
                                    "COALESCE(SUM(q.status IN ('pending','retry')),0),"
                                    "COALESCE(SUM(q.status='sending'),0),COALESCE(SUM(q.status='uncertain'),0),"
                                    "COALESCE(SUM(q.status='sent'),0),COALESCE(SUM(q.status='retry'),0),"
                                    "COALESCE(SUM(q.status='retry' AND (q.next_retry_at='' OR q.next_retry_at<=?)),0),"
                                    "COUNT(q.id) FROM campaigns c LEFT JOIN campaign_queue q ON q.campaign_id=c.id "
                                    "%1GROUP BY c.id ORDER BY c.id DESC")
                         .arg(where),
                     values))
        return CampaignResult::failure(BotSql::errorText(query));
    // Stays empty for an id that no campaign has; the answer is still ok.
    QJsonArray campaigns;
    while (query.next())
        campaigns.append(QJsonObject{{QStringLiteral("campaign_id"), query.value(0).toLongLong()},
                                     {QStringLiteral("title"), query.value(1).toString()},
                                     {QStringLiteral("status"), query.value(2).toString()},
                                     {QStringLiteral("pending"), query.value(3).toLongLong()},
                                     {QStringLiteral("sending"), query.value(4).toLongLong()},
                                     {QStringLiteral("uncertain"), query.value(5).toLongLong()},
                                     {QStringLiteral("sent"), query.value(6).toLongLong()},
                                     {QStringLiteral("retry_waiting"), query.value(7).toLongLong()},
                                     {QStringLiteral("retry_due"), query.value(8).toLongLong()},
                                     {QStringLiteral("total"), query.value(9).toLongLong()}});
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("campaign_id"), campaignId},
            {QStringLiteral("campaigns"), campaigns}};
}

} // namespace CampaignSnapshots
