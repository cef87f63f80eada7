#include "support/shop/shopfixture.h"

#include <QDateTime>
#include <QTimeZone>
#include <QtTest>

using Login = ShopFixture::Login;
using Line = ShopFixture::OrderLine;

namespace {

qint64 now()
{
    return QDateTime::currentSecsSinceEpoch();
}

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

QJsonObject byCurrency(const QJsonArray &array, const QString &currency)
{
    for (const QJsonValue &v : array)
        if (v["currencyCode"].toString() == currency)
            return v.toObject();
    return {};
}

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
    void paymentTimeDecidesTheMoney();
    void refundsAndNetCollected();
    void refundedOrderLeavesTheProfit();
    void profitPerCurrency();
    void bestSellersOrder();
    void dailyRevenueUsesTheLocalDate();
    void reportNeedsAnAdministrator();
};

void TestShopDashboard::windowLength_data()
{
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("used");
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
    QCOMPARE(report["generatedAt"].toInteger() - report["since"].toInteger(), qint64(used) * 86400);
    QVERIFY(qAbs(report["generatedAt"].toInteger() - now()) < 5);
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
    QCOMPARE(report["profitAvailable"].toBool(), false);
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
    shop.addOrder("completed", {line("a", 100, 1)}, now() - 40 * 86400);
    shop.addReceipt(shop.addPayment(pending, "failed", 100)); // the payment's status plays no part
    QVERIFY(shop.exec("INSERT INTO shop_sellers(rubika_user_id,display_name,status) VALUES('u0x','x','approved')"));
    shop.addOrder("paid", {line("a", 100, 1)}, 0, "IRR", 0, 2);
    const QJsonObject report = shop->dashboardReport(30);
    QCOMPARE(report["ordersTotal"].toInteger(), 3);
    QCOMPARE(report["ordersPendingPayment"].toInteger(), 1);
    QCOMPARE(report["ordersToProcess"].toInteger(), 2);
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
    shop.addProduct("NOROWS", "physical", {{"title", "بی‌ردیف"}});
    const qint64 mixed = shop.addProduct("MIXED", "physical", {{"title", "ترکیبی"}});
    const qint64 v = shop->saveProductVariant(int(mixed), 0, {{"sku", "MIXED-V"}, {"title", "v"}})["id"].toInteger();
    shop->setInventory(int(mixed), 0, 50);
    shop->setInventory(int(mixed), int(v), 3);
    const qint64 plenty = shop.addProduct("PLENTY");
    shop->setInventory(int(plenty), 0, 40);
    const qint64 archived = shop.addProduct("ARCH", "physical", {{"title", "بایگانی"}});
    shop->setInventory(int(archived), 0, 6);
    QVERIFY(shop.exec("UPDATE shop_inventory SET reserved_qty=6 WHERE product_id=?", {archived}));
    QVERIFY(shop.exec("UPDATE shop_products SET status='archived' WHERE id=?", {archived}));
    shop.addProduct("DIGI", "digital");
    const QJsonObject report = shop->dashboardReport(30);
    QCOMPARE(report["lowStockCount"].toInteger(), 3);
    QCOMPARE(report["outOfStockCount"].toInteger(), 2);
    QStringList alerts;
    for (const QJsonValue &a : report["stockAlerts"].toArray())
        alerts << a["sku"].toString() + ":" + QString::number(a["availableQuantity"].toInt());
    QCOMPARE(alerts, (QStringList{"ARCH:0", "NOROWS:0", "MIXED:3"}));
}

void TestShopDashboard::paymentTimeDecidesTheMoney()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 old = shop.addOrder("paid", {line("قدیمی", 500, 2, 100)}, now() - 40 * 86400);
    shop.addPayment(old, "verified", 1000);
    const qint64 lapsed = shop.addOrder("paid", {line("کهنه", 700, 1, 100)}, now() - 50 * 86400);
    shop.addPayment(lapsed, "verified", 700, now() - 45 * 86400);
    const QJsonObject report = shop->dashboardReport(30);
    QCOMPARE(report["ordersTotal"].toInteger(), 0);
    QVERIFY(report["bestSellers"].toArray().isEmpty());
    QCOMPARE(byCurrency(report["currencyTotals"].toArray(), "IRR")["grossCollected"].toInteger(), 1000);
    const QJsonObject profit = byCurrency(report["grossProfitTotals"].toArray(), "IRR");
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
    shop.addRefund(payment, 700);
    shop.addRefund(payment, 600);
    shop.addRefund(payment, 50, "requested");
    const QJsonObject report = shop->dashboardReport(30);
    const QJsonObject totals = byCurrency(report["currencyTotals"].toArray(), "IRR");
    QCOMPARE(totals["grossCollected"].toInteger(), 1000);
    QCOMPARE(totals["processedRefunds"].toInteger(), 1300);
    QCOMPARE(totals["netCollected"].toInteger(), 0);
    QCOMPARE(report["dailyRevenue"][0]["amount"].toInteger(), 1000);
    QCOMPARE(byCurrency(report["grossProfitTotals"].toArray(), "IRR")["processedRefunds"].toInteger(), 1300);
}

void TestShopDashboard::refundedOrderLeavesTheProfit()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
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
    QCOMPARE(irr["salesAfterDiscount"].toInteger(), 200);
    QCOMPARE(irr["costOfGoods"].toInteger(), 50);
    QCOMPARE(irr["commissions"].toInteger(), 15);
    QCOMPARE(irr["available"].toBool(), true);
    QCOMPARE(irr["grossProfit"].toInteger(), 135);
    const QJsonObject usd = byCurrency(report["grossProfitTotals"].toArray(), "USD");
    QCOMPARE(usd["missingCostItemCount"].toInteger(), 1);
    QCOMPARE(usd["available"].toBool(), false);
    QVERIFY(!usd.contains("grossProfit"));
    QCOMPARE(report["profitAvailable"].toBool(), false);
    QCOMPARE(report["currencyTotals"].toArray().size(), 2);
    QCOMPARE(byCurrency(report["currencyTotals"].toArray(), "USD")["grossCollected"].toInteger(), 90);
    QCOMPARE(report["dailyRevenue"].toArray().size(), 2);
}

void TestShopDashboard::bestSellersOrder()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    for (int i = 0; i < 9; ++i)
        shop.addOrder("paid", {line(QStringLiteral("کالا%1").arg(i), 100 + i, 1 + i % 3)});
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
    QCOMPARE(shop->dashboardReportJson(), Shop::toCompactJson(Shop::errorResult(QStringLiteral(
                                              "برای مشاهده اطلاعات مدیریتی، ابتدا وارد حساب مدیر شوید."))));
}

QTEST_GUILESS_MAIN(TestShopDashboard)
#include "tst_shopdashboard.moc"
