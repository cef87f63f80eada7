/*
 * Checks how unpaid orders and their stock reservations expire, with a ShopFixture of its own in
 * each test. Orders come from placeOrder, which goes through the cart and the service, or from
 * rows that the fixture adds directly with a chosen age. A test then brings the order to its limit
 * by the fixture's clock or by that age, runs sweep and compares the short text it returns. After
 * that it reads the shop tables by SQL to see what the sweep changed and what it had to leave.
 */
#include "support/shop/shopfixture.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

const QString kBuyer = QStringLiteral("u0buyer");

// A value that is missing or not a number comes back as 0, since toLongLong does not report the
// difference here.
qint64 number(ShopFixture &shop, const QString &sql, const QVariantList &values = {})
{
    return shop.scalar(sql, values).toLongLong();
}

// A placed order of quantity units of a product with onHand units; its id.
qint64 placeOrder(ShopFixture &shop, qint64 onHand, qint64 quantity, const QString &type = "physical")
{
    const qint64 product = shop.addSellable("ITEM", onHand, 1000, type);
    // A refused cart call ends as 0, which the checks for an id above 0 turn into a failed test.
    if (!shop->addToCart(kBuyer, "", int(product), int(quantity))["ok"].toBool())
        return 0;
    // The key is fixed, so each test places at most one order this way in its fixture. An answer
    // without orderId also gives 0.
    return shop->createOrder(kBuyer, "key-1", ShopFixture::address())["orderId"].toInteger();
}

// One sweep as text: reservations expired, then orders expired. "1/0" is a reservation released
// without an order expiring, "0/1" an order that held no stock. A failed sweep gives its error
// text instead, so one QCOMPARE covers both outcomes.
QString sweep(ShopFixture &shop)
{
    const QJsonObject answer = shop->expireStockReservations();
    if (!answer["ok"].toBool())
        return answer["error"].toString();
    return QStringLiteral("%1/%2").arg(answer["expiredCount"].toInteger()).arg(answer["expiredOrders"].toInteger());
}

} // namespace

class TestShopReservations : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the first test, so the names are set before a fixture is
    // built.
    void initTestCase() { applyKorvaneApplicationNames(); }

    void holdEndsAtItsSecond_data();
    void holdEndsAtItsSecond();
    void digitalOrderExpiresAtItsDeadline();
    void orderWithoutDeadlineExpiresAfterTheHoldTime();
    void receiptUnderReviewSuspendsTheExpiry();
    void settledRowsAreLeftAlone();
    void mismatchedBookStopsTheSweep();
    void expiredOrderIsToldToTheCustomer();
};

void TestShopReservations::holdEndsAtItsSecond_data()
{
    QTest::addColumn<qint64>("advance");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("stock"); // on hand/reserved after the sweep
    // The hold lasts 900 seconds. At 899 nothing may go, and "10/3" is 10 on hand with 3 still
    // reserved.
    QTest::newRow("a second before") << qint64(899) << "0/0"
                                     << "10/3";
    // The limit itself counts as over. Only the reserved figure falls, from 3 to 0; the 10 on hand
    // stay, because reserving never took them off.
    QTest::newRow("at the second") << qint64(900) << "1/1"
                                   << "10/0";
    QTest::newRow("long after") << qint64(5000) << "1/1"
                                << "10/0";
}

void TestShopReservations::holdEndsAtItsSecond()
{
    QFETCH(qint64, advance);
    QFETCH(QString, result);
    QFETCH(QString, stock);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 order = placeOrder(shop, 10, 3);
    QVERIFY(order > 0);
    // Gives the order a payment row, which the check of shop_payments below expects to see
    // expired.
    QVERIFY(shop->createManualPayment(int(order), "pay-1")["ok"].toBool());
    shop.shopClock().advanceSecs(advance);
    QCOMPARE(sweep(shop), result);
    QCOMPARE(shop.scalar("SELECT on_hand_qty||'/'||reserved_qty FROM shop_inventory").toString(), stock);
    if (result == "0/0")
        return;
    QCOMPARE(shop.scalar("SELECT status FROM shop_orders").toString(), "expired");
    QCOMPARE(shop.scalar("SELECT status FROM shop_sub_orders").toString(), "expired");
    QCOMPARE(shop.scalar("SELECT status FROM shop_payments").toString(), "expired");
    QCOMPARE(shop.scalar("SELECT status FROM shop_stock_reservations").toString(), "expired");
    // The row with the highest id is the newest movement. Its quantity is the released 3, written
    // as a positive number although on_hand_qty did not change.
    QCOMPARE(shop.scalar("SELECT movement_type||'|'||quantity_delta||'|'||reference_type||'|'||reference_id||'|'||note "
                         "FROM shop_inventory_movements ORDER BY id DESC LIMIT 1")
                 .toString(),
             QStringLiteral("reservation_release|3|order|%1|انقضای رزرو پرداخت").arg(order));
    // A second sweep has nothing left to do.
    QCOMPARE(sweep(shop), "0/0");
}

void TestShopReservations::digitalOrderExpiresAtItsDeadline()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    // The digital product has 0 on hand and can still be ordered. No stock is reserved for it, so
    // its expiry shows as "0/1" and not "1/1".
    QVERIFY(placeOrder(shop, 0, 1, "digital") > 0);
    shop.shopClock().advanceSecs(899);
    QCOMPARE(sweep(shop), "0/0");
    // The steps add up: 899 + 1 reaches the 900 seconds exactly.
    shop.shopClock().advanceSecs(1);
    QCOMPARE(sweep(shop), "0/1");
    QCOMPARE(shop.scalar("SELECT status FROM shop_orders").toString(), "expired");
}

void TestShopReservations::orderWithoutDeadlineExpiresAfterTheHoldTime()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    // Age decides here: the first order is exactly 900 seconds old and the second 899, so one
    // sweep must take the first and leave the second.
    const qint64 created = shop.nowSecs() - 900;
    const qint64 due = shop.addOrder("pending_payment", {ShopFixture::OrderLine()}, created);
    const qint64 young = shop.addOrder("pending_payment", {ShopFixture::OrderLine()}, created + 1);
    QVERIFY(due > 0 && young > 0);
    QCOMPARE(sweep(shop), "0/1");
    QCOMPARE(
        shop.scalar("SELECT group_concat(status,',') FROM (SELECT status FROM shop_orders ORDER BY id)").toString(),
        "expired,pending_payment");
}

void TestShopReservations::receiptUnderReviewSuspendsTheExpiry()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 order = placeOrder(shop, 10, 3);
    const qint64 payment = shop->createManualPayment(int(order), "pay-1")["paymentId"].toInteger();
    QVERIFY(shop->submitManualReceipt(int(payment), kBuyer, "0123456789abcdef.jpg")["ok"].toBool());
    // The customer paid and waits for the operator: neither the stock nor the order goes.
    shop.shopClock().advanceSecs(3600);
    // 3600 seconds are well past the 900 of the hold, so only the pending receipt can explain that
    // nothing expired.
    QCOMPARE(sweep(shop), "0/0");
    QCOMPARE(shop.scalar("SELECT status FROM shop_orders").toString(), "pending_payment");
    QCOMPARE(shop.scalar("SELECT review_status FROM shop_payment_receipts").toString(), "pending");
    QCOMPARE(number(shop, "SELECT reserved_qty FROM shop_inventory"), 3);
    // A receipt left pending beside an expired payment (an earlier build's rows) is rejected
    // by the system.
    QVERIFY(shop.exec("UPDATE shop_payments SET status='expired'"));
    // With the order already expired by hand, the sweep has just the reservation left to release,
    // hence "1/0".
    QVERIFY(shop.exec("UPDATE shop_orders SET status='expired'"));
    QCOMPARE(sweep(shop), "1/0");
    QCOMPARE(shop.scalar("SELECT review_status||'|'||reviewed_by||'|'||review_note||'|'||reviewed_at "
                         "FROM shop_payment_receipts")
                 .toString(),
             QStringLiteral("rejected|system|مهلت رزرو موجودی پایان یافت|%1").arg(shop.nowSecs()));
}

void TestShopReservations::settledRowsAreLeftAlone()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    // 5000 seconds is past the hold time, so age alone would make all these orders due and only
    // their status can protect them.
    const qint64 old = shop.nowSecs() - 5000;
    const QStringList statuses{"paid", "shipped", "expired", "completed", "refunded"};
    for (const QString &status : statuses) {
        const qint64 order = shop.addOrder(status, {ShopFixture::OrderLine()}, old);
        shop.addPayment(order, status == "paid" ? "verified" : "failed", 1000);
    }
    // This one is still pending, so it expires although its payment is verified. An approved
    // receipt does not hold the order back as a pending one does, and neither the payment nor the
    // receipt may change.
    const qint64 order = shop.addOrder("pending_payment", {ShopFixture::OrderLine()}, old);
    const qint64 verified = shop.addPayment(order, "verified", 1000);
    const qint64 approved = shop.addReceipt(verified, "approved");
    QVERIFY(approved > 0);
    QCOMPARE(sweep(shop), "0/1");
    QCOMPARE(
        shop.scalar("SELECT group_concat(status,',') FROM (SELECT status FROM shop_orders ORDER BY id)").toString(),
        "paid,shipped,expired,completed,refunded,expired");
    // Five payments from the loop, one verified and four failed, plus the verified one of the
    // pending order.
    QCOMPARE(number(shop, "SELECT COUNT(*) FROM shop_payments WHERE status IN ('verified','failed')"), 6);
    QCOMPARE(shop.scalar("SELECT review_status FROM shop_payment_receipts").toString(), "approved");
}

void TestShopReservations::mismatchedBookStopsTheSweep()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 first = placeOrder(shop, 10, 3);
    QVERIFY(first > 0);
    // The reservation is for 3 units but the stock row now says 2, so the two records disagree.
    QVERIFY(shop.exec("UPDATE shop_inventory SET reserved_qty=2"));
    shop.shopClock().advanceSecs(900);
    const QString stopped = QStringLiteral("موجودی رزروشده با دفتر رزروها سازگار نیست؛ آزادسازی متوقف شد.");
    QCOMPARE(sweep(shop), stopped);
    // The same answer again shows that the first stop left the mismatch and the reservation as
    // they were.
    QCOMPARE(sweep(shop), stopped);
    QCOMPARE(shop.scalar("SELECT status FROM shop_orders").toString(), "pending_payment");
    QCOMPARE(shop.scalar("SELECT status FROM shop_stock_reservations").toString(), "active");
    QCOMPARE(number(shop, "SELECT COUNT(*) FROM shop_inventory_movements WHERE movement_type='reservation_release'"),
             0);
    // Once the stock row says 3 again, the same order expires normally; a stop does not block
    // later sweeps.
    QVERIFY(shop.exec("UPDATE shop_inventory SET reserved_qty=3"));
    QCOMPARE(sweep(shop), "1/1");
}

void TestShopReservations::expiredOrderIsToldToTheCustomer()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 order = placeOrder(shop, 10, 1);
    QVERIFY(shop->setCustomerChatId(kBuyer, "b0chat"));
    const QString number = shop.scalar("SELECT order_number FROM shop_orders WHERE id=?", {order}).toString();
    // A spy records only what is emitted after it is made, so it has to stand before the first
    // sweep.
    QSignalSpy told(&shop.shop(), &ShopService::paymentHoldExpired);
    // Before the deadline a sweep must stay silent, which ties the signal to the expiry and not to
    // the sweep itself.
    QCOMPARE(sweep(shop), "0/0");
    QCOMPARE(told.count(), 0);
    shop.shopClock().advanceSecs(900);
    QCOMPARE(sweep(shop), "1/1");
    QCOMPARE(told.count(), 1);
    QCOMPARE(told.at(0).at(0).toString(), "b0chat");
    QCOMPARE(told.at(0).at(1).toString(), number);
    // The service's own timer runs the same sweep: a later tick tells nobody again.
    QCOMPARE(sweep(shop), "0/0");
    QCOMPARE(told.count(), 1);
}

// The main function made here uses no GUI. The moc file is included below because the Q_OBJECT
// class is defined in this source file.
QTEST_GUILESS_MAIN(TestShopReservations)
#include "tst_shopreservations.moc"
