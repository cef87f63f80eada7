/*
 * Drives a ShopService over a fixture database and checks its answers at the edges: audit rows,
 * health, the methods that take JSON text, start-up protection of the bank fields, the timer's
 * release of lapsed stock holds, and calls with no connection. Tests with a fixture build their
 * own, so rows do not pass from one to the next, and most then read the tables back with plain SQL
 * instead of trusting the service's answer. The time scale and the data protection instance belong
 * to the whole process: the scale is set once before the first test, and the protection must be
 * put back by the test that changes it.
 */
#include "legacyseal.h"
#include "shop/bankfields.h"
#include "support/shop/shopfixture.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

using Login = ShopFixture::Login;

class TestShopContext : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        applyKorvaneApplicationNames();
        // Brings the 30-second sweep that reservationSweep() waits for down to about 0.3 s. At
        // full scale its 10-second wait would run out first.
        TimeScale::setFactor(0.01);
    }

    void okResultCarriesPositiveIdsOnly_data();
    void okResultCarriesPositiveIdsOnly();
    void auditActor_data();
    void auditActor();
    void auditLogIsClampedAndGated_data();
    void auditLogIsClampedAndGated();
    void auditDetailsThatAreNotAnObject();
    void healthFollowsTheConnection();
    void jsonTwinsRefuseOtherShapes_data();
    void jsonTwinsRefuseOtherShapes();
    void startupReprotectsBankFields_data();
    void startupReprotectsBankFields();
    void reservationSweep();
    void closedConnectionAnswersWithoutData();

private:
    // Asks the database again on each call, which lets QTRY_COMPARE_WITH_TIMEOUT poll it until the
    // sweep has changed the row.
    static QString reservationStatus(ShopFixture &shop, qint64 id)
    {
        return shop.scalar("SELECT status FROM shop_stock_reservations WHERE id=?", {id}).toString();
    }
};

void TestShopContext::okResultCarriesPositiveIdsOnly_data()
{
    QTest::addColumn<qint64>("id");
    QTest::addColumn<QString>("json");
    QTest::newRow("zero") << qint64(0) << R"({"ok":true})";
    QTest::newRow("negative") << qint64(-4) << R"({"ok":true})";
    // QJsonObject keeps its keys sorted, so "id" comes before "ok" whatever the order of
    // insertion.
    QTest::newRow("seven") << qint64(7) << R"({"id":7,"ok":true})";
    // Cut to 32 bits, 5000000000 would come out as 705032704, so this row fails if the id passes
    // through an int on its way.
    QTest::newRow("beyond 32 bits") << qint64(5000000000) << R"({"id":5000000000,"ok":true})";
}

void TestShopContext::okResultCarriesPositiveIdsOnly()
{
    QFETCH(qint64, id);
    QFETCH(QString, json);
    // Compares the text and not the object, which also pins the compact form without spaces.
    QCOMPARE(Shop::toCompactJson(Shop::okResult(id)), json);
}

void TestShopContext::auditActor_data()
{
    QTest::addColumn<QString>("actor");
    QTest::addColumn<bool>("signedIn");
    // The value to expect in actor_id. "<login name>" is a marker: the name is known only once the
    // fixture exists, so auditActor() puts it in.
    QTest::addColumn<QString>("stored");
    QTest::newRow("local admin signed in") << "local-admin" << true << ShopFixture::kOperator;
    QTest::newRow("store owner signed in") << "local-store-owner" << true << ShopFixture::kOperator;
    // The login object is attached, so its name is taken even while signed out.
    QTest::newRow("local admin signed out") << "local-admin" << false << "<login name>";
    QTest::newRow("other actor trimmed") << "  system \n" << true << "system";
    // 200 characters go in and the first 128 are kept.
    QTest::newRow("long actor cut") << QString(200, 'a') << true << QString(128, 'a');
}

void TestShopContext::auditActor()
{
    QFETCH(QString, actor);
    QFETCH(bool, signedIn);
    QFETCH(QString, stored);
    ShopFixture shop(signedIn ? Login::SignedIn : Login::SignedOut);
    QVERIFY(shop.isReady());
    QVERIFY(shop->context().writeAudit("order_paid", "order", "12", actor, {{"amount", 5}, {"note", "a b"}}));
    // This and the two reads below have no WHERE, so they count on the row just written being the
    // only one in the table.
    QCOMPARE(shop.scalar("SELECT actor_id FROM shop_audit_logs").toString(),
             stored == "<login name>" ? shop.auth().username() : stored);
    QCOMPARE(shop.scalar("SELECT details_json FROM shop_audit_logs").toString(),
             QStringLiteral(R"({"amount":5,"note":"a b"})"));
    // The type stays "local" for every actor in the table, "system" included.
    QCOMPARE(shop.scalar("SELECT actor_type FROM shop_audit_logs").toString(), QStringLiteral("local"));
}

void TestShopContext::auditLogIsClampedAndGated_data()
{
    // The login state travels as an int and is cast back to Login when the fixture is built.
    QTest::addColumn<int>("login");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("entries");
    // The limit is clamped to 1..500: 0 and -5 give one entry, 10000 gives 500.
    QTest::newRow("zero") << int(Login::SignedIn) << 0 << 1;
    QTest::newRow("negative") << int(Login::SignedIn) << -5 << 1;
    QTest::newRow("default") << int(Login::SignedIn) << 100 << 100;
    QTest::newRow("above the bound") << int(Login::SignedIn) << 10000 << 500;
    // Without a usable administrator login the log answers with no entries at all, though 600 rows
    // are waiting. The lower clamp of 1 does not apply here.
    QTest::newRow("signed out") << int(Login::SignedOut) << 100 << 0;
    QTest::newRow("password change pending") << int(Login::PasswordChangePending) << 100 << 0;
}

void TestShopContext::auditLogIsClampedAndGated()
{
    QFETCH(int, login);
    QFETCH(int, limit);
    QFETCH(int, entries);
    ShopFixture shop{Login(login)};
    QVERIFY(shop.isReady());
    // 600 rows, more than the upper bound of 500, so that the clamp and not the size of the table
    // decides the count. Row i has action 'a'||i and entity id i, which makes the order readable
    // below.
    QVERIFY(shop.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<600) "
                      "INSERT INTO shop_audit_logs(actor_type,actor_id,action,entity_type,entity_id) "
                      "SELECT 'local','op','a'||i,'e',i FROM n"));
    const QJsonArray log = shop->auditLog(limit);
    QCOMPARE(log.size(), entries);
    if (entries > 0) {
        // Newest first: the last row inserted leads, whatever the limit.
        QCOMPARE(log.first()["action"].toString(), QStringLiteral("a600"));
        QCOMPARE(log.first()["entityId"].toString(), QStringLiteral("600"));
        // The INSERT gives no created_at, so the time is not one the test supplied. The check asks
        // only for a plausible recent Unix time.
        QVERIFY(log.first()["createdAt"].toInteger() > 1'600'000'000);
    }
}

void TestShopContext::auditDetailsThatAreNotAnObject()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    // One text is valid JSON of another shape, the other does not parse. Both must give empty
    // details without spoiling the log.
    QVERIFY(shop.exec("INSERT INTO shop_audit_logs(actor_type,actor_id,action,entity_type,details_json) "
                      "VALUES('local','op','x','e','[1,2]'),('local','op','y','e','not json')"));
    for (const QJsonValue &entry : shop->auditLog())
        QCOMPARE(entry["details"].toObject(), QJsonObject());
}

void TestShopContext::healthFollowsTheConnection()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    // The expected text names the schema version, so a change that raises the version has to raise
    // it here too.
    QCOMPARE(shop->healthJson(), QStringLiteral(R"({"ok":true,"schemaVersion":13})"));
    // A default-constructed QSqlDatabase is invalid and stands for a lost connection. The same
    // service must recover when the real one is set again below.
    shop->setDatabase(QSqlDatabase());
    QCOMPARE(shop->health()["error"].toString(), QStringLiteral("اتصال دیتابیس فروشگاه برقرار نیست."));
    QCOMPARE(shop->localStoreSellerId(), 0);
    shop->setDatabase(shop.db().sqlDatabase());
    QVERIFY(shop->health()["ok"].toBool());
    // The tables stay and only the record of migrations goes, so the connection is good and the
    // schema check is what fails. The message ends at its colon because no detail follows.
    QVERIFY(shop.exec("DELETE FROM shop_schema_migrations"));
    QCOMPARE(shop->health()["error"].toString(), QStringLiteral("ساختار فروشگاه آماده نیست: "));
    shop->shutdown();
    // The migrations are still gone here, yet the connection error is the one reported: the
    // connection is judged before the schema.
    QCOMPARE(shop->health()["error"].toString(), QStringLiteral("اتصال دیتابیس فروشگاه برقرار نیست."));
}

void TestShopContext::jsonTwinsRefuseOtherShapes_data()
{
    QTest::addColumn<QString>("twin");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");
    const QString product = QStringLiteral("ساختار محصول معتبر نیست.");
    QTest::newRow("create product from array") << "createProduct"
                                               << "[]" << product;
    // This text does not parse at all, and gives the same error as valid JSON of the wrong type.
    QTest::newRow("create product from garbage") << "createProduct"
                                                 << "{sku:" << product;
    QTest::newRow("update product from number") << "updateProduct"
                                                << "12" << product;
    QTest::newRow("store profile") << "saveStoreProfile"
                                   << "[]"
                                   << "ساختار تنظیمات فروشگاه معتبر نیست.";
    QTest::newRow("commission rule") << "saveCommissionRule"
                                     << "\"x\""
                                     << "ساختار قاعده کمیسیون معتبر نیست.";
    QTest::newRow("variant") << "saveProductVariant"
                             << "[1]"
                             << "ساختار اطلاعات تنوع محصول معتبر نیست.";
    // The one twin here that wants an array, so an object is the wrong shape for it.
    QTest::newRow("delivery items from object") << "saveDigitalDeliveryItems"
                                                << "{}"
                                                << "فهرست منابع دیجیتال معتبر نیست.";
}

void TestShopContext::jsonTwinsRefuseOtherShapes()
{
    QFETCH(QString, twin);
    QFETCH(QString, text);
    QFETCH(QString, error);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    QString answer;
    // The last branch takes every name not listed, so a new row in the data needs a branch of its
    // own or it runs saveDigitalDeliveryItemsJson().
    if (twin == "createProduct")
        answer = shop->createProductJson(text);
    else if (twin == "updateProduct")
        answer = shop->updateProductJson(1, text);
    else if (twin == "saveStoreProfile")
        answer = shop->saveStoreProfileJson(text);
    else if (twin == "saveCommissionRule")
        answer = shop->saveCommissionRuleJson(text);
    else if (twin == "saveProductVariant")
        answer = shop->saveProductVariantJson(1, 0, text);
    else
        answer = shop->saveDigitalDeliveryItemsJson(1, text);
    // The store has no products, so id 1 names none. The shape error must therefore come before
    // any lookup of the product.
    QCOMPARE(answer, Shop::toCompactJson(Shop::errorResult(error)));
    // A refused text leaves no trace: neither an audit row nor a product.
    QCOMPARE(shop.scalar("SELECT COUNT(*) FROM shop_audit_logs").toInt(), 0);
    QCOMPARE(shop.scalar("SELECT COUNT(*) FROM shop_products").toInt(), 0);
}

void TestShopContext::startupReprotectsBankFields_data()
{
    // Four values in the order bank_name, card_number, card_holder, sheba_number.
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<bool>("protectionFails");
    // Whether start-up is expected to rewrite the filled fields. It holds for the four together:
    // where one cannot be handled, the others keep their stored text too.
    QTest::addColumn<bool>("written");
    const QStringList plain{"بانک ملت", "6037991234567890", "علی رضایی", ""};
    QTest::newRow("plain fields") << plain << false << true;
    QTest::newRow("older sealed field") << QStringList{"بانک ملت", sealLegacyBankField("6037991234567890"), "علی رضایی",
                                                       ""}
                                        << false << true;
    QTest::newRow("protection refused") << plain << true << false;
    // The sealed card number cannot be opened here, so even the plain bank name and holder beside
    // it stay as they were.
    QTest::newRow("older field of another machine")
        << QStringList{"بانک ملت", sealLegacyBankField("6037991234567890", true), "علی", ""} << false << false;
    QTest::newRow("nothing plain") << QStringList{"", "", "", ""} << false << false;
}

void TestShopContext::startupReprotectsBankFields()
{
    QFETCH(QStringList, stored);
    QFETCH(bool, protectionFails);
    QFETCH(bool, written);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    // The fixture's own service has already started, so these values are first met by the
    // constructor of the second service below.
    QVERIFY(shop.exec("UPDATE shop_store_profile SET bank_name=?,card_number=?,card_holder=?,"
                      "sheba_number=? WHERE id=1",
                      {stored[0], stored[1], stored[2], stored[3]}));
    FakeDataProtection protection(shop.env().root() + "/fake.key");
    protection.failProtect = protectionFails;
    // The instance is a process-wide pointer to a local object. It is set only around the calls
    // that need it and cleared again, so that nothing is left pointing at the object after the
    // test.
    Platform::DataProtection::setInstance(&protection);
    ShopService second(shop.db().sqlDatabase());
    Platform::DataProtection::setInstance(nullptr);

    const QStringList columns{"bank_name", "card_number", "card_holder", "sheba_number"};
    for (int i = 0; i < 4; ++i) {
        const QString now =
            shop.scalar(QStringLiteral("SELECT %1 FROM shop_store_profile WHERE id=1").arg(columns[i])).toString();
        // An empty field stays empty even in the rows where the others are sealed.
        if (!written || stored[i].isEmpty()) {
            QCOMPARE(now, stored[i]);
            continue;
        }
        QVERIFY2(now.startsWith("dpapi:v1:"), qPrintable(now));
        Platform::DataProtection::setInstance(&protection);
        protection.failProtect = false;
        const QString plain = Shop::BankFields::unprotect(now);
        Platform::DataProtection::setInstance(nullptr);
        // An older sealed value is opened for the comparison, since its plain text is what must
        // survive the change of format. A plain value is compared as it was stored.
        QCOMPARE(plain, stored[i].startsWith("enc:v1:") ? Shop::BankFields::unprotect(stored[i]) : stored[i]);
        // Guards the comparison above, which would also hold if both sides had come back empty.
        QVERIFY(!plain.isEmpty());
    }
    second.shutdown();
}

void TestShopContext::reservationSweep()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 product = shop.addProduct("STOCK-1");
    QVERIFY(shop->setInventory(int(product), 0, 10)["ok"].toBool());
    const qint64 order = shop.addOrder("pending_payment", {{product}});
    const qint64 payment = shop.addPayment(order, "created", 1000);
    const qint64 liveOrder = shop.addOrder("pending_payment", {{product}});
    // Paid by the customer in time, waiting for the operator's review.
    const qint64 reviewOrder = shop.addOrder("pending_payment", {{product}});
    const qint64 reviewPayment = shop.addPayment(reviewOrder, "submitted", 1000);
    const qint64 receipt = shop.addReceipt(reviewPayment);
    // The payment deadline of all three orders has passed, so it cannot be what tells them apart.
    // The hold's own expiry and the waiting receipt do.
    QVERIFY(shop.exec("UPDATE shop_orders SET payment_expires_at=strftime('%s','now')-10"));
    // The sum of the three holds inserted next: 3 + 2 + 1.
    QVERIFY(shop.exec("UPDATE shop_inventory SET reserved_qty=6"));
    QVERIFY(shop.exec("INSERT INTO shop_stock_reservations(inventory_id,order_id,quantity,expires_at) "
                      "VALUES(1,?,3,strftime('%s','now')-5),(1,?,2,strftime('%s','now')+3600),"
                      "(1,?,1,strftime('%s','now')-5)",
                      {order, liveOrder, reviewOrder}));
    // The rows above are dated by SQLite's clock. The shop's clock is set to the same time, so
    // that five seconds ago is past for the service as well.
    shop.shopClock().setMs(QDateTime::currentMSecsSinceEpoch());

    // The timer's sweep (30 s, scaled in tests) releases the lapsed hold and expires its order;
    // the order whose hold still runs stays payable, and so does the one under review.
    QTRY_COMPARE_WITH_TIMEOUT(reservationStatus(shop, 1), QStringLiteral("expired"), 10000);
    QCOMPARE(reservationStatus(shop, 2), QStringLiteral("active"));
    QCOMPARE(reservationStatus(shop, 3), QStringLiteral("active"));
    // Only the lapsed hold of 3 is given back: 6 - 3 leaves the 2 and the 1 still held.
    QCOMPARE(shop.scalar("SELECT reserved_qty FROM shop_inventory").toInt(), 3);
    // The newest movement records the release as a positive 3 against the order, not against the
    // reservation.
    QCOMPARE(shop.scalar("SELECT movement_type||':'||quantity_delta||':'||reference_type||':'||reference_id "
                         "FROM shop_inventory_movements ORDER BY id DESC LIMIT 1")
                 .toString(),
             QStringLiteral("reservation_release:3:order:%1").arg(order));
    QCOMPARE(shop.scalar("SELECT status FROM shop_orders WHERE id=?", {order}).toString(), QStringLiteral("expired"));
    QCOMPARE(shop.scalar("SELECT status FROM shop_orders WHERE id=?", {liveOrder}).toString(),
             QStringLiteral("pending_payment"));
    QCOMPARE(shop.scalar("SELECT status FROM shop_orders WHERE id=?", {reviewOrder}).toString(),
             QStringLiteral("pending_payment"));
    QCOMPARE(shop.scalar("SELECT status FROM shop_payments WHERE id=?", {payment}).toString(),
             QStringLiteral("expired"));
    QCOMPARE(shop.scalar("SELECT review_status FROM shop_payment_receipts WHERE id=?", {receipt}).toString(),
             QStringLiteral("pending"));
}

void TestShopContext::closedConnectionAnswersWithoutData()
{
    ShopService shop{QSqlDatabase()};
    // Each call answers with the empty value of its own type, 0, an empty list, object or string,
    // or with ok false. None may depend on an open database.
    QCOMPARE(shop.localStoreSellerId(), 0);
    QVERIFY(shop.products().isEmpty());
    QVERIFY(shop.categories().isEmpty());
    QCOMPARE(shop.storefrontProduct(1), QJsonObject());
    QCOMPARE(shop.storefrontPage(0, 0, 8)["ok"].toBool(), false);
    QCOMPARE(shop.productImagePath(1), QString());
    QCOMPARE(shop.storeProfile()["error"].toString(), QStringLiteral("پایگاه داده محلی فروشگاه در دسترس نیست."));
    QVERIFY(!shop.expireStockReservations()["ok"].toBool());
}

// The guiless main still runs an event loop, which the sweep's timer needs. The moc file is
// included because the test class is declared in this source file.
QTEST_GUILESS_MAIN(TestShopContext)
#include "tst_shopcontext.moc"
