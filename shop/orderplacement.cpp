/*
 * Placing an order fills one draft in fixed steps: find the cart, price its lines, check stock and
 * pick commissions, add shipping, write the order, write its lines with their stock holds, and
 * close the cart. Each step relies on fields set by the earlier ones and answers an error text,
 * and the first non-empty text stops the chain before the commit. The idempotency key is looked up
 * before the transaction and again inside it, so a repeated request gets the order already made.
 * Amounts are whole 64-bit integers, checked against the maximum before they are multiplied or
 * summed.
 */
#include "orderplacement.h"

#include "database/botsupport.h"
#include "shopcontext.h"
#include "stockholds.h"

#include <QJsonDocument>
#include <QList>
#include <QMap>
#include <QSqlQuery>
#include <QUuid>
#include <limits>

namespace Shop {

namespace {

// Limits are tested by dividing or subtracting from this maximum before the arithmetic is done,
// because signed overflow is undefined in C++ and couldn't be detected afterwards.
constexpr qint64 kMaxOrderMoney = std::numeric_limits<qint64>::max();

// One cart line on its way to an order item. priceLines fills the catalogue and money fields;
// stockAndCommissions later adds rateBps, commission and, for physical lines, inventoryId.
struct Line
{
    qint64 productId = 0;
    qint64 variantId = 0;
    qint64 sellerId = 0;
    qint64 categoryId = 0;
    qint64 quantity = 0;
    QString title;
    QString sku;
    QString type;
    QString shippingMode;
    qint64 unitPrice = 0;
    // An invalid QVariant means the cost is unknown and is bound as NULL, which keeps it apart
    // from a cost of 0.
    QVariant unitCost;
    qint64 lineTotal = 0;
    // Basis points from 0 to 10000, where 250 is 2.5 percent.
    int rateBps = 0;
    qint64 commission = 0;
    qint64 inventoryId = 0;
    // Decides whether a line needs an address, a stock row, a hold and shipping; a line of another
    // type skips all four.
    bool physical() const { return type == QLatin1String("physical"); }
};

// Running totals of one seller while the lines are written. A subOrderId of 0 means that seller's
// sub-order row has not been inserted yet.
struct SellerSums
{
    qint64 subOrderId = 0;
    qint64 subtotal = 0;
    qint64 commission = 0;
};

QString trimmedText(const QJsonObject &object, const char *key)
{
    return textOf(object.value(QLatin1String(key))).trimmed();
}

QString newOrderNumber()
{
    // The first 12 characters of a UUID are eight hex digits, a dash and three more, giving the
    // shape KV-1B9D6BCD-BBF: eleven random digits, short enough to read out.
    return QStringLiteral("KV-") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(12).toUpper();
}

} // namespace

qint64 OrderPlacement::commissionOf(qint64 lineTotal, int rateBps)
{
    // Splitting the total keeps the products small for rates from 0 to 10000. For 123456 at 250:
    // 12 x 250 = 3000, plus 3456 x 250 / 10000 = 86, gives 3086, the same as rounding 3086.4 down.
    return (lineTotal / 10000) * rateBps + ((lineTotal % 10000) * rateBps) / 10000;
}

// Lengths are measured after trimming. The postal code may be empty but not longer than 20; name,
// phone and street are required.
bool OrderPlacement::addressIsComplete(const QJsonObject &address)
{
    const QString name = trimmedText(address, "recipientName");
    const QString phone = trimmedText(address, "phone");
    const QString postal = trimmedText(address, "postalCode");
    const QString street = trimmedText(address, "addressText");
    return !name.isEmpty() && name.size() <= 120 && !phone.isEmpty() && phone.size() <= 32 && postal.size() <= 20 &&
           !street.isEmpty() && street.size() <= 1000;
}

QJsonObject OrderPlacement::replay(const QString &userId, const QString &key)
{
    // An empty object means both that no such order exists and that the lookup failed; place then
    // carries on as for a new order. Matching the customer as well as the key keeps one customer
    // from being shown another's order under an equal key.
    QSqlQuery query(m_context.connection);
    if (!runQuery(query,
                  QStringLiteral("SELECT o.id,o.order_number,o.status,o.total_amount,o.currency_code "
                                 "FROM shop_orders o JOIN shop_customers c ON c.id=o.customer_id "
                                 "WHERE o.idempotency_key=? AND c.rubika_user_id=? AND EXISTS("
                                 "SELECT 1 FROM shop_sub_orders so WHERE so.order_id=o.id "
                                 "AND so.seller_id=?)"),
                  {key, userId, m_context.localStoreSellerId()}) ||
        !query.next())
        return {};
    // Status and total are the order's present ones, so a replay may report a later status than
    // pending_payment. Unlike a new order's answer, it has no shippingAmount or reservedUntil.
    return QJsonObject{{QStringLiteral("ok"), true},
                       {QStringLiteral("orderId"), query.value(0).toLongLong()},
                       {QStringLiteral("orderNumber"), query.value(1).toString()},
                       {QStringLiteral("status"), query.value(2).toString()},
                       {QStringLiteral("totalAmount"), query.value(3).toLongLong()},
                       {QStringLiteral("currencyCode"), query.value(4).toString()},
                       {QStringLiteral("existing"), true}};
}

namespace {

// An order as it is made, step by step, inside the placement's transaction.
struct Draft
{
    QString userId;
    qint64 customerId = 0;
    qint64 cartId = 0;
    QString currency;
    QList<Line> lines;
    qint64 subtotal = 0;
    bool anyPhysical = false;
    qint64 shipping = 0;
    qint64 total = 0;
    // One clock reading shared by the commission rules' validity, the row timestamps and the start
    // of the hold, so they can't disagree within an order.
    qint64 now = 0;
    qint64 holdEnd = 0;
    QString orderNumber;
    qint64 orderId = 0;
};

// Each step answers the failure's text, or nothing when it went through.

// The customer and the customer's open cart.
QString findCart(const QSqlDatabase &db, Draft &draft)
{
    QSqlQuery customer(db);
    if (!runQuery(customer, QStringLiteral("SELECT id FROM shop_customers WHERE rubika_user_id=?"), {draft.userId}) ||
        !customer.next())
        return QStringLiteral("مشتری ثبت\u200cشده\u200cای با این شناسه پیدا نشد.");
    draft.customerId = customer.value(0).toLongLong();
    customer.finish();

    // With several active carts the one with the lowest id is taken. Its currency becomes the
    // order's currency, which priceLines then demands of each product.
    QSqlQuery cart(db);
    if (!runQuery(cart,
                  QStringLiteral("SELECT id,currency_code FROM shop_carts WHERE customer_id=? "
                                 "AND status='active' ORDER BY id LIMIT 1"),
                  {draft.customerId}) ||
        !cart.next())
        return QStringLiteral("سبد خرید فعالی وجود ندارد.");
    draft.cartId = cart.value(0).toLongLong();
    draft.currency = cart.value(1).toString();
    cart.finish();
    return {};
}

// The cart's lines priced from the catalogue as it is now: every product still on sale from
// an approved seller, in the cart's currency, the totals within the money range, and an
// address a delivery can use where a line is physical.
QString priceLines(const QSqlDatabase &db, const QJsonObject &addressSnapshot, Draft &draft)
{
    // The LEFT JOIN keeps lines without a variant: their variant id reads as 0 and their price
    // delta as 0. Sorting by seller keeps one seller's lines together.
    QSqlQuery rows(db);
    if (!runQuery(rows,
                  QStringLiteral("SELECT i.product_id,COALESCE(i.variant_id,0),i.quantity,p.status,"
                                 "s.status,v.is_active,p.currency_code,p.price_amount,"
                                 "COALESCE(v.price_delta,0),p.seller_id,COALESCE(p.category_id,0),"
                                 "p.title,p.sku,p.product_type,s.shipping_mode,p.cost_amount "
                                 "FROM shop_cart_items i JOIN shop_products p ON p.id=i.product_id "
                                 "JOIN shop_sellers s ON s.id=p.seller_id "
                                 "LEFT JOIN shop_product_variants v ON v.id=i.variant_id "
                                 "WHERE i.cart_id=? ORDER BY p.seller_id,i.id"),
                  {draft.cartId}))
        return QStringLiteral("خواندن اقلام سبد ناموفق بود: ") + sqlErrorText(rows);
    while (rows.next()) {
        Line line;
        line.productId = rows.value(0).toLongLong();
        line.variantId = rows.value(1).toLongLong();
        line.quantity = rows.value(2).toLongLong();
        if (rows.value(3).toString() != QLatin1String("published") ||
            rows.value(4).toString() != QLatin1String("approved"))
            return QStringLiteral("یکی از محصولات سبد دیگر قابل سفارش نیست.");
        // is_active is NULL for a line without a variant, so it is tested only where a variant is
        // named. A variant row that no longer exists also reads as NULL, hence 0, and is refused.
        if (line.variantId > 0 && rows.value(5).toInt() != 1)
            return QStringLiteral("تنوع یکی از محصولات غیرفعال شده است.");
        if (rows.value(6).toString() != draft.currency)
            return QStringLiteral("واحد پول اقلام سبد یکسان نیست.");
        // The variant's delta may be negative: a price of 250000 with a delta of -20000 gives
        // 230000, and a quantity of 3 makes a line total of 690000. A sum below zero is refused,
        // while a free item passes.
        line.unitPrice = rows.value(7).toLongLong() + rows.value(8).toLongLong();
        // Dividing the maximum by the price tests the product before it is computed; the price > 0
        // test guards against dividing by zero.
        if (line.unitPrice < 0 || line.quantity < 1 ||
            (line.unitPrice > 0 && line.quantity > kMaxOrderMoney / line.unitPrice))
            return QStringLiteral("مبلغ یکی از اقلام معتبر نیست.");
        line.lineTotal = line.unitPrice * line.quantity;
        // Compares with the room left under the maximum, so the addition below can't overflow.
        if (line.lineTotal > kMaxOrderMoney - draft.subtotal)
            return QStringLiteral("مجموع سفارش بیش از حد مجاز است.");
        draft.subtotal += line.lineTotal;
        line.sellerId = rows.value(9).toLongLong();
        line.categoryId = rows.value(10).toLongLong();
        line.title = rows.value(11).toString();
        line.sku = rows.value(12).toString();
        line.type = rows.value(13).toString();
        line.shippingMode = rows.value(14).toString();
        // A missing cost stays NULL; the driver's own null value would be stored as text.
        line.unitCost = rows.value(15).isNull() ? QVariant() : QVariant(rows.value(15).toLongLong());
        // The address is checked only when a physical line turns up, so a purely digital cart goes
        // through with an empty address.
        if (line.physical() && !OrderPlacement::addressIsComplete(addressSnapshot))
            return QStringLiteral("نام گیرنده، تلفن یا نشانی سفارش معتبر نیست یا طول آن بیش از حد مجاز است.");
        draft.lines.append(line);
    }
    // Checked before the emptiness test, since a failed read could otherwise be reported as an
    // empty cart.
    if (BotSql::stepFailed(rows))
        return QStringLiteral("خواندن اقلام سبد ناموفق بود: ") + sqlErrorText(rows);
    rows.finish();
    if (draft.lines.isEmpty())
        return QStringLiteral("سبد خرید خالی است.");
    return {};
}

// The stock row of each physical line, with enough free, and each line's commission by the
// most specific active rule (the seller's, the category's, else the global one).
QString stockAndCommissions(const QSqlDatabase &db, Draft &draft)
{
    // Prepared once and run again for each line with new values. A rule counts from valid_from
    // inclusive to valid_until exclusive. Scope outranks priority: a seller rule of priority 1
    // beats a category rule of priority 9, and equal priorities fall to the higher id.
    QSqlQuery rule(db);
    if (!rule.prepare(
            QStringLiteral("SELECT rate_bps FROM shop_commission_rules WHERE is_active=1 "
                           "AND (valid_from IS NULL OR valid_from<=?) AND (valid_until IS NULL OR valid_until>?) "
                           "AND ((scope='seller' AND scope_id=?) OR (scope='category' AND scope_id=?) "
                           "OR (scope='global' AND scope_id IS NULL)) "
                           "ORDER BY CASE scope WHEN 'seller' THEN 3 WHEN 'category' THEN 2 ELSE 1 END DESC,"
                           "priority DESC,id DESC LIMIT 1")))
        return QStringLiteral("محاسبه کمیسیون ناموفق بود: ") + sqlErrorText(rule);
    for (Line &line : draft.lines) {
        if (line.physical()) {
            draft.anyPhysical = true;
            // This looks at one line at a time and takes nothing. With 3 free, two lines of 2 from
            // the same stock row both pass here; the holds themselves are taken in writeLines,
            // where take can still answer NotAvailable.
            StockHolds::StockRow stock;
            QString error;
            if (!StockHolds::stockRow(db, line.productId, line.variantId, &stock, &error) || stock.id <= 0 ||
                stock.available < line.quantity)
                return QStringLiteral("موجودی یکی از محصولات کافی نیست.");
            line.inventoryId = stock.id;
        }
        if (!BotSql::runPrepared(rule, {draft.now, draft.now, line.sellerId, line.categoryId}))
            return QStringLiteral("محاسبه کمیسیون ناموفق بود: ") + sqlErrorText(rule);
        // No matching rule means no commission, and a stored rate outside 0 to 10000 is pulled to
        // the nearer end, as commissionOf needs. A failed read also yields no row, so the next
        // check tells the two apart.
        line.rateBps = rule.next() ? qBound(0, rule.value(0).toInt(), 10000) : 0;
        if (BotSql::stepFailed(rule))
            return QStringLiteral("محاسبه کمیسیون ناموفق بود: ") + sqlErrorText(rule);
        // Ends this line's result so the prepared statement can be run for the next line.
        rule.finish();
        line.commission = OrderPlacement::commissionOf(line.lineTotal, line.rateBps);
    }
    return {};
}

// The store's flat shipping for an order with a physical line, unless the subtotal reaches
// the free-shipping threshold; then the total.
QString addShipping(const QSqlDatabase &db, Draft &draft)
{
    // The profile row is required even for a digital order, which then keeps its shipping at 0.
    QSqlQuery policy(db);
    if (!runQuery(policy, QStringLiteral("SELECT shipping_flat_amount,shipping_free_threshold "
                                         "FROM shop_store_profile WHERE id=1")) ||
        !policy.next())
        return QStringLiteral("خواندن سیاست ارسال ناموفق بود.");
    if (draft.anyPhysical) {
        // A NULL threshold means shipping is never waived. With a flat amount of 50000 and a
        // threshold of 500000, a subtotal of 499999 pays 50000 and one of 500000 pays nothing. The
        // charge is made once per order, however many sellers it has.
        const bool hasThreshold = !policy.value(1).isNull();
        if (!hasThreshold || draft.subtotal < policy.value(1).toLongLong())
            draft.shipping = policy.value(0).toLongLong();
    }
    policy.finish();
    if (draft.shipping > kMaxOrderMoney - draft.subtotal)
        return QStringLiteral("مبلغ نهایی سفارش بیش از حد مجاز است.");
    draft.total = draft.subtotal + draft.shipping;
    return {};
}

// The order row, awaiting payment until the stock holds end.
QString writeOrder(const QSqlDatabase &db, const QString &key, const QJsonObject &addressSnapshot, Draft &draft)
{
    // The same end time goes into the order's payment_expires_at and into each stock hold, so the
    // payment time and the reservation run out together.
    draft.holdEnd = draft.now + StockHolds::kHoldSeconds;
    draft.orderNumber = newOrderNumber();
    QSqlQuery order(db);
    if (!runQuery(order,
                  QStringLiteral("INSERT INTO shop_orders(order_number,customer_id,status,subtotal_amount,"
                                 "discount_amount,shipping_amount,total_amount,currency_code,"
                                 "address_snapshot_json,idempotency_key,created_at,updated_at,"
                                 "payment_expires_at) VALUES(?,?,'pending_payment',?,0,?,?,?,?,?,?,?,?)"),
                  {draft.orderNumber, draft.customerId, draft.subtotal, draft.shipping, draft.total, draft.currency,
                   toCompactJson(addressSnapshot), key, draft.now, draft.now, draft.holdEnd}))
        return QStringLiteral("ثبت سفارش ناموفق بود: ") + sqlErrorText(order);
    // The sub-orders and the stock holds refer to this id, so the order row has to be written
    // before them.
    draft.orderId = order.lastInsertId().toLongLong();
    return {};
}

// One sub-order per seller with its lines and their sums, and the stock of every physical
// line held for the order.
QString writeLines(const QSqlDatabase &db, const Draft &draft)
{
    QMap<qint64, SellerSums> sellers;
    for (const Line &line : draft.lines) {
        // The map creates a zeroed entry at a seller's first line, and the reference lets the sums
        // below update it in place.
        SellerSums &sums = sellers[line.sellerId];
        if (sums.subOrderId == 0) {
            QSqlQuery sub(db);
            // The amounts start at 0 because the seller's sums are known only once all lines are
            // written; the last loop fills them in.
            if (!runQuery(sub,
                          QStringLiteral("INSERT INTO shop_sub_orders(order_id,seller_id,status,"
                                         "shipping_mode,subtotal_amount,commission_amount,"
                                         "seller_net_amount,created_at,updated_at) "
                                         "VALUES(?,?,'pending_payment',?,0,0,0,?,?)"),
                          {draft.orderId, line.sellerId, line.shippingMode, draft.now, draft.now}))
                return QStringLiteral("ایجاد سفارش فروشنده ناموفق بود: ") + sqlErrorText(sub);
            sums.subOrderId = sub.lastInsertId().toLongLong();
        }
        QSqlQuery item(db);
        // Title, SKU, type, price, cost and commission rate are copied into the item, so later
        // changes to the catalogue or the rules leave this order's figures alone. A variant id of
        // 0 is turned back into NULL.
        if (!runQuery(item,
                      QStringLiteral("INSERT INTO shop_order_items(sub_order_id,product_id,variant_id,"
                                     "product_title_snapshot,sku_snapshot,product_type_snapshot,"
                                     "unit_price_amount,quantity,line_total_amount,unit_cost_snapshot,"
                                     "commission_rate_bps,commission_amount) VALUES(?,?,?,?,?,?,?,?,?,?,?,?)"),
                      {sums.subOrderId, line.productId, line.variantId > 0 ? QVariant(line.variantId) : QVariant(),
                       line.title, line.sku, line.type, line.unitPrice, line.quantity, line.lineTotal, line.unitCost,
                       line.rateBps, line.commission}))
            return QStringLiteral("ثبت قلم سفارش ناموفق بود: ") + sqlErrorText(item);
        sums.subtotal += line.lineTotal;
        sums.commission += line.commission;
        if (line.physical()) {
            QString error;
            // Runs inside the placement's transaction: a hold refused on the third line fails the
            // whole order, including the two lines before it.
            switch (StockHolds::take(db, line.inventoryId, line.quantity, draft.orderId, draft.holdEnd, draft.now,
                                     &error)) {
            case StockHolds::Taken::Held:
                break;
            case StockHolds::Taken::NotAvailable:
                return QStringLiteral("رزرو موجودی انجام نشد؛ لطفاً سفارش را دوباره ثبت کنید.");
            case StockHolds::Taken::NotRecorded:
                return QStringLiteral("ثبت رزرو موقت موجودی ناموفق بود: ") + error;
            }
        }
    }
    // The net amount leaves shipping out: a subtotal of 690000 at 250 basis points has a
    // commission of 17250 and a net of 672750.
    for (auto it = sellers.cbegin(); it != sellers.cend(); ++it) {
        QSqlQuery sums(db);
        if (!runQuery(sums,
                      QStringLiteral("UPDATE shop_sub_orders SET subtotal_amount=?,commission_amount=?,"
                                     "seller_net_amount=? WHERE id=?"),
                      {it->subtotal, it->commission, it->subtotal - it->commission, it->subOrderId}))
            return QStringLiteral("به\u200cروزرسانی جمع سفارش فروشنده ناموفق بود: ") + sqlErrorText(sums);
    }
    return {};
}

// The cart becomes converted and the order is audited.
QString closeCart(Context &context, const Draft &draft)
{
    // findCart looks only for active carts, so a converted one can't be ordered again under a new
    // key.
    QSqlQuery converted(context.connection);
    if (!runQuery(converted, QStringLiteral("UPDATE shop_carts SET status='converted',updated_at=? WHERE id=?"),
                  {draft.now, draft.cartId}))
        return QStringLiteral("نهایی\u200cسازی سبد خرید ناموفق بود: ") + sqlErrorText(converted);
    // A failed audit entry fails the placement too, so no order is committed without its audit
    // record.
    if (!context.writeAudit(
            QStringLiteral("order_created"), QStringLiteral("order"), QString::number(draft.orderId), draft.userId,
            {{QStringLiteral("totalAmount"), draft.total}, {QStringLiteral("shippingAmount"), draft.shipping}}))
        return QStringLiteral("ثبت رویداد ممیزی سفارش ناموفق بود.");
    return {};
}

} // namespace

QJsonObject OrderPlacement::place(const QString &rubikaUserId, const QString &idempotencyKey,
                                  const QJsonObject &addressSnapshot)
{
    Draft draft;
    draft.userId = rubikaUserId.trimmed();
    const QString key = idempotencyKey.trimmed();
    // The key is required and limited to 160 characters after trimming; without one, a repeated
    // request could not be recognised.
    if (draft.userId.isEmpty() || key.isEmpty() || key.size() > 160)
        return errorResult(QStringLiteral("شناسه مشتری یا کلید یکتای سفارش معتبر نیست."));
    if (!m_context.isOpen())
        return errorResult(QStringLiteral("پایگاه داده فروشگاه باز نیست."));
    // Answers a plain repeat without taking the write lock. It has to come before findCart,
    // because the first placement converted the cart and a repeat would be told that no active
    // cart exists.
    const QJsonObject earlier = replay(draft.userId, key);
    if (!earlier.isEmpty())
        return earlier;

    const QSqlDatabase db = m_context.connection;
    // The write lock is taken before the cart, prices and stock are read, so no other writer can
    // change them between these checks and the inserts.
    BotSql::ImmediateTransaction transaction(db);
    if (!transaction.begin())
        return errorResult(QStringLiteral("شروع تراکنش ثبت سفارش ناموفق بود: ") + transaction.errorText());
    // Another placement with the same key may have committed while this one waited for the
    // write lock: it is the same order.
    const QJsonObject raced = replay(draft.userId, key);
    if (!raced.isEmpty())
        return raced;

    QString failure = findCart(db, draft);
    if (failure.isEmpty())
        failure = priceLines(db, addressSnapshot, draft);
    if (failure.isEmpty()) {
        // Read after any wait for the write lock, so waiting does not shorten the customer's
        // payment time.
        draft.now = m_context.nowSecs();
        failure = stockAndCommissions(db, draft);
    }
    if (failure.isEmpty())
        failure = addShipping(db, draft);
    if (failure.isEmpty())
        failure = writeOrder(db, key, addressSnapshot, draft);
    if (failure.isEmpty())
        failure = writeLines(db, draft);
    if (failure.isEmpty())
        failure = closeCart(m_context, draft);
    // Returns without a commit, so whatever the earlier steps wrote must not outlive the
    // transaction object. A new step belongs in the chain above this check, with its failure
    // returned as text.
    if (!failure.isEmpty())
        return errorResult(failure);
    if (!transaction.commit())
        return errorResult(QStringLiteral("ثبت نهایی سفارش ناموفق بود: ") + transaction.errorText());
    // Built only after the commit succeeded, so a caller never gets the id of an order that wasn't
    // stored. existing:false is what makes newOrderId return the id for the operator's notice.
    return QJsonObject{{QStringLiteral("ok"), true},
                       {QStringLiteral("orderId"), draft.orderId},
                       {QStringLiteral("orderNumber"), draft.orderNumber},
                       {QStringLiteral("status"), QStringLiteral("pending_payment")},
                       {QStringLiteral("totalAmount"), draft.total},
                       {QStringLiteral("shippingAmount"), draft.shipping},
                       {QStringLiteral("currencyCode"), draft.currency},
                       {QStringLiteral("reservedUntil"), draft.holdEnd},
                       {QStringLiteral("existing"), false}};
}

} // namespace Shop
