/*
 * Checks which digital purchases a customer sees in the shop library and which delivery items each
 * purchase opens. Each test builds its own ShopFixture, adds products, brings an order to paid
 * with paidOrder and then reads back through customerDigitalLibrary and
 * customerDigitalDeliveryItems. The library call gives one row per bought item, and the row's
 * orderItemId is the key for the second call. Content has to be saved before the order when a test
 * wants a copy kept with the purchase, so the order of these calls is part of what is tested.
 */
#include "checkoutflow.h"

#include <QtTest>

using namespace CheckoutFlow;

namespace {

const QString kBuyer = QStringLiteral("u0buyer");

// Builds the input for saveDigitalDeliveryItems. The url ends in the item's index, so items({"a",
// "b"}) gives addresses ending in 0 and 1, and a test can tell which entry came back. lastInactive
// switches off just the final entry.
QJsonArray items(const QStringList &titles, bool lastInactive = false)
{
    QJsonArray list;
    for (int i = 0; i < titles.size(); ++i)
        list.append(QJsonObject{{"title", titles.at(i)},
                                {"url", "https://example.org/" + QString::number(i)},
                                {"active", !(lastInactive && i == titles.size() - 1)}});
    return list;
}

// Keeps the order of the array, so a comparison checks the sorting as well as the content.
QStringList titlesOf(const QJsonArray &resources)
{
    QStringList titles;
    for (const QJsonValue &r : resources)
        titles.append(r["title"].toString());
    return titles;
}

} // namespace

class TestShopLibrary : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { applyKorvaneApplicationNames(); }

    void purchasesOfTheCustomer();
    void unpaidOrdersContributeNothing_data();
    void unpaidOrdersContributeNothing();
    void snapshotOutlivesTheProductsContent();
    void liveContentWithoutSnapshot();
    void foreignOrPhysicalItems();
};

void TestShopLibrary::purchasesOfTheCustomer()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    // A customer id made of blanks counts as no customer and gives an empty list.
    QVERIFY(shop->customerDigitalLibrary("   ").isEmpty());
    const qint64 a = shop.addSellable("COURSE-A", 0, 100, "digital");
    const qint64 b = shop.addSellable("COURSE-B", 0, 100, "digital");
    const qint64 cup = shop.addSellable("CUP", 5, 100);
    // Only COURSE-A gets content, and before the order is placed. That is why the counts further
    // down are 2 for it and 0 for COURSE-B.
    QVERIFY(shop->saveDigitalDeliveryItems(int(a), items({"الف۱", "الف۲"}))["ok"].toBool());
    const qint64 first = paidOrder(shop, kBuyer, {{a, 1}, {b, 1}, {cup, 1}});
    shop.shopClock().advanceSecs(10);
    // Backdating the first order by 100 seconds makes it clearly older than the second, so the
    // listing order can't rest on a tie.
    QVERIFY(shop.exec("UPDATE shop_orders SET created_at=created_at-100 WHERE id=?", {first}));
    const qint64 second = paidOrder(shop, kBuyer, {{b, 1}});
    QVERIFY(first > 0 && second > 0);
    // The padded id must find the same customer. Three rows come back: COURSE-B from the second
    // order, then COURSE-B and COURSE-A from the first. A repeated purchase is not merged, and the
    // cup is left out because it is physical.
    const QJsonArray library = shop->customerDigitalLibrary(" " + kBuyer + " ");
    QCOMPARE(library.size(), 3);
    const QString secondNumber = shop.scalar("SELECT order_number FROM shop_orders WHERE id=?", {second}).toString();
    QCOMPARE(library.at(0)["orderNumber"].toString(), secondNumber);
    // The two items of the first order: the higher item id first, same number and time.
    QCOMPARE(library.at(1)["productId"].toInteger(), b);
    QCOMPARE(library.at(2)["productId"].toInteger(), a);
    QCOMPARE(library.at(1)["orderNumber"], library.at(2)["orderNumber"]);
    QCOMPARE(library.at(1)["purchasedAt"], library.at(2)["purchasedAt"]);
    QCOMPARE(library.at(2)["resourceCount"].toInt(), 2);
    // A course without delivery items is still listed, with a count of 0.
    QCOMPARE(library.at(1)["resourceCount"].toInt(), 0);
    QCOMPARE(library.at(2)["title"].toString(), QStringLiteral("محصول COURSE-A"));
    QVERIFY(shop->customerDigitalLibrary("u0nobody").isEmpty());
}

// Each row sets an order status and a payment status on an order that was paid before. The last
// row pairs a verified payment with a pending order, which shows that a verified payment alone
// does not open the library.
void TestShopLibrary::unpaidOrdersContributeNothing_data()
{
    QTest::addColumn<QString>("orderStatus");
    QTest::addColumn<QString>("paymentStatus");
    QTest::newRow("receipt under review") << "pending_payment"
                                          << "submitted";
    QTest::newRow("payment failed") << "payment_failed"
                                    << "failed";
    QTest::newRow("expired") << "expired"
                             << "expired";
    QTest::newRow("refunded") << "refunded"
                              << "refunded";
    QTest::newRow("pending with a verified payment") << "pending_payment"
                                                     << "verified";
}

void TestShopLibrary::unpaidOrdersContributeNothing()
{
    QFETCH(QString, orderStatus);
    QFETCH(QString, paymentStatus);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 course = shop.addSellable("COURSE", 0, 100, "digital");
    const qint64 order = paidOrder(shop, kBuyer, {{course, 1}});
    QVERIFY(order > 0);
    // The item must be visible first, otherwise the empty result below would prove nothing about
    // the status change.
    QCOMPARE(shop->customerDigitalLibrary(kBuyer).size(), 1);
    // No WHERE is needed, since the fixture holds a single order with its payment.
    QVERIFY(shop.exec("UPDATE shop_orders SET status=?", {orderStatus}));
    QVERIFY(shop.exec("UPDATE shop_payments SET status=?", {paymentStatus}));
    QVERIFY(shop->customerDigitalLibrary(kBuyer).isEmpty());
    const int item = shop.scalar("SELECT id FROM shop_order_items").toInt();
    // Knowing the item id must not help either: the content call checks the order's state as the
    // library does.
    QVERIFY(shop->customerDigitalDeliveryItems(kBuyer, item).isEmpty());
}

void TestShopLibrary::snapshotOutlivesTheProductsContent()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 course = shop.addSellable("COURSE", 0, 100, "digital");
    QVERIFY(shop->saveDigitalDeliveryItems(int(course), items({"یک", "دو", "سه"}))["ok"].toBool());
    QVERIFY(paidOrder(shop, kBuyer, {{course, 1}}) > 0);
    // Replaces three entries by five after the sale. The buyer must keep the three that were
    // stored with the order, so both the count and the titles are compared with the old set.
    QVERIFY(shop->saveDigitalDeliveryItems(int(course), items({"۱", "۲", "۳", "۴", "۵"}))["ok"].toBool());
    const QJsonArray library = shop->customerDigitalLibrary(kBuyer);
    QCOMPARE(library.at(0)["resourceCount"].toInt(), 3);
    const QJsonArray resources = shop->customerDigitalDeliveryItems(kBuyer, library.at(0)["orderItemId"].toInt());
    QCOMPARE(titlesOf(resources), (QStringList{"یک", "دو", "سه"}));
    // Positions count from 0, so the second entry has 1.
    QCOMPARE(resources.at(1)["sortOrder"].toInt(), 1);
    // items() sends no content type, so "link" is what the service fills in.
    QCOMPARE(resources.at(0)["contentType"].toString(), "link");
    QCOMPARE(resources.at(0)["url"].toString(), "https://example.org/0");
}

void TestShopLibrary::liveContentWithoutSnapshot()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 course = shop.addSellable("COURSE", 0, 100, "digital");
    QVERIFY(paidOrder(shop, kBuyer, {{course, 1}}) > 0);
    const int item = shop.scalar("SELECT id FROM shop_order_items").toInt();
    // Nothing was saved before the order, so the purchase has neither a copy nor live content yet.
    QVERIFY(shop->customerDigitalDeliveryItems(kBuyer, item).isEmpty());
    // Content added later without a copy (as an earlier build stored it) shows live.
    QVERIFY(shop.exec("INSERT INTO shop_digital_delivery_items(product_id,content_type,title,resource_url,sort_order,"
                      "is_active) VALUES(?,'video','ویدئو','https://example.org/v',1,1),"
                      "(?,'file','پنهان','https://example.org/h',0,0)",
                      {course, course}));
    // Two rows were inserted, but the second has is_active 0, so the count is 1 and only the first
    // title shows.
    QCOMPARE(shop->customerDigitalLibrary(kBuyer).at(0)["resourceCount"].toInt(), 1);
    QCOMPARE(titlesOf(shop->customerDigitalDeliveryItems(kBuyer, item)), QStringList{"ویدئو"});
}

void TestShopLibrary::foreignOrPhysicalItems()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 course = shop.addSellable("COURSE", 0, 100, "digital");
    const qint64 cup = shop.addSellable("CUP", 5, 100);
    QVERIFY(shop->saveDigitalDeliveryItems(int(course), items({"یک"}))["ok"].toBool());
    // Saving the same list twice must replace it, not append to it: the buyer's item below still
    // has one entry.
    QVERIFY(shop->saveDigitalDeliveryItems(int(course), items({"یک"}))["ok"].toBool());
    QVERIFY(paidOrder(shop, kBuyer, {{course, 1}, {cup, 1}}) > 0);
    // The type is read from the order item's own snapshot column, which tells the two items of the
    // order apart.
    const int digitalItem =
        shop.scalar("SELECT id FROM shop_order_items WHERE product_type_snapshot='digital'").toInt();
    const int physicalItem =
        shop.scalar("SELECT id FROM shop_order_items WHERE product_type_snapshot='physical'").toInt();
    QCOMPARE(shop->customerDigitalDeliveryItems(kBuyer, digitalItem).size(), 1);
    // Another customer, a physical item and the id 0 all end in an empty array, not in an error.
    QVERIFY(shop->customerDigitalDeliveryItems("u0other", digitalItem).isEmpty());
    QVERIFY(shop->customerDigitalDeliveryItems(kBuyer, physicalItem).isEmpty());
    QVERIFY(shop->customerDigitalDeliveryItems(kBuyer, 0).isEmpty());
    // The library is the customer's, whoever is signed in at the shop.
    shop.signOut();
    QCOMPARE(shop->customerDigitalLibrary(kBuyer).size(), 1);
}

// The guiless main runs the tests without a display. The moc include after it is needed because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestShopLibrary)
#include "tst_shoplibrary.moc"
