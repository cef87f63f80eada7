/*
 * Checks the figures of the dashboard report in two ways: small stores whose sums can be done by
 * hand, and large mixed stores compared with PerFigure, a second computation that runs one SQL
 * statement per figure. PerFigure takes the window from the report under test, so both sides look
 * at the same seconds. Later tests keep one service alive, change the store or the window between
 * reports, and compare again, so a figure carried over from an earlier report shows up. The tests
 * of local dates depend on the process's TZ, which LocalZone sets and restores.
 */
#include "support/shop/shopfixture.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QTimeZone>
#include <QtTest>
#include <ctime>

using Login = ShopFixture::Login;
using Line = ShopFixture::OrderLine;

namespace {

qint64 now()
{
    return QDateTime::currentSecsSinceEpoch();
}

// The SKU is derived from the title: line("a", 100, 1) has SKU "a-SKU" and a unit cost of 10. The
// cost is a QVariant so that a null one can stand for a cost nobody recorded, which is different
// from 0.
Line line(const QString &title, qint64 price, qint64 quantity, QVariant cost = 10, qint64 commission = 0)
{
    Line l;
    l.title = title;
    l.sku = title + "-SKU";
    l.unitPrice = price;
    l.quantity = quantity;
    l.unitCost = cost;
    l.commission = commission;
    return l;
}

// The report without the time it was made and the window's start, which move on by a second
// when two reports of an unchanged store straddle one.
QJsonObject figuresOf(QJsonObject report)
{
    // The parameter is a copy, so the caller's report keeps both keys.
    report.remove(QStringLiteral("generatedAt"));
    report.remove(QStringLiteral("since"));
    return report;
}

QJsonObject byCurrency(const QJsonArray &array, const QString &currency)
{
    for (const QJsonValue &v : array)
        if (v["currencyCode"].toString() == currency)
            return v.toObject();
    // A currency that is not in the list gives an empty object, whose numbers read as 0. A test
    // that expects 0 should therefore also check a figure of the same entry that is not 0.
    return {};
}

// The report as one aggregate statement per figure computes it, over the window the report
// used: what the report's own fewer passes must answer to the last digit.
namespace PerFigure {

// EXISTS instead of a join, so an order with several sub-orders of the seller is counted once. The
// macro brings one placeholder, the seller, whose place in the bound values follows from where the
// macro stands in the statement.
#define LOCAL_ORDER "EXISTS(SELECT 1 FROM shop_sub_orders so WHERE so.order_id=o.id AND so.seller_id=?)"
// A payment belongs to the moment it was verified, or to its creation while verified_at is NULL.
#define PAID_TIME "COALESCE(p.verified_at,p.created_at)"
// Statuses that count as a sale. Orders that are pending, cancelled, refunded or expired are left
// out of best sellers and profit.
#define SOLD "o.status IN ('paid','processing','shipped','completed')"

// Returns all rows as plain values. The values are bound by position and must stand in the order
// of the question marks in the text.
QList<QVariantList> rowsOf(const QSqlDatabase &db, const char *sql, const QVariantList &values)
{
    QSqlQuery query(db);
    query.prepare(QString::fromUtf8(sql));
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    QList<QVariantList> rows;
    // A statement that fails gives a warning and no rows, which turns the expected figure into 0
    // or an empty list. Callers guard against that where an empty expectation could pass
    // unnoticed.
    if (!query.exec()) {
        qWarning() << query.lastError().text() << sql;
        return rows;
    }
    while (query.next()) {
        QVariantList row;
        for (int c = 0; c < query.record().count(); ++c)
            row << query.value(c);
        rows << row;
    }
    return rows;
}

QJsonObject report(const QSqlDatabase &db, int seller, qint64 since, qint64 now)
{
    QJsonObject r;
    // The figures that are a single number. Both stock counts look at each physical product's
    // rows: no row at all counts as nothing free, and one variant at or under the bound (5 for
    // low, 0 for out) is enough, however much the others have.
    const struct
    {
        const char *key, *sql;
        // Whether the statement takes since and now ahead of the seller. Only ordersTotal does;
        // the other counters describe the store as it stands, whatever the window.
        bool windowed;
    } counters[] = {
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
    // value(0) on an empty list gives an empty default, so a failed statement reads as 0 here and
    // does not crash.
    for (const auto &counter : counters)
        r.insert(QLatin1String(counter.key),
                 rowsOf(db, counter.sql, counter.windowed ? QVariantList{since, now, seller} : QVariantList{seller})
                     .value(0)
                     .value(0)
                     .toLongLong());
    // The order of the placeholders where LOCAL_ORDER closes the condition. The statements on
    // order lines name the seller first and bind their own list.
    const QVariantList window{since, now, seller};
    QJsonArray totals;
    // Refunds are summed in a subquery per payment. Joined in, a payment of 1000 with two refunds
    // would be added twice and show 2000 collected. Refunds follow the time of their payment, not
    // their own, and the net never goes below 0: 1000 collected and 1300 refunded gives 0.
    for (const QVariantList &q :
         rowsOf(db,
                "SELECT p.currency_code,SUM(p.amount),SUM(COALESCE((SELECT SUM(r.amount) FROM shop_refunds r WHERE "
                "r.payment_id=p.id AND r.status='processed'),0)) FROM shop_payments p JOIN shop_orders o ON "
                "o.id=p.order_id WHERE p.status IN ('verified','refunded') AND " PAID_TIME ">=? AND " PAID_TIME
                "<=? AND " LOCAL_ORDER " GROUP BY p.currency_code ORDER BY p.currency_code ASC",
                window))
        totals.append(QJsonObject{{"currencyCode", q[0].toString()},
                                  {"grossCollected", q[1].toLongLong()},
                                  {"processedRefunds", q[2].toLongLong()},
                                  {"netCollected", qMax<qint64>(0, q[1].toLongLong() - q[2].toLongLong())}});
    QJsonArray daily;
    // Days are local dates, through SQLite's 'localtime', so the process's time zone decides which
    // day a payment near midnight falls on. A day with two currencies gives two entries, and a day
    // without payments gives none.
    for (const QVariantList &q :
         rowsOf(db,
                "SELECT p.currency_code,strftime('%Y-%m-%d',datetime(" PAID_TIME
                ",'unixepoch','localtime')) AS day,SUM(p.amount) FROM shop_payments p JOIN shop_orders o ON "
                "o.id=p.order_id WHERE p.status IN ('verified','refunded') AND " PAID_TIME ">=? AND " PAID_TIME
                "<=? AND " LOCAL_ORDER " GROUP BY day,p.currency_code ORDER BY day,p.currency_code",
                window))
        daily.append(
            QJsonObject{{"currencyCode", q[0].toString()}, {"day", q[1].toString()}, {"amount", q[2].toLongLong()}});
    QJsonArray outstanding;
    // What is still to be paid, over unpaid orders of any age. It sums the orders' totals and not
    // their payments.
    for (const QVariantList &q :
         rowsOf(db,
                "SELECT o.currency_code,SUM(o.total_amount),COUNT(*) FROM shop_orders o WHERE "
                "o.status='pending_payment' AND " LOCAL_ORDER " GROUP BY o.currency_code ORDER BY o.currency_code ASC",
                {seller}))
        outstanding.append(QJsonObject{
            {"currencyCode", q[0].toString()}, {"amount", q[1].toLongLong()}, {"orderCount", q[2].toLongLong()}});
    QJsonArray best;
    // Here the window applies to the day the order was placed, not to its payment. Lines are
    // grouped by the title and SKU stored with the order, and by currency, so an article sold in
    // two currencies takes two of the eight places.
    for (const QVariantList &q :
         rowsOf(db,
                "SELECT oi.product_title_snapshot,oi.sku_snapshot,SUM(oi.quantity) AS qty,SUM(oi.line_total_amount) "
                "AS sales,o.currency_code FROM shop_order_items oi JOIN shop_sub_orders so ON so.id=oi.sub_order_id "
                "JOIN shop_orders o ON o.id=so.order_id WHERE so.seller_id=? AND " SOLD " AND o.created_at>=? AND "
                "o.created_at<=? GROUP BY oi.product_title_snapshot,oi.sku_snapshot,o.currency_code "
                "ORDER BY qty DESC,sales DESC LIMIT 8",
                {seller, since, now}))
        best.append(QJsonObject{{"title", q[0].toString()},
                                {"sku", q[1].toString()},
                                {"quantity", q[2].toLongLong()},
                                {"salesAmount", q[3].toLongLong()},
                                {"currencyCode", q[4].toString()}});
    QJsonArray stock;
    // One entry per product with its scarcest row: variants with 50 and 3 free show 3. The LEFT
    // JOIN keeps products without rows, which count as 0. The product's status plays no part, and
    // the list stops at twelve while the counters above go on.
    for (const QVariantList &q : rowsOf(db,
                                        "SELECT p.title,p.sku,COALESCE(MIN(i.on_hand_qty-i.reserved_qty),0) AS free "
                                        "FROM shop_products p LEFT JOIN shop_inventory i ON i.product_id=p.id WHERE "
                                        "p.seller_id=? AND p.product_type='physical' GROUP BY p.id HAVING free<=5 "
                                        "ORDER BY free ASC,p.title COLLATE NOCASE LIMIT 12",
                                        {seller}))
        stock.append(
            QJsonObject{{"title", q[0].toString()}, {"sku", q[1].toString()}, {"availableQuantity", q[2].toInt()}});
    // Refunds of sold orders only, by currency, for the profit. They are read apart from the lines
    // because a join would repeat each refund for every line of its order.
    QHash<QString, qint64> refunds;
    for (const QVariantList &q :
         rowsOf(db,
                "SELECT p.currency_code,SUM(r.amount) FROM shop_refunds r JOIN shop_payments p ON p.id=r.payment_id "
                "JOIN shop_orders o ON o.id=p.order_id WHERE r.status='processed' AND " SOLD " AND " PAID_TIME
                ">=? AND " PAID_TIME "<=? AND " LOCAL_ORDER " GROUP BY p.currency_code",
                window))
        refunds.insert(q[0].toString(), q[1].toLongLong());
    QJsonArray profit;
    bool available = true;
    // Each line bears its share of the order's discount, rounded per line; the 1.0 forces real
    // division. With a subtotal of 0 the share is 0, since a division by zero gives NULL and SUM
    // would then skip the line. The payment is tested with EXISTS, so an order paid in two parts
    // has its lines counted once. A line without a cost adds 0 to the costs and 1 to the count of
    // missing ones.
    for (const QVariantList &q :
         rowsOf(db,
                "SELECT o.currency_code,SUM(oi.line_total_amount-CASE WHEN o.subtotal_amount>0 THEN CAST(ROUND("
                "o.discount_amount*1.0*oi.line_total_amount/o.subtotal_amount) AS INTEGER) ELSE 0 END),"
                "SUM(COALESCE(oi.unit_cost_snapshot,0)*oi.quantity),SUM(oi.commission_amount),"
                "SUM(CASE WHEN oi.unit_cost_snapshot IS NULL THEN 1 ELSE 0 END) FROM shop_order_items oi "
                "JOIN shop_sub_orders so ON so.id=oi.sub_order_id JOIN shop_orders o ON o.id=so.order_id "
                "WHERE so.seller_id=? AND " SOLD " AND EXISTS(SELECT 1 FROM shop_payments p WHERE p.order_id=o.id "
                "AND p.status IN ('verified','refunded') AND " PAID_TIME ">=? AND " PAID_TIME "<=?) "
                "GROUP BY o.currency_code ORDER BY o.currency_code",
                {seller, since, now})) {
        const qint64 refunded = refunds.value(q[0].toString(), 0);
        QJsonObject element{{"currencyCode", q[0].toString()},    {"salesAfterDiscount", q[1].toLongLong()},
                            {"costOfGoods", q[2].toLongLong()},   {"commissions", q[3].toLongLong()},
                            {"processedRefunds", refunded},       {"missingCostItemCount", q[4].toLongLong()},
                            {"available", q[4].toLongLong() == 0}};
        // With a single cost unknown the currency has no grossProfit key at all, because a figure
        // computed from partial costs would look too high. It also makes the flag for the whole
        // report false.
        if (q[4].toLongLong() == 0)
            element.insert("grossProfit", q[1].toLongLong() - refunded - q[3].toLongLong() - q[2].toLongLong());
        else
            available = false;
        profit.append(element);
    }
    // The callers compare exactly the keys collected here. Others in the report, such as days or
    // profitNote, have no counterpart and are not compared.
    r.insert("currencyTotals", totals);
    r.insert("dailyRevenue", daily);
    r.insert("outstandingTotals", outstanding);
    r.insert("bestSellers", best);
    r.insert("stockAlerts", stock);
    r.insert("grossProfitTotals", profit);
    // An empty list is not available profit either, so a store without sales answers false.
    r.insert("profitAvailable", !profit.isEmpty() && available);
    return r;
}

#undef LOCAL_ORDER
#undef PAID_TIME
#undef SOLD

} // namespace PerFigure

// The process's local time zone for as long as it lives; SQLite's local dates follow it.
class LocalZone
{
public:
    // Whether TZ was set is kept apart from its value, because an empty TZ and an unset one do not
    // mean the same zone. An empty argument leaves the machine's zone in force.
    explicit LocalZone(const QByteArray &zone) : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ"))
    {
        if (!zone.isEmpty())
            set(zone);
    }
    // Restores the state found at construction: the old value if there was one, otherwise no
    // variable at all.
    ~LocalZone()
    {
        if (m_had)
            set(m_old);
        else {
            qunsetenv("TZ");
            tzset();
        }
    }

private:
    static void set(const QByteArray &zone)
    {
        qputenv("TZ", zone);
        // The C library keeps the zone it has read until told to look again, and SQLite takes its
        // local time from there.
        tzset();
    }
    bool m_had;
    QByteArray m_old;
};

} // namespace

class TestShopDashboard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { applyKorvaneApplicationNames(); }

    void windowLength_data();
    void windowLength();
    void emptyStore();
    void counters();
    void stockAlerts();
    void stockAlertsOrder();
    void paymentTimeDecidesTheMoney();
    void refundsAndNetCollected();
    void refundedOrderLeavesTheProfit();
    void profitPerCurrency();
    void bestSellersOrder();
    void dailyRevenueUsesTheLocalDate();
    void reportNeedsAnAdministrator();
    void sameFiguresAsOneStatementPerFigure_data();
    void sameFiguresAsOneStatementPerFigure();
    void changesShowInTheNextReport_data();
    void changesShowInTheNextReport();
    void changesInTurn();
    void windowsInTurn_data();
    void windowsInTurn();
};

void TestShopDashboard::windowLength_data()
{
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("used");
    // The length is clamped to 1..365 days: 0 and -3 become 1, and 366 becomes 365.
    QTest::newRow("zero") << 0 << 1;
    QTest::newRow("negative") << -3 << 1;
    QTest::newRow("thirty") << 30 << 30;
    QTest::newRow("366") << 366 << 365;
}

void TestShopDashboard::windowLength()
{
    QFETCH(int, asked);
    QFETCH(int, used);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const QJsonObject report = shop->dashboardReport(asked);
    QCOMPARE(report["days"].toInt(), used);
    // A day of the window is 86400 seconds and not a calendar day: 30 days are exactly 2592000
    // seconds, even across a daylight-saving switch.
    QCOMPARE(report["generatedAt"].toInteger() - report["since"].toInteger(), qint64(used) * 86400);
    // A few seconds of slack, since the clock may move on between the report and this line.
    QVERIFY(qAbs(report["generatedAt"].toInteger() - now()) < 5);
    // Without an argument the window is 30 days.
    QCOMPARE(shop->dashboardReport()["days"].toInt(), 30);
}

void TestShopDashboard::emptyStore()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const QJsonObject report = shop->dashboardReport(30);
    QVERIFY(report["ok"].toBool());
    for (const char *counter : {"ordersTotal", "ordersPendingPayment", "ordersToProcess", "customersTotal",
                                "productsPublished", "receiptsPending", "lowStockCount", "outOfStockCount"})
        QCOMPARE(report[counter].toInteger(), 0);
    for (const char *list :
         {"currencyTotals", "dailyRevenue", "outstandingTotals", "bestSellers", "stockAlerts", "grossProfitTotals"})
        QVERIFY(report[list].toArray().isEmpty());
    // Nothing sold means no profit to speak of, so the flag is false here and not true with a
    // profit of 0.
    QCOMPARE(report["profitAvailable"].toBool(), false);
    // Only the beginning of the note is pinned, which leaves the rest of its wording free.
    QVERIFY(report["profitNote"].toString().startsWith(QStringLiteral("سود ناخالص پس از تخصیص تخفیف سفارش")));
}

void TestShopDashboard::counters()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    shop.addPublishedProduct("PUB");
    shop.addProduct("PEND", "digital");
    const qint64 pending = shop.addOrder("pending_payment", {line("a", 100, 1)});
    shop.addOrder("paid", {line("a", 100, 1)});
    shop.addOrder("shipped", {line("a", 100, 1)});
    // Outside the 30 days, so it is missing from ordersTotal but still gives its customer to
    // customersTotal.
    shop.addOrder("completed", {line("a", 100, 1)}, now() - 40 * 86400);
    shop.addReceipt(shop.addPayment(pending, "failed", 100)); // the payment's status plays no part
    // A second seller, whose id 2 the next order names. That order must appear in none of the
    // figures.
    QVERIFY(shop.exec("INSERT INTO shop_sellers(rubika_user_id,display_name,status) VALUES('u0x','x','approved')"));
    shop.addOrder("paid", {line("a", 100, 1)}, 0, "IRR", 0, 2);
    const QJsonObject report = shop->dashboardReport(30);
    // The pending, the paid and the shipped order. The completed one is too old and the fifth
    // belongs to the other seller.
    QCOMPARE(report["ordersTotal"].toInteger(), 3);
    QCOMPARE(report["ordersPendingPayment"].toInteger(), 1);
    // Paid and shipped. A completed order needs no more work.
    QCOMPARE(report["ordersToProcess"].toInteger(), 2);
    // Distinct customers over the store's orders of any age, so someone who buys again counts
    // once.
    QCOMPARE(report["customersTotal"].toInteger(), 3);
    QCOMPARE(report["productsPublished"].toInteger(), 1);
    QCOMPARE(report["receiptsPending"].toInteger(), 1);
    QCOMPARE(report["outstandingTotals"][0]["amount"].toInteger(), 100);
    QCOMPARE(report["outstandingTotals"][0]["orderCount"].toInteger(), 1);
}

void TestShopDashboard::stockAlerts()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    // Gets no inventory row, which must read as nothing free and not as unknown.
    shop.addProduct("NOROWS", "physical", {{"title", "بی‌ردیف"}});
    const qint64 mixed = shop.addProduct("MIXED", "physical", {{"title", "ترکیبی"}});
    const qint64 v = shop->saveProductVariant(int(mixed), 0, {{"sku", "MIXED-V"}, {"title", "v"}})["id"].toInteger();
    // 50 free on the product itself and 3 on its variant: the smaller one decides, so the product
    // is low.
    shop->setInventory(int(mixed), 0, 50);
    shop->setInventory(int(mixed), int(v), 3);
    const qint64 plenty = shop.addProduct("PLENTY");
    shop->setInventory(int(plenty), 0, 40);
    const qint64 archived = shop.addProduct("ARCH", "physical", {{"title", "بایگانی"}});
    shop->setInventory(int(archived), 0, 6);
    // All six pieces are reserved, so 6 - 6 leaves none free. The product is also archived below
    // and must be reported all the same.
    QVERIFY(shop.exec("UPDATE shop_inventory SET reserved_qty=6 WHERE product_id=?", {archived}));
    QVERIFY(shop.exec("UPDATE shop_products SET status='archived' WHERE id=?", {archived}));
    // A digital product has no stock to run out of and stays out of both counts and the list.
    shop.addProduct("DIGI", "digital");
    const QJsonObject report = shop->dashboardReport(30);
    QCOMPARE(report["lowStockCount"].toInteger(), 3);
    QCOMPARE(report["outOfStockCount"].toInteger(), 2);
    QStringList alerts;
    for (const QJsonValue &a : report["stockAlerts"].toArray())
        alerts << a["sku"].toString() + ":" + QString::number(a["availableQuantity"].toInt());
    // The first two tie at 0 and go by title, where the second letter puts the archived one first.
    // PLENTY with 40 free is not listed.
    QCOMPARE(alerts, (QStringList{"ARCH:0", "NOROWS:0", "MIXED:3"}));
}

// The alerts in the database's own order (least free first, then the title without the case
// of its ASCII letters, then the id), cut at twelve: titles that differ in case only, one that
// is another's beginning, Persian and Latin titles, equal free quantities.
void TestShopDashboard::stockAlertsOrder()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const QStringList titles{"beta",     "Alpha", "alpha",  "ALPHA",  "Alphas", "alph", "Zeta", "_under",
                             "[bracket", "کالا",  "کالا ب", "Éclair", "eclair", "b",    "B"};
    int n = 0;
    for (const QString &title : titles) {
        const qint64 id = shop.addProduct(QStringLiteral("S%1").arg(++n), "physical", {{"title", title}});
        QVERIFY(id > 0);
        // Of the 15 titles, every third gets no row, which means 0 free. Of the others, the first
        // in each group of three gets 2 and the second gets 0. That makes ten products with 0 and
        // five with 2, so the cut at twelve falls inside a group of equal quantities and the title
        // order decides who is left out.
        if (n % 3)
            shop->setInventory(int(id), 0, n % 3 == 1 ? 2 : 0);
    }
    QStringList expected;
    // Orders by id after the title, which the statement in PerFigure does not. "Alpha", "alpha"
    // and "ALPHA" are equal under NOCASE, and only the id fixes their order.
    for (const QVariantList &row : PerFigure::rowsOf(
             shop.db().sqlDatabase(),
             "SELECT p.sku||':'||COALESCE(MIN(i.on_hand_qty-i.reserved_qty),0) AS a FROM shop_products p "
             "LEFT JOIN shop_inventory i ON i.product_id=p.id WHERE p.product_type='physical' GROUP BY p.id "
             "HAVING COALESCE(MIN(i.on_hand_qty-i.reserved_qty),0)<=5 "
             "ORDER BY COALESCE(MIN(i.on_hand_qty-i.reserved_qty),0),p.title COLLATE NOCASE,p.id LIMIT 12",
             {}))
        expected << row.value(0).toString();
    // A failed statement would leave the list empty, and fewer than twelve entries would mean the
    // cut is not tested.
    QCOMPARE(expected.size(), 12);
    QStringList alerts;
    for (const QJsonValue &a : shop->dashboardReport(30)["stockAlerts"].toArray())
        alerts << a["sku"].toString() + ":" + QString::number(a["availableQuantity"].toInt());
    QCOMPARE(alerts, expected);
}

void TestShopDashboard::paymentTimeDecidesTheMoney()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    // Placed 40 days ago but paid now: its money is inside the window while the order itself is
    // not.
    const qint64 old = shop.addOrder("paid", {line("قدیمی", 500, 2, 100)}, now() - 40 * 86400);
    shop.addPayment(old, "verified", 1000);
    // Both placed and paid before the window, so it must not appear anywhere in the figures
    // checked below.
    const qint64 lapsed = shop.addOrder("paid", {line("کهنه", 700, 1, 100)}, now() - 50 * 86400);
    shop.addPayment(lapsed, "verified", 700, now() - 45 * 86400);
    const QJsonObject report = shop->dashboardReport(30);
    QCOMPARE(report["ordersTotal"].toInteger(), 0);
    QVERIFY(report["bestSellers"].toArray().isEmpty());
    QCOMPARE(byCurrency(report["currencyTotals"].toArray(), "IRR")["grossCollected"].toInteger(), 1000);
    const QJsonObject profit = byCurrency(report["grossProfitTotals"].toArray(), "IRR");
    // 500 x 2 = 1000 in sales and 100 x 2 = 200 in cost, which leaves 800 without commission or
    // refunds. The sale counts by the payment's time, though ordersTotal and bestSellers above go
    // by the order's.
    QCOMPARE(profit["salesAfterDiscount"].toInteger(), 1000);
    QCOMPARE(profit["costOfGoods"].toInteger(), 200);
    QCOMPARE(profit["grossProfit"].toInteger(), 800);
    QCOMPARE(report["profitAvailable"].toBool(), true);
}

void TestShopDashboard::refundsAndNetCollected()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 order = shop.addOrder("completed", {line("a", 1000, 1)});
    const qint64 payment = shop.addPayment(order, "refunded", 1000);
    // 700 and 600 together exceed the payment of 1000. The third refund is only requested and must
    // not be added.
    shop.addRefund(payment, 700);
    shop.addRefund(payment, 600);
    shop.addRefund(payment, 50, "requested");
    const QJsonObject report = shop->dashboardReport(30);
    const QJsonObject totals = byCurrency(report["currencyTotals"].toArray(), "IRR");
    QCOMPARE(totals["grossCollected"].toInteger(), 1000);
    QCOMPARE(totals["processedRefunds"].toInteger(), 1300);
    // 1000 - 1300 is shown as 0. The gross figure checked above shows that the currency has an
    // entry, so this 0 is a real one.
    QCOMPARE(totals["netCollected"].toInteger(), 0);
    // Daily revenue is what came in on the day and is not lowered by refunds.
    QCOMPARE(report["dailyRevenue"][0]["amount"].toInteger(), 1000);
    // The profit takes the full 1300. By the formula in PerFigure the gross profit may go
    // negative: 1000 - 1300 - 0 - 10 = -310.
    QCOMPARE(byCurrency(report["grossProfitTotals"].toArray(), "IRR")["processedRefunds"].toInteger(), 1300);
}

void TestShopDashboard::refundedOrderLeavesTheProfit()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    // A refunded order is no longer a sale, so it gives no line to the profit, while its payment
    // still counts as collected.
    const qint64 order = shop.addOrder("refunded", {line("a", 1000, 1)});
    shop.addRefund(shop.addPayment(order, "refunded", 1000), 1000);
    const QJsonObject report = shop->dashboardReport(30);
    QCOMPARE(byCurrency(report["currencyTotals"].toArray(), "IRR")["grossCollected"].toInteger(), 1000);
    QVERIFY(report["grossProfitTotals"].toArray().isEmpty());
    QCOMPARE(report["profitAvailable"].toBool(), false);
}

void TestShopDashboard::profitPerCurrency()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    // A discount of 100 over lines of 100 and 200 is shared 33 and 67.
    const qint64 rial = shop.addOrder("paid", {line("a", 100, 1, 20, 5), line("b", 200, 1, 30, 10)}, 0, "IRR", 100);
    shop.addPayment(rial, "verified", 200);
    const qint64 dollar = shop.addOrder("processing", {line("c", 40, 2, QVariant(), 0), line("d", 10, 1, 3)}, 0, "USD");
    shop.addPayment(dollar, "verified", 90, 0, "USD");
    const QJsonObject report = shop->dashboardReport(30);
    const QJsonObject irr = byCurrency(report["grossProfitTotals"].toArray(), "IRR");
    // 67 + 133 after the discount, which equals the 200 paid.
    QCOMPARE(irr["salesAfterDiscount"].toInteger(), 200);
    QCOMPARE(irr["costOfGoods"].toInteger(), 50);
    QCOMPARE(irr["commissions"].toInteger(), 15);
    QCOMPARE(irr["available"].toBool(), true);
    // 200 in sales less 15 commission and 50 cost; nothing was refunded.
    QCOMPARE(irr["grossProfit"].toInteger(), 135);
    const QJsonObject usd = byCurrency(report["grossProfitTotals"].toArray(), "USD");
    // Line "c" has a null cost. One such line is enough to drop grossProfit for the dollar, and
    // through it profitAvailable for the report, although the rial's own profit is complete.
    QCOMPARE(usd["missingCostItemCount"].toInteger(), 1);
    QCOMPARE(usd["available"].toBool(), false);
    QVERIFY(!usd.contains("grossProfit"));
    QCOMPARE(report["profitAvailable"].toBool(), false);
    QCOMPARE(report["currencyTotals"].toArray().size(), 2);
    QCOMPARE(byCurrency(report["currencyTotals"].toArray(), "USD")["grossCollected"].toInteger(), 90);
    // Both payments fall on the same day, and each currency has its own entry.
    QCOMPARE(report["dailyRevenue"].toArray().size(), 2);
}

void TestShopDashboard::bestSellersOrder()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    // Quantities run 1, 2, 3 in turn and the price rises with i. The three items sold three times
    // are numbers 2, 5 and 8 with sales of 306, 315 and 324, so 8 leads and 5 follows. Nine titles
    // for eight places make the cut visible.
    for (int i = 0; i < 9; ++i)
        shop.addOrder("paid", {line(QStringLiteral("کالا%1").arg(i), 100 + i, 1 + i % 3)});
    // The largest quantity of all, but unpaid, so it must not lead the list.
    shop.addOrder("pending_payment", {line("unpaid", 1, 50)});
    const QJsonArray best = shop->dashboardReport(30)["bestSellers"].toArray();
    QCOMPARE(best.size(), 8);
    QCOMPARE(best[0]["quantity"].toInteger(), 3);
    QCOMPARE(best[0]["title"].toString(), QStringLiteral("کالا8"));
    QCOMPARE(best[1]["title"].toString(), QStringLiteral("کالا5"));
    QCOMPARE(best[0]["salesAmount"].toInteger(), 324);
    QCOMPARE(best[0]["currencyCode"].toString(), QStringLiteral("IRR"));
}

void TestShopDashboard::dailyRevenueUsesTheLocalDate()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const QDate yesterday = QDate::currentDate().addDays(-1);
    // West of Greenwich 23:30 is already the next day in UTC, 04:30 at five hours behind for
    // example. Grouping by the UTC date would put the payment on the wrong day there.
    const QDateTime lateEvening(yesterday, QTime(23, 30), QTimeZone::systemTimeZone());
    const qint64 order = shop.addOrder("paid", {line("a", 100, 1)});
    shop.addPayment(order, "verified", 100, lateEvening.toSecsSinceEpoch());
    const QJsonArray daily = shop->dashboardReport(30)["dailyRevenue"].toArray();
    QCOMPARE(daily.size(), 1);
    QCOMPARE(daily[0]["day"].toString(), yesterday.toString("yyyy-MM-dd"));
}

void TestShopDashboard::reportNeedsAnAdministrator()
{
    ShopFixture shop(Login::SignedOut);
    QVERIFY(shop.isReady());
    // Without a login the answer is an error result and holds no figures at all.
    QCOMPARE(shop->dashboardReportJson(), Shop::toCompactJson(Shop::errorResult(QStringLiteral(
                                              "برای مشاهده اطلاعات مدیریتی، ابتدا وارد حساب مدیر شوید."))));
}

void TestShopDashboard::sameFiguresAsOneStatementPerFigure_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<int>("days");
    // An empty zone leaves TZ as it is, so these rows run with whatever the machine uses.
    QTest::newRow("30 days, the machine's zone") << QByteArray() << 30;
    QTest::newRow("365 days, the machine's zone") << QByteArray() << 365;
    // Half-hour offset: local midnight is not on a UTC hour.
    QTest::newRow("30 days, Tehran") << QByteArray("Asia/Tehran") << 30;
    // Two daylight-saving switches in the window, and payments beside the switches' nights.
    QTest::newRow("365 days, Berlin") << QByteArray("Europe/Berlin") << 365;
    QTest::newRow("365 days, New York") << QByteArray("America/New_York") << 365;
    // The window starts inside a local day, so the first day's revenue holds only what was paid
    // after that moment.
    QTest::newRow("1 day, Berlin") << QByteArray("Europe/Berlin") << 1;
}

// Every figure of the report on tricky rows, against the per-figure statements over the same
// window: refunds of several states, sub-orders of another seller and orders without one,
// payments verified on another day than they were made, at the window's edges and around local
// midnight, cancelled and refunded orders, two currencies, stock ties.
void TestShopDashboard::sameFiguresAsOneStatementPerFigure()
{
    QFETCH(QByteArray, zone);
    QFETCH(int, days);
    // Set before the fixture and before any local midnight is computed, and restored after the
    // fixture is gone, because locals are destroyed in reverse order.
    LocalZone local(zone);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 t = now();
    const qint64 edge = t - qint64(days) * 86400;
    QVERIFY(shop.exec("INSERT INTO shop_sellers(rubika_user_id,display_name,status) VALUES('u0other','o','approved')"));
    const int other = shop.scalar("SELECT id FROM shop_sellers WHERE rubika_user_id='u0other'").toInt();

    // Orders of the local store in every status, in two currencies, in and out of the window.
    const QStringList statuses{"pending_payment", "paid",      "processing", "shipped",
                               "completed",       "cancelled", "refunded",   "expired"};
    int n = 0;
    // Five ages times eight statuses make 40 orders, with n running from 1 to 40. Two ages lie
    // five seconds either side of the window's start. Slow set-up may move that start past them,
    // which does no harm, as the expected figures use the report's own window.
    for (const qint64 placed : {t - 60, edge + 5, edge - 5, t - 40 * 86400, t - 400 * 86400}) {
        for (const QString &status : statuses) {
            ++n;
            // Currency, cost, discount, quantity and refunds follow different remainders of n, so
            // that they meet in many combinations without a table of cases. Every seventh order
            // has a line without a cost.
            const QString currency = n % 3 == 0 ? QStringLiteral("USD") : QStringLiteral("IRR");
            const qint64 order =
                shop.addOrder(status,
                              {line(QStringLiteral("کالا %1").arg(n % 5), 1000 + n, 1 + n % 3,
                                    n % 7 == 0 ? QVariant() : QVariant(300)),
                               line(QStringLiteral("Item %1").arg(n % 4), 700, 2, 100, n % 2 ? 50 : 0)},
                              placed, currency, n % 4 == 0 ? 333 : 0);
            QVERIFY(order > 0);
            const qint64 amount = 1000 + n;
            // A payment made before the window and verified in it, and one the other way round.
            const qint64 paidAt = n % 2 ? placed + 86400 * (n % 45) : placed;
            const QString paymentStatus = status == "pending_payment" ? "submitted"
                                          : status == "expired"       ? "expired"
                                          : status == "refunded"      ? "refunded"
                                          : status == "cancelled"     ? (n % 2 ? "failed" : "verified")
                                                                      : "verified";
            // Capped at one second ago, so that a shift of up to 44 days does not put the payment
            // in the future.
            const qint64 payment = shop.addPayment(order, paymentStatus, amount, qMin(paidAt, t - 1), currency);
            QVERIFY(payment > 0);
            // Moves only the creation to before the window. A payment that was verified keeps its
            // time of verification and must be judged by that.
            if (n % 5 == 0)
                QVERIFY(shop.exec("UPDATE shop_payments SET created_at=? WHERE id=?", {edge - 100, payment}));
            // Odd n gives a processed refund and even n one that is only requested, which must not
            // count.
            if (n % 3 == 1)
                shop.addRefund(payment, 100 + n, n % 2 ? "processed" : "requested");
            if (n % 6 == 0)
                shop.addRefund(payment, amount + 500); // more than the payment
            // One receipt waits in each round of eight statuses, on the unpaid order (n = 1, 9, 17
            // and so on); the others are approved.
            if (n % 4 == 1)
                shop.addReceipt(payment, n % 8 == 1 ? "pending" : "approved");
        }
    }
    // Payments around local midnight of every day near the switches and the window's start.
    const qint64 paidOrder = shop.addOrder("completed", {line("شب", 500, 1)}, t - 3600);
    // Every day in a window of up to 30 days, and every seventh in a longer one: 53 days out of
    // 365. The amount grows with the day, so revenue put on a neighbouring day changes both sums.
    for (qint64 day = 0; day < days && day<400; day += days> 30 ? 7 : 1) {
        const QDateTime midnight(QDateTime::fromSecsSinceEpoch(t - day * 86400).date(), QTime(0, 0));
        // Seconds from local midnight: just before it, on it, just after it, and up to the half
        // hour, the hour and the second hour, where an offset other than whole hours or a clock
        // change would show.
        for (const qint64 shift : {-61, -1, 0, 1, 1799, 3599, 3601, 7199})
            shop.addPayment(paidOrder, "verified", 10 + day, midnight.toSecsSinceEpoch() + shift);
    }
    // Orders that are not the local store's: another seller's, and one without a sub-order.
    shop.addPayment(shop.addOrder("paid", {line("غریبه", 900, 1)}, t - 100, "IRR", 0, other), "verified", 900);
    const qint64 bare = shop.addOrder("paid", {line("بی‌فروشنده", 800, 1)}, t - 100);
    // The lines go before the sub-orders they belong to. What remains is an order with a payment
    // but no seller, which no figure may include.
    QVERIFY(shop.exec("DELETE FROM shop_order_items WHERE sub_order_id IN (SELECT id FROM shop_sub_orders WHERE "
                      "order_id=?)",
                      {bare}));
    QVERIFY(shop.exec("DELETE FROM shop_sub_orders WHERE order_id=?", {bare}));
    shop.addPayment(bare, "verified", 800);
    // Stock: equal free quantities, titles that differ in letter case only, no rows, variants.
    for (int i = 0; i < 16; ++i) {
        // Titles are "B" or "b" with a digit from 0 to 2, so many differ in case only. The last
        // product is digital and must not be listed, although it gets an inventory row like the
        // others.
        const qint64 product =
            shop.addProduct(QStringLiteral("ST%1").arg(i), i == 15 ? "digital" : "physical",
                            {{"title", i % 2 ? QStringLiteral("b%1").arg(i % 3) : QStringLiteral("B%1").arg(i % 3)}});
        // Every fourth product has no row. The rest get 0, 4, 5 or 6 pieces, and 6 lies just above
        // the bound of 5.
        if (i % 4 != 0)
            shop->setInventory(int(product), 0, i % 3 == 0 ? 0 : 3 + i % 4);
    }

    const QJsonObject report = shop->dashboardReport(days);
    QVERIFY2(report["ok"].toBool(), qPrintable(report["error"].toString()));
    // The window is read from the report, so the seconds that pass between the two computations
    // make no difference.
    QJsonObject expected = PerFigure::report(shop.db().sqlDatabase(), shop.sellerId(), report["since"].toInteger(),
                                             report["generatedAt"].toInteger());
    // These two must have entries. Otherwise a failed statement in PerFigure could leave nothing
    // to compare with.
    QVERIFY(!expected["dailyRevenue"].toArray().isEmpty());
    QVERIFY(!expected["grossProfitTotals"].toArray().isEmpty());
    for (const QString &key : expected.keys())
        QVERIFY2(report[key] == expected[key],
                 qPrintable(key + ": " +
                            Shop::toCompactJson(QJsonObject{{"is", report[key]}, {"expected", expected[key]}})));
}

namespace {

// What changes the store between two reports.
enum class Change {
    OrderPlaced,
    OrderPaid,
    PaymentVerified,
    RefundProcessed,
    ReceiptSent,
    ReceiptRejected,
    StockTaken,
    ProductPublished,
    LineCostForgotten,
    LineAdded,
    NewCurrency,
    CustomerChanged,
    OrderOfAnotherSeller,
    OrderDeleted,
    ManyOrdersPlaced,
    // Nothing on the service's own connection takes part in this write, so the next report must
    // notice it from the file.
    OrderOfAnotherConnection,
    WriteRolledBack,
    RolledBackAfterAReportInside,
};

// A store with an unpaid order (its receipt waiting), a paid one, a stocked and a draft product.
struct Store
{
    // Row ids, 0 until fillStore() has set them. Most of the changes work on pending or paid and
    // on the rows that hang on them.
    qint64 pending = 0, pendingPayment = 0, receipt = 0, paid = 0, payment = 0, stocked = 0, draft = 0;
    int otherSeller = 0;
};

Store fillStore(ShopFixture &shop)
{
    Store s;
    s.pending = shop.addOrder("pending_payment", {line("در انتظار", 400, 1)});
    s.pendingPayment = shop.addPayment(s.pending, "submitted", 400);
    s.receipt = shop.addReceipt(s.pendingPayment);
    s.paid = shop.addOrder("paid", {line("پرداخت‌شده", 300, 2, 50)});
    s.payment = shop.addPayment(s.paid, "verified", 600);
    s.stocked = shop.addProduct("STOCKED");
    // 50 pieces for both products puts them well above the low bound, so taking one down to 2
    // moves lowStockCount from 0 to 1.
    shop->setInventory(int(s.stocked), 0, 50);
    s.draft = shop.addProduct("DRAFT");
    shop->setInventory(int(s.draft), 0, 50);
    // The result is not checked here. The caller verifies that otherSeller and receipt are above 0
    // before it goes on.
    shop.exec("INSERT INTO shop_sellers(rubika_user_id,display_name,status) VALUES('u0other','o','approved')");
    s.otherSeller = shop.scalar("SELECT id FROM shop_sellers WHERE rubika_user_id='u0other'").toInt();
    return s;
}

// Makes the change on the store; `before` is the report before it.
void applyChange(ShopFixture &shop, const Store &s, Change change, const QJsonObject &before)
{
    // A failed QVERIFY returns from this function only and not from the test, so callers must ask
    // QTest::currentTestFailed() afterwards.
    switch (change) {
    case Change::OrderPlaced:
        QVERIFY(shop.addOrder("paid", {line("تازه", 900, 3)}) > 0);
        break;
    case Change::OrderPaid:
        QVERIFY(shop.exec("UPDATE shop_orders SET status='paid' WHERE id=?", {s.pending}));
        // The time is set ten seconds back so that the payment lies safely inside the window of
        // the next report.
        QVERIFY(shop.exec("UPDATE shop_payments SET status='verified', verified_at=? WHERE id=?",
                          {now() - 10, s.pendingPayment}));
        break;
    case Change::PaymentVerified:
        // A second payment on an order that already has one. The money rises by 250, but the
        // order's lines must not be counted again in the profit.
        QVERIFY(shop.addPayment(s.paid, "verified", 250) > 0);
        break;
    case Change::RefundProcessed:
        QVERIFY(shop.addRefund(s.payment, 100) > 0);
        break;
    case Change::ReceiptSent:
        QVERIFY(shop.addReceipt(s.pendingPayment) > 0);
        break;
    case Change::ReceiptRejected: {
        // Goes through the service, as an operator would, and not through SQL. The answer's error
        // is shown if the review is refused.
        const QJsonObject answer = shop->reviewManualReceipt(int(s.receipt), "rejected", "local-store-owner");
        QVERIFY2(answer["ok"].toBool(), qPrintable(answer["error"].toString()));
        break;
    }
    case Change::StockTaken:
        QVERIFY(shop->setInventory(int(s.stocked), 0, 2)["ok"].toBool());
        break;
    case Change::ProductPublished:
        QVERIFY(shop.exec("UPDATE shop_products SET status='published' WHERE id=?", {s.draft}));
        break;
    case Change::LineCostForgotten:
        QVERIFY(shop.exec("UPDATE shop_order_items SET unit_cost_snapshot=NULL WHERE sub_order_id IN "
                          "(SELECT id FROM shop_sub_orders WHERE order_id=?)",
                          {s.paid}));
        break;
    case Change::LineAdded:
        // A title no report has met, sold most.
        QVERIFY(shop.exec("INSERT INTO shop_order_items(sub_order_id,product_id,product_title_snapshot,sku_snapshot,"
                          "product_type_snapshot,unit_price_amount,quantity,line_total_amount,unit_cost_snapshot) "
                          "SELECT id,?,'تازه‌رسیده','NEW-SKU','physical',50,40,2000,20 FROM shop_sub_orders "
                          "WHERE order_id=?",
                          {s.stocked, s.paid}));
        break;
    case Change::NewCurrency: {
        // Order and payment are dated slightly back, within the window. The currency is new to the
        // report, so every list by currency gains an entry.
        const qint64 order = shop.addOrder("completed", {line("یورو", 80, 1)}, now() - 60, "EUR");
        QVERIFY(shop.addPayment(order, "verified", 80, now() - 30, "EUR") > 0);
        break;
    }
    case Change::CustomerChanged:
        // The unpaid order is now the paid one's customer's.
        QVERIFY(shop.exec("UPDATE shop_orders SET customer_id=(SELECT customer_id FROM shop_orders WHERE id=?) "
                          "WHERE id=?",
                          {s.paid, s.pending}));
        break;
    case Change::OrderOfAnotherSeller:
        // Only the sub-order changes hands. The order, its payments and its lines must all leave
        // the store's figures because of it.
        QVERIFY(shop.exec("UPDATE shop_sub_orders SET seller_id=? WHERE order_id=?", {s.otherSeller, s.paid}));
        break;
    case Change::OrderDeleted: {
        // Rows are deleted from the leaves up: refunds and receipts, then payments, lines,
        // sub-orders and at last the order, so none is left pointing at a deleted parent.
        const QVariantList order{s.paid};
        QVERIFY(shop.exec("DELETE FROM shop_refunds WHERE payment_id IN (SELECT id FROM shop_payments WHERE "
                          "order_id=?)",
                          order));
        QVERIFY(shop.exec("DELETE FROM shop_payment_receipts WHERE payment_id IN (SELECT id FROM shop_payments "
                          "WHERE order_id=?)",
                          order));
        QVERIFY(shop.exec("DELETE FROM shop_payments WHERE order_id=?", order));
        QVERIFY(shop.exec("DELETE FROM shop_order_items WHERE sub_order_id IN (SELECT id FROM shop_sub_orders "
                          "WHERE order_id=?)",
                          order));
        QVERIFY(shop.exec("DELETE FROM shop_sub_orders WHERE order_id=?", order));
        QVERIFY(shop.exec("DELETE FROM shop_orders WHERE id=?", order));
        break;
    }
    case Change::ManyOrdersPlaced: {
        // More orders at once than a report reads again one by one.
        QSqlDatabase main = shop.db().sqlDatabase();
        // One commit for all 600 orders and their payments, which is also much quicker in SQLite
        // than a commit per row.
        QVERIFY(main.transaction());
        for (int i = 0; i < 600; ++i) {
            // Every second order is completed and paid, the others are still unpaid, and every
            // fifth is in dollars. They are ten minutes apart, so the oldest is a little over four
            // days old and all fit in a month's window.
            const qint64 order = shop.addOrder(i % 2 ? "completed" : "pending_payment",
                                               {line(QStringLiteral("انبوه %1").arg(i % 9), 10 + i, 1 + i % 4)},
                                               now() - 100 - i * 600, i % 5 ? "IRR" : "USD");
            QVERIFY(order > 0);
            QVERIFY(shop.addPayment(order, i % 2 ? "verified" : "submitted", 10 + i, now() - 50 - i * 600,
                                    i % 5 ? "IRR" : "USD") > 0);
        }
        QVERIFY(main.commit());
        break;
    }
    case Change::OrderOfAnotherConnection: {
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other-writer");
        other.setDatabaseName(shop.path());
        QVERIFY(other.open());
        // Sets the paid order back to pending_payment. The query is a temporary, so it is gone
        // before the connection is closed.
        QVERIFY(QSqlQuery(other).exec(
            QStringLiteral("UPDATE shop_orders SET status='pending_payment' WHERE id=%1").arg(s.paid)));
        other.close();
        // removeDatabase() expects that no handle to the connection is left, so the local one is
        // emptied first.
        other = QSqlDatabase();
        QSqlDatabase::removeDatabase("other-writer");
        break;
    }
    case Change::WriteRolledBack: {
        QSqlDatabase main = shop.db().sqlDatabase();
        QVERIFY(main.transaction());
        // Had this stayed, no order would be left in processing and ordersToProcess would fall.
        // After the rollback both writes are gone and the report must equal the earlier one.
        QVERIFY(shop.exec("UPDATE shop_orders SET status='completed'"));
        QVERIFY(shop.addRefund(s.payment, 50) > 0);
        QVERIFY(main.rollback());
        break;
    }
    case Change::RolledBackAfterAReportInside: {
        QSqlDatabase main = shop.db().sqlDatabase();
        QVERIFY(main.transaction());
        QVERIFY(shop.addOrder("completed", {line("برگشتی", 700, 1)}) > 0);
        // Inside the transaction the report does count the new order. That is the point of the
        // case: nothing learnt from this report may survive the rollback.
        QCOMPARE(shop->dashboardReport(30)["ordersTotal"].toInteger(), before["ordersTotal"].toInteger() + 1);
        QVERIFY(main.rollback());
        break;
    }
    }
}

// Every figure of the report as the per-figure statements compute it on the file as it is now.
void compareWithOneStatementPerFigure(ShopFixture &shop, const QJsonObject &report, const QString &when)
{
    // The text in `when` goes in front of each message, so that in a run of many changes the
    // failing step can be told.
    QVERIFY2(report["ok"].toBool(), qPrintable(when + report["error"].toString()));
    const QJsonObject expected = PerFigure::report(shop.db().sqlDatabase(), shop.sellerId(),
                                                   report["since"].toInteger(), report["generatedAt"].toInteger());
    for (const QString &key : expected.keys())
        QVERIFY2(report[key] == expected[key],
                 qPrintable(when + key + ": " +
                            Shop::toCompactJson(QJsonObject{{"is", report[key]}, {"expected", expected[key]}})));
}

} // namespace

// Lets QTest use the enum as a column type and QFETCH read it back. It stands outside the
// namespace because it specialises a Qt template.
Q_DECLARE_METATYPE(Change)

void TestShopDashboard::changesShowInTheNextReport_data()
{
    QTest::addColumn<Change>("change");
    // The one figure that the change is sure to touch, or must leave alone when rolled back. The
    // test compares the remaining figures with PerFigure in any case.
    QTest::addColumn<QString>("figure");
    QTest::addColumn<bool>("differs"); // the figure is no longer the first report's
    QTest::newRow("an order placed") << Change::OrderPlaced << "ordersTotal" << true;
    QTest::newRow("a pending order paid") << Change::OrderPaid << "ordersToProcess" << true;
    QTest::newRow("a payment verified") << Change::PaymentVerified << "currencyTotals" << true;
    // The refund moves processedRefunds from 0 to 100 and the net from 600 to 500, while the gross
    // stays at 600.
    QTest::newRow("a refund processed") << Change::RefundProcessed << "currencyTotals" << true;
    QTest::newRow("a receipt sent") << Change::ReceiptSent << "receiptsPending" << true;
    QTest::newRow("a receipt rejected by the operator") << Change::ReceiptRejected << "receiptsPending" << true;
    QTest::newRow("stock taken") << Change::StockTaken << "lowStockCount" << true;
    QTest::newRow("a product published") << Change::ProductPublished << "productsPublished" << true;
    // The profit of 600 - 100 = 500 disappears from the entry and the count of missing costs
    // becomes 1.
    QTest::newRow("a line's cost forgotten") << Change::LineCostForgotten << "grossProfitTotals" << true;
    QTest::newRow("a line of a new title added") << Change::LineAdded << "bestSellers" << true;
    QTest::newRow("an order in a new currency") << Change::NewCurrency << "currencyTotals" << true;
    QTest::newRow("an order's customer changed") << Change::CustomerChanged << "customersTotal" << true;
    // The store had two orders and keeps one.
    QTest::newRow("an order moved to another seller") << Change::OrderOfAnotherSeller << "ordersTotal" << true;
    QTest::newRow("an order deleted with its rows") << Change::OrderDeleted << "ordersTotal" << true;
    QTest::newRow("many orders placed at once") << Change::ManyOrdersPlaced << "ordersTotal" << true;
    QTest::newRow("an order paid on another connection")
        << Change::OrderOfAnotherConnection << "ordersPendingPayment" << true;
    QTest::newRow("a write rolled back") << Change::WriteRolledBack << "ordersToProcess" << false;
    QTest::newRow("an order rolled back after a report inside its transaction")
        << Change::RolledBackAfterAReportInside << "ordersTotal" << false;
}

// The operator looks at the report, the store changes (a customer orders, a receipt is
// reviewed, stock moves), and the next report shows the change: every figure as the
// per-figure statements compute it on the file as it is now.
void TestShopDashboard::changesShowInTheNextReport()
{
    QFETCH(Change, change);
    QFETCH(QString, figure);
    QFETCH(bool, differs);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const Store store = fillStore(shop);
    // Checked here because fillStore() verifies nothing itself, and a change applied to id 0 would
    // touch no row.
    QVERIFY(store.receipt > 0 && store.otherSeller > 0);

    const QJsonObject first = shop->dashboardReport(30);
    QVERIFY2(first["ok"].toBool(), qPrintable(first["error"].toString()));
    // On an unchanged store the second report must equal the first, apart from the two times that
    // figuresOf() takes out.
    QCOMPARE(figuresOf(shop->dashboardReport(30)), figuresOf(first));

    applyChange(shop, store, change, first);
    if (QTest::currentTestFailed())
        return;

    const QJsonObject next = shop->dashboardReport(30);
    QVERIFY2(next["ok"].toBool(), qPrintable(next["error"].toString()));
    // Shows that the change had an effect, or none where it was rolled back. Without it, a change
    // that did nothing would still pass the comparison below.
    QCOMPARE(next[figure] != first[figure], differs);
    compareWithOneStatementPerFigure(shop, next, QString());
}

// The dashboard stays open while the store changes, one change after another: the report
// after each (a year's and a month's in turn) has every figure of the file as it is then.
void TestShopDashboard::changesInTurn()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const Store store = fillStore(shop);
    for (int i = 0; i < 40; ++i) {
        // Nine days apart, from today back to 351 days ago. All lie in the year's window and only
        // the first four, up to 27 days old, in the month's.
        const qint64 placed = now() - qint64(i) * 9 * 86400;
        const qint64 order = shop.addOrder(i % 3 ? "completed" : "shipped",
                                           {line(QStringLiteral("کالا %1").arg(i % 6), 100 + i, 1 + i % 3, 10)}, placed,
                                           i % 4 ? "IRR" : "USD", i % 5 ? 0 : 9);
        // Paid a minute after the order. For the newest order that minute is still to come, so its
        // payment lies beyond the window's end until the clock has passed it.
        shop.addPayment(order, "verified", 100 + i, placed + 60, i % 4 ? "IRR" : "USD");
    }
    // Each change once, in an order that keeps its rows available: the waiting receipt is rejected
    // before its order is marked paid, and the paid order, which most of them work on, is deleted
    // last.
    const QList<Change> changes{Change::ReceiptSent,
                                Change::ReceiptRejected,
                                Change::OrderPlaced,
                                Change::PaymentVerified,
                                Change::RefundProcessed,
                                Change::StockTaken,
                                Change::ProductPublished,
                                Change::LineCostForgotten,
                                Change::LineAdded,
                                Change::NewCurrency,
                                Change::CustomerChanged,
                                Change::WriteRolledBack,
                                Change::OrderPaid,
                                Change::OrderOfAnotherConnection,
                                Change::RolledBackAfterAReportInside,
                                Change::OrderOfAnotherSeller,
                                Change::ManyOrdersPlaced,
                                Change::OrderDeleted};
    compareWithOneStatementPerFigure(shop, shop->dashboardReport(365), QStringLiteral("before the changes, "));
    // Kept as the report before the first change. The case that asks for a report inside a
    // transaction compares its ordersTotal with this one.
    QJsonObject month = shop->dashboardReport(30);
    for (int i = 0; i < changes.size(); ++i) {
        applyChange(shop, store, changes.at(i), month);
        if (QTest::currentTestFailed())
            return;
        const QString when = QStringLiteral("after change %1, ").arg(i + 1);
        // The year's report comes first and the month's after it, so each follows one with a
        // different window on a store that has just changed.
        compareWithOneStatementPerFigure(shop, shop->dashboardReport(365), when + QStringLiteral("365 days, "));
        month = shop->dashboardReport(30);
        compareWithOneStatementPerFigure(shop, month, when + QStringLiteral("30 days, "));
        if (QTest::currentTestFailed())
            return;
    }
}

void TestShopDashboard::windowsInTurn_data()
{
    QTest::addColumn<QList<int>>("windows");
    QTest::newRow("a month, then a year") << QList<int>{30, 365};
    // Goes back to a window seen before, so that what the longer one added must not remain in the
    // second report of the day.
    QTest::newRow("a day, a month, a day") << QList<int>{1, 30, 1};
    QTest::newRow("a year, then a month") << QList<int>{365, 30};
    QTest::newRow("a week, a year, a week") << QList<int>{7, 365, 7};
}

// The operator switches between windows on an unchanged store: each report has every figure
// of its own window, whatever window came before it.
void TestShopDashboard::windowsInTurn()
{
    QFETCH(QList<int>, windows);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 t = now();
    int n = 0;
    // Each window sees a different number of these ages: one day sees one, a week two, a month
    // three, a year five, and the oldest lies outside them all.
    for (const qint64 age : {qint64(3600), 3 * 86400LL, 20 * 86400LL, 100 * 86400LL, 300 * 86400LL, 400 * 86400LL}) {
        ++n;
        const qint64 placed = t - age;
        // The line comes to 100 x n x n, the same amount as the payment below; the discount of 7
        // on every third order is not taken off it.
        const qint64 sold = shop.addOrder("completed", {line(QStringLiteral("کالا %1").arg(n % 3), 100 * n, n, 10)},
                                          placed, n % 2 ? "IRR" : "USD", n % 3 == 0 ? 7 : 0);
        // Paid the day it was placed, and a second payment months later that a shorter window sees alone.
        const qint64 payment = shop.addPayment(sold, "verified", 100 * n * n, placed, n % 2 ? "IRR" : "USD");
        shop.addRefund(payment, 5 * n);
        const qint64 late = shop.addOrder("paid", {line(QStringLiteral("دیر %1").arg(n), 50, 1)}, placed - 86400);
        // Paid 90 days after the date above, but no later than a minute ago. The order from 101
        // days back is thus paid ten days ago: a month's window has its money and not the order.
        shop.addPayment(late, "verified", 50, qMin(t - 60, placed + 90 * 86400));
        shop.addOrder("pending_payment", {line("در انتظار", 70, 1)}, placed);
    }
    for (const int days : windows) {
        const QJsonObject report = shop->dashboardReport(days);
        QVERIFY2(report["ok"].toBool(), qPrintable(report["error"].toString()));
        const QJsonObject expected = PerFigure::report(shop.db().sqlDatabase(), shop.sellerId(),
                                                       report["since"].toInteger(), report["generatedAt"].toInteger());
        // All figures are compared after each window, and the number of days in the message tells
        // which one failed.
        for (const QString &key : expected.keys())
            QVERIFY2(report[key] == expected[key],
                     qPrintable(QString::number(days) + " days, " + key + ": " +
                                Shop::toCompactJson(QJsonObject{{"is", report[key]}, {"expected", expected[key]}})));
    }
}

// No window is needed, so the tests run on a QCoreApplication and work on machines without a
// display.
QTEST_GUILESS_MAIN(TestShopDashboard)
#include "tst_shopdashboard.moc"
