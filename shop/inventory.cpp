/*
 * Lists and edits the variants and stock quantities of the local store's physical products. The
 * two listings of stock share one SELECT and one row converter, so an entry looks the same in
 * both. Each write begins a transaction on the shared connection, and once it has begun, every
 * failure leaves through failWithRollback(). Saving or activating a variant also makes sure that
 * it has a stock row, while setOnHand() creates a missing row itself. A stock row with a null
 * variant id holds the stock of the product as such.
 */
#include "inventory.h"

#include "shopcontext.h"

#include <QJsonDocument>
#include <QSqlQuery>

namespace Shop {

namespace {

// Bounds the price difference in both directions, with the limits themselves allowed; a variant
// may cost less than its product.
constexpr qint64 kMaxPriceDelta = 1'000'000'000'000;
// Fits an int, the type of the quantity in setOnHand().
constexpr int kMaxOnHand = 1'000'000'000;

// Stock listing: physical products of the local store with each stock row and its variant;
// a product without stock row gives one row of nulls (its entry has id 0).
const char kStockSelect[] = "SELECT p.id,i.id,i.variant_id,i.warehouse_code,i.on_hand_qty,i.reserved_qty,i.updated_at,"
                            "p.title,COALESCE(v.title,''),COALESCE(v.sku,p.sku) "
                            "FROM shop_products p LEFT JOIN shop_inventory i ON i.product_id=p.id "
                            "LEFT JOIN shop_product_variants v ON v.id=i.variant_id "
                            "WHERE p.seller_id=? AND p.product_type='physical' ";

// Reads columns by their position in kStockSelect, so the two have to change together. Nulls from
// the left joins turn into 0 or empty text: id 0 says that there is no stock row, variant id 0
// that the entry is for the product itself.
QJsonObject stockEntryOf(const QSqlQuery &query)
{
    // Judged by the row's id, which is null only when the join found no stock; the warehouse code
    // then falls back to main.
    const bool hasRow = !query.value(1).isNull();
    // With 12 on hand and 5 reserved, 7 are available; without a stock row all three numbers are
    // 0.
    const qint64 onHand = query.value(4).toLongLong();
    const qint64 reserved = query.value(5).toLongLong();
    return QJsonObject{
        {QStringLiteral("id"), query.value(1).toLongLong()},
        {QStringLiteral("productId"), query.value(0).toLongLong()},
        {QStringLiteral("variantId"), query.value(2).toLongLong()},
        {QStringLiteral("warehouseCode"), hasRow ? query.value(3).toString() : QStringLiteral("main")},
        {QStringLiteral("onHand"), onHand},
        {QStringLiteral("reserved"), reserved},
        {QStringLiteral("available"), onHand - reserved},
        {QStringLiteral("updatedAt"), query.value(6).toLongLong()},
        {QStringLiteral("productTitle"), query.value(7).toString()},
        {QStringLiteral("variantTitle"), query.value(8).toString()},
        {QStringLiteral("sku"), query.value(9).toString()},
    };
}

// Parses the stored text and writes it again in compact form. Text that yields no object becomes
// an empty object, so one bad row does not spoil the list and the reader gets valid JSON.
QString compactAttributes(const QString &stored)
{
    const std::optional<QJsonObject> object = parseObject(stored);
    return toCompactJson(object.value_or(QJsonObject()));
}

} // namespace

// Lists active and inactive variants alike, in the order of their ids. An empty list can also mean
// no admin session, a bad id, a closed database or a failed query.
QJsonArray Inventory::variants(int productId)
{
    QJsonArray list;
    if (!m_context.adminSessionActive() || productId < 1 || !m_context.isOpen())
        return list;
    QSqlQuery query(m_context.connection);
    // The join to the product brings in the seller, so a product id of another seller gives no
    // rows.
    if (!runQuery(query,
                  QStringLiteral("SELECT v.id,v.sku,v.title,v.attributes_json,v.price_delta,v.is_active "
                                 "FROM shop_product_variants v JOIN shop_products p ON p.id=v.product_id "
                                 "WHERE v.product_id=? AND p.seller_id=? ORDER BY v.id"),
                  {productId, m_context.localStoreSellerId()}))
        return list;
    while (query.next()) {
        list.append(QJsonObject{
            {QStringLiteral("id"), query.value(0).toLongLong()},
            {QStringLiteral("sku"), query.value(1).toString()},
            {QStringLiteral("title"), query.value(2).toString()},
            {QStringLiteral("attributesJson"), compactAttributes(query.value(3).toString())},
            {QStringLiteral("priceDelta"), query.value(4).toLongLong()},
            {QStringLiteral("active"), query.value(5).toInt() == 1},
        });
    }
    return list;
}

// Inserts a row of zeros only where none exists, in a single statement; an existing row keeps its
// quantities. True therefore means that the row is there, not that it was added. Both callers run
// it inside their transaction, and error must not be null.
bool Inventory::ensureVariantStockRow(int productId, qint64 variantId, QString *error)
{
    QSqlQuery insert(m_context.connection);
    if (runQuery(insert,
                 QStringLiteral("INSERT INTO shop_inventory(product_id,variant_id,on_hand_qty,reserved_qty) "
                                "SELECT ?,?,0,0 WHERE NOT EXISTS("
                                "SELECT 1 FROM shop_inventory WHERE product_id=? AND variant_id=?)"),
                 {productId, variantId, productId, variantId}))
        return true;
    *error = sqlErrorText(insert);
    return false;
}

// A variant id below 1 creates a variant, any other updates that one. All checks on input and
// ownership come before the transaction, so their refusals have nothing to roll back.
QJsonObject Inventory::saveVariant(int productId, int variantId, const QJsonObject &data)
{
    if (!m_context.adminSessionActive())
        return errorResult(adminLoginError());
    const QString sku = textOf(data.value(QStringLiteral("sku"))).trimmed();
    const QString title = textOf(data.value(QStringLiteral("title"))).trimmed();
    // toObject() gives an empty object for a missing value or one of another type, so wrong
    // attributes are stored as an empty object and not refused.
    const QString attributes = toCompactJson(data.value(QStringLiteral("attributes")).toObject());
    qint64 delta = 0;
    const QJsonValue deltaValue = data.value(QStringLiteral("priceDelta"));
    // A missing or null difference stays 0. This holds for an update too: leaving the field out
    // resets a stored difference to 0 and does not keep it.
    if (!deltaValue.isUndefined() && !deltaValue.isNull()) {
        const std::optional<qint64> number = integralNumber(deltaValue);
        if (!number)
            return errorResult(QStringLiteral("مقدار تغییر قیمت معتبر نیست."));
        delta = *number;
    }
    // SKU and title are counted in UTF-16 units, the attributes in bytes of their compact UTF-8
    // form, so non-Latin text reaches the 4096 limit with fewer characters.
    if (productId < 1 || sku.isEmpty() || sku.size() > 80 || title.isEmpty() || title.size() > 120 ||
        attributes.toUtf8().size() > 4096 || delta < -kMaxPriceDelta || delta > kMaxPriceDelta)
        return errorResult(QStringLiteral("اطلاعات تنوع محصول معتبر نیست."));

    // Proves that the product is physical and belongs to the local store. The statements below
    // rely on this and test only the product id.
    QSqlQuery product(m_context.connection);
    if (!runQuery(product,
                  QStringLiteral("SELECT 1 FROM shop_products WHERE id=? AND seller_id=? "
                                 "AND product_type='physical'"),
                  {productId, m_context.localStoreSellerId()}) ||
        !product.next())
        return errorResult(QStringLiteral("محصول فیزیکی متعلق به فروشگاه محلی پیدا نشد."));
    product.finish();

    if (!m_context.connection.transaction())
        return errorResult(QStringLiteral("شروع تراکنش تنوع محصول ناموفق بود."));
    QSqlQuery save(m_context.connection);
    // Holds the id for the stock row, the audit row and the answer; a new variant replaces it with
    // the id from the insert.
    qint64 id = variantId;
    if (variantId < 1) {
        if (!runQuery(save,
                      QStringLiteral("INSERT INTO shop_product_variants(product_id,sku,title,"
                                     "attributes_json,price_delta) VALUES(?,?,?,?,?)"),
                      {productId, sku, title, attributes, delta}))
            return m_context.failWithRollback(QStringLiteral("ذخیره تنوع محصول ناموفق بود: ") + sqlErrorText(save));
        id = save.lastInsertId().toLongLong();
    } else {
        // The product id in the WHERE clause keeps a variant from being changed through another
        // product. Such a mismatch runs without an SQL error but affects 0 rows, so it fails here
        // with no database text added.
        const bool ran = runQuery(save,
                                  QStringLiteral("UPDATE shop_product_variants SET sku=?,title=?,"
                                                 "attributes_json=?,price_delta=? "
                                                 "WHERE id=? AND product_id=?"),
                                  {sku, title, attributes, delta, variantId, productId});
        if (!ran || save.numRowsAffected() != 1)
            return m_context.failWithRollback(QStringLiteral("ذخیره تنوع محصول ناموفق بود: ") +
                                              (ran ? QString() : sqlErrorText(save)));
    }
    QString error;
    // Runs after an update as well, which gives a stock row to an older variant that has none.
    if (!ensureVariantStockRow(productId, id, &error))
        return m_context.failWithRollback(QStringLiteral("ایجاد ردیف اولیه موجودی تنوع ناموفق بود: ") + error);
    if (!m_context.connection.commit())
        return m_context.failWithRollback(QStringLiteral("ثبت نهایی تنوع محصول ناموفق بود."));
    // Comes after the commit, so the saved variant stands whatever this call returns.
    m_context.writeAudit(QStringLiteral("product_variant_saved"), QStringLiteral("product_variant"),
                         QString::number(id), QLatin1String(kLocalAdmin));
    return okResult(id);
}

// Switches the flag and, when switching on, ensures the stock row. Ownership is tested inside the
// UPDATE through the seller's products, so no separate lookup is needed before it.
QJsonObject Inventory::setVariantActive(int variantId, bool active)
{
    if (!m_context.adminSessionActive())
        return errorResult(adminLoginError());
    // The id is tested first, so a bad one does not begin a transaction; in both cases nothing is
    // open and a plain error answer is enough.
    if (variantId < 1 || !m_context.connection.transaction())
        return errorResult(QStringLiteral("شناسه تنوع یا تراکنش معتبر نیست."));
    QSqlQuery update(m_context.connection);
    // SQLite counts matched rows, even if the value stays the same, so repeating the call with the
    // same flag succeeds. A count of 0 means an unknown variant or another seller's.
    if (!runQuery(update,
                  QStringLiteral("UPDATE shop_product_variants SET is_active=? WHERE id=? AND "
                                 "product_id IN (SELECT id FROM shop_products WHERE seller_id=?)"),
                  {active ? 1 : 0, variantId, m_context.localStoreSellerId()}) ||
        update.numRowsAffected() != 1)
        return m_context.failWithRollback(QStringLiteral("تغییر وضعیت تنوع محصول انجام نشد."));
    // Switching off leaves the stock row and its quantities as they are, ready for a later
    // activation.
    if (active) {
        QSqlQuery product(m_context.connection);
        QString error;
        bool ok =
            runQuery(product, QStringLiteral("SELECT product_id FROM shop_product_variants WHERE id=?"), {variantId}) &&
            product.next();
        if (!ok) {
            error = sqlErrorText(product);
        } else {
            // The product id is copied before finish(), which ends the read before the insert on
            // the same connection.
            const int owner = product.value(0).toInt();
            product.finish();
            ok = ensureVariantStockRow(owner, variantId, &error);
        }
        if (!ok)
            return m_context.failWithRollback(QStringLiteral("ایجاد ردیف موجودی تنوع فعال ناموفق بود: ") + error);
    }
    // Part of the transaction: if the audit row cannot be written, the change of the flag is
    // rolled back.
    if (!m_context.writeAudit(QStringLiteral("product_variant_status_changed"), QStringLiteral("product_variant"),
                              QString::number(variantId), QLatin1String(kLocalAdmin),
                              {{QStringLiteral("active"), active}}))
        return m_context.failWithRollback(QStringLiteral("ثبت رویداد ممیزی وضعیت تنوع ناموفق بود."));
    if (!m_context.connection.commit())
        return m_context.failWithRollback(QStringLiteral("ثبت وضعیت تنوع محصول ناموفق بود."));
    return okResult(variantId);
}

// A product id below 1 lists the whole store. As with variants(), a refusal or a failed query also
// gives an empty list.
QJsonArray Inventory::stockRows(int productId)
{
    QJsonArray list;
    const int seller = m_context.localStoreSellerId();
    if (!m_context.adminSessionActive() || !m_context.isOpen() || seller < 1)
        return list;
    QString sql = QLatin1String(kStockSelect);
    // Values are bound by position, so each added condition must append its value in the same
    // order as its placeholder.
    QVariantList values{seller};
    if (productId >= 1) {
        sql += QStringLiteral("AND p.id=? ");
        values.append(productId);
    }
    // An entry without stock row sorts first within its product (its row id counts as 0).
    sql += QStringLiteral("ORDER BY p.title COLLATE BINARY, COALESCE(i.id,0)");
    QSqlQuery query(m_context.connection);
    if (!runQuery(query, sql, values))
        return list;
    while (query.next())
        list.append(stockEntryOf(query));
    return list;
}

// Pages by the last entry seen instead of by an offset, so rows added or removed before that point
// do not shift the next page. The cursor is the pair of product id and stock row id.
QJsonObject Inventory::stockPage(int afterProductId, int afterInventoryId, int pageSize)
{
    if (!m_context.adminSessionActive())
        return errorResult(adminReadRefusal());
    if (!m_context.isOpen())
        return errorResult(QStringLiteral("پایگاه داده فروشگاه باز نیست."));
    const int seller = m_context.localStoreSellerId();
    // A missing local store is answered with an empty page, not with an error.
    if (seller < 1)
        return emptyPage();
    // Forces the size into 1 to 100: a request for 0 gives 1, one for 500 gives 100.
    const int n = qBound(1, pageSize, 100);
    QString sql = QLatin1String(kStockSelect);
    QVariantList values{seller};
    if (afterProductId >= 1) {
        // After the cursor (7, 12) come the rows of product 7 with an id above 12, then products
        // from 8 on. A product without stock counts as row 0, so the cursor (7, 0) passes it and
        // it is not listed twice.
        sql += QStringLiteral("AND (p.id>? OR (p.id=? AND COALESCE(i.id,0)>?)) ");
        values << afterProductId << afterProductId << afterInventoryId;
    }
    // The order must use the same two expressions as the cursor condition, or pages would skip or
    // repeat rows.
    sql += QStringLiteral("ORDER BY p.id, COALESCE(i.id,0) LIMIT ?");
    // Asks for one row more than the page size, while countedPage() gets the plain size as well.
    values << n + 1;
    // The count leaves out the cursor, so it covers the whole listing and not the rest of it. Its
    // join and conditions have to follow those of kStockSelect; the variants join is dropped
    // because it only supplies titles and SKUs.
    QJsonObject page =
        countedPage(m_context, sql, values, n, stockEntryOf, QStringLiteral("دریافت صفحه موجودی ناموفق بود: "),
                    QStringLiteral("SELECT COUNT(*) FROM shop_products p "
                                   "LEFT JOIN shop_inventory i ON i.product_id=p.id "
                                   "WHERE p.seller_id=? AND p.product_type='physical'"),
                    {seller}, QStringLiteral("شمارش ردیف\u200cهای موجودی ناموفق بود: "));
    if (!page.value(QStringLiteral("ok")).toBool())
        return page;
    const QJsonArray items = page.value(QStringLiteral("items")).toArray();
    // An empty page gives 0 for both cursor parts, and a product id of 0 means the first page. A
    // caller that continues from an empty page would start over.
    const QJsonObject last = items.isEmpty() ? QJsonObject() : items.last().toObject();
    page.insert(QStringLiteral("nextProductId"), last.value(QStringLiteral("productId")).toInteger());
    page.insert(QStringLiteral("nextInventoryId"), last.value(QStringLiteral("id")).toInteger());
    return page;
}

// Sets the counted quantity as an absolute number and journals the difference. Variant id 0
// addresses the stock of the product itself. The checks on product, variant and reservations run
// inside the transaction, together with the write that depends on them.
QJsonObject Inventory::setOnHand(int productId, int variantId, int onHandQuantity, const QString &note)
{
    if (!m_context.adminSessionActive())
        return errorResult(adminLoginError());
    if (productId < 1 || variantId < 0 || onHandQuantity < 0 || onHandQuantity > kMaxOnHand)
        return errorResult(QStringLiteral("شناسه محصول یا مقدار موجودی معتبر نیست."));
    if (!m_context.connection.transaction())
        return errorResult(QStringLiteral("شروع تراکنش موجودی ناموفق بود: ") +
                           sqlErrorText(m_context.connection.lastError()));

    {
        // The block ends the query's life before the later statements write on the same
        // connection.
        QSqlQuery product(m_context.connection);
        if (!runQuery(product, QStringLiteral("SELECT product_type,seller_id FROM shop_products WHERE id=?"),
                      {productId}) ||
            !product.next())
            return m_context.failWithRollback(QStringLiteral("محصول پیدا نشد."));
        if (product.value(1).toInt() != m_context.localStoreSellerId())
            return m_context.failWithRollback(QStringLiteral("این محصول متعلق به فروشگاه محلی شما نیست."));
        if (product.value(0).toString() != QLatin1String("physical"))
            return m_context.failWithRollback(QStringLiteral("مدیریت موجودی فقط برای محصولات فیزیکی است."));
    }
    // Stock can be set only for an active variant of this very product; with variant id 0 the step
    // is skipped.
    if (variantId >= 1) {
        QSqlQuery variant(m_context.connection);
        if (!runQuery(variant,
                      QStringLiteral("SELECT 1 FROM shop_product_variants WHERE id=? AND product_id=? "
                                     "AND is_active=1"),
                      {variantId, productId}) ||
            !variant.next())
            return m_context.failWithRollback(QStringLiteral("تنوع فعال متعلق به این محصول پیدا نشد."));
    }

    // An invalid QVariant is bound as SQL NULL, which marks the product's own stock row; binding 0
    // would store a variant id that the lookup below does not find.
    const QVariant variantValue = variantId >= 1 ? QVariant(variantId) : QVariant();
    qint64 rowId = 0;
    qint64 oldOnHand = 0;
    {
        QSqlQuery row(m_context.connection);
        // Two statements are needed because in SQL a comparison with NULL by = is not true for any
        // row. If several rows match, the one with the lowest id is taken.
        const bool ran = variantId >= 1
                             ? runQuery(row,
                                        QStringLiteral("SELECT id,on_hand_qty,reserved_qty FROM shop_inventory "
                                                       "WHERE product_id=? AND variant_id=? ORDER BY id LIMIT 1"),
                                        {productId, variantId})
                             : runQuery(row,
                                        QStringLiteral("SELECT id,on_hand_qty,reserved_qty FROM shop_inventory "
                                                       "WHERE product_id=? AND variant_id IS NULL ORDER BY id LIMIT 1"),
                                        {productId});
        if (!ran)
            return m_context.failWithRollback(QStringLiteral("خواندن موجودی ناموفق بود: ") + sqlErrorText(row));
        // With no row found, both the id and the old quantity stay 0, which leads to the insert
        // below and journals the full quantity.
        if (row.next()) {
            rowId = row.value(0).toLongLong();
            oldOnHand = row.value(1).toLongLong();
            // Reserved units must stay covered: with 5 reserved, 5 is accepted and leaves 0
            // available, while 4 is refused.
            if (onHandQuantity < row.value(2).toLongLong())
                return m_context.failWithRollback(
                    QStringLiteral("موجودی جدید نمی\u200cتواند از تعداد رزرو\u200cشده کمتر باشد."));
        }
    }
    QSqlQuery write(m_context.connection);
    // The reserved quantity is left untouched; only the count and the time of change are written.
    if (rowId > 0) {
        if (!runQuery(write,
                      QStringLiteral("UPDATE shop_inventory SET on_hand_qty=?,"
                                     "updated_at=strftime('%s','now') WHERE id=?"),
                      {onHandQuantity, rowId}))
            return m_context.failWithRollback(QStringLiteral("به\u200cروزرسانی موجودی ناموفق بود: ") +
                                              sqlErrorText(write));
    } else {
        if (!runQuery(write,
                      QStringLiteral("INSERT INTO shop_inventory(product_id,variant_id,on_hand_qty,"
                                     "reserved_qty) VALUES(?,?,?,0)"),
                      {productId, variantValue, onHandQuantity}))
            return m_context.failWithRollback(QStringLiteral("ایجاد رکورد موجودی ناموفق بود: ") + sqlErrorText(write));
        rowId = write.lastInsertId().toLongLong();
    }
    // The journal holds differences: going from 12 to 9 records -3, and a new row of 9 records 9.
    // An unchanged quantity adds no movement, though the audit row below is still written.
    if (onHandQuantity != oldOnHand) {
        QSqlQuery journal(m_context.connection);
        if (!runQuery(journal,
                      QStringLiteral("INSERT INTO shop_inventory_movements(inventory_id,movement_type,"
                                     "quantity_delta,reference_type,note) VALUES(?,'adjustment',?,'manual',?)"),
                      {rowId, onHandQuantity - oldOnHand, note.trimmed().left(500)}))
            return m_context.failWithRollback(QStringLiteral("ثبت گردش موجودی ناموفق بود: ") + sqlErrorText(journal));
    }
    // Records the old and the new quantity even when they are equal, so a confirmed count leaves a
    // trace as well. A failure here undoes the stock change and its movement.
    if (!m_context.writeAudit(QStringLiteral("inventory_adjusted"), QStringLiteral("inventory"), QString::number(rowId),
                              QLatin1String(kLocalAdmin),
                              {{QStringLiteral("productId"), productId},
                               {QStringLiteral("variantId"), variantId},
                               {QStringLiteral("oldOnHand"), oldOnHand},
                               {QStringLiteral("newOnHand"), onHandQuantity},
                               {QStringLiteral("note"), note.left(500)}}))
        return m_context.failWithRollback(QStringLiteral("ثبت رویداد ممیزی تغییر موجودی ناموفق بود."));
    if (!m_context.connection.commit())
        return m_context.failWithRollback(QStringLiteral("ثبت نهایی موجودی ناموفق بود: ") +
                                          sqlErrorText(m_context.connection.lastError()));
    // The id returned is that of the stock row, not of the product or variant.
    return okResult(rowId);
}

} // namespace Shop
