/*
 * Creates, edits, lists and reviews the local store's products. create() and update() read their
 * input through ProductFields, so both apply the same checks, and both leave the product in
 * 'pending_review', from where review() moves it to 'published' or 'rejected'. list() and page()
 * share ProductFilter and the column list, so a product has the same shape in either. The methods
 * that write require an operator session and record an audit entry once the change has succeeded.
 */
#include "products.h"

#include "shopcontext.h"

#include <QSqlQuery>

namespace Shop {

namespace {

// The order of these columns is a contract: entryOf() reads them by position and kEntryKeys names
// them in the same order, so a column inserted in the middle shifts both. Categories are joined
// with LEFT JOIN because a product may have none; an inner join would drop such products from the
// listings.
const char kEntryColumns[] = "SELECT p.id,p.seller_id,p.category_id,p.product_type,p.sku,p.title,p.description,"
                             "p.price_amount,p.currency_code,p.status,p.approval_note,p.created_at,p.updated_at,"
                             "s.display_name,COALESCE(c.title,''),p.cost_amount "
                             "FROM shop_products p JOIN shop_sellers s ON s.id=p.seller_id "
                             "LEFT JOIN shop_categories c ON c.id=p.category_id ";

// A product's keys in the order of kEntryColumns, for the page read straight from SQLite; the
// same object entryOf makes.
const std::initializer_list<const char *> kEntryKeys = {"id",           "sellerId",   "?categoryId",   "productType",
                                                        "sku",          "title",      "description",   "priceAmount",
                                                        "currencyCode", "status",     "approvalNote",  "createdAt",
                                                        "updatedAt",    "sellerName", "categoryTitle", "?costAmount"};

// Reads the columns by position from the current row, so the query must already stand on one.
QJsonObject entryOf(const QSqlQuery &query)
{
    QJsonObject entry{
        {QStringLiteral("id"), query.value(0).toLongLong()},
        {QStringLiteral("sellerId"), query.value(1).toLongLong()},
        {QStringLiteral("productType"), query.value(3).toString()},
        {QStringLiteral("sku"), query.value(4).toString()},
        {QStringLiteral("title"), query.value(5).toString()},
        {QStringLiteral("description"), query.value(6).toString()},
        {QStringLiteral("priceAmount"), query.value(7).toLongLong()},
        {QStringLiteral("currencyCode"), query.value(8).toString()},
        {QStringLiteral("status"), query.value(9).toString()},
        {QStringLiteral("approvalNote"), query.value(10).toString()},
        {QStringLiteral("createdAt"), query.value(11).toLongLong()},
        {QStringLiteral("updatedAt"), query.value(12).toLongLong()},
        {QStringLiteral("sellerName"), query.value(13).toString()},
        {QStringLiteral("categoryTitle"), query.value(14).toString()},
    };
    // A missing category leaves the key out instead of writing 0, which would look like a real id.
    // The cost below is treated alike: a stored cost of 0 appears as 0, an unknown one does not
    // appear.
    if (!query.value(2).isNull())
        entry.insert(QStringLiteral("categoryId"), query.value(2).toLongLong());
    if (!query.value(15).isNull())
        entry.insert(QStringLiteral("costAmount"), query.value(15).toLongLong());
    return entry;
}

// The editable fields of a product input, read and checked alike for creation and edits.
struct ProductFields
{
    int categoryId = 0;
    QString productType;
    QString sku;
    QString title;
    QString description;
    // Empty when the input holds no whole number, which keeps a missing price apart from a price
    // of 0: valid() refuses the first and accepts the second.
    std::optional<qint64> price;
    QVariant cost; // null when not given
    // Separates a cost that was not given from one that was given wrongly. Both leave cost null,
    // but only the second makes valid() fail.
    bool costValid = true;

    explicit ProductFields(const QJsonObject &data)
        : categoryId(wholeInt32(data.value(QStringLiteral("categoryId")))),
          productType(textOf(data.value(QStringLiteral("productType")))),
          sku(textOf(data.value(QStringLiteral("sku"))).trimmed()),
          title(textOf(data.value(QStringLiteral("title"))).trimmed()),
          description(textOf(data.value(QStringLiteral("description")))),
          price(integralNumber(data.value(QStringLiteral("priceAmount"))))
    {
        // With costAmount absent or null, cost stays null and the input is fine. A value of 0 is
        // stored as 0, while -5 or a text clears costValid, so a mistyped cost is refused rather
        // than silently dropped.
        const QJsonValue costValue = data.value(QStringLiteral("costAmount"));
        if (!costValue.isUndefined() && !costValue.isNull()) {
            const std::optional<qint64> amount = integralNumber(costValue);
            costValid = amount && *amount >= 0;
            if (costValid)
                cost = *amount;
        }
    }

    // Has to be called before price is dereferenced, since it is what establishes that a value is
    // there. Lengths are measured after the constructor has trimmed sku and title, so a title of
    // spaces alone counts as empty; the description is measured untrimmed.
    bool valid() const
    {
        return (productType == QLatin1String("physical") || productType == QLatin1String("digital")) &&
               !sku.isEmpty() && sku.size() <= 80 && !title.isEmpty() && title.size() <= 180 && price && *price >= 0 &&
               costValid && description.size() <= Products::kMaxDescriptionLength;
    }

    // An id of zero or less means no category and is bound as NULL, which agrees with the callers:
    // they look a category up only when its id is positive.
    QVariant category() const { return categoryId > 0 ? QVariant(categoryId) : QVariant(); }
};

QString categoryRefusal()
{
    return QStringLiteral("دسته\u200cبندی انتخاب\u200cشده فعال یا معتبر نیست.");
}

} // namespace

// A failed query counts as an inactive category, so a product is not saved under a category that
// could not be confirmed.
bool Products::activeCategory(int categoryId)
{
    QSqlQuery query(m_context.connection);
    return runQuery(query, QStringLiteral("SELECT 1 FROM shop_categories WHERE id=? AND is_active=1"), {categoryId}) &&
           query.next();
}

// The seller named in the input has to be the local store, so this cannot add products for another
// seller. Nothing is written until seller, fields, currency and category have been accepted.
QJsonObject Products::create(const QJsonObject &data)
{
    if (!m_context.adminSessionActive())
        return errorResult(adminLoginError());
    const int sellerId = wholeInt32(data.value(QStringLiteral("sellerId")));
    // Normalised before the length check: " irr " becomes "IRR" and passes, while "IR" is refused.
    // Only the length is checked, not whether such a currency exists.
    const QString currencyCode = textOf(data.value(QStringLiteral("currencyCode"))).trimmed().toUpper();
    const ProductFields fields(data);
    if (sellerId < 1 || sellerId != m_context.localStoreSellerId() || !fields.valid() || currencyCode.size() != 3)
        return errorResult(QStringLiteral("اطلاعات محصول کامل یا معتبر نیست."));

    QSqlQuery seller(m_context.connection);
    // Being the local store is not enough; the seller's own record must also be 'approved' before
    // it may add products.
    if (!runQuery(seller, QStringLiteral("SELECT status FROM shop_sellers WHERE id=?"), {sellerId}) || !seller.next())
        return errorResult(QStringLiteral("فروشنده موردنظر وجود ندارد."));
    if (seller.value(0).toString() != QLatin1String("approved"))
        return errorResult(QStringLiteral("ثبت محصول فقط برای فروشندگان تأیید\u200cشده امکان\u200cپذیر است."));
    if (fields.categoryId > 0 && !activeCategory(fields.categoryId))
        return errorResult(categoryRefusal());

    QSqlQuery insert(m_context.connection);
    // valid() has already shown that price holds a value, so it can be dereferenced. Category and
    // cost may be null and are then stored as NULL. The status is fixed here and not taken from
    // the input.
    if (!runQuery(insert,
                  QStringLiteral("INSERT INTO shop_products(seller_id,category_id,product_type,sku,"
                                 "title,description,price_amount,currency_code,status,cost_amount) "
                                 "VALUES(?,?,?,?,?,?,?,?,'pending_review',?)"),
                  {sellerId, fields.category(), fields.productType, fields.sku, fields.title, fields.description,
                   *fields.price, currencyCode, fields.cost}))
        return errorResult(QStringLiteral("ثبت محصول انجام نشد: ") + sqlErrorText(insert));
    // SQLite keeps the last inserted row id per connection, so it is read before writeAudit() can
    // insert a row of its own.
    const qint64 id = insert.lastInsertId().toLongLong();
    m_context.writeAudit(QStringLiteral("product_created"), QStringLiteral("product"), QString::number(id),
                         QLatin1String(kLocalAdmin));
    return okResult(id);
}

// Replaces the editable fields as a whole; it does not merge. Input without costAmount or
// categoryId therefore clears the stored cost or category, so a caller that changes one field must
// send the others again. Seller and currency are left as they were.
QJsonObject Products::update(int productId, const QJsonObject &data)
{
    if (!m_context.adminSessionActive())
        return errorResult(adminLoginError());
    const int sellerId = m_context.localStoreSellerId();
    const ProductFields fields(data);
    if (productId < 1 || sellerId < 1 || !fields.valid())
        return errorResult(QStringLiteral("اطلاعات ویرایش محصول معتبر نیست."));

    QSqlQuery stored(m_context.connection);
    // Looked up with the seller id as well, so another seller's product gives the same answer as
    // one that does not exist.
    if (!runQuery(stored, QStringLiteral("SELECT product_type FROM shop_products WHERE id=? AND seller_id=?"),
                  {productId, sellerId}) ||
        !stored.next())
        return errorResult(QStringLiteral("محصول متعلق به فروشگاه محلی پیدا نشد."));
    // The type is part of the required input but is only compared, never written: sending
    // "digital" for a stored "physical" product is refused.
    if (stored.value(0).toString() != fields.productType)
        return errorResult(QStringLiteral("نوع محصول پس از ثبت قابل تغییر نیست؛ برای نوع دیگر محصول جدید بسازید."));
    if (fields.categoryId > 0 && !activeCategory(fields.categoryId))
        return errorResult(categoryRefusal());

    QSqlQuery update(m_context.connection);
    // A published or rejected product returns to 'pending_review' with its publication time
    // cleared, so changed content has to be reviewed again. Archived products are excluded here
    // rather than in the earlier lookup.
    if (!runQuery(update,
                  QStringLiteral("UPDATE shop_products SET category_id=?,sku=?,title=?,description=?,"
                                 "price_amount=?,cost_amount=?,status='pending_review',"
                                 "approval_note=?,published_at=NULL,updated_at=strftime('%s','now') "
                                 "WHERE id=? AND seller_id=? AND status<>'archived'"),
                  {fields.category(), fields.sku, fields.title, fields.description, *fields.price, fields.cost,
                   QStringLiteral("ویرایش محصول نیازمند بررسی مجدد است."), productId, sellerId}))
        return errorResult(QStringLiteral("ویرایش محصول ناموفق بود: ") + sqlErrorText(update));
    // The lookup above found the product, so no changed row usually means that it is archived. The
    // statement itself succeeded, which is why this case has its own message.
    if (update.numRowsAffected() != 1)
        return errorResult(QStringLiteral("محصول بایگانی شده یا قابل ویرایش نیست."));
    m_context.writeAudit(QStringLiteral("product_updated"), QStringLiteral("product"), QString::number(productId),
                         QLatin1String(kLocalAdmin));
    return okResult(productId);
}

namespace {

// The filter of the product listings, shared by the page, its count and the whole list.
struct ProductFilter
{
    // The text and the values belong together: each question mark in where takes the next entry of
    // values. Text appended after where must therefore append its values after these.
    QString where;
    QVariantList values;

    // Builds one term per filter in use. Status "published", seller 3, category 0 and search "tea"
    // give "WHERE p.seller_id=? AND p.status=?" plus the three LIKE terms, with the values 3,
    // "published" and "%tea%" three times. Every term uses the alias p alone, so the text also
    // fits the count query in page(), which joins no other table.
    ProductFilter(const QString &status, int sellerId, int categoryId, const QString &search)
    {
        QStringList terms{QStringLiteral("p.seller_id=?")};
        values.append(sellerId);
        if (!status.trimmed().isEmpty()) {
            terms.append(QStringLiteral("p.status=?"));
            values.append(status.trimmed());
        }
        if (categoryId > 0) {
            terms.append(QStringLiteral("p.category_id=?"));
            values.append(categoryId);
        }
        if (!search.trimmed().isEmpty()) {
            // The text is not escaped: "%" and "_" in it act as wildcards.
            terms.append(QStringLiteral("(p.title LIKE ? OR p.sku LIKE ? OR p.description LIKE ?)"));
            const QString pattern = QStringLiteral("%") + search.trimmed() + QStringLiteral("%");
            values << pattern << pattern << pattern;
        }
        where = QStringLiteral("WHERE ") + terms.join(QStringLiteral(" AND "));
    }
};

} // namespace

// Returns all matching products at once, newest first. A missing session, a closed database, an
// unknown seller and a failed query all give an empty array, so a caller that must tell these
// apart needs page().
QJsonArray Products::list(const QString &status, int sellerId, int categoryId)
{
    QJsonArray items;
    if (!m_context.adminSessionActive() || !m_context.isOpen())
        return items;
    // Zero or a negative id stands for the local store. If that is unknown too, the check below
    // ends the call rather than searching for a seller that cannot exist.
    if (sellerId <= 0)
        sellerId = m_context.localStoreSellerId();
    if (sellerId <= 0)
        return items;
    const ProductFilter filter(status, sellerId, categoryId, QString());
    QSqlQuery query(m_context.connection);
    if (!runQuery(query,
                  QLatin1String(kEntryColumns) + filter.where +
                      QStringLiteral(" ORDER BY p.created_at DESC, p.id DESC"),
                  filter.values))
        return items;
    while (query.next())
        items.append(entryOf(query));
    return items;
}

// Pages by the position of the last product seen and not by an offset, so products added at the
// top between two calls do not shift the following page. The caller passes nextCreatedAt and
// nextId from one answer as afterCreatedAt and afterId of the next, with the same filters.
QJsonObject Products::page(const QString &status, int sellerId, int categoryId, qint64 afterCreatedAt, int afterId,
                           int pageSize, const QString &searchText)
{
    if (!m_context.adminSessionActive())
        return errorResult(adminReadRefusal());
    if (!m_context.isOpen())
        return errorResult(QStringLiteral("پایگاه داده فروشگاه باز نیست."));
    if (sellerId <= 0)
        sellerId = m_context.localStoreSellerId();
    if (sellerId <= 0)
        return emptyPage();
    // A size of 0 or less becomes 1 and a size of 500 becomes 100, so no request is refused for
    // its page size.
    const int n = qBound(1, pageSize, 100);
    const ProductFilter filter(status, sellerId, categoryId, searchText);

    QString sql = QLatin1String(kEntryColumns) + filter.where;
    QVariantList values = filter.values;
    // The id settles ties between products created in the same second. After the position (1000,
    // 7) come id 6 at 1000 and then any id at 999; comparing the time alone would skip or repeat
    // rows. The condition must match the ORDER BY below. If either value is not positive, the
    // listing starts from the top.
    if (afterCreatedAt > 0 && afterId > 0) {
        sql += QStringLiteral(" AND (p.created_at<? OR (p.created_at=? AND p.id<?))");
        values << afterCreatedAt << afterCreatedAt << afterId;
    }
    sql += QStringLiteral(" ORDER BY p.created_at DESC, p.id DESC LIMIT ?");
    // One row more than the page holds is requested, while n itself is passed to countedPage() as
    // the page size: a page of 20 asks for 21.
    values << n + 1;

    // The count gets the filter's own text and values, without the position or the limit, so it
    // covers all matching products and stays independent of the page being shown.
    QJsonObject page =
        countedPage(m_context, sql, values, n, kEntryKeys, QStringLiteral("دریافت صفحه محصولات ناموفق بود: "),
                    QStringLiteral("SELECT COUNT(*) FROM shop_products p ") + filter.where, filter.values,
                    QStringLiteral("شمارش محصولات ناموفق بود: "));
    // A failed answer is passed on as it is, without a position, so a caller should test ok before
    // asking for another page.
    if (!page.value(QStringLiteral("ok")).toBool())
        return page;
    const QJsonArray items = page.value(QStringLiteral("items")).toArray();
    // An empty page leaves both values at 0, and 0 as a position means the first page. A caller
    // that goes on from an empty page would start over.
    const QJsonObject last = items.isEmpty() ? QJsonObject() : items.last().toObject();
    page.insert(QStringLiteral("nextCreatedAt"), last.value(QStringLiteral("createdAt")).toInteger());
    page.insert(QStringLiteral("nextId"), last.value(QStringLiteral("id")).toInteger());
    return page;
}

// Only a product waiting in 'pending_review' can be decided. The decision text itself becomes the
// new status, which is why just the two exact words are let through.
QJsonObject Products::review(int productId, const QString &decision, const QString &note)
{
    if (!m_context.adminSessionActive())
        return errorResult(adminLoginError());
    const bool publish = decision == QLatin1String("published");
    if (productId < 1 || (!publish && decision != QLatin1String("rejected")))
        return errorResult(QStringLiteral("شناسه محصول یا تصمیم بررسی معتبر نیست."));
    QSqlQuery update(m_context.connection);
    // The flag bound to "?=1" repeats the decision as a number so that published_at is set on
    // publication and cleared on rejection. The condition on status makes a second decision on the
    // same product change nothing until an edit puts it back under review.
    if (!runQuery(update,
                  QStringLiteral("UPDATE shop_products SET status=?,approval_note=?,"
                                 "published_at=CASE WHEN ?=1 THEN strftime('%s','now') ELSE NULL END,"
                                 "updated_at=strftime('%s','now') "
                                 "WHERE id=? AND seller_id=? AND status='pending_review'"),
                  {decision, note.trimmed(), publish ? 1 : 0, productId, m_context.localStoreSellerId()}))
        return errorResult(QStringLiteral("بررسی محصول ناموفق بود: ") + sqlErrorText(update));
    // Covers an unknown id, another seller's product and one already decided, since all of them
    // leave the row count at 0.
    if (update.numRowsAffected() < 1)
        return errorResult(QStringLiteral("محصول در انتظار بررسی پیدا نشد."));
    // Reached only after a row has really changed. The entry keeps the first 500 characters of the
    // note as given, whereas the product holds the whole note, trimmed.
    m_context.writeAudit(QStringLiteral("product_reviewed"), QStringLiteral("product"), QString::number(productId),
                         QLatin1String(kLocalAdmin),
                         {{QStringLiteral("decision"), decision}, {QStringLiteral("note"), note.left(500)}});
    return okResult(productId);
}

} // namespace Shop
