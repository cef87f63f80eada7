/*
 * Computes the campaign figures from the database: one row per campaign, one row per account of a
 * campaign, and the audience and queue summaries of a single campaign. The functions only read,
 * and each runs its own queries on the context's connection. The two row lists come back as a
 * Result, while the summaries answer with a JSON object whose "ok" member tells success. Counts of
 * queue rows, of delivery attempts and of distinct contacts stand side by side here and are not
 * interchangeable.
 */
#include "campaignanalytics.h"

#include "campaigncontext.h"
#include "campaignmeasures.h"
#include "database/botsupport.h"

#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QSqlQuery>

namespace CampaignAnalytics {

namespace {

const QString kDateForm = QStringLiteral("yyyy-MM-dd");

// A date written exactly in its canonical form; invalid for anything else.
QDate canonicalDate(const QString &text)
{
    // The parsed date is written back and compared with the input, so a text that the parser
    // accepts but that is not in the exact form is refused as well.
    const QDate date = QDate::fromString(text, kDateForm);
    return date.isValid() && date.toString(kDateForm) == text ? date : QDate();
}

// The UTC instant at which the operator's local day begins.
QString localDayStart(const QDate &day)
{
    // startOfDay finds the first moment that exists on that day, which matters where a clock
    // change skips midnight.
    return CampaignTime::isoUtc(day.startOfDay(Qt::LocalTime).toMSecsSinceEpoch());
}

} // namespace

// Turns two local calendar days, both meant inclusively, into a half-open range of UTC instants.
// From 2024-03-01 to 2024-03-01 covers that whole day: it starts at the local start of March 1 and
// ends just before the local start of March 2. An empty side leaves its bound empty.
Result<DayRange> dayRange(const QString &fromDate, const QString &toDate)
{
    const QString from = fromDate.trimmed();
    const QString to = toDate.trimmed();
    const QDate first = canonicalDate(from);
    const QDate last = canonicalDate(to);
    // Either side may be left out. What fails is a text that is no canonical date, or a last day
    // before the first; equal days pass.
    if ((!from.isEmpty() && !first.isValid()) || (!to.isEmpty() && !last.isValid()) ||
        (first.isValid() && last.isValid() && last < first))
        return Result<DayRange>::failed(QStringLiteral("invalid analytics date range"));
    DayRange range;
    if (first.isValid())
        range.fromIso = localDayStart(first);
    // The start of the next calendar day, not 24 hours later, because a day with a clock change is
    // shorter or longer than that.
    if (last.isValid())
        range.untilIso = localDayStart(last.addDays(1));
    return range;
}

Result<QJsonArray> campaignRows(const CampaignContext &context, const QString &fromDate, const QString &toDate)
{
    const auto range = dayRange(fromDate, toDate);
    if (!range.ok()) {
        qWarning().noquote() << "[CampaignManager] invalid analytics date range" << fromDate.trimmed()
                             << toDate.trimmed();
        return Result<QJsonArray>::failed(range.error());
    }
    QSqlQuery query(context.db);
    // The LEFT JOINs keep a campaign whose queue is empty. COUNT(q.id) then gives 0 because q.id
    // is NULL, and TOTAL gives 0 where SUM would give NULL. Each bound is passed twice, once for
    // its test against empty and once for its comparison. created_at is compared as text, so it
    // has to be stored in the same ISO UTC form that localDayStart produces for the order to
    // follow time.
    if (!BotSql::run(
            query,
            QStringLiteral("SELECT c.id,c.title,c.status,c.created_at,COUNT(q.id),TOTAL(q.status='sent'),"
                           "TOTAL(q.status='failed'),TOTAL(q.status IN ('pending','retry','sending')),"
                           "TOTAL(q.status='unsubscribed'),TOTAL(q.status='uncertain'),"
                           "TOTAL(q.status IN ('failed','uncertain') AND q.last_error<>''),"
                           "COUNT(DISTINCT CASE WHEN q.status='unsubscribed' OR ct.suppressed=1 THEN q.contact_id END),"
                           "TOTAL(q.status='cancelled'),TOTAL(q.status='skipped') "
                           "FROM campaigns c LEFT JOIN campaign_queue q ON q.campaign_id=c.id "
                           "LEFT JOIN campaign_contacts ct ON ct.id=q.contact_id "
                           "WHERE (?='' OR c.created_at>=?) AND (?='' OR c.created_at<?) "
                           "GROUP BY c.id ORDER BY c.id DESC"),
            {range.value().fromIso, range.value().fromIso, range.value().untilIso, range.value().untilIso})) {
        qWarning().noquote() << "[CampaignManager] analytics query:" << BotSql::errorText(query);
        return Result<QJsonArray>::failed(BotSql::errorText(query));
    }
    QJsonArray rows;
    while (query.next()) {
        // Kept aside because the success rate is taken over decided rows only: 30 sent and 10
        // failed rate 30 of 40, however many rows are still pending or uncertain. error_count and
        // unsubscribed_contacts overlap with the status counts and must not be added to them. A
        // contact with two unsubscribed rows counts 2 in "unsubscribed" but 1 in
        // "unsubscribed_contacts", which also takes in suppressed contacts whose rows have another
        // status.
        const int sent = query.value(5).toInt();
        const int failed = query.value(6).toInt();
        rows.append(QJsonObject{{QStringLiteral("campaign_id"), query.value(0).toLongLong()},
                                {QStringLiteral("title"), query.value(1).toString()},
                                {QStringLiteral("status"), query.value(2).toString()},
                                {QStringLiteral("created_at"), query.value(3).toString()},
                                {QStringLiteral("total"), query.value(4).toInt()},
                                {QStringLiteral("sent"), sent},
                                {QStringLiteral("failed"), failed},
                                {QStringLiteral("pending"), query.value(7).toInt()},
                                {QStringLiteral("unsubscribed"), query.value(8).toInt()},
                                {QStringLiteral("uncertain"), query.value(9).toInt()},
                                {QStringLiteral("error_count"), query.value(10).toInt()},
                                {QStringLiteral("unsubscribed_contacts"), query.value(11).toInt()},
                                // Rows a stop took out of the queue, and rows the run passed over:
                                // without them the categories would not add up to the total.
                                {QStringLiteral("cancelled"), query.value(12).toInt()},
                                {QStringLiteral("skipped"), query.value(13).toInt()},
                                {QStringLiteral("decided"), sent + failed},
                                {QStringLiteral("success_rate"), CampaignMeasures::percent(sent, sent + failed)}});
    }
    // next() returns false at the end of the rows and on an error alike. Without this test a list
    // cut short would be returned as a complete one.
    if (BotSql::stepFailed(query)) {
        qWarning().noquote() << "[CampaignManager] analytics query:" << BotSql::errorText(query);
        return Result<QJsonArray>::failed(BotSql::errorText(query));
    }
    return rows;
}

Result<QJsonArray> accountRows(const CampaignContext &context, qint64 campaignId)
{
    // An id below 1 gives an empty list as a success here, whereas audienceStats and
    // audienceHealth answer it with a failure.
    if (campaignId < 1)
        return QJsonArray();
    QSqlQuery query(context.db);
    // Both fragments end inside a WHERE condition, so the query below can go on with " AND ..."
    // right after them. They refer to a.id of the outer query and are evaluated anew for each
    // account.
    const QString rowsOfAccount = QStringLiteral("FROM campaign_queue q WHERE q.campaign_id=? AND q.account_id=a.id");
    // An attempt is counted for the account that made it, a queue row for the account it is
    // assigned to. If account 3 tried a row that now belongs to account 5, the attempt counts for
    // 3 and the row for 5, so the two groups of figures need not match.
    const QString attemptsOfAccount =
        QStringLiteral("FROM delivery_attempts da JOIN campaign_queue q ON q.id=da.queue_id WHERE q.campaign_id=? AND "
                       "da.account_id=a.id");
    // An account is listed when it has queue rows of the campaign or an enabled connection to it.
    // One that was disconnected after sending thus keeps its figures, and one newly connected
    // shows up with zeros. "taken" repeats the first count only to sort the busiest accounts
    // first; ties go by id.
    const QString sql =
        QStringLiteral("SELECT a.id,COALESCE(a.name,''),COALESCE(a.provider_type,''),COALESCE(a.status,''),"
                       "(SELECT COUNT(*) %1),(SELECT COUNT(*) %1 AND q.status='sent'),"
                       "(SELECT COUNT(*) %1 AND q.status='failed'),(SELECT COUNT(*) %1 AND q.status='uncertain'),"
                       "(SELECT COUNT(*) %1 AND q.status IN ('pending','retry','sending')),"
                       "(SELECT COUNT(*) %2),(SELECT COUNT(*) %2 AND da.status='sent'),"
                       "(SELECT COUNT(*) %2 AND da.status IN ('failed','uncertain')),(SELECT COUNT(*) %1) AS taken "
                       "FROM communication_accounts a WHERE EXISTS (SELECT 1 %1) OR EXISTS (SELECT 1 FROM "
                       "campaign_connections cc WHERE cc.campaign_id=? AND cc.account_id=a.id AND cc.enabled=1) "
                       "ORDER BY taken DESC,a.id")
            .arg(rowsOfAccount, attemptsOfAccount);
    QVariantList values;
    // One value for each placeholder once the fragments are filled in: six counts over queue rows
    // ("taken" included), three over attempts, the EXISTS on the queue and the one on the
    // connections make 11. A subquery added to or taken from the text changes this number.
    for (int i = 0; i < 11; ++i)
        values.append(campaignId);
    if (!BotSql::run(query, sql, values)) {
        qWarning().noquote() << "[CampaignManager] account analytics query:" << BotSql::errorText(query);
        return Result<QJsonArray>::failed(BotSql::errorText(query));
    }
    QJsonArray rows;
    while (query.next()) {
        const int sent = query.value(5).toInt();
        const int failed = query.value(6).toInt();
        rows.append(QJsonObject{{QStringLiteral("account_id"), query.value(0).toLongLong()},
                                {QStringLiteral("name"), query.value(1).toString()},
                                {QStringLiteral("provider_type"), query.value(2).toString()},
                                {QStringLiteral("account_status"), query.value(3).toString()},
                                {QStringLiteral("queue_total"), query.value(4).toInt()},
                                {QStringLiteral("sent"), sent},
                                {QStringLiteral("failed"), failed},
                                {QStringLiteral("uncertain"), query.value(7).toInt()},
                                {QStringLiteral("pending"), query.value(8).toInt()},
                                {QStringLiteral("attempts"), query.value(9).toInt()},
                                {QStringLiteral("attempts_sent"), query.value(10).toInt()},
                                {QStringLiteral("attempts_failed_or_uncertain"), query.value(11).toInt()},
                                {QStringLiteral("success_rate"), CampaignMeasures::percent(sent, sent + failed)}});
    }
    // As in campaignRows, this tells a broken read from the normal end of the rows.
    if (BotSql::stepFailed(query)) {
        qWarning().noquote() << "[CampaignManager] account analytics query:" << BotSql::errorText(query);
        return Result<QJsonArray>::failed(BotSql::errorText(query));
    }
    return rows;
}

QJsonObject audienceStats(const CampaignContext &context, qint64 campaignId)
{
    if (campaignId < 1)
        return CampaignResult::failure(QStringLiteral("کمپین نامعتبر است."));
    const auto queue = CampaignMeasures::queueCounts(context, campaignId);
    if (!queue.ok())
        return CampaignResult::failure(queue.error());
    QSqlQuery selected(context.db);
    // Counts the members switched on for the campaign, whether or not they have a queue row and
    // whether or not the contact is suppressed. It can therefore differ from the queue's total. A
    // COUNT query yields exactly one row, so a missing row is treated as a failed read.
    if (!BotSql::run(selected,
                     QStringLiteral("SELECT COUNT(*) FROM campaign_audience_members WHERE campaign_id=? AND enabled=1"),
                     {campaignId}) ||
        !selected.next())
        return CampaignResult::failure(BotSql::errorText(selected));
    const CampaignMeasures::QueueCounts &q = queue.value();
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("total"), q.total},
            {QStringLiteral("sent"), q.sent},
            {QStringLiteral("failed"), q.failed},
            {QStringLiteral("uncertain"), q.uncertain},
            {QStringLiteral("skipped"), q.skipped},
            {QStringLiteral("pending"), q.pending},
            {QStringLiteral("selected_audience"), selected.value(0).toInt()}};
}

QJsonObject audienceHealth(const CampaignContext &context, qint64 campaignId)
{
    if (campaignId < 1 || !context.isOpen())
        return CampaignResult::failure(QStringLiteral("کمپین نامعتبر است."));
    QSqlQuery counts(context.db);
    // The last three figures split the members without overlap, given that both flags are 0 or 1.
    // Of 10 members with 2 switched off and 3 of the others suppressed, "selected" is 5,
    // "selected_suppressed" 3 and "unselected" 2.
    if (!BotSql::run(counts,
                     QStringLiteral("SELECT COUNT(DISTINCT am.contact_id),TOTAL(am.enabled=1 AND c.suppressed=0),"
                                    "TOTAL(am.enabled=1 AND c.suppressed=1),TOTAL(am.enabled=0) FROM "
                                    "campaign_audience_members am JOIN campaign_contacts c ON c.id=am.contact_id "
                                    "WHERE am.campaign_id=?"),
                     {campaignId}) ||
        !counts.next())
        return CampaignResult::failure(BotSql::errorText(counts));
    QJsonObject answer{{QStringLiteral("ok"), true},
                       {QStringLiteral("campaign_id"), campaignId},
                       {QStringLiteral("total_members"), counts.value(0).toInt()},
                       {QStringLiteral("selected"), counts.value(1).toInt()},
                       {QStringLiteral("selected_suppressed"), counts.value(2).toInt()},
                       {QStringLiteral("unselected"), counts.value(3).toInt()}};
    // Releases the statement before the next one runs. Its row is gone afterwards, so the figures
    // have to be in the answer by now.
    counts.finish();
    QSqlQuery sources(context.db);
    // Groups the same members by where the contact came from, an empty key being shown as
    // "unknown", with the largest group first and ties by name. "selected" here counts all members
    // switched on, suppressed ones included: the example above would add up to 8 over all sources,
    // against 5 in the overall "selected".
    if (!BotSql::run(sources,
                     QStringLiteral("SELECT CASE WHEN c.source_key='' THEN 'unknown' ELSE c.source_key END AS source,"
                                    "COUNT(*),TOTAL(am.enabled=1),TOTAL(am.enabled=1 AND c.suppressed=1) FROM "
                                    "campaign_audience_members am JOIN campaign_contacts c ON c.id=am.contact_id "
                                    "WHERE am.campaign_id=? GROUP BY source ORDER BY COUNT(*) DESC,source"),
                     {campaignId}))
        return CampaignResult::failure(BotSql::errorText(sources));
    QJsonArray items;
    while (sources.next())
        items.append(QJsonObject{{QStringLiteral("source"), sources.value(0).toString()},
                                 {QStringLiteral("total"), sources.value(1).toInt()},
                                 {QStringLiteral("selected"), sources.value(2).toInt()},
                                 {QStringLiteral("suppressed"), sources.value(3).toInt()}});
    if (BotSql::stepFailed(sources))
        return CampaignResult::failure(BotSql::errorText(sources));
    answer.insert(QStringLiteral("sources"), items);
    return answer;
}

QJsonObject report(const CampaignContext &context, qint64 campaignId)
{
    QJsonObject answer{{QStringLiteral("campaign_id"), campaignId}};
    // Works on the answer by reference and returns a copy, so a failed report still carries the
    // campaign id and whatever had been gathered before the failing query, marked with "ok" false.
    const auto fail = [&answer](const QSqlQuery &query) {
        answer.insert(QStringLiteral("ok"), false);
        answer.insert(QStringLiteral("error"), BotSql::errorText(query));
        return answer;
    };
    QSqlQuery byStatus(context.db);
    if (!BotSql::run(byStatus,
                     QStringLiteral("SELECT status,COUNT(*) FROM campaign_queue WHERE campaign_id=? GROUP BY status"),
                     {campaignId}))
        return fail(byStatus);
    int total = 0;
    while (byStatus.next()) {
        // The status itself becomes the key, so a status without rows is absent from the answer
        // instead of 0, and readers have to allow for that.
        answer.insert(byStatus.value(0).toString(), byStatus.value(1).toInt());
        total += byStatus.value(1).toInt();
    }
    if (BotSql::stepFailed(byStatus))
        return fail(byStatus);

    QSqlQuery campaign(context.db);
    if (!BotSql::run(campaign, QStringLiteral("SELECT title,status FROM campaigns WHERE id=?"), {campaignId}))
        return fail(campaign);
    // A campaign that does not exist is no failure: title and campaign_status are simply left out.
    // The campaign's own status has its own key because the plain names belong to queue statuses.
    if (campaign.next()) {
        answer.insert(QStringLiteral("title"), campaign.value(0).toString());
        answer.insert(QStringLiteral("campaign_status"), campaign.value(1).toString());
    }
    // Written after the loop, so that the sum stands even if a queue status bore the same name;
    // the fixed keys below are inserted late with the same effect.
    answer.insert(QStringLiteral("total"), total);

    QSqlQuery ready(context.db);
    // The first figure counts queue rows that could still go out: pending or due for retry, the
    // contact not suppressed and still switched on in the audience, and reachable by a chat id or
    // at least one active endpoint. The second counts distinct suppressed contacts in the queue
    // whatever their row's status. Unlike the figure of the same name in campaignRows, it leaves
    // out contacts that have an unsubscribed row but are not suppressed.
    if (!BotSql::run(ready,
                     QStringLiteral("SELECT COUNT(*),(SELECT COUNT(DISTINCT q2.contact_id) FROM campaign_queue q2 JOIN "
                                    "campaign_contacts c2 ON c2.id=q2.contact_id WHERE q2.campaign_id=? AND "
                                    "c2.suppressed=1) FROM campaign_queue q JOIN campaign_contacts c ON "
                                    "c.id=q.contact_id WHERE q.campaign_id=? AND q.status IN ('pending','retry') AND "
                                    "c.suppressed=0 AND EXISTS (SELECT 1 FROM campaign_audience_members am WHERE "
                                    "am.campaign_id=q.campaign_id AND am.contact_id=c.id AND am.enabled=1) AND "
                                    "(c.chat_id<>'' OR EXISTS (SELECT 1 FROM contact_endpoints e WHERE "
                                    "e.contact_id=c.id AND e.status='active'))"),
                     {campaignId, campaignId}) ||
        !ready.next())
        return fail(ready);
    answer.insert(QStringLiteral("ready"), ready.value(0).toInt());
    answer.insert(QStringLiteral("unsubscribed_contacts"), ready.value(1).toInt());
    // Set last, so that it is true only after every query above has succeeded.
    answer.insert(QStringLiteral("ok"), true);
    return answer;
}

} // namespace CampaignAnalytics
