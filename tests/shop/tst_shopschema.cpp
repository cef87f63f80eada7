/*
 * Tests Shop::ensureShopSchema on new, older, current and newer database files, and the triggers
 * and constraints that the schema puts on its rows. Many tests let freshFile build a complete
 * file, change it through one Connection into the state they need, and run the schema function
 * again through another. What happened is read back from sqlite_master, from the version rows in
 * shop_schema_migrations, and from schema dumps taken before and after the run. The tests of
 * change marks work on orders and payments made by ShopFixture instead of a bare file.
 */
#include "shop/shopschema.h"
#include "support/database/databasefixtures.h"
#include "support/shop/shopfixture.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

namespace {

// A connection of its own on a file, with references enforced as the main connection has them.
class Connection
{
public:
    // Qt keeps connections by name, and adding a name again replaces the earlier connection. The
    // counter makes each name new, so several objects can be open on one file.
    explicit Connection(const QString &path) : m_name(QStringLiteral("shop-schema-%1").arg(++s_count))
    {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        m_db.setDatabaseName(path);
        // SQLite keeps this setting per connection, so it has to be sent after each opening and is
        // not stored in the file.
        if (m_db.open())
            exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    }
    ~Connection()
    {
        m_db.close();
        // Letting go of the member's handle has to come before removeDatabase, because Qt warns
        // that a connection is still in use while a QSqlDatabase refers to it.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase &db() { return m_db; }
    // Runs one statement. On failure error receives the database's own text without the driver's,
    // so tests can compare it with a trigger's message or SQLite's constraint text; on success it
    // is left untouched.
    bool exec(const QString &sql, QString *error = nullptr)
    {
        QSqlQuery query(m_db);
        const bool ok = query.exec(sql);
        if (!ok && error)
            *error = query.lastError().databaseText();
        return ok;
    }
    // A failed query and one without rows both give an invalid QVariant, which reads as 0 through
    // toInt and as empty text through toString.
    QVariant scalar(const QString &sql)
    {
        QSqlQuery query(m_db);
        return query.exec(sql) && query.next() ? query.value(0) : QVariant();
    }
    int count(const QString &type, const QString &pattern)
    {
        // The two-argument arg fills both places in one pass, so a percent sign inside pattern is
        // not taken for a place marker. In LIKE an underscore matches any one character; callers
        // write it with a backslash to mean the underscore itself.
        return scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='%1' AND name "
                                     "LIKE '%2' ESCAPE '\\'")
                          .arg(type, pattern))
            .toInt();
    }

private:
    // Shared by all objects of the class and never lowered, so the name of a closed connection is
    // not used again.
    static inline int s_count = 0;
    QString m_name;
    QSqlDatabase m_db;
};

// What the steps after version 9 add, taken away again, so the file looks as a build that
// knew only versions 1 to 9 left it.
const QStringList kBackToVersion9 = {
    "DROP INDEX idx_shop_refunds_payment_status",
    "DROP INDEX idx_shop_commission_active",
    "DROP INDEX idx_shop_variants_product_active",
    "DROP INDEX idx_shop_orders_payment_expiry",
    "DROP INDEX idx_shop_fulfillment_order",
    "DROP TABLE shop_order_fulfillment_steps",
    "DROP INDEX idx_shop_products_storefront_page",
    "DROP INDEX idx_shop_products_storefront_category_page",
    "ALTER TABLE shop_store_profile DROP COLUMN shipping_flat_amount",
    "ALTER TABLE shop_store_profile DROP COLUMN shipping_free_threshold",
    "ALTER TABLE shop_orders DROP COLUMN payment_expires_at",
    "DELETE FROM shop_schema_migrations WHERE version>9",
};

} // namespace

// Tests that work on a file give it a name of its own in the common temporary directory, with the
// data tag in the name where a test runs once per row. No run therefore meets rows left by
// another.
class TestShopSchema : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { applyKorvaneApplicationNames(); }
    // Qt Test calls this before each test function, so a directory that could not be made fails
    // the test at once.
    void init() { QVERIFY(m_dir.isValid()); }

    void freshDatabaseHasWholeSchema();
    void secondRunChangesNothing();
    void olderVersionReceivesOnlyMissingSteps();
    void readIndexReachesAFileOfThisVersion();
    void changeMarksReachAFileOfThisVersion();
    void writesMarkWhatTheyChange_data();
    void writesMarkWhatTheyChange();
    void newerVersionIsRefused();
    void failedStepRollsBackTheWholeRun();
    void existingTableIsLeftAsItIs();
    void closedConnectionIsRefused();
    void publicationTriggers_data();
    void publicationTriggers();
    void suspensionArchivesPublishedProducts();
    void constraintsRefuse_data();
    void constraintsRefuse();
    void databaseStartFailsOnNewerShopSchema();

private:
    // Builds the whole schema in a new file and returns its path. The connection closes on return,
    // so the caller opens the file anew. A failed build prints a warning and the path is returned
    // all the same.
    QString freshFile(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        Connection connection(path);
        QString error;
        if (!Shop::ensureShopSchema(connection.db(), &error))
            qWarning() << "schema failed:" << error;
        return path;
    }

    // Removed with its content when the test object goes.
    QTemporaryDir m_dir;
};

void TestShopSchema::freshDatabaseHasWholeSchema()
{
    ShopFixture shop(ShopFixture::Login::SignedOut);
    QVERIFY(shop.isReady());
    // The inner query sorts the rows before group_concat joins them, so the text shows at once a
    // version that is absent, doubled or too many.
    QCOMPARE(shop.scalar("SELECT group_concat(version) FROM (SELECT version FROM "
                         "shop_schema_migrations ORDER BY version)")
                 .toString(),
             QStringLiteral("1,2,3,4,5,6,7,8,9,10,11,12,13"));
    QCOMPARE(shop.scalar("SELECT description FROM shop_schema_migrations WHERE version=13").toString(),
             QStringLiteral("Composite indexes for public storefront keyset/offset page queries"));
    // These totals are exact, so a table, index or trigger added to the schema needs its number
    // raised here. The escaped underscore keeps names that merely resemble the prefix out of the
    // count.
    QCOMPARE(shop.scalar("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name LIKE 'shop\\_%' ESCAPE '\\'")
                 .toInt(),
             36);
    QCOMPARE(
        shop.scalar("SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name LIKE 'idx\\_shop\\_%' ESCAPE '\\'")
            .toInt(),
        39);
    // Of these 28, 24 belong to the report's change marks, as changeMarksReachAFileOfThisVersion
    // counts them.
    QCOMPARE(
        shop.scalar(
                "SELECT COUNT(*) FROM sqlite_master WHERE type='trigger' AND name LIKE 'trg\\_shop\\_%' ESCAPE '\\'")
            .toInt(),
        28);
    // The schema brings this seller with it. It takes id 1, so tests here use seller_id 1 without
    // adding a seller, and the first one they add gets id 2.
    QCOMPARE(shop.scalar("SELECT display_name||'|'||status||'|'||shipping_mode FROM shop_sellers "
                         "WHERE rubika_user_id='__korvane_system_seller__'")
                 .toString(),
             QStringLiteral("فروشگاه اصلی|approved|platform"));
    // In SQL, joining with a NULL gives NULL for the whole text. The threshold may be NULL and so
    // needs COALESCE; the other columns are thereby required not to be NULL.
    QCOMPARE(shop.scalar("SELECT store_name||'|'||is_enabled||'|'||theme_key||'|'||currency_code||'|'||"
                         "bank_name||card_number||card_holder||sheba_number||'|'||shipping_flat_amount||'|'||"
                         "COALESCE(shipping_free_threshold,'none') FROM shop_store_profile WHERE id=1")
                 .toString(),
             QStringLiteral("فروشگاه من|0|midnight|IRR||0|none"));
    QCOMPARE(shop->health().value("schemaVersion").toInt(), Shop::kSchemaVersion);
}

void TestShopSchema::secondRunChangesNothing()
{
    const QString path = freshFile("twice.db");
    const QString before = DatabaseFixtures::schemaDump(path);
    // All columns are compared, so a run that wrote the version rows again with another time would
    // show up as well.
    const QString rows = DatabaseFixtures::rows(path, "SELECT * FROM shop_schema_migrations").join('\n');
    Connection connection(path);
    QString error;
    QVERIFY2(Shop::ensureShopSchema(connection.db(), &error), qPrintable(error));
    QCOMPARE(DatabaseFixtures::schemaDump(path), before);
    QCOMPARE(DatabaseFixtures::rows(path, "SELECT * FROM shop_schema_migrations").join('\n'), rows);
    // The schema's own seller must not be added a second time.
    QCOMPARE(connection.scalar("SELECT COUNT(*) FROM shop_sellers").toInt(), 1);
}

void TestShopSchema::olderVersionReceivesOnlyMissingSteps()
{
    const QString path = freshFile("version9.db");
    {
        Connection connection(path);
        // The list holds single statements because exec runs one at a time. Its index drops come
        // before the column drops, as SQLite refuses to drop a column that an index still uses.
        for (const QString &sql : kBackToVersion9)
            QVERIFY2(connection.exec(sql), qPrintable(sql));
        // A recognisable time on the nine remaining rows. Later, 1000 means a kept row and any
        // other time a row written by the upgrade.
        QVERIFY(connection.exec("UPDATE shop_schema_migrations SET applied_at=1000"));
        QVERIFY(connection.exec("INSERT INTO shop_products(seller_id,product_type,sku,title,price_amount,"
                                "currency_code) VALUES(1,'physical','P1','p',10,'IRR')"));
        // V1 and V2 are active by default and V3 is switched off; only V1 gets a stock row, 7 on
        // hand with 2 reserved. That gives the upgrade one variant of each kind to deal with.
        QVERIFY(connection.exec("INSERT INTO shop_product_variants(product_id,sku,title) VALUES(1,'V1','a')"));
        QVERIFY(connection.exec("INSERT INTO shop_product_variants(product_id,sku,title) VALUES(1,'V2','b')"));
        QVERIFY(connection.exec("INSERT INTO shop_product_variants(product_id,sku,title,is_active) "
                                "VALUES(1,'V3','c',0)"));
        QVERIFY(connection.exec("INSERT INTO shop_inventory(product_id,variant_id,on_hand_qty,reserved_qty) "
                                "VALUES(1,1,7,2)"));
    }
    Connection connection(path);
    QString error;
    QVERIFY2(Shop::ensureShopSchema(connection.db(), &error), qPrintable(error));
    // Nine rows still with the old time: the steps already applied were neither repeated nor
    // rewritten.
    QCOMPARE(connection.scalar("SELECT COUNT(*) FROM shop_schema_migrations WHERE applied_at=1000").toInt(), 9);
    QCOMPARE(connection
                 .scalar("SELECT group_concat(version) FROM shop_schema_migrations "
                         "WHERE applied_at<>1000")
                 .toString(),
             QStringLiteral("10,11,12,13"));
    // The active variant without stock row got one; the existing row kept its quantities; the
    // inactive variant got none.
    QCOMPARE(connection
                 .scalar("SELECT group_concat(variant_id||':'||on_hand_qty||':'||reserved_qty) "
                         "FROM (SELECT * FROM shop_inventory ORDER BY variant_id)")
                 .toString(),
             QStringLiteral("1:7:2,2:0:0"));
    // The list drops seven indexes by name, and the total is back at that of a fresh database.
    QCOMPARE(connection.count("index", "idx\\_shop\\_%"), 39);
}

// A file of this very version made before the report's payment-time index (or with the
// earlier index of the payment time alone) gets the index at its next start, keeps its version
// rows, and the report's window is read from the index alone.
void TestShopSchema::readIndexReachesAFileOfThisVersion()
{
    const QString path = freshFile("before-index.db");
    {
        Connection connection(path);
        // The version rows stay at 13, so no numbered step is due. The index can only come from
        // work that the run does whatever the version is.
        QVERIFY(connection.exec("DROP INDEX idx_shop_payments_paid_window"));
        QVERIFY(connection.exec(
            "CREATE INDEX idx_shop_payments_paid_time ON shop_payments(COALESCE(verified_at, created_at))"));
    }
    const QStringList rows = DatabaseFixtures::rows(path, "SELECT * FROM shop_schema_migrations");
    Connection connection(path);
    QString error;
    QVERIFY2(Shop::ensureShopSchema(connection.db(), &error), qPrintable(error));
    QCOMPARE(DatabaseFixtures::rows(path, "SELECT * FROM shop_schema_migrations"), rows);
    QCOMPARE(connection.count("index", "idx\\_shop\\_payments\\_paid\\_window"), 1);
    // The earlier index has to go too, not just stand beside its successor.
    QCOMPARE(connection.count("index", "idx\\_shop\\_payments\\_paid\\_time"), 0);
    QSqlQuery plan(connection.db());
    // SQLite uses an index on an expression only when the query writes the same expression, so the
    // COALESCE has to match that of the index. The bounds 1 and 2 do not matter, since the plan is
    // read and not the rows.
    QVERIFY(plan.exec("EXPLAIN QUERY PLAN SELECT p.order_id,p.currency_code,COALESCE(p.verified_at,p.created_at),"
                      "p.amount,p.status FROM shop_payments p WHERE "
                      "COALESCE(p.verified_at,p.created_at)>=1 AND COALESCE(p.verified_at,p.created_at)<=2"));
    QStringList steps;
    // Column 3 of a query plan row is the readable detail, where SQLite names the index it uses.
    // The word COVERING there means that the table itself is not read.
    while (plan.next())
        steps << plan.value(3).toString();
    QVERIFY2(steps.join(' ').contains(QStringLiteral("COVERING INDEX idx_shop_payments_paid_window")),
             qPrintable(steps.join(' ')));
}

// A file of this very version made before the report's change marks gets them at its next
// start, keeps its version rows, and its writes mark their orders from then on.
void TestShopSchema::changeMarksReachAFileOfThisVersion()
{
    const QString path = freshFile("before-marks.db");
    {
        Connection connection(path);
        QSqlQuery triggers(connection.db());
        QVERIFY(triggers.exec("SELECT name FROM sqlite_master WHERE type='trigger' AND name LIKE '%\\_report\\_%' "
                              "ESCAPE '\\'"));
        QStringList names;
        while (triggers.next())
            names << triggers.value(0).toString();
        // Makes sure that the pattern found the triggers; with an empty list the loop below would
        // drop nothing and the test would prove nothing.
        QCOMPARE(names.size(), 24);
        // Ends the read of sqlite_master before the schema is changed on the same connection.
        triggers.finish();
        for (const QString &name : std::as_const(names))
            QVERIFY(connection.exec("DROP TRIGGER " + name));
        // The triggers go first, because one left behind would make the write that fires it fail
        // for want of this table.
        QVERIFY(connection.exec("DROP TABLE shop_report_changes"));
        // Written while no trigger exists, so it leaves no mark. The count of 0 after the run
        // shows that earlier rows are not marked afterwards.
        QVERIFY(connection.exec("INSERT INTO shop_products(seller_id,product_type,sku,title,price_amount,"
                                "currency_code) VALUES(1,'physical','P1','p',10,'IRR')"));
    }
    const QStringList rows = DatabaseFixtures::rows(path, "SELECT * FROM shop_schema_migrations");
    Connection connection(path);
    QString error;
    QVERIFY2(Shop::ensureShopSchema(connection.db(), &error), qPrintable(error));
    QCOMPARE(DatabaseFixtures::rows(path, "SELECT * FROM shop_schema_migrations"), rows);
    QCOMPARE(connection.count("trigger", "trg\\_shop\\_%\\_report\\_%"), 24);
    QCOMPARE(connection.scalar("SELECT COUNT(*) FROM shop_report_changes").toInt(), 0);
    // The product belongs to no order, so its mark goes to 0, the number that stands for the
    // catalogue.
    QVERIFY(connection.exec("UPDATE shop_products SET title='q'"));
    QCOMPARE(connection.scalar("SELECT group_concat(order_id) FROM shop_report_changes").toString(),
             QStringLiteral("0"));
}

void TestShopSchema::writesMarkWhatTheyChange_data()
{
    QTest::addColumn<QString>("write");
    QTest::addColumn<int>("marked"); // 1 and 2: the two orders; 0: the catalogue; -1: nothing
    QTest::newRow("an order's status") << "UPDATE shop_orders SET status='shipped' WHERE id=2" << 2;
    // An order line is reached through its sub-order, so the mark has to find order 1 over that
    // extra step.
    QTest::newRow("a line's cost") << "UPDATE shop_order_items SET unit_cost_snapshot=NULL WHERE sub_order_id="
                                      "(SELECT id FROM shop_sub_orders WHERE order_id=1)"
                                   << 1;
    // The column is set to the value it has already: the write itself counts, not a difference in
    // value.
    QTest::newRow("a sub-order's seller") << "UPDATE shop_sub_orders SET seller_id=seller_id WHERE order_id=2" << 2;
    QTest::newRow("a payment verified") << "UPDATE shop_payments SET status='verified' WHERE order_id=1" << 1;
    QTest::newRow("a receipt reviewed")
        << "UPDATE shop_payment_receipts SET review_status='approved' WHERE payment_id=(SELECT id FROM shop_payments "
           "WHERE order_id=2)"
        << 2;
    QTest::newRow("a refund added") << "INSERT INTO shop_refunds(payment_id,amount) SELECT id,5 FROM shop_payments "
                                       "WHERE order_id=1"
                                    << 1;
    // The payment row is gone after this write, yet its order must still be marked.
    QTest::newRow("a payment deleted") << "DELETE FROM shop_payments WHERE order_id=1" << 1;
    QTest::newRow("stock taken") << "UPDATE shop_inventory SET on_hand_qty=on_hand_qty-1" << 0;
    QTest::newRow("a product renamed") << "UPDATE shop_products SET title='t' WHERE sku='STOCKED'" << 0;
    // SQLite's triggers fire once per changed row, so a statement that matches no row marks
    // nothing.
    QTest::newRow("a write that finds no row") << "UPDATE shop_orders SET status='paid' WHERE id=99" << -1;
    // A real write, but to a table that the marks do not follow.
    QTest::newRow("the store's profile") << "UPDATE shop_store_profile SET updated_at=updated_at" << -1;
}

// Each write of the rows the report reads gives its order (or the catalogue) the newest mark,
// in the writer's transaction: a rolled-back write leaves the marks as they were.
void TestShopSchema::writesMarkWhatTheyChange()
{
    QFETCH(QString, write);
    QFETCH(int, marked);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    // The first order has a submitted payment, the second a verified one with a receipt, so the
    // statements of the data table find the rows they name.
    const qint64 first = shop.addOrder("pending_payment", {ShopFixture::OrderLine()});
    QVERIFY(shop.addPayment(first, "submitted", 1000) > 0);
    const qint64 second = shop.addOrder("paid", {ShopFixture::OrderLine()});
    shop.addReceipt(shop.addPayment(second, "verified", 1000));
    // The data table names the orders by number, so the fixture's ids have to be exactly 1 and 2.
    QVERIFY(first == 1 && second == 2);
    // Gives the stock and catalogue statements a row to change.
    shop->setInventory(int(shop.addProduct("STOCKED")), 0, 9);
    // The marks as sorted text, for example "1:4,2:9" for order 1 with change 4 and order 2 with
    // change 9, so that one comparison covers them all.
    const QString marks = shop.scalar("SELECT group_concat(order_id||':'||change_number) FROM (SELECT * FROM "
                                      "shop_report_changes ORDER BY order_id)")
                              .toString();
    // The setup has already left marks. Only numbers above this one can come from the write under
    // test.
    const qint64 last = shop.scalar("SELECT MAX(change_number) FROM shop_report_changes").toLongLong();

    // A copy of a QSqlDatabase refers to the same connection, so the transaction opened here also
    // covers the fixture's statement.
    QSqlDatabase main = shop.db().sqlDatabase();
    QVERIFY(main.transaction());
    QVERIFY2(shop.exec(write), qPrintable(write));
    QVERIFY(main.rollback());
    QCOMPARE(shop.scalar("SELECT group_concat(order_id||':'||change_number) FROM (SELECT * FROM "
                         "shop_report_changes ORDER BY order_id)")
                 .toString(),
             marks);

    // The same statement again, this time kept.
    QVERIFY2(shop.exec(write), qPrintable(write));
    // The highest number above last names the order marked most recently. Without such a row the
    // value is invalid and becomes -1, the table's sign for no mark.
    const QVariant newest =
        shop.scalar("SELECT order_id FROM shop_report_changes WHERE change_number>? ORDER BY change_number DESC "
                    "LIMIT 1",
                    {last});
    QCOMPARE(newest.isValid() ? newest.toInt() : -1, marked);
}

void TestShopSchema::newerVersionIsRefused()
{
    const QString path = freshFile("newer.db");
    {
        Connection connection(path);
        // One above 13, the newest version that the fresh file holds.
        QVERIFY(connection.exec("INSERT INTO shop_schema_migrations(version,description) VALUES(14,'future')"));
        // A trap: a run that created missing indexes before it checked the version would bring
        // this one back, and the two dumps would differ.
        QVERIFY(connection.exec("DROP INDEX idx_shop_products_storefront_page"));
    }
    const QString before = DatabaseFixtures::schemaDump(path);
    Connection connection(path);
    QString error;
    QVERIFY(!Shop::ensureShopSchema(connection.db(), &error));
    QCOMPARE(error, QStringLiteral("نسخه ساختار فروشگاه از نسخه این برنامه جدیدتر است؛ از اجرای مهاجرت جلوگیری شد."));
    QCOMPARE(DatabaseFixtures::schemaDump(path), before);
}

void TestShopSchema::failedStepRollsBackTheWholeRun()
{
    // Version 9, but the column of step 11 exists already: step 10 runs, step 11 fails, and
    // step 10 must be undone with it.
    const QString path = freshFile("step11.db");
    {
        Connection connection(path);
        for (const QString &sql : kBackToVersion9)
            QVERIFY2(connection.exec(sql), qPrintable(sql));
        // SQLite refuses to add a column whose name the table already has, which is what makes
        // step 11 fail.
        QVERIFY(connection.exec("ALTER TABLE shop_orders ADD COLUMN payment_expires_at INTEGER"));
    }
    const QString before = DatabaseFixtures::schemaDump(path);
    Connection connection(path);
    QString error;
    QVERIFY(!Shop::ensureShopSchema(connection.db(), &error));
    // The message begins with the text of the failing step and goes on with the database's own
    // words, which name the column.
    QVERIFY2(error.startsWith(QStringLiteral("مهاجرت مهلت پرداخت سفارش ناموفق بود: ")), qPrintable(error));
    QVERIFY2(error.contains("payment_expires_at"), qPrintable(error));
    QCOMPARE(DatabaseFixtures::schemaDump(path), before);
    // The version rows are undone along with the tables and indexes, so the next run starts again
    // from version 9.
    QCOMPARE(connection.scalar("SELECT MAX(version) FROM shop_schema_migrations").toInt(), 9);
}

void TestShopSchema::existingTableIsLeftAsItIs()
{
    // Does not use freshFile, because the table has to exist before the schema is built for the
    // first time.
    const QString path = m_dir.filePath("foreign-table.db");
    Connection connection(path);
    QVERIFY(connection.exec("CREATE TABLE shop_coupons(id INTEGER PRIMARY KEY, label TEXT)"));
    QString error;
    QVERIFY2(Shop::ensureShopSchema(connection.db(), &error), qPrintable(error));
    // The run succeeds and the table still has its own two columns: a name already taken is
    // neither replaced nor extended.
    QCOMPARE(DatabaseFixtures::columns(path, "shop_coupons"), (QStringList{"id", "label"}));
}

void TestShopSchema::closedConnectionIsRefused()
{
    QString error;
    // A default QSqlDatabase has no driver and is not open. The call has to answer with false and
    // a message of its own.
    QVERIFY(!Shop::ensureShopSchema(QSqlDatabase(), &error));
    QCOMPARE(error, QStringLiteral("اتصال دیتابیس برای ایجاد ساختار فروشگاه معتبر نیست."));
}

void TestShopSchema::publicationTriggers_data()
{
    QTest::addColumn<QString>("fromStatus");
    QTest::addColumn<QString>("sellerStatus");
    QTest::addColumn<QString>("error"); // empty: the statement succeeds
    // The one case that may be published: the product waits for review and its seller is approved.
    // Each later row breaks one of these two conditions.
    QTest::newRow("reviewed, approved seller") << "pending_review"
                                               << "approved"
                                               << "";
    QTest::newRow("draft") << "draft"
                           << "approved"
                           << "product_requires_admin_review";
    QTest::newRow("rejected") << "rejected"
                              << "approved"
                              << "product_requires_admin_review";
    // Even published to published is refused, so the rule looks at the status before the update
    // and not at whether it changes.
    QTest::newRow("already published") << "published"
                                       << "approved"
                                       << "product_requires_admin_review";
    // The product is ready here, so the message has to name the seller as the reason.
    QTest::newRow("seller pending") << "pending_review"
                                    << "pending"
                                    << "seller_not_approved";
    QTest::newRow("seller suspended") << "pending_review"
                                      << "suspended"
                                      << "seller_not_approved";
}

void TestShopSchema::publicationTriggers()
{
    QFETCH(QString, fromStatus);
    QFETCH(QString, sellerStatus);
    QFETCH(QString, error);
    const QString path = freshFile(QStringLiteral("triggers-%1.db").arg(QTest::currentDataTag()));
    Connection connection(path);
    QString failure;
    // Seller 1 is approved, and still a product cannot enter the table as published; it has to be
    // reviewed there first.
    QVERIFY(!connection.exec("INSERT INTO shop_products(seller_id,product_type,sku,title,price_amount,"
                             "currency_code,status) VALUES(1,'physical','X','x',1,'IRR','published')",
                             &failure));
    QCOMPARE(failure, QStringLiteral("product_requires_admin_review"));
    QVERIFY(connection.exec("INSERT INTO shop_sellers(rubika_user_id,display_name,status) "
                            "VALUES('u0s','s','approved')"));
    // A published product cannot be inserted, so that case goes in as pending_review and is
    // published by the update below, while the seller is still approved.
    QVERIFY(connection.exec(QStringLiteral("INSERT INTO shop_products(seller_id,product_type,sku,title,"
                                           "price_amount,currency_code,status) VALUES(2,'physical','P',"
                                           "'p',1,'IRR','%1')")
                                .arg(fromStatus == "published" ? "pending_review" : fromStatus)));
    if (fromStatus == "published")
        QVERIFY(connection.exec("UPDATE shop_products SET status='published'"));
    // The seller's status changes only now, because the product may need an approved seller to
    // reach its starting status.
    QVERIFY(connection.exec(QStringLiteral("UPDATE shop_sellers SET status='%1' WHERE id=2").arg(sellerStatus)));
    // Suspending a seller acts on products too. Setting the status again makes sure that the last
    // update is refused because of the seller.
    if (sellerStatus == "suspended")
        QVERIFY(connection.exec("UPDATE shop_products SET status='pending_review'"));
    // On success failure still holds the message of the refused insert, so it is compared only
    // when this update fails.
    const bool ok = connection.exec("UPDATE shop_products SET status='published'", &failure);
    QCOMPARE(ok, error.isEmpty());
    if (!ok)
        QCOMPARE(failure, error);
}

void TestShopSchema::suspensionArchivesPublishedProducts()
{
    const QString path = freshFile("suspension.db");
    Connection connection(path);
    QVERIFY(
        connection.exec("INSERT INTO shop_sellers(rubika_user_id,display_name,status) VALUES('u0s','s','approved')"));
    // P0 and P3 start as pending_review because only that status can be published; P1 and P2 stay
    // draft and rejected.
    const char *statuses[] = {"pending_review", "draft", "rejected", "pending_review"};
    for (int i = 0; i < 4; ++i)
        QVERIFY(connection.exec(QStringLiteral("INSERT INTO shop_products(seller_id,product_type,sku,"
                                               "title,price_amount,currency_code,status,updated_at) "
                                               "VALUES(2,'physical','P%1','p',1,'IRR','%2',5)")
                                    .arg(i)
                                    .arg(statuses[i])));
    QVERIFY(connection.exec("UPDATE shop_products SET status='published' WHERE sku IN ('P0','P3')"));
    // Puts all rows back to a known old time after the publishing, so updated_at>5 is true only
    // for rows that the suspension touches.
    QVERIFY(connection.exec("UPDATE shop_products SET updated_at=5"));
    QVERIFY(connection.exec("UPDATE shop_sellers SET status='suspended' WHERE id=2"));
    QCOMPARE(connection
                 .scalar("SELECT group_concat(sku||':'||status||':'||(updated_at>5)) FROM "
                         "(SELECT * FROM shop_products ORDER BY sku)")
                 .toString(),
             QStringLiteral("P0:archived:1,P1:draft:0,P2:rejected:0,P3:archived:1"));
    // Approval does not undo the suspension: both products stay archived.
    QVERIFY(connection.exec("UPDATE shop_sellers SET status='approved' WHERE id=2"));
    QCOMPARE(connection.scalar("SELECT COUNT(*) FROM shop_products WHERE status='archived'").toInt(), 2);
}

void TestShopSchema::constraintsRefuse_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("error");
    // The seed rows hold an active and a converted cart for customer 1. This cart is active by
    // default, so it collides with the first and not the second.
    QTest::newRow("second active cart") << "INSERT INTO shop_carts(customer_id,currency_code) VALUES(1,'IRR')"
                                        << "UNIQUE constraint failed: shop_carts.customer_id";
    // Product 1 already has a stock row without a variant, and the warehouse code falls back to
    // the same default.
    QTest::newRow("second base stock row")
        << "INSERT INTO shop_inventory(product_id) VALUES(1)"
        << "UNIQUE constraint failed: shop_inventory.product_id, shop_inventory.warehouse_code";
    // The quantity differs from the seeded line, but cart, product and variant are the same, and
    // those three decide.
    QTest::newRow("second line of product and variant")
        << "INSERT INTO shop_cart_items(cart_id,product_id,variant_id,quantity) VALUES(1,1,1,2)"
        << "UNIQUE constraint failed: shop_cart_items.cart_id, shop_cart_items.product_id, shop_cart_items.variant_id";
    // SQLite names an unnamed CHECK by its expression, so the expected text repeats the schema's
    // wording and changes with it.
    QTest::newRow("global rule with scope id")
        << "INSERT INTO shop_commission_rules(scope,scope_id,rate_bps) VALUES('global',5,100)"
        << "CHECK constraint failed: (scope = 'global' AND scope_id IS NULL) OR (scope <> 'global' AND scope_id IS NOT NULL)";
    QTest::newRow("category rule without scope id")
        << "INSERT INTO shop_commission_rules(scope,rate_bps) VALUES('category',100)"
        << "CHECK constraint failed: (scope = 'global' AND scope_id IS NULL) OR (scope <> 'global' AND scope_id IS NOT NULL)";
    // The upper bound of 10000 is itself allowed, and 10001 is the first rate above it.
    QTest::newRow("rate above the whole amount")
        << "INSERT INTO shop_commission_rules(scope,rate_bps) VALUES('global',10001)"
        << "CHECK constraint failed: rate_bps BETWEEN 0 AND 10000";
    // The seeded row has 3 on hand, so this asks for 4 reserved.
    QTest::newRow("reserved above on hand")
        << "UPDATE shop_inventory SET reserved_qty=on_hand_qty+1"
        << "CHECK constraint failed: reserved_qty >= 0 AND reserved_qty <= on_hand_qty";
}

void TestShopSchema::constraintsRefuse()
{
    QFETCH(QString, statement);
    QFETCH(QString, error);
    // The tags contain spaces, which become hyphens in the file name: "second active cart" gives
    // constraints-second-active-cart.db.
    const QString path =
        freshFile(QStringLiteral("constraints-%1.db")
                      .arg(QString::fromUtf8(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'))));
    Connection connection(path);
    // Parents come before the rows that refer to them, because foreign keys are enforced. In the
    // new file each first row gets id 1, which the statements rely on. The last seed also shows
    // that a converted cart may stand beside an active one.
    for (const char *seed : {"INSERT INTO shop_customers(rubika_user_id) VALUES('u0c')",
                             "INSERT INTO shop_carts(customer_id,currency_code) VALUES(1,'IRR')",
                             "INSERT INTO shop_products(seller_id,product_type,sku,title,price_amount,currency_code) "
                             "VALUES(1,'physical','P','p',1,'IRR')",
                             "INSERT INTO shop_product_variants(product_id,sku,title) VALUES(1,'V','v')",
                             "INSERT INTO shop_inventory(product_id,on_hand_qty) VALUES(1,3)",
                             "INSERT INTO shop_cart_items(cart_id,product_id,variant_id,quantity) VALUES(1,1,1,1)",
                             "INSERT INTO shop_carts(customer_id,currency_code,status) VALUES(1,'IRR','converted')"})
        QVERIFY2(connection.exec(QString::fromLatin1(seed)), seed);
    QString failure;
    QVERIFY(!connection.exec(statement, &failure));
    QCOMPARE(failure, error);
}

void TestShopSchema::databaseStartFailsOnNewerShopSchema()
{
    const QString path = freshFile("start.db");
    {
        Connection connection(path);
        QVERIFY(connection.exec("INSERT INTO shop_schema_migrations(version) VALUES(14)"));
    }
    // The database code gets the schema function as a pointer, and it has to be set before
    // initStorage runs.
    Database::setShopSchemaStep(&Shop::ensureShopSchema);
    Database db;
    QSignalSpy errors(&db, &Database::errorOccurred);
    // A refused shop schema has to fail the whole start of the storage, not just the shop.
    QVERIFY(!db.initStorage(path));
    // The step is set on the class and not on db, so it is taken out again here.
    Database::setShopSchemaStep(nullptr);
    QVERIFY(!errors.isEmpty());
    // Only the end is compared, since other text may stand before it. It carries the same refusal
    // as in newerVersionIsRefused, so the reason reaches whoever listens to the signal.
    QVERIFY(errors.constLast().at(0).toString().endsWith(
        QStringLiteral("ساختار فروشگاه ناموفق بود: نسخه ساختار فروشگاه از نسخه این برنامه جدیدتر است؛ "
                       "از اجرای مهاجرت جلوگیری شد.")));
}

QTEST_GUILESS_MAIN(TestShopSchema)
#include "tst_shopschema.moc"
