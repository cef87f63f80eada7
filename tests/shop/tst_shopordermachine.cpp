/*
 * Drives one order through its life and checks which actions each status accepts, and what they do
 * to the status, the stock and the customer notices. reach() brings a fresh order to the starting
 * status with real service calls, act() performs one action, and the tests compare the database
 * and the signals before and after. A second test makes the audit log refuse inserts and expects
 * the whole change to be undone. All ids travel in the Order struct, which reach() fills and act()
 * reads, so reach() has to succeed first.
 */
#include "checkoutflow.h"

#include <QSignalSpy>
#include <QtTest>

using namespace CheckoutFlow;

namespace {

const QString kBuyer = QStringLiteral("u0buyer");

// One physical order of 2 units of a product with 10 on hand, shipping 500, brought through
// the real service to a status.
struct Order
{
    // The ids stay 0 until reach() gets to the call that creates them, so an unpaid order has a
    // payment but no receipt.
    qint64 id = 0;
    qint64 payment = 0;
    qint64 receipt = 0;
    // Number of receipts sent so far. It is raised before each submit() and passed along, so a
    // second receipt for the same order gets a different number from the first.
    int receipts = 0;
};

// Follows the path unpaid, pending_payment, paid, processing, shipped, completed, refunded and
// returns as soon as the wanted status is reached. expired and payment_failed branch off on the
// way. False means that a step was refused or the status is unknown, and the order is then left
// half way.
bool reach(ShopFixture &shop, const QString &status, Order *order)
{
    const qint64 cup = shop.addSellable("CUP", 10);
    // The chat id has to be known to the shop, because each notice carries it as its first
    // argument and the test compares it.
    if (!shop->saveShippingPolicy(500)["ok"].toBool() || !shop->setCustomerChatId(kBuyer, "b0chat"))
        return false;
    order->id = placeOrder(shop, kBuyer, {{cup, 2}});
    shop->setCustomerChatId(kBuyer, "b0chat");
    order->payment = payment(shop, order->id);
    if (order->payment <= 0)
        return false;
    if (status == "unpaid")
        return true;
    if (status == "expired") {
        // Moves the fixture's clock 900 seconds on so that the hold has run out. The sweep must
        // then expire exactly this one order.
        shop.shopClock().advanceSecs(900);
        return shop->expireStockReservations()["expiredOrders"].toInt() == 1;
    }
    order->receipt = submit(shop, order->payment, kBuyer, ++order->receipts);
    if (status == "pending_payment")
        return order->receipt > 0;
    if (status == "payment_failed")
        return review(shop, order->receipt, "rejected");
    if (!review(shop, order->receipt, "approved"))
        return false;
    const auto move = [&](const char *to) { return shop->updateOrderFulfillment(int(order->id), to)["ok"].toBool(); };
    if (status == "paid")
        return true;
    if (!move("processing"))
        return false;
    if (status == "processing")
        return true;
    // Registering the shipment is what moves the order from processing to shipped; no separate
    // status call follows.
    if (!shop->registerShipment(int(order->id), "پست", "TRACK-1")["ok"].toBool())
        return false;
    if (status == "shipped")
        return true;
    if (!move("completed"))
        return false;
    if (status == "completed")
        return true;
    if (status == "refunded") {
        // A refund takes three calls: the request, its approval, and the processing with a bank
        // reference. The order counts as refunded only after the last one.
        const qint64 refund = shop->requestRefund(int(order->payment), 2500, "مرجوعی")["id"].toInteger();
        return shop->reviewRefund(int(refund), "approved", "local-store-owner")["ok"].toBool() &&
               shop->reviewRefund(int(refund), "processed", "local-store-owner", "BANK-1")["ok"].toBool();
    }
    return false;
}

// Returns whether the service accepted the action, which the table gives as "accepted". An unknown
// action counts as refused.
bool act(ShopFixture &shop, const QString &action, Order &order)
{
    if (action == "approve" || action == "reject")
        return review(shop, order.receipt, action == "approve" ? "approved" : "rejected");
    // The new receipt's id is not stored, so order.receipt still names the one from reach().
    if (action == "receipt")
        return submit(shop, order.payment, kBuyer, ++order.receipts) > 0;
    // A sweep reports ok even when it finds nothing to expire. That is why the table has accepted
    // sweeps that leave the status as it was.
    if (action == "sweep") {
        shop.shopClock().advanceSecs(900);
        return shop->expireStockReservations()["ok"].toBool();
    }
    // "shipped" only changes the status, while "ship" below registers a parcel with a carrier and
    // a tracking code. The table expects a notice for the second and none for the first.
    if (action == "processing" || action == "shipped" || action == "completed")
        return shop->updateOrderFulfillment(int(order.id), action)["ok"].toBool();
    if (action == "ship")
        return shop->registerShipment(int(order.id), "پست", "TRACK-2")["ok"].toBool();
    if (action == "step")
        return shop->setOrderFulfillmentStep(int(order.id), "received", true)["ok"].toBool();
    if (action == "refund") {
        const QJsonObject request = shop->requestRefund(int(order.payment), 2500, "مرجوعی");
        const int refund = request["id"].toInt();
        // The && chain stops at the first refusal, so a rejected request never reaches the reviews
        // with an id of 0.
        return request["ok"].toBool() && shop->reviewRefund(refund, "approved", "local-store-owner")["ok"].toBool() &&
               shop->reviewRefund(refund, "processed", "local-store-owner", "BANK-2")["ok"].toBool();
    }
    return false;
}

// Gives on hand and reserved as one text, such as 10/2 while the two units are held. The query
// needs no product id because reach() creates a single product.
QString stock(ShopFixture &shop)
{
    return shop.scalar("SELECT on_hand_qty||'/'||reserved_qty FROM shop_inventory").toString();
}

} // namespace

class TestShopOrderMachine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { applyKorvaneApplicationNames(); }

    void statusAndAction_data();
    void statusAndAction();
    void failedAuditUndoesTheChange_data();
    void failedAuditUndoesTheChange();
};

void TestShopOrderMachine::statusAndAction_data()
{
    QTest::addColumn<QString>("from"); // "unpaid": pending_payment without a receipt
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("stockEffect"); // held, sold, released or none
    QTest::addColumn<QString>("notice");      // review, step, shipment, completed, refund, expired or none

    // Builds the row name from status and action, so a failure reads like "paid + ship".
    const auto row = [](const char *from, const char *action, bool accepted, const char *to, const char *stockEffect,
                        const char *notice) {
        QTest::addRow("%s + %s", from, action) << from << action << accepted << to << stockEffect << notice;
    };
    row("unpaid", "receipt", true, "pending_payment", "none", "none");
    // Without a receipt the hold runs out and the two units are released. With a submitted
    // receipt, as in the pending_payment sweep row, the same 900 seconds change nothing.
    row("unpaid", "sweep", true, "expired", "released", "expired");
    row("unpaid", "processing", false, "pending_payment", "none", "none");
    row("pending_payment", "approve", true, "paid", "sold", "review");
    row("pending_payment", "reject", true, "payment_failed", "released", "review");
    row("pending_payment", "sweep", true, "pending_payment", "none", "none");
    row("pending_payment", "processing", false, "pending_payment", "none", "none");
    row("pending_payment", "step", false, "pending_payment", "none", "none");
    row("pending_payment", "refund", false, "pending_payment", "none", "none");
    // The rejection had already released the units, so a new receipt has to hold them again.
    row("payment_failed", "receipt", true, "pending_payment", "held", "none");
    // The order still expires and the customer is told, but no stock moves because the rejection
    // had freed it before.
    row("payment_failed", "sweep", true, "expired", "none", "expired");
    row("payment_failed", "processing", false, "payment_failed", "none", "none");
    row("payment_failed", "step", false, "payment_failed", "none", "none");
    row("expired", "receipt", false, "expired", "none", "none");
    row("expired", "processing", false, "expired", "none", "none");
    row("expired", "step", false, "expired", "none", "none");
    row("paid", "processing", true, "processing", "none", "none");
    row("paid", "step", true, "paid", "none", "step");
    // Paid orders must go through processing first: shipped, completed and ship are all refused
    // here.
    row("paid", "shipped", false, "paid", "none", "none");
    row("paid", "completed", false, "paid", "none", "none");
    row("paid", "ship", false, "paid", "none", "none");
    row("paid", "sweep", true, "paid", "none", "none");
    // A refund changes the status and sends a notice, but does not put the units back on hand.
    row("paid", "refund", true, "refunded", "none", "refund");
    row("processing", "ship", true, "shipped", "none", "shipment");
    row("processing", "shipped", true, "shipped", "none", "none");
    row("processing", "completed", false, "processing", "none", "none");
    row("processing", "processing", false, "processing", "none", "none");
    // Steps can be set while the order is paid or processing. Before payment and from shipped
    // onwards they are refused.
    row("processing", "step", true, "processing", "none", "step");
    row("shipped", "completed", true, "completed", "none", "completed");
    row("shipped", "step", false, "shipped", "none", "none");
    row("shipped", "processing", false, "shipped", "none", "none");
    row("completed", "processing", false, "completed", "none", "none");
    row("completed", "step", false, "completed", "none", "none");
    row("completed", "refund", true, "refunded", "none", "refund");
    row("refunded", "processing", false, "refunded", "none", "none");
    // A refunded order is final for the actions tried here, including a second refund.
    row("refunded", "refund", false, "refunded", "none", "none");
    row("refunded", "receipt", false, "refunded", "none", "none");
}

void TestShopOrderMachine::statusAndAction()
{
    QFETCH(QString, from);
    QFETCH(QString, action);
    QFETCH(bool, accepted);
    QFETCH(QString, to);
    QFETCH(QString, stockEffect);
    QFETCH(QString, notice);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    Order order;
    // reach() runs before the spies are created, so notices from the preparation are not counted.
    QVERIFY(reach(shop, from, &order));
    const QString before = stock(shop);
    QSignalSpy reviewed(&shop.shop(), &ShopService::manualReceiptReviewed);
    QSignalSpy stepped(&shop.shop(), &ShopService::fulfillmentStepUpdated);
    QSignalSpy expired(&shop.shop(), &ShopService::paymentHoldExpired);
    QSignalSpy shipped(&shop.shop(), &ShopService::shipmentRegistered);
    QSignalSpy completed(&shop.shop(), &ShopService::orderCompleted);
    QSignalSpy refunded(&shop.shop(), &ShopService::refundProcessed);

    QCOMPARE(act(shop, action, order), accepted);
    QCOMPARE(shop.scalar("SELECT status FROM shop_orders").toString(), to);
    const QString after = stock(shop);
    const QStringList b = before.split('/'), a = after.split('/');
    QString effect = QStringLiteral("none");
    // On hand is compared first because a sale lowers both numbers: 10/2 becomes 8/0. With the
    // reserved part checked first, that would read as a release.
    if (a[0].toInt() < b[0].toInt())
        effect = QStringLiteral("sold");
    else if (a[1].toInt() > b[1].toInt())
        effect = QStringLiteral("held");
    else if (a[1].toInt() < b[1].toInt())
        effect = QStringLiteral("released");
    QCOMPARE(effect, stockEffect);
    // Names the notice by the signal that fired. If several fired, the later check would win here,
    // so the count further down makes sure there was only one.
    QString told = QStringLiteral("none");
    if (!reviewed.isEmpty())
        told = QStringLiteral("review");
    if (!stepped.isEmpty())
        told = QStringLiteral("step");
    if (!expired.isEmpty())
        told = QStringLiteral("expired");
    if (!shipped.isEmpty())
        told = QStringLiteral("shipment");
    if (!completed.isEmpty())
        told = QStringLiteral("completed");
    if (!refunded.isEmpty())
        told = QStringLiteral("refund");
    QCOMPARE(told, notice);
    const QList<QSignalSpy *> spies{&reviewed, &stepped, &expired, &shipped, &completed, &refunded};
    int notices = 0;
    for (QSignalSpy *spy : spies) {
        notices += int(spy->count());
        // The first signal argument must be the chat id stored by reach().
        if (!spy->isEmpty())
            QCOMPARE(spy->at(0).at(0).toString(), "b0chat");
    }
    // A refused action, or an accepted one without a notice, must leave every spy empty.
    QCOMPARE(notices, notice == "none" ? 0 : 1);
    // The stock book always agrees with the live holds.
    QCOMPARE(shop.scalar("SELECT reserved_qty FROM shop_inventory").toLongLong(),
             shop.scalar("SELECT COALESCE(SUM(quantity),0) FROM shop_stock_reservations WHERE status='active'")
                 .toLongLong());
}

// Each row names an action that is allowed in its starting status, so the missing audit entry is
// the only reason left for it to fail. The error texts differ by action, which shows that the
// failure was noticed at that action's own audit step.
void TestShopOrderMachine::failedAuditUndoesTheChange_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("error");
    QTest::newRow("approval") << "pending_payment"
                              << "approve" << QStringLiteral("ثبت رویداد ممیزی تأیید پرداخت ناموفق بود.");
    QTest::newRow("rejection") << "pending_payment"
                               << "reject" << QStringLiteral("ثبت رویداد ممیزی رد رسید ناموفق بود.");
    QTest::newRow("status move") << "paid"
                                 << "processing" << QStringLiteral("ثبت رویداد ممیزی تغییر وضعیت سفارش ناموفق بود.");
    QTest::newRow("shipment") << "processing"
                              << "ship" << QStringLiteral("ثبت رویداد ممیزی مرسوله ناموفق بود.");
    QTest::newRow("refund") << "completed"
                            << "refund" << QStringLiteral("ثبت رویداد بازپرداخت ناموفق بود.");
}

void TestShopOrderMachine::failedAuditUndoesTheChange()
{
    QFETCH(QString, from);
    QFETCH(QString, action);
    QFETCH(QString, error);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    Order order;
    QVERIFY(reach(shop, from, &order));
    // Packs the statuses and row counts into one text to compare later. In SQL, joining with NULL
    // gives NULL, and group_concat over no rows is NULL, so the comparison works only because each
    // starting status here already has a receipt.
    const QString before = shop.scalar("SELECT (SELECT group_concat(status) FROM shop_orders)||'|'||"
                                       "(SELECT group_concat(status) FROM shop_payments)||'|'||"
                                       "(SELECT group_concat(review_status) FROM shop_payment_receipts)||'|'||"
                                       "(SELECT COUNT(*) FROM shop_refunds)||'|'||"
                                       "(SELECT COUNT(*) FROM shop_order_shipments)")
                               .toString();
    const QString stockBefore = stock(shop);
    // Created after reach(), whose approvals write audit entries of their own. RAISE(ABORT) undoes
    // only the failing insert and leaves an open transaction standing, so the service itself has
    // to roll back the changes it made before the audit entry.
    QVERIFY(shop.exec("CREATE TRIGGER refuse_audit BEFORE INSERT ON shop_audit_logs "
                      "BEGIN SELECT RAISE(ABORT,'audit refused'); END"));
    QSignalSpy reviewed(&shop.shop(), &ShopService::manualReceiptReviewed);
    QSignalSpy stepped(&shop.shop(), &ShopService::fulfillmentStepUpdated);
    // The service is called directly here because act() returns only a bool and the error text is
    // needed. For a refund the request alone is enough, since its own audit entry is already
    // refused.
    QJsonObject answer;
    if (action == "approve" || action == "reject")
        answer = shop->reviewManualReceipt(int(order.receipt), action == "approve" ? "approved" : "rejected",
                                           "local-store-owner");
    else if (action == "processing")
        answer = shop->updateOrderFulfillment(int(order.id), action);
    else if (action == "ship")
        answer = shop->registerShipment(int(order.id), "پست", "TRACK-2");
    else
        answer = shop->requestRefund(int(order.payment), 100, "مرجوعی");
    QCOMPARE(errorOf(answer), error);
    // The same query as before the action: no status may differ, and no refund or shipment row may
    // remain.
    QCOMPARE(shop.scalar("SELECT (SELECT group_concat(status) FROM shop_orders)||'|'||"
                         "(SELECT group_concat(status) FROM shop_payments)||'|'||"
                         "(SELECT group_concat(review_status) FROM shop_payment_receipts)||'|'||"
                         "(SELECT COUNT(*) FROM shop_refunds)||'|'||"
                         "(SELECT COUNT(*) FROM shop_order_shipments)")
                 .toString(),
             before);
    // The stock is compared separately, since an approval or a rejection would have moved it.
    QCOMPARE(stock(shop), stockBefore);
    // The customer must not hear of a change that was rolled back.
    QCOMPARE(reviewed.count() + stepped.count(), 0);
}

QTEST_GUILESS_MAIN(TestShopOrderMachine)
#include "tst_shopordermachine.moc"
