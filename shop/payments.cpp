/*
 * Takes a manual payment from request to submitted receipt, keeping its state in the database
 * rather than in the object. createManual() inserts a 'created' payment for an order,
 * latestPending() finds the one a customer can answer, and submitReceipt() stores a receipt and
 * turns the payment 'submitted'. If the order had gone to 'payment_failed', submitReceipt() also
 * takes its stock again and reopens it within the same transaction. Payment and order lookups go
 * through kLocalScope, so orders without a sub-order of the local seller look as if they did not
 * exist. receiptLocalPath() stands apart and reads only the file system.
 */
#include "payments.h"

#include "database/botsupport.h"
#include "shopcontext.h"
#include "stockholds.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUrl>

namespace Shop {

namespace {

// The payments of local-store orders (alias pay, its order ord).
const char kLocalScope[] = "EXISTS(SELECT 1 FROM shop_sub_orders lso WHERE lso.order_id=ord.id AND lso.seller_id=?)";

// Shared by the two cases in submitReceipt() where time has run out: an order already marked
// 'expired', and a 'payment_failed' order whose deadline has passed.
QString refusedForNewOrder()
{
    return QStringLiteral("مهلت ارسال رسید جدید برای این سفارش پایان یافته است؛ لطفاً سفارش جدیدی ثبت کنید.");
}

} // namespace

bool Payments::isPrivateStorageKey(const QString &key)
{
    // The class of allowed characters has no slash, backslash, colon or percent sign, and a dot
    // may appear once, before the extension. "receipt_0001.jpg" passes, with exactly 12 characters
    // before the dot, while "../receipt_0001" fails at its first character. receiptLocalPath()
    // relies on this when it appends the key to a folder.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{12,160}(\\.[A-Za-z0-9]{2,8})?$"));
    return pattern.match(key).hasMatch();
}

QString Payments::receiptFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/private_receipts");
}

// Makes a payment request that can be repeated: the key is looked up first, and only an unknown
// key leads to a new row. A caller that lost the first answer can send the same key again and
// receives the payment already made.
QJsonObject Payments::createManual(int orderId, const QString &idempotencyKey)
{
    // Trimmed before the length check, the lookup and the insert, so the same key with stray
    // spaces around it still finds the earlier payment.
    const QString key = idempotencyKey.trimmed();
    if (orderId < 1 || key.isEmpty() || key.size() > 160)
        return errorResult(QStringLiteral("شناسه سفارش یا کلید یکتای پرداخت معتبر نیست."));
    const int sellerId = m_context.localStoreSellerId();
    const QSqlDatabase db = m_context.connection;
    {
        // This lookup comes before the order's status is examined. A repeated request therefore
        // still gets its payment back after the order has left 'pending_payment', where a check of
        // the order first would refuse it.
        QSqlQuery earlier(db);
        if (runQuery(earlier,
                     QStringLiteral("SELECT pay.id,pay.order_id,pay.status,pay.amount,pay.currency_code "
                                    "FROM shop_payments pay JOIN shop_orders ord ON ord.id=pay.order_id "
                                    "WHERE pay.idempotency_key=? AND ") +
                         QLatin1String(kLocalScope),
                     {key, sellerId}) &&
            earlier.next()) {
            // A key belongs to one order. Returning the stored payment here would hand the caller
            // an amount and id that concern a different order.
            if (earlier.value(1).toLongLong() != orderId)
                return errorResult(QStringLiteral("کلید یکتای پرداخت قبلاً برای سفارش دیگری استفاده شده است."));
            // The values come from the stored payment, not from the order, so the answer shows the
            // amount fixed when the payment was made and the status it has reached since.
            return QJsonObject{{QStringLiteral("ok"), true},
                               {QStringLiteral("paymentId"), earlier.value(0).toLongLong()},
                               {QStringLiteral("amount"), earlier.value(3).toLongLong()},
                               {QStringLiteral("currencyCode"), earlier.value(4).toString()},
                               {QStringLiteral("status"), earlier.value(2).toString()},
                               {QStringLiteral("existing"), true}};
        }
    }
    QSqlQuery order(db);
    if (!runQuery(order,
                  QStringLiteral("SELECT ord.total_amount,ord.currency_code,ord.status FROM shop_orders ord "
                                 "WHERE ord.id=? AND ") +
                      QLatin1String(kLocalScope),
                  {orderId, sellerId}) ||
        !order.next())
        return errorResult(QStringLiteral("سفارش موردنظر پیدا نشد."));
    const qint64 total = order.value(0).toLongLong();
    const QString currency = order.value(1).toString();
    // The amount is taken from the order, never from the caller, and a total of zero or less is
    // refused because there would be nothing to pay.
    if (order.value(2).toString() != QLatin1String("pending_payment") || total <= 0)
        return errorResult(QStringLiteral("این سفارش در وضعیت مجاز برای پرداخت نیست."));
    // Ends the read before the insert, so the SELECT no longer holds its statement open on the
    // same connection.
    order.finish();
    QSqlQuery insert(db);
    if (!runQuery(insert,
                  QStringLiteral("INSERT INTO shop_payments(order_id,provider,status,amount,currency_code,"
                                 "idempotency_key,created_at) VALUES(?,'manual','created',?,?,?,?)"),
                  {orderId, total, currency, key, m_context.nowSecs()}))
        return errorResult(QStringLiteral("ایجاد درخواست پرداخت ناموفق بود: ") + sqlErrorText(insert));
    return QJsonObject{{QStringLiteral("ok"), true},
                       {QStringLiteral("paymentId"), insert.lastInsertId().toLongLong()},
                       {QStringLiteral("amount"), total},
                       {QStringLiteral("currencyCode"), currency},
                       {QStringLiteral("status"), QStringLiteral("created")},
                       {QStringLiteral("provider"), QStringLiteral("manual")},
                       {QStringLiteral("existing"), false}};
}

// Picks one payment by the highest id among those that can still take a receipt. With a 'created'
// payment 8 and a 'failed' payment 11, both on eligible orders, the answer is 11. A query failure
// and an empty result give the same refusal.
QJsonObject Payments::latestPending(const QString &rubikaUserId)
{
    const QString userId = rubikaUserId.trimmed();
    if (userId.isEmpty() || !m_context.isOpen())
        return errorResult(QStringLiteral("شناسه مشتری یا اتصال دیتابیس معتبر نیست."));
    // A payment whose receipt was rejected takes a new one while its order's time to send it
    // lasts; after that the customer is told to order again.
    QSqlQuery query(m_context.connection);
    // The bound values follow the question marks in the joined text: the time for
    // payment_expires_at, then the user id, then the seller id that kLocalScope expects. The
    // deadline is tested only for 'payment_failed' orders; one in 'pending_payment' is matched by
    // its status alone.
    if (!runQuery(query,
                  QStringLiteral("SELECT pay.id,pay.order_id,pay.amount,pay.currency_code,pay.status,"
                                 "ord.order_number FROM shop_payments pay "
                                 "JOIN shop_orders ord ON ord.id=pay.order_id "
                                 "JOIN shop_customers cu ON cu.id=ord.customer_id "
                                 "WHERE pay.provider='manual' AND pay.status IN ('created','failed') "
                                 "AND (ord.status='pending_payment' OR (ord.status='payment_failed' "
                                 "AND ord.payment_expires_at>?)) AND cu.rubika_user_id=? AND ") +
                      QLatin1String(kLocalScope) + QStringLiteral(" ORDER BY pay.id DESC LIMIT 1"),
                  {m_context.nowSecs(), userId, m_context.localStoreSellerId()}) ||
        !query.next())
        return errorResult(QStringLiteral("پرداخت در انتظار ارسال رسید برای شما پیدا نشد."));
    return QJsonObject{{QStringLiteral("ok"), true},
                       {QStringLiteral("paymentId"), query.value(0).toLongLong()},
                       {QStringLiteral("orderId"), query.value(1).toLongLong()},
                       {QStringLiteral("amount"), query.value(2).toLongLong()},
                       {QStringLiteral("currencyCode"), query.value(3).toString()},
                       {QStringLiteral("status"), query.value(4).toString()},
                       {QStringLiteral("orderNumber"), query.value(5).toString()}};
}

// Works in the order: check the input, load the payment, prove who owns it, check both statuses,
// reopen a failed order if needed, then write the receipt and the payment status. Each refusal
// after the transaction begins returns before commit(), which is reached only when the writes
// before it have succeeded.
QJsonObject Payments::submitReceipt(int paymentId, const QString &rubikaUserId, const QString &privateStorageKey)
{
    const QString userId = rubikaUserId.trimmed();
    const QString key = privateStorageKey.trimmed();
    if (paymentId < 1 || userId.isEmpty() || userId.size() > 128 || !isPrivateStorageKey(key))
        return errorResult(QStringLiteral("اطلاعات رسید معتبر نیست؛ کلید باید شناسه فایل خصوصی باشد، نه مسیر یا URL."));
    const QSqlDatabase db = m_context.connection;
    // Begun before the first read, so the statuses checked below and the updates that depend on
    // them belong to one transaction.
    BotSql::ImmediateTransaction transaction(db);
    if (!transaction.begin())
        return errorResult(QStringLiteral("شروع تراکنش ارسال رسید ناموفق بود: ") + transaction.errorText());
    // Read once, so the deadline test, the end of the stock hold and the stored timestamps all
    // refer to the same moment.
    const qint64 now = m_context.nowSecs();

    QSqlQuery payment(db);
    // A missing payment_expires_at is read as 0. For a 'payment_failed' order that counts as a
    // deadline long past, so no new receipt is taken without a recorded deadline.
    if (!runQuery(payment,
                  QStringLiteral("SELECT pay.status,ord.customer_id,ord.status,ord.id,"
                                 "COALESCE(ord.payment_expires_at,0) FROM shop_payments pay "
                                 "JOIN shop_orders ord ON ord.id=pay.order_id "
                                 "WHERE pay.id=? AND pay.provider='manual' AND ") +
                      QLatin1String(kLocalScope),
                  {paymentId, m_context.localStoreSellerId()}) ||
        !payment.next())
        return errorResult(QStringLiteral("درخواست پرداخت دستی پیدا نشد."));
    const QString paymentStatus = payment.value(0).toString();
    const qint64 customerId = payment.value(1).toLongLong();
    const QString orderStatus = payment.value(2).toString();
    const qint64 orderId = payment.value(3).toLongLong();
    const qint64 deadline = payment.value(4).toLongLong();
    payment.finish();
    // An order without a customer yields 0 here, because a NULL converts to 0. It is refused
    // before the ownership check, which would have nobody to compare with.
    if (customerId <= 0)
        return errorResult(QStringLiteral("مشتری سفارش معتبر نیست."));
    QSqlQuery customer(db);
    // A payment id alone proves nothing about the sender, so the user id stored for the order's
    // customer must equal the given one exactly. A failed query and an unknown customer end in the
    // same refusal.
    if (!runQuery(customer, QStringLiteral("SELECT rubika_user_id FROM shop_customers WHERE id=?"), {customerId}) ||
        !customer.next() || customer.value(0).toString() != userId)
        return errorResult(QStringLiteral("این پرداخت متعلق به کاربر فعلی نیست."));
    customer.finish();
    // A payment that is already 'submitted' stops here, so sending the receipt twice in a row does
    // not add a second row.
    if (paymentStatus != QLatin1String("created") && paymentStatus != QLatin1String("failed"))
        return errorResult(QStringLiteral("وضعیت پرداخت اجازه ارسال رسید جدید نمی\u200cدهد."));

    // The deadline itself is already too late: with a deadline of 1000, a receipt at 999 goes on
    // and one at 1000 is refused. latestPending() draws the line at the same place with its strict
    // comparison.
    if (orderStatus == QLatin1String("payment_failed")) {
        // A new receipt after a rejected one: the order is payable again while the time to
        // send it lasts, and its stock is held anew for the review.
        if (deadline <= now)
            return errorResult(refusedForNewOrder());
        // The same end time is given to the stock holds and later to payment_expires_at, so the
        // reopened order and its reserved goods run out together.
        const qint64 holdEnd = now + StockHolds::kHoldSeconds;
        QSqlQuery items(db);
        // Only physical items are held; an order made up of other types gives an empty list and is
        // reopened without touching stock. A missing variant is passed on as 0.
        if (!runQuery(items,
                      QStringLiteral("SELECT oi.product_id,COALESCE(oi.variant_id,0),oi.quantity "
                                     "FROM shop_order_items oi JOIN shop_sub_orders so ON so.id=oi.sub_order_id "
                                     "WHERE so.order_id=? AND oi.product_type_snapshot='physical' ORDER BY oi.id"),
                      {orderId}))
            return errorResult(QStringLiteral("ثبت رسید ناموفق بود: ") + sqlErrorText(items));
        struct Want
        {
            qint64 productId, variantId, quantity;
        };
        // The rows are copied out first, so the reading loop is over before StockHolds works on
        // the same connection.
        QList<Want> wanted;
        while (items.next())
            wanted.append({items.value(0).toLongLong(), items.value(1).toLongLong(), items.value(2).toLongLong()});
        // next() returns false both after the last row and when a step fails. Without this check a
        // read that broke off early would hold stock for just part of the order and still reopen
        // it.
        if (BotSql::stepFailed(items))
            return errorResult(QStringLiteral("ثبت رسید ناموفق بود: ") + sqlErrorText(items));
        for (const Want &want : wanted) {
            StockHolds::StockRow row;
            QString error;
            // A lookup that fails is reported with its own error text, whereas a lookup that works
            // but gives no positive row id counts as insufficient stock below.
            if (!StockHolds::stockRow(db, want.productId, want.variantId, &row, &error))
                return errorResult(QStringLiteral("ثبت رسید ناموفق بود: ") + error);
            // One item that cannot be held refuses the whole receipt. If the first of three is
            // held and the second is not, the return comes before commit(), so the first hold is
            // not committed either.
            if (row.id <= 0 ||
                StockHolds::take(db, row.id, want.quantity, orderId, holdEnd, now, &error) != StockHolds::Taken::Held)
                return errorResult(
                    QStringLiteral("موجودی کالاهای این سفارش دیگر کافی نیست؛ لطفاً سفارش جدیدی ثبت کنید."));
        }
        QSqlQuery reopen(db);
        // The status is repeated in the WHERE clause and exactly one changed row is required, so
        // the order is reopened only from 'payment_failed'.
        if (!runQuery(reopen,
                      QStringLiteral("UPDATE shop_orders SET status='pending_payment',payment_expires_at=?,"
                                     "updated_at=? WHERE id=? AND status='payment_failed'"),
                      {holdEnd, now, orderId}) ||
            reopen.numRowsAffected() != 1)
            return errorResult(QStringLiteral("سفارش در انتظار پرداخت نیست."));
        QSqlQuery subs(db);
        // Sub-orders in another status are left as they are. Unlike the order above, the number of
        // changed rows is not checked, so finding none to change is no error.
        if (!runQuery(subs,
                      QStringLiteral("UPDATE shop_sub_orders SET status='pending_payment',updated_at=? "
                                     "WHERE order_id=? AND status='payment_failed'"),
                      {now, orderId}))
            return errorResult(QStringLiteral("ثبت رسید ناموفق بود: ") + sqlErrorText(subs));
    } else if (orderStatus != QLatin1String("pending_payment")) {
        // An 'expired' order gets the advice to order again, since waiting or retrying will not
        // help; other statuses get the plain refusal.
        return errorResult(orderStatus == QLatin1String("expired") ? refusedForNewOrder()
                                                                   : QStringLiteral("سفارش در انتظار پرداخت نیست."));
    }

    QSqlQuery receipt(db);
    // Each accepted submission adds its own row, so receipts sent before a rejection stay next to
    // the new one under the same payment.
    if (!runQuery(receipt,
                  QStringLiteral("INSERT INTO shop_payment_receipts(payment_id,storage_key,submitted_by,"
                                 "submitted_at) VALUES(?,?,?,?)"),
                  {paymentId, key, userId, now}))
        return errorResult(QStringLiteral("ثبت رسید ناموفق بود: ") + sqlErrorText(receipt));
    const qint64 receiptId = receipt.lastInsertId().toLongLong();
    QSqlQuery submitted(db);
    // This takes the payment out of what latestPending() offers and makes the status check above
    // refuse further receipts until the status changes again.
    if (!runQuery(submitted, QStringLiteral("UPDATE shop_payments SET status='submitted' WHERE id=?"), {paymentId}))
        return errorResult(QStringLiteral("به\u200cروزرسانی وضعیت پرداخت ناموفق بود."));
    if (!transaction.commit())
        return errorResult(QStringLiteral("ثبت نهایی رسید ناموفق بود: ") + transaction.errorText());
    return QJsonObject{{QStringLiteral("ok"), true},
                       {QStringLiteral("receiptId"), receiptId},
                       {QStringLiteral("paymentId"), paymentId},
                       {QStringLiteral("status"), QStringLiteral("submitted")}};
}

// Turns a stored key into a URL in three steps, each giving an empty string on failure: operator
// session, form of the key, existence of the file. The caller cannot tell which of them failed.
QString Payments::receiptLocalPath(const QString &privateStorageKey)
{
    if (!m_context.adminSessionActive())
        return QString();
    const QString key = privateStorageKey.trimmed();
    // Must come before the key is joined to the folder. A key that passes has no separator, so the
    // resulting path names an entry directly inside receiptFolder().
    if (!isPrivateStorageKey(key))
        return QString();
    const QString path = receiptFolder() + QLatin1Char('/') + key;
    if (!QFileInfo::exists(path))
        return QString();
    // Encoding matters because the folder depends on the user's system: a space in it becomes %20,
    // which keeps the text a valid URL.
    return QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded());
}

} // namespace Shop
