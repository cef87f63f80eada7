/*
 * Both reads build one SQL statement from the same shared columns and turn each row into a flat
 * JSON summary by column position. The plain list returns the whole set at once, while the paged
 * read adds a search text, a keyset position and a total count, and answers with an ok/error
 * object. Both check the operator session, then the open database, then the local seller id, and
 * an order qualifies only through a sub-order of that seller. SQL text and bound values grow side
 * by side, so a new placeholder needs its value at the same place in the list.
 */
#include "orderlists.h"

#include "database/botsupport.h"
#include "shopcontext.h"

#include <QSqlQuery>

namespace Shop {

namespace {

// The summary columns; every ? is the local seller's id. steps adds the completed steps.
QString summaryColumns(bool steps)
{
    // Column order is a contract with summaryOf, which reads by index 0 to 17. The seller id is
    // bound four times here: items text, physical count, shipment join and the closing EXISTS. The
    // two payment subqueries sort alike, so the status and the id belong to the same newest
    // payment.
    QString sql =
        QStringLiteral("SELECT o.id,o.order_number,o.status,o.total_amount,o.currency_code,o.address_snapshot_json,"
                       "o.created_at,c.rubika_user_id,c.display_name,"
                       "(SELECT p.status FROM shop_payments p WHERE p.order_id=o.id ORDER BY p.id DESC LIMIT 1),"
                       "(SELECT COALESCE(group_concat(oi.product_title_snapshot||' × '||oi.quantity,'، '),'') "
                       "FROM shop_order_items oi JOIN shop_sub_orders so ON so.id=oi.sub_order_id "
                       "WHERE so.order_id=o.id AND so.seller_id=?),"
                       "(SELECT COUNT(*) FROM shop_order_items oi JOIN shop_sub_orders so ON so.id=oi.sub_order_id "
                       "WHERE so.order_id=o.id AND so.seller_id=? AND oi.product_type_snapshot='physical'),"
                       "sh.carrier,sh.tracking_code,sh.shipped_at,sh.delivered_at,sh.notes,"
                       "(SELECT p.id FROM shop_payments p WHERE p.order_id=o.id ORDER BY p.id DESC LIMIT 1)");
    // The steps column goes last, at index 18, so the earlier indexes stay the same with or
    // without it. It brings a fifth seller id, placed between the physical count and the shipment
    // join. The inner SELECT sorts by id before the rows are gathered into one JSON array.
    if (steps)
        sql +=
            QStringLiteral(",(SELECT json_group_array(json_object('stepKey',f.step_key,'completedAt',f.completed_at)) "
                           "FROM (SELECT step_key,completed_at FROM shop_order_fulfillment_steps "
                           "WHERE order_id=o.id AND seller_id=? ORDER BY id) f)");
    // The text ends inside an open WHERE with a trailing space, so callers append further
    // conditions starting with AND. The LEFT JOIN keeps orders without a shipment; their shipment
    // columns are NULL.
    sql +=
        QStringLiteral(" FROM shop_orders o JOIN shop_customers c ON c.id=o.customer_id "
                       "LEFT JOIN shop_order_shipments sh ON sh.order_id=o.id AND sh.seller_id=? "
                       "WHERE EXISTS(SELECT 1 FROM shop_sub_orders lso WHERE lso.order_id=o.id AND lso.seller_id=?) ");
    return sql;
}

// Must be given the same steps flag as summaryColumns, since index 18 exists only then.
QJsonObject summaryOf(const QSqlQuery &query, bool steps)
{
    // NULLs become plain defaults: an absent shipment gives empty texts and 0 for both times, and
    // an unreadable address gives an empty object. The total is that of the whole order, while
    // itemsSummary and hasPhysicalItems cover the local seller's items alone.
    QJsonObject summary{
        {QStringLiteral("id"), query.value(0).toLongLong()},
        {QStringLiteral("orderNumber"), query.value(1).toString()},
        {QStringLiteral("status"), query.value(2).toString()},
        {QStringLiteral("totalAmount"), query.value(3).toLongLong()},
        {QStringLiteral("currencyCode"), query.value(4).toString()},
        {QStringLiteral("address"), parseObject(query.value(5).toString()).value_or(QJsonObject())},
        {QStringLiteral("createdAt"), query.value(6).toLongLong()},
        {QStringLiteral("customerRubikaId"), query.value(7).toString()},
        {QStringLiteral("customerName"), query.value(8).toString()},
        {QStringLiteral("paymentStatus"),
         query.value(9).isNull() ? QStringLiteral("بدون پرداخت") : query.value(9).toString()},
        {QStringLiteral("itemsSummary"), query.value(10).toString()},
        {QStringLiteral("hasPhysicalItems"), query.value(11).toLongLong() > 0},
        {QStringLiteral("carrier"), query.value(12).toString()},
        {QStringLiteral("trackingCode"), query.value(13).toString()},
        {QStringLiteral("shippedAt"), query.value(14).toLongLong()},
        {QStringLiteral("deliveredAt"), query.value(15).toLongLong()},
        {QStringLiteral("shipmentNotes"), query.value(16).toString()},
        // The payment a refund is asked for; 0 without one.
        {QStringLiteral("paymentId"), query.value(17).toLongLong()},
    };
    // The steps stay JSON text inside a string, as the query built them; the reader has to parse
    // that string itself.
    if (steps)
        summary.insert(QStringLiteral("fulfillmentStepsJson"), query.value(18).toString());
    return summary;
}

} // namespace

// A blank status means no status filter. The answer is a bare array, so a caller can't tell a
// refusal from a store without orders; page reports refusals as errors.
QJsonArray OrderLists::list(const QString &status)
{
    QJsonArray orders;
    if (!m_context.adminSessionActive() || !m_context.isOpen())
        return orders;
    const int sellerId = m_context.localStoreSellerId();
    if (sellerId <= 0)
        return orders;
    QString sql = summaryColumns(false);
    // One seller id for each of the four placeholders that summaryColumns(false) leaves; the
    // status value, if wanted, follows them.
    QVariantList values{sellerId, sellerId, sellerId, sellerId};
    const QString wanted = status.trimmed();
    if (!wanted.isEmpty()) {
        sql += QStringLiteral("AND o.status=? ");
        values.append(wanted);
    }
    QSqlQuery query(m_context.connection);
    query.setForwardOnly(true);
    if (!runQuery(query, sql + QStringLiteral("ORDER BY o.created_at DESC,o.id DESC"), values))
        return orders;
    while (query.next())
        orders.append(summaryOf(query, false));
    // The loop also ends when reading a row fails, so the partial list is dropped instead of
    // passing for a complete one.
    if (BotSql::stepFailed(query))
        return QJsonArray();
    return orders;
}

// Pages by keyset, not by offset: the caller hands back nextCreatedAt and nextId from the previous
// page, so orders arriving in between don't shift the rows still to come.
QJsonObject OrderLists::page(const QString &status, qlonglong afterCreatedAt, int afterId, int pageSize,
                             const QString &searchText)
{
    if (!m_context.adminSessionActive())
        return errorResult(adminReadRefusal());
    if (!m_context.isOpen())
        return errorResult(QStringLiteral("پایگاه داده فروشگاه باز نیست."));
    const int sellerId = m_context.localStoreSellerId();
    if (sellerId <= 0)
        return emptyPage();
    const QString wanted = status.trimmed();
    const QString search = searchText.trimmed();
    // The size is held within 1 to 100: a request for 0 reads 1 order, one for 500 reads 100.
    const int size = qBound(1, pageSize, 100);

    QString filter;
    // This seller id serves twice: for the count query's EXISTS and, once appended to values, as
    // the fifth seller id that summaryColumns(true) needs.
    QVariantList filterValues{sellerId};
    if (!wanted.isEmpty()) {
        filter += QStringLiteral("AND o.status=? ");
        filterValues.append(wanted);
    }
    if (!search.isEmpty()) {
        const QString pattern = QLatin1Char('%') + search + QLatin1Char('%');
        filter += QStringLiteral("AND (o.order_number LIKE ? OR c.display_name LIKE ? "
                                 "OR c.rubika_user_id LIKE ?) ");
        filterValues << pattern << pattern << pattern;
    }
    QVariantList values{sellerId, sellerId, sellerId, sellerId};
    values.append(filterValues);
    QString cursor;
    // Orders made in the same second are told apart by id, matching the sort. After (1000, 7) come
    // order 6 of second 1000 and then everything older. Unless both parts are positive, reading
    // starts at the newest order.
    if (afterCreatedAt > 0 && afterId > 0) {
        cursor = QStringLiteral("AND (o.created_at<? OR (o.created_at=? AND o.id<?)) ");
        values << afterCreatedAt << afterCreatedAt << afterId;
    }
    // Asks for one row more than the page holds, 21 for a size of 20, so that a further page can
    // be noticed.
    values.append(size + 1);
    // The count gets the filter but not the cursor, so the total stays that of the whole search on
    // every page.
    QJsonObject page = countedPage(
        m_context,
        summaryColumns(true) + filter + cursor + QStringLiteral("ORDER BY o.created_at DESC,o.id DESC LIMIT ?"), values,
        size, [](const QSqlQuery &row) { return summaryOf(row, true); },
        QStringLiteral("دریافت صفحه سفارش\u200cها ناموفق بود: "),
        QStringLiteral("SELECT COUNT(*) FROM shop_orders o JOIN shop_customers c ON c.id=o.customer_id "
                       "WHERE EXISTS(SELECT 1 FROM shop_sub_orders lso WHERE lso.order_id=o.id "
                       "AND lso.seller_id=?) ") +
            filter,
        filterValues, QStringLiteral("شمارش سفارش\u200cها ناموفق بود: "));
    if (!page.value(QStringLiteral("ok")).toBool())
        return page;
    const QJsonArray items = page.value(QStringLiteral("items")).toArray();
    // Without items both next values come out as 0, which a following call would treat as a
    // request for the first page.
    const QJsonObject last = items.isEmpty() ? QJsonObject() : items.last().toObject();
    page.insert(QStringLiteral("nextCreatedAt"), last[QStringLiteral("createdAt")].toInteger());
    page.insert(QStringLiteral("nextId"), last[QStringLiteral("id")].toInteger());
    return page;
}

} // namespace Shop
