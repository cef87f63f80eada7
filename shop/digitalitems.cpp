/*
 * Reads and replaces the list of digital resources of one product, exchanged as JSON. Both ways
 * demand an admin session, an open database and a digital product of the local seller. Saving
 * checks the whole list first, then deletes the old rows, inserts the new ones and fills paid
 * purchases that hold no content, all in one transaction. A failure after the transaction has
 * begun goes through failWithRollback.
 */
#include "digitalitems.h"

#include "database/botsupport.h"
#include "shopcontext.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

namespace Shop {

namespace {

// The match against this list is exact and case-sensitive, so "Video" is refused.
const QStringList &contentTypes()
{
    static const QStringList types = {QStringLiteral("video"), QStringLiteral("file"), QStringLiteral("lesson"),
                                      QStringLiteral("link"), QStringLiteral("other")};
    return types;
}

// One checked resource on its way from the JSON to the insert. It has no sort order, because that
// comes from its place in the list.
struct DeliveryItem
{
    QString contentType;
    QString title;
    QString description;
    QString url;
    bool active = true;
};

} // namespace

// An answer without an items array gives an empty one here, so the reason of a failed read is seen
// only through read().
QJsonArray DigitalItems::items(int productId)
{
    return read(productId).value(QStringLiteral("items")).toArray();
}

QJsonObject DigitalItems::read(int productId)
{
    if (!m_context.adminSessionActive())
        return errorResult(adminReadRefusal());
    if (!m_context.isOpen())
        return errorResult(QStringLiteral("پایگاه داده فروشگاه باز نیست."));
    const QString notFound = QStringLiteral("محصول دیجیتال متعلق به فروشگاه محلی پیدا نشد.");
    if (productId <= 0)
        return errorResult(notFound);
    const QString failure = QStringLiteral("خواندن منابع دیجیتال ناموفق بود: ");
    QSqlQuery product(m_context.connection);
    // Archived products can still be read, whereas save() refuses them.
    if (!runQuery(product,
                  QStringLiteral("SELECT 1 FROM shop_products WHERE id=? AND seller_id=? "
                                 "AND product_type='digital'"),
                  {productId, m_context.localStoreSellerId()}))
        return errorResult(failure + sqlErrorText(product));
    // A missing product, another seller's and one that is not digital get the same answer.
    if (!product.next())
        return errorResult(notFound);
    QSqlQuery query(m_context.connection);
    // The id settles equal sort orders, so the list comes back in a stable order.
    if (!runQuery(query,
                  QStringLiteral("SELECT id,content_type,title,description,resource_url,sort_order,"
                                 "is_active FROM shop_digital_delivery_items WHERE product_id=? "
                                 "ORDER BY sort_order,id"),
                  {productId}))
        return errorResult(failure + sqlErrorText(query));
    QJsonArray list;
    while (query.next()) {
        list.append(QJsonObject{
            {QStringLiteral("id"), query.value(0).toLongLong()},
            {QStringLiteral("contentType"), query.value(1).toString()},
            {QStringLiteral("title"), query.value(2).toString()},
            {QStringLiteral("description"), query.value(3).toString()},
            {QStringLiteral("url"), query.value(4).toString()},
            {QStringLiteral("sortOrder"), query.value(5).toLongLong()},
            {QStringLiteral("active"), query.value(6).toInt() == 1},
        });
    }
    // The loop also ends on an error, and without this check a partial list would be returned as a
    // whole one.
    if (query.lastError().isValid())
        return errorResult(failure + sqlErrorText(query));
    QJsonObject answer{{QStringLiteral("ok"), true}};
    answer.insert(QStringLiteral("items"), list);
    return answer;
}

// Replaces the list as a whole, so an empty array removes every resource of the product. Any id or
// sortOrder in the given items is not read, and the rows are inserted anew.
QJsonObject DigitalItems::save(int productId, const QJsonArray &items)
{
    if (!m_context.adminSessionActive())
        return errorResult(adminLoginError());
    if (!m_context.isOpen() || productId <= 0 || items.size() > kMaxItems)
        return errorResult(QStringLiteral("شناسه محصول یا تعداد منابع دیجیتال معتبر نیست (حداکثر ۱۰۰ مورد)."));
    {
        // The block ends the query's life, and with it the SELECT, before the transaction starts.
        QSqlQuery product(m_context.connection);
        if (!runQuery(product,
                      QStringLiteral("SELECT 1 FROM shop_products WHERE id=? AND seller_id=? "
                                     "AND product_type='digital' AND status<>'archived'"),
                      {productId, m_context.localStoreSellerId()}) ||
            !product.next())
            return errorResult(QStringLiteral("محصول دیجیتال متعلق به فروشگاه محلی پیدا نشد."));
    }

    // Everything is checked before the database is touched: one bad item refuses the whole list
    // and leaves the stored one as it was.
    QList<DeliveryItem> kept;
    for (const QJsonValue &element : items) {
        if (!element.isObject())
            return errorResult(QStringLiteral("ساختار یکی از منابع دیجیتال معتبر نیست."));
        const QJsonObject object = element.toObject();
        const QJsonValue typeValue = object.value(QStringLiteral("contentType"));
        DeliveryItem item;
        // A missing or non-text type becomes "link", but an empty text stays empty and is refused
        // below.
        item.contentType = typeValue.isString() ? typeValue.toString().trimmed() : QStringLiteral("link");
        item.title = textOf(object.value(QStringLiteral("title"))).trimmed();
        item.description = textOf(object.value(QStringLiteral("description"))).trimmed();
        item.url = textOf(object.value(QStringLiteral("url"))).trimmed();
        const QJsonValue activeValue = object.value(QStringLiteral("active"));
        // Only a JSON boolean counts; a missing value, or a number such as 0, leaves the item
        // active.
        item.active = activeValue.isBool() ? activeValue.toBool() : true;
        // The parsed form serves only for the checks; the trimmed text itself is what gets stored.
        const QUrl url(item.url, QUrl::TolerantMode);
        // A relative address fails for want of a scheme, and a bare "https:" for want of a host.
        // The sizes count UTF-16 units, so a character outside the basic plane counts as two.
        if (!contentTypes().contains(item.contentType) || item.title.isEmpty() || item.title.size() > 180 ||
            item.description.size() > 1500 || item.url.size() > 2048 || !url.isValid() ||
            url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 || url.host().isEmpty())
            return errorResult(
                QStringLiteral("هر منبع باید عنوان، توضیحات حداکثر ۱۵۰۰ نویسه و نشانی HTTPS معتبر داشته باشد."));
        kept.append(item);
    }

    // From here on each failure has to roll back, or the deletion would stay pending on the shared
    // connection.
    if (!m_context.connection.transaction())
        return errorResult(QStringLiteral("شروع ذخیره منابع دیجیتال ناموفق بود."));
    QSqlQuery remove(m_context.connection);
    if (!runQuery(remove, QStringLiteral("DELETE FROM shop_digital_delivery_items WHERE product_id=?"), {productId}))
        return m_context.failWithRollback(
            QStringLiteral("پاک‌سازی فهرست قبلی منابع ناموفق بود: ") +
            sqlErrorText(remove));
    QSqlQuery insert(m_context.connection);
    // Prepared once and run again with new values for each item.
    if (!insert.prepare(
            QStringLiteral("INSERT INTO shop_digital_delivery_items(product_id,content_type,title,description,"
                           "resource_url,sort_order,is_active) VALUES(?,?,?,?,?,?,?)")))
        return m_context.failWithRollback(QStringLiteral("ذخیره یکی از منابع دیجیتال ناموفق بود: ") +
                                          sqlErrorText(insert));
    // The position becomes sort_order, 0 for the first item, so read() returns the items in the
    // order they were given.
    for (int i = 0; i < kept.size(); ++i) {
        const DeliveryItem &item = kept.at(i);
        if (!BotSql::runPrepared(
                insert, {productId, item.contentType, item.title, item.description, item.url, i, item.active ? 1 : 0}))
            return m_context.failWithRollback(QStringLiteral("ذخیره یکی از منابع دیجیتال ناموفق بود: ") +
                                              sqlErrorText(insert));
    }
    // Paid purchases of this product that hold no content yet receive the active items once;
    // a purchase with content keeps exactly what it was sold.
    QSqlQuery backfill(m_context.connection);
    // This reads the rows just inserted, so it must follow them in the same transaction. With four
    // items of which three are active, a paid purchase without content gets three rows, and one
    // that already holds a single row gets none. The order's status alone is not enough: a
    // verified payment must exist too. If no item is active nothing is copied, and a later save
    // can still fill those purchases. OR IGNORE skips a row that breaks a uniqueness rule instead
    // of failing the save.
    if (!runQuery(
            backfill,
            QStringLiteral("INSERT OR IGNORE INTO shop_order_item_digital_resources(order_item_id,"
                           "source_delivery_item_id,content_type,title,description,resource_url,sort_order) "
                           "SELECT oi.id,d.id,d.content_type,d.title,d.description,d.resource_url,d.sort_order "
                           "FROM shop_order_items oi "
                           "JOIN shop_sub_orders so ON so.id=oi.sub_order_id "
                           "JOIN shop_orders o ON o.id=so.order_id "
                           "JOIN shop_digital_delivery_items d ON d.product_id=oi.product_id AND d.is_active=1 "
                           "WHERE oi.product_id=? AND oi.product_type_snapshot='digital' "
                           "AND o.status IN ('paid','processing','shipped','completed') "
                           "AND EXISTS(SELECT 1 FROM shop_payments p WHERE p.order_id=o.id AND p.status='verified') "
                           "AND NOT EXISTS(SELECT 1 FROM shop_order_item_digital_resources r "
                           "WHERE r.order_item_id=oi.id)"),
            {productId}))
        return m_context.failWithRollback(QStringLiteral("ثبت نسخه محتوای خریدهای قبلی ناموفق بود: ") +
                                          sqlErrorText(backfill));
    if (!m_context.connection.commit())
        return m_context.failWithRollback(QStringLiteral("ثبت نهایی منابع دیجیتال ناموفق بود: ") +
                                          sqlErrorText(m_context.connection.lastError()));
    // savedCount includes the inactive items, and purchases filled above are not reported.
    return QJsonObject{{QStringLiteral("ok"), true},
                       {QStringLiteral("productId"), productId},
                       {QStringLiteral("savedCount"), qint64(kept.size())}};
}

} // namespace Shop
