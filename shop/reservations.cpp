/*
 * Releases overdue stock holds and expires unpaid orders in one immediate transaction. The holds
 * go back first through StockHolds::giveBack; then overdue orders without a live hold are marked
 * with their sub-orders. Open payments are found through expired orders and pending receipts
 * through expired payments, so these steps must keep their order. A failure in any step returns
 * before the commit, and the caller's list is filled only after it.
 */
#include "reservations.h"

#include "database/botsupport.h"
#include "shopcontext.h"
#include "stockholds.h"

#include <QSqlQuery>

namespace Shop {

namespace {

// The order (column ord) has a receipt under review: its payment is submitted and the
// receipt still pending.
QString awaitingReview(const char *ord)
{
    // ord is pasted into the SQL text, so it must be a fixed column name and not outside input.
    // For a reservation without an order the column is NULL, the EXISTS is false, and the hold can
    // be released.
    return QStringLiteral("EXISTS(SELECT 1 FROM shop_payments ap JOIN shop_payment_receipts ar "
                          "ON ar.payment_id=ap.id WHERE ap.order_id=%1 AND ap.status='submitted' "
                          "AND ar.review_status='pending')")
        .arg(QLatin1String(ord));
}

} // namespace

QJsonObject Reservations::expire(QList<Expired> *expired)
{
    if (!m_context.isOpen())
        return errorResult(QStringLiteral("پایگاه داده فروشگاه در دسترس نیست."));
    const QSqlDatabase db = m_context.connection;
    BotSql::ImmediateTransaction transaction(db);
    if (!transaction.begin())
        return errorResult(QStringLiteral("شروع تراکنش آزادسازی رزروها ناموفق بود."));
    const qint64 now = m_context.nowSecs();

    struct Held
    {
        qint64 id;
        qint64 inventoryId;
        qint64 quantity;
        // 0 when the reservation belongs to no order.
        qint64 orderId;
    };
    // The rows are copied out and the query closed before anything changes, so giveBack does not
    // alter the table while it is being read.
    QList<Held> due;
    {
        QSqlQuery query(db);
        if (!runQuery(query,
                      QStringLiteral("SELECT r.id,r.inventory_id,r.quantity,COALESCE(r.order_id,0) "
                                     "FROM shop_stock_reservations r WHERE r.status='active' "
                                     "AND r.expires_at<=? AND NOT ") +
                          awaitingReview("r.order_id"),
                      {now}))
            return errorResult(QStringLiteral("خواندن رزروهای منقضی ناموفق بود: ") + sqlErrorText(query));
        while (query.next())
            due.append({query.value(0).toLongLong(), query.value(1).toLongLong(), query.value(2).toLongLong(),
                        query.value(3).toLongLong()});
        // A read that broke off would look like a shorter list, so the sweep stops instead of
        // working on part of the holds.
        if (BotSql::stepFailed(query))
            return errorResult(QStringLiteral("خواندن رزروهای منقضی ناموفق بود: ") + sqlErrorText(query));
    }
    for (const Held &held : due) {
        // The first hold that cannot be given back ends the whole sweep. Holds returned earlier in
        // the loop are not committed either, so stock and reservations stay in step.
        switch (StockHolds::giveBack(db, held.id, held.inventoryId, held.quantity, held.orderId,
                                     QStringLiteral("expired"), QStringLiteral("انقضای رزرو پرداخت"), now)) {
        case StockHolds::Returned::Done:
            break;
        case StockHolds::Returned::BookMismatch:
            return errorResult(QStringLiteral("موجودی رزروشده با دفتر رزروها سازگار نیست؛ آزادسازی متوقف شد."));
        case StockHolds::Returned::NotMarked:
            return errorResult(QStringLiteral("ثبت انقضای رزرو ناموفق بود."));
        case StockHolds::Returned::NotJournalled:
            return errorResult(QStringLiteral("ثبت گردش آزادسازی موجودی ناموفق بود."));
        }
    }

    // Orders whose payment time is over: unpaid ones holding no live reservation, and those
    // whose receipt was rejected and that took no new receipt in the time given to send one.
    const qint64 later = m_context.nowSecs();
    QList<Expired> orders;
    {
        QSqlQuery query(db);
        // An order without its own deadline gets one of kHoldSeconds after its creation. Both
        // values bound are the present time. With a deadline of 1,000 and a hold until 1,200, the
        // order stays at 1,100 because the hold is live, and can expire at 1,200, since a hold
        // counts as live only while its end is later than now.
        if (!runQuery(query,
                      QStringLiteral("SELECT o.id,o.order_number,COALESCE(c.rubika_chat_id,'') "
                                     "FROM shop_orders o LEFT JOIN shop_customers c ON c.id=o.customer_id "
                                     "WHERE o.status IN ('pending_payment','payment_failed') "
                                     "AND COALESCE(o.payment_expires_at,o.created_at+%1)<=? "
                                     "AND NOT EXISTS(SELECT 1 FROM shop_stock_reservations r "
                                     "WHERE r.order_id=o.id AND r.status='active' AND r.expires_at>?) "
                                     "AND NOT ")
                              .arg(StockHolds::kHoldSeconds) +
                          awaitingReview("o.id") + QStringLiteral(" ORDER BY o.id"),
                      {later, later}))
            return errorResult(QStringLiteral("به\u200cروزرسانی سفارش\u200cهای منقضی ناموفق بود."));
        while (query.next())
            orders.append({query.value(0).toLongLong(), query.value(1).toString(), query.value(2).toString()});
        if (BotSql::stepFailed(query))
            return errorResult(QStringLiteral("به\u200cروزرسانی سفارش\u200cهای منقضی ناموفق بود."));
    }
    for (const Expired &order : orders) {
        QSqlQuery update(db);
        if (!runQuery(update, QStringLiteral("UPDATE shop_orders SET status='expired',updated_at=? WHERE id=?"),
                      {later, order.orderId}))
            return errorResult(QStringLiteral("به\u200cروزرسانی سفارش\u200cهای منقضی ناموفق بود."));
        // The sub-orders follow, so that no list by seller shows an expired order as unpaid.
        QSqlQuery subs(db);
        // Only unpaid sub-orders change; one in any other status keeps it.
        if (!runQuery(subs,
                      QStringLiteral("UPDATE shop_sub_orders SET status='expired',updated_at=? "
                                     "WHERE order_id=? AND status IN ('pending_payment','payment_failed')"),
                      {later, order.orderId}))
            return errorResult(QStringLiteral("به\u200cروزرسانی سفارش\u200cهای منقضی ناموفق بود."));
    }
    QSqlQuery payments(db);
    // Looks at all expired orders, not just those of this sweep, so a payment left open under an
    // order expired earlier is closed too. A submitted payment can be among them when it has no
    // pending receipt, since awaitingReview needs both.
    if (!runQuery(payments, QStringLiteral("UPDATE shop_payments SET status='expired' "
                                           "WHERE status IN ('created','pending','submitted') AND order_id IN "
                                           "(SELECT id FROM shop_orders WHERE status='expired')")))
        return errorResult(QStringLiteral("به\u200cروزرسانی پرداخت\u200cهای منقضی ناموفق بود."));
    QSqlQuery receipts(db);
    // Must run after the payments are marked, because it finds the receipts through them.
    if (!runQuery(receipts,
                  QStringLiteral("UPDATE shop_payment_receipts SET review_status='rejected',"
                                 "reviewed_by='system',review_note=?,reviewed_at=? "
                                 "WHERE review_status='pending' AND payment_id IN "
                                 "(SELECT id FROM shop_payments WHERE status='expired')"),
                  {QStringLiteral("مهلت رزرو موجودی پایان یافت"), later}))
        return errorResult(QStringLiteral("به\u200cروزرسانی رسیدهای پرداخت منقضی ناموفق بود."));
    if (!transaction.commit())
        return errorResult(QStringLiteral("ثبت آزادسازی رزروها ناموفق بود."));
    // Appended, so entries the caller already had in the list stay.
    if (expired)
        expired->append(orders);
    // expiredCount counts reservations and expiredOrders counts orders: one order with three
    // overdue holds gives 3 and 1.
    return QJsonObject{{QStringLiteral("ok"), true},
                       {QStringLiteral("expiredCount"), qint64(due.size())},
                       {QStringLiteral("expiredOrders"), qint64(orders.size())}};
}

} // namespace Shop
