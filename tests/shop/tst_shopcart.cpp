/*
 * Checks the rules of the shopping cart directly on the shop service, without the bot: accepted
 * input, quantity and stock limits, currency, variants, totals and whose lines may be changed.
 * Tests set up products through the fixture, call the service, and compare the returned cart view
 * or error text; errorOf() gives "<ok>" for a call that succeeded. Where the returned view cannot
 * show the effect, the tables are read with SQL. Some states, such as reserved stock or a
 * converted cart, are written to the database by hand.
 */
#include "support/shop/shopfixture.h"

#include <QtTest>

namespace {

const QString kBuyer = QStringLiteral("u0buyer");
// One text covers a bad user, product or quantity, so a test expecting it cannot tell which of the
// three was refused.
const QString kInputRefused = QStringLiteral("اطلاعات کاربر، محصول یا تعداد معتبر نیست.");
const QString kLineNotFound = QStringLiteral("قلم سبد خرید پیدا نشد.");

qint64 count(ShopFixture &shop, const char *table)
{
    // The table name is put into the statement as text because SQL cannot bind names as
    // parameters; the callers pass fixed literals.
    return shop.scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))).toLongLong();
}

} // namespace

// Tests with a _data slot run once per row and build a new ShopFixture each time, so row counts
// such as COUNT(*) start from an empty shop.
class TestShopCart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { applyKorvaneApplicationNames(); }

    void addChecksItsInput_data();
    void addChecksItsInput();
    void quantityLimitOfALine();
    void stockLimitsTheCart_data();
    void stockLimitsTheCart();
    void digitalProductNeedsNoStock();
    void oneCurrencyPerCart();
    void variantsOfTheCart_data();
    void variantsOfTheCart();
    void displayNameOfTheCustomer();
    void viewOfCartsAndLines();
    void updateAndRemoveOnlyOwnOpenLines();
    void chatIdOfTheCustomer_data();
    void chatIdOfTheCustomer();
};

// The rows sit on both sides of each limit: quantities from 1 to 999 and user ids of up to 128
// characters are accepted. An id of spaces counts as empty.
void TestShopCart::addChecksItsInput_data()
{
    QTest::addColumn<QString>("userId");
    QTest::addColumn<int>("quantity");
    QTest::addColumn<QString>("error");
    QTest::newRow("one") << kBuyer << 1 << "<ok>";
    QTest::newRow("999") << kBuyer << 999 << "<ok>";
    QTest::newRow("zero") << kBuyer << 0 << kInputRefused;
    QTest::newRow("1000") << kBuyer << 1000 << kInputRefused;
    QTest::newRow("blank user") << "   " << 1 << kInputRefused;
    QTest::newRow("user of 128") << QString(128, 'u') << 1 << "<ok>";
    QTest::newRow("user of 129") << QString(129, 'u') << 1 << kInputRefused;
}

// Uses a digital product so that 999 units are not stopped by stock and only the input check
// decides.
void TestShopCart::addChecksItsInput()
{
    QFETCH(QString, userId);
    QFETCH(int, quantity);
    QFETCH(QString, error);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 product = shop.addSellable("EBOOK", 0, 700, "digital");
    QVERIFY(product > 0);
    QCOMPARE(errorOf(shop->addToCart(userId, "مریم", int(product), quantity)), error);
    // A refused call creates no customer.
    QCOMPARE(count(shop, "shop_customers"), error == "<ok>" ? 1 : 0);
}

// The limit applies to the line as a whole, not to one call: 999 is accepted, and adding 1 more
// would make 1000.
void TestShopCart::quantityLimitOfALine()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 product = shop.addSellable("EBOOK", 0, 700, "digital");
    QCOMPARE(errorOf(shop->addToCart(kBuyer, "", int(product), 999)), "<ok>");
    QCOMPARE(errorOf(shop->addToCart(kBuyer, "", int(product), 1)), QStringLiteral("حداکثر تعداد هر قلم ۹۹۹ عدد است."));
    // The refused addition leaves the stored quantity as it was instead of filling it up or
    // cutting it down.
    QCOMPARE(shop.scalar("SELECT quantity FROM shop_cart_items").toInt(), 999);
    // Not 999 + 1 by a change of the line either.
    const int line = shop.scalar("SELECT id FROM shop_cart_items").toInt();
    QCOMPARE(errorOf(shop->updateCartItem(kBuyer, line, 1000)), QStringLiteral("شناسه قلم یا تعداد معتبر نیست."));
}

void TestShopCart::stockLimitsTheCart_data()
{
    QTest::addColumn<QList<int>>("adds");
    QTest::addColumn<qint64>("reservedElsewhere");
    QTest::addColumn<QStringList>("errors");
    // Two texts for two cases: this one when the requested quantity by itself exceeds what is
    // free, the next when it does so only together with what the cart already holds.
    const QString wholeShort = QStringLiteral("موجودی قابل سفارش این محصول کافی نیست.");
    const QString lineShort = QStringLiteral("موجودی برای تعداد درخواستی کافی نیست.");
    // The second 3 would fit into 5 alone, but 3 + 3 = 6 does not, so the text about the line is
    // expected.
    QTest::newRow("3 then 3 of 5") << QList<int>{3, 3} << qint64(0) << QStringList{"<ok>", lineShort};
    QTest::newRow("6 of 5") << QList<int>{6} << qint64(0) << QStringList{wholeShort};
    QTest::newRow("exactly 5") << QList<int>{2, 3} << qint64(0) << QStringList{"<ok>", "<ok>"};
    // Of 5 units 3 are reserved, which leaves 2 free, and 3 are asked for.
    QTest::newRow("reserved counts") << QList<int>{3} << qint64(3) << QStringList{wholeShort};
}

// Plays the additions in order against one product with 5 in stock, then checks a product that has
// no stock row.
void TestShopCart::stockLimitsTheCart()
{
    QFETCH(QList<int>, adds);
    QFETCH(qint64, reservedElsewhere);
    QFETCH(QStringList, errors);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 product = shop.addSellable("CUP", 5);
    QVERIFY(product > 0);
    // Has no WHERE clause, so it must run while CUP is the only product with a stock row.
    QVERIFY(shop.exec("UPDATE shop_inventory SET reserved_qty=?", {reservedElsewhere}));
    for (int i = 0; i < adds.size(); ++i)
        QCOMPARE(errorOf(shop->addToCart(kBuyer, "", int(product), adds.at(i))), errors.at(i));
    // A physical product without a stock row cannot be bought.
    const qint64 unstocked = shop.addSellable("BOWL", 0);
    // The row is deleted to test a missing stock row, which is a different state from a row with
    // quantity 0.
    QVERIFY(shop.exec("DELETE FROM shop_inventory WHERE product_id=?", {unstocked}));
    QCOMPARE(errorOf(shop->addToCart(kBuyer, "", int(unstocked), 1)),
             QStringLiteral("موجودی قابل سفارش این محصول کافی نیست."));
}

void TestShopCart::digitalProductNeedsNoStock()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 product = shop.addSellable("COURSE", 0, 5000, "digital");
    const QJsonObject view = shop->addToCart(kBuyer, "", int(product), 4);
    QCOMPARE(errorOf(view), "<ok>");
    QCOMPARE(view["subtotal"].toInteger(), 20000);
    // Four units were accepted although the product has no stock row, so for digital products a
    // missing row does not mean sold out.
    QCOMPARE(count(shop, "shop_inventory"), 0);
}

// The first product added fixes the currency of the cart, and products in another one are refused
// from then on, even after the cart has been emptied.
void TestShopCart::oneCurrencyPerCart()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 rial = shop.addSellable("EBOOK", 0, 700, "digital");
    const qint64 euro = shop.addSellable("EURO", 0, 7, "digital", {{"currencyCode", "EUR"}});
    const QJsonObject first = shop->addToCart(kBuyer, "", int(rial), 1);
    QCOMPARE(errorOf(first), "<ok>");
    const QString refused = QStringLiteral("در هر سبد خرید فقط محصولات با واحد پول یکسان قابل ثبت هستند.");
    QCOMPARE(errorOf(shop->addToCart(kBuyer, "", int(euro), 1)), refused);
    // An emptied cart keeps its currency.
    const int line = first["items"].toArray().at(0)["id"].toInt();
    const QJsonObject emptied = shop->removeCartItem(kBuyer, line);
    QCOMPARE(emptied["itemCount"].toInt(), 0);
    QCOMPARE(emptied["currencyCode"].toString(), "IRR");
    QCOMPARE(errorOf(shop->addToCart(kBuyer, "", int(euro), 1)), refused);
}

void TestShopCart::variantsOfTheCart_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("error");
    // Read only for accepted rows; the refused ones carry 0 as a filler.
    QTest::addColumn<qint64>("unitPrice");
    const QString notOwn = QStringLiteral("تنوع انتخاب\u200cشده متعلق به محصول نیست یا غیرفعال است.");
    // The variant's surcharge is added to the base price: 1000 + 500 = 1500.
    QTest::newRow("active variant") << "active"
                                    << "<ok>" << qint64(1500);
    QTest::newRow("inactive variant") << "inactive" << notOwn << qint64(0);
    QTest::newRow("variant of another product") << "foreign" << notOwn << qint64(0);
    QTest::newRow("missing variant") << "missing" << notOwn << qint64(0);
    // A surcharge may be negative, but here 1000 - 1500 = -500 falls below zero and the variant
    // cannot be bought.
    QTest::newRow("negative price") << "negative" << QStringLiteral("قیمت تنوع انتخاب\u200cشده معتبر نیست.")
                                    << qint64(0);
    // The service accepts the base item of a product with variants when, as here, it has stock of
    // its own.
    QTest::newRow("base item") << "base"
                               << "<ok>" << qint64(1000);
}

void TestShopCart::variantsOfTheCart()
{
    QFETCH(QString, which);
    QFETCH(QString, error);
    QFETCH(qint64, unitPrice);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 shirt = shop.addSellable("SHIRT", 4);
    const qint64 other = shop.addSellable("HAT", 4);
    const qint64 red = shop.addVariant(shirt, "SHIRT-R", 3, 500);
    const qint64 cheap = shop.addVariant(shirt, "SHIRT-C", 3, -1500);
    const qint64 foreign = shop.addVariant(other, "HAT-R", 3, 0);
    QVERIFY(red > 0 && cheap > 0 && foreign > 0);
    // Zero stands for the base item, which is why the "base" row needs no branch below.
    qint64 variant = 0;
    if (which == "active")
        variant = red;
    if (which == "inactive") {
        QVERIFY(shop->setProductVariantActive(int(red), false)["ok"].toBool());
        variant = red;
    }
    if (which == "foreign")
        variant = foreign;
    if (which == "missing")
        variant = 9999;
    if (which == "negative")
        variant = cheap;
    const QJsonObject view = shop->addToCart(kBuyer, "", int(shirt), 2, int(variant));
    QCOMPARE(errorOf(view), error);
    if (error != "<ok>")
        return;
    const QJsonObject item = view["items"].toArray().at(0).toObject();
    QCOMPARE(item["unitPrice"].toInteger(), unitPrice);
    QCOMPARE(item["lineTotal"].toInteger(), unitPrice * 2);
    // The variant fields are left out of the item altogether for the base item, not sent as 0 or
    // empty.
    QCOMPARE(item.contains("variantId"), variant > 0);
    QCOMPARE(item.contains("variantTitle"), variant > 0);
    // A variant's stock is its own row: 3 units, not the product's 4.
    if (variant > 0)
        QCOMPARE(errorOf(shop->addToCart(kBuyer, "", int(shirt), 2, int(variant))),
                 QStringLiteral("موجودی برای تعداد درخواستی کافی نیست."));
}

// The name is trimmed when stored, an empty name on a later call leaves the stored one alone, and
// a name of 200 characters is cut to 120.
void TestShopCart::displayNameOfTheCustomer()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 product = shop.addSellable("EBOOK", 0, 700, "digital");
    QVERIFY(shop->addToCart(kBuyer, "  مریم  ", int(product), 1)["ok"].toBool());
    QVERIFY(shop->addToCart(kBuyer, "", int(product), 1)["ok"].toBool());
    QCOMPARE(shop.scalar("SELECT display_name FROM shop_customers").toString(), "مریم");
    QVERIFY(shop->addToCart(kBuyer, QString(200, u'ن'), int(product), 1)["ok"].toBool());
    QCOMPARE(shop.scalar("SELECT display_name FROM shop_customers").toString(), QString(120, u'ن'));
}

void TestShopCart::viewOfCartsAndLines()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    QJsonObject empty = shop->cart("u0nobody");
    QCOMPARE(errorOf(empty), "<ok>");
    // Looking at the cart of an unknown user is no error: the view has cart id 0, no currency and
    // no items.
    QCOMPARE(empty["cartId"].toInt(), 0);
    QCOMPARE(empty["currencyCode"].toString(), QString());
    QVERIFY(empty["items"].toArray().isEmpty());
    QCOMPARE(errorOf(shop->cart("  ")), QStringLiteral("شناسه کاربر معتبر نیست."));

    const qint64 cup = shop.addSellable("CUP", 10, 1200);
    const qint64 book = shop.addSellable("EBOOK", 0, 700, "digital");
    QVERIFY(shop->addToCart(kBuyer, "", int(cup), 2)["ok"].toBool());
    QVERIFY(shop->addToCart(kBuyer, "", int(book), 3)["ok"].toBool());
    // A product unpublished later is still listed, at its current price.
    QVERIFY(shop.exec("UPDATE shop_products SET status='archived',price_amount=1300 WHERE id=?", {cup}));
    const QJsonObject view = shop->cart(" " + kBuyer + " ");
    // Counts lines, not units: the cart holds 2 + 3 = 5 units in two lines. The user id is
    // accepted with spaces around it.
    QCOMPARE(view["itemCount"].toInt(), 2);
    // 2600 for the cups at their new price and 2100 for the books, 4700 together; prices are read
    // when the cart is viewed, not kept from the time of adding.
    QCOMPARE(view["subtotal"].toInteger(), 2 * 1300 + 3 * 700);
    const QJsonArray items = view["items"].toArray();
    QCOMPARE(items.at(0)["productId"].toInteger(), cup);
    QCOMPARE(items.at(0)["sku"].toString(), "CUP");
    QCOMPARE(items.at(1)["productType"].toString(), "digital");
    QCOMPARE(items.at(1)["currencyCode"].toString(), "IRR");

    // Totals past 64 bits are refused, not wrapped.
    QVERIFY(shop.exec("UPDATE shop_products SET price_amount=? WHERE id=?",
                      {qint64(std::numeric_limits<qint64>::max() / 2 + 1), cup}));
    // The price is 2^62 and the line has 2 units, so its total is 2^63, exactly one more than a
    // signed 64-bit number can hold.
    QCOMPARE(errorOf(shop->cart(kBuyer)), QStringLiteral("مبلغ یکی از اقلام سبد از محدوده مجاز خارج است."));
    QVERIFY(shop.exec("UPDATE shop_cart_items SET quantity=1"));
    QVERIFY(shop.exec("UPDATE shop_products SET price_amount=? WHERE id=?",
                      {qint64(std::numeric_limits<qint64>::max() - 10), book}));
    // With a quantity of 1 both line totals fit by themselves, and it is their sum that goes past
    // the limit; hence the other text.
    QCOMPARE(errorOf(shop->cart(kBuyer)), QStringLiteral("مجموع سبد خرید از محدوده مجاز خارج است."));
}

// Another customer's line, a line that does not exist and a line of a converted cart are all
// reported as not found, so the answer does not reveal that a foreign line exists.
void TestShopCart::updateAndRemoveOnlyOwnOpenLines()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 cup = shop.addSellable("CUP", 5);
    const int mine = shop->addToCart(kBuyer, "", int(cup), 1)["items"].toArray().at(0)["id"].toInt();
    const int theirs = shop->addToCart("u0other", "", int(cup), 1)["items"].toArray().at(0)["id"].toInt();
    QVERIFY(mine > 0 && theirs > 0);
    // The quantity passed replaces the old one: 1 becomes 4, not 5, which gives 4 × 1000.
    QCOMPARE(shop->updateCartItem(kBuyer, mine, 4)["subtotal"].toInteger(), 4000);
    QCOMPARE(errorOf(shop->updateCartItem(kBuyer, mine, 6)), QStringLiteral("موجودی کافی نیست."));
    QCOMPARE(errorOf(shop->updateCartItem(kBuyer, theirs, 2)), kLineNotFound);
    QCOMPARE(errorOf(shop->removeCartItem(kBuyer, theirs)), kLineNotFound);
    QCOMPARE(errorOf(shop->removeCartItem(kBuyer, 0)), kLineNotFound);
    // A converted cart's lines are no longer the customer's to change.
    QVERIFY(shop.exec("UPDATE shop_carts SET status='converted' WHERE id=(SELECT cart_id FROM "
                      "shop_cart_items WHERE id=?)",
                      {mine}));
    QCOMPARE(errorOf(shop->updateCartItem(kBuyer, mine, 2)), kLineNotFound);
    QCOMPARE(errorOf(shop->removeCartItem(kBuyer, mine)), kLineNotFound);
    // Both lines are still stored, so none of the refused removals deleted anything.
    QCOMPARE(count(shop, "shop_cart_items"), 2);
    // The next add opens a new cart.
    const QJsonObject fresh = shop->addToCart(kBuyer, "", int(cup), 1);
    QCOMPARE(fresh["itemCount"].toInt(), 1);
    // The converted cart, the other customer's cart and the new one. The converted cart is not
    // opened again.
    QCOMPARE(count(shop, "shop_carts"), 3);
}

// Private chat ids begin with a lower-case "b", and the check is case-sensitive. Spaces around the
// id are trimmed before it is stored.
void TestShopCart::chatIdOfTheCustomer_data()
{
    QTest::addColumn<QString>("userId");
    QTest::addColumn<QString>("chatId");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("stored");
    QTest::newRow("private chat") << kBuyer << " b0chat1 " << true << "b0chat1";
    QTest::newRow("upper-case B") << kBuyer << "B0chat1" << false << "";
    QTest::newRow("group") << kBuyer << "g0group" << false << "";
    QTest::newRow("empty user") << ""
                                << "b0chat1" << false << "";
    // An unknown customer is not treated as a failure: the call returns true, and the buyer's
    // stored chat id stays empty.
    QTest::newRow("unknown customer") << "u0stranger"
                                      << "b0chat9" << true << "";
}

void TestShopCart::chatIdOfTheCustomer()
{
    QFETCH(QString, userId);
    QFETCH(QString, chatId);
    QFETCH(bool, answer);
    QFETCH(QString, stored);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 product = shop.addSellable("EBOOK", 0, 700, "digital");
    // The first addition to a cart creates the customer row; without it there would be nowhere to
    // store the chat id.
    QVERIFY(shop->addToCart(kBuyer, "", int(product), 1)["ok"].toBool());
    QCOMPARE(shop->setCustomerChatId(userId, chatId), answer);
    QCOMPARE(shop.scalar("SELECT rubika_chat_id FROM shop_customers").toString(), stored);
}

// This variant of the main macro sets up a core application without a GUI, which is enough for
// tests of the service and its database.
QTEST_GUILESS_MAIN(TestShopCart)
#include "tst_shopcart.moc"
