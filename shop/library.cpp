/*
 * Lists the digital items a customer has bought and the resources that come with each. Both
 * queries share one SQL fragment that decides what counts as a purchase, so an item that is not
 * listed yields no resources either. Resources come from the rows copied to the order item when
 * there are some, else from the product's active delivery items. Blank user ids, a closed store
 * and failed reads give an empty array.
 */
#include "library.h"

#include "database/botsupport.h"
#include "shopcontext.h"

#include <QJsonObject>
#include <QSqlQuery>

namespace Shop {

namespace {

// Digital items (oi) of paid orders (o) of the customer with the bound user id.
const char kPurchase[] = "FROM shop_order_items oi JOIN shop_sub_orders so ON so.id=oi.sub_order_id "
                         "JOIN shop_orders o ON o.id=so.order_id JOIN shop_customers cu ON cu.id=o.customer_id "
                         "WHERE oi.product_type_snapshot='digital' AND cu.rubika_user_id=? "
                         "AND o.status IN ('paid','processing','shipped','completed') "
                         "AND EXISTS(SELECT 1 FROM shop_payments p WHERE p.order_id=o.id AND p.status='verified') ";

// Expects the six columns in the order id, type, title, description, URL, sort order; both queries
// in resources() must select them so.
QJsonArray resourceRows(QSqlQuery &query)
{
    QJsonArray rows;
    while (query.next())
        rows.append(QJsonObject{
            {QStringLiteral("id"), query.value(0).toLongLong()},
            {QStringLiteral("contentType"), query.value(1).toString()},
            {QStringLiteral("title"), query.value(2).toString()},
            {QStringLiteral("description"), query.value(3).toString()},
            {QStringLiteral("url"), query.value(4).toString()},
            {QStringLiteral("sortOrder"), query.value(5).toLongLong()},
        });
    // next() returns false on an error as well as at the end, so the rows read before a failed
    // step are dropped rather than passed off as the full list.
    return BotSql::stepFailed(query) ? QJsonArray() : rows;
}

} // namespace

QJsonArray Library::purchases(const QString &rubikaUserId)
{
    const QString userId = rubikaUserId.trimmed();
    if (userId.isEmpty() || !m_context.isOpen())
        return {};
    QSqlQuery query(m_context.connection);
    query.setForwardOnly(true);
    // The count follows the same choice as resources(): an item with 3 copied rows counts 3 even
    // if its product now has 5 active ones, and without copies it counts 5. Payments are tested
    // with EXISTS, so two verified payments do not list an item twice.
    if (!runQuery(query,
                  QStringLiteral(
                      "SELECT oi.id,oi.product_id,oi.product_title_snapshot,o.order_number,o.created_at,"
                      "CASE WHEN EXISTS(SELECT 1 FROM shop_order_item_digital_resources r "
                      "WHERE r.order_item_id=oi.id) "
                      "THEN (SELECT COUNT(*) FROM shop_order_item_digital_resources r WHERE r.order_item_id=oi.id) "
                      "ELSE (SELECT COUNT(*) FROM shop_digital_delivery_items d WHERE d.product_id=oi.product_id "
                      "AND d.is_active=1) END ") +
                      QLatin1String(kPurchase) + QStringLiteral("ORDER BY o.created_at DESC,oi.id DESC"),
                  {userId}))
        return {};
    QJsonArray entries;
    while (query.next())
        entries.append(QJsonObject{
            {QStringLiteral("orderItemId"), query.value(0).toLongLong()},
            {QStringLiteral("productId"), query.value(1).toLongLong()},
            {QStringLiteral("title"), query.value(2).toString()},
            {QStringLiteral("orderNumber"), query.value(3).toString()},
            {QStringLiteral("purchasedAt"), query.value(4).toLongLong()},
            {QStringLiteral("resourceCount"), query.value(5).toLongLong()},
        });
    return BotSql::stepFailed(query) ? QJsonArray() : entries;
}

QJsonArray Library::resources(const QString &rubikaUserId, int orderItemId)
{
    const QString userId = rubikaUserId.trimmed();
    if (userId.isEmpty() || orderItemId <= 0 || !m_context.isOpen())
        return {};
    QSqlQuery copied(m_context.connection);
    copied.setForwardOnly(true);
    // The item id is bound first because its placeholder stands before the one inside kPurchase;
    // the second query has them the other way round.
    if (!runQuery(copied,
                  QStringLiteral("SELECT r.id,r.content_type,r.title,r.description,r.resource_url,r.sort_order "
                                 "FROM shop_order_item_digital_resources r WHERE r.order_item_id=? AND EXISTS("
                                 "SELECT 1 ") +
                      QLatin1String(kPurchase) +
                      QStringLiteral("AND oi.id=r.order_item_id) ORDER BY r.sort_order,r.id"),
                  {orderItemId, userId}))
        return {};
    const QJsonArray snapshot = resourceRows(copied);
    // A failed step also leaves the snapshot empty, so it is checked here to keep an error from
    // falling through to the live items.
    if (!snapshot.isEmpty() || BotSql::stepFailed(copied))
        return snapshot;
    copied.finish();
    QSqlQuery live(m_context.connection);
    live.setForwardOnly(true);
    // When the item is not this customer's purchase, the subquery is NULL, which equals no product
    // id, so no row comes back.
    if (!runQuery(live,
                  QStringLiteral("SELECT d.id,d.content_type,d.title,d.description,d.resource_url,d.sort_order "
                                 "FROM shop_digital_delivery_items d WHERE d.is_active=1 AND d.product_id=("
                                 "SELECT oi.product_id ") +
                      QLatin1String(kPurchase) + QStringLiteral("AND oi.id=?) ORDER BY d.sort_order,d.id"),
                  {userId, orderItemId}))
        return {};
    return resourceRows(live);
}

} // namespace Shop
