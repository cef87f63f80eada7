/*
 * Keeps a customer's active shopping cart in the database and returns it as JSON. Adding creates
 * the customer and the cart when needed, checks product, variant, currency and stock, and merges
 * repeated items into one line, all inside one transaction. Changing and removing a line reach it
 * through its owner and an active cart, so an id from another customer finds nothing. After a
 * successful change these methods return a fresh view, which computes prices and totals from the
 * current product rows. Stock is compared here but not reserved.
 */
#include "cart.h"

#include "database/botsupport.h"
#include "shopcontext.h"
#include "stockholds.h"

#include <QJsonArray>
#include <QSqlQuery>
#include <limits>

namespace Shop {

namespace {

// Upper limit for one line, not for the whole cart. The refusal text in add spells the number out,
// so both have to change together.
constexpr int kMaxLineQuantity = 999;
// Upper bound for the overflow tests in view; amounts are whole numbers in qint64.
constexpr qint64 kMaxMoney = std::numeric_limits<qint64>::max();

// The successful answer for a customer without an active cart, where cartId 0 stands for "none".
// view also starts from it, so both answers have the same keys.
QJsonObject emptyView()
{
    return QJsonObject{{QStringLiteral("ok"), true},
                       {QStringLiteral("cartId"), 0},
                       {QStringLiteral("currencyCode"), QString()},
                       {QStringLiteral("items"), QJsonArray()},
                       {QStringLiteral("itemCount"), 0},
                       {QStringLiteral("subtotal"), 0}};
}

} // namespace

// Adds quantity to what the cart already holds of this product and variant; update, in contrast,
// sets the quantity. Variant id 0 means the base item. The commit comes after all checks, and the
// answer is the new view or an error.
QJsonObject Cart::add(const QString &rubikaUserId, const QString &displayName, int productId, int quantity,
                      int variantId)
{
    const QString userId = rubikaUserId.trimmed();
    // The limits apply to the trimmed id: 1 to 128 characters. A quantity from 1 to 999 passes
    // here; the total with an existing line is tested further down.
    if (userId.isEmpty() || userId.size() > 128 || productId < 1 || quantity < 1 || quantity > kMaxLineQuantity)
        return errorResult(QStringLiteral("اطلاعات کاربر، محصول یا تعداد معتبر نیست."));
    // A negative variant id names no variant: the base item.
    variantId = qMax(variantId, 0);

    const QSqlDatabase db = m_context.connection;
    BotSql::ImmediateTransaction transaction(db);
    // Opened before the first read, so that the stock and line quantity found below and the writes
    // based on them belong to one transaction.
    if (!transaction.begin())
        return errorResult(QStringLiteral("شروع تراکنش سبد خرید ناموفق بود: ") + transaction.errorText());
    // One time for all rows written by this call, so customer, cart and line carry the same stamp.
    const qint64 now = m_context.nowSecs();

    QSqlQuery upsert(db);
    // Creates the customer on the first add and refreshes them afterwards. An empty display name
    // does not wipe a stored one, and created_at keeps its first value on a conflict.
    if (!runQuery(upsert,
                  QStringLiteral("INSERT INTO shop_customers(rubika_user_id,display_name,created_at,"
                                 "updated_at) VALUES(?,?,?,?) ON CONFLICT(rubika_user_id) DO UPDATE SET "
                                 "display_name=CASE WHEN excluded.display_name<>'' "
                                 "THEN excluded.display_name ELSE display_name END,updated_at=excluded.updated_at"),
                  {userId, displayName.trimmed().left(120), now, now}))
        return errorResult(QStringLiteral("ایجاد مشتری ناموفق بود: ") + sqlErrorText(upsert));
    // The id is looked up because the upsert may have updated an existing row, and then the last
    // insert id would not name this customer.
    QSqlQuery customer(db);
    if (!runQuery(customer, QStringLiteral("SELECT id FROM shop_customers WHERE rubika_user_id=?"), {userId}) ||
        !customer.next())
        return errorResult(QStringLiteral("مشتری پیدا نشد."));
    const qint64 customerId = customer.value(0).toLongLong();

    const int sellerId = m_context.localStoreSellerId();
    if (sellerId <= 0)
        return errorResult(QStringLiteral("فروشگاه محلی هنوز فروشنده اصلی معتبری ندارد."));

    // The product must be published and belong to the local seller, otherwise no row comes back.
    // The variant is left-joined by its id alone: a wrong one still returns the product, so it can
    // be refused with its own message. For the base item NULL is bound, which matches no variant.
    QSqlQuery product(db);
    if (!runQuery(product,
                  QStringLiteral("SELECT p.product_type,p.price_amount,p.currency_code,s.status,"
                                 "v.id,v.product_id,v.is_active,v.price_delta "
                                 "FROM shop_products p JOIN shop_sellers s ON s.id=p.seller_id "
                                 "LEFT JOIN shop_product_variants v ON v.id=? "
                                 "WHERE p.id=? AND p.seller_id=? AND p.status='published'"),
                  {variantId > 0 ? QVariant(variantId) : QVariant(), productId, sellerId}) ||
        !product.next())
        return errorResult(QStringLiteral("محصول منتشرشده\u200cای با این شناسه پیدا نشد."));
    const QString type = product.value(0).toString();
    const qint64 price = product.value(1).toLongLong();
    const QString currency = product.value(2).toString();
    // The seller's status is read with the product, so a published product cannot be added while
    // its seller is not approved.
    if (product.value(3).toString() != QLatin1String("approved"))
        return errorResult(QStringLiteral("فروشنده این محصول در وضعیت مجاز نیست."));
    if (variantId > 0) {
        // Three cases share this refusal: no such variant, a variant of another product, and an
        // inactive one. Without the product comparison, a cheaper variant of another product could
        // set the price.
        if (product.value(4).isNull() || product.value(5).toLongLong() != productId || product.value(6).toInt() != 1)
            return errorResult(QStringLiteral("تنوع انتخاب\u200cشده متعلق به محصول نیست یا غیرفعال است."));
        // The delta may be negative, but the resulting price may not: 1000 with -1200 gives -200
        // and is refused, while 1000 with -1000 gives 0 and passes.
        if (product.value(7).isNull() || price + product.value(7).toLongLong() < 0)
            return errorResult(QStringLiteral("قیمت تنوع انتخاب\u200cشده معتبر نیست."));
    }
    // Ends the read before the statements that write; the values needed later were copied out
    // above.
    product.finish();

    QSqlQuery cart(db);
    // Should a customer have several active carts, the one with the lowest id is used.
    if (!runQuery(cart,
                  QStringLiteral("SELECT id,currency_code FROM shop_carts WHERE customer_id=? "
                                 "AND status='active' ORDER BY id LIMIT 1"),
                  {customerId}))
        return errorResult(QStringLiteral("خواندن سبد خرید ناموفق بود: ") + sqlErrorText(cart));
    qint64 cartId = 0;
    if (cart.next()) {
        cartId = cart.value(0).toLongLong();
        // The first product sets the cart's currency, and view adds all lines into one subtotal,
        // so a second currency cannot be let in. remove deletes lines but not the cart row, so an
        // emptied cart keeps its currency.
        if (cart.value(1).toString() != currency)
            return errorResult(QStringLiteral("در هر سبد خرید فقط محصولات با واحد پول یکسان قابل ثبت هستند."));
    } else {
        QSqlQuery insert(db);
        if (!runQuery(insert,
                      QStringLiteral("INSERT INTO shop_carts(customer_id,status,currency_code,created_at,"
                                     "updated_at) VALUES(?,'active',?,?,?)"),
                      {customerId, currency, now, now}))
            return errorResult(QStringLiteral("ایجاد سبد خرید ناموفق بود: ") + sqlErrorText(insert));
        // The new id is needed at once, for the line lookup and the insert below.
        cartId = insert.lastInsertId().toLongLong();
    }
    cart.finish();

    // Only physical products are tested against stock; other types can be added without a stock
    // row.
    const bool physical = type == QLatin1String("physical");
    // True only when a stock row exists and covers the wanted number; a failed read and a missing
    // row both count as not available. variantId 0 asks for the base item's stock.
    const auto available = [&](qint64 wanted) {
        StockHolds::StockRow row;
        QString error;
        return StockHolds::stockRow(db, productId, variantId, &row, &error) && row.id > 0 && row.available >= wanted;
    };
    // Tests the added quantity alone, which is the full amount for a new line. For an existing
    // line the total is tested again below.
    if (physical && !available(quantity))
        return errorResult(QStringLiteral("موجودی قابل سفارش این محصول کافی نیست."));

    QSqlQuery line(db);
    // Base item and variants are separate lines. The base item needs its own query, because in SQL
    // a comparison "variant_id=NULL" matches no row.
    const bool lineRead = variantId > 0
                              ? runQuery(line,
                                         QStringLiteral("SELECT id,quantity FROM shop_cart_items WHERE cart_id=? "
                                                        "AND product_id=? AND variant_id=?"),
                                         {cartId, productId, variantId})
                              : runQuery(line,
                                         QStringLiteral("SELECT id,quantity FROM shop_cart_items WHERE cart_id=? "
                                                        "AND product_id=? AND variant_id IS NULL"),
                                         {cartId, productId});
    if (!lineRead)
        return errorResult(QStringLiteral("بررسی اقلام سبد خرید ناموفق بود: ") + sqlErrorText(line));
    if (line.next()) {
        const qint64 lineId = line.value(0).toLongLong();
        const qint64 newQuantity = line.value(1).toLongLong() + quantity;
        line.finish();
        // Tests the total, not the added part: 997 and 2 make 999 and pass, 998 and 2 make 1000
        // and are refused.
        if (newQuantity > kMaxLineQuantity)
            return errorResult(QStringLiteral("حداکثر تعداد هر قلم ۹۹۹ عدد است."));
        // With 5 available and 3 in the cart, adding 3 more passes the first stock test (3 of 5)
        // but fails here (6 of 5).
        if (physical && !available(newQuantity))
            return errorResult(QStringLiteral("موجودی برای تعداد درخواستی کافی نیست."));
        QSqlQuery store(db);
        if (!runQuery(store, QStringLiteral("UPDATE shop_cart_items SET quantity=? WHERE id=?"), {newQuantity, lineId}))
            return errorResult(QStringLiteral("به\u200cروزرسانی تعداد ناموفق بود: ") + sqlErrorText(store));
    } else {
        line.finish();
        QSqlQuery insert(db);
        // The base item is stored with a NULL variant, which the lookup above and view both rely
        // on to recognise it.
        if (!runQuery(insert,
                      QStringLiteral("INSERT INTO shop_cart_items(cart_id,product_id,variant_id,quantity,"
                                     "created_at) VALUES(?,?,?,?,?)"),
                      {cartId, productId, variantId > 0 ? QVariant(variantId) : QVariant(), quantity, now}))
            return errorResult(QStringLiteral("افزودن محصول به سبد خرید ناموفق بود: ") + sqlErrorText(insert));
    }
    // Line changes do not touch the cart row by themselves, so its time is set here for both
    // branches.
    QSqlQuery touch(db);
    runQuery(touch, QStringLiteral("UPDATE shop_carts SET updated_at=? WHERE id=?"), {now, cartId});
    if (!transaction.commit())
        return errorResult(QStringLiteral("ثبت تغییرات سبد خرید ناموفق بود: ") + transaction.errorText());
    // Read after the commit: an error from view does not mean that the item was not added.
    return view(userId);
}

// Reads the active cart without changing it. No customer or no cart is a successful empty answer;
// a failed query or an amount out of range is an error.
QJsonObject Cart::view(const QString &rubikaUserId)
{
    const QString userId = rubikaUserId.trimmed();
    if (userId.isEmpty())
        return errorResult(QStringLiteral("شناسه کاربر معتبر نیست."));
    QSqlQuery query(m_context.connection);
    // Customer and cart are required, but the lines are left-joined, so a cart without lines still
    // gives one row, with NULL in the line columns. Prices come from the product and variant rows,
    // so a price changed after the add shows up here.
    if (!runQuery(query,
                  QStringLiteral("SELECT c.id,c.currency_code,i.id,i.product_id,i.quantity,p.title,"
                                 "p.product_type,p.price_amount,p.currency_code,p.sku,i.variant_id,"
                                 "v.id,v.title,v.price_delta "
                                 "FROM shop_customers cu JOIN shop_carts c ON c.customer_id=cu.id "
                                 "AND c.status='active' "
                                 "LEFT JOIN shop_cart_items i ON i.cart_id=c.id "
                                 "LEFT JOIN shop_products p ON p.id=i.product_id "
                                 "LEFT JOIN shop_product_variants v ON v.id=i.variant_id "
                                 "WHERE cu.rubika_user_id=? ORDER BY i.id"),
                  {userId}))
        return errorResult(QStringLiteral("خواندن سبد خرید ناموفق بود: ") + sqlErrorText(query));
    if (!query.next()) {
        // next() also returns false when reading fails; without this test a database error would
        // look like an empty cart.
        if (BotSql::stepFailed(query))
            return errorResult(QStringLiteral("خواندن سبد خرید ناموفق بود: ") + sqlErrorText(query));
        return emptyView();
    }
    QJsonObject view = emptyView();
    view.insert(QStringLiteral("cartId"), query.value(0).toLongLong());
    view.insert(QStringLiteral("currencyCode"), query.value(1).toString());
    QJsonArray items;
    qint64 subtotal = 0;
    do {
        if (query.value(2).isNull())
            break; // an open cart without lines
        const qint64 quantity = query.value(4).toLongLong();
        // The base item has no variant row, so its delta is NULL and reads as 0, which leaves the
        // product price.
        const qint64 unitPrice = query.value(7).toLongLong() + query.value(13).toLongLong();
        // The limit is tested by division before multiplying, since the product itself could
        // overflow. A price of 0 is allowed and skips the division. One line out of range fails
        // the whole view, so no partial total is given out.
        if (unitPrice < 0 || quantity < 1 || (unitPrice > 0 && quantity > kMaxMoney / unitPrice))
            return errorResult(QStringLiteral("مبلغ یکی از اقلام سبد از محدوده مجاز خارج است."));
        const qint64 lineTotal = unitPrice * quantity;
        // Written as a subtraction so that the test cannot overflow: subtotal stays between 0 and
        // kMaxMoney throughout the loop.
        if (lineTotal > kMaxMoney - subtotal)
            return errorResult(QStringLiteral("مجموع سبد خرید از محدوده مجاز خارج است."));
        subtotal += lineTotal;
        QJsonObject item{
            {QStringLiteral("id"), query.value(2).toLongLong()},
            {QStringLiteral("productId"), query.value(3).toLongLong()},
            {QStringLiteral("quantity"), quantity},
            {QStringLiteral("title"), query.value(5).toString()},
            {QStringLiteral("productType"), query.value(6).toString()},
            {QStringLiteral("unitPrice"), unitPrice},
            {QStringLiteral("lineTotal"), lineTotal},
            {QStringLiteral("currencyCode"), query.value(8).toString()},
            {QStringLiteral("sku"), query.value(9).toString()},
        };
        // The key is present only for a variant line; its absence marks the base item.
        if (!query.value(10).isNull())
            item.insert(QStringLiteral("variantId"), query.value(10).toLongLong());
        // Depends on the joined variant row, not on the line: if that row no longer exists, the
        // line keeps its variantId but has no title.
        if (!query.value(11).isNull())
            item.insert(QStringLiteral("variantTitle"), query.value(12).toString());
        items.append(item);
    } while (query.next());
    // The loop also ends when a step fails, so this keeps a cut-off list from being returned as
    // the full cart.
    if (BotSql::stepFailed(query))
        return errorResult(QStringLiteral("خواندن سبد خرید ناموفق بود: ") + sqlErrorText(query));
    view.insert(QStringLiteral("items"), items);
    // Counts lines, not pieces: a single line with quantity 3 gives itemCount 1.
    view.insert(QStringLiteral("itemCount"), qint64(items.size()));
    view.insert(QStringLiteral("subtotal"), subtotal);
    return view;
}

// Sets a line to exactly this quantity. Zero is refused rather than taken as a removal, which is
// the job of remove.
QJsonObject Cart::update(const QString &rubikaUserId, int cartItemId, int quantity)
{
    if (cartItemId < 1 || quantity < 1 || quantity > kMaxLineQuantity)
        return errorResult(QStringLiteral("شناسه قلم یا تعداد معتبر نیست."));
    const QString userId = rubikaUserId.trimmed();
    QSqlQuery line(m_context.connection);
    // The joins let a line be found only in an active cart of this customer. A missing variant
    // becomes 0, the value add also passes to the stock lookup for the base item.
    if (!runQuery(line,
                  QStringLiteral("SELECT i.product_id,COALESCE(i.variant_id,0),p.product_type "
                                 "FROM shop_cart_items i JOIN shop_carts c ON c.id=i.cart_id "
                                 "AND c.status='active' JOIN shop_customers cu ON cu.id=c.customer_id "
                                 "JOIN shop_products p ON p.id=i.product_id "
                                 "WHERE i.id=? AND cu.rubika_user_id=?"),
                  {cartItemId, userId}) ||
        !line.next())
        return errorResult(QStringLiteral("قلم سبد خرید پیدا نشد."));
    const qint64 productId = line.value(0).toLongLong();
    const qint64 variantId = line.value(1).toLongLong();
    const bool physical = line.value(2).toString() == QLatin1String("physical");
    line.finish();
    // The new quantity replaces the old one, so it is compared with the stock on its own: with 5
    // available, 5 passes and 6 is refused, whatever the line held before.
    if (physical) {
        StockHolds::StockRow row;
        QString error;
        if (!StockHolds::stockRow(m_context.connection, productId, variantId, &row, &error) || row.id <= 0 ||
            row.available < quantity)
            return errorResult(QStringLiteral("موجودی کافی نیست."));
    }
    QSqlQuery store(m_context.connection);
    // The line id alone is enough here, because the query above has tied it to this customer's
    // active cart.
    if (!runQuery(store, QStringLiteral("UPDATE shop_cart_items SET quantity=? WHERE id=?"), {quantity, cartItemId}))
        return errorResult(QStringLiteral("تغییر تعداد ناموفق بود: ") + sqlErrorText(store));
    return view(userId);
}

// Deletes one line in a single statement that carries the ownership test itself, so no lookup is
// needed before it.
QJsonObject Cart::remove(const QString &rubikaUserId, int cartItemId)
{
    const QString userId = rubikaUserId.trimmed();
    QSqlQuery remove(m_context.connection);
    if (!runQuery(remove,
                  QStringLiteral("DELETE FROM shop_cart_items WHERE id=? AND cart_id IN ("
                                 "SELECT c.id FROM shop_carts c JOIN shop_customers cu "
                                 "ON cu.id=c.customer_id WHERE c.status='active' AND cu.rubika_user_id=?)"),
                  {cartItemId, userId}))
        return errorResult(QStringLiteral("حذف قلم سبد خرید ناموفق بود: ") + sqlErrorText(remove));
    // A delete that matches nothing still succeeds as a query. The row count tells that the line
    // is unknown, belongs to another customer or lies in a cart that is no longer active.
    if (remove.numRowsAffected() < 1)
        return errorResult(QStringLiteral("قلم سبد خرید پیدا نشد."));
    return view(userId);
}

// Stores the chat of a customer who already exists; it creates no customer. Only ids that begin
// with "b0" are accepted. The result reports whether the query ran, so it does not show whether a
// customer row matched.
bool Cart::setChatId(const QString &rubikaUserId, const QString &chatId)
{
    const QString userId = rubikaUserId.trimmed();
    const QString chat = chatId.trimmed();
    if (userId.isEmpty() || chat.isEmpty() || !chat.startsWith(QLatin1String("b0")) || !m_context.isOpen())
        return false;
    QSqlQuery query(m_context.connection);
    return runQuery(query,
                    QStringLiteral("UPDATE shop_customers SET rubika_chat_id=?,updated_at=? "
                                   "WHERE rubika_user_id=?"),
                    {chat, m_context.nowSecs(), userId});
}

} // namespace Shop
