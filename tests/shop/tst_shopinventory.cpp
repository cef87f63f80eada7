/*
 * Drives the variant and stock operations of the shop and checks the answers against the rows they
 * leave in the database. Saving a variant creates its stock row, setInventory changes the quantity
 * on hand, and the change is recorded both as a movement and in the audit log. The tests follow
 * those links with direct SQL, which also prepares states such as reserved quantities, a foreign
 * seller or a missing row. Each test function builds its own ShopFixture, so literal ids count
 * from an empty product table. Data and stock must be set up before signOut, because later writes
 * are refused.
 */
#include "support/shop/shopfixture.h"

#include <QtTest>

using Login = ShopFixture::Login;

namespace {

// Gives input that is accepted as it stands, so a test names just the field it wants to vary and
// any refusal can be traced to that field.
QJsonObject variant(const QString &sku, const QJsonObject &changes = {})
{
    QJsonObject data{
        {"sku", sku}, {"title", "قرمز"}, {"attributes", QJsonObject{{"color", "red"}}}, {"priceDelta", 500}};
    return withChanges(data, changes);
}

// The first message covers values of the right type that break a limit, including a price delta
// that is too large. The second is for a delta that is not a whole number at all.
const QString kVariantRefused = QStringLiteral("اطلاعات تنوع محصول معتبر نیست.");
const QString kDeltaRefused = QStringLiteral("مقدار تغییر قیمت معتبر نیست.");
const QString kQuantityRefused = QStringLiteral("شناسه محصول یا مقدار موجودی معتبر نیست.");

} // namespace

// Qt Test runs the private slots in order of declaration and calls a _data slot before the test of
// the same name, once for each of its rows.
class TestShopInventory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { applyKorvaneApplicationNames(); }

    void saveVariantChecksItsInput_data();
    void saveVariantChecksItsInput();
    void variantsGetTheirStockRow();
    void variantSkuIsUniqueOverAllProducts();
    void editOfAnotherProductsVariant();
    void variantActivation();
    void setInventoryJournalsEveryChange_data();
    void setInventoryJournalsEveryChange();
    void setInventoryRefusals_data();
    void setInventoryRefusals();
    void baseRowForAProductWithVariantRowsOnly();
    void auditFailureUndoesTheChange();
    void inventoryListing();
    void inventoryPageWalk();
    void stockOperationsNeedAnAdministrator();
};

// For refused input the stored column is empty, since no variant row may exist afterwards. For
// accepted input it shows what was really saved, which can differ from what was sent.
void TestShopInventory::saveVariantChecksItsInput_data()
{
    QTest::addColumn<QJsonObject>("changes");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("stored"); // attributes|delta
    QTest::newRow("plain") << QJsonObject{} << "<ok>"
                           << R"({"color":"red"}|500)";
    // Null counts as no surcharge and is stored as 0; it is not treated as a wrong type.
    QTest::newRow("delta null") << QJsonObject{{"priceDelta", QJsonValue::Null}} << "<ok>"
                                << R"({"color":"red"}|0)";
    QTest::newRow("negative delta") << QJsonObject{{"priceDelta", -700}} << "<ok>"
                                    << R"({"color":"red"}|-700)";
    // The bound of 1e12 is inclusive and far beyond 32 bits. It must come back as the integer
    // 1000000000000, not in exponent form.
    QTest::newRow("delta at the bound") << QJsonObject{{"priceDelta", 1e12}} << "<ok>"
                                        << R"({"color":"red"}|1000000000000)";
    QTest::newRow("delta above the bound") << QJsonObject{{"priceDelta", 1e12 + 1}} << kVariantRefused << "";
    // Fractions, text and booleans are not converted: "12" is refused although it reads as a
    // number.
    QTest::newRow("delta with fraction") << QJsonObject{{"priceDelta", 1.5}} << kDeltaRefused << "";
    QTest::newRow("delta as text") << QJsonObject{{"priceDelta", "12"}} << kDeltaRefused << "";
    QTest::newRow("delta as bool") << QJsonObject{{"priceDelta", true}} << kDeltaRefused << "";
    // Attributes that are not an object do not cause a refusal; they are replaced by an empty
    // object.
    QTest::newRow("attributes as array") << QJsonObject{{"attributes", QJsonArray{1}}} << "<ok>"
                                         << "{}|500";
    QTest::newRow("attributes as text") << QJsonObject{{"attributes", "red"}} << "<ok>"
                                        << "{}|500";
    // The limit applies to the serialized JSON. {"k":""} takes 8 bytes, so 4089 letters make 4097
    // bytes and are refused, while 4088 letters make exactly 4096 and pass.
    QTest::newRow("attributes of 4097 bytes")
        << QJsonObject{{"attributes", QJsonObject{{"k", QString(4089, 'a')}}}} << kVariantRefused << "";
    QTest::newRow("attributes of 4096 bytes") << QJsonObject{{"attributes", QJsonObject{{"k", QString(4088, 'a')}}}}
                                              << "<ok>" << QStringLiteral(R"({"k":"%1"}|500)").arg(QString(4088, 'a'));
    QTest::newRow("sku of 81") << QJsonObject{{"sku", QString(81, 'v')}} << kVariantRefused << "";
    QTest::newRow("title of 121") << QJsonObject{{"title", QString(121, u'ق')}} << kVariantRefused << "";
}

void TestShopInventory::saveVariantChecksItsInput()
{
    QFETCH(QJsonObject, changes);
    QFETCH(QString, error);
    QFETCH(QString, stored);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 product = shop.addProduct("SHIRT");
    // Variant id 0 asks for a new variant; a positive id edits an existing one.
    QCOMPARE(errorOf(shop->saveProductVariant(int(product), 0, variant("SHIRT-R", changes))), error);
    // On an empty table the query gives no value, which turns into an empty string and so matches
    // the stored column of the refused rows.
    QCOMPARE(shop.scalar("SELECT attributes_json||'|'||price_delta FROM shop_product_variants").toString(), stored);
    // Variant and stock row come together or not at all.
    QCOMPARE(shop.scalar("SELECT COUNT(*) FROM shop_inventory").toInt(), stored.isEmpty() ? 0 : 1);
}

// Follows one variant from creation through an edit to the listing, watching that its stock row
// stays the same throughout.
void TestShopInventory::variantsGetTheirStockRow()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 product = shop.addProduct("SHIRT");
    const qint64 red = shop->saveProductVariant(int(product), 0, variant("SHIRT-R"))["id"].toInteger();
    QVERIFY(red > 0);
    // The stock row exists before any quantity is set: warehouse main, nothing on hand and nothing
    // reserved.
    QCOMPARE(shop.scalar("SELECT product_id||':'||variant_id||':'||warehouse_code||':'||on_hand_qty||':'||reserved_qty "
                         "FROM shop_inventory")
                 .toString(),
             QStringLiteral("%1:%2:main:0:0").arg(product).arg(red));
    // An edit keeps the row (and adds none).
    QVERIFY(shop->setInventory(int(product), int(red), 4)["ok"].toBool());
    // The edit answers with the same id. Stock was set to 4 beforehand so that a row replaced or
    // reset by the edit would show up in the sum.
    QCOMPARE(
        shop->saveProductVariant(int(product), int(red), variant("SHIRT-R2", {{"title", "سرخ"}}))["id"].toInteger(),
        red);
    QCOMPARE(shop.scalar("SELECT COUNT(*)||':'||SUM(on_hand_qty) FROM shop_inventory").toString(),
             QStringLiteral("1:4"));
    const QJsonArray list = shop->productVariants(int(product));
    QCOMPARE(list.size(), 1);
    QCOMPARE(list[0]["sku"].toString(), QStringLiteral("SHIRT-R2"));
    QCOMPARE(list[0]["attributesJson"].toString(), QStringLiteral(R"({"color":"red"})"));
    QCOMPARE(list[0]["priceDelta"].toInteger(), 500);
    // Text that is not valid JSON can reach the column only by direct SQL here. The listing then
    // reports an empty object, so one damaged row does not spoil the whole answer.
    QVERIFY(shop.exec("UPDATE shop_product_variants SET attributes_json='[broken'"));
    const QJsonArray broken = shop->productVariants(int(product));
    QCOMPARE(broken[0]["attributesJson"].toString(), QStringLiteral("{}"));
    // Variants belong to physical products of the local store only.
    const qint64 digital = shop.addProduct("EBOOK", "digital");
    QCOMPARE(errorOf(shop->saveProductVariant(int(digital), 0, variant("EBOOK-1"))),
             QStringLiteral("محصول فیزیکی متعلق به فروشگاه محلی پیدا نشد."));
    QVERIFY(shop->productVariants(int(digital)).isEmpty());
}

// Variant SKUs are unique across the shop and compared case-sensitively: V-1 is refused a second
// time under another product, while v-1 passes.
void TestShopInventory::variantSkuIsUniqueOverAllProducts()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 a = shop.addProduct("A");
    const qint64 b = shop.addProduct("B");
    QVERIFY(shop->saveProductVariant(int(a), 0, variant("V-1"))["ok"].toBool());
    // The database's own error text is appended to the message, so renaming the table or the
    // column changes this expectation.
    QCOMPARE(errorOf(shop->saveProductVariant(int(b), 0, variant("V-1"))),
             QStringLiteral("ذخیره تنوع محصول ناموفق بود: UNIQUE constraint failed: shop_product_variants.sku"));
    QVERIFY(shop->saveProductVariant(int(b), 0, variant("v-1"))["ok"].toBool());
    // A variant may share the SKU of a product.
    QVERIFY(shop->saveProductVariant(int(b), 0, variant("A"))["ok"].toBool());
    // Three saves succeeded (V-1, v-1 and A), so a fourth stock row would mean the refused save
    // left something behind.
    QCOMPARE(shop.scalar("SELECT COUNT(*) FROM shop_inventory").toInt(), 3);
}

void TestShopInventory::editOfAnotherProductsVariant()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 a = shop.addProduct("A");
    const qint64 b = shop.addProduct("B");
    const qint64 v = shop->saveProductVariant(int(a), 0, variant("V-1"))["id"].toInteger();
    // The variant exists but belongs to product a, so editing it through b fails. The message ends
    // after the colon because there is no database error to append.
    QCOMPARE(errorOf(shop->saveProductVariant(int(b), int(v), variant("V-X"))),
             QStringLiteral("ذخیره تنوع محصول ناموفق بود: "));
    QCOMPARE(shop.scalar("SELECT sku||':'||product_id FROM shop_product_variants").toString(),
             QStringLiteral("V-1:%1").arg(a));
}

// Switches a variant off and on and checks that quantities survive, then that activation repairs a
// missing stock row.
void TestShopInventory::variantActivation()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 product = shop.addProduct("A");
    const qint64 v = shop->saveProductVariant(int(product), 0, variant("V-1"))["id"].toInteger();
    QVERIFY(shop->setInventory(int(product), int(v), 9)["ok"].toBool());
    // Reserved stock is set by SQL to show that deactivation leaves both quantities alone, not
    // just the one on hand.
    QVERIFY(shop.exec("UPDATE shop_inventory SET reserved_qty=2"));
    QVERIFY(shop->setProductVariantActive(int(v), false)["ok"].toBool());
    // An inactive variant keeps its row and quantities, is still listed, and cannot be stocked.
    QCOMPARE(shop.scalar("SELECT on_hand_qty||':'||reserved_qty FROM shop_inventory").toString(),
             QStringLiteral("9:2"));
    QCOMPARE(shop->inventory(int(product)).size(), 1);
    QCOMPARE(errorOf(shop->setInventory(int(product), int(v), 10)),
             QStringLiteral("تنوع فعال متعلق به این محصول پیدا نشد."));
    QVERIFY(shop->setProductVariantActive(int(v), true)["ok"].toBool());
    QCOMPARE(shop.scalar("SELECT COUNT(*)||':'||on_hand_qty FROM shop_inventory").toString(), QStringLiteral("1:9"));
    // Activation of a variant whose row went missing brings the row back at 0 and 0.
    QVERIFY(shop.exec("DELETE FROM shop_inventory_movements"));
    QVERIFY(shop.exec("DELETE FROM shop_inventory"));
    // The variant is already active at this point. The call must still succeed and recreate the
    // row, so activation cannot stop early when the flag is unchanged.
    QVERIFY(shop->setProductVariantActive(int(v), true)["ok"].toBool());
    QCOMPARE(shop.scalar("SELECT on_hand_qty||':'||reserved_qty FROM shop_inventory").toString(),
             QStringLiteral("0:0"));
    // Off, on, and on again make three entries; the repeated activation is audited as well. The
    // two bad ids come after this count.
    QCOMPARE(shop.scalar("SELECT COUNT(*) FROM shop_audit_logs WHERE action='product_variant_status_changed'").toInt(),
             3);
    QCOMPARE(shop->auditLog(1).first()["details"]["active"].toBool(), true);
    // 0 is not a valid id and 999 matches no variant; both must be refused.
    for (const int bad : {0, 999})
        QVERIFY(!shop->setProductVariantActive(bad, true)["ok"].toBool());
}

// The journal holds differences, not totals. For 5, 8, 3 the first entry is 5 - 0 = 5, then 8 - 5
// = 3, then 3 - 8 = -5. A difference of 0 writes no movement, so a first quantity of 0 leaves the
// journal empty.
void TestShopInventory::setInventoryJournalsEveryChange_data()
{
    QTest::addColumn<QList<int>>("quantities");
    QTest::addColumn<QString>("journal"); // deltas in order
    QTest::newRow("first quantity") << QList<int>{12} << "12";
    QTest::newRow("first quantity zero") << QList<int>{0} << "";
    QTest::newRow("up and down") << QList<int>{5, 8, 3} << "5,3,-5";
    QTest::newRow("unchanged") << QList<int>{5, 5} << "5";
    // The largest quantity is 1,000,000,000, and going back to 0 needs the same amount as a
    // negative delta. Both fit in a 32-bit int.
    QTest::newRow("bounds") << QList<int>{1'000'000'000, 0} << "1000000000,-1000000000";
}

void TestShopInventory::setInventoryJournalsEveryChange()
{
    QFETCH(QList<int>, quantities);
    QFETCH(QString, journal);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 product = shop.addProduct("A");
    qint64 row = 0;
    for (const int quantity : quantities) {
        // The note has blanks at both ends because the two records treat it differently: the
        // movement stores it trimmed, the audit entry keeps it as given.
        const QJsonObject answer = shop->setInventory(int(product), 0, quantity, "  شمارش انبار  ");
        QVERIFY2(answer["ok"].toBool(), qPrintable(answer["error"].toString()));
        // Later calls must update the stock row made by the first one; row is 0 until that first
        // answer arrives.
        QVERIFY(row == 0 || answer["id"].toInteger() == row);
        row = answer["id"].toInteger();
    }
    // With no movements group_concat yields NULL, which becomes an empty string and matches the
    // empty journal of the zero row.
    QCOMPARE(shop.scalar("SELECT group_concat(quantity_delta) FROM (SELECT quantity_delta FROM "
                         "shop_inventory_movements ORDER BY id)")
                 .toString(),
             journal);
    // The row that only sets 0 has no movement to look at, so the check is left out there.
    if (!journal.isEmpty())
        QCOMPARE(shop.scalar("SELECT movement_type||'|'||reference_type||'|'||COALESCE(reference_id,'null')||'|'||note "
                             "FROM shop_inventory_movements LIMIT 1")
                     .toString(),
                 QStringLiteral("adjustment|manual|null|شمارش انبار"));
    // Every call, unchanged ones included, is audited with the old and new quantity.
    QCOMPARE(shop.scalar("SELECT COUNT(*) FROM shop_audit_logs WHERE action='inventory_adjusted'").toInt(),
             quantities.size());
    // The newest audit entry comes first, so this describes the last call. After 5, 8, 3 it must
    // say new 3 and old 8; after a single call the old quantity is 0, since no stock row existed.
    const QJsonObject last = shop->auditLog(1).first().toObject();
    QCOMPARE(last["actorId"].toString(), ShopFixture::kOperator);
    QCOMPARE(last["entityId"].toString(), QString::number(row));
    QCOMPARE(last["details"]["newOnHand"].toInt(), quantities.last());
    QCOMPARE(last["details"]["oldOnHand"].toInt(), quantities.size() > 1 ? quantities.at(quantities.size() - 2) : 0);
    QCOMPARE(last["details"]["note"].toString(), QStringLiteral("  شمارش انبار  "));
    QCOMPARE(shop.scalar("SELECT on_hand_qty FROM shop_inventory").toInt(), quantities.last());
}

void TestShopInventory::setInventoryRefusals_data()
{
    // A product is named by a word because its id is known only once the test has created it; the
    // test translates the word through its ids table.
    QTest::addColumn<QString>("target"); // which product
    QTest::addColumn<int>("variantId");
    QTest::addColumn<int>("quantity");
    QTest::addColumn<QString>("error");
    QTest::newRow("quantity -1") << "physical" << 0 << -1 << kQuantityRefused;
    QTest::newRow("quantity above the bound") << "physical" << 0 << 1'000'000'001 << kQuantityRefused;
    QTest::newRow("negative variant") << "physical" << -1 << 1 << kQuantityRefused;
    // The test reserves 3 units. Lowering the stock to 2 would leave a reservation uncovered and
    // is refused, while exactly 3 is allowed.
    QTest::newRow("below reserved") << "physical" << 0 << 2
                                    << "موجودی جدید نمی\u200cتواند از تعداد رزرو\u200cشده کمتر باشد.";
    QTest::newRow("equal to reserved") << "physical" << 0 << 3 << "<ok>";
    QTest::newRow("digital product") << "digital" << 0 << 1 << "مدیریت موجودی فقط برای محصولات فیزیکی است.";
    QTest::newRow("another seller's product") << "other" << 0 << 1 << "این محصول متعلق به فروشگاه محلی شما نیست.";
    QTest::newRow("missing product") << "missing" << 0 << 1 << "محصول پیدا نشد.";
    // Variant 1 is the first variant in a fresh database, and the test gives it to the product
    // ELSE, so it is valid and active but does not belong here.
    QTest::newRow("variant of another product") << "physical" << 1 << 1 << "تنوع فعال متعلق به این محصول پیدا نشد.";
}

// Sets up all the targets for every row, so a refusal can come only from the combination being
// tested. The physical product starts with 5 on hand and 3 of them reserved.
void TestShopInventory::setInventoryRefusals()
{
    QFETCH(QString, target);
    QFETCH(int, variantId);
    QFETCH(int, quantity);
    QFETCH(QString, error);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 physical = shop.addProduct("PHYS");
    const qint64 digital = shop.addProduct("DIG", "digital");
    const qint64 elsewhere = shop.addProduct("ELSE");
    QVERIFY(shop->saveProductVariant(int(elsewhere), 0, variant("ELSE-1"))["ok"].toBool());
    QVERIFY(shop->setInventory(int(physical), 0, 5)["ok"].toBool());
    QVERIFY(shop.exec("UPDATE shop_inventory SET reserved_qty=3 WHERE product_id=?", {physical}));
    QVERIFY(shop.exec("INSERT INTO shop_sellers(rubika_user_id,display_name,status) VALUES('u0x','x','approved')"));
    QVERIFY(shop.exec("INSERT INTO shop_products(seller_id,product_type,sku,title,price_amount,currency_code) "
                      "VALUES(2,'physical','OTHER','o',1,'IRR')"));
    const QHash<QString, qint64> ids{
        {"physical", physical},
        {"digital", digital},
        {"other", shop.scalar("SELECT id FROM shop_products WHERE sku='OTHER'").toLongLong()},
        {"missing", 4242}};
    // The setup already wrote a movement for the first quantity, so a refusal is shown by an
    // unchanged count, not by an empty journal.
    const int journalBefore = shop.scalar("SELECT COUNT(*) FROM shop_inventory_movements").toInt();
    QCOMPARE(errorOf(shop->setInventory(int(ids.value(target)), variantId, quantity)), error);
    if (error != "<ok>") {
        QCOMPARE(shop.scalar("SELECT on_hand_qty FROM shop_inventory WHERE product_id=?", {physical}).toInt(), 5);
        QCOMPARE(shop.scalar("SELECT COUNT(*) FROM shop_inventory_movements").toInt(), journalBefore);
    } else {
        // Available is what is on hand minus what is reserved: 3 - 3 = 0.
        QCOMPARE(shop->inventory(int(physical)).first()["available"].toInt(), 0);
    }
}

// A product's base stock is the row whose variant_id is NULL. If just a variant has stock, no base
// row exists until setInventory is called with variant id 0, which creates one beside the
// variant's.
void TestShopInventory::baseRowForAProductWithVariantRowsOnly()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 product = shop.addProduct("A");
    const qint64 v = shop->saveProductVariant(int(product), 0, variant("A-1"))["id"].toInteger();
    QCOMPARE(shop->inventory(int(product)).size(), 1); // the variant row, no base entry
    QCOMPARE(shop->inventory(int(product)).first()["variantId"].toInteger(), v);
    QVERIFY(shop->setInventory(int(product), 0, 7)["ok"].toBool());
    QCOMPARE(shop.scalar("SELECT COUNT(*) FROM shop_inventory WHERE variant_id IS NULL").toInt(), 1);
    // A single entry of 7 shows that the base row started from 0 and that saving the variant wrote
    // no movement.
    QCOMPARE(shop.scalar("SELECT group_concat(quantity_delta) FROM shop_inventory_movements").toString(),
             QStringLiteral("7"));
}

// The audit entry is part of the stock change and of the activation change: if it cannot be
// written, the whole operation is undone. Saving a variant is the exception, as its last step
// shows.
void TestShopInventory::auditFailureUndoesTheChange()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 product = shop.addProduct("A");
    QVERIFY(shop->setInventory(int(product), 0, 5)["ok"].toBool());
    const qint64 v = shop->saveProductVariant(int(product), 0, variant("A-1"))["id"].toInteger();
    // The trigger makes each later insert into the audit log fail, so everything that needs a
    // proper audit entry has to be set up before it.
    QVERIFY(shop.exec("CREATE TRIGGER no_audit BEFORE INSERT ON shop_audit_logs "
                      "BEGIN SELECT RAISE(ABORT,'audit disk full'); END"));
    QCOMPARE(errorOf(shop->setInventory(int(product), 0, 9)),
             QStringLiteral("ثبت رویداد ممیزی تغییر موجودی ناموفق بود."));
    QCOMPARE(shop.scalar("SELECT on_hand_qty FROM shop_inventory WHERE variant_id IS NULL").toInt(), 5);
    // The one movement is from the first quantity of 5. The movement for 9 must disappear together
    // with the quantity.
    QCOMPARE(shop.scalar("SELECT COUNT(*) FROM shop_inventory_movements").toInt(), 1);
    QCOMPARE(errorOf(shop->setProductVariantActive(int(v), false)),
             QStringLiteral("ثبت رویداد ممیزی وضعیت تنوع ناموفق بود."));
    QCOMPARE(shop.scalar("SELECT is_active FROM shop_product_variants").toInt(), 1);
    // The variant's own audit row follows its commit, so the save stands without it.
    QVERIFY(shop->saveProductVariant(int(product), 0, variant("A-2"))["ok"].toBool());
}

// Checks which entries the whole-store listing holds and in what order. Digital products are left
// out, so three rows remain: product a without stock, the variant of b, and the base row of b.
void TestShopInventory::inventoryListing()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    // The titles differ only in case and run against the order of creation, so neither sorting by
    // id nor ignoring case would give the expected order.
    const qint64 b = shop.addProduct("B-SKU", "physical", {{"title", "b"}});
    const qint64 a = shop.addProduct("A-SKU", "physical", {{"title", "B"}});
    shop.addProduct("D-SKU", "digital", {{"title", "a"}});
    const qint64 v = shop->saveProductVariant(int(b), 0, variant("B-RED", {{"title", "سرخ"}}))["id"].toInteger();
    QVERIFY(shop->setInventory(int(b), 0, 4)["ok"].toBool());
    const QJsonArray rows = shop->inventory();
    QCOMPARE(rows.size(), 3);
    // Product title by code point ("B" before "b"), an entry without stock row first.
    QCOMPARE(rows[0]["productId"].toInteger(), a);
    // A product without a stock row is listed all the same, with id 0 and the warehouse main
    // filled in, so it can be given stock from the list.
    QCOMPARE(rows[0]["id"].toInteger(), 0);
    QCOMPARE(rows[0]["warehouseCode"].toString(), QStringLiteral("main"));
    QCOMPARE(rows[0]["sku"].toString(), QStringLiteral("A-SKU"));
    // Within a product the rows follow their stock row id. The variant was saved before the base
    // quantity was set, so it comes first, and it shows its own SKU instead of the product's.
    QCOMPARE(rows[1]["variantId"].toInteger(), v);
    QCOMPARE(rows[1]["variantTitle"].toString(), QStringLiteral("سرخ"));
    QCOMPARE(rows[1]["sku"].toString(), QStringLiteral("B-RED"));
    QCOMPARE(rows[2]["variantId"].toInteger(), 0);
    QCOMPARE(rows[2]["onHand"].toInt(), 4);
    QCOMPARE(rows[2]["sku"].toString(), QStringLiteral("B-SKU"));
}

// Three products give five entries: two variants each for the first and third, and one entry
// without a stock row for the second.
void TestShopInventory::inventoryPageWalk()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    for (int i = 0; i < 3; ++i) {
        const qint64 p = shop.addProduct(QStringLiteral("P%1").arg(i));
        if (i != 1) {
            shop->saveProductVariant(int(p), 0, variant(QStringLiteral("P%1-A").arg(i)));
            shop->saveProductVariant(int(p), 0, variant(QStringLiteral("P%1-B").arg(i)));
        }
    }
    QList<QPair<qint64, qint64>> seen;
    int afterProduct = 0;
    int afterRow = 0;
    for (bool more = true; more;) {
        // The cursor is a pair because a page may end inside a product. With two entries per page,
        // the second page stops at (3,3) and the third must go on with (3,4); a product id alone
        // would skip or repeat entries.
        const QJsonObject page = shop->inventoryPage(afterProduct, afterRow, 2);
        QVERIFY(page["ok"].toBool());
        // The total counts the whole list on each page, not what is left after the cursor.
        QCOMPARE(page["totalCount"].toInt(), 5);
        for (const QJsonValue &e : page["items"].toArray())
            seen.append({e["productId"].toInteger(), e["id"].toInteger()});
        more = page["hasMore"].toBool();
        afterProduct = page["nextProductId"].toInt();
        afterRow = page["nextInventoryId"].toInt();
    }
    // No entry may be missing or repeated. The literal ids rely on a fresh database; (2,0) is the
    // product without a stock row, which the cursor has to pass as well.
    QCOMPARE(seen, (QList<QPair<qint64, qint64>>{{1, 1}, {1, 2}, {2, 0}, {3, 3}, {3, 4}}));
    // Page sizes outside 1 to 100 are brought to the nearest bound and not refused.
    QCOMPARE(shop->inventoryPage(0, 0, 0)["pageSize"].toInt(), 1);
    QCOMPARE(shop->inventoryPage(0, 0, 500)["pageSize"].toInt(), 100);
    // A page that exactly holds all five entries must not announce another one.
    QCOMPARE(shop->inventoryPage(0, 0, 5)["hasMore"].toBool(), false);
    // Starting after the last entry gives an empty page, and the cursor goes back to 0.
    const QJsonObject end = shop->inventoryPage(3, 4, 5);
    QCOMPARE(end["items"].toArray().size(), 0);
    QCOMPARE(end["nextProductId"].toInt(), 0);
}

void TestShopInventory::stockOperationsNeedAnAdministrator()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 product = shop.addProduct("A");
    // The variant is created while still signed in, so the refusals below come from the missing
    // sign-in and not from a missing variant.
    const qint64 v = shop->saveProductVariant(int(product), 0, variant("A-1"))["id"].toInteger();
    shop.signOut();
    const QString gate = QStringLiteral("برای انجام این عملیات، ورود مدیر و تغییر اجباری\u200cنبودن گذرواژه لازم است.");
    QCOMPARE(errorOf(shop->saveProductVariant(int(product), 0, variant("A-2"))), gate);
    QCOMPARE(errorOf(shop->setProductVariantActive(int(v), false)), gate);
    QCOMPARE(errorOf(shop->setInventory(int(product), 0, 3)), gate);
    // Reading has a message of its own. The two plain lists have no place for an error and answer
    // with an empty array.
    QCOMPARE(errorOf(shop->inventoryPage()), QStringLiteral("برای مشاهده اطلاعات مدیریتی، ابتدا وارد حساب مدیر شوید."));
    QVERIFY(shop->inventory().isEmpty());
    QVERIFY(shop->productVariants(int(product)).isEmpty());
    QCOMPARE(shop.scalar("SELECT COUNT(*) FROM shop_inventory_movements").toInt(), 0);
}

QTEST_GUILESS_MAIN(TestShopInventory)
#include "tst_shopinventory.moc"
