#include "dashboard.h"

#include "base/clock.h"
#include "shopframe.h"

#include <QHash>
#include <QSqlQuery>

namespace Shop {

namespace {

#define LOCAL_ORDER "EXISTS(SELECT 1 FROM shop_sub_orders so WHERE so.order_id=o.id AND so.seller_id=?)"
#define PAID_TIME "COALESCE(p.verified_at,p.created_at)"
#define SOLD "o.status IN ('paid','processing','shipped','completed')"

const char kProfitNote[] = "سود ناخالص پس از تخصیص تخفیف سفارش، بهای تمام\u200cشده ثبت\u200cشده، کمیسیون و "
                           "بازپرداخت\u200cهای انجام\u200cشده محاسبه شده است؛ هزینه\u200cهای عملیاتی و هزینه ارسال در "
                           "آن نیست. سفارش\u200cهای قدیمی یا کالاهای فاقد بهای تمام\u200cشده از محاسبه سود همان واحد "
                           "پول خارج می\u200cشوند.";

} // namespace

QJsonObject Dashboard::report(int days)
{
    if (!m_context.adminSessionActive())
        return errorResult(adminReadRefusal());
    if (!m_context.isOpen())
        return errorResult(QStringLiteral("پایگاه داده فروشگاه در دسترس نیست."));
    const int seller = m_context.localStoreSellerId();
    if (seller <= 0)
        return errorResult(QStringLiteral("فروشگاه محلی معتبر پیدا نشد."));

    const qint64 now = Clock::system()->nowSecs();
    days = qBound(1, days, 365);
    const qint64 since = now - qint64(days) * 86400;
    QJsonObject report{{QStringLiteral("ok"), true},
                       {QStringLiteral("days"), days},
                       {QStringLiteral("generatedAt"), now},
                       {QStringLiteral("since"), since}};

    struct Counter
    {
        const char *key;
        const char *sql;
        bool windowed;
    };
    const Counter counters[] = {
        {"ordersTotal", "SELECT COUNT(*) FROM shop_orders o WHERE o.created_at>=? AND o.created_at<=? AND " LOCAL_ORDER,
         true},
        {"ordersPendingPayment", "SELECT COUNT(*) FROM shop_orders o WHERE o.status='pending_payment' AND " LOCAL_ORDER,
         false},
        {"ordersToProcess",
         "SELECT COUNT(*) FROM shop_orders o WHERE o.status IN ('paid','processing','shipped') AND " LOCAL_ORDER,
         false},
        {"customersTotal", "SELECT COUNT(DISTINCT o.customer_id) FROM shop_orders o WHERE " LOCAL_ORDER, false},
        {"productsPublished", "SELECT COUNT(*) FROM shop_products WHERE status='published' AND seller_id=?", false},
        {"receiptsPending",
         "SELECT COUNT(*) FROM shop_payment_receipts r JOIN shop_payments p ON p.id=r.payment_id "
         "JOIN shop_orders o ON o.id=p.order_id WHERE r.review_status='pending' AND " LOCAL_ORDER,
         false},
        {"lowStockCount",
         "SELECT COUNT(*) FROM shop_products p WHERE p.product_type='physical' AND p.seller_id=? AND "
         "(NOT EXISTS(SELECT 1 FROM shop_inventory i WHERE i.product_id=p.id) OR EXISTS(SELECT 1 "
         "FROM shop_inventory i WHERE i.product_id=p.id AND i.on_hand_qty-i.reserved_qty<=5))",
         false},
        {"outOfStockCount",
         "SELECT COUNT(*) FROM shop_products p WHERE p.product_type='physical' AND p.seller_id=? AND "
         "(NOT EXISTS(SELECT 1 FROM shop_inventory i WHERE i.product_id=p.id) OR EXISTS(SELECT 1 "
         "FROM shop_inventory i WHERE i.product_id=p.id AND i.on_hand_qty-i.reserved_qty<=0))",
         false},
    };
    for (const Counter &counter : counters) {
        QSqlQuery query(m_context.connection);
        const QVariantList values = counter.windowed ? QVariantList{since, now, seller} : QVariantList{seller};
        if (!runQuery(query, QString::fromUtf8(counter.sql), values) || !query.next())
            return errorResult(QStringLiteral("محاسبه شاخص\u200cهای داشبورد ناموفق بود: ") + sqlErrorText(query));
        report.insert(QLatin1String(counter.key), query.value(0).toLongLong());
    }

    // Runs one grouped query; false (with the failure answer in *failure) when it fails.
    const auto grouped = [&](const char *sql, const QVariantList &values, const QString &message, QJsonObject *failure,
                             const auto &row) {
        QSqlQuery query(m_context.connection);
        if (!runQuery(query, QString::fromUtf8(sql), values)) {
            *failure = errorResult(message + sqlErrorText(query));
            return false;
        }
        while (query.next())
            row(query);
        return true;
    };
    QJsonObject failure;

    QJsonArray currencyTotals;
    if (!grouped("SELECT p.currency_code,SUM(p.amount),SUM(COALESCE((SELECT SUM(r.amount) FROM "
                 "shop_refunds r WHERE r.payment_id=p.id AND r.status='processed'),0)) "
                 "FROM shop_payments p JOIN shop_orders o ON o.id=p.order_id "
                 "WHERE p.status IN ('verified','refunded') AND " PAID_TIME ">=? AND " PAID_TIME "<=? AND " LOCAL_ORDER
                 " GROUP BY p.currency_code ORDER BY p.currency_code ASC",
                 {since, now, seller}, QStringLiteral("گزارش مبالغ دریافتی ناموفق بود: "), &failure,
                 [&](const QSqlQuery &q) {
                     const qint64 gross = q.value(1).toLongLong();
                     const qint64 refunds = q.value(2).toLongLong();
                     currencyTotals.append(
                         QJsonObject{{QStringLiteral("currencyCode"), q.value(0).toString()},
                                     {QStringLiteral("grossCollected"), gross},
                                     {QStringLiteral("processedRefunds"), refunds},
                                     {QStringLiteral("netCollected"), qMax<qint64>(0, gross - refunds)}});
                 }))
        return failure;

    QJsonArray dailyRevenue;
    if (!grouped("SELECT p.currency_code,strftime('%Y-%m-%d',datetime(" PAID_TIME
                 ",'unixepoch','localtime')) AS day,SUM(p.amount) "
                 "FROM shop_payments p JOIN shop_orders o ON o.id=p.order_id "
                 "WHERE p.status IN ('verified','refunded') AND " PAID_TIME ">=? AND " PAID_TIME "<=? AND " LOCAL_ORDER
                 " GROUP BY day,p.currency_code ORDER BY day,p.currency_code",
                 {since, now, seller}, QStringLiteral("محاسبه روند روزانه فروش ناموفق بود: "), &failure,
                 [&](const QSqlQuery &q) {
                     dailyRevenue.append(QJsonObject{{QStringLiteral("currencyCode"), q.value(0).toString()},
                                                     {QStringLiteral("day"), q.value(1).toString()},
                                                     {QStringLiteral("amount"), q.value(2).toLongLong()}});
                 }))
        return failure;

    QJsonArray outstanding;
    if (!grouped("SELECT o.currency_code,SUM(o.total_amount),COUNT(*) FROM shop_orders o "
                 "WHERE o.status='pending_payment' AND " LOCAL_ORDER
                 " GROUP BY o.currency_code ORDER BY o.currency_code ASC",
                 {seller}, QStringLiteral("گزارش مطالبات پرداخت\u200cنشده ناموفق بود: "), &failure,
                 [&](const QSqlQuery &q) {
                     outstanding.append(QJsonObject{{QStringLiteral("currencyCode"), q.value(0).toString()},
                                                    {QStringLiteral("amount"), q.value(1).toLongLong()},
                                                    {QStringLiteral("orderCount"), q.value(2).toLongLong()}});
                 }))
        return failure;

    QJsonArray bestSellers;
    if (!grouped("SELECT oi.product_title_snapshot,oi.sku_snapshot,SUM(oi.quantity) AS qty,"
                 "SUM(oi.line_total_amount) AS sales,o.currency_code FROM shop_order_items oi "
                 "JOIN shop_sub_orders so ON so.id=oi.sub_order_id JOIN shop_orders o ON o.id=so.order_id "
                 "WHERE so.seller_id=? AND " SOLD " AND o.created_at>=? AND o.created_at<=? "
                 "GROUP BY oi.product_title_snapshot,oi.sku_snapshot,o.currency_code "
                 "ORDER BY qty DESC,sales DESC LIMIT 8",
                 {seller, since, now}, QStringLiteral("گزارش کالاهای پرفروش ناموفق بود: "), &failure,
                 [&](const QSqlQuery &q) {
                     bestSellers.append(QJsonObject{{QStringLiteral("title"), q.value(0).toString()},
                                                    {QStringLiteral("sku"), q.value(1).toString()},
                                                    {QStringLiteral("quantity"), q.value(2).toLongLong()},
                                                    {QStringLiteral("salesAmount"), q.value(3).toLongLong()},
                                                    {QStringLiteral("currencyCode"), q.value(4).toString()}});
                 }))
        return failure;

    QJsonArray stockAlerts;
    if (!grouped("SELECT p.title,p.sku,COALESCE(MIN(i.on_hand_qty-i.reserved_qty),0) AS free "
                 "FROM shop_products p LEFT JOIN shop_inventory i ON i.product_id=p.id "
                 "WHERE p.seller_id=? AND p.product_type='physical' GROUP BY p.id HAVING free<=5 "
                 "ORDER BY free ASC,p.title COLLATE NOCASE LIMIT 12",
                 {seller}, QStringLiteral("گزارش موجودی کم ناموفق بود: "), &failure, [&](const QSqlQuery &q) {
                     stockAlerts.append(QJsonObject{{QStringLiteral("title"), q.value(0).toString()},
                                                    {QStringLiteral("sku"), q.value(1).toString()},
                                                    {QStringLiteral("availableQuantity"), q.value(2).toInt()}});
                 }))
        return failure;

    QHash<QString, qint64> profitRefunds;
    if (!grouped("SELECT p.currency_code,SUM(r.amount) FROM shop_refunds r "
                 "JOIN shop_payments p ON p.id=r.payment_id JOIN shop_orders o ON o.id=p.order_id "
                 "WHERE r.status='processed' AND " SOLD " AND " PAID_TIME ">=? AND " PAID_TIME "<=? AND " LOCAL_ORDER
                 " GROUP BY p.currency_code",
                 {since, now, seller}, QStringLiteral("محاسبه بازپرداخت\u200cهای سود ناموفق بود: "), &failure,
                 [&](const QSqlQuery &q) { profitRefunds.insert(q.value(0).toString(), q.value(1).toLongLong()); }))
        return failure;

    QJsonArray grossProfit;
    bool allAvailable = true;
    if (!grouped(
            "SELECT o.currency_code,"
            "SUM(oi.line_total_amount-CASE WHEN o.subtotal_amount>0 THEN CAST(ROUND("
            "o.discount_amount*1.0*oi.line_total_amount/o.subtotal_amount) AS INTEGER) ELSE 0 END),"
            "SUM(COALESCE(oi.unit_cost_snapshot,0)*oi.quantity),SUM(oi.commission_amount),"
            "SUM(CASE WHEN oi.unit_cost_snapshot IS NULL THEN 1 ELSE 0 END) "
            "FROM shop_order_items oi JOIN shop_sub_orders so ON so.id=oi.sub_order_id "
            "JOIN shop_orders o ON o.id=so.order_id WHERE so.seller_id=? AND " SOLD " AND "
            // The orders paid in the window, found once through the payment time's index.
            "o.id IN (SELECT p.order_id FROM shop_payments p WHERE "
            "p.status IN ('verified','refunded') AND " PAID_TIME ">=? AND " PAID_TIME "<=?) "
            "GROUP BY o.currency_code ORDER BY o.currency_code",
            {seller, since, now}, QStringLiteral("محاسبه حاشیه سود ناموفق بود: "), &failure, [&](const QSqlQuery &q) {
                const QString currency = q.value(0).toString();
                const qint64 sales = q.value(1).toLongLong();
                const qint64 cost = q.value(2).toLongLong();
                const qint64 commissions = q.value(3).toLongLong();
                const qint64 missing = q.value(4).toLongLong();
                const qint64 refunds = profitRefunds.value(currency, 0);
                QJsonObject element{
                    {QStringLiteral("currencyCode"), currency},    {QStringLiteral("salesAfterDiscount"), sales},
                    {QStringLiteral("costOfGoods"), cost},         {QStringLiteral("commissions"), commissions},
                    {QStringLiteral("processedRefunds"), refunds}, {QStringLiteral("missingCostItemCount"), missing},
                    {QStringLiteral("available"), missing == 0}};
                if (missing == 0)
                    element.insert(QStringLiteral("grossProfit"), sales - refunds - commissions - cost);
                else
                    allAvailable = false;
                grossProfit.append(element);
            }))
        return failure;

    report.insert(QStringLiteral("currencyTotals"), currencyTotals);
    report.insert(QStringLiteral("dailyRevenue"), dailyRevenue);
    report.insert(QStringLiteral("outstandingTotals"), outstanding);
    report.insert(QStringLiteral("bestSellers"), bestSellers);
    report.insert(QStringLiteral("stockAlerts"), stockAlerts);
    report.insert(QStringLiteral("grossProfitTotals"), grossProfit);
    report.insert(QStringLiteral("profitAvailable"), !grossProfit.isEmpty() && allAvailable);
    report.insert(QStringLiteral("profitNote"), QString::fromUtf8(kProfitNote));
    return report;
}

} // namespace Shop
