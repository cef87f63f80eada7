/*
 * Answers when a campaign last finished an attempt, how many were sent since a given time, and how
 * its latest minutes went. read() walks the finished attempts from the newest down and stops once
 * later rows could change nothing. If attempts of other campaigns crowd the walk, it drops what it
 * gathered and grouped() works the answer out anew. Both paths must keep the same meaning of
 * window, minute and status, since a caller cannot tell which one replied.
 */
#include "campaignattempttrail.h"

#include "campaigncontext.h"
#include "database/botsupport.h"

#include <QSqlQuery>

namespace {

// Attempts of other campaigns a walk may pass before the grouped statements are cheaper.
constexpr int kWalkBudget = 20'000;

// A status outside these three adds to no counter, though its minute is still listed, with zeros
// if nothing else finished in it. The grouped statement does the same.
void count(CampaignAttemptTrail::Minute &minute, const QString &status, qint64 n)
{
    if (status == QLatin1String("sent"))
        minute.sent += n;
    else if (status == QLatin1String("failed"))
        minute.failed += n;
    else if (status == QLatin1String("uncertain"))
        minute.uncertain += n;
}

// The same answer from statements over every queue row of the campaign.
Result<CampaignAttemptTrail::Trail> grouped(const CampaignContext &context, qint64 campaignId, const QString &sinceIso,
                                            int minutes)
{
    using Answer = Result<CampaignAttemptTrail::Trail>;
    CampaignAttemptTrail::Trail trail;
    QSqlQuery query(context.db);
    query.setForwardOnly(true);
    // With no start time both sent fields keep their defaults, 0 and the empty string.
    if (!sinceIso.isEmpty()) {
        if (!BotSql::run(query,
                         QStringLiteral("SELECT COUNT(*),COALESCE(MAX(da.finished_at),'') FROM delivery_attempts da "
                                        "JOIN campaign_queue q ON q.id=da.queue_id WHERE q.campaign_id=? AND "
                                        "da.status='sent' AND da.finished_at>=?"),
                         {campaignId, sinceIso}) ||
            !query.next())
            return Answer::failed(BotSql::errorText(query));
        trail.sentSince = query.value(0).toLongLong();
        trail.lastSentSince = query.value(1).toString();
        query.finish();
    }
    // MAX over no rows is NULL, which COALESCE turns into the empty string. An aggregate always
    // yields one row, so a missing row here means a failure.
    if (!BotSql::run(
            query,
            QStringLiteral("SELECT COALESCE(MAX(da.finished_at),'') FROM delivery_attempts da JOIN "
                           "campaign_queue q ON q.id=da.queue_id WHERE q.campaign_id=? AND da.finished_at<>''"),
            {campaignId}) ||
        !query.next())
        return Answer::failed(BotSql::errorText(query));
    trail.lastFinished = query.value(0).toString();
    query.finish();
    if (minutes > 0) {
        // The limit counts minutes that have attempts, not minutes of the clock: quiet ones form
        // no group and take no place.
        if (!BotSql::run(query,
                         QStringLiteral("SELECT substr(da.finished_at,1,16) AS bucket,"
                                        "SUM(CASE WHEN da.status='sent' THEN 1 ELSE 0 END),"
                                        "SUM(CASE WHEN da.status='failed' THEN 1 ELSE 0 END),"
                                        "SUM(CASE WHEN da.status='uncertain' THEN 1 ELSE 0 END) "
                                        "FROM delivery_attempts da JOIN campaign_queue q ON q.id=da.queue_id "
                                        "WHERE q.campaign_id=? AND da.finished_at<>'' GROUP BY bucket "
                                        "ORDER BY bucket DESC LIMIT ?"),
                         {campaignId, minutes}))
            return Answer::failed(BotSql::errorText(query));
        while (query.next())
            trail.minutes.append({query.value(0).toString(), query.value(1).toLongLong(), query.value(2).toLongLong(),
                                  query.value(3).toLongLong()});
    }
    return trail;
}

} // namespace

namespace CampaignAttemptTrail {

Result<Trail> read(const CampaignContext &context, qint64 campaignId, const QString &sinceIso, int minutes)
{
    QSqlQuery walk(context.db);
    walk.setForwardOnly(true);
    // The attempts drive the join, newest first, through the index on finished_at.
    if (!BotSql::run(
            walk, QStringLiteral("SELECT da.finished_at,da.status,q.campaign_id FROM delivery_attempts da CROSS JOIN "
                                 "campaign_queue q ON q.id=da.queue_id WHERE da.finished_at<>'' "
                                 "ORDER BY da.finished_at DESC")))
        return Result<Trail>::failed(BotSql::errorText(walk));
    Trail trail;
    int others = 0;
    bool done = false;
    // Rows come in descending finished_at, and each early exit below relies on that order.
    while (!done && walk.next()) {
        if (walk.value(2).toLongLong() != campaignId) {
            // The count covers the whole walk, not a run of neighbours. The 20,001st foreign
            // attempt gives up, and the partial trail is left behind.
            if (++others > kWalkBudget) {
                walk.finish();
                return grouped(context, campaignId, sinceIso, minutes);
            }
            continue;
        }
        const QString finished = walk.value(0).toString();
        const QString status = walk.value(1).toString();
        // The first row of this campaign is its newest, so later ones leave the field alone.
        if (trail.lastFinished.isEmpty())
            trail.lastFinished = finished;
        // This compares text, which orders times correctly only while both strings have the same
        // ISO form.
        const bool inWindow = !sinceIso.isEmpty() && finished >= sinceIso;
        if (inWindow && status == QLatin1String("sent")) {
            if (trail.sentSince++ == 0)
                trail.lastSentSince = finished;
        }
        const QString bucket = finished.left(16);
        bool minutesDone = minutes <= 0;
        if (!minutesDone) {
            // A minute is complete only when a row of an older one appears. With minutes=2 and
            // rows at 10:05, 10:05, 10:03 and 10:02, the first three fill two entries, and the
            // 10:02 row finds the list full and ends it.
            if (trail.minutes.isEmpty() || trail.minutes.last().bucket != bucket) {
                if (trail.minutes.size() == minutes)
                    minutesDone = true;
                else
                    trail.minutes.append({bucket});
            }
            if (!minutesDone)
                count(trail.minutes.last(), status, 1);
        }
        // Both questions must be settled: the minutes may be full while older rows still lie in
        // the window and count as sent. With no start time and minutes 0, the campaign's first row
        // is enough.
        done = minutesDone && !inWindow;
    }
    return trail;
}

} // namespace CampaignAttemptTrail
