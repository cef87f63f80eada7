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

    // Runs one statement and hands each row to row; false (with the failure answer in *failure)
    // when it fails.
    QJsonObject failure;
    const auto rows = [&](const char *sql, const QVariantList &values, const QString &message, const auto &row) {
        QSqlQuery query(m_context.connection);
        query.setForwardOnly(true);
        if (!runQuery(query, QString::fromUtf8(sql), values)) {
            failure = errorResult(message + sqlErrorText(query));
            return false;
        }
        while (query.next())
            row(query);
        if (query.lastError().isValid()) {
            failure = errorResult(message + sqlErrorText(query));
            return false;
        }
        return true;
    };
    const QString counterFailure = QStringLiteral("محاسبه شاخص\u200cهای داشبورد ناموفق بود: ");

    // The local orders, each read once: the order counters and the unpaid totals per currency.
    qint64 ordersTotal = 0, pendingPayment = 0, toProcess = 0;
    QJsonArray outstanding;
    if (!rows("SELECT o.currency_code,SUM(o.created_at>=? AND o.created_at<=?),"
              "SUM(o.status='pending_payment'),SUM(o.status IN ('paid','processing','shipped')),"
              "SUM(CASE WHEN o.status='pending_payment' THEN o.total_amount END) "
              "FROM shop_sub_orders so JOIN shop_orders o ON o.id=so.order_id WHERE so.seller_id=? "
              "GROUP BY o.currency_code ORDER BY o.currency_code",
              {since, now, seller}, counterFailure, [&](const QSqlQuery &q) {
                  ordersTotal += q.value(1).toLongLong();
                  const qint64 pending = q.value(2).toLongLong();
                  pendingPayment += pending;
                  toProcess += q.value(3).toLongLong();
                  if (pending > 0)
                      outstanding.append(QJsonObject{{QStringLiteral("currencyCode"), q.value(0).toString()},
                                                     {QStringLiteral("amount"), q.value(4).toLongLong()},
                                                     {QStringLiteral("orderCount"), pending}});
              }))
        return failure;

    // The other counters in one row, then the stock alerts: every physical product's smallest
    // free quantity is found once and serves both stock counters and the alerts.
    bool countersRead = false;
    QJsonArray stockAlerts;
    if (!rows(
            "WITH free AS MATERIALIZED (SELECT p.id,p.title,p.sku,"
            "COALESCE(MIN(i.on_hand_qty-i.reserved_qty),0) AS free FROM shop_products p "
            "LEFT JOIN shop_inventory i ON i.product_id=p.id WHERE p.seller_id=? AND p.product_type='physical' "
            "GROUP BY p.id) "
            "SELECT 0,(SELECT COUNT(DISTINCT o.customer_id) FROM shop_orders o WHERE " LOCAL_ORDER "),"
            "(SELECT COUNT(*) FROM shop_products WHERE status='published' AND seller_id=?),"
            "(SELECT COUNT(*) FROM shop_payment_receipts r JOIN shop_payments p ON p.id=r.payment_id "
            "JOIN shop_orders o ON o.id=p.order_id WHERE r.review_status='pending' AND " LOCAL_ORDER "),"
            "(SELECT COUNT(*) FROM free WHERE free<=5),(SELECT COUNT(*) FROM free WHERE free<=0),0 "
            "UNION ALL SELECT 1,title,sku,free,NULL,NULL,ROW_NUMBER() OVER (ORDER BY free ASC,title COLLATE NOCASE,id) "
            "FROM (SELECT * FROM free WHERE free<=5 ORDER BY free ASC,title COLLATE NOCASE,id LIMIT 12) "
            "ORDER BY 1,7",
            {seller, seller, seller, seller}, counterFailure, [&](const QSqlQuery &q) {
                if (q.value(0).toInt() == 0) {
                    countersRead = true;
                    report.insert(QStringLiteral("ordersTotal"), ordersTotal);
                    report.insert(QStringLiteral("ordersPendingPayment"), pendingPayment);
                    report.insert(QStringLiteral("ordersToProcess"), toProcess);
                    report.insert(QStringLiteral("customersTotal"), q.value(1).toLongLong());
                    report.insert(QStringLiteral("productsPublished"), q.value(2).toLongLong());
                    report.insert(QStringLiteral("receiptsPending"), q.value(3).toLongLong());
                    report.insert(QStringLiteral("lowStockCount"), q.value(4).toLongLong());
                    report.insert(QStringLiteral("outOfStockCount"), q.value(5).toLongLong());
                    return;
                }
                stockAlerts.append(QJsonObject{{QStringLiteral("title"), q.value(1).toString()},
                                               {QStringLiteral("sku"), q.value(2).toString()},
                                               {QStringLiteral("availableQuantity"), q.value(3).toInt()}});
            }))
        return failure;
    if (!countersRead)
        return errorResult(counterFailure);

    // The window's payments of local orders, each read once, summed per currency and local day.
    // The local date of a payment time costs more than the rest of its row, so it is taken once
    // per day-long group: the payments are grouped by their time shifted by the offset from UTC
    // at `now`, and a group whose first and last payment have that offset lies within one
    // local date. Where the offset changed within the window (a daylight-saving switch), the
    // days are grouped per payment instead.
    QJsonArray currencyTotals;
    QJsonArray dailyRevenue;
    QHash<QString, qint64> profitRefunds;
    bool oneOffset = true;
    if (!rows("WITH k(off) AS (SELECT CAST(strftime('%s',datetime(?,'unixepoch','localtime')) AS INTEGER)-?), "
              "paid AS (SELECT p.currency_code AS c," PAID_TIME " AS t,p.amount AS a,"
              "p.status IN ('verified','refunded') AS collected," SOLD " AS sold,"
              "(SELECT SUM(r.amount) FROM shop_refunds r WHERE r.payment_id=p.id AND r.status='processed') AS r "
              "FROM shop_payments p JOIN shop_orders o ON o.id=p.order_id WHERE " PAID_TIME ">=? AND " PAID_TIME
              "<=? AND (p.status IN ('verified','refunded') OR " SOLD ") AND " LOCAL_ORDER "), "
              "days AS MATERIALIZED (SELECT c,strftime('%Y-%m-%d',datetime(MIN(t),'unixepoch','localtime')) AS day,"
              "SUM(CASE WHEN collected THEN a END) AS gross,SUM(CASE WHEN collected THEN r END) AS refunds,"
              "SUM(CASE WHEN sold THEN r END) AS sold_refunds,SUM(collected) AS collected,"
              "CAST(strftime('%s',datetime(MIN(t),'unixepoch','localtime')) AS INTEGER)-MIN(t)=k.off AND "
              "CAST(strftime('%s',datetime(MAX(t),'unixepoch','localtime')) AS INTEGER)-MAX(t)=k.off AS one_offset "
              "FROM paid,k GROUP BY c,(CAST(t AS INTEGER)+k.off+8640000000000)/86400) "
              "SELECT 0,c,NULL,SUM(gross),SUM(refunds),SUM(sold_refunds),SUM(collected),MIN(one_offset) "
              "FROM days GROUP BY c "
              "UNION ALL SELECT 1,c,day,gross,NULL,NULL,collected,one_offset FROM days WHERE collected>0 "
              "ORDER BY 1,3,2",
              {now, now, since, now, seller}, QStringLiteral("گزارش مبالغ دریافتی ناموفق بود: "),
              [&](const QSqlQuery &q) {
                  const QString currency = q.value(1).toString();
                  if (q.value(0).toInt() == 1) {
                      dailyRevenue.append(QJsonObject{{QStringLiteral("currencyCode"), currency},
                                                      {QStringLiteral("day"), q.value(2).toString()},
                                                      {QStringLiteral("amount"), q.value(3).toLongLong()}});
                      return;
                  }
                  oneOffset = oneOffset && q.value(7).toLongLong() == 1;
                  if (!q.value(5).isNull())
                      profitRefunds.insert(currency, q.value(5).toLongLong());
                  if (q.value(6).toLongLong() <= 0)
                      return;
                  const qint64 gross = q.value(3).toLongLong();
                  const qint64 refunds = q.value(4).toLongLong();
                  currencyTotals.append(
                      QJsonObject{{QStringLiteral("currencyCode"), currency},
                                  {QStringLiteral("grossCollected"), gross},
                                  {QStringLiteral("processedRefunds"), refunds},
                                  {QStringLiteral("netCollected"), qMax<qint64>(0, gross - refunds)}});
              }))
        return failure;
    if (!oneOffset) {
        dailyRevenue = QJsonArray();
        if (!rows("SELECT p.currency_code,strftime('%Y-%m-%d',datetime(" PAID_TIME
                  ",'unixepoch','localtime')) AS day,SUM(p.amount) "
                  "FROM shop_payments p JOIN shop_orders o ON o.id=p.order_id "
                  "WHERE p.status IN ('verified','refunded') AND " PAID_TIME ">=? AND " PAID_TIME "<=? AND " LOCAL_ORDER
                  " GROUP BY day,p.currency_code ORDER BY day,p.currency_code",
                  {since, now, seller}, QStringLiteral("محاسبه روند روزانه فروش ناموفق بود: "),
                  [&](const QSqlQuery &q) {
                      dailyRevenue.append(QJsonObject{{QStringLiteral("currencyCode"), q.value(0).toString()},
                                                      {QStringLiteral("day"), q.value(1).toString()},
                                                      {QStringLiteral("amount"), q.value(2).toLongLong()}});
                  }))
            return failure;
    }

    // The local seller's lines of sold orders, each read once and grouped by what a best seller
    // is: the lines of orders placed in the window make the best sellers, those of orders paid
    // in the window the margin per currency.
    QJsonArray bestSellers;
    QJsonArray grossProfit;
    bool allAvailable = true;
    if (!rows("WITH lines AS MATERIALIZED (SELECT oi.product_title_snapshot AS title,oi.sku_snapshot AS sku,"
              "o.currency_code AS c,o.created_at>=? AND o.created_at<=? AS placed,"
              "o.id IN (SELECT p.order_id FROM shop_payments p WHERE p.status IN ('verified','refunded') AND " PAID_TIME
              ">=? AND " PAID_TIME "<=?) AS paid,"
              "oi.quantity AS quantity,oi.line_total_amount AS amount,"
              "oi.line_total_amount-CASE WHEN o.subtotal_amount>0 THEN CAST(ROUND("
              "o.discount_amount*1.0*oi.line_total_amount/o.subtotal_amount) AS INTEGER) ELSE 0 END AS sales,"
              "COALESCE(oi.unit_cost_snapshot,0)*oi.quantity AS cost,oi.commission_amount AS commission,"
              "oi.unit_cost_snapshot IS NULL AS missing "
              "FROM shop_order_items oi JOIN shop_sub_orders so ON so.id=oi.sub_order_id "
              "JOIN shop_orders o ON o.id=so.order_id WHERE so.seller_id=? AND " SOLD " AND (placed OR paid)), "
              "best AS (SELECT title,sku,c,SUM(quantity) AS quantity,SUM(amount) AS amount FROM lines WHERE placed "
              "GROUP BY title,sku,c ORDER BY quantity DESC,amount DESC,title,sku,c LIMIT 8) "
              "SELECT 0,c,SUM(sales),SUM(cost),SUM(commission),SUM(missing),ROW_NUMBER() OVER (ORDER BY c) "
              "FROM lines WHERE paid GROUP BY c "
              "UNION ALL SELECT 1,title,sku,quantity,amount,c,"
              "ROW_NUMBER() OVER (ORDER BY quantity DESC,amount DESC,title,sku,c) FROM best ORDER BY 1,7",
              {since, now, since, now, seller}, QStringLiteral("گزارش کالاهای پرفروش ناموفق بود: "),
              [&](const QSqlQuery &q) {
                  if (q.value(0).toInt() == 1) {
                      bestSellers.append(QJsonObject{{QStringLiteral("title"), q.value(1).toString()},
                                                     {QStringLiteral("sku"), q.value(2).toString()},
                                                     {QStringLiteral("quantity"), q.value(3).toLongLong()},
                                                     {QStringLiteral("salesAmount"), q.value(4).toLongLong()},
                                                     {QStringLiteral("currencyCode"), q.value(5).toString()}});
                      return;
                  }
                  const QString currency = q.value(1).toString();
                  const qint64 sales = q.value(2).toLongLong();
                  const qint64 cost = q.value(3).toLongLong();
                  const qint64 commissions = q.value(4).toLongLong();
                  const qint64 missing = q.value(5).toLongLong();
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
