/*
 * Exercises what happens to an order after payment: its status, the preparation checklist and the
 * shipment. A physical order goes from paid through processing and shipped to completed, while a
 * digital one goes from processing straight to completed. The checklist is kept in its own table
 * and does not hold up the shipment, but registering a shipment writes the final checklist step
 * and moves the status to shipped. Tests start from an order made by paid or paidOrder, act
 * through the service, and check the answer, the table rows, the audit log and the signals meant
 * for the customer.
 */
#include "checkoutflow.h"
#include "shop/fulfilment.h"

#include <QSignalSpy>
#include <QtTest>

using namespace CheckoutFlow;

namespace {

const QString kBuyer = QStringLiteral("u0buyer");
// Answers both an unknown step key and any attempt to set or reopen the carrier step by hand,
// since that step is written by registering a shipment.
const QString kStepRefused =
    QStringLiteral("مرحله انتخاب\u200cشده معتبر نیست؛ تحویل به حمل\u200cونقل فقط با ثبت مرسوله انجام می\u200cشود.");
// Shared by the carrier, tracking and notes checks, so the rows of shipmentLengths break one rule
// at a time to keep the cause clear.
const QString kShipmentRefused = QStringLiteral(
    "نام شرکت حمل\u200cونقل و کد رهگیری معتبر الزامی است؛ طول توضیحات نیز باید کمتر از ۱۰۰۰ نویسه باشد.");

// Lists the step keys in the order their rows were inserted, or an empty string when there are
// none. It does not filter by order, so it suits tests in which a single order has steps.
QString steps(ShopFixture &shop)
{
    return shop
        .scalar("SELECT COALESCE(group_concat(step_key,','),'') FROM (SELECT step_key FROM "
                "shop_order_fulfillment_steps ORDER BY id)")
        .toString();
}

// A paid order, physical or digital, in processing when asked.
qint64 paid(ShopFixture &shop, bool physical, bool processing = false)
{
    const qint64 product = physical ? shop.addSellable("CUP", 10) : shop.addSellable("EBOOK", 0, 700, "digital");
    const qint64 order = paidOrder(shop, kBuyer, {{product, 1}});
    // Failure is reported as 0, which the service does not accept as an order id. QVERIFY cannot
    // be used here because it leaves the function with a plain return, and this one has to return
    // a value.
    if (processing && !shop->updateOrderFulfillment(int(order), "processing")["ok"].toBool())
        return 0;
    return order;
}

} // namespace

// Signals are observed with QSignalSpy on the service object, and time is moved through the
// fixture's clock, so no test has to wait.
class TestShopFulfilment : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { applyKorvaneApplicationNames(); }

    void transitions_data();
    void transitions();
    void statusInput_data();
    void statusInput();
    void deliveryIsStampedOnce();
    void checklistKeepsItsOrder();
    void reopeningRemovesLaterSteps();
    void stepInput_data();
    void stepInput();
    void shipmentLengths_data();
    void shipmentLengths();
    void shipmentNeedsNoChecklist();
    void operatorOnly();
};

// The kind of order matters in the middle of the path: a physical order has to pass through
// shipped before it is completed, and a digital order cannot be shipped at all.
void TestShopFulfilment::transitions_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("physical");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("paid to processing") << "paid"
                                        << "processing" << true << true;
    QTest::newRow("processing to shipped, physical") << "processing"
                                                     << "shipped" << true << true;
    QTest::newRow("processing to shipped, digital") << "processing"
                                                    << "shipped" << false << false;
    QTest::newRow("processing to completed, digital") << "processing"
                                                      << "completed" << false << true;
    QTest::newRow("processing to completed, physical") << "processing"
                                                       << "completed" << true << false;
    QTest::newRow("shipped to completed") << "shipped"
                                          << "completed" << true << true;
    // Staying in the same status is not a transition, so a repeated request is refused and not
    // quietly accepted.
    QTest::newRow("processing to processing") << "processing"
                                              << "processing" << true << false;
    QTest::newRow("completed to processing") << "completed"
                                             << "processing" << true << false;
    // None of these statuses leads to processing: an order that is unpaid, expired or refunded
    // must not enter preparation.
    for (const char *from : {"pending_payment", "payment_failed", "expired", "refunded"})
        QTest::addRow("%s to processing", from) << from << "processing" << true << false;
}

// Calls the rule as a plain function of two statuses and the kind of order, so no fixture is
// needed. statusInput then checks that the service applies it.
void TestShopFulfilment::transitions()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, physical);
    QFETCH(bool, allowed);
    QCOMPARE(Shop::Fulfilment::transitionAllowed(from, to, physical), allowed);
}

// Two refusals are kept apart. A name that is not exactly a known status, because of a capital or
// blanks, is refused as such; a known status that does not fit names both ends of the change. The
// order under test is digital and already in processing.
void TestShopFulfilment::statusInput_data()
{
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("error");
    QTest::newRow("Processing") << "Processing" << QStringLiteral("وضعیت درخواستی برای گردش سفارش مجاز نیست.");
    QTest::newRow(" processing ") << " processing " << QStringLiteral("وضعیت درخواستی برای گردش سفارش مجاز نیست.");
    QTest::newRow("shipped of a digital order")
        << "shipped" << QStringLiteral("تغییر وضعیت از «processing» به «shipped» در این نوع سفارش مجاز نیست.");
    QTest::newRow("twice processing") << "processing"
                                      << QStringLiteral(
                                             "تغییر وضعیت از «processing» به «processing» در این نوع سفارش مجاز نیست.");
    QTest::newRow("completed") << "completed"
                               << "<ok>";
}

void TestShopFulfilment::statusInput()
{
    QFETCH(QString, next);
    QFETCH(QString, error);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 order = paid(shop, false, true);
    QVERIFY(order > 0);
    QCOMPARE(errorOf(shop->updateOrderFulfillment(int(order), next)), error);
    // The id is checked before the status name: even the rows with a misspelt status get the
    // message about the id when it is 0.
    QCOMPARE(errorOf(shop->updateOrderFulfillment(0, next)), QStringLiteral("شناسه سفارش معتبر نیست."));
    if (error == "<ok>") {
        QCOMPARE(shop.scalar("SELECT status FROM shop_sub_orders").toString(), "completed");
        // The move from paid to processing was made through the same call, so the newest entry is
        // picked to get the completion.
        QCOMPARE(shop.scalar("SELECT details_json FROM shop_audit_logs WHERE action='order_status_changed' "
                             "ORDER BY id DESC LIMIT 1")
                     .toString(),
                 R"({"from":"processing","to":"completed"})");
    }
}

// Completes one order with a registered shipment and one without, to show that the delivery time
// belongs to the shipment row and is no condition for completing.
void TestShopFulfilment::deliveryIsStampedOnce()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 order = paid(shop, true, true);
    QVERIFY(shop->registerShipment(int(order), "پست", "TR-1")["ok"].toBool());
    // The clock moves 100 seconds after the hand-over, so a delivery time wrongly taken from the
    // registration would differ from the current time below.
    shop.shopClock().advanceSecs(100);
    QVERIFY(shop->updateOrderFulfillment(int(order), "completed")["ok"].toBool());
    QCOMPARE(shop.scalar("SELECT delivered_at FROM shop_order_shipments").toLongLong(), shop.nowSecs());
    // Without a shipment the order completes all the same and nothing is stamped.
    const qint64 other = paidOrder(shop, "u0other", {{shop.addSellable("BOWL", 4), 1}});
    QVERIFY(shop->updateOrderFulfillment(int(other), "processing")["ok"].toBool());
    QVERIFY(shop->updateOrderFulfillment(int(other), "shipped")["ok"].toBool());
    QVERIFY(shop->updateOrderFulfillment(int(other), "completed")["ok"].toBool());
    // Setting the status to shipped directly creates no shipment row, so the one counted here is
    // that of the first order.
    QCOMPARE(shop.scalar("SELECT COUNT(*) FROM shop_order_shipments").toInt(), 1);
}

void TestShopFulfilment::checklistKeepsItsOrder()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    // The order is left in paid, which shows that the checklist can be worked through before the
    // status moves to processing.
    const qint64 order = paid(shop, true);
    // Stores the chat id that the step signal is expected to carry as its first argument.
    QVERIFY(shop->setCustomerChatId(kBuyer, "b0chat"));
    QSignalSpy told(&shop.shop(), &ShopService::fulfillmentStepUpdated);
    // Steps have a fixed order, and one can be completed only when the step before it is done. A
    // refused step must also send no signal, as the customer would be told of progress that was
    // not made.
    QCOMPARE(errorOf(shop->setOrderFulfillmentStep(int(order), "preparing", true)),
             QStringLiteral("ابتدا مرحله قبلی را تکمیل کنید تا ترتیب آماده\u200cسازی سفارش حفظ شود."));
    QCOMPARE(told.count(), 0);
    for (const char *key : {"received", "preparing", "quality_check", "packaging"})
        QCOMPARE(errorOf(shop->setOrderFulfillmentStep(int(order), key, true)), "<ok>");
    QCOMPARE(steps(shop), "received,preparing,quality_check,packaging");
    QCOMPARE(told.count(), 4);
    // Index 1 is the second signal, the one for preparing. It carries the chat id, a readable
    // Persian name for the step in place of its key, and true for completed.
    QCOMPARE(told.at(1).at(0).toString(), "b0chat");
    QCOMPARE(told.at(1).at(2).toString(), QStringLiteral("آماده\u200cسازی کالا"));
    QCOMPARE(told.at(1).at(3).toBool(), true);
    // Completing again renews its time and tells again.
    shop.shopClock().advanceSecs(50);
    // The first step may be completed again although later ones are done; those stay as they are.
    QVERIFY(shop->setOrderFulfillmentStep(int(order), "received", true)["ok"].toBool());
    QCOMPARE(shop.scalar("SELECT completed_at||'|'||updated_by FROM shop_order_fulfillment_steps "
                         "WHERE step_key='received'")
                 .toString(),
             QStringLiteral("%1|%2").arg(shop.nowSecs()).arg(ShopFixture::kOperator));
    QCOMPARE(told.count(), 5);
    // Four first completions and one repeat make five entries, so a repeat is logged like any
    // other completion.
    QCOMPARE(shop.scalar("SELECT COUNT(*) FROM shop_audit_logs WHERE action='fulfillment_step_completed'").toInt(), 5);
}

// A step counts only while those before it are complete, so reopening one has to take away
// everything after it as well.
void TestShopFulfilment::reopeningRemovesLaterSteps()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 order = paid(shop, true, true);
    for (const char *key : {"received", "preparing", "quality_check", "packaging"})
        QVERIFY(shop->setOrderFulfillmentStep(int(order), key, true)["ok"].toBool());
    // The carrier step is inserted by SQL because the service refuses that key, and registering a
    // shipment would move the order on and forbid reopening.
    QVERIFY(shop.exec("INSERT INTO shop_order_fulfillment_steps(order_id,seller_id,step_key) VALUES(?,?,"
                      "'handed_to_carrier')",
                      {order, shop.sellerId()}));
    QSignalSpy told(&shop.shop(), &ShopService::fulfillmentStepUpdated);
    // Five steps are present. Reopening the second deletes it along with quality_check, packaging
    // and handed_to_carrier, which leaves received alone.
    QVERIFY(shop->setOrderFulfillmentStep(int(order), "preparing", false)["ok"].toBool());
    QCOMPARE(steps(shop), "received");
    QCOMPARE(told.at(0).at(3).toBool(), false);
    // A step never completed reopens without complaint.
    QVERIFY(shop->setOrderFulfillmentStep(int(order), "packaging", false)["ok"].toBool());
    // There is one entry for each reopening call: preparing, whose removal of later steps adds
    // none of its own, and packaging, which had no row left to remove.
    QCOMPARE(shop.scalar("SELECT COUNT(*) FROM shop_audit_logs WHERE action='fulfillment_step_reopened'").toInt(), 2);
    // After the shipment, steps can no longer be reopened.
    QVERIFY(shop->registerShipment(int(order), "پست", "TR-1")["ok"].toBool());
    // Once the parcel is handed over the checklist is closed backwards, even for a step that
    // precedes the carrier step by far.
    QCOMPARE(errorOf(shop->setOrderFulfillmentStep(int(order), "received", false)),
             QStringLiteral("پس از تحویل مرسوله، بازگرداندن مراحل قبلی مجاز نیست."));
}

// The carrier key is refused in both directions. Keys are matched with case, so "Received" is
// unknown, while the correct key on a digital order fails because the checklist exists for
// physical orders.
void TestShopFulfilment::stepInput_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("completed");
    QTest::addColumn<bool>("digital");
    QTest::addColumn<QString>("error");
    QTest::newRow("carrier step completed") << "handed_to_carrier" << true << false << kStepRefused;
    QTest::newRow("carrier step reopened") << "handed_to_carrier" << false << false << kStepRefused;
    QTest::newRow("unknown key") << "Received" << true << false << kStepRefused;
    QTest::newRow("digital order") << "received" << true << true
                                   << QStringLiteral("سفارش فیزیکی متعلق به این فروشگاه پیدا نشد: ");
}

void TestShopFulfilment::stepInput()
{
    QFETCH(QString, key);
    QFETCH(bool, completed);
    QFETCH(bool, digital);
    QFETCH(QString, error);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 order = paid(shop, !digital);
    // The text is compared whole, so the message for the digital order has to end right after its
    // colon and blank.
    QCOMPARE(errorOf(shop->setOrderFulfillmentStep(int(order), key, completed)), error);
}

void TestShopFulfilment::shipmentLengths_data()
{
    QTest::addColumn<QString>("carrier");
    QTest::addColumn<QString>("tracking");
    QTest::addColumn<QString>("notes");
    QTest::addColumn<QString>("error");
    // Carrier names are measured after trimming: the 103 characters passed here are 100 letters
    // and three blanks. The tracking code and the notes sit exactly at 120 and 1000, which are
    // still accepted.
    QTest::newRow("at the limits") << "  " + QString(100, u'پ') + " " << QString(120, 'T') << QString(1000, 'n')
                                   << "<ok>";
    QTest::newRow("carrier of 101") << QString(101, u'پ') << "T"
                                    << "" << kShipmentRefused;
    QTest::newRow("tracking of 121") << "پست" << QString(121, 'T') << "" << kShipmentRefused;
    QTest::newRow("notes of 1001") << "پست"
                                   << "T" << QString(1001, 'n') << kShipmentRefused;
    // Two blanks trim to nothing, and the carrier is required.
    QTest::newRow("blank carrier") << "  "
                                   << "T"
                                   << "" << kShipmentRefused;
}

// Tries each row on a physical order in processing, so the status cannot be the reason for a
// refusal.
void TestShopFulfilment::shipmentLengths()
{
    QFETCH(QString, carrier);
    QFETCH(QString, tracking);
    QFETCH(QString, notes);
    QFETCH(QString, error);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 order = paid(shop, true, true);
    const QJsonObject answer = shop->registerShipment(int(order), carrier, tracking, notes);
    QCOMPARE(errorOf(answer), error);
    if (error == "<ok>") {
        QCOMPARE(answer["carrier"].toString(), carrier.trimmed());
        // The stored name is the trimmed one. SQL length counts characters of text and not bytes,
        // which matters as each of these letters takes two bytes in UTF-8.
        QCOMPARE(shop.scalar("SELECT length(carrier) FROM shop_order_shipments").toInt(), 100);
    }
}

// Registers a shipment for an order on which no checklist step was ever completed, then follows
// its effects on status, checklist, signals and audit log.
void TestShopFulfilment::shipmentNeedsNoChecklist()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 order = paid(shop, true);
    // Being paid is not enough: the order has to be in processing before a parcel can be
    // registered.
    QCOMPARE(errorOf(shop->registerShipment(int(order), "پست", "TR-1")),
             QStringLiteral("ثبت مرسوله فقط برای سفارش فیزیکی در مرحله آماده\u200cسازی مجاز است."));
    QVERIFY(shop->updateOrderFulfillment(int(order), "processing")["ok"].toBool());
    QSignalSpy stepped(&shop.shop(), &ShopService::fulfillmentStepUpdated);
    QSignalSpy told(&shop.shop(), &ShopService::shipmentRegistered);
    // Both values are given with blanks around them; the answer, the signal and the audit entry
    // must all show them trimmed.
    const QJsonObject answer = shop->registerShipment(int(order), " پست ", " TR-1 ");
    QCOMPARE(errorOf(answer), "<ok>");
    QCOMPARE(answer["status"].toString(), "shipped");
    QCOMPARE(answer["trackingCode"].toString(), "TR-1");
    QCOMPARE(shop.scalar("SELECT status FROM shop_sub_orders").toString(), "shipped");
    // The carrier step is written without the four steps before it, so the order enforced by
    // setOrderFulfillmentStep does not apply to a shipment.
    QCOMPARE(steps(shop), "handed_to_carrier");
    // One notice for the hand-over, carrying what the customer follows the parcel by.
    QCOMPARE(stepped.count(), 0);
    QCOMPARE(told.count(), 1);
    QCOMPARE(told.at(0).at(0).toString(), QString()); // no chat id stored: the receiver decides
    QCOMPARE(told.at(0).at(2).toString(), QStringLiteral("پست"));
    QCOMPARE(told.at(0).at(3).toString(), QStringLiteral("TR-1"));
    QCOMPARE(shop.scalar("SELECT details_json FROM shop_audit_logs WHERE action='shipment_registered'").toString(),
             QStringLiteral(R"({"carrier":"پست","trackingCode":"TR-1"})"));
}

// Each of the three ways to change an order must be refused after signing out. The checklist call
// answers with a message of its own, while the other two share the general sign-in error.
void TestShopFulfilment::operatorOnly()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 order = paid(shop, true);
    shop.signOut();
    QCOMPARE(errorOf(shop->updateOrderFulfillment(int(order), "processing")), Shop::adminLoginError());
    QCOMPARE(errorOf(shop->setOrderFulfillmentStep(int(order), "received", true)),
             QStringLiteral("برای تغییر وضعیت سفارش باید وارد حساب مدیر شوید."));
    QCOMPARE(errorOf(shop->registerShipment(int(order), "پست", "T")), Shop::adminLoginError());
    QVERIFY(shop.signIn());
    // The order is still in paid, so the refused calls did not change its status before giving
    // their answer.
    QCOMPARE(shop.scalar("SELECT status FROM shop_orders").toString(), "paid");
}

QTEST_GUILESS_MAIN(TestShopFulfilment)
#include "tst_shopfulfilment.moc"
