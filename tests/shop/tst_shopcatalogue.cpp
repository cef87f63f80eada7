/*
 * Qt Test cases that drive the shop's product catalogue through its public calls and then check
 * the answers, the stored rows and the audit entries. Each test function builds its own
 * ShopFixture, requires isReady(), and reaches the catalogue through the fixture's arrow operator,
 * while scalar() and exec() read or change the tables directly. Products go in by createProduct or
 * the fixture's helpers, pass through review, and are read back by the administrator's lists or by
 * the storefront. Answers are JSON objects, which errorOf turns into "<ok>" or the exact message,
 * so data rows can hold one expected text for both outcomes.
 */
#include "support/shop/shopfixture.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

using Login = ShopFixture::Login;

namespace {

// Returns an input that createProduct accepts once a sellerId is added, with the given changes
// laid over it. The seller is left out because its id comes from the fixture. No category is named
// either, so passing this input to updateProduct takes an existing category away.
QJsonObject product(const QJsonObject &changes = {})
{
    // Other tests count on these values: createdProductAsListed expects the price 150000, and the
    // archived and edit tests need "physical" to match the stored type.
    QJsonObject data{{"productType", "physical"}, {"sku", "SKU-1"},        {"title", "کتاب"},
                     {"currencyCode", "IRR"},     {"priceAmount", 150000}, {"description", "متن"}};
    return withChanges(data, changes);
}

const QString kCreateRefused = QStringLiteral("اطلاعات محصول کامل یا معتبر نیست.");
const QString kUpdateRefused = QStringLiteral("اطلاعات ویرایش محصول معتبر نیست.");
const QString kAdminLogin =
    QStringLiteral("برای انجام این عملیات، ورود مدیر و تغییر اجباری\u200cنبودن گذرواژه لازم است.");

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data is not a
// test of its own: it fills the rows for the slot of the same name without the suffix, which then
// runs once for each row.
class TestShopCatalogue : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test, so the application names are set before any
    // fixture is built.
    void initTestCase() { applyKorvaneApplicationNames(); }

    void createProductChecksItsInput_data();
    void createProductChecksItsInput();
    void createdProductAsListed();
    void duplicateSkuIsRefusedByTheTable();
    void descriptionLimitIsTheSameForCreateAndEdit();
    void updateProductChecksAndSendsBackToReview_data();
    void updateProductChecksAndSendsBackToReview();
    void archivedProductCannotBeEdited();
    void reviewDecisions_data();
    void reviewDecisions();
    void reviewOfUnapprovedSellerSurfacesTheTrigger();
    void writersNeedAnAdministrator_data();
    void writersNeedAnAdministrator();
    void missingLocalStoreRefusesTheCatalogue();
    void productsPageKeysetWalk();
    void productsPageRowsAsListed_data();
    void productsPageRowsAsListed();
    void productsPageAcrossClosedConnections();
    void productsPageClampsAndSearches_data();
    void productsPageClampsAndSearches();
    void productsOfAnotherSeller();
    void categoryInput_data();
    void categoryInput();
    void categoriesOrderAndGate();
    void categoriesFollowEveryChange_data();
    void categoriesFollowEveryChange();
    void storefrontShowsPublishedProductsOnly();
    void storefrontPageBounds_data();
    void storefrontPageBounds();
    void storefrontAnswersWithoutOperator();
};

// Each row changes one field of an otherwise valid product, so a refusal can be traced to that
// field. Limits come in pairs, the last accepted value beside the first refused one.
void TestShopCatalogue::createProductChecksItsInput_data()
{
    QTest::addColumn<QJsonObject>("changes");
    QTest::addColumn<QString>("error");
    // Zero is a valid price and -1 is not, so the lower bound is zero itself.
    QTest::newRow("price zero") << QJsonObject{{"priceAmount", 0}} << "<ok>";
    QTest::newRow("price with fraction") << QJsonObject{{"priceAmount", 1000.5}} << kCreateRefused;
    QTest::newRow("price as text") << QJsonObject{{"priceAmount", "1000"}} << kCreateRefused;
    QTest::newRow("negative price") << QJsonObject{{"priceAmount", -1}} << kCreateRefused;
    // This is exactly 2^53, from where doubles can no longer tell neighbouring whole numbers
    // apart. JSON numbers may arrive as doubles, so the value is refused rather than stored as a
    // possibly different price.
    QTest::newRow("price beyond 2^53") << QJsonObject{{"priceAmount", 9007199254740992.0}} << kCreateRefused;
    // A null cost counts as no cost given, unlike a negative one, which is refused.
    QTest::newRow("cost null") << QJsonObject{{"costAmount", QJsonValue::Null}} << "<ok>";
    QTest::newRow("cost negative") << QJsonObject{{"costAmount", -5}} << kCreateRefused;
    QTest::newRow("sku of 80") << QJsonObject{{"sku", QString(80, 'S')}} << "<ok>";
    QTest::newRow("sku of 81") << QJsonObject{{"sku", QString(81, 'S')}} << kCreateRefused;
    QTest::newRow("sku of blanks") << QJsonObject{{"sku", "   "}} << kCreateRefused;
    // The limit counts characters, not bytes: 180 of these letters take 360 bytes in UTF-8 and
    // still pass.
    QTest::newRow("title of 180") << QJsonObject{{"title", QString(180, u'ک')}} << "<ok>";
    QTest::newRow("title of 181") << QJsonObject{{"title", QString(181, u'ک')}} << kCreateRefused;
    // The code is trimmed and put in capitals before its length is checked, so " usd " with five
    // characters passes and is stored as USD.
    QTest::newRow("currency lower case") << QJsonObject{{"currencyCode", " usd "}} << "<ok>";
    QTest::newRow("currency of two") << QJsonObject{{"currencyCode", "IR"}} << kCreateRefused;
    QTest::newRow("currency of four") << QJsonObject{{"currencyCode", "IRRR"}} << kCreateRefused;
    QTest::newRow("type in capitals") << QJsonObject{{"productType", "Physical"}} << kCreateRefused;
    QTest::newRow("digital") << QJsonObject{{"productType", "digital"}} << "<ok>";
    // A seller other than the local store gets the same general refusal as seller 0. The test
    // function adds the real seller only to rows that do not name one, otherwise these two rows
    // would be overwritten.
    QTest::newRow("another seller") << QJsonObject{{"sellerId", 99}} << kCreateRefused;
    QTest::newRow("no seller") << QJsonObject{{"sellerId", 0}} << kCreateRefused;
    // A well-formed id of a category that does not exist has a message of its own, separate from
    // the general refusal.
    QTest::newRow("missing category") << QJsonObject{{"categoryId", 4242}}
                                      << "دسته\u200cبندی انتخاب\u200cشده فعال یا معتبر نیست.";
}

void TestShopCatalogue::createProductChecksItsInput()
{
    QFETCH(QJsonObject, changes);
    QFETCH(QString, error);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    QJsonObject data = product(changes);
    if (!changes.contains("sellerId"))
        data.insert("sellerId", shop.sellerId());
    const QJsonObject answer = shop->createProduct(data);
    QCOMPARE(errorOf(answer), error);
    // A refusal must leave neither a product nor an audit entry behind, and a success must leave
    // exactly one of each.
    QCOMPARE(shop.scalar("SELECT COUNT(*) FROM shop_products").toInt(), error == "<ok>" ? 1 : 0);
    QCOMPARE(shop.scalar("SELECT COUNT(*) FROM shop_audit_logs WHERE action='product_created'").toInt(),
             error == "<ok>" ? 1 : 0);
    // Of the rows that change the currency only " usd " is accepted, so USD can be expected here
    // as a constant.
    if (error == "<ok>" && changes.contains("currencyCode"))
        QCOMPARE(shop->products().first()["currencyCode"].toString(), QStringLiteral("USD"));
}

void TestShopCatalogue::createdProductAsListed()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 category = shop.addCategory("books");
    QJsonObject data = product({{"categoryId", category}, {"costAmount", 0}});
    data.insert("sellerId", shop.sellerId());
    const QJsonObject answer = shop->createProduct(data);
    QVERIFY(answer["ok"].toBool());
    const QJsonObject entry = shop->products().first().toObject();
    QCOMPARE(entry["id"].toInteger(), answer["id"].toInteger());
    QCOMPARE(entry["status"].toString(), QStringLiteral("pending_review"));
    QCOMPARE(entry["categoryId"].toInteger(), category);
    QCOMPARE(entry["categoryTitle"].toString(), QStringLiteral("دسته books"));
    QCOMPARE(entry["sellerName"].toString(), QStringLiteral("فروشگاه اصلی"));
    QCOMPARE(entry["costAmount"].toInteger(), 0);
    QCOMPARE(entry["priceAmount"].toInteger(), 150000);
    // The query has no condition and reads one value, so it counts on the product's entry being
    // the first in the log; adding the category must not put another before it.
    QCOMPARE(shop.scalar("SELECT actor_id||':'||entity_type||':'||entity_id FROM shop_audit_logs").toString(),
             ShopFixture::kOperator + QStringLiteral(":product:%1").arg(entry["id"].toInteger()));

    // A NULL cost or category leaves its key out of the row instead of giving zero. The cost of 0
    // set above is a real value and differs from this case.
    const qint64 plain = shop.addProduct("NO-COST");
    for (const QJsonValue &row : shop->products()) {
        if (row["id"].toInteger() == plain) {
            QVERIFY(!row.toObject().contains("costAmount"));
            QVERIFY(!row.toObject().contains("categoryId"));
            QCOMPARE(row["categoryTitle"].toString(), QString());
        }
    }
}

void TestShopCatalogue::duplicateSkuIsRefusedByTheTable()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    QVERIFY(shop.addProduct("DUP") > 0);
    QJsonObject data = product({{"sku", "DUP"}});
    data.insert("sellerId", shop.sellerId());
    // The input itself is valid, so the refusal comes from the table's UNIQUE constraint. SQLite's
    // own text is passed on after the catalogue's prefix, and the count below shows that the first
    // product is untouched.
    const QString error = errorOf(shop->createProduct(data));
    QCOMPARE(error, QStringLiteral("ثبت محصول انجام نشد: UNIQUE constraint failed: shop_products.sku"));
    QCOMPARE(shop.scalar("SELECT COUNT(*) FROM shop_products").toInt(), 1);
}

void TestShopCatalogue::descriptionLimitIsTheSameForCreateAndEdit()
{
    // Every product that can be created can be edited with its own description.
    ShopFixture shop;
    QVERIFY(shop.isReady());
    QJsonObject data = product({{"description", QString(10000, u'م')}});
    data.insert("sellerId", shop.sellerId());
    const qint64 id = shop->createProduct(data)["id"].toInteger();
    QVERIFY(id > 0);
    QCOMPARE(errorOf(shop->updateProduct(int(id), data)), QStringLiteral("<ok>"));
    // The object still carries the SKU of the product stored above. That create answers with
    // kCreateRefused and not with the UNIQUE message shows that the length is checked before the
    // insert is tried.
    data.insert("description", QString(10001, u'م'));
    QCOMPARE(errorOf(shop->createProduct(data)), kCreateRefused);
    QCOMPARE(errorOf(shop->updateProduct(int(id), data)), kUpdateRefused);
}

// An edit takes the same kind of input as a create but treats some fields differently: seller and
// currency are ignored, even when invalid, while a changed type is refused because it is fixed
// once the product is stored.
void TestShopCatalogue::updateProductChecksAndSendsBackToReview_data()
{
    QTest::addColumn<QJsonObject>("changes");
    QTest::addColumn<QString>("error");
    QTest::newRow("plain edit") << QJsonObject{{"title", "کتاب تازه"}} << "<ok>";
    QTest::newRow("seller and currency ignored") << QJsonObject{{"sellerId", 77}, {"currencyCode", "XX"}} << "<ok>";
    QTest::newRow("category removed") << QJsonObject{{"categoryId", 0}} << "<ok>";
    QTest::newRow("type changed") << QJsonObject{{"productType", "digital"}}
                                  << "نوع محصول پس از ثبت قابل تغییر نیست؛ برای نوع دیگر محصول جدید بسازید.";
    QTest::newRow("price fraction") << QJsonObject{{"priceAmount", 1.25}} << kUpdateRefused;
    QTest::newRow("empty title") << QJsonObject{{"title", " "}} << kUpdateRefused;
}

void TestShopCatalogue::updateProductChecksAndSendsBackToReview()
{
    QFETCH(QJsonObject, changes);
    QFETCH(QString, error);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 category = shop.addCategory("toys");
    // The product starts published and with a category, so both the return to review and the
    // removal of the category are visible changes. It is physical, which is what makes "digital" a
    // changed type.
    const qint64 id = shop.addPublishedProduct("EDIT-1", {{"categoryId", category}});
    QVERIFY(id > 0);
    const QJsonObject answer = shop->updateProduct(int(id), product(changes));
    QCOMPARE(errorOf(answer), error);
    // Joins the five columns into one text so a single comparison covers them. COALESCE is needed
    // because in SQL a NULL joined with || makes the whole result NULL.
    const QString state = shop.scalar("SELECT status||'|'||approval_note||'|'||COALESCE(published_at,'null')||'|'||"
                                      "COALESCE(category_id,'null')||'|'||currency_code FROM shop_products")
                              .toString();
    if (error == "<ok>") {
        // The input names no category, so the edit removes it.
        QCOMPARE(state, QStringLiteral("pending_review|ویرایش محصول نیازمند بررسی مجدد است.|null|null|IRR"));
        // Going back to review takes the product out of the storefront at once, until it is
        // approved again.
        QVERIFY(shop->storefrontProduct(int(id)).isEmpty());
    } else {
        // A refused edit keeps the status and the empty approval note. Only the beginning is
        // compared, because the publishing time that follows differs from run to run.
        QVERIFY2(state.startsWith("published||"), qPrintable(state));
    }
}

void TestShopCatalogue::archivedProductCannotBeEdited()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 id = shop.addProduct("ARCH");
    // The status is set straight in the table, so the test depends on no archiving call. An
    // archived product and an unknown id such as 4242 are refused with different messages.
    QVERIFY(shop.exec("UPDATE shop_products SET status='archived'"));
    QCOMPARE(errorOf(shop->updateProduct(int(id), product())),
             QStringLiteral("محصول بایگانی شده یا قابل ویرایش نیست."));
    QCOMPARE(errorOf(shop->updateProduct(4242, product())), QStringLiteral("محصول متعلق به فروشگاه محلی پیدا نشد."));
}

void TestShopCatalogue::reviewDecisions_data()
{
    QTest::addColumn<QString>("decision");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("status");
    const QString bad = QStringLiteral("شناسه محصول یا تصمیم بررسی معتبر نیست.");
    QTest::newRow("published") << "published"
                               << "<ok>"
                               << "published";
    QTest::newRow("rejected") << "rejected"
                              << "<ok>"
                              << "rejected";
    // The decision must match exactly. Unlike the currency code or a category slug it is neither
    // trimmed nor changed in case, and a refused decision leaves the product pending.
    QTest::newRow("capital letter") << "Published" << bad << "pending_review";
    QTest::newRow("blank around") << " rejected" << bad << "pending_review";
}

void TestShopCatalogue::reviewDecisions()
{
    QFETCH(QString, decision);
    QFETCH(QString, error);
    QFETCH(QString, status);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 id = shop.addProduct("REV");
    // The note is longer than the 500 characters the audit log keeps, and it is passed with two
    // blanks before it and one after. The product stores it trimmed and whole, all 600 letters;
    // the log keeps the first 500 characters of the untrimmed text, that is two blanks and 498
    // letters.
    const QString note = QString(600, u'ن');
    QCOMPARE(errorOf(shop->reviewProduct(int(id), decision, "  " + note + " ")), error);
    QCOMPARE(shop.scalar("SELECT status FROM shop_products").toString(), status);
    if (error != "<ok>")
        return;
    QCOMPARE(shop.scalar("SELECT approval_note FROM shop_products").toString(), note);
    // The publishing time is set only by approval; a rejected product keeps NULL.
    QCOMPARE(shop.scalar("SELECT published_at IS NOT NULL FROM shop_products").toBool(), status == "published");
    const QJsonObject details = shop->auditLog(1).first()["details"].toObject();
    QCOMPARE(details["decision"].toString(), decision);
    QCOMPARE(details["note"].toString(), QString("  " + note + " ").left(500));
    // A decision is taken once: after it the product is no longer pending, so the same call finds
    // nothing to review.
    QCOMPARE(errorOf(shop->reviewProduct(int(id), decision)), QStringLiteral("محصول در انتظار بررسی پیدا نشد."));
}

void TestShopCatalogue::reviewOfUnapprovedSellerSurfacesTheTrigger()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 id = shop.addProduct("SUSP");
    // The seller loses its approval after the product exists, so the product and the decision are
    // both acceptable and the refusal comes from the database. Its text, seller_not_approved, is
    // passed on after the catalogue's prefix.
    QVERIFY(shop.exec("UPDATE shop_sellers SET status='pending'"));
    QCOMPARE(errorOf(shop->reviewProduct(int(id), "published")),
             QStringLiteral("بررسی محصول ناموفق بود: seller_not_approved"));
}

void TestShopCatalogue::writersNeedAnAdministrator_data()
{
    QTest::addColumn<int>("login");
    QTest::newRow("signed out") << int(Login::SignedOut);
    QTest::newRow("password change pending") << int(Login::PasswordChangePending);
}

// Runs the administrator's calls in both states that fall short of a full login: nobody signed in,
// and signed in with a forced password change still open. The login travels through the data table
// as an int and is cast back here.
void TestShopCatalogue::writersNeedAnAdministrator()
{
    QFETCH(int, login);
    ShopFixture shop{Login(login)};
    QVERIFY(shop.isReady());
    // Inserted by SQL because createProduct is refused in these login states. As the first product
    // it gets id 1, which the edit and review calls below use, so they are refused for the login
    // and not for a missing product.
    QVERIFY(shop.exec("INSERT INTO shop_products(seller_id,product_type,sku,title,price_amount,currency_code,"
                      "status) VALUES(1,'physical','P','p',1,'IRR','pending_review')"));
    QJsonObject data = product();
    data.insert("sellerId", 1);
    QCOMPARE(errorOf(shop->createProduct(data)), kAdminLogin);
    QCOMPARE(errorOf(shop->updateProduct(1, data)), kAdminLogin);
    QCOMPARE(errorOf(shop->reviewProduct(1, "published")), kAdminLogin);
    QCOMPARE(errorOf(shop->createCategory("عنوان", "slug")), kAdminLogin);
    // Reading has its own message, and the two ways of reading differ: productsPage answers with
    // an error, while products() and categories(false) give an empty list with no reason.
    QCOMPARE(errorOf(shop->productsPage("", 0, 0, 0, 0)),
             QStringLiteral("برای مشاهده اطلاعات مدیریتی، ابتدا وارد حساب مدیر شوید."));
    QVERIFY(shop->products().isEmpty());
    QVERIFY(shop->categories(false).isEmpty());
    QCOMPARE(shop.scalar("SELECT status FROM shop_products").toString(), QStringLiteral("pending_review"));
    QCOMPARE(shop.scalar("SELECT COUNT(*) FROM shop_categories").toInt(), 0);
}

void TestShopCatalogue::missingLocalStoreRefusesTheCatalogue()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    // Without the store's row its seller id is reported as 0, and a create that names seller 1 is
    // refused like any wrong seller.
    QVERIFY(shop.exec("DELETE FROM shop_sellers"));
    QCOMPARE(shop->localStoreSellerId(), 0);
    QJsonObject data = product();
    data.insert("sellerId", 1);
    QCOMPARE(errorOf(shop->createProduct(data)), kCreateRefused);
    // For the administrator a missing store is an empty but successful page, with just these four
    // keys and no page size or cursor. QJsonObject keeps its keys sorted, so the compact text can
    // be compared directly. The storefront below treats the same state as a failure.
    QCOMPARE(Shop::toCompactJson(shop->productsPage("", 0, 0, 0, 0)),
             QStringLiteral(R"({"hasMore":false,"items":[],"ok":true,"totalCount":0})"));
    QCOMPARE(shop->storefrontPage(0, 0, 8)["ok"].toBool(), false);
}

void TestShopCatalogue::productsPageKeysetWalk()
{
    // Products created in the same second page in id order without loss or repetition.
    ShopFixture shop;
    QVERIFY(shop.isReady());
    for (int i = 0; i < 7; ++i)
        QVERIFY(shop.addProduct(QStringLiteral("K%1").arg(i)) > 0);
    // Gives ids 1 to 3 the time 1000 and ids 4 to 7 the time 2000, so many rows tie on the time
    // and only the id can separate them.
    QVERIFY(shop.exec("UPDATE shop_products SET created_at=CASE WHEN id<=3 THEN 1000 ELSE 2000 END"));
    QList<qint64> seen;
    qint64 afterCreatedAt = 0;
    int afterId = 0;
    int pages = 0;
    // Follows the cursor from 0 and 0, which means the first page. With three to a page the walk
    // reads 7, 6, 5, then 4, 3, 2, then 1. The second page begins inside the group at 2000 and
    // ends inside the one at 1000, so a cursor comparing times alone would lose or repeat rows.
    for (bool more = true; more; ++pages) {
        const QJsonObject page = shop->productsPage("", 0, 0, afterCreatedAt, afterId, 3);
        QVERIFY(page["ok"].toBool());
        QCOMPARE(page["totalCount"].toInteger(), 7);
        QCOMPARE(page["pageSize"].toInt(), 3);
        for (const QJsonValue &item : page["items"].toArray())
            seen.append(item["id"].toInteger());
        more = page["hasMore"].toBool();
        afterCreatedAt = page["nextCreatedAt"].toInteger();
        afterId = page["nextId"].toInt();
    }
    QCOMPARE(pages, 3);
    QCOMPARE(seen, (QList<qint64>{7, 6, 5, 4, 3, 2, 1}));
    // A cursor with only one of its two parts is no cursor.
    QCOMPARE(shop->productsPage("", 0, 0, 2000, 0, 3)["items"].toArray().first()["id"].toInteger(), 7);
    // No product is published, so the page is empty and its cursor is 0 and 0. Passed back, that
    // would mean the first page again, so a caller must stop on hasMore and not on the cursor.
    const QJsonObject empty = shop->productsPage("published", 0, 0, 0, 0, 3);
    QCOMPARE(empty["nextCreatedAt"].toInteger(), 0);
    QCOMPARE(empty["nextId"].toInteger(), 0);
    QCOMPARE(empty["hasMore"].toBool(), false);
}

// The admin page reads its rows straight from SQLite, the whole list through Qt's values: a
// product comes out of both with the same keys, types and values, a NULL category or cost left
// out, texts of every kind whole.
void TestShopCatalogue::productsPageRowsAsListed_data()
{
    // A row gives an SQL change made to one stored product, the values bound to its placeholders,
    // and the keys that must then be missing from the listed row.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<QStringList>("absent");
    const QStringList noCategoryNorCost{"categoryId", "costAmount"};
    QTest::newRow("no category, no cost") << QString() << QVariantList() << noCategoryNorCost;
    // The -1 stands for a category id that is not known yet, because the data rows are built
    // before the fixture exists. The test puts the real id in its place.
    QTest::newRow("category, cost zero") << QStringLiteral("UPDATE shop_products SET category_id=?, cost_amount=0")
                                         << QVariantList{-1} << QStringList();
    // Covers what a writer of JSON text can get wrong: quotes, backslashes, line breaks, control
    // characters that need escaping, and an emoji that takes two UTF-16 units.
    QTest::newRow("Persian texts with quotes")
        << QStringLiteral("UPDATE shop_products SET title=?, description=?, approval_note=?")
        << QVariantList{QStringLiteral("کتاب «نو» \"ویژه\" 'تک'"),
                        QStringLiteral("خط یک\nخط دو\t\\ پایان \u200c می\u200cشود 😀"),
                        QStringLiteral("\u0001\u001f</script>")}
        << noCategoryNorCost;
    QTest::newRow("empty texts") << QStringLiteral("UPDATE shop_products SET description='', approval_note=''")
                                 << QVariantList() << noCategoryNorCost;
    // The price is 2^53 - 1, the cost is 2^32 and the creation time is beyond a signed 32-bit
    // number, so a reader that narrows any of them shows up. The update time of 0 is a value and
    // must not be dropped like a NULL.
    QTest::newRow("large numbers")
        << QStringLiteral("UPDATE shop_products SET price_amount=9007199254740991, cost_amount=4294967296, "
                          "created_at=4102444800, updated_at=0")
        << QVariantList() << QStringList{"categoryId"};
    QTest::newRow("seller name with quotes")
        << QStringLiteral("UPDATE shop_sellers SET display_name=? WHERE id=(SELECT seller_id FROM shop_products)")
        << QVariantList{QStringLiteral("فروشگاه \"ما\"")} << noCategoryNorCost;
}

void TestShopCatalogue::productsPageRowsAsListed()
{
    QFETCH(QString, change);
    QFETCH(QVariantList, values);
    QFETCH(QStringList, absent);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    QVERIFY(shop.addProduct("ROW-1") > 0);
    // value(0) gives an invalid QVariant for an empty list, so rows without bound values pass
    // through here unharmed.
    if (values.value(0) == QVariant(-1))
        values[0] = shop.addCategory("books");
    if (!change.isEmpty())
        QVERIFY(shop.exec(change, values));

    const QJsonObject page = shop->productsPage("", 0, 0, 0, 0, 50);
    QVERIFY(page["ok"].toBool());
    const QJsonArray items = page["items"].toArray();
    const QJsonArray listed = shop->products();
    QCOMPARE(items.size(), 1);
    QCOMPARE(listed.size(), 1);
    const QJsonObject row = items.first().toObject();
    const QJsonObject expected = listed.first().toObject();
    QCOMPARE(row.keys(), expected.keys());
    // A full row has 16 keys. With neither category nor cost 14 remain, with only the category
    // missing 15.
    QCOMPARE(row.size(), 16 - absent.size());
    for (const QString &key : absent)
        QVERIFY2(!row.contains(key), qPrintable(key));
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
        // The type is compared as well as the value, so a text or null in place of a number is
        // reported as such.
        QCOMPARE(row.value(it.key()).type(), it.value().type());
        QVERIFY2(row.value(it.key()) == it.value(),
                 qPrintable(it.key() + QStringLiteral(": ") + row.value(it.key()).toVariant().toString()));
    }
    // Whole numbers stay whole, not doubles of the same value.
    QCOMPARE(row["priceAmount"].toInteger(), expected["priceAmount"].toInteger());
    // Compares the C++ type behind the JSON number, which tells a whole number from a double where
    // the values alone compare equal.
    QCOMPARE(row["id"].toVariant().metaType(), expected["id"].toVariant().metaType());
    QCOMPARE(page["nextId"].toInteger(), expected["id"].toInteger());
}

// The page's statement is kept on SQLite's handle between calls: it must neither hold the
// connection open when it closes nor outlive it, on the same connection opened again or on a
// new one.
void TestShopCatalogue::productsPageAcrossClosedConnections()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    QVERIFY(shop.addProduct("KEPT-1") > 0);
    // Returns the listed ids, or a single -1 when the page fails, so a failed call cannot be taken
    // for an empty or a matching list.
    const auto pageIds = [&shop] {
        const QJsonObject page = shop->productsPage("", 0, 0, 0, 0, 50);
        QList<qint64> ids;
        for (const QJsonValue &item : page["items"].toArray())
            ids.append(item["id"].toInteger());
        return page["ok"].toBool() ? ids : QList<qint64>{-1};
    };
    const QList<qint64> ids = pageIds();
    QCOMPARE(ids.size(), 1);

    {
        // The copied handle lives only in this block, so the test holds no copy of the connection
        // when closeConnection runs below. SQLite refuses to close a handle with unfinished
        // statements, and Qt reports that through lastError, which is why the error is checked
        // straight after close().
        QSqlDatabase connection = shop.db().sqlDatabase();
        connection.close();
        QVERIFY2(!connection.lastError().isValid(), qPrintable(connection.lastError().text()));
        QVERIFY(connection.open());
    }
    QCOMPARE(pageIds(), ids);

    shop.db().closeConnection();
    QVERIFY(shop.db().openConnection());
    // The catalogue has to be given the new connection before its next call. The ids must then be
    // the same as before, read by a statement prepared on the new handle.
    shop->setDatabase(shop.db().sqlDatabase());
    QCOMPARE(pageIds(), ids);
}

void TestShopCatalogue::productsPageClampsAndSearches_data()
{
    QTest::addColumn<int>("pageSize");
    QTest::addColumn<QString>("search");
    QTest::addColumn<int>("usedSize");
    QTest::addColumn<int>("total");
    // The page size is held between 1 and 100: 0 becomes 1 and 500 becomes 100. The total still
    // counts all four matches, whatever the page holds.
    QTest::newRow("page size 0") << 0 << "" << 1 << 4;
    QTest::newRow("page size 500") << 500 << "" << 100 << 4;
    // The search text works as a LIKE pattern found anywhere in the text. "12%" finds the SKUs
    // ABC-12 and X-120 and the description with 9912, three in all; the percent sign matches any
    // rest, even none.
    QTest::newRow("digits and percent") << 50 << "12%" << 50 << 3;
    QTest::newRow("underscore is any one character") << 50 << "A_C" << 50 << 1;
    QTest::newRow("ascii letters ignore case") << 50 << "abc" << 50 << 1;
    QTest::newRow("persian text matches exactly") << 50 << "ویژه" << 50 << 1;
    // Searching does not turn Persian digits into Latin ones, so this finds nothing although three
    // products contain 12.
    QTest::newRow("persian digits are other characters") << 50 << "۱۲" << 50 << 0;
}

void TestShopCatalogue::productsPageClampsAndSearches()
{
    QFETCH(int, pageSize);
    QFETCH(QString, search);
    QFETCH(int, usedSize);
    QFETCH(int, total);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    shop.addProduct("ABC-12");
    shop.addProduct("X-120", "physical", {{"title", "کتاب ویژه"}});
    shop.addProduct("Y", "physical", {{"description", "کد 9912"}});
    shop.addProduct("Z");
    const QJsonObject page = shop->productsPage("", 0, 0, 0, 0, pageSize, search);
    QCOMPARE(page["pageSize"].toInt(), usedSize);
    QCOMPARE(page["totalCount"].toInt(), total);
    // With the size clamped to 1 one item comes back out of four; with 100 all four do.
    QCOMPARE(page["items"].toArray().size(), qMin(usedSize, total));
}

void TestShopCatalogue::productsOfAnotherSeller()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    shop.addProduct("MINE");
    // The store is seller 1, so this seller gets id 2, the number used in the calls below.
    QVERIFY(shop.exec("INSERT INTO shop_sellers(rubika_user_id,display_name,status) VALUES('u0x','x','approved')"));
    QVERIFY(shop.exec("INSERT INTO shop_products(seller_id,product_type,sku,title,price_amount,currency_code) "
                      "VALUES(2,'physical','THEIRS','t',1,'IRR')"));
    // Without a seller, or with 0, the lists show the local store's products only. Another
    // seller's are listed when its id is passed, never mixed in.
    QCOMPARE(shop->products().first()["sku"].toString(), QStringLiteral("MINE"));
    QCOMPARE(shop->products("", 2).first()["sku"].toString(), QStringLiteral("THEIRS"));
    QCOMPARE(shop->productsPage("", 2, 0, 0, 0)["totalCount"].toInt(), 1);
    // The status filter is trimmed before use, so the blank at the end does no harm.
    QCOMPARE(shop->products("pending_review ").size(), 1);
    QCOMPARE(shop->products("draft").size(), 0);
}

void TestShopCatalogue::categoryInput_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("slug");
    QTest::addColumn<int>("parentId");
    QTest::addColumn<QString>("error");
    const QString bad = QStringLiteral("عنوان دسته\u200cبندی یا شناسه لاتین آن معتبر نیست.");
    // The slug is trimmed and put in lower case before it is checked. The rows after it set its
    // rules: 2 to 80 characters, no blanks or Persian letters, and neither a dash nor an
    // underscore at the start.
    QTest::newRow("capital slug stored lower") << "کتاب"
                                               << " BOOKS " << 0 << "<ok>";
    QTest::newRow("slug of one") << "کتاب"
                                 << "b" << 0 << bad;
    QTest::newRow("slug of two") << "کتاب"
                                 << "b2" << 0 << "<ok>";
    QTest::newRow("slug of 80") << "کتاب" << QString(80, 'b') << 0 << "<ok>";
    QTest::newRow("slug of 81") << "کتاب" << QString(81, 'b') << 0 << bad;
    QTest::newRow("slug begins with dash") << "کتاب"
                                           << "-books" << 0 << bad;
    QTest::newRow("slug begins with underscore") << "کتاب"
                                                 << "_books" << 0 << bad;
    QTest::newRow("slug with blank") << "کتاب"
                                     << "my books" << 0 << bad;
    QTest::newRow("slug in persian") << "کتاب"
                                     << "کتاب" << 0 << bad;
    QTest::newRow("title of 120") << QString(120, u'ع') << "t120" << 0 << "<ok>";
    QTest::newRow("title of 121") << QString(121, u'ع') << "t121" << 0 << bad;
    QTest::newRow("title of blanks") << "   "
                                     << "blank" << 0 << bad;
    QTest::newRow("duplicate slug") << "کتاب"
                                    << "taken" << 0
                                    << "ثبت دسته\u200cبندی انجام نشد: UNIQUE constraint failed: shop_categories.slug";
    // Parent 0 means a top-level category. Any other parent is left to the table's foreign key, so
    // this message depends on the connection enforcing foreign keys.
    QTest::newRow("missing parent") << "کتاب"
                                    << "orphan" << 999 << "ثبت دسته\u200cبندی انجام نشد: FOREIGN KEY constraint failed";
}

void TestShopCatalogue::categoryInput()
{
    QFETCH(QString, title);
    QFETCH(QString, slug);
    QFETCH(int, parentId);
    QFETCH(QString, error);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    QVERIFY(shop.addCategory("taken") > 0);
    QCOMPARE(errorOf(shop->createCategory(title, slug, parentId, -3)), error);
    // The fixture's "taken" is in the table too, so the newest row is read first. The negative
    // sort order is stored as given.
    if (error == "<ok>")
        QCOMPARE(shop.scalar("SELECT slug||'|'||sort_order FROM shop_categories ORDER BY id DESC").toString(),
                 slug.trimmed().toLower() + "|-3");
}

void TestShopCatalogue::categoriesOrderAndGate()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    // The parent is created first because the next category needs its id. Both get sort order 1
    // and the later one must be listed first, so ties follow neither the order of creation nor
    // parent before child.
    const qint64 parent = shop->createCategory("ب", "b-cat", 0, 1)["id"].toInteger();
    shop->createCategory("الف", "a-cat", int(parent), 1);
    shop->createCategory("ج", "c-cat", 0, 0);
    const QJsonArray all = shop->categories(false);
    QCOMPARE(all, shop->categories(true));
    QStringList order;
    for (const QJsonValue &c : all)
        order << c["slug"].toString();
    QCOMPARE(order, (QStringList{"c-cat", "a-cat", "b-cat"}));
    QCOMPARE(all[1]["parentId"].toInteger(), parent);
    QVERIFY(!all[0].toObject().contains("parentId"));
    // Changed by SQL after both lists were read, so lists kept from those calls must not be served
    // again.
    QVERIFY(shop.exec("UPDATE shop_categories SET is_active=0 WHERE slug='c-cat'"));
    QCOMPARE(shop->categories(false).size(), 3);
    QCOMPARE(shop->categories(true).size(), 2);
    shop.signOut();
    // What customers see of the categories stays available to the bot; the whole list with the
    // inactive ones is the administrator's.
    QCOMPARE(shop->categories(true).size(), 2);
    QVERIFY(shop->categories(false).isEmpty());
    QCOMPARE(shop->categoriesJson(false), QStringLiteral("[]"));
}

// The lists are kept between calls; whatever changes the table shows in the next one, and a
// change that was rolled back does not stay behind in a kept list.
void TestShopCatalogue::categoriesFollowEveryChange_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("created") << "create" << QStringList{"a-cat", "b-cat"};
    QTest::newRow("renamed here") << "rename" << QStringList{"z-cat"};
    QTest::newRow("removed here") << "delete" << QStringList{};
    QTest::newRow("changed by another connection") << "other" << QStringList{"o-cat"};
    QTest::newRow("rolled back") << "rollback" << QStringList{"a-cat"};
}

void TestShopCatalogue::categoriesFollowEveryChange()
{
    QFETCH(QString, change);
    QFETCH(QStringList, expected);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    shop->createCategory("الف", "a-cat", 0, 1);
    const auto slugs = [&shop](bool activeOnly) {
        QStringList found;
        for (const QJsonValue &c : shop->categories(activeOnly))
            found << c["slug"].toString();
        return found;
    };
    // Both lists are read before the change so that a kept copy of each exists; without these
    // reads the test could not notice a stale one.
    QCOMPARE(slugs(true), QStringList{"a-cat"});
    QCOMPARE(slugs(false), QStringList{"a-cat"});
    if (change == QLatin1String("create")) {
        QVERIFY(shop->createCategory("ب", "b-cat", 0, 2)["ok"].toBool());
    } else if (change == QLatin1String("rename")) {
        QVERIFY(shop.exec("UPDATE shop_categories SET slug='z-cat'"));
    } else if (change == QLatin1String("delete")) {
        QVERIFY(shop.exec("DELETE FROM shop_categories"));
    } else if (change == QLatin1String("other")) {
        // A second connection to the same database file, so the change does not pass through the
        // catalogue or its own connection.
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        other.setDatabaseName(shop.path());
        QVERIFY(other.open());
        QSqlQuery update(other);
        QVERIFY(update.exec(QStringLiteral("UPDATE shop_categories SET slug='o-cat'")));
        // The order matters to Qt: the query is let go before the connection closes, and the last
        // handle is cleared before removeDatabase, which otherwise warns that the connection is
        // still in use.
        update = QSqlQuery();
        other.close();
        other = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
    } else {
        QVERIFY(shop.exec("BEGIN"));
        QVERIFY(shop.exec("UPDATE shop_categories SET slug='r-cat'"));
        // Read inside the transaction: its own change shows.
        QCOMPARE(slugs(true), QStringList{"r-cat"});
        // The list with r-cat was read just before this, so a copy kept from inside the
        // transaction would now be wrong; both lists must return to a-cat.
        QVERIFY(shop.exec("ROLLBACK"));
    }
    QCOMPARE(slugs(true), expected);
    QCOMPARE(slugs(false), expected);
    // Unchanged since: the same again.
    QCOMPARE(slugs(true), expected);
}

void TestShopCatalogue::storefrontShowsPublishedProductsOnly()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 category = shop.addCategory("shown");
    const qint64 published = shop.addPublishedProduct("PUB", {{"categoryId", category}});
    const qint64 pending = shop.addProduct("PEND");
    const qint64 rejected = shop.addProduct("REJ");
    shop->reviewProduct(int(rejected), "rejected");
    QVERIFY(shop.exec("INSERT INTO shop_sellers(rubika_user_id,display_name,status) VALUES('u0x','x','approved')"));
    QVERIFY(shop.exec("INSERT INTO shop_products(seller_id,product_type,sku,title,price_amount,currency_code,"
                      "status) VALUES(2,'physical','OTHER','o',1,'IRR','pending_review')"));
    // This product is published and its seller is approved, so belonging to another seller is the
    // only thing left to keep it out of the storefront.
    QVERIFY(shop.exec("UPDATE shop_products SET status='published' WHERE sku='OTHER'"));
    const qint64 other = shop.scalar("SELECT id FROM shop_products WHERE sku='OTHER'").toLongLong();

    const QJsonObject shown = shop->storefrontProduct(int(published));
    // The whole object is compared: customers get these four fields and no others, so a SKU,
    // status, cost or seller that slipped in would fail here.
    QCOMPARE(shown,
             (QJsonObject{{"id", published}, {"title", "محصول PUB"}, {"description", ""}, {"priceAmount", 1000}}));
    for (const qint64 hidden : {pending, rejected, other, qint64(4242), qint64(0)})
        QCOMPARE(shop->storefrontProduct(int(hidden)), QJsonObject());
    // An inactive category does not hide its published products.
    QVERIFY(shop.exec("UPDATE shop_categories SET is_active=0"));
    QCOMPARE(shop->storefrontPage(int(category), 0, 8)["items"].toArray().size(), 1);
    QCOMPARE(shop->storefrontPage(0, 0, 8)["items"].toArray().size(), 1);
    // A category without products is a successful empty page, and category 0 means all of them. A
    // negative category is an error, unlike a negative offset or page size, which are brought into
    // range.
    const QJsonObject emptyCategory = shop->storefrontPage(int(shop.addCategory("empty")), 0, 8);
    QCOMPARE(emptyCategory["ok"].toBool(), true);
    QVERIFY(emptyCategory["items"].toArray().isEmpty());
    QCOMPARE(shop->storefrontPage(-1, 0, 8)["ok"].toBool(), false);
}

void TestShopCatalogue::storefrontPageBounds_data()
{
    QTest::addColumn<int>("products");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("pageSize");
    QTest::addColumn<int>("items");
    QTest::addColumn<int>("usedOffset");
    QTest::addColumn<bool>("hasPrevious");
    QTest::addColumn<bool>("hasNext");
    // The storefront shows at most 8 products a page and at least 1: 20 becomes 8, while 0 and -4
    // become 1.
    QTest::newRow("page size 20") << 10 << 0 << 20 << 8 << 0 << false << true;
    QTest::newRow("page size 0") << 3 << 0 << 0 << 1 << 0 << false << true;
    QTest::newRow("negative page size") << 3 << 0 << -4 << 1 << 0 << false << true;
    QTest::newRow("negative offset") << 3 << -5 << 8 << 3 << 0 << false << false;
    // Ten products with offset 2 leave exactly 8, so no next page; with offset 1 nine are left and
    // one more page follows.
    QTest::newRow("exactly n after offset") << 10 << 2 << 8 << 8 << 2 << true << false;
    QTest::newRow("n plus one after offset") << 10 << 1 << 8 << 8 << 1 << true << true;
    // The offset is held between 0 and 1,000,000. Here the page is empty but hasPrevious is true,
    // since that flag follows the offset used and not the items found.
    QTest::newRow("offset beyond the bound") << 3 << 2'000'000 << 8 << 0 << 1'000'000 << true << false;
}

void TestShopCatalogue::storefrontPageBounds()
{
    QFETCH(int, products);
    QFETCH(int, offset);
    QFETCH(int, pageSize);
    QFETCH(int, items);
    QFETCH(int, usedOffset);
    QFETCH(bool, hasPrevious);
    QFETCH(bool, hasNext);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    for (int i = 0; i < products; ++i)
        QVERIFY(shop.addPublishedProduct(QStringLiteral("S%1").arg(i)) > 0);
    const QJsonObject page = shop->storefrontPage(0, offset, pageSize);
    QVERIFY(page["ok"].toBool());
    QCOMPARE(page["items"].toArray().size(), items);
    QCOMPARE(page["offset"].toInt(), usedOffset);
    QCOMPARE(page["hasPrevious"].toBool(), hasPrevious);
    QCOMPARE(page["hasNext"].toBool(), hasNext);
    // Newest first, seen as the higher id before the lower. The check needs two items, and some
    // rows expect one or none.
    if (items > 1)
        QVERIFY(page["items"][0]["id"].toInteger() > page["items"][1]["id"].toInteger());
}

void TestShopCatalogue::storefrontAnswersWithoutOperator()
{
    // Started hidden at logon, nobody signed in: the bot still sells.
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 category = shop.addCategory("open");
    const qint64 id = shop.addPublishedProduct("OPEN", {{"categoryId", category}});
    // The category and the product are prepared while the administrator is signed in, since
    // writing needs that; only the reading below happens signed out.
    shop.signOut();
    QCOMPARE(shop->storefrontProduct(int(id))["id"].toInteger(), id);
    QCOMPARE(shop->storefrontPage(int(category), 0, 8)["items"].toArray().size(), 1);
    // Called without an argument, categories() gives the active list. The full list would be empty
    // here, as nobody is signed in.
    QCOMPARE(shop->categories().size(), 1);
}

// Provides a main() with a QCoreApplication, so no display is needed. The moc output is included
// below because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestShopCatalogue)
#include "tst_shopcatalogue.moc"
