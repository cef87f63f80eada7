/*
 * Checks how the store profile is validated, stored and shown, with most weight on the bank
 * fields, which are sealed before they reach the table. Tests start from one valid profile, change
 * a few keys, save it through the service of a ShopFixture and compare the answer with the raw
 * columns. Reading is tried as administrator, signed out, with a pending password change and
 * through the storefront, because these see different amounts of bank data. Some tests swap the
 * process-wide data protection object to make sealing or opening fail, and drop it again before
 * they check results. The rest covers the shipping policy, the stored forms of a bank field and
 * digit conversion.
 */
#include "legacyseal.h"
#include "platform/dataprotection.h"
#include "platform/settingsstore.h"
#include "support/shop/shopfixture.h"

#include <QJsonArray>
#include <QtTest>

using Login = ShopFixture::Login;

namespace {

// A profile that is accepted as it stands, so a refusal in a test comes from the changes passed
// in. The card number, bank name and holder are all filled because a card is not accepted without
// the other two.
QJsonObject profile(const QJsonObject &changes = {})
{
    QJsonObject data{{"storeName", "کتاب‌فروشی"},
                     {"welcomeText", "خوش آمدید"},
                     {"aboutText", ""},
                     {"supportText", ""},
                     {"themeKey", "ocean"},
                     {"headerImagePath", ""},
                     {"currencyCode", "IRR"},
                     {"enabled", true},
                     {"bankName", "بانک ملت"},
                     {"cardNumber", "6037991234567890"},
                     {"cardHolder", "علی رضایی"},
                     {"shebaNumber", ""}};
    return withChanges(data, changes);
}

// One message covers the name, the texts, the header path, the theme and the currency. The bank
// fields have messages of their own.
const QString kGeneral = QStringLiteral("اطلاعات عمومی فروشگاه معتبر نیست؛ نام، پوسته یا واحد پول را بررسی کنید.");
const QString kCard = QStringLiteral("شماره کارت باید دقیقاً ۱۶ رقم باشد.");
const QString kSheba = QStringLiteral("شماره شبا باید با IR شروع شود و پس از آن ۲۴ رقم داشته باشد.");

} // namespace

// Tests that attach a local login or data protection object must detach it before that object is
// destroyed, because the service and the protection registry are given plain pointers.
class TestShopStoreProfile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { applyKorvaneApplicationNames(); }

    void saveChecksItsInput_data();
    void saveChecksItsInput();
    void savedProfileReadsBack();
    void bankFieldsAreStoredProtectedAndShownToAdministratorOnly_data();
    void bankFieldsAreStoredProtectedAndShownToAdministratorOnly();
    void storefrontProfileShowsPaymentDetailsOfAnOpenStore();
    void emptyBankInputsClearTheDetails();
    void protectionFailureStoresNothing();
    void unreadableBankFieldsAreNamedAndKept_data();
    void unreadableBankFieldsAreNamedAndKept();
    void shippingPolicy_data();
    void shippingPolicy();
    void bankFieldForms_data();
    void bankFieldForms();
    void asciiDigits();
};

void TestShopStoreProfile::saveChecksItsInput_data()
{
    QTest::addColumn<QJsonObject>("changes");
    QTest::addColumn<QString>("error");
    // Text limits are inclusive and count characters, not bytes: 100 Persian letters pass although
    // they take 200 bytes in UTF-8.
    QTest::newRow("store name of 100") << QJsonObject{{"storeName", QString(100, u'ف')}} << "<ok>";
    QTest::newRow("store name of 101") << QJsonObject{{"storeName", QString(101, u'ف')}} << kGeneral;
    // Blanks are trimmed before the name is checked, so two blanks are an empty name.
    QTest::newRow("empty store name") << QJsonObject{{"storeName", "  "}} << kGeneral;
    QTest::newRow("welcome of 500") << QJsonObject{{"welcomeText", QString(500, u'خ')}} << "<ok>";
    QTest::newRow("welcome of 501") << QJsonObject{{"welcomeText", QString(501, u'خ')}} << kGeneral;
    QTest::newRow("about of 1200") << QJsonObject{{"aboutText", QString(1200, u'د')}} << "<ok>";
    QTest::newRow("about of 1201") << QJsonObject{{"aboutText", QString(1201, u'د')}} << kGeneral;
    QTest::newRow("support of 501") << QJsonObject{{"supportText", QString(501, u'د')}} << kGeneral;
    QTest::newRow("header path of 1024") << QJsonObject{{"headerImagePath", QString(1024, 'p')}} << "<ok>";
    QTest::newRow("header path of 1025") << QJsonObject{{"headerImagePath", QString(1025, 'p')}} << kGeneral;
    QTest::newRow("theme in capitals") << QJsonObject{{"themeKey", "Ocean"}} << kGeneral;
    QTest::newRow("unknown theme") << QJsonObject{{"themeKey", "sunset"}} << kGeneral;
    // Trimmed and put in capitals before the check, so " usd " is stored as USD. The code must
    // then have exactly three letters, as the next two rows show.
    QTest::newRow("currency lower case with blanks") << QJsonObject{{"currencyCode", " usd "}} << "<ok>";
    QTest::newRow("currency of two") << QJsonObject{{"currencyCode", "US"}} << kGeneral;
    QTest::newRow("currency of four") << QJsonObject{{"currencyCode", "USDT"}} << kGeneral;
    QTest::newRow("bank name of 101") << QJsonObject{{"bankName", QString(101, u'ب')}}
                                      << "طول اطلاعات حساب بانکی بیش از حد مجاز است.";
    QTest::newRow("holder of 121") << QJsonObject{{"cardHolder", QString(121, u'ع')}}
                                   << "طول اطلاعات حساب بانکی بیش از حد مجاز است.";
    // Mixes Persian, Arabic and ASCII digits. After conversion and removal of the spaces it is
    // 6037991234567890, the same card as in profile().
    QTest::newRow("card in persian digits with spaces") << QJsonObject{{"cardNumber", "۶۰۳۷ ۹۹۱۲ ٣٤٥٦ 7890"}} << "<ok>";
    // Spaces are dropped from a card number, but dashes are not, so this one is refused.
    QTest::newRow("card with dashes") << QJsonObject{{"cardNumber", "6037-9912-3456-7890"}} << kCard;
    QTest::newRow("card of 15 digits") << QJsonObject{{"cardNumber", "603799123456789"}} << kCard;
    // Without its blanks and in capitals this is IR followed by 24 digits,
    // 120123456789012345678901. The next two rows miss that length by one on either side.
    QTest::newRow("iban lower case in groups")
        << QJsonObject{{"shebaNumber", " ir12 0123 4567 8901 2345 6789 01 "}} << "<ok>";
    QTest::newRow("iban of 23 digits") << QJsonObject{{"shebaNumber", "IR12345678901234567890123"}} << kSheba;
    QTest::newRow("iban of 25 digits") << QJsonObject{{"shebaNumber", "IR1234567890123456789012345"}} << kSheba;
    // The bank name from profile() stays, and a bank name alone is not enough to be stored.
    QTest::newRow("bank name without card") << QJsonObject{{"cardNumber", ""}, {"cardHolder", ""}}
                                            << "برای ذخیره اطلاعات حساب، شماره کارت ۱۶ رقمی الزامی است.";
    QTest::newRow("card without holder") << QJsonObject{{"cardHolder", ""}}
                                         << "برای ثبت شماره کارت، نام بانک و نام صاحب کارت را نیز وارد کنید.";
    // An IBAN may stand alone; it needs no card, bank name or holder.
    QTest::newRow("iban alone") << QJsonObject{{"bankName", ""},
                                               {"cardNumber", ""},
                                               {"cardHolder", ""},
                                               {"shebaNumber", "IR120123456789012345678901"}}
                                << "<ok>";
}

void TestShopStoreProfile::saveChecksItsInput()
{
    QFETCH(QJsonObject, changes);
    QFETCH(QString, error);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    // A new shop already has a profile row. Its name, theme and card column are kept here to show
    // that a refused save changes none of them.
    const QString before = shop.scalar("SELECT store_name||theme_key||card_number FROM shop_store_profile").toString();
    QCOMPARE(errorOf(shop->saveStoreProfile(profile(changes))), error);
    if (error != "<ok>") {
        QCOMPARE(shop.scalar("SELECT store_name||theme_key||card_number FROM shop_store_profile").toString(), before);
        return;
    }
    const QJsonObject stored = shop->storeProfile();
    // Of the accepted rows, only the one with mixed digits changes the card, so the expected value
    // is its plain ASCII form.
    if (!changes.value("cardNumber").toString().isEmpty())
        QCOMPARE(stored["cardNumber"].toString(), QStringLiteral("6037991234567890"));
    // The IBAN and currency expectations are fixed values. A new accepted row with another IBAN or
    // currency needs its own expectation here.
    if (changes.contains("shebaNumber"))
        QCOMPARE(stored["shebaNumber"].toString(), QStringLiteral("IR120123456789012345678901"));
    if (changes.contains("currencyCode"))
        QCOMPARE(stored["currencyCode"].toString(), QStringLiteral("USD"));
}

void TestShopStoreProfile::savedProfileReadsBack()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    // Puts the time far in the past, so the save must give a later one even when it falls in the
    // same clock tick as the creation of the shop.
    QVERIFY(shop.exec("UPDATE shop_store_profile SET updated_at=5"));
    QCOMPARE(shop->saveStoreProfileJson(Shop::toCompactJson(profile({{"storeName", "  نام  "}}))),
             QStringLiteral(R"({"id":1,"ok":true})"));
    const QJsonObject stored = shop->storeProfile();
    QCOMPARE(stored["storeName"].toString(), QStringLiteral("نام"));
    QCOMPARE(stored["themeKey"].toString(), QStringLiteral("ocean"));
    QCOMPARE(stored["enabled"].toBool(), true);
    QVERIFY(stored["updatedAt"].toInteger() > 5);
    // No threshold has been set, and that reads as -1. Zero would mean something else, see
    // shippingPolicy_data().
    QCOMPARE(stored["shippingFreeThreshold"].toInteger(), -1);
    // The audit entry has empty details, so no profile value is copied into the log.
    QCOMPARE(shop.scalar("SELECT action||'|'||details_json FROM shop_audit_logs").toString(),
             QStringLiteral("store_profile_saved|{}"));
    // Enabled is only the JSON value true.
    for (const QJsonValue &value : {QJsonValue(1), QJsonValue("true"), QJsonValue("<absent>")}) {
        // Such a value does not make the save fail; the store is just saved as closed.
        QVERIFY(shop->saveStoreProfile(profile({{"enabled", value}}))["ok"].toBool());
        QCOMPARE(shop->storeProfile()["enabled"].toBool(), false);
    }
}

// Only a full administrator login sees the bank fields. A login with a pending password change is
// treated like no login.
void TestShopStoreProfile::bankFieldsAreStoredProtectedAndShownToAdministratorOnly_data()
{
    QTest::addColumn<int>("login");
    QTest::addColumn<bool>("shown");
    QTest::newRow("administrator") << int(Login::SignedIn) << true;
    QTest::newRow("signed out") << int(Login::SignedOut) << false;
    QTest::newRow("password change pending") << int(Login::PasswordChangePending) << false;
}

void TestShopStoreProfile::bankFieldsAreStoredProtectedAndShownToAdministratorOnly()
{
    QFETCH(int, login);
    QFETCH(bool, shown);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    // Saved while the fixture's administrator is still signed in; the login under test takes over
    // further down.
    QVERIFY(shop->saveStoreProfile(profile({{"shebaNumber", "IR120123456789012345678901"}}))["ok"].toBool());
    for (const char *column : {"bank_name", "card_number", "card_holder", "sheba_number"}) {
        const QString stored = shop.scalar(QStringLiteral("SELECT %1 FROM shop_store_profile").arg(column)).toString();
        // All four columns must carry the prefix of the protected form, and the card's first
        // digits must not be readable in them.
        QVERIFY2(stored.startsWith("dpapi:v1:"), column);
        QVERIFY(!stored.contains("6037"));
    }
    // The log is searched for the same digits, since a value copied into the audit details would
    // get around the sealing.
    QVERIFY(!shop.scalar("SELECT group_concat(details_json) FROM shop_audit_logs").toString().contains("6037"));
    if (Login(login) == Login::SignedOut)
        shop.signOut();
    // Declared outside the block so that it lives until after storeProfile() has been called; the
    // service is given a plain pointer to it.
    std::unique_ptr<AuthManager> pending;
    if (Login(login) == Login::PasswordChangePending) {
        // A login object that still has to change its password, on the same database.
        auto settings = Platform::openUserSettings();
        // The flag is written and synced before the new AuthManager is built, so that the manager
        // finds it in the settings.
        settings->setValue("Security/LocalAccount/mustChangePassword", true);
        Platform::syncSettings(*settings);
        pending = std::make_unique<AuthManager>(nullptr, QStringLiteral("Initial-Pass-1"));
        // The account already exists, so the fixture operator's own password is used here and not
        // the initial one given to the constructor.
        QVERIFY(pending->authenticate(ShopFixture::kOperator, QStringLiteral("رمز-Own-2024")));
        QVERIFY(pending->mustChangePassword());
        shop->attachAuthManager(pending.get());
    }
    const QJsonObject answer = shop->storeProfile();
    // The store name is shown with every login; only the bank fields depend on it.
    QCOMPARE(answer["storeName"].toString(), QStringLiteral("کتاب‌فروشی"));
    QCOMPARE(answer["bankName"].toString(), shown ? QStringLiteral("بانک ملت") : QString());
    QCOMPARE(answer["cardNumber"].toString(), shown ? QStringLiteral("6037991234567890") : QString());
    QCOMPARE(answer["cardHolder"].toString(), shown ? QStringLiteral("علی رضایی") : QString());
    QCOMPARE(answer["shebaNumber"].toString(), shown ? QStringLiteral("IR120123456789012345678901") : QString());
    // The pending manager was declared after the shop and is destroyed before it, so the fixture's
    // own manager is attached again first.
    if (pending)
        shop->attachAuthManager(&shop.auth());
}

// Customers must see where to pay, so the storefront shows the card without a login, but only
// while the store is open. For the same signed-out caller, storeProfile() returns an empty card.
void TestShopStoreProfile::storefrontProfileShowsPaymentDetailsOfAnOpenStore()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    QVERIFY(shop->saveStoreProfile(profile())["ok"].toBool());
    shop.signOut();
    QCOMPARE(shop->storefrontProfile()["cardNumber"].toString(), QStringLiteral("6037991234567890"));
    QCOMPARE(shop->storefrontProfile()["cardHolder"].toString(), QStringLiteral("علی رضایی"));
    QCOMPARE(shop->storeProfile()["cardNumber"].toString(), QString());
    // Closes the store directly in the table, because the administrator has been signed out by
    // now.
    QVERIFY(shop.exec("UPDATE shop_store_profile SET is_enabled=0"));
    QCOMPARE(shop->storefrontProfile()["cardNumber"].toString(), QString());
    QCOMPARE(shop->storefrontProfile()["enabled"].toBool(), false);
}

void TestShopStoreProfile::emptyBankInputsClearTheDetails()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    QVERIFY(shop->saveStoreProfile(profile())["ok"].toBool());
    // The IBAN is already empty in profile(), so this save leaves all four bank fields empty. That
    // removes details which can be read; details which cannot be opened are kept, see
    // unreadableBankFieldsAreNamedAndKept().
    QVERIFY(shop->saveStoreProfile(profile({{"bankName", ""}, {"cardNumber", ""}, {"cardHolder", ""}}))["ok"].toBool());
    // An empty value is stored as empty text without the protected prefix, so the four joined
    // columns give nothing.
    QCOMPARE(shop.scalar("SELECT bank_name||card_number||card_holder||sheba_number FROM shop_store_profile").toString(),
             QString());
}

void TestShopStoreProfile::protectionFailureStoresNothing()
{
    ShopFixture shop;
    QVERIFY(shop.isReady());
    FakeDataProtection protection(shop.env().root() + "/fake.key");
    protection.failProtect = true;
    // The replacement is process-wide and points to a local object, so only the call under test
    // runs while it is in place.
    Platform::DataProtection::setInstance(&protection);
    const QString error = errorOf(shop->saveStoreProfile(profile()));
    // Dropped before the checks, because a failing QVERIFY2 returns at once and would leave the
    // pointer to a destroyed object behind.
    Platform::DataProtection::setInstance(nullptr);
    // The operator reads what failed, not only that it failed.
    QVERIFY2(error.startsWith(QStringLiteral("رمزنگاری اطلاعات بانکی ناموفق بود؛ تنظیمات ذخیره نشد. علت: ")),
             qPrintable(error));
    // The name is still that of a new shop: when the bank fields cannot be sealed, the whole save
    // is given up, including the fields that need no sealing.
    QCOMPARE(shop.scalar("SELECT store_name FROM shop_store_profile").toString(), QStringLiteral("فروشگاه من"));
}

// The first two rows have a key file of the wrong length, and the reason states how many bytes it
// has. The third has a key of usable length that does not open the stored values, which gives a
// different reason.
void TestShopStoreProfile::unreadableBankFieldsAreNamedAndKept_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("reason");
    QTest::newRow("key file emptied") << QByteArray() << QStringLiteral("فایل کلید حفاظت داده خراب است (0 بایت دارد");
    // The length is given explicitly because the data contains a zero byte. Without it the array
    // would end there, with 4 bytes instead of 10.
    QTest::newRow("key file garbled") << QByteArray("\x13\xf7\x02\x9c\x00\x81\x5e\xd0\x44\x7a", 10)
                                      << QStringLiteral("فایل کلید حفاظت داده خراب است (10 بایت دارد");
    QTest::newRow("key of another user")
        << QByteArray(32, '\x5a')
        << QStringLiteral("مقدار با کلید حفاظت داده این کاربر باز نمی‌شود");
}

// Bank fields sealed with a key that is not here any more are told apart from empty ones, and a
// save of the profile that leaves them empty keeps them as stored: the old key may come back.
void TestShopStoreProfile::unreadableBankFieldsAreNamedAndKept()
{
    QFETCH(QByteArray, key);
    QFETCH(QString, reason);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    QVERIFY(shop->saveStoreProfile(profile({{"shebaNumber", "IR120123456789012345678901"}}))["ok"].toBool());
    const QString columns = QStringLiteral("SELECT bank_name||'|'||card_number||'|'||card_holder||'|'||sheba_number "
                                           "FROM shop_store_profile");
    // Kept in sealed form, so the comparison at the end shows whether the columns were touched at
    // all.
    const QString sealed = shop.scalar(columns).toString();

    const QString keyPath = Platform::UserKeyDataProtection::defaultKeyPath();
    QFile keyFile(keyPath);
    QVERIFY(keyFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    keyFile.write(key);
    // Closing writes the buffered bytes out, which must happen before the new protection object
    // reads the file.
    keyFile.close();
    // A new start reads the key file afresh.
    Platform::UserKeyDataProtection restarted(keyPath);
    // Everything that should see the damaged key runs between here and the reset below. The checks
    // follow after it, so a failing one cannot leave the local object installed.
    Platform::DataProtection::setInstance(&restarted);
    const QJsonObject shown = shop->storeProfile();
    // All four bank inputs are empty, the IBAN through profile(). With readable fields this would
    // clear the details.
    const QJsonObject saved = shop->saveStoreProfile(
        profile({{"storeName", "نام تازه"}, {"bankName", ""}, {"cardNumber", ""}, {"cardHolder", ""}}));
    const QJsonObject afterSave = shop->storeProfile();
    Platform::DataProtection::setInstance(nullptr);

    QCOMPARE(shown["cardNumber"].toString(), QString());
    // The fields are listed by their JSON names in a fixed order, so the array is compared as a
    // whole.
    QCOMPARE(shown["unreadableBankFields"].toArray(),
             (QJsonArray{"bankName", "cardNumber", "cardHolder", "shebaNumber"}));
    const QString notice = shown["bankNotice"].toString();
    QVERIFY2(
        notice.startsWith(QStringLiteral(
            "اطلاعات حساب بانکی ذخیره‌شده در این سیستم خوانده نمی‌شود")),
        qPrintable(notice));
    QVERIFY2(notice.contains(reason), qPrintable(notice));
    // The notice gives the path of the key file as well as the reason, so the operator knows which
    // file to restore.
    QVERIFY2(notice.contains(keyPath), qPrintable(notice));

    QCOMPARE(errorOf(saved), QStringLiteral("<ok>"));
    QCOMPARE(shop.scalar("SELECT store_name FROM shop_store_profile").toString(), QStringLiteral("نام تازه"));
    // Exactly the same sealed text as before: the save took over the new store name but neither
    // cleared nor resealed the bank columns.
    QCOMPARE(shop.scalar(columns).toString(), sealed);
    // All four are still reported after the save, so keeping them does not hide the problem.
    QCOMPARE(afterSave["unreadableBankFields"].toArray().size(), 4);
}

// A threshold of -1 means none and is stored as NULL, while 0 is a real threshold. Both amounts
// may go up to 1000000000000 inclusive.
void TestShopStoreProfile::shippingPolicy_data()
{
    QTest::addColumn<qint64>("flat");
    QTest::addColumn<qint64>("threshold");
    QTest::addColumn<QString>("stored"); // empty: refused
    QTest::newRow("no threshold") << qint64(0) << qint64(-1) << "0|null";
    QTest::newRow("threshold zero") << qint64(50000) << qint64(0) << "50000|0";
    QTest::newRow("both at the bound") << qint64(1'000'000'000'000) << qint64(1'000'000'000'000)
                                       << "1000000000000|1000000000000";
    QTest::newRow("flat above the bound") << qint64(1'000'000'000'001) << qint64(-1) << "";
    QTest::newRow("threshold above the bound") << qint64(0) << qint64(1'000'000'000'001) << "";
    // -1 is the one negative value with a meaning, so -2 is refused, and so is a negative flat
    // amount below.
    QTest::newRow("threshold -2") << qint64(0) << qint64(-2) << "";
    QTest::newRow("flat -1") << qint64(-1) << qint64(-1) << "";
}

void TestShopStoreProfile::shippingPolicy()
{
    QFETCH(qint64, flat);
    QFETCH(qint64, threshold);
    QFETCH(QString, stored);
    ShopFixture shop;
    QVERIFY(shop.isReady());
    const QJsonObject answer = shop->saveShippingPolicy(flat, threshold);
    // A refused policy must leave no audit entry either.
    if (stored.isEmpty()) {
        QCOMPARE(errorOf(answer), QStringLiteral("مقادیر سیاست ارسال معتبر نیستند."));
        QCOMPARE(shop.scalar("SELECT COUNT(*) FROM shop_audit_logs").toInt(), 0);
        return;
    }
    QCOMPARE(Shop::toCompactJson(answer), QStringLiteral(R"({"id":1,"ok":true})"));
    // COALESCE makes a missing threshold visible as the word null; otherwise the whole joined text
    // would be NULL.
    QCOMPARE(shop.scalar("SELECT shipping_flat_amount||'|'||COALESCE(shipping_free_threshold,'null') "
                         "FROM shop_store_profile")
                 .toString(),
             stored);
    const QJsonObject profile = shop->storeProfile();
    QCOMPARE(profile["shippingFlatAmount"].toInteger(), flat);
    // For the first row this is the way back: -1 went in, NULL is stored, and -1 comes out again.
    // The audit details below also hold -1.
    QCOMPARE(profile["shippingFreeThreshold"].toInteger(), threshold);
    const QJsonObject details = shop->auditLog(1).first()["details"].toObject();
    QCOMPARE(details["freeThreshold"].toInteger(), threshold);
    QCOMPARE(details["flatAmount"].toInteger(), flat);
}

void TestShopStoreProfile::bankFieldForms_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("read");
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("plain text") << "بانک ملت"
                                << "بانک ملت";
    // The prefix is matched with its case. In capitals it is no prefix, so the text counts as
    // plain and comes back unchanged.
    QTest::newRow("prefix in capitals") << "DPAPI:V1:abc"
                                        << "DPAPI:V1:abc";
    // A protected value that cannot be opened reads as empty, here and in the damaged rows below.
    // The stored text itself is not handed out as if it were the bank detail.
    QTest::newRow("protected prefix alone") << "dpapi:v1:"
                                            << "";
    QTest::newRow("protected damaged base64") << "dpapi:v1:@@@"
                                              << "";
    // Values sealed in the older form still open, although protect() now writes the dpapi:v1:
    // form.
    QTest::newRow("older form") << sealLegacyBankField("6037991234567890") << "6037991234567890";
    QTest::newRow("older form, empty text") << sealLegacyBankField("") << "";
    // The base64 is valid, but the 27 bytes inside do not open as a sealed value, so the result is
    // empty.
    QTest::newRow("older form, 27 bytes")
        << QStringLiteral("enc:v1:") + QString::fromLatin1(QByteArray(27, 'x').toBase64()) << "";
    // The true argument asks for a damaged tag. The card number must then not come back, not even
    // in part.
    QTest::newRow("older form, tampered tag") << sealLegacyBankField("6037991234567890", true) << "";
}

void TestShopStoreProfile::bankFieldForms()
{
    QFETCH(QString, stored);
    QFETCH(QString, read);
    // The conversions are called directly and need no shop database, so a bare TestEnvironment is
    // enough.
    TestEnvironment env;
    QCOMPARE(Shop::BankFields::unprotect(stored), read);
    // Whatever form was read above, a new value is sealed in the current form and survives the way
    // back with its non-ASCII letters.
    const QString sealed = Shop::BankFields::protect(QStringLiteral("علی رضایی"));
    QVERIFY(sealed.startsWith("dpapi:v1:"));
    QCOMPARE(Shop::BankFields::unprotect(sealed), QStringLiteral("علی رضایی"));
    // Nothing is sealed for an empty value, so an empty column means that no detail is stored.
    QCOMPARE(Shop::BankFields::protect(QString()), QString());
}

void TestShopStoreProfile::asciiDigits()
{
    // The Persian and the Arabic digits are different code points and both become 0 to 9. Blanks
    // and letters pass through, so removing the blanks from a card number is a separate step.
    QCOMPARE(ShopService::toAsciiDigits(QStringLiteral("۰۱۲۳۴۵۶۷۸۹ ٠١٢٣٤٥٦٧٨٩ x9")),
             QStringLiteral("0123456789 0123456789 x9"));
}

// The moc output is included below because the class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestShopStoreProfile)
#include "tst_shopstoreprofile.moc"
