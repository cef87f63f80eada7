/*
 * Answers a request by building one filter and using it twice, for the total and for the page of
 * rows, so both describe the same set. The counts per action cover the whole campaign regardless
 * of the filter, so the other actions stay listed while one is selected. The filter is fixed SQL
 * text with placeholders, and its values travel beside it in the same order. A failed check or
 * read ends the request at once with an error.
 */
#include "campaignauditexplorer.h"

#include "campaigncontext.h"
#include "database/botsupport.h"

#include <QJsonArray>
#include <QSqlQuery>

namespace CampaignAuditExplorer {

QJsonObject page(const CampaignContext &context, const Query &request)
{
    const qint64 campaignId = request.campaignId;
    QJsonObject answer{{QStringLiteral("ok"), false}, {QStringLiteral("campaign_id"), campaignId}};
    // Adds the error to the answer begun above, whose ok stays false until all reads have
    // succeeded.
    const auto refuse = [&answer](const QString &error) {
        answer.insert(QStringLiteral("error"), error);
        return answer;
    };
    if (campaignId < 1)
        return refuse(QStringLiteral("شناسه کمپین نامعتبر است."));
    {
        // COUNT(*) yields a row even for an unknown id, so the count itself is tested. The block
        // ends this query before the next ones start.
        QSqlQuery exists(context.db);
        if (!BotSql::run(exists, QStringLiteral("SELECT COUNT(*) FROM campaigns WHERE id=?"), {campaignId}) ||
            !exists.next() || exists.value(0).toLongLong() < 1)
            return refuse(QStringLiteral("کمپین پیدا نشد."));
    }
    // An offset of -5 becomes 0, a limit of 0 becomes 1 and one of 1000 becomes 200. The answer
    // returns these adjusted values, and a caller should page by them.
    const int offset = qMax(0, request.offset);
    const int limit = qBound(1, request.limit, 200);

    // Values are bound by position, so a new condition must append its values in the same step,
    // one for each placeholder.
    QStringList conditions{QStringLiteral("campaign_id=?")};
    QVariantList values{campaignId};
    const QString search = request.search.trimmed();
    if (!search.isEmpty()) {
        // Three placeholders need the pattern three times. The cast allows part of an id to match:
        // 42 finds contact 1425.
        conditions << QStringLiteral("(action LIKE ? OR detail LIKE ? OR CAST(contact_id AS TEXT) LIKE ?)");
        const QString pattern = QLatin1Char('%') + search + QLatin1Char('%');
        values << pattern << pattern << pattern;
    }
    const QString action = request.action.trimmed();
    if (!action.isEmpty()) {
        conditions << QStringLiteral("action=?");
        values << action;
    }
    const QString from = request.fromIso.trimmed();
    if (!from.isEmpty()) {
        conditions << QStringLiteral("created_at>=?");
        values << from;
    }
    // As bounds are compared as text, a bare day given here leaves out that day's times: a longer
    // text with the same beginning sorts after it.
    const QString to = request.toIso.trimmed();
    if (!to.isEmpty()) {
        conditions << QStringLiteral("created_at<=?");
        values << to;
    }
    const QString where = conditions.join(QStringLiteral(" AND "));

    QSqlQuery total(context.db);
    total.setForwardOnly(true);
    if (!BotSql::run(total, QStringLiteral("SELECT COUNT(*) FROM campaign_audit WHERE %1").arg(where), values) ||
        !total.next())
        return refuse(BotSql::errorText(total));
    const qint64 matching = total.value(0).toLongLong();
    total.finish();

    QSqlQuery grouped(context.db);
    grouped.setForwardOnly(true);
    if (!BotSql::run(
            grouped,
            QStringLiteral("SELECT action,COUNT(*) AS n FROM campaign_audit WHERE campaign_id=? GROUP BY action "
                           "ORDER BY n DESC,action ASC"),
            {campaignId}))
        return refuse(BotSql::errorText(grouped));
    QJsonArray actions;
    while (grouped.next())
        actions.append(QJsonObject{{QStringLiteral("action"), grouped.value(0).toString()},
                                   {QStringLiteral("count"), grouped.value(1).toLongLong()}});

    QSqlQuery rows(context.db);
    rows.setForwardOnly(true);
    // Limit and offset go last because their placeholders follow those of the filter.
    QVariantList pageValues = values;
    pageValues << limit << offset;
    if (!BotSql::run(rows,
                     QStringLiteral("SELECT id,contact_id,action,detail,created_at FROM campaign_audit WHERE %1 "
                                    "ORDER BY id DESC LIMIT ? OFFSET ?")
                         .arg(where),
                     pageValues))
        return refuse(BotSql::errorText(rows));
    QJsonArray events;
    while (rows.next()) {
        const QString createdAt = rows.value(4).toString();
        const QString jalali = CampaignTime::toJalaliText(createdAt);
        events.append(
            QJsonObject{{QStringLiteral("id"), rows.value(0).toLongLong()},
                        {QStringLiteral("contact_id"), rows.value(1).toLongLong()},
                        {QStringLiteral("action"), rows.value(2).toString()},
                        {QStringLiteral("detail"), rows.value(3).toString()},
                        {QStringLiteral("created_at"), createdAt},
                        {QStringLiteral("created_at_jalali"), jalali.isEmpty() ? QStringLiteral("-") : jalali}});
    }
    answer.insert(QStringLiteral("ok"), true);
    answer.insert(QStringLiteral("total"), matching);
    answer.insert(QStringLiteral("offset"), offset);
    answer.insert(QStringLiteral("limit"), limit);
    // With 250 matches and a limit of 100, offset 100 gives 200 < 250, so more follow; offset 200
    // brings 50 rows and 250 < 250 is false. The sum is 64-bit, so a huge offset cannot overflow
    // it.
    answer.insert(QStringLiteral("has_more"), qint64(events.size()) + offset < matching);
    answer.insert(QStringLiteral("events"), events);
    answer.insert(QStringLiteral("actions"), actions);
    return answer;
}

} // namespace CampaignAuditExplorer
