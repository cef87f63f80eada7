/*
 * Checks the operator's lists of orders and payment receipts: paging, filters, the fields of an
 * entry and the refusal when nobody is signed in. Rows are mostly written straight through the
 * fixture's addOrder, addPayment and addReceipt, so times and statuses can be chosen freely; the
 * summary test takes an order through the service instead. Paged calls return a cursor that the
 * next call must be given, together with hasMore and a total for the whole filter. The expected
 * lists are built by prepending, because both lists show the newest entry first.
 */
#include "checkoutflow.h"

#include <QtTest>

using namespace CheckoutFlow;

namespace {

// Order entries carry their id under "id", receipt entries under "receiptId", hence the key
// parameter.
QList<qint64> idsOf(const QJsonArray &items, const char *key = "id")
{
    QList<qint64> ids;
    for (const QJsonValue &item : items)
        ids.append(item[key].toInteger());
    return ids;
}

// Walks every page of the orders with the filter; the ids in the order listed.
QList<qint64> walkOrders(ShopFixture &shop, int pageSize, const QString &status = QString(),
                         const QString &search = QString(), qint64 *total = nullptr)
{
    QList<qint64> ids;
    qint64 afterCreatedAt = 0;
    int afterId = 0;
    // The limit of 100 pages keeps a cursor that fails to advance from looping forever. The walk
    // then ends with repeated ids and the comparison in the test fails.
    for (int guard = 0; guard < 100; ++guard) {
        const QJsonObject page = shop->ordersPage(status, afterCreatedAt, afterId, pageSize, search);
        // No order has the id -1, so a refused page can't pass for a valid or an empty result.
        if (!page["ok"].toBool())
            return {-1};
        ids.append(idsOf(page["items"].toArray()));
        // Overwritten on each page; the caller gets the total reported by the last page read.
        if (total)
            *total = page["totalCount"].toInteger();
        if (!page["hasMore"].toBool())
            break;
        // Time and id have to move on together. Orders may share a creation second, and the time
        // alone could not say which of them were already listed.
        afterCreatedAt = page["nextCreatedAt"].toInteger();
        afterId = page["nextId"].toInt();
    }
    return ids;
}

} // namespace

class TestShopLists : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { applyKorvaneApplicationNames(); }

    void orderPagesWalkEveryOrderOnce_data();
    void orderPagesWalkEveryOrderOnce();
    void orderSummary();
    void orderFilters_data();
    void orderFilters();
    void orderListsNeedAnOperator();
    void receiptPages_data();
    void receiptPages();
    void receiptSearchAndStatus_data();
    void receiptSearchAndStatus();
    void receiptListsNeedAnOperator();
};

// usedSize is the page size the service reports after limiting the request to 1 to 100: a request
// for 0 becomes 1 and one for 250 becomes 100.
void TestShopLists::orderPagesWalkEveryOrderOnce_data()
{
    QTest::addColumn<int>("orders");
    QTest::addColumn<int>("pageSize");
    QTest::addColumn<int>("usedSize");
    QTest::newRow("none") << 0 << 10 << 10;
    QTest::newRow("exactly a page") << 4 << 4 << 4;
    QTest::newRow("a page and one") << 5 << 4 << 4;
    QTest::newRow("size 0") << 3 << 0 << 1;
    QTest::newRow("size 250") << 3 << 250 << 100;
}

void TestShopLists::orderPagesWalkEveryOrderOnce()
{
    QFETCH(int, orders);
    QFETCH(int, pageSize);
    QFETCH(int, usedSize);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    // With five orders, i / 2 gives the offsets 0, 0, 1, 1, 2. Listed newest first with four to a
    // page, the first page holds orders 5, 4, 3 and 2 and the second holds order 1. The edge falls
    // between orders 2 and 1, which share a second, so only the id can separate them.
    QList<qint64> expected;
    // Pairs of orders share their creation second, so that page edges fall between equals.
    for (int i = 0; i < orders; ++i)
        expected.prepend(shop.addOrder("paid", {ShopFixture::OrderLine()}, 1'700'000'000 + i / 2));
    const QJsonObject first = shop->ordersPage(QString(), 0, 0, pageSize);
    QCOMPARE(first["pageSize"].toInt(), usedSize);
    QCOMPARE(first["totalCount"].toInt(), orders);
    // Four orders on a page of four must report no further page; the comparison is strictly
    // greater.
    QCOMPARE(first["hasMore"].toBool(), orders > usedSize);
    if (orders == 0) {
        // An empty page returns a zero cursor, the same values that ask for the first page.
        QCOMPARE(first["nextCreatedAt"].toInteger(), 0);
        QCOMPARE(first["nextId"].toInteger(), 0);
    }
    QCOMPARE(walkOrders(shop, pageSize), expected);
    // A cursor of a time without an id is the first page.
    QCOMPARE(idsOf(shop->ordersPage(QString(), 1'700'000'001, 0, 100)["items"].toArray()), expected);
}

void TestShopLists::orderSummary()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 cup = shop.addSellable("CUP", 5, 100);
    const qint64 book = shop.addSellable("EBOOK", 0, 100, "digital");
    // The cup goes into the cart before paidOrder adds the book, so the order has both lines. This
    // call also brings in the name that the summary must show.
    QVERIFY(shop->addToCart("u0buyer", "مریم", int(cup), 2)["ok"].toBool());
    const qint64 order = paidOrder(shop, "u0buyer", {{book, 1}});
    // The order has to be in processing before a shipment can be registered. The "received" step
    // is also set before that, since a shipped order accepts no more steps.
    QVERIFY(shop->updateOrderFulfillment(int(order), "processing")["ok"].toBool());
    QVERIFY(shop->setOrderFulfillmentStep(int(order), "received", true)["ok"].toBool());
    QVERIFY(shop->registerShipment(int(order), "پست", "TR-1", "شکستنی")["ok"].toBool());
    // A second order without a payment, shipment or steps, for the default values. It is newer and
    // so takes index 0, which leaves the full order at index 1.
    const qint64 bare = shop.addOrder("pending_payment", {ShopFixture::OrderLine()});
    // A stored address that can't be parsed must come out as an empty object and must not spoil
    // the page.
    QVERIFY(shop.exec("UPDATE shop_orders SET address_snapshot_json='not json' WHERE id=?", {bare}));

    const QJsonArray page = shop->ordersPage(QString(), 0, 0, 10)["items"].toArray();
    const QJsonObject summary = page.at(1).toObject();
    QCOMPARE(summary["id"].toInteger(), order);
    QCOMPARE(summary["customerRubikaId"].toString(), "u0buyer");
    QCOMPARE(summary["customerName"].toString(), "مریم");
    QCOMPARE(summary["status"].toString(), "shipped");
    QCOMPARE(summary["paymentStatus"].toString(), "verified");
    QCOMPARE(summary["itemsSummary"].toString(), QStringLiteral("محصول CUP × 2، محصول EBOOK × 1"));
    QCOMPARE(summary["hasPhysicalItems"].toBool(), true);
    QCOMPARE(summary["carrier"].toString(), "پست");
    QCOMPARE(summary["shipmentNotes"].toString(), "شکستنی");
    // The fixture's clock has not been moved, so the current time equals the moment of shipping. A
    // delivery that has not happened shows as 0.
    QCOMPARE(summary["shippedAt"].toInteger(), shop.nowSecs());
    QCOMPARE(summary["deliveredAt"].toInteger(), 0);
    QCOMPARE(summary["address"].toObject(), ShopFixture::address());
    // Only "received" was set by hand; "handed_to_carrier" is there without a step call of its
    // own. QString::arg fills both places marked %1 with the same time.
    QCOMPARE(
        summary["fulfillmentStepsJson"].toString(),
        QStringLiteral(R"([{"stepKey":"received","completedAt":%1},{"stepKey":"handed_to_carrier","completedAt":%1}])")
            .arg(shop.nowSecs()));
    const QJsonObject other = page.at(0).toObject();
    // Without a payment row the status is a readable text, not an empty string.
    QCOMPARE(other["paymentStatus"].toString(), QStringLiteral("بدون پرداخت"));
    QCOMPARE(other["address"].toObject(), QJsonObject());
    QCOMPARE(other["fulfillmentStepsJson"].toString(), "[]");
    QCOMPARE(other["carrier"].toString(), QString());
    // A newer payment row shows instead.
    shop.addPayment(bare, "created", 1000);
    QCOMPARE(shop->orders().at(0)["paymentStatus"].toString(), "created");
    // The plain list leaves the step data out; only the paged entry has it.
    QVERIFY(!shop->orders().at(0).toObject().contains("fulfillmentStepsJson"));
}

// Counts refer to the four orders of the test: paid, pending_payment, paid, expired. Customer 1
// owns the first and the last, so the search alone finds 2, while adding "paid" leaves 1. Blanks
// around a status or a search are ignored, and a percent sign matches every order.
void TestShopLists::orderFilters_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("search");
    QTest::addColumn<int>("count");
    QTest::newRow("all") << ""
                         << "" << 4;
    QTest::newRow("paid with blanks") << "  paid "
                                      << "" << 2;
    QTest::newRow("status nobody has") << "refunded"
                                       << "" << 0;
    QTest::newRow("blank search") << ""
                                  << "   " << 4;
    QTest::newRow("percent") << ""
                             << "%" << 4;
    QTest::newRow("part of a number") << ""
                                      << "ORD-2" << 1;
    QTest::newRow("customer id") << ""
                                 << "customer1" << 2;
    QTest::newRow("status and search") << "paid"
                                       << "customer1" << 1;
}

void TestShopLists::orderFilters()
{
    QFETCH(QString, status);
    QFETCH(QString, search);
    QFETCH(int, count);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    // Customers u0customer1, u0customer2, u0customer0, u0customer1.
    shop.addOrder("paid", {ShopFixture::OrderLine()});
    shop.addOrder("pending_payment", {ShopFixture::OrderLine()});
    shop.addOrder("paid", {ShopFixture::OrderLine()});
    shop.addOrder("expired", {ShopFixture::OrderLine()});
    // Another seller's order is never listed.
    const int other = int(shop->registerSeller("u0seller", "فروشنده")["id"].toInteger());
    shop.addOrder("paid", {ShopFixture::OrderLine()}, 0, "IRR", 0, other);
    // Starts at -1, a value no count can have, so the check also proves that a page was read.
    qint64 total = -1;
    // One order per page makes the cursor carry the filter across several pages, not just the
    // first.
    QCOMPARE(walkOrders(shop, 1, status, search, &total).size(), count);
    QCOMPARE(total, count);
    // orders() has no search argument. Rows without a search compare its status filter; rows with
    // one pass an unknown status instead, which must give an empty list.
    QCOMPARE(shop->orders(search.isEmpty() ? status : "none-such").size(), search.isEmpty() ? count : 0);
}

void TestShopLists::orderListsNeedAnOperator()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    shop.addOrder("paid", {ShopFixture::OrderLine()});
    shop.signOut();
    // The paged call can say why it refuses, while the plain list just comes back empty.
    QCOMPARE(errorOf(shop->ordersPage(QString(), 0, 0)), Shop::adminReadRefusal());
    QVERIFY(shop->orders().isEmpty());
}

// Sizes of 0 and below become 1, and those above 100 become 100.
void TestShopLists::receiptPages_data()
{
    QTest::addColumn<int>("receipts");
    QTest::addColumn<int>("pageSize");
    QTest::addColumn<int>("usedSize");
    QTest::newRow("exactly a page") << 3 << 3 << 3;
    QTest::newRow("a page and one") << 4 << 3 << 3;
    QTest::newRow("size 0") << 2 << 0 << 1;
    QTest::newRow("size -5") << 2 << -5 << 1;
    QTest::newRow("size 500") << 2 << 500 << 100;
}

void TestShopLists::receiptPages()
{
    QFETCH(int, receipts);
    QFETCH(int, pageSize);
    QFETCH(int, usedSize);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    QList<qint64> expected;
    for (int i = 0; i < receipts; ++i) {
        const qint64 order = shop.addOrder("pending_payment", {ShopFixture::OrderLine()});
        // Each order gets one payment with one receipt, so receipts and orders run in step and the
        // newest receipt is expected first.
        expected.prepend(shop.addReceipt(shop.addPayment(order, "submitted", 1000)));
    }
    QList<qint64> walked;
    // 0 asks for the first page. Unlike the order list, the receipt list needs only an id as its
    // cursor.
    int before = 0;
    for (int guard = 0; guard < 50; ++guard) {
        const QJsonObject page = shop->paymentReceiptsPage(QString(), before, pageSize);
        QCOMPARE(page["pageSize"].toInt(), usedSize);
        QCOMPARE(page["totalCount"].toInt(), receipts);
        const QJsonArray items = page["items"].toArray();
        walked.append(idsOf(items, "receiptId"));
        // The cursor is the last receipt on the page, also on the final page where hasMore is
        // false.
        QCOMPARE(page["nextId"].toInteger(), items.isEmpty() ? 0 : items.last()["receiptId"].toInteger());
        if (!page["hasMore"].toBool())
            break;
        before = page["nextId"].toInt();
    }
    QCOMPARE(walked, expected);
    QCOMPARE(idsOf(shop->paymentReceipts(), "receiptId"), expected);
    const QJsonObject entry = shop->paymentReceipts().at(0).toObject();
    QCOMPARE(entry["amount"].toInteger(), 1000);
    QCOMPARE(entry["reviewStatus"].toString(), "pending");
    QCOMPARE(entry["currencyCode"].toString(), "IRR");
}

// A search for 12 matches part of the order number, so it finds 120, 112 and 12 but not 3. All
// four receipts share the submitter. The status is trimmed but compared with its case, so
// "APPROVED" finds nothing.
void TestShopLists::receiptSearchAndStatus_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QList<int>>("orders"); // the order numbers (1..) of the receipts found
    QTest::newRow("12") << ""
                        << "12" << QList<int>{120, 112, 12};
    QTest::newRow("submitter") << ""
                               << "buyer" << QList<int>{120, 112, 12, 3};
    QTest::newRow("status with blanks") << " approved "
                                        << "" << QList<int>{112};
    QTest::newRow("status in upper case") << "APPROVED"
                                          << "" << QList<int>{};
}

void TestShopLists::receiptSearchAndStatus()
{
    QFETCH(QString, status);
    QFETCH(QString, search);
    QFETCH(QList<int>, orders);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    QHash<qint64, int> numberOf;
    // It takes 120 orders for the numbers 12, 112 and 120 to exist. Only four of them get a
    // receipt, and only 112 is approved.
    for (int n = 1; n <= 120; ++n) {
        const qint64 order = shop.addOrder("pending_payment", {ShopFixture::OrderLine()});
        // The expected lists name orders by number, which holds only as long as the ids run from 1
        // without gaps.
        QCOMPARE(order, qint64(n));
        if (n == 3 || n == 12 || n == 112 || n == 120)
            numberOf[shop.addReceipt(shop.addPayment(order, "submitted", 1000), n == 112 ? "approved" : "pending")] = n;
    }
    const QJsonObject page = shop->paymentReceiptsPage(status, 0, 50, search);
    QList<int> found;
    // A receipt that is not in the map yields 0, which is in no expected list, so a stray result
    // fails the comparison.
    for (const qint64 id : idsOf(page["items"].toArray(), "receiptId"))
        found.append(numberOf.value(id));
    QCOMPARE(found, orders);
    QCOMPARE(page["totalCount"].toInt(), orders.size());
}

void TestShopLists::receiptListsNeedAnOperator()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 order = shop.addOrder("pending_payment", {ShopFixture::OrderLine()});
    // A receipt must exist, or the empty list after signing out would show nothing.
    shop.addReceipt(shop.addPayment(order, "submitted", 1000));
    shop.signOut();
    QCOMPARE(errorOf(shop->paymentReceiptsPage(QString(), 0)), Shop::adminReadRefusal());
    QVERIFY(shop->paymentReceipts().isEmpty());
}

QTEST_GUILESS_MAIN(TestShopLists)
#include "tst_shoplists.moc"
