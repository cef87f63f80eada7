/*
 * Turns SELECT statements over a campaign's queue and its delivery attempts into JSON for display.
 * A public function picks the SQL and its bound values, and collect runs it and passes the rows
 * one by one to a builder that reads columns by position. A SELECT list and its builder therefore
 * have to change together. Counting per status folds many rows into one object, so it runs its own
 * loop. A statement that cannot run comes back as a failed Result carrying the database's error
 * text.
 */
#include "campaignqueuereads.h"

#include "campaigncontext.h"
#include "database/botsupport.h"

#include <QDebug>
#include <QSqlQuery>

namespace {

// Ends inside the WHERE clause so that rows() can append further AND conditions, the order and the
// page. The campaign id is the first placeholder, so it must be bound before any appended value.
const char kRowColumns[] =
    "SELECT q.id,c.name,q.chat_id_snapshot,q.delivery_chat_id,q.recipient_key,q.status,q.attempts,q.account_id,"
    "q.personal_request_id,q.last_error,q.sent_at,q.next_retry_at,q.auto_retry_count "
    "FROM campaign_queue q JOIN campaign_contacts c ON c.id=q.contact_id WHERE q.campaign_id=?";

// Positions 0 to 12 follow the column order of kRowColumns; for example value(9) is q.last_error,
// published as "error". A new column is best added at the end, since one put in the middle would
// shift every later index.
QJsonObject queueRow(const QSqlQuery &query)
{
    return {{QStringLiteral("id"), query.value(0).toLongLong()},
            {QStringLiteral("name"), query.value(1).toString()},
            {QStringLiteral("chat_id"), query.value(2).toString()},
            {QStringLiteral("delivery_chat_id"), query.value(3).toString()},
            {QStringLiteral("recipient_key"), query.value(4).toString()},
            {QStringLiteral("status"), query.value(5).toString()},
            {QStringLiteral("attempts"), query.value(6).toInt()},
            {QStringLiteral("account_id"), query.value(7).toLongLong()},
            {QStringLiteral("personal_request_id"), query.value(8).toString()},
            {QStringLiteral("error"), query.value(9).toString()},
            {QStringLiteral("sent_at"), query.value(10).toString()},
            {QStringLiteral("next_retry_at"), query.value(11).toString()},
            {QStringLiteral("auto_retry_count"), query.value(12).toInt()}};
}

// Runs the statement and makes one object of each row.
Result<QJsonArray> collect(const CampaignContext &context, const QString &sql, const QVariantList &values,
                           QJsonObject (*toObject)(const QSqlQuery &))
{
    QSqlQuery query(context.db);
    // Rows are read once from first to last, so the driver need not keep earlier ones for stepping
    // back.
    query.setForwardOnly(true);
    if (!BotSql::run(query, sql, values))
        return Result<QJsonArray>::failed(BotSql::errorText(query));
    // A query that matches nothing gives an empty array as a success, which callers can tell apart
    // from a failed statement.
    QJsonArray items;
    while (query.next())
        items.append(toObject(query));
    return items;
}

// Expects the column order of deliveryIssues, which differs from that of kRowColumns, so the two
// builders cannot be swapped.
QJsonObject issueRow(const QSqlQuery &query)
{
    // The delivery chat id wins when there is one; otherwise the snapshot is shown. With an empty
    // delivery id and a snapshot of "123", chat_id becomes "123".
    const QString delivery = query.value(2).toString();
    return {{QStringLiteral("queue_id"), query.value(0).toLongLong()},
            {QStringLiteral("name"), query.value(1).toString()},
            {QStringLiteral("chat_id"), delivery.isEmpty() ? query.value(3).toString() : delivery},
            {QStringLiteral("status"), query.value(4).toString()},
            {QStringLiteral("attempts"), query.value(5).toInt()},
            {QStringLiteral("error"), query.value(6).toString()},
            {QStringLiteral("sent_at"), query.value(7).toString()}};
}

// Positions follow the SELECT list in attempts().
QJsonObject attemptRow(const QSqlQuery &query)
{
    return {{QStringLiteral("id"), query.value(0).toLongLong()},
            {QStringLiteral("attempt_no"), query.value(1).toInt()},
            {QStringLiteral("account_id"), query.value(2).toLongLong()},
            {QStringLiteral("endpoint_id"), query.value(3).toLongLong()},
            {QStringLiteral("chat_id"), query.value(4).toString()},
            {QStringLiteral("status"), query.value(5).toString()},
            {QStringLiteral("request_id"), query.value(6).toString()},
            {QStringLiteral("error"), query.value(7).toString()},
            {QStringLiteral("started_at"), query.value(8).toString()},
            {QStringLiteral("finished_at"), query.value(9).toString()}};
}

} // namespace

namespace CampaignQueueReads {

Result<QJsonArray> rows(const CampaignContext &context, qint64 campaignId, bool issuesOnly, int limit, int offset)
{
    QString sql = QString::fromLatin1(kRowColumns);
    if (issuesOnly)
        sql += QStringLiteral(" AND q.status IN ('failed','uncertain')");
    // A fixed order keeps pages from overlapping: limit 50 with offset 100 gives the 101st to
    // 150th row by id.
    sql += QStringLiteral(" ORDER BY q.id");
    QVariantList values{campaignId};
    // A limit of zero or less means every row, and the offset is then ignored.
    if (limit > 0) {
        sql += QStringLiteral(" LIMIT ? OFFSET ?");
        // Appended after the campaign id, in the order in which the placeholders stand in the
        // text.
        values << limit << offset;
    }
    return collect(context, sql, values, queueRow);
}

// Adds up the groups while reading them: 5 sent, 2 failed and 1 uncertain give total 8 and issues
// 3. There is no join with the contacts here, so total can exceed the number of rows that rows()
// returns. A status without rows has no key, while total and issues are present even for an empty
// queue.
Result<QJsonObject> statusCounts(const CampaignContext &context, qint64 campaignId)
{
    QSqlQuery query(context.db);
    query.setForwardOnly(true);
    if (!BotSql::run(query,
                     QStringLiteral("SELECT status,COUNT(*) FROM campaign_queue WHERE campaign_id=? GROUP BY status"),
                     {campaignId}))
        return Result<QJsonObject>::failed(BotSql::errorText(query));
    QJsonObject counts;
    qint64 total = 0;
    qint64 issues = 0;
    while (query.next()) {
        const QString status = query.value(0).toString();
        const qint64 n = query.value(1).toLongLong();
        counts.insert(status, n);
        total += n;
        if (status == QLatin1String("failed") || status == QLatin1String("uncertain"))
            issues += n;
    }
    counts.insert(QStringLiteral("total"), total);
    counts.insert(QStringLiteral("issues"), issues);
    return counts;
}

// The CASE sorts uncertain rows as 0 and failed ones as 1, then the higher id goes first.
// Uncertain rows 2 and 5 with failed rows 3 and 9 come out as 5, 2, 9, 3.
Result<QJsonArray> deliveryIssues(const CampaignContext &context, qint64 campaignId)
{
    return collect(context,
                   QStringLiteral("SELECT q.id,c.name,q.delivery_chat_id,q.chat_id_snapshot,q.status,q.attempts,"
                                  "q.last_error,q.sent_at FROM campaign_queue q JOIN campaign_contacts c ON "
                                  "c.id=q.contact_id WHERE q.campaign_id=? AND q.status IN ('failed','uncertain') "
                                  "ORDER BY CASE WHEN q.status='uncertain' THEN 0 ELSE 1 END,q.id DESC"),
                   {campaignId}, issueRow);
}

// The id breaks ties between attempts with the same number, so the order stays stable.
Result<QJsonArray> attempts(const CampaignContext &context, qint64 queueId)
{
    return collect(
        context,
        QStringLiteral("SELECT id,attempt_no,account_id,endpoint_id,chat_id_snapshot,status,request_id,error,"
                       "started_at,finished_at FROM delivery_attempts WHERE queue_id=? "
                       "ORDER BY attempt_no,id"),
        {queueId}, attemptRow);
}

} // namespace CampaignQueueReads
