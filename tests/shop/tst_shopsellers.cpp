/*
 * Drives the shop service's seller registration, seller status and commission rule calls, and
 * compares both their answers and the rows they leave in the database. A test body builds a
 * ShopFixture of its own, reaches the service through the fixture's arrow operator and reads
 * tables directly with scalar(). The answers go through errorOf, for which the tables expect
 * "<ok>" on success and the exact message otherwise. Audit entries are counted along with the
 * data, so a refused call must leave neither. The last test repeats the writing calls with a login
 * that may not administer the shop.
 */
#include "support/shop/shopfixture.h"

#include <QtTest>

using Login = ShopFixture::Login;

namespace {

// A rule with a wrong scope, scope id, rate or order of bounds gets the first message. A bound
// that is not a whole JSON number gets the second one.
const QString kRuleRefused = QStringLiteral("قاعده کمیسیون معتبر نیست.");
const QString kBoundRefused = QStringLiteral("بازه زمانی قانون قیمت\u200cگذاری معتبر نیست.");

} // namespace

// QtTest runs a function with a _data partner once per row, so a row starts from a fresh fixture
// and rows cannot influence one another.
class TestShopSellers : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this once before the first test function, so the application names are set
    // before a fixture is constructed.
    void initTestCase() { applyKorvaneApplicationNames(); }

    void registerSellerChecksItsInput_data();
    void registerSellerChecksItsInput();
    void sellersListAndFilter();
    void sellerStatusChanges_data();
    void sellerStatusChanges();
    void suspensionKeepsProductsArchived();
    void saveCommissionRule_data();
    void saveCommissionRule();
    void commissionRulesPrecedence();
    void replacingAndSwitchingRules();
    void sellerOperationsNeedAnAdministrator();
};

void TestShopSellers::registerSellerChecksItsInput_data()
{
    QTest::addColumn<QString>("userId");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("error");
    const QString bad = QStringLiteral("شناسه کاربری یا نام فروشنده معتبر نیست.");
    const QString badMode = QStringLiteral("روش ارسال انتخاب\u200cشده معتبر نیست.");
    QTest::newRow("platform") << "u0seller"
                              << "فروشنده"
                              << "platform"
                              << "<ok>";
    // The user id limit is inclusive: 128 characters pass and the 129 of the next row do not.
    QTest::newRow("id of 128") << QString(128, 'u') << "فروشنده"
                               << "seller"
                               << "<ok>";
    QTest::newRow("id of 129") << QString(129, 'u') << "فروشنده"
                               << "seller" << bad;
    QTest::newRow("name of 121") << "u0s" << QString(121, u'ن') << "seller" << bad;
    // Two blanks count as no name at all, so the name is judged without its surrounding blanks.
    QTest::newRow("blank name") << "u0s"
                                << "  "
                                << "seller" << bad;
    // Modes are compared exactly. Neither the capital here nor the leading blank of the next row
    // is normalised, unlike the status filter of sellers(), which ignores blanks around it.
    QTest::newRow("mode with capital") << "u0s"
                                       << "ن"
                                       << "Seller" << badMode;
    QTest::newRow("mode with blank") << "u0s"
                                     << "ن"
                                     << " seller" << badMode;
    // This id passes the input checks and is refused by the table's unique constraint, because the
    // test body has registered it already. The SQLite text is part of the message, so renaming the
    // table or the column changes this expectation.
    QTest::newRow("user id registered twice")
        << "u0dup"
        << "ن"
        << "seller"
        << "ثبت درخواست فروشندگی انجام نشد: UNIQUE constraint failed: shop_sellers.rubika_user_id";
}

void TestShopSellers::registerSellerChecksItsInput()
{
    QFETCH(QString, userId);
    QFETCH(QString, name);
    QFETCH(QString, mode);
    QFETCH(QString, error);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    // Makes the duplicate row of the table collide. It also gives the other rows a second seller,
    // so a new entry has to be told apart from an older one.
    QVERIFY(shop->registerSeller("u0dup", "قبلی")["ok"].toBool());
    QCOMPARE(errorOf(shop->registerSeller(userId, name, mode)), error);
    // The list starts with the newest seller, so first() is the one registered on the line before.
    // A new seller waits as pending until its status is changed.
    if (error == "<ok>")
        QCOMPARE(shop->sellers().first()["status"].toString(), QStringLiteral("pending"));
}

void TestShopSellers::sellersListAndFilter()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    shop->registerSeller("u0a", "الف");
    shop->registerSeller("u0b", "ب");
    QStringList ids;
    for (const QJsonValue &s : shop->sellers())
        ids << s["rubikaUserId"].toString();
    // Newest first. The system seller is already there in a new shop, so it comes last.
    QCOMPARE(ids, (QStringList{"u0b", "u0a", "__korvane_system_seller__"}));
    // The filter is trimmed but keeps its case: " pending " finds both new sellers, while
    // "Pending" finds none and does not fall back to the full list.
    QCOMPARE(shop->sellers(" pending ").size(), 2);
    QCOMPARE(shop->sellers("Pending").size(), 0);
    QCOMPARE(shop->sellersJson("approved"), Shop::toCompactJson(shop->sellers("approved")));
    // Without a login the list is simply empty; an array has no room for an error message.
    shop.signOut();
    QVERIFY(shop->sellers().isEmpty());
}

// Id 1 is the system seller, id 2 the one the test body registers, and id 99 has no row.
void TestShopSellers::sellerStatusChanges_data()
{
    QTest::addColumn<int>("sellerId");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("error");
    const QString bad = QStringLiteral("شناسه یا وضعیت فروشنده معتبر نیست.");
    QTest::newRow("approve") << 2 << "approved"
                             << "<ok>";
    // Setting the status a seller already has is a success and still writes an audit entry, as the
    // count in the test body requires.
    QTest::newRow("same status again") << 2 << "pending"
                                       << "<ok>";
    // The system seller can be suspended like another seller.
    QTest::newRow("system seller suspended") << 1 << "suspended"
                                             << "<ok>";
    // Zero is refused as malformed input, while 99 below is a well-formed id that fails only when
    // the row is looked up. The two cases therefore give different messages.
    QTest::newRow("id zero") << 0 << "approved" << bad;
    QTest::newRow("unknown status") << 2 << "banned" << bad;
    QTest::newRow("status with capital") << 2 << "Approved" << bad;
    QTest::newRow("missing seller") << 99 << "approved"
                                    << "فروشنده موردنظر پیدا نشد.";
}

void TestShopSellers::sellerStatusChanges()
{
    QFETCH(int, sellerId);
    QFETCH(QString, status);
    QFETCH(QString, error);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    // The table names this seller by the literal id 2. If the fixture began with more sellers, the
    // rows would hit the wrong one, so the id is checked first.
    QCOMPARE(shop->registerSeller("u0s", "ف")["id"].toInt(), 2);
    QCOMPARE(errorOf(shop->setSellerStatus(sellerId, status)), error);
    const int audits = shop.scalar("SELECT COUNT(*) FROM shop_audit_logs WHERE action='seller_status_changed'").toInt();
    // One entry per accepted change, none for a refused one.
    QCOMPARE(audits, error == "<ok>" ? 1 : 0);
    if (error == "<ok>") {
        QCOMPARE(shop.scalar("SELECT status FROM shop_sellers WHERE id=?", {sellerId}).toString(), status);
        QCOMPARE(shop->auditLog(1).first()["details"]["status"].toString(), status);
        // The audit log holds the entity id as text, so seller 2 is compared as "2".
        QCOMPARE(shop->auditLog(1).first()["entityId"].toString(), QString::number(sellerId));
    }
}

// Suspending a seller archives its published products, and approving it again does not publish
// them. A product still waiting for review keeps its status through both changes.
void TestShopSellers::suspensionKeepsProductsArchived()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 published = shop.addPublishedProduct("P1");
    const qint64 pending = shop.addProduct("P2");
    QVERIFY(shop->setSellerStatus(shop.sellerId(), "suspended")["ok"].toBool());
    QVERIFY(shop->setSellerStatus(shop.sellerId(), "approved")["ok"].toBool());
    QCOMPARE(shop.scalar("SELECT status FROM shop_products WHERE id=?", {published}).toString(),
             QStringLiteral("archived"));
    QCOMPARE(shop.scalar("SELECT status FROM shop_products WHERE id=?", {pending}).toString(),
             QStringLiteral("pending_review"));
    // The seller is approved again by now, so it is the product's own archived status that keeps
    // it off the storefront.
    QVERIFY(shop->storefrontProduct(int(published)).isEmpty());
}

// A refused rule expects an empty stored text, because the table then has no row to read. Rates
// are in basis points: 10000 is the whole amount and 250 is 2.5 percent.
void TestShopSellers::saveCommissionRule_data()
{
    QTest::addColumn<QJsonObject>("rule");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("stored"); // scope|scope_id|rate|priority|from|until
    QTest::newRow("global whole amount") << QJsonObject{{"scope", "global"}, {"rateBps", 10000}} << "<ok>"
                                         << "global|null|10000|0|null|null";
    QTest::newRow("rate 10001") << QJsonObject{{"scope", "global"}, {"rateBps", 10001}} << kRuleRefused << "";
    QTest::newRow("rate -1") << QJsonObject{{"scope", "global"}, {"rateBps", -1}} << kRuleRefused << "";
    // A scope id must be absent for a global rule and present for a seller rule, as the next row
    // shows from the other side.
    QTest::newRow("global with scope id")
        << QJsonObject{{"scope", "global"}, {"scopeId", 5}, {"rateBps", 5}} << kRuleRefused << "";
    QTest::newRow("seller without scope id") << QJsonObject{{"scope", "seller"}, {"rateBps", 5}} << kRuleRefused << "";
    QTest::newRow("scope in capitals") << QJsonObject{{"scope", "Global"}, {"rateBps", 5}} << kRuleRefused << "";
    // The rule is well formed, so it passes the first check and fails because no seller 42 exists.
    QTest::newRow("missing seller") << QJsonObject{{"scope", "seller"}, {"scopeId", 42}, {"rateBps", 5}}
                                    << "فروشنده یا دسته\u200cبندی قاعده کمیسیون پیدا نشد."
                                    << "";
    QTest::newRow("seller rule") << QJsonObject{{"scope", "seller"}, {"scopeId", 1}, {"rateBps", 250}} << "<ok>"
                                 << "seller|1|250|0|null|null";
    // A priority out of range is not refused but moved to the nearest end: 250000 is stored as
    // 100000, and -250000 below as -100000.
    QTest::newRow("priority clamped up") << QJsonObject{{"scope", "global"}, {"rateBps", 1}, {"priority", 250000}}
                                         << "<ok>"
                                         << "global|null|1|100000|null|null";
    QTest::newRow("priority clamped down")
        << QJsonObject{{"scope", "global"}, {"rateBps", 1}, {"priority", -250000}} << "<ok>"
        << "global|null|1|-100000|null|null";
    // 5e9 is above the 32-bit maximum of 2147483647. It ends up as 0 and not as the upper limit of
    // 100000, so clamping does not apply to such a number.
    QTest::newRow("priority beyond 32 bits reads 0")
        << QJsonObject{{"scope", "global"}, {"rateBps", 1}, {"priority", 5e9}} << "<ok>"
        << "global|null|1|0|null|null";
    // The start must lie before the end, so 100 to 100 is refused.
    QTest::newRow("equal bounds") << QJsonObject{{"scope", "global"},
                                                 {"rateBps", 1},
                                                 {"validFrom", 100},
                                                 {"validUntil", 100}}
                                  << kRuleRefused << "";
    // A zero end means no end and is stored as NULL. Without that meaning, 100 to 0 would be
    // refused as a reversed range.
    QTest::newRow("open upper bound")
        << QJsonObject{{"scope", "global"}, {"rateBps", 1}, {"validFrom", 100}, {"validUntil", 0}} << "<ok>"
        << "global|null|1|0|100|null";
    QTest::newRow("bound as text") << QJsonObject{{"scope", "global"}, {"rateBps", 1}, {"validFrom", "100"}}
                                   << kBoundRefused << "";
    QTest::newRow("bound with fraction") << QJsonObject{{"scope", "global"}, {"rateBps", 1}, {"validFrom", 100.5}}
                                         << kBoundRefused << "";
    // JSON null reads like an absent bound, unlike the text and the fraction above, which are
    // refused.
    QTest::newRow("bound null") << QJsonObject{{"scope", "global"}, {"rateBps", 1}, {"validUntil", QJsonValue::Null}}
                                << "<ok>"
                                << "global|null|1|0|null|null";
    // An id asks to replace an existing rule, and there is no rule 77. The blank after the colon
    // belongs to the compared text.
    QTest::newRow("missing rule id") << QJsonObject{{"id", 77}, {"scope", "global"}, {"rateBps", 1}}
                                     << "ذخیره قاعده کمیسیون ناموفق بود: "
                                     << "";
}

void TestShopSellers::saveCommissionRule()
{
    QFETCH(QJsonObject, rule);
    QFETCH(QString, error);
    QFETCH(QString, stored);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    QCOMPARE(errorOf(shop->saveCommissionRule(rule)), error);
    // Joins the row into one text. COALESCE is needed because joining with NULL in SQL gives NULL
    // and would lose the other columns.
    const QString row = shop.scalar("SELECT scope||'|'||COALESCE(scope_id,'null')||'|'||rate_bps||'|'||priority||'|'||"
                                    "COALESCE(valid_from,'null')||'|'||COALESCE(valid_until,'null') "
                                    "FROM shop_commission_rules")
                            .toString();
    QCOMPARE(row, stored);
    QCOMPARE(shop.scalar("SELECT COUNT(*) FROM shop_audit_logs WHERE action='commission_rule_saved'").toInt(),
             error == "<ok>" ? 1 : 0);
}

void TestShopSellers::commissionRulesPrecedence()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 category = shop.addCategory("rules");
    // The rules are saved out of order on purpose, so that the expected list cannot come from the
    // order of insertion.
    shop->saveCommissionRule({{"scope", "global"}, {"rateBps", 100}, {"priority", 100}});
    shop->saveCommissionRule({{"scope", "category"}, {"scopeId", category}, {"rateBps", 200}});
    shop->saveCommissionRule({{"scope", "seller"}, {"scopeId", 1}, {"rateBps", 300}, {"priority", -5}});
    shop->saveCommissionRule({{"scope", "global"}, {"rateBps", 110}, {"priority", 100}});
    shop.signOut();
    // The list is the checkout's order of precedence and needs no administrator.
    QStringList order;
    for (const QJsonValue &rule : shop->commissionRules())
        order << QString::number(rule["rateBps"].toInt());
    // Scope decides first: the seller rule leads with priority -5, then the category rule with 0,
    // then the global rules with 100. The two global rules tie on priority, and the later one,
    // 110, comes first.
    QCOMPARE(order, (QStringList{"300", "200", "110", "100"}));
    QCOMPARE(shop->commissionRules().first()["active"].toBool(), true);
    QCOMPARE(shop->commissionRules().last()["validFrom"].toInteger(), 0);
}

void TestShopSellers::replacingAndSwitchingRules()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const qint64 id = shop->saveCommissionRule({{"scope", "global"}, {"rateBps", 100}})["id"].toInteger();
    QVERIFY(shop->setCommissionRuleActive(int(id), false)["ok"].toBool());
    // Switching off a rule that is already off succeeds as well.
    QVERIFY(shop->setCommissionRuleActive(int(id), false)["ok"].toBool());
    // Saving with an id replaces the rule in place: the id stays and, as the next check shows, so
    // does the off switch. A new rate does not make the rule active again.
    QCOMPARE(shop->saveCommissionRule({{"id", id}, {"scope", "global"}, {"rateBps", 150}})["id"].toInteger(), id);
    QCOMPARE(shop.scalar("SELECT rate_bps||'|'||is_active FROM shop_commission_rules").toString(),
             QStringLiteral("150|0"));
    // The log is newest first, so entry 0 is the replacing save and entry 1 is a switch-off.
    QCOMPARE(shop->auditLog(3).at(1)["details"]["active"].toBool(), false);
    // Zero gets the same answer as an unknown id here, while setSellerStatus treats zero as
    // malformed.
    for (const int missing : {0, 99})
        QCOMPARE(errorOf(shop->setCommissionRuleActive(missing, true)), QStringLiteral("قاعده کمیسیون پیدا نشد."));
}

void TestShopSellers::sellerOperationsNeedAnAdministrator()
{
    // This operator is known but still has to change the password, which is not enough for the
    // writing calls.
    ShopFixture shop(Login::PasswordChangePending);
    QVERIFY(shop.isReady());
    const QString gate = QStringLiteral("برای انجام این عملیات، ورود مدیر و تغییر اجباری\u200cنبودن گذرواژه لازم است.");
    QCOMPARE(errorOf(shop->registerSeller("u0x", "x")), gate);
    QCOMPARE(errorOf(shop->setSellerStatus(1, "suspended")), gate);
    QCOMPARE(errorOf(shop->saveCommissionRule({{"scope", "global"}, {"rateBps", 1}})), gate);
    // No rule exists in this shop, so getting the login message shows that the login is checked
    // before the rule is looked up.
    QCOMPARE(errorOf(shop->setCommissionRuleActive(1, true)), gate);
    // Only the system seller is left and it is still approved: neither the registration nor the
    // suspension above had an effect.
    QCOMPARE(shop.scalar("SELECT COUNT(*) FROM shop_sellers").toInt(), 1);
    QCOMPARE(shop.scalar("SELECT status FROM shop_sellers").toString(), QStringLiteral("approved"));
}

// The class with Q_OBJECT is declared in a .cpp file, so its moc output has to be included below
// or the test does not link. The guiless main needs no display.
QTEST_GUILESS_MAIN(TestShopSellers)
#include "tst_shopsellers.moc"
