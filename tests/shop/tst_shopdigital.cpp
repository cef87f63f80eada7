/*
 * Exercises the list of digital resources attached to a shop product, from input checks to the
 * copies that reach buyers. Each database-backed test builds its own ShopFixture, adds a product,
 * calls the service through the fixture's arrow operator and compares both the returned JSON and
 * the rows found by direct SQL. Saving takes a complete list and puts it in place of the former
 * one, so a refused save has to leave the old rows as they were. Saving also hands content to paid
 * orders that have none, while reading has its own rules for sign-in and product type.
 */
#include "support/shop/shopfixture.h"

#include <QtTest>

namespace {

// Builds a resource that passes the checks, so a test names just the field it is about and a
// refusal can have no other cause. The changes are laid over these defaults by withChanges; the
// value "<absent>" is used below for a field that is to be left out.
QJsonObject item(const QJsonObject &changes = {})
{
    QJsonObject data{{"contentType", "video"},
                     {"title", "جلسه اول"},
                     {"description", "مقدمه"},
                     {"url", "https://cdn.example.org/v/1"}};
    return withChanges(data, changes);
}

// The same refusal answers a bad title, description, address or type, so the row name in
// itemChecks is what tells which rule was broken.
const QString kItemRefused =
    QStringLiteral("هر منبع باید عنوان، توضیحات حداکثر ۱۵۰۰ نویسه و نشانی HTTPS معتبر داشته باشد.");

} // namespace

// Qt Test runs the private slots in the order declared and pairs each function with the slot of
// the same name ending in _data, which supplies its rows. No state is kept in the class, so the
// tests do not depend on one another's data.
class TestShopDigital : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { applyKorvaneApplicationNames(); }

    void itemChecks_data();
    void itemChecks();
    void saveReplacesTheWholeList();
    void countLimit();
    void invalidElementLeavesTheListUntouched();
    void whichProductsAccept_data();
    void whichProductsAccept();
    void paidPurchasesWithoutContentAreBackFilled();
    void gate();
    void readSaysWhyItFailed_data();
    void readSaysWhyItFailed();
};

// Limits are tested in pairs, the last accepted length and the first refused one. Refused rows
// expect an empty stored value, since no row may have been written.
void TestShopDigital::itemChecks_data()
{
    QTest::addColumn<QJsonObject>("changes");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("stored"); // type|url|active
    QTest::newRow("plain") << QJsonObject{} << "<ok>"
                           << "video|https://cdn.example.org/v/1|1";
    QTest::newRow("title of 180") << QJsonObject{{"title", QString(180, u'ع')}} << "<ok>"
                                  << "video|https://cdn.example.org/v/1|1";
    QTest::newRow("title of 181") << QJsonObject{{"title", QString(181, u'ع')}} << kItemRefused << "";
    // Two blanks count as no title at all, so a length check on the raw text would not be enough.
    QTest::newRow("empty title") << QJsonObject{{"title", "  "}} << kItemRefused << "";
    QTest::newRow("description of 1500") << QJsonObject{{"description", QString(1500, u'ت')}} << "<ok>"
                                         << "video|https://cdn.example.org/v/1|1";
    QTest::newRow("description of 1501") << QJsonObject{{"description", QString(1501, u'ت')}} << kItemRefused << "";
    // The base is 24 characters long, so 2048 - 24 = 2024 letters fill the address exactly to its
    // limit, and 2025 in the row after it go one over.
    const QString base = QStringLiteral("https://cdn.example.org/");
    QTest::newRow("address of 2048") << QJsonObject{{"url", base + QString(2048 - base.size(), 'a')}} << "<ok>"
                                     << "video|" + base + QString(2048 - base.size(), 'a') + "|1";
    QTest::newRow("address of 2049") << QJsonObject{{"url", base + QString(2049 - base.size(), 'a')}} << kItemRefused
                                     << "";
    QTest::newRow("plain http") << QJsonObject{{"url", "http://cdn.example.org/v"}} << kItemRefused << "";
    QTest::newRow("ftp") << QJsonObject{{"url", "ftp://cdn.example.org/v"}} << kItemRefused << "";
    QTest::newRow("local file") << QJsonObject{{"url", "file:///etc/passwd"}} << kItemRefused << "";
    // The scheme is right but the authority between the second and third slash is empty, so
    // checking the prefix alone would let this through.
    QTest::newRow("https without host") << QJsonObject{{"url", "https:///path"}} << kItemRefused << "";
    QTest::newRow("empty address") << QJsonObject{{"url", ""}} << kItemRefused << "";
    // The scheme is matched without regard to case and outer blanks are dropped, yet the address
    // is stored with its capitals, because the path of a URL can be case-sensitive.
    QTest::newRow("scheme in capitals kept as typed") << QJsonObject{{"url", " HTTPS://cdn.example.org/V "}} << "<ok>"
                                                      << "video|HTTPS://cdn.example.org/V|1";
    QTest::newRow("type with blanks") << QJsonObject{{"contentType", " lesson "}} << "<ok>"
                                      << "lesson|https://cdn.example.org/v/1|1";
    // Types are trimmed like addresses but compared with case, so "Video" is not taken for
    // "video".
    QTest::newRow("type in capitals") << QJsonObject{{"contentType", "Video"}} << kItemRefused << "";
    QTest::newRow("unknown type") << QJsonObject{{"contentType", "audio"}} << kItemRefused << "";
    QTest::newRow("no type is a link") << QJsonObject{{"contentType", "<absent>"}} << "<ok>"
                                       << "link|https://cdn.example.org/v/1|1";
    QTest::newRow("inactive") << QJsonObject{{"active", false}} << "<ok>"
                              << "video|https://cdn.example.org/v/1|0";
    // The number 0 is not a JSON boolean. It therefore does not switch the resource off, and
    // is_active is stored as 1; the row above shows that a real false is needed for that.
    QTest::newRow("active as number is active") << QJsonObject{{"active", 0}} << "<ok>"
                                                << "video|https://cdn.example.org/v/1|1";
}

// Saves a list of one item for a new product and checks the answer first, then the table.
void TestShopDigital::itemChecks()
{
    QFETCH(QJsonObject, changes);
    QFETCH(QString, error);
    QFETCH(QString, stored);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 product = shop.addProduct("COURSE", "digital");
    QCOMPARE(errorOf(shop->saveDigitalDeliveryItems(int(product), {item(changes)})), error);
    // The database holds this one product, so the query needs no filter. After a refusal it finds
    // no row and its text is empty, which matches the empty stored column.
    QCOMPARE(shop.scalar("SELECT content_type||'|'||resource_url||'|'||is_active FROM shop_digital_delivery_items")
                 .toString(),
             stored);
}

// Saves three lists in turn, of three, one and no items, and reads back after each to see that
// nothing of the former list remains.
void TestShopDigital::saveReplacesTheWholeList()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 product = shop.addProduct("COURSE", "digital");
    const QJsonObject answer = shop->saveDigitalDeliveryItems(
        int(product), {item({{"title", "الف"}}), item({{"title", "ب"}, {"active", false}}), item({{"title", "ج"}})});
    // The count includes the inactive second item: savedCount is the length of the list, not the
    // number of resources a buyer would get.
    QCOMPARE(Shop::toCompactJson(answer), QStringLiteral(R"({"ok":true,"productId":%1,"savedCount":3})").arg(product));
    const QJsonArray first = shop->digitalDeliveryItems(int(product));
    QCOMPARE(first.size(), 3);
    QCOMPARE(first[1]["title"].toString(), QStringLiteral("ب"));
    // sortOrder is the zero-based position in the list that was passed in, so the second of the
    // three items has 1.
    QCOMPARE(first[1]["sortOrder"].toInt(), 1);
    QCOMPARE(first[1]["active"].toBool(), false);
    QCOMPARE(first[0]["url"].toString(), QStringLiteral("https://cdn.example.org/v/1"));
    // The text variant takes and returns JSON as a string, which is why the count is looked for as
    // a piece of text here.
    QVERIFY(shop->saveDigitalDeliveryItemsJson(int(product), Shop::toCompactJson(QJsonArray{item({{"title", "د"}})}))
                .contains("\"savedCount\":1"));
    const QJsonArray second = shop->digitalDeliveryItems(int(product));
    QCOMPARE(second.size(), 1);
    // A replacement gets an id above the highest one of the old list. An id remembered from before
    // the save thus cannot come to mean another resource.
    QVERIFY(second[0]["id"].toInteger() > first[2]["id"].toInteger());
    // An empty list is valid input and clears the product's resources; it is not treated as a
    // missing argument.
    QCOMPARE(shop->saveDigitalDeliveryItems(int(product), {})["savedCount"].toInteger(), 0);
    QVERIFY(shop->digitalDeliveryItems(int(product)).isEmpty());
    QCOMPARE(shop.scalar("SELECT status FROM shop_products").toString(), QStringLiteral("pending_review"));
}

// Fills the list to exactly 100 items, then tries 101.
void TestShopDigital::countLimit()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 product = shop.addProduct("COURSE", "digital");
    QJsonArray items;
    for (int i = 0; i < 100; ++i)
        items.append(item({{"title", QStringLiteral("جلسه %1").arg(i)}}));
    QCOMPARE(shop->saveDigitalDeliveryItems(int(product), items)["savedCount"].toInteger(), 100);
    items.append(QJsonValue(42)); // refused by its count before any element is read
    // This message is shared by a bad product id and a list that is too long. An element that is
    // no object has a different message, so the comparison also proves which check came first.
    QCOMPARE(errorOf(shop->saveDigitalDeliveryItems(int(product), items)),
             QStringLiteral("شناسه محصول یا تعداد منابع دیجیتال معتبر نیست (حداکثر ۱۰۰ مورد)."));
    // The 100 rows of the earlier save survive the refusal.
    QCOMPARE(shop.scalar("SELECT COUNT(*) FROM shop_digital_delivery_items").toInt(), 100);
}

// The faulty element stands last, behind four good ones. If rows were replaced while the list was
// still being checked, the old title would be gone or the new ones would show up beside it.
void TestShopDigital::invalidElementLeavesTheListUntouched()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 product = shop.addProduct("COURSE", "digital");
    QVERIFY(shop->saveDigitalDeliveryItems(int(product), {item({{"title", "قبلی"}})})["ok"].toBool());
    QJsonArray items{item(), item(), item(), item(), item({{"url", "http://x.org"}})};
    QCOMPARE(errorOf(shop->saveDigitalDeliveryItems(int(product), items)), kItemRefused);
    // An element that is not an object is told apart from an object with bad fields and gets a
    // message about the structure.
    items[4] = QJsonValue("not an object");
    QCOMPARE(errorOf(shop->saveDigitalDeliveryItems(int(product), items)),
             QStringLiteral("ساختار یکی از منابع دیجیتال معتبر نیست."));
    QCOMPARE(shop.scalar("SELECT group_concat(title) FROM shop_digital_delivery_items").toString(),
             QStringLiteral("قبلی"));
}

// Saving and reading have separate columns because they differ for an archived product: its list
// is closed to changes but can still be read. A physical product refuses both.
void TestShopDigital::whichProductsAccept_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<bool>("read");
    QTest::newRow("draft") << "digital"
                           << "draft" << true << true;
    QTest::newRow("published") << "digital"
                               << "published" << true << true;
    QTest::newRow("rejected") << "digital"
                              << "rejected" << true << true;
    QTest::newRow("archived") << "digital"
                              << "archived" << false << true;
    QTest::newRow("physical") << "physical"
                              << "pending_review" << false << false;
}

void TestShopDigital::whichProductsAccept()
{
    QFETCH(QString, type);
    QFETCH(QString, status);
    QFETCH(bool, saved);
    QFETCH(bool, read);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 product = shop.addProduct("P", type);
    // The row is put in by SQL because the service would refuse to save it for a physical product.
    // It gives the read something to find, or to hold back, in every case.
    QVERIFY(shop.exec("INSERT INTO shop_digital_delivery_items(product_id,content_type,title,resource_url) "
                      "VALUES(?,'file','قدیمی','https://x.org/a')",
                      {product}));
    if (status == "published")
        QVERIFY(shop->reviewProduct(int(product), "published")["ok"].toBool());
    else
        QVERIFY(shop.exec("UPDATE shop_products SET status=?", {status}));
    // Archived and physical products get the same answer as a product that was not found, so the
    // caller cannot tell these cases apart by the message.
    QCOMPARE(errorOf(shop->saveDigitalDeliveryItems(int(product), {item()})),
             saved ? QStringLiteral("<ok>") : QStringLiteral("محصول دیجیتال متعلق به فروشگاه محلی پیدا نشد."));
    // Where saving is allowed, the new item has replaced the inserted row, so the size is 1 and
    // not 2. For the archived product the 1 is the inserted row itself, and for the physical one
    // the row exists but is not returned.
    QCOMPARE(shop->digitalDeliveryItems(int(product)).size(), read ? 1 : 0);
}

// The orders are created before the product has any content. The first save must then supply those
// that are paid for and hold nothing, while the second save must not touch what was already handed
// out.
void TestShopDigital::paidPurchasesWithoutContentAreBackFilled()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 product = shop.addProduct("COURSE", "digital");
    ShopFixture::OrderLine line;
    line.productId = product;
    line.type = "digital";
    struct Purchase
    {
        const char *status;
        const char *payment;
        qint64 order = 0;
    };
    // Order status and payment status are varied separately: a verified payment does not help an
    // expired or refunded order, and the status paid does not help while the payment is merely
    // submitted.
    Purchase purchases[] = {{"paid", "verified"},      {"completed", "verified"}, {"pending_payment", "verified"},
                            {"expired", "verified"},   {"refunded", "verified"},  {"paid", "submitted"},
                            {"processing", "verified"}};
    for (Purchase &p : purchases) {
        p.order = shop.addOrder(p.status, {line});
        shop.addPayment(p.order, p.payment, 1000);
    }
    // A second verified payment of the first order must not double its content.
    shop.addPayment(purchases[0].order, "verified", 1000);
    // The processing order already holds what it was sold.
    const qint64 heldItem = shop.scalar("SELECT oi.id FROM shop_order_items oi JOIN shop_sub_orders so ON "
                                        "so.id=oi.sub_order_id WHERE so.order_id=?",
                                        {purchases[6].order})
                                .toLongLong();
    // The NULL source means this copy is tied to no item of the current list, as the list is still
    // empty at this point.
    QVERIFY(shop.exec("INSERT INTO shop_order_item_digital_resources(order_item_id,source_delivery_item_id,"
                      "content_type,title,resource_url) VALUES(?,NULL,'file','نسخه فروخته','https://old.org/x')",
                      {heldItem}));

    // The inactive third item is saved with the product but must not reach any order.
    QVERIFY(shop->saveDigitalDeliveryItems(int(product), {item({{"title", "الف"}}), item({{"title", "ب"}}),
                                                          item({{"title", "غیرفعال"}, {"active", false}})})["ok"]
                .toBool());
    QVERIFY(shop->saveDigitalDeliveryItems(int(product), {item({{"title", "تازه"}})})["ok"].toBool());

    // Resources hang on order items, which lead to the order by way of the sub-order. The inner
    // query sorts before the titles are joined; an order without resources yields an empty string.
    const auto content = [&](qint64 order) {
        return shop
            .scalar("SELECT group_concat(r.title) FROM (SELECT r.title FROM shop_order_item_digital_resources r "
                    "JOIN shop_order_items oi ON oi.id=r.order_item_id JOIN shop_sub_orders so ON "
                    "so.id=oi.sub_order_id WHERE so.order_id=? ORDER BY r.sort_order, r.id) r",
                    {order})
            .toString();
    };
    // One copy of each active item is expected. If both verified payments were counted, each title
    // would appear twice, and the later save would show up as a third title.
    QCOMPARE(content(purchases[0].order), QStringLiteral("الف,ب"));
    QCOMPARE(content(purchases[1].order), QStringLiteral("الف,ب"));
    for (int i : {2, 3, 4, 5})
        QCOMPARE(content(purchases[i].order), QString());
    // An order that has content is neither overwritten nor extended, although its status and
    // payment would otherwise be looked at for back-filling.
    QCOMPARE(content(purchases[6].order), QStringLiteral("نسخه فروخته"));
}

void TestShopDigital::gate()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 product = shop.addProduct("COURSE", "digital");
    QVERIFY(shop->saveDigitalDeliveryItems(int(product), {item()})["ok"].toBool());
    shop.signOut();
    QVERIFY(shop->digitalDeliveryItems(int(product)).isEmpty());
    // The list passed here is empty on purpose: if it got through, it would delete the saved item,
    // and the count below would be 0 and not 1.
    QCOMPARE(errorOf(shop->saveDigitalDeliveryItems(int(product), {})),
             QStringLiteral("برای انجام این عملیات، ورود مدیر و تغییر اجباری\u200cنبودن گذرواژه لازم است."));
    QCOMPARE(shop.scalar("SELECT COUNT(*) FROM shop_digital_delivery_items").toInt(), 1);
}

// The answers are compared as beginnings, because the message for an unreadable table ends in a
// colon and may be followed by details that the test does not fix.
void TestShopDigital::readSaysWhyItFailed_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("answer");
    QTest::newRow("read") << "read"
                          << "<ok>";
    QTest::newRow("signed out") << "signed out"
                                << QStringLiteral("برای مشاهده اطلاعات مدیریتی، ابتدا وارد حساب مدیر شوید.");
    QTest::newRow("physical product") << "physical" << QStringLiteral("محصول دیجیتال متعلق به فروشگاه محلی پیدا نشد.");
    QTest::newRow("table unreadable") << "broken" << QStringLiteral("خواندن منابع دیجیتال ناموفق بود: ");
}

// An editor loads through this read: a list it could not read must not look like an empty one.
void TestShopDigital::readSaysWhyItFailed()
{
    QFETCH(QString, situation);
    QFETCH(QString, answer);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 course = shop.addProduct("COURSE", "digital");
    const qint64 box = shop.addProduct("BOX", "physical");
    QVERIFY(shop->saveDigitalDeliveryItems(int(course), {item(), item()})["ok"].toBool());
    if (situation == "signed out")
        shop.signOut();
    // Renaming the table makes the query itself fail while the product and the sign-in stay valid,
    // so just the database error is left as a cause.
    if (situation == "broken")
        QVERIFY(shop.exec("ALTER TABLE shop_digital_delivery_items RENAME TO shop_digital_delivery_items_away"));
    const QJsonObject read = shop->readDigitalDeliveryItems(int(situation == "physical" ? box : course));
    QVERIFY2(errorOf(read).startsWith(answer), qPrintable(errorOf(read)));
    QCOMPARE(read["items"].toArray().size(), situation == "read" ? 2 : 0);
    // The size alone proves little, since a missing key also converts to an empty array. The key
    // must be absent on failure, which is how a caller tells an error from a list that is really
    // empty.
    QCOMPARE(read.contains("items"), situation == "read");
}

// The guiless main creates a QCoreApplication, so no display is needed. The moc include after it
// is required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestShopDigital)
#include "tst_shopdigital.moc"
