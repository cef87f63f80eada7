/*
 * Turns filled carts into orders through createOrder and compares both the JSON answer and the
 * database rows it leaves. The usual path is to stock a ShopFixture, fill a customer's cart with
 * addToCart, then place the order with a key that makes a retry harmless. Accepted input is
 * written as "<ok>" in the expected error, so one comparison covers success and refusal. Refusals
 * are also checked for leftovers, since a failed order must leave no rows and no held stock.
 * Commission is tested on its own and through a stored order, and the last test races a second
 * process for the same stock.
 */
#include "shop/orderplacement.h"
#include "support/shop/shopfixture.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

namespace {

const QString kBuyer = QStringLiteral("u0buyer");
// The same text covers a bad name, phone, postal code or address, so a failing row has to be
// identified by its row name and not by the message.
const QString kAddressRefused =
    QStringLiteral("نام گیرنده، تلفن یا نشانی سفارش معتبر نیست یا طول آن بیش از حد مجاز است.");

// A null or invalid QVariant converts to 0, so an expected 0 also matches a query that yields no
// value, for example SUM over no rows.
qint64 count(ShopFixture &shop, const QString &sql, const QVariantList &values = {})
{
    return shop.scalar(sql, values).toLongLong();
}

} // namespace

// Qt Test runs the private slots in the order declared here. A slot named like a test with _data
// added fills that test's table, and the test then runs once for every row.
class TestShopOrderPlacement : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { applyKorvaneApplicationNames(); }

    void keyAndUserAreChecked_data();
    void keyAndUserAreChecked();
    void orderOfAPhysicalCart();
    void repeatedKeyAnswersTheSameOrder();
    void keyOfAnotherCustomer();
    void digitalCartNeedsNoAddressNorStock();
    void addressOfAPhysicalCart_data();
    void addressOfAPhysicalCart();
    void shipping_data();
    void shipping();
    void commissionArithmetic_data();
    void commissionArithmetic();
    void commissionRuleChoice_data();
    void commissionRuleChoice();
    void cartNoLongerOrderable_data();
    void cartNoLongerOrderable();
    void lastUnitsFromTwoProcesses();
};

// The key limit is tested on both sides, with 160 characters accepted and 161 refused. Identifiers
// made only of spaces count as missing.
void TestShopOrderPlacement::keyAndUserAreChecked_data()
{
    QTest::addColumn<QString>("userId");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("error");
    const QString refused = QStringLiteral("شناسه مشتری یا کلید یکتای سفارش معتبر نیست.");
    QTest::newRow("blank user") << "  "
                                << "key-1" << refused;
    QTest::newRow("blank key") << kBuyer << "   " << refused;
    QTest::newRow("key of 161") << kBuyer << QString(161, 'k') << refused;
    QTest::newRow("key of 160") << kBuyer << QString(160, 'k') << "<ok>";
    // This customer has no cart either, yet the expected message is the one about the unknown
    // customer, which fixes which of the two problems is reported.
    QTest::newRow("unknown customer") << "u0stranger"
                                      << "key-1" << QStringLiteral("مشتری ثبت\u200cشده\u200cای با این شناسه پیدا نشد.");
}

void TestShopOrderPlacement::keyAndUserAreChecked()
{
    QFETCH(QString, userId);
    QFETCH(QString, key);
    QFETCH(QString, error);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    // A digital product needs no address, so createOrder can be called with only the user and the
    // key, and no address refusal can hide the result under test.
    const qint64 book = shop.addSellable("EBOOK", 0, 700, "digital");
    // The cart belongs to kBuyer in every row, even where the order is then asked for by another
    // or a blank user.
    QVERIFY(shop->addToCart(kBuyer, "", int(book), 1)["ok"].toBool());
    QCOMPARE(errorOf(shop->createOrder(userId, key)), error);
}

void TestShopOrderPlacement::orderOfAPhysicalCart()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    QVERIFY(shop->saveShippingPolicy(300)["ok"].toBool());
    const qint64 cup = shop.addSellable("CUP", 3, 1200, "physical", {{"costAmount", 400}});
    const qint64 shirt = shop.addSellable("SHIRT", 0, 2000);
    // The last two arguments are the variant's stock of 2 and its price difference of 500, which
    // is added to the shirt's 2000 to give the unit price of 2500 expected below.
    const qint64 red = shop.addVariant(shirt, "SHIRT-R", 2, 500);
    QVERIFY(shop->addToCart(kBuyer, "", int(cup), 3)["ok"].toBool());
    QVERIFY(shop->addToCart(kBuyer, "", int(shirt), 2, int(red))["ok"].toBool());
    // The spy has to exist before createOrder runs, because it records only signals sent after it
    // was connected.
    QSignalSpy announced(&shop.shop(), &ShopService::newOrderDetected);

    // The spaces around the key are deliberate: the stored key is expected to be "key-1", so a
    // retry with or without them means the same order.
    const QJsonObject order = shop->createOrder(kBuyer, " key-1 ", ShopFixture::address());
    QCOMPARE(errorOf(order), "<ok>");
    const qint64 orderId = order["orderId"].toInteger();
    QCOMPARE(order["status"].toString(), "pending_payment");
    QCOMPARE(order["totalAmount"].toInteger(), 3 * 1200 + 2 * 2500 + 300);
    QCOMPARE(order["shippingAmount"].toInteger(), 300);
    QCOMPARE(order["currencyCode"].toString(), "IRR");
    // The hold lasts 900 seconds from the fixture's time. The same moment is expected in the
    // answer, in the order's payment deadline and in each stock reservation.
    QCOMPARE(order["reservedUntil"].toInteger(), shop.nowSecs() + 900);
    QCOMPARE(order["existing"].toBool(), false);
    QVERIFY(QRegularExpression("^KV-[0-9A-F]{8}-[0-9A-F]{3}$").match(order["orderNumber"].toString()).hasMatch());
    QCOMPARE(announced.count(), 1);
    QCOMPARE(announced.at(0).at(0).toLongLong(), orderId);
    QCOMPARE(shop.sounds().played.size(), 1);

    // The address is kept as a compact JSON copy inside the order, so the comparison is on exact
    // text and not on parsed fields.
    QCOMPARE(shop.scalar("SELECT idempotency_key||'|'||payment_expires_at||'|'||address_snapshot_json "
                         "FROM shop_orders")
                 .toString(),
             QStringLiteral("key-1|%1|").arg(shop.nowSecs() + 900) + Shop::toCompactJson(ShopFixture::address()));
    // Shipping stays out of the seller's part: the sub-order holds 8600, not 8900. Without a
    // commission rule the seller's net amount equals the subtotal.
    QCOMPARE(shop.scalar("SELECT status||'|'||subtotal_amount||'|'||seller_net_amount FROM shop_sub_orders").toString(),
             "pending_payment|8600|8600");
    // In SQLite, joining with a NULL gives NULL and group_concat skips NULL values. Without the
    // two COALESCE calls, a line lacking a cost or a variant would vanish from the result instead
    // of showing "-" or 0.
    QCOMPARE(shop.scalar("SELECT group_concat(sku_snapshot||':'||quantity||':'||unit_price_amount||':'||"
                         "COALESCE(unit_cost_snapshot,'-')||':'||COALESCE(variant_id,0),',') "
                         "FROM (SELECT * FROM shop_order_items ORDER BY id)")
                 .toString(),
             QStringLiteral("CUP:3:1200:400:0,SHIRT:2:2500:-:%1").arg(red));
    // The whole stock of both rows is held, exactly once, until the hold's end.
    QCOMPARE(shop.scalar("SELECT group_concat(on_hand_qty||'/'||reserved_qty,',') FROM "
                         "(SELECT * FROM shop_inventory WHERE reserved_qty>0 ORDER BY id)")
                 .toString(),
             "3/3,2/2");
    QCOMPARE(count(shop,
                   "SELECT COUNT(*) FROM shop_stock_reservations WHERE status='active' "
                   "AND order_id=? AND expires_at=?",
                   {orderId, shop.nowSecs() + 900}),
             2);
    QCOMPARE(shop.scalar("SELECT status FROM shop_carts").toString(), "converted");
    // QJsonObject keeps its keys sorted, which is why shippingAmount comes before totalAmount in
    // the expected text.
    QCOMPARE(
        shop.scalar("SELECT actor_id||'|'||details_json FROM shop_audit_logs WHERE action='order_created'").toString(),
        R"(u0buyer|{"shippingAmount":300,"totalAmount":8900})");
    // Nothing left to sell: the next customer is refused at the cart.
    QCOMPARE(errorOf(shop->addToCart("u0late", "", int(cup), 1)),
             QStringLiteral("موجودی قابل سفارش این محصول کافی نیست."));
}

// A customer who repeats a request with the same key gets the order already placed, with its
// present status. Nothing is ordered, reserved or announced a second time.
void TestShopOrderPlacement::repeatedKeyAnswersTheSameOrder()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 cup = shop.addSellable("CUP", 5);
    QVERIFY(shop->addToCart(kBuyer, "", int(cup), 2)["ok"].toBool());
    const QJsonObject first = shop->createOrder(kBuyer, "key-1", ShopFixture::address());
    QVERIFY(first["ok"].toBool());
    // Connected only after the first order, so the count of 0 below speaks for the repeated call
    // alone.
    QSignalSpy announced(&shop.shop(), &ShopService::newOrderDetected);
    // The status is changed behind the service's back to prove that the repeated answer reads the
    // order's current row and does not replay the first answer.
    QVERIFY(shop.exec("UPDATE shop_orders SET status='paid'"));
    const QJsonObject again = shop->createOrder(kBuyer, "key-1", ShopFixture::address());
    QCOMPARE(errorOf(again), "<ok>");
    QCOMPARE(again["existing"].toBool(), true);
    QCOMPARE(again["orderId"], first["orderId"]);
    QCOMPARE(again["orderNumber"], first["orderNumber"]);
    QCOMPARE(again["status"].toString(), "paid");
    QCOMPARE(again["totalAmount"], first["totalAmount"]);
    // The short answer for an existing order leaves these two fields out, so a caller has to look
    // at "existing" before relying on them.
    QVERIFY(!again.contains("shippingAmount") && !again.contains("reservedUntil"));
    QCOMPARE(announced.count(), 0);
    QCOMPARE(count(shop, "SELECT COUNT(*) FROM shop_orders"), 1);
    // The reservation stays at 2. A repeat that reserved again would make it 4.
    QCOMPARE(count(shop, "SELECT SUM(reserved_qty) FROM shop_inventory"), 2);
}

// Keys are unique across all customers, but a key never answers with someone else's order. The
// second customer gets an error instead of the first one's order number.
void TestShopOrderPlacement::keyOfAnotherCustomer()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 book = shop.addSellable("EBOOK", 0, 700, "digital");
    QVERIFY(shop->addToCart(kBuyer, "", int(book), 1)["ok"].toBool());
    QVERIFY(shop->addToCart("u0other", "", int(book), 1)["ok"].toBool());
    QVERIFY(shop->createOrder(kBuyer, "key-1")["ok"].toBool());
    const QString error = errorOf(shop->createOrder("u0other", "key-1"));
    // The refusal comes from the database's unique constraint, passed on behind a fixed prefix.
    // Only the prefix and the word UNIQUE are compared, as the rest is the database's own wording.
    QVERIFY2(error.startsWith(QStringLiteral("ثبت سفارش ناموفق بود: ")) && error.contains("UNIQUE"), qPrintable(error));
    // The buyer's cart was converted by the successful order, so the one active cart left is that
    // of the refused customer, who can try again with another key.
    QCOMPARE(shop.scalar("SELECT COUNT(*) FROM shop_carts WHERE status='active'").toInt(), 1);
}

// A product without stock can be ordered in any quantity when it is digital: two copies are sold
// from a stock of 0, at 2 * 700 = 1400.
void TestShopOrderPlacement::digitalCartNeedsNoAddressNorStock()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    // A shipping price is set on purpose, so the 0 expected below comes from the cart being
    // digital and not from an empty policy.
    QVERIFY(shop->saveShippingPolicy(300)["ok"].toBool());
    const qint64 book = shop.addSellable("EBOOK", 0, 700, "digital");
    QVERIFY(shop->addToCart(kBuyer, "", int(book), 2)["ok"].toBool());
    const QJsonObject order = shop->createOrder(kBuyer, "key-1");
    QCOMPARE(errorOf(order), "<ok>");
    QCOMPARE(order["shippingAmount"].toInteger(), 0);
    QCOMPARE(order["totalAmount"].toInteger(), 1400);
    QCOMPARE(order["reservedUntil"].toInteger(), shop.nowSecs() + 900);
    // The payment deadline applies to digital orders too, although there is no stock to hold and
    // no reservation row is written.
    QCOMPARE(count(shop, "SELECT payment_expires_at FROM shop_orders"), shop.nowSecs() + 900);
    QCOMPARE(count(shop, "SELECT COUNT(*) FROM shop_stock_reservations"), 0);
}

// Phone numbers may have up to 32 characters and postal codes up to 20, each tested at the limit
// and one past it. A name of 121 is too long. The postal code may be missing altogether, while the
// name may not.
void TestShopOrderPlacement::addressOfAPhysicalCart_data()
{
    QTest::addColumn<QJsonObject>("changes");
    QTest::addColumn<QString>("error");
    QTest::newRow("complete") << QJsonObject{} << "<ok>";
    QTest::newRow("no name") << QJsonObject{{"recipientName", "<absent>"}} << kAddressRefused;
    QTest::newRow("name of 121") << QJsonObject{{"recipientName", QString(121, u'م')}} << kAddressRefused;
    QTest::newRow("phone of 33") << QJsonObject{{"phone", QString(33, '1')}} << kAddressRefused;
    QTest::newRow("phone of 32") << QJsonObject{{"phone", QString(32, '1')}} << "<ok>";
    QTest::newRow("postal code of 21") << QJsonObject{{"postalCode", QString(21, '1')}} << kAddressRefused;
    QTest::newRow("postal code of 20") << QJsonObject{{"postalCode", QString(20, '1')}} << "<ok>";
    QTest::newRow("no postal code") << QJsonObject{{"postalCode", "<absent>"}} << "<ok>";
    QTest::newRow("address of spaces") << QJsonObject{{"addressText", "    "}} << kAddressRefused;
    // A JSON number is not turned into text: 12 is refused as an address just like a blank string.
    QTest::newRow("address as number") << QJsonObject{{"addressText", 12}} << kAddressRefused;
    QTest::newRow("empty object") << QJsonObject{{"recipientName", "<absent>"}, {"phone", "<absent>"},
                                                 {"addressText", "<absent>"},   {"postalCode", "<absent>"},
                                                 {"province", "<absent>"},      {"city", "<absent>"}}
                                  << kAddressRefused;
}

void TestShopOrderPlacement::addressOfAPhysicalCart()
{
    QFETCH(QJsonObject, changes);
    QFETCH(QString, error);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 cup = shop.addSellable("CUP", 5);
    QVERIFY(shop->addToCart(kBuyer, "", int(cup), 1)["ok"].toBool());
    // The changes are laid over the fixture's complete address, so a row differs from an accepted
    // address only in the fields it names.
    QCOMPARE(errorOf(shop->createOrder(kBuyer, "key-1", withChanges(ShopFixture::address(), changes))), error);
    // A refused address must cost the customer nothing: no order, no held unit, and a cart that is
    // still active so the order can be placed again with a corrected address.
    if (error != "<ok>") {
        QCOMPARE(count(shop, "SELECT COUNT(*) FROM shop_orders"), 0);
        QCOMPARE(count(shop, "SELECT reserved_qty FROM shop_inventory"), 0);
        QCOMPARE(shop.scalar("SELECT status FROM shop_carts").toString(), "active");
    }
}

// The cart is always 2 * 1000 = 2000. Shipping becomes free once the subtotal reaches the
// threshold, so 2000 against 2000 costs nothing, while a threshold of 2001 still charges the 250.
void TestShopOrderPlacement::shipping_data()
{
    QTest::addColumn<qint64>("threshold"); // -1: none
    QTest::addColumn<QString>("type");
    QTest::addColumn<qint64>("shipping");
    QTest::newRow("threshold equal to the subtotal") << qint64(2000) << "physical" << qint64(0);
    QTest::newRow("threshold one above") << qint64(2001) << "physical" << qint64(250);
    QTest::newRow("no threshold") << qint64(-1) << "physical" << qint64(250);
    QTest::newRow("digital only") << qint64(-1) << "digital" << qint64(0);
}

void TestShopOrderPlacement::shipping()
{
    QFETCH(qint64, threshold);
    QFETCH(QString, type);
    QFETCH(qint64, shipping);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    QVERIFY(shop->saveShippingPolicy(250, threshold)["ok"].toBool());
    const qint64 product = shop.addSellable("ITEM", 5, 1000, type);
    QVERIFY(shop->addToCart(kBuyer, "", int(product), 2)["ok"].toBool());
    // The address is passed for the digital row as well, which shows that an address nobody needs
    // does not cause a refusal or a shipping charge.
    const QJsonObject order = shop->createOrder(kBuyer, "key-1", ShopFixture::address());
    QCOMPARE(errorOf(order), "<ok>");
    QCOMPARE(order["shippingAmount"].toInteger(), shipping);
    QCOMPARE(order["totalAmount"].toInteger(), 2000 + shipping);
}

// Rates are in ten-thousandths and the result is rounded down: 12345 * 250 / 10000 = 308.625 gives
// 308, and 9999 * 1 / 10000 gives 0. The two largest lines would overflow 64 bits if the amount
// were simply multiplied by the rate first.
void TestShopOrderPlacement::commissionArithmetic_data()
{
    QTest::addColumn<qint64>("lineTotal");
    QTest::addColumn<int>("rate");
    QTest::addColumn<qint64>("commission");
    QTest::newRow("12,345 at 250") << qint64(12345) << 250 << qint64(308);
    QTest::newRow("9,999 at 1") << qint64(9999) << 1 << qint64(0);
    QTest::newRow("all of it") << qint64(777) << 10000 << qint64(777);
    QTest::newRow("largest line") << std::numeric_limits<qint64>::max() << 10000 << std::numeric_limits<qint64>::max();
    QTest::newRow("largest line at 1") << std::numeric_limits<qint64>::max() << 1
                                       << std::numeric_limits<qint64>::max() / 10000;
}

void TestShopOrderPlacement::commissionArithmetic()
{
    QFETCH(qint64, lineTotal);
    QFETCH(int, rate);
    QFETCH(qint64, commission);
    QCOMPARE(Shop::OrderPlacement::commissionOf(lineTotal, rate), commission);
}

// Scope is decided before priority: a seller or category rule wins over a global one even with 0
// against 100. Within the same scope and priority the newer rule, with the higher id, wins.
void TestShopOrderPlacement::commissionRuleChoice_data()
{
    // Rules as scope:scopeId:rate:priority:validFrom:validUntil, offsets of the times to now.
    QTest::addColumn<QStringList>("rules");
    QTest::addColumn<int>("rate");
    QTest::newRow("no rule") << QStringList{} << 0;
    QTest::newRow("seller rules of equal priority: higher id")
        << QStringList{"seller:S:100:5", "seller:S:200:5"} << 200;
    QTest::newRow("seller of priority 0 beats global of 100")
        << QStringList{"global:0:900:100", "seller:S:150:0"} << 150;
    QTest::newRow("category beats global") << QStringList{"global:0:900:100", "category:C:120:0"} << 120;
    // Field 4 is empty and field 5 is 0, so the rule has no start and ends exactly now. The end is
    // exclusive, which leaves the global 50 in force.
    QTest::newRow("valid until now does not apply") << QStringList{"global:0:50:0", "seller:S:300:0::0"} << 50;
    // Here field 4 is 0 and field 5 is empty, so the rule starts exactly now and has no end. The
    // start is inclusive, which gives 300.
    QTest::newRow("valid from now applies") << QStringList{"global:0:50:0", "seller:S:300:0:0:"} << 300;
    QTest::newRow("another seller's rule") << QStringList{"seller:X:300:0"} << 0;
}

void TestShopOrderPlacement::commissionRuleChoice()
{
    QFETCH(QStringList, rules);
    QFETCH(int, rate);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 category = shop.addCategory("cups");
    const qint64 book = shop.addSellable("EBOOK", 0, 12345, "digital", {{"categoryId", category}});
    // A second registered seller gives the "X" rows a valid id that is not the owner of the book.
    const qint64 other = shop->registerSeller("u0seller", "فروشنده")["id"].toInteger();
    const qint64 now = shop.nowSecs();
    for (const QString &text : std::as_const(rules)) {
        const QStringList f = text.split(':');
        // S, C and X stand for ids that exist only at run time. Anything else becomes 0, which is
        // bound as NULL below, as for a global rule.
        qint64 scopeId = f[1] == "S" ? shop.sellerId() : f[1] == "C" ? category : f[1] == "X" ? other : 0;
        // f.value(i) returns an empty string past the end of the list, so rules with only four
        // fields get NULL times. Using f[i] for that test would read out of range.
        const auto time = [&](int i) { return f.value(i).isEmpty() ? QVariant() : QVariant(now + f[i].toLongLong()); };
        QVERIFY(shop.exec(
            "INSERT INTO shop_commission_rules(scope,scope_id,rate_bps,priority,valid_from,"
            "valid_until) VALUES(?,?,?,?,?,?)",
            {f[0], scopeId > 0 ? QVariant(scopeId) : QVariant(), f[2].toInt(), f[3].toInt(), time(4), time(5)}));
    }
    QVERIFY(shop->addToCart(kBuyer, "", int(book), 1)["ok"].toBool());
    QVERIFY(shop->createOrder(kBuyer, "key-1")["ok"].toBool());
    QCOMPARE(shop.scalar("SELECT commission_rate_bps FROM shop_order_items").toInt(), rate);
    const qint64 commission = Shop::OrderPlacement::commissionOf(12345, rate);
    // With the rate 200, for instance, 12345 * 200 / 10000 = 246.9 gives a commission of 246 and
    // leaves the seller 12099.
    QCOMPARE(shop.scalar("SELECT commission_amount||'|'||seller_net_amount FROM shop_sub_orders").toString(),
             QStringLiteral("%1|%2").arg(commission).arg(12345 - commission));
}

// Each change strikes after the cart was filled, so createOrder has to check the products,
// variants, stock and cart again instead of relying on what addToCart accepted.
void TestShopOrderPlacement::cartNoLongerOrderable_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("error");
    QTest::newRow("product archived") << "UPDATE shop_products SET status='archived' WHERE sku='SHIRT'"
                                      << QStringLiteral("یکی از محصولات سبد دیگر قابل سفارش نیست.");
    QTest::newRow("variant deactivated") << "UPDATE shop_product_variants SET is_active=0"
                                         << QStringLiteral("تنوع یکی از محصولات غیرفعال شده است.");
    // One unit is left for a line of two. The row "exactly the stock" is its counterpart, where
    // two units for two must pass.
    QTest::newRow("stock sold meanwhile") << "UPDATE shop_inventory SET on_hand_qty=1 WHERE variant_id IS NOT NULL"
                                          << QStringLiteral("موجودی یکی از محصولات کافی نیست.");
    QTest::newRow("lines removed") << "DELETE FROM shop_cart_items" << QStringLiteral("سبد خرید خالی است.");
    QTest::newRow("no open cart") << "UPDATE shop_carts SET status='abandoned'"
                                  << QStringLiteral("سبد خرید فعالی وجود ندارد.");
    // The trigger makes the audit insert fail. An order that cannot be recorded in the audit log
    // must not be kept, so this row shows that the steps are undone together.
    QTest::newRow("audit refused") << "CREATE TRIGGER refuse_audit BEFORE INSERT ON shop_audit_logs "
                                      "BEGIN SELECT RAISE(ABORT,'audit refused'); END"
                                   << QStringLiteral("ثبت رویداد ممیزی سفارش ناموفق بود.");
    QTest::newRow("exactly the stock") << "UPDATE shop_inventory SET on_hand_qty=2 WHERE variant_id IS NOT NULL"
                                       << "<ok>";
}

void TestShopOrderPlacement::cartNoLongerOrderable()
{
    QFETCH(QString, change);
    QFETCH(QString, error);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 shirt = shop.addSellable("SHIRT", 0, 2000);
    const qint64 red = shop.addVariant(shirt, "SHIRT-R", 5, 0);
    QVERIFY(shop->addToCart(kBuyer, "", int(shirt), 2, int(red))["ok"].toBool());
    // The change has to come after addToCart, otherwise the setup itself would be refused for some
    // rows.
    QVERIFY(shop.exec(change));
    QCOMPARE(errorOf(shop->createOrder(kBuyer, "key-1", ShopFixture::address())), error);
    if (error == "<ok>") {
        QCOMPARE(shop.scalar("SELECT on_hand_qty-reserved_qty FROM shop_inventory WHERE variant_id=?", {red}).toInt(),
                 0);
        return;
    }
    // Whatever the reason for the refusal, orders, sub-orders, reservations and the reserved
    // quantity must all be back at nothing.
    QCOMPARE(count(shop, "SELECT COUNT(*) FROM shop_orders"), 0);
    QCOMPARE(count(shop, "SELECT COUNT(*) FROM shop_sub_orders"), 0);
    QCOMPARE(count(shop, "SELECT COUNT(*) FROM shop_stock_reservations"), 0);
    QCOMPARE(count(shop, "SELECT SUM(reserved_qty) FROM shop_inventory"), 0);
}

void TestShopOrderPlacement::lastUnitsFromTwoProcesses()
{
    // Two copies of the shop on one file, each placing orders for its own customers as fast
    // as it can, for more units than exist: every unit is sold at most once.
    ShopFixture shop;
    QVERIFY(shop.isReady());
    constexpr int kStock = 12;
    // Either side alone asks for more than the 12 units, so the stock must run out whichever
    // process is faster. Together they make 30 attempts.
    constexpr int kEach = 15;
    const qint64 cup = shop.addSellable("CUP", kStock);
    QVERIFY(cup > 0);

    QProcess helper;
    // The helper's error output goes straight to the test's own, which keeps its standard output
    // free for the lines parsed below.
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(QStringLiteral(KORVANE_SHOPHELPER_PATH),
                 {"order", shop.path(), QString::number(cup), QString::number(kEach), "u0far"});
    QVERIFY(helper.waitForStarted());
    // Waiting also ends when the helper has stopped, so a helper that fails at the start is
    // noticed at once and not after 60 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(helper.canReadLine() || helper.state() == QProcess::NotRunning, 60000);
    QCOMPARE(helper.readLine().trimmed(), QByteArray("ready"));
    // The helper waits for this line after reporting "ready", so its start-up time does not let
    // this process finish its orders before the race begins.
    helper.write("go\n");

    int placedHere = 0;
    for (int i = 0; i < kEach; ++i) {
        const QString user = QStringLiteral("u0near%1").arg(i);
        // The stock may run out between the two calls, so a refusal is accepted from either the
        // cart or the order. It must be about stock: another error, such as a busy database, fails
        // the test.
        QJsonObject answer = shop->addToCart(user, "", int(cup), 1);
        if (answer["ok"].toBool())
            answer = shop->createOrder(user, "key-" + user, ShopFixture::address());
        if (answer["ok"].toBool())
            ++placedHere;
        else
            QVERIFY2(answer["error"].toString().contains(QStringLiteral("موجودی")),
                     qPrintable(answer["error"].toString()));
    }
    QVERIFY(helper.waitForFinished(120000));
    QCOMPARE(helper.exitCode(), 0);
    // Lines that are neither "placed" nor "refused", such as the empty piece after the last line
    // break, are passed over.
    const QList<QByteArray> lines = helper.readAllStandardOutput().split('\n');
    int placedThere = 0;
    for (const QByteArray &line : lines) {
        if (line.startsWith("placed "))
            ++placedThere;
        else if (line.startsWith("refused "))
            QVERIFY2(QString::fromUtf8(line).contains(QStringLiteral("موجودی")), line.constData());
    }
    // The sum must be exactly 12. More would mean a unit sold twice, and fewer would mean units
    // refused although they were free.
    QCOMPARE(placedHere + placedThere, kStock);
    QCOMPARE(count(shop, "SELECT COUNT(*) FROM shop_orders"), kStock);
    QCOMPARE(count(shop, "SELECT reserved_qty FROM shop_inventory"), kStock);
    QCOMPARE(count(shop, "SELECT SUM(quantity) FROM shop_stock_reservations WHERE status='active'"), kStock);
}

// No window system is needed, as this main sets up only a QCoreApplication. The .moc file is
// included because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestShopOrderPlacement)
#include "tst_shoporderplacement.moc"
