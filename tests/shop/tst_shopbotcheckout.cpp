/*
 * Plays a customer against the shop bot through a fake Bot API server and checks the answers it
 * receives, the rows in the database and the receipt files on disk. A test types, presses or sends
 * a photo through the harness, waits for the n-th message of the chat and compares its text;
 * operator steps are called on the shop service, whose signals the bot turns into notices. Message
 * numbers run from 1 within a chat and count every answer since the harness was built, so one
 * answer more or less shifts all later numbers of that test. The expected texts carry Persian
 * digits, because the bot converts them before sending.
 */
#include "shop/payments.h"
#include "shopbotharness.h"
#include "support/botapi/logcapture.h"
#include "support/database/databasefixtures.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QSignalSpy>

namespace {

// A complete form of six parts: name, mobile number, province, city, postal code and street
// address.
const QString kForm = QStringLiteral("مریم کاظمی | 09120000000 | تهران | تهران | 1234567890 | خیابان آزادی، پلاک ۱");
// The answer when the card details fail the check at checkout. No order is placed then, unlike
// when the details disappear after the address prompt.
const QString kBankIncomplete =
    QStringLiteral("در حال حاضر اطلاعات کارت\u200cبه\u200cکارت فروشگاه تکمیل نشده است. لطفاً بعداً دوباره تلاش کنید.");
// The answer to a form of fewer than six parts, whatever the text was, a greeting or a command
// included.
const QString kTooShort =
    QStringLiteral("اطلاعات ارسال کامل نیست. لطفاً دقیقاً با این قالب بفرستید:\n"
                   "نام و نام خانوادگی | شماره موبایل | استان | شهر | کد پستی | نشانی کامل\n\n"
                   "مثال: علی رضایی | ۰۹۱۲۰۰۰۰۰۰۰ | خوزستان | اهواز | ۶۱۳XXXXXXXX | خیابان نمونه، پلاک ۱۰");
// The answer when there are enough parts but one of them is blank.
const QString kPartEmpty =
    QStringLiteral("همه فیلدهای نشانی الزامی هستند. اطلاعات را دوباره با جداکننده | ارسال کنید.");
// A receipt photo gets two answers: this one at once, and after the download either the next one
// or a refusal.
const QString kReceived = QStringLiteral("📥 تصویر رسید دریافت شد؛ در حال ذخیره و بررسی فایل هستم.");
const QString kRecorded = QStringLiteral(
    "✅ تصویر رسید با موفقیت ثبت شد.\nوضعیت: در انتظار بررسی مدیر فروشگاه\nپس از تأیید مدیر، نتیجه سفارش اعلام می\u200cشود.");

// Encodes a real picture, so the bot's check of the content has something to decode. Format and
// size are parameters because the refusal tests need an unsupported format and an excessive
// height.
QByteArray imageBytes(const char *format, int width = 64, int height = 48)
{
    QImage image(width, height, QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, so it is filled to make the bytes the same on every
    // run.
    image.fill(Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The payment instructions as the service receives them: digits in Persian but in the order
// number and the Sheba number, which the customer types back; the amount as given.
QString instructions(const QString &orderNumber, const QString &amount, bool sheba = true)
{
    // The digits are converted first and the amount is put in afterwards, so the amount stays
    // exactly as the caller wrote it. The order number and the Sheba number stand between
    // backticks and keep their Latin digits; the card number has none and turns Persian.
    return RiriroVez::normalizeDigits(
               QStringLiteral(
                   "✅ سفارش شما ثبت شد.\nشماره سفارش: `%1`\nمبلغ قابل پرداخت: {amount}\n\n🏦 اطلاعات واریز فروشگاه\n"
                   "بانک: بانک ملت\nشماره کارت: 6037991234567890\nصاحب کارت: علی رضایی")
                   .arg(orderNumber) +
               (sheba ? QStringLiteral("\nشماره شبا: `IR120120000000001234567890`") : QString()) +
               QStringLiteral(
                   "\n\nپس از واریز، تصویر واضح رسید را همین\u200cجا به\u200cصورت عکس ارسال کنید. رسید پس از ثبت، "
                   "برای بررسی مدیر فروشگاه ارسال می\u200cشود. تا زمان تأیید مدیر، سفارش پرداخت\u200cشده محسوب "
                   "نمی\u200cشود."))
        .replace(QStringLiteral("{amount}"), amount);
}

QStringList receiptFiles()
{
    // A folder that does not exist gives an empty list, so "no receipt stored" holds whether or
    // not the folder was ever created.
    return QDir(Shop::Payments::receiptFolder()).entryList(QDir::Files);
}

// True only when the lookup succeeded and found the message; a database error reads as not
// recorded. The tests use it to show that the shop left a message to the ordinary handling.
bool recordedByModeration(ShopBotHarness &h, const QString &messageId)
{
    const Result<bool> recorded = h.shop.db().messageRecorded(ShopBotHarness::kChat, messageId);
    return recorded.ok() && recorded.value();
}

// A customer with an order placed through the bot and its payment request open; the order id.
qint64 orderAwaitingReceipt(ShopBotHarness &h, const QString &customer, const QString &chat)
{
    // The customer's id in the product code keeps codes apart when one test calls this for several
    // customers. The product is digital, so checkout asks for no address and answers with the
    // payment instructions directly.
    const qint64 product = h.shop.addSellable(QStringLiteral("DIG-") + customer, 0, 5000, "digital");
    if (!h.shop->addToCart(customer, QString(), int(product), 1)["ok"].toBool())
        return 0;
    // Counted before the press, so the wait below is for the answer to this checkout and not for
    // an earlier message in the chat.
    const int before = int(h.sent(chat).size());
    h.press(QStringLiteral("shop:checkout"), QStringLiteral("✅ ثبت سفارش"), customer, chat);
    h.waitForMessages(before + 1, chat);
    // Finds the order by customer alone, which holds while each customer has one order. Without an
    // order the result is 0, which the callers check for.
    return h.shop
        .scalar("SELECT o.id FROM shop_orders o JOIN shop_customers c ON c.id=o.customer_id "
                "WHERE c.rubika_user_id=?",
                {customer})
        .toLongLong();
}

} // namespace

class TestShopBotCheckout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { applyKorvaneApplicationNames(); }
    // Runs before each test and each data row. The receipt folder is looked up without a harness,
    // so files left by one test would otherwise be counted by the next.
    void init() { QDir(Shop::Payments::receiptFolder()).removeRecursively(); }
    void purchaseEndToEnd();
    void physicalOrderToItsEnd();
    void addressForms_data();
    void addressForms();
    void addressStateAcrossScreens();
    void bankDetailsIncomplete_data();
    void bankDetailsIncomplete();
    void repeatedCheckoutPlacesOneOrderAndOnePayment();
    void orderWithoutAmountGetsNoPayment();
    void receiptRefusals_data();
    void receiptRefusals();
    void sameFileFromTwoCustomers();
    void photoWithoutPaymentIsNoReceipt();
    void receiptPhotoWaitsForAWorkersWriteLock();
    void operatorNotices();
    void noticesKeepTheirCodes_data();
    void noticesKeepTheirCodes();
    void libraryScreens();
};

// The cart mixes a physical product with a digital one, so a single purchase passes through the
// address form, the receipt, the fulfilment notices and the library. The answers are numbered 1 to
// 19 throughout.
void TestShopBotCheckout::purchaseEndToEnd()
{
    ShopBotHarness h;
    // The signal carries the receipt's id, which the test later hands to the operator's review.
    QSignalSpy receipts(&h.shop.shop(), &ShopService::newReceiptDetected);
    const qint64 shoes = h.shop.addCategory("shoes");
    const qint64 shoe = h.shop.addPublishedProduct("SHOE", {{"categoryId", shoes}, {"priceAmount", 250000}});
    const qint64 size42 = h.shop.addVariant(shoe, "SHOE-42", 2);
    const qint64 course = h.shop.addSellable("COURSE", 0, 90000, "digital");
    QVERIFY(h.shop
                ->saveDigitalDeliveryItems(int(course), QJsonArray{QJsonObject{{"contentType", "video"},
                                                                               {"title", QStringLiteral("جلسه اول")},
                                                                               {"url", "https://example.org/1"}}})["ok"]
                .toBool());

    // Each screen arrives before the customer answers it.
    h.type(QStringLiteral("/start"));
    h.waitForMessages(1);
    h.type(QStringLiteral("🗂 دسته\u200cبندی\u200cها"));
    h.waitForMessages(2);
    h.press(QStringLiteral("shop:category:%1").arg(shoes), QStringLiteral("دسته shoes"));
    h.waitForMessages(3);
    h.press(QStringLiteral("shop:product:%1").arg(shoe));
    // The label shows the code with Persian digits, SHOE-۴۲, while the button's id keeps Latin
    // ones, because it comes back to the bot and has to be read as numbers.
    QCOMPARE(ShopBotHarness::keypad(h.waitForMessages(4)).first(),
             QStringLiteral("➕ تنوع SHOE-۴۲ | ۲۵۰٬۰۰۰ ریال=shop:add:%1:%2").arg(shoe).arg(size42));
    h.press(QStringLiteral("shop:add:%1:%2").arg(shoe).arg(size42));
    h.waitForMessages(5);
    h.press(QStringLiteral("shop:products"));
    h.waitForMessages(6);
    h.press(QStringLiteral("shop:add:%1").arg(course));
    h.waitForMessages(7);
    h.type(QStringLiteral("🛒 سبد خرید"));
    // 250000 for the shoe and 90000 for the course make 340000, the same amount the payment
    // instructions must name below.
    QCOMPARE(
        h.waitForMessages(8).value("text").toString(),
        QStringLiteral(
            "🛒 سبد خرید شما\n\n• محصول SHOE (تنوع SHOE-۴۲) × ۱ — ۲۵۰٬۰۰۰ ریال\n"
            "• محصول COURSE × ۱ — ۹۰٬۰۰۰ ریال\n\nمجموع: ۳۴۰٬۰۰۰ ریال"));

    h.type(QStringLiteral("✅ ثبت سفارش"));
    QCOMPARE(h.waitForMessages(9).value("text").toString(),
             QStringLiteral("📍 برای ارسال کالا، لطفاً اطلاعات را در یک پیام و دقیقاً با این قالب بفرستید:\n\n"
                            "نام و نام خانوادگی | شماره موبایل | استان | شهر | کد پستی | نشانی کامل\n\n"
                            "مثال: علی رضایی | ۰۹۱۲۰۰۰۰۰۰۰ | خوزستان | اهواز | ۶۱۳XXXXXXXX | خیابان نمونه، پلاک ۱۰\n\n"
                            "اطلاعات در پایگاه داده محلی همین برنامه ذخیره می\u200cشود."));
    // Index 8 is the ninth message, the address prompt. It carries no keypad, as the answer to it
    // is typed.
    QVERIFY(!h.sent().at(8).contains("chat_keypad"));
    h.type(kForm);
    const QJsonObject placed = h.waitForMessages(10);
    const QString orderNumber = h.shop.scalar("SELECT order_number FROM shop_orders").toString();
    QCOMPARE(placed.value("text").toString(), instructions(orderNumber, QStringLiteral("۳۴۰٬۰۰۰ ریال")));
    QVERIFY(placed.value("text").toString().contains(QStringLiteral("شماره کارت: ۶۰۳۷۹۹۱۲۳۴۵۶۷۸۹۰")));
    QVERIFY(!placed.contains("chat_keypad"));
    // The order's key is made of the customer and the cart, so checking out the same cart again
    // finds the existing order instead of placing another.
    QCOMPARE(h.shop.scalar("SELECT idempotency_key FROM shop_orders").toString(),
             QStringLiteral("rubika:%1:cart:%2")
                 .arg(ShopBotHarness::kCustomer, h.shop.scalar("SELECT id FROM shop_carts").toString()));
    const qint64 orderId = h.shop.scalar("SELECT id FROM shop_orders").toLongLong();
    // The payment's key is made of the order id in the same way: one order, one payment request.
    QCOMPARE(h.shop.scalar("SELECT idempotency_key FROM shop_payments").toString(),
             QStringLiteral("rubika-manual-order-%1").arg(orderId));

    // The receipt photo, served by the service's file address.
    h.server.setFile("receipt-photo-1", imageBytes("PNG"));
    h.sendPhoto("receipt-photo-1");
    // The first answer is sent before the download, the second once the file and its row are
    // stored, so they come in this order.
    QCOMPARE(h.waitForMessages(11).value("text").toString(), kReceived);
    QCOMPARE(h.waitForMessages(12).value("text").toString(), kRecorded);
    QCOMPARE(h.server.lastRequest("getFile").json.value("file_id").toString(), QStringLiteral("receipt-photo-1"));
    QCOMPARE(receipts.size(), 1);
    const QString key = h.shop.scalar("SELECT storage_key FROM shop_payment_receipts").toString();
    // The stored name is 32 hex digits plus an extension that follows the content: the photo was
    // sent under the name receipt.jpg, but its bytes are PNG.
    QVERIFY2(QRegularExpression("^[0-9a-f]{32}\\.png$").match(key).hasMatch(), qPrintable(key));
    QCOMPARE(receiptFiles(), QStringList{key});
    // One line in the bot log for one receipt, naming the same id the signal carried.
    QCOMPARE(h.logs.filter("SHOP_PAYMENT: ").size(), 1);
    QCOMPARE(h.logs.filter("SHOP_PAYMENT: ").first(),
             QStringLiteral("SHOP_PAYMENT: رسید پرداخت به\u200cصورت محلی و خصوصی ذخیره شد؛ شناسه رسید: %1")
                 .arg(receipts.first().first().toLongLong()));

    // The operator approves; the customer hears of it and of each fulfilment step.
    QVERIFY(
        h.shop->reviewManualReceipt(int(receipts.first().first().toLongLong()), "approved", "local-store-owner")["ok"]
            .toBool());
    // The approval notice puts the order number between backticks, so the conversion leaves its
    // digits alone.
    QCOMPARE(h.waitForMessages(13).value("text").toString(),
             RiriroVez::normalizeDigits(
                 QStringLiteral("✅ پرداخت سفارش %1 توسط فروشگاه تأیید شد.\n\nاگر سفارش شما محصول دیجیتال "
                                "داشته باشد، محتوای آن از بخش «کتابخانه من» در منوی فروشگاه همیشه در "
                                "دسترس شما خواهد بود.")
                     .arg(QLatin1Char('`') + orderNumber + QLatin1Char('`'))));
    QVERIFY(h.shop->setOrderFulfillmentStep(int(orderId), "received", true)["ok"].toBool());
    QCOMPARE(h.waitForMessages(14).value("text").toString(),
             RiriroVez::normalizeDigits(
                 QStringLiteral("📦 به\u200cروزرسانی سفارش `%1`\nمرحله «دریافت سفارش» با موفقیت انجام شد.")
                     .arg(orderNumber)));
    // Taking a step back is told to the customer too, with a text of its own.
    QVERIFY(h.shop->setOrderFulfillmentStep(int(orderId), "received", false)["ok"].toBool());
    QCOMPARE(
        h.waitForMessages(15).value("text").toString(),
        RiriroVez::normalizeDigits(
            QStringLiteral(
                "ℹ️ وضعیت سفارش `%1`\nمرحله «دریافت سفارش» از حالت تکمیل خارج شد.")
                .arg(orderNumber)));

    // The digital purchase is in the library.
    h.press(QStringLiteral("shop:library"), QStringLiteral("📚 کتابخانه من"));
    const QJsonObject library = h.waitForMessages(16);
    QCOMPARE(library.value("text").toString(),
             RiriroVez::normalizeDigits(
                 QStringLiteral("📚 کتابخانه محتوای دیجیتال شما\n\n• محصول COURSE | سفارش `%1` | 1 منبع\n")
                     .arg(orderNumber)));
    // The library's buttons carry the id of the order item, not of the product, so it is read from
    // the order's digital line.
    const qint64 item =
        h.shop.scalar("SELECT id FROM shop_order_items WHERE product_type_snapshot='digital'").toLongLong();
    QCOMPARE(ShopBotHarness::keypad(library),
             QStringList({QStringLiteral("📂 محصول COURSE=shop:library:item:%1").arg(item),
                          QStringLiteral("⬅️ بازگشت به فروشگاه=shop:home")}));
    h.press(QStringLiteral("shop:library:item:%1").arg(item));
    // Opening an item sends three messages here, 17 to 19: a heading, the single content and a
    // closing line.
    h.waitForMessages(19);
    // Skips the first 16 messages. The client may send the rest side by side, so both lists are
    // sorted and only their contents are compared.
    QStringList contents = h.texts().mid(16);
    contents.sort();
    QStringList expected{QStringLiteral("📚 منابع این محصول (دسترسی متعلق به حساب کاربری شماست):"),
                         QStringLiteral("۱. 🎬 ویدئو\nجلسه اول\n\n\nhttps://example.org/1"),
                         QStringLiteral("برای مراجعه دوباره، از «کتابخانه من» در منوی فروشگاه استفاده کنید.")};
    expected.sort();
    QCOMPARE(contents, expected);
}

// A shipped order as the customer follows it: each step once, the carrier and the tracking
// code, the completion and the refund, with the order number as the shop wrote it.
void TestShopBotCheckout::physicalOrderToItsEnd()
{
    ShopBotHarness h;
    QSignalSpy receipts(&h.shop.shop(), &ShopService::newReceiptDetected);
    // A physical product, so message 1 is the address prompt, 2 the payment instructions, and 3
    // and 4 the two answers to the photo.
    const qint64 lamp = h.shop.addSellable(QStringLiteral("LAMP"), 3, 250000);
    QVERIFY(h.shop->addToCart(ShopBotHarness::kCustomer, QString(), int(lamp), 1)["ok"].toBool());
    h.type(QStringLiteral("✅ ثبت سفارش"));
    h.waitForMessages(1);
    h.type(kForm);
    h.waitForMessages(2);
    h.server.setFile("photo", imageBytes("PNG"));
    h.sendPhoto("photo");
    h.waitForMessages(4);
    QCOMPARE(receipts.size(), 1);
    const qint64 orderId = h.shop.scalar("SELECT id FROM shop_orders").toLongLong();
    const QString orderNumber = h.shop.scalar("SELECT order_number FROM shop_orders").toString();
    // The number mixes Latin letters and digits: the customer must read those very digits.
    QVERIFY2(QRegularExpression("^[A-Z]+-[0-9A-F]+-[0-9A-Z]+$").match(orderNumber).hasMatch(), qPrintable(orderNumber));
    // The number is found letter for letter, which would fail had its digits been turned Persian
    // like those around it.
    QVERIFY(h.texts().at(1).contains(orderNumber));

    // Each notice is awaited before the next action: the client sends several at once, so the
    // service may receive them in another order.
    int told = 4;
    // Advances the counter first, so the first call waits for message 5. Approval, four steps,
    // shipment, completion and refund bring it to 12, which must equal the number of messages sent
    // by the end.
    const auto next = [&h, &told] { return h.waitForMessages(++told).value("text").toString(); };
    QVERIFY(
        h.shop->reviewManualReceipt(int(receipts.first().first().toLongLong()), "approved", "local-store-owner")["ok"]
            .toBool());
    QCOMPARE(next(), RiriroVez::normalizeDigits(
                         QStringLiteral("✅ پرداخت سفارش `%1` توسط فروشگاه تأیید شد.\n\nاگر سفارش شما محصول "
                                        "دیجیتال داشته باشد، محتوای آن از بخش «کتابخانه من» در منوی فروشگاه "
                                        "همیشه در دسترس شما خواهد بود.")
                             .arg(orderNumber)));
    // Moving the order to processing sends the customer nothing; a message here would be taken for
    // the first step's notice and fail the comparison below.
    QVERIFY(h.shop->updateOrderFulfillment(int(orderId), "processing")["ok"].toBool());
    const QString step = QStringLiteral("📦 به\u200cروزرسانی سفارش `%1`\nمرحله «%2» با موفقیت انجام شد.");
    const QStringList titles{QStringLiteral("دریافت سفارش"), QStringLiteral("آماده\u200cسازی کالا"),
                             QStringLiteral("کنترل و بررسی کالا"), QStringLiteral("بسته\u200cبندی سفارش")};
    const QStringList keys{"received", "preparing", "quality_check", "packaging"};
    for (int i = 0; i < keys.size(); ++i) {
        QVERIFY(h.shop->setOrderFulfillmentStep(int(orderId), keys.at(i), true)["ok"].toBool());
        QCOMPARE(next(), step.arg(orderNumber, titles.at(i)));
    }
    QVERIFY(
        h.shop->registerShipment(int(orderId), QStringLiteral("پست"), QStringLiteral("1234567890123"))["ok"].toBool());
    // Handing the parcel over gives one notice, with the carrier and the tracking code; the
    // tracking code stands between backticks and keeps its digits.
    QCOMPARE(next(), QStringLiteral("🚚 سفارش `%1` به شرکت حمل\u200cونقل تحویل داده شد.\nشرکت حمل\u200cونقل: "
                                    "پست\nکد رهگیری: `1234567890123`")
                         .arg(orderNumber));
    QVERIFY(h.shop->updateOrderFulfillment(int(orderId), "completed")["ok"].toBool());
    QCOMPARE(next(), QStringLiteral("✅ سفارش `%1` تکمیل شد. از خرید شما سپاس\u200cگزاریم.").arg(orderNumber));
    const qint64 payment = h.shop.scalar("SELECT id FROM shop_payments").toLongLong();
    // Refunds the whole price of the lamp. Neither the request nor the approval is told to the
    // customer.
    const QJsonObject refund = h.shop->requestRefund(int(payment), 250000, QStringLiteral("کالا آسیب دیده بود"));
    QVERIFY(refund["ok"].toBool());
    QVERIFY(h.shop->reviewRefund(refund["id"].toInt(), "approved", "local-store-owner")["ok"].toBool());
    // Only this step, with the transaction's reference, brings the refund notice.
    QVERIFY(h.shop->reviewRefund(refund["id"].toInt(), "processed", "local-store-owner", QStringLiteral("TX-77"))["ok"]
                .toBool());
    QCOMPARE(next(), QStringLiteral("💳 مبلغ ۲۵۰٬۰۰۰ ریال از سفارش `%1` به شما بازپرداخت شد.\nشناسه تراکنش: `TX-77`")
                         .arg(orderNumber));
    // One message for each: nothing told twice.
    QCOMPARE(h.sent().size(), told);
}

// Each row is a typed form with the answer it must get and, where an order is placed, the name and
// street stored with it.
void TestShopBotCheckout::addressForms_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("answer"); // "<placed>" for the payment instructions
    QTest::addColumn<QString>("recipient");
    QTest::addColumn<QString>("street");
    QTest::newRow("five parts") << "a | b | c | d | e" << kTooShort << ""
                                << "";
    // The trailing separator makes a seventh part. There are parts enough, but the last one is
    // blank, so the answer is about an empty field and not about a short form.
    QTest::newRow("seventh part empty") << "a | b | c | d | e | f |" << kPartEmpty << ""
                                        << "";
    QTest::newRow("inner part empty") << "a |  | c | d | e | f" << kPartEmpty << ""
                                      << "";
    // Parts beyond the sixth belong to the street address: they are trimmed and joined again with
    // the separator, so a street containing one is not cut short. The name loses its outer spaces.
    QTest::newRow("seven parts") << QStringLiteral(" مریم | 0912 | تهران | تهران | 123 | خیابان یک | واحد ۴ ")
                                 << "<placed>" << QStringLiteral("مریم") << QStringLiteral("خیابان یک|واحد ۴");
    // A name of 150 characters is cut to 120 and the order still goes through.
    QTest::newRow("name of 150") << QString(150, QChar(u'ن')) + QStringLiteral(" | 0912 | تهران | تهران | 123 | خیابان")
                                 << "<placed>" << QString(120, QChar(u'ن')) << QStringLiteral("خیابان");
}

// Sends one form after the address prompt and follows it to the answer, the waiting state and the
// stored address.
void TestShopBotCheckout::addressForms()
{
    QFETCH(QString, form);
    QFETCH(QString, answer);
    QFETCH(QString, recipient);
    QFETCH(QString, street);
    ShopBotHarness h;
    QVERIFY(
        h.shop->addToCart(ShopBotHarness::kCustomer, QString(), int(h.shop.addSellable("BOX", 5)), 1)["ok"].toBool());
    h.press(QStringLiteral("shop:checkout"));
    h.waitForMessages(1);
    h.type(form);
    const QString text = h.waitForMessages(2).value("text").toString();
    const bool placed = answer == QLatin1String("<placed>");
    if (placed)
        QVERIFY2(text.startsWith(QStringLiteral("✅ سفارش شما ثبت شد.")), qPrintable(text));
    else
        QCOMPARE(text, answer);
    // A refused form leaves the bot waiting, so the customer can simply send it again; an accepted
    // one ends the wait.
    QCOMPARE(h.shopBot().isAwaitingAddress(ShopBotHarness::kCustomer), !placed);
    QCOMPARE(h.shop.scalar("SELECT COUNT(*) FROM shop_orders").toInt(), placed ? 1 : 0);
    if (placed) {
        // The address is kept as JSON in the order itself, which is where the trimmed and joined
        // parts show.
        const QJsonObject address =
            QJsonDocument::fromJson(h.shop.scalar("SELECT address_snapshot_json FROM shop_orders").toByteArray())
                .object();
        QCOMPARE(address.value("recipientName").toString(), recipient);
        QCOMPARE(address.value("addressText").toString(), street);
    }
}

// Follows the wait for an address through other screens, a digital order, an accepted form and a
// restart. The wait survives the first two, ends with the third and is lost with the fourth.
void TestShopBotCheckout::addressStateAcrossScreens()
{
    ShopBotHarness h;
    const qint64 box = h.shop.addSellable("BOX", 5);
    const qint64 ebook = h.shop.addSellable("EBOOK", 0, 3000, "digital");
    QVERIFY(h.shop->addToCart(ShopBotHarness::kCustomer, QString(), int(box), 1)["ok"].toBool());
    h.press(QStringLiteral("shop:checkout"));
    h.waitForMessages(1);
    // Typed, even a command, it is read as the form; pressed, a button works as usual.
    h.type(QStringLiteral("/start"));
    QCOMPARE(h.waitForMessages(2).value("text").toString(), kTooShort);
    // A press also carries a text, but its button id decides, so it opens the cart even while
    // typed text is read as a form.
    h.press(QStringLiteral("shop:cart"), QStringLiteral("🛒 سبد خرید"));
    QVERIFY(h.waitForMessages(3).value("text").toString().startsWith(QStringLiteral("🛒 سبد خرید شما")));
    QVERIFY(h.shopBot().isAwaitingAddress(ShopBotHarness::kCustomer));

    // The cart turned digital-only: the order is placed at once, and the sender still awaits.
    const qint64 line = h.shop->cart(ShopBotHarness::kCustomer)["items"].toArray().at(0).toObject()["id"].toInteger();
    h.press(QStringLiteral("shop:remove:%1").arg(line));
    h.waitForMessages(4);
    h.press(QStringLiteral("shop:add:%1").arg(ebook));
    h.waitForMessages(5);
    h.press(QStringLiteral("shop:checkout"));
    QVERIFY(h.waitForMessages(6).value("text").toString().startsWith(QStringLiteral("✅ سفارش شما ثبت شد.")));
    QVERIFY(h.shopBot().isAwaitingAddress(ShopBotHarness::kCustomer));
    // The digital order did not end the wait for the box's address, so even a greeting is still
    // measured as a form.
    h.type(QStringLiteral("سلام"));
    QCOMPARE(h.waitForMessages(7).value("text").toString(), kTooShort);

    // Prompted, then the store's card details were removed: the form still places the order,
    // without a payment request.
    QVERIFY(h.shop->addToCart(ShopBotHarness::kCustomer, QString(), int(box), 1)["ok"].toBool());
    // The card details are complete when the prompt goes out; they are blanked only after it,
    // which leaves the form to meet the gap.
    h.press(QStringLiteral("shop:checkout"));
    h.waitForMessages(8);
    QVERIFY(h.shop.exec("UPDATE shop_store_profile SET card_number=''"));
    h.type(kForm);
    QCOMPARE(
        h.waitForMessages(9).value("text").toString(),
        QStringLiteral("اطلاعات کارت\u200cبه\u200cکارت فروشگاه کامل نیست. فروشنده باید نام بانک، شماره کارت و نام صاحب "
                       "کارت را در تنظیمات فروشگاه ثبت کند. سفارش شما ایجاد شده اما هنوز درخواست پرداخت ساخته "
                       "نشده است."));
    // Two orders, the digital one and the box, but a single payment, which is the digital one's.
    QCOMPARE(h.shop.scalar("SELECT COUNT(*) FROM shop_orders").toInt(), 2);
    QCOMPARE(h.shop.scalar("SELECT COUNT(*) FROM shop_payments").toInt(), 1);
    // The wait ends with the accepted form even though no payment request could be made.
    QVERIFY(!h.shopBot().isAwaitingAddress(ShopBotHarness::kCustomer));

    // After a restart nobody awaits an address: a typed form is not the shop's.
    QVERIFY(h.openStore());
    QVERIFY(h.shop->addToCart(ShopBotHarness::kCustomer, QString(), int(box), 1)["ok"].toBool());
    h.press(QStringLiteral("shop:checkout"));
    h.waitForMessages(10);
    // The wait lives in the handler's memory and not in the database, so a new session does not
    // know of it.
    h.restartHandler();
    const QString form = h.type(kForm);
    // The form is handled as an ordinary message, and the number of orders stays at two.
    QVERIFY(recordedByModeration(h, form));
    QCOMPARE(h.shop.scalar("SELECT COUNT(*) FROM shop_orders").toInt(), 2);
}

// The card number passes when 16 characters are left after trimming the outer spaces, whatever
// those characters are. Inner spaces count: "6037 9912 3456 7890" has 19. "6037-9912-345678" has
// 16 and sells. A bank name of blanks counts as missing.
void TestShopBotCheckout::bankDetailsIncomplete_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("sells");
    QTest::newRow("card of 15") << "card_number"
                                << "603799123456789" << false;
    QTest::newRow("card of 17") << "card_number"
                                << "60379912345678901" << false;
    QTest::newRow("card with spaces inside") << "card_number"
                                             << "6037 9912 3456 7890" << false;
    QTest::newRow("card of 16 other characters") << "card_number"
                                                 << "6037-9912-345678" << true;
    QTest::newRow("card with spaces around") << "card_number"
                                             << "  6037991234567890 " << true;
    QTest::newRow("no bank name") << "bank_name"
                                  << "  " << false;
    QTest::newRow("no card holder") << "card_holder"
                                    << "" << false;
}

// Changes one column of an otherwise complete profile, then checks out a digital cart, so the
// details are judged without an address step in between.
void TestShopBotCheckout::bankDetailsIncomplete()
{
    QFETCH(QString, column);
    QFETCH(QString, value);
    QFETCH(bool, sells);
    ShopBotHarness h;
    QVERIFY(h.shop
                ->addToCart(ShopBotHarness::kCustomer, QString(), int(h.shop.addSellable("EBOOK", 0, 3000, "digital")),
                            1)["ok"]
                .toBool());
    // Stored as an older build left it: in the clear.
    QVERIFY(h.shop.exec(QStringLiteral("UPDATE shop_store_profile SET %1=?").arg(column), {value}));
    h.press(QStringLiteral("shop:checkout"));
    const QString text = h.waitForMessages(1).value("text").toString();
    if (sells)
        QVERIFY2(text.startsWith(QStringLiteral("✅ سفارش شما ثبت شد.")), qPrintable(text));
    else
        QCOMPARE(text, kBankIncomplete);
    // The details are checked before anything is written: a refused checkout leaves no order
    // behind.
    QCOMPARE(h.shop.scalar("SELECT COUNT(*) FROM shop_orders").toInt(), sells ? 1 : 0);
}

void TestShopBotCheckout::repeatedCheckoutPlacesOneOrderAndOnePayment()
{
    // Nobody is signed in: the open store sells and gives its card details all the same.
    ShopBotHarness h;
    QVERIFY(h.shop
                ->addToCart(ShopBotHarness::kCustomer, QString(), int(h.shop.addSellable("EBOOK", 0, 3000, "digital")),
                            1)["ok"]
                .toBool());
    // Without a Sheba number its line is left out of the instructions, hence the false passed
    // below. The profile is saved before the operator signs out.
    QVERIFY(h.openStore({{"shebaNumber", ""}}));
    h.shop.signOut();
    h.press(QStringLiteral("shop:checkout"));
    // The press returns once the update has been handled, so the order is already stored when its
    // number is read.
    const QString orderNumber = h.shop.scalar("SELECT order_number FROM shop_orders").toString();
    const QString first = instructions(orderNumber, QStringLiteral("۳٬۰۰۰ ریال"), false);
    QCOMPARE(h.waitForMessages(1).value("text").toString(), first);
    h.press(QStringLiteral("shop:checkout"));
    // The first checkout closed the cart, so the second press finds nothing to order.
    QCOMPARE(h.waitForMessages(2).value("text").toString(), QStringLiteral("سبد خرید شما خالی است."));

    // The same cart once more (a second copy of the program saw it still open): the order and
    // its payment are found again by their keys, and the same details are shown.
    QVERIFY(h.shop.exec("UPDATE shop_carts SET status='active'"));
    h.press(QStringLiteral("shop:checkout"));
    QCOMPARE(h.waitForMessages(3).value("text").toString(), first);
    QCOMPARE(h.shop.scalar("SELECT COUNT(*) FROM shop_orders").toInt(), 1);
    QCOMPARE(h.shop.scalar("SELECT COUNT(*) FROM shop_payments").toInt(), 1);
    // A digital product has no stock to hold, so neither checkout reserved any.
    QCOMPARE(h.shop.scalar("SELECT COUNT(*) FROM shop_stock_reservations").toInt(), 0);
}

// A product priced 0 can be ordered, but the payment request for it is refused. The customer is
// told both, and the order remains without a payment.
void TestShopBotCheckout::orderWithoutAmountGetsNoPayment()
{
    ShopBotHarness h;
    QVERIFY(
        h.shop
            ->addToCart(ShopBotHarness::kCustomer, QString(), int(h.shop.addSellable("FREE", 0, 0, "digital")), 1)["ok"]
            .toBool());
    h.press(QStringLiteral("shop:checkout"));
    QCOMPARE(
        h.waitForMessages(1).value("text").toString(),
        QStringLiteral("سفارش ثبت شد، اما ایجاد درخواست پرداخت ناموفق بود: این سفارش در وضعیت مجاز برای پرداخت نیست."));
    QCOMPARE(h.shop.scalar("SELECT COUNT(*) FROM shop_orders").toInt(), 1);
    QCOMPARE(h.shop.scalar("SELECT COUNT(*) FROM shop_payments").toInt(), 0);
}

// The first column names what goes wrong and is turned into the server's behaviour in the test;
// the second is the text the customer gets.
void TestShopBotCheckout::receiptRefusals_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("answer");
    QTest::newRow("bmp photo") << "bmp"
                               << QStringLiteral("فرمت تصویر رسید پشتیبانی نمی\u200cشود. لطفاً JPG یا PNG ارسال کنید.");
    QTest::newRow("not an image")
        << "text"
        << QStringLiteral("فایل ارسالی تصویر معتبر نیست. لطفاً رسید را به\u200cصورت عکس JPG یا PNG ارسال کنید.");
    // The picture is 2 by 10001 pixels, tiny as a file, so it is the height that gets it refused
    // and not the size in bytes.
    QTest::newRow("image too tall") << "tall"
                                    << QStringLiteral(
                                           "ابعاد تصویر رسید بیش از حد مجاز است. لطفاً تصویر کوچک\u200cتری ارسال کنید.");
    // This name has no branch in the test: no file is set on the server, so the download itself
    // fails.
    QTest::newRow("download fails") << "missing"
                                    << QStringLiteral(
                                           "فایل رسید قابل دریافت نیست یا حجم آن بیش از ۱۰ مگابایت است. لطفاً "
                                           "تصویر کم\u200cحجم\u200cتری ارسال کنید.");
    QTest::newRow("getFile refused") << "refused"
                                     << QStringLiteral(
                                            "دریافت فایل رسید از روبیکا ناموفق بود. لطفاً تصویر را دوباره ارسال کنید.");
    QTest::newRow("order expired meanwhile")
        << "expired" << QStringLiteral("ثبت رسید ناموفق بود: وضعیت پرداخت اجازه ارسال رسید جدید نمی\u200cدهد.");
}

// However the receipt fails, nothing may remain of it: no file, no row and no entry waiting for a
// download. Message 1 is the payment instructions, 2 the acknowledgement and 3 the refusal.
void TestShopBotCheckout::receiptRefusals()
{
    QFETCH(QString, fixture);
    QFETCH(QString, answer);
    ShopBotHarness h;
    LogCapture log;
    QVERIFY(orderAwaitingReceipt(h, ShopBotHarness::kCustomer, ShopBotHarness::kChat) > 0);
    if (fixture == "bmp")
        h.server.setFile("photo", imageBytes("BMP"));
    else if (fixture == "text")
        h.server.setFile("photo", "not an image at all");
    else if (fixture == "tall")
        h.server.setFile("photo", imageBytes("PNG", 2, 10001));
    else if (fixture == "refused")
        h.server.queueReply("getFile", FakeBotApiReply::serviceError("INVALID_INPUT"));
    else if (fixture == "expired") {
        // This picture is valid. It is refused only because the order expires while the answer to
        // getFile is held back.
        h.server.setFile("photo", imageBytes("JPEG"));
        h.server.queueReply(
            "getFile", FakeBotApiReply::ok(
                           {{"download_url", QStringLiteral("http://127.0.0.1:%1/files/photo").arg(h.server.port())}})
                           .hold());
    }
    h.sendPhoto("photo");
    QCOMPARE(h.waitForMessages(2).value("text").toString(), kReceived);
    if (fixture == "expired") {
        // The clock may move only once the request is really held; earlier, the order would expire
        // before the photo was taken for a receipt.
        QTRY_COMPARE(h.server.heldCount(), 1);
        // 901 seconds is one past a quarter of an hour, and the call below then expires exactly
        // one order.
        h.shop.shopClock().advanceSecs(901);
        QCOMPARE(h.shop->expireStockReservations()["expiredOrders"].toInt(), 1);
        h.server.releaseHeld();
    }
    const QJsonObject refusal = h.waitForMessages(3);
    QCOMPARE(refusal.value("text").toString(), answer);
    QVERIFY(!refusal.contains("chat_keypad"));
    QCOMPARE(receiptFiles(), QStringList());
    QCOMPARE(h.shop.scalar("SELECT COUNT(*) FROM shop_payment_receipts").toInt(), 0);
    QCOMPARE(h.shopBot().pendingReceiptCount(), 0);
    // The service's own error code goes to the log only; the customer reads a general request to
    // send the picture again.
    if (fixture == "refused")
        QCOMPARE(log.linesContaining("[ShopPayment] getFile failed: INVALID_INPUT").size(), 1);
}

void TestShopBotCheckout::sameFileFromTwoCustomers()
{
    // A forwarded photo keeps its file id: two customers may send the same one while the
    // first download is on its way. Each receipt belongs to the customer who sent it.
    ShopBotHarness h;
    const QString otherChat = QStringLiteral("b0otherchat");
    const QString other = QStringLiteral("u0other");
    const qint64 mine = orderAwaitingReceipt(h, ShopBotHarness::kCustomer, ShopBotHarness::kChat);
    const qint64 theirs = orderAwaitingReceipt(h, other, otherChat);
    QVERIFY(mine > 0 && theirs > 0);
    h.server.setFile("shared", imageBytes("PNG"));
    const FakeBotApiReply answer = FakeBotApiReply::ok(
        {{"download_url", QStringLiteral("http://127.0.0.1:%1/files/shared").arg(h.server.port())}});
    // Both answers are held so that the two downloads are under way together; answered one by one,
    // they would never share the file id at the same moment.
    h.server.queueReply("getFile", FakeBotApiReply(answer).hold());
    h.server.queueReply("getFile", FakeBotApiReply(answer).hold());
    h.sendPhoto("shared");
    h.sendPhoto("shared", other, otherChat);
    // Released only when both requests have arrived, which is the overlap the test is about.
    QTRY_COMPARE(h.server.heldCount(), 2);
    h.server.releaseAllHeld();
    // The third message in each chat, after the payment instructions and the acknowledgement.
    QCOMPARE(h.waitForMessages(3).value("text").toString(), kRecorded);
    QCOMPARE(h.waitForMessages(3, otherChat).value("text").toString(), kRecorded);
    // Finds who submitted the receipt of an order, going through its payment. An order without a
    // receipt gives an empty text, which matches neither customer.
    const auto receiptOf = [&](qint64 order) {
        return h.shop
            .scalar("SELECT r.submitted_by FROM shop_payment_receipts r JOIN shop_payments p ON p.id=r.payment_id "
                    "WHERE p.order_id=?",
                    {order})
            .toString();
    };
    QCOMPARE(receiptOf(mine), ShopBotHarness::kCustomer);
    QCOMPARE(receiptOf(theirs), other);
    // One shared file id still makes two stored files, one for each receipt.
    QCOMPARE(receiptFiles().size(), 2);

    // The same customer sending the same photo twice waits for it once: one receipt.
    const QString third = QStringLiteral("u0third");
    const QString thirdChat = QStringLiteral("b0thirdchat");
    QVERIFY(orderAwaitingReceipt(h, third, thirdChat) > 0);
    h.server.queueReply("getFile", FakeBotApiReply(answer).hold());
    h.server.queueReply("getFile", FakeBotApiReply(answer).hold());
    h.sendPhoto("shared", third, thirdChat);
    h.sendPhoto("shared", third, thirdChat);
    // Both photos do ask for the file, so two requests are held; the doubling has to be settled
    // later, when the receipt is stored.
    QTRY_COMPARE(h.server.heldCount(), 2);
    h.server.releaseAllHeld();
    // The instructions, an acknowledgement for each photo and one confirmation make four messages.
    QCOMPARE(h.waitForMessages(4, thirdChat).value("text").toString(), kRecorded);
    // Waits until nothing is pending before counting, since a second answer still on its way would
    // otherwise go unseen.
    QTRY_COMPARE(h.shopBot().pendingReceiptCount(), 0);
    QCOMPARE(h.texts(thirdChat).size(), 4);
    // The two files from before and one more, although the third customer sent the photo twice.
    QCOMPARE(receiptFiles().size(), 3);
}

// A photo counts as a receipt only while the customer has a payment that can take one. Otherwise
// it goes on to the ordinary handling, and the bot does not even ask for its file address.
void TestShopBotCheckout::photoWithoutPaymentIsNoReceipt()
{
    ShopBotHarness h;
    h.server.setFile("photo", imageBytes("PNG"));
    // No order at all.
    const QString stray = h.sendPhoto("photo");
    QVERIFY(recordedByModeration(h, stray));
    QCOMPARE(h.server.requestCount("getFile"), 0);
    // An order whose receipt awaits review takes no second one.
    QVERIFY(orderAwaitingReceipt(h, ShopBotHarness::kCustomer, ShopBotHarness::kChat) > 0);
    h.sendPhoto("photo");
    // Message 3 confirms the first receipt, so from here on its payment is awaiting review.
    h.waitForMessages(3);
    const QString second = h.sendPhoto("photo");
    QVERIFY(recordedByModeration(h, second));
    // Still the one request made for the first photo; the second caused none.
    QCOMPARE(h.server.requestCount("getFile"), 1);
    QCOMPARE(h.shop.scalar("SELECT COUNT(*) FROM shop_payment_receipts").toInt(), 1);
}

// Covers the notices at their edges: a rejection, a customer without a chat, a handler without a
// client, and a service connected repeatedly. It ends with the log line for a picture that could
// not be sent.
void TestShopBotCheckout::operatorNotices()
{
    ShopBotHarness h;
    LogCapture log;
    QVERIFY(orderAwaitingReceipt(h, ShopBotHarness::kCustomer, ShopBotHarness::kChat) > 0);
    h.server.setFile("photo", imageBytes("PNG"));
    h.sendPhoto("photo");
    // The instructions, the acknowledgement and the confirmation; the operator's notice is
    // therefore message 4.
    h.waitForMessages(3);
    const int receipt = h.shop.scalar("SELECT id FROM shop_payment_receipts").toInt();
    const QString orderNumber = h.shop.scalar("SELECT order_number FROM shop_orders").toString();
    QVERIFY(h.shop->reviewManualReceipt(receipt, "rejected", "local-store-owner")["ok"].toBool());
    QCOMPARE(
        h.waitForMessages(4).value("text").toString(),
        RiriroVez::normalizeDigits(
            QStringLiteral(
                "⚠️ رسید پرداخت سفارش %1 تأیید نشد. لطفاً با فروشگاه هماهنگ کنید و در "
                "صورت نیاز رسید صحیح را دوباره ارسال کنید.")
                .arg(QLatin1Char('`') + orderNumber + QLatin1Char('`'))));

    // A customer whose private chat is not known gets no notice; it is said in the log.
    emit h.shop.shop().manualReceiptReviewed(QString(), "approved", orderNumber);
    QCOMPARE(log.linesContaining("[ShopPayment] Customer chat id is unavailable; review notification skipped.").size(),
             1);
    // Without a client nothing is sent and nothing logged.
    h.handler->setApi(nullptr);
    emit h.shop.shop().manualReceiptReviewed(ShopBotHarness::kChat, "approved", orderNumber);
    emit h.shop.shop().fulfillmentStepUpdated(ShopBotHarness::kChat, orderNumber, QStringLiteral("دریافت سفارش"), true);
    // The client is put back before the next part. What was emitted without it is dropped and not
    // sent later, as the count of five below shows.
    h.handler->setApi(h.api);
    // A service set again is connected once.
    h.handler->setShop(nullptr);
    // Set twice in a row on purpose: a second connection would deliver the next notice twice.
    h.handler->setShop(&h.shop.shop());
    h.handler->setShop(&h.shop.shop());
    emit h.shop.shop().fulfillmentStepUpdated(ShopBotHarness::kChat, orderNumber,
                                              QStringLiteral("بسته\u200cبندی سفارش"), true);
    QVERIFY(h.waitForMessages(5).value("text").toString().contains(
        QStringLiteral("مرحله «بسته\u200cبندی سفارش» با موفقیت")));
    // The three of the receipt, the rejection and a single step notice. A doubled connection would
    // make it six.
    QCOMPARE(h.sent().size(), 5);

    // A failed product picture shows in the bot log with the client's error text.
    h.server.queueUploadReply(FakeBotApiReply::httpError(500));
    const qint64 product = h.shop.addProduct("PIC");
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(h.shop.env().root() + "/pic.png"));
    QVERIFY(h.shop->addProductImage(int(product), h.shop.env().root() + "/pic.png")["ok"].toBool());
    // The product was added as unpublished, so it is published before the customer opens it.
    QVERIFY(h.shop->reviewProduct(int(product), "published")["ok"].toBool());
    h.press(QStringLiteral("shop:product:%1").arg(product));
    // The upload fails after the press has been answered, so the line has to be waited for.
    QTRY_COMPARE(h.logs.filter("ERROR: ارسال تصویر/فایل فروشگاه ناموفق بود: ").size(), 1);
    // Longer than the bare prefix means that the client's error text was really appended.
    QVERIFY(h.logs.filter("ERROR: ارسال تصویر/فایل فروشگاه ناموفق بود: ").first().size() >
            QStringLiteral("ERROR: ارسال تصویر/فایل فروشگاه ناموفق بود: ").size());
}

// Each notice that names an order, a parcel or a transfer, as the customer receives it: the
// codes exactly as the shop wrote them (they are typed back), every other digit in Persian.
void TestShopBotCheckout::noticesKeepTheirCodes_data()
{
    // The codes stand between backticks, as in `TR-9051-77A`, and keep their digits. Digits in
    // other text are converted: the carrier emitted as "پست 24" arrives as "پست ۲۴".
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QString>("expected");
    QTest::newRow("receipt approved")
        << "approved"
        << QStringLiteral("✅ پرداخت سفارش `KV-574F4181-E19` توسط فروشگاه تأیید شد.\n\nاگر سفارش شما محصول دیجیتال "
                          "داشته باشد، محتوای آن از بخش «کتابخانه من» در منوی فروشگاه همیشه در دسترس شما خواهد بود.");
    QTest::newRow("receipt rejected")
        << "rejected"
        << QStringLiteral(
               "⚠️ رسید پرداخت سفارش `KV-574F4181-E19` تأیید نشد. لطفاً با فروشگاه هماهنگ کنید و در صورت "
               "نیاز رسید صحیح را دوباره ارسال کنید.");
    QTest::newRow("step done")
        << "step"
        << QStringLiteral(
               "📦 به\u200cروزرسانی سفارش `KV-574F4181-E19`\nمرحله «بسته\u200cبندی ۲ جعبه» با موفقیت انجام شد.");
    QTest::newRow("shipment with carrier and tracking code")
        << "shipment"
        << QStringLiteral("🚚 سفارش `KV-574F4181-E19` به شرکت حمل\u200cونقل تحویل داده شد.\nشرکت حمل\u200cونقل: "
                          "پست ۲۴\nکد رهگیری: `TR-9051-77A`");
    QTest::newRow("completed") << "completed"
                               << QStringLiteral("✅ سفارش `KV-574F4181-E19` تکمیل شد. از خرید شما سپاس\u200cگزاریم.");
    QTest::newRow("refund with its reference")
        << "refund"
        << QStringLiteral(
               "💳 مبلغ ۲۵۰٬۰۰۰ ریال از سفارش `KV-574F4181-E19` به شما بازپرداخت شد.\nشناسه تراکنش: `TX-77B`");
}

// Emits the service's signals directly, with no such order in the database: the notices are built
// from the signal's arguments alone.
void TestShopBotCheckout::noticesKeepTheirCodes()
{
    QFETCH(QString, notice);
    QFETCH(QString, expected);
    ShopBotHarness h;
    ShopService &shop = h.shop.shop();
    const QString chat = ShopBotHarness::kChat;
    const QString number = QStringLiteral("KV-574F4181-E19");
    // Any name not listed falls through to the refund, so a new data row needs a branch of its
    // own.
    if (notice == QLatin1String("approved") || notice == QLatin1String("rejected"))
        emit shop.manualReceiptReviewed(chat, notice, number);
    else if (notice == QLatin1String("step"))
        emit shop.fulfillmentStepUpdated(chat, number, QStringLiteral("بسته\u200cبندی 2 جعبه"), true);
    else if (notice == QLatin1String("shipment"))
        emit shop.shipmentRegistered(chat, number, QStringLiteral("پست 24"), QStringLiteral("TR-9051-77A"));
    else if (notice == QLatin1String("completed"))
        emit shop.orderCompleted(chat, number);
    else
        emit shop.refundProcessed(chat, number, 250000, QStringLiteral("IRR"), QStringLiteral("TX-77B"));
    QCOMPARE(h.waitForMessages(1).value("text").toString(), expected);
}

// Walks through the library while it is empty, with two purchases, inside one purchase, and with
// ids that lead nowhere.
void TestShopBotCheckout::libraryScreens()
{
    ShopBotHarness h;
    // Longer than the 24 characters a button shows, so the row can tell the cut label from the
    // full title in the message text.
    const QString longTitle = QStringLiteral("دوره جامع برنامه نویسی مقدماتی"); // 30 characters
    QCOMPARE(longTitle.size(), 30);
    const qint64 course = h.shop.addSellable("C1", 0, 1000, "digital", {{"title", longTitle}});
    const qint64 guide = h.shop.addSellable("C2", 0, 1000, "digital", {{"title", QStringLiteral("راهنما")}});
    // Three kinds of content, one of them without a label of its own, and only the first with a
    // description. The second product gets no content at all.
    QVERIFY(h.shop
                ->saveDigitalDeliveryItems(
                    int(course),
                    QJsonArray{
                        QJsonObject{{"contentType", "file"},
                                    {"title", "A"},
                                    {"description", "d1"},
                                    {"url", "https://example.org/a"}},
                        QJsonObject{{"contentType", "lesson"}, {"title", "B"}, {"url", "https://example.org/b"}},
                        QJsonObject{{"contentType", "other"}, {"title", "C"}, {"url", "https://example.org/c"}}})["ok"]
                .toBool());
    h.press(QStringLiteral("shop:library"));
    QCOMPARE(h.waitForMessages(1).value("text").toString(),
             QStringLiteral("📚 کتابخانه محتوای دیجیتال شما\n\nهنوز محتوای دیجیتالی برای حساب شما ثبت نشده است. پس از "
                            "تأیید پرداخت محصولات دیجیتال، محتوای آن\u200cها در همین بخش قرار می\u200cگیرد."));
    // Buys through the service instead of the bot. Both products are digital, so the orders need
    // no address.
    for (const qint64 product : {course, guide}) {
        QVERIFY(h.shop->addToCart(ShopBotHarness::kCustomer, QString(), int(product), 1)["ok"].toBool());
        const qint64 order =
            h.shop->createOrder(ShopBotHarness::kCustomer, QStringLiteral("key-%1").arg(product))["orderId"]
                .toInteger();
        const qint64 pay =
            h.shop->createManualPayment(int(order), QStringLiteral("pay-%1").arg(order))["paymentId"].toInteger();
        // The key is the order id padded with zeros to 32 digits plus an extension, the same shape
        // the bot gives its own files: order 1 becomes 31 zeros, a 1 and .png.
        const qint64 receipt =
            h.shop
                ->submitManualReceipt(int(pay), ShopBotHarness::kCustomer,
                                      QStringLiteral("%1.png").arg(order, 32, 10, QChar('0')))["receiptId"]
                .toInteger();
        QVERIFY(h.shop->reviewManualReceipt(int(receipt), "approved", "local-store-owner")["ok"].toBool());
    }
    // Later positions are relative to this count: 1 is the library, 2 to 6 the opened item, 7 and
    // 8 the two ids that lead nowhere.
    const int before = int(h.sent().size());
    h.press(QStringLiteral("shop:library"));
    const QJsonObject library = h.waitForMessages(before + 1);
    const QStringList rows = ShopBotHarness::keypad(library);
    // One row for each purchase and one leading back; the product without content is listed as
    // well.
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(2), QStringLiteral("⬅️ بازگشت به فروشگاه=shop:home"));
    QVERIFY(library.value("text").toString().contains(QStringLiteral("• ") + longTitle + QStringLiteral(" | سفارش ")));
    // Found by its label, not its position. value(0) gives an empty text when no row matches, so
    // the check below fails with the rows printed instead of reading past the end.
    const QString courseRow = rows.filter(longTitle.left(24)).value(0);
    QVERIFY2(courseRow.startsWith(QStringLiteral("📂 ") + longTitle.left(24) + "=shop:library:item:"),
             qPrintable(rows.join('\n')));
    // Everything behind the first equals sign, which is the button's id.
    const QString item = courseRow.section("=", 1);

    h.press(item);
    // Five messages for the item: the heading, three contents and the closing line.
    h.waitForMessages(before + 6);
    QStringList contents = h.texts().mid(before + 1);
    contents.sort();
    // The line of a missing description stays empty, so B and C have two blank lines before the
    // address and A only one. The kind "other" gets the general label, and "d1" arrives with a
    // Persian digit.
    QStringList expected{QStringLiteral("📚 منابع این محصول (دسترسی متعلق به حساب کاربری شماست):"),
                         QStringLiteral("۱. 📎 فایل\nA\nd۱\n\nhttps://example.org/a"),
                         QStringLiteral("۲. 📖 درس\nB\n\n\nhttps://example.org/b"),
                         QStringLiteral("۳. 📦 منبع\nC\n\n\nhttps://example.org/c"),
                         QStringLiteral("برای مراجعه دوباره، از «کتابخانه من» در منوی فروشگاه استفاده کنید.")};
    expected.sort();
    QCOMPARE(contents, expected);
    // The closing line is found by its opening words, because its place among the five is not
    // fixed. It carries the button back to the library.
    for (const QJsonObject &message : h.sent().mid(before + 1))
        if (message.value("text").toString().startsWith(QStringLiteral("برای مراجعه")))
            QCOMPARE(ShopBotHarness::keypad(message), QStringList{QStringLiteral("📚 بازگشت به کتابخانه=shop:library")});

    // An item of nobody, or not an id: the way back to the library.
    h.press(QStringLiteral("shop:library:item:999999"));
    // An id that is well formed but belongs to no purchase of this customer gets an explanation
    // and a way back.
    const QJsonObject none = h.waitForMessages(before + 7);
    QCOMPARE(
        none.value("text").toString(),
        QStringLiteral(
            "محتوایی برای این خرید در دسترس نیست؛ ممکن است منابع هنوز توسط فروشگاه ثبت نشده یا غیرفعال شده باشند."));
    QCOMPARE(ShopBotHarness::keypad(none), QStringList{QStringLiteral("بازگشت به کتابخانه=shop:library")});
    // Zero is no id at all and gets a different answer.
    h.press(QStringLiteral("shop:library:item:0"));
    QCOMPARE(h.waitForMessages(before + 8).value("text").toString(),
             QStringLiteral("شناسه محتوای خریداری\u200cشده معتبر نیست."));
}

// The receipt photo that comes down while a worker holds the write lock (an approval, a
// select-all) is stored once the lock is free, in its turn with the bot's other answers, never
// by the window's thread waiting in SQLite's busy handler (which gives up at once here).
void TestShopBotCheckout::receiptPhotoWaitsForAWorkersWriteLock()
{
    ShopBotHarness h;
    QVERIFY(orderAwaitingReceipt(h, ShopBotHarness::kCustomer, ShopBotHarness::kChat) > 0);
    // The last argument holds the file back, so the download stays open until the test lets it go.
    h.server.setFile("receipt-photo-1", imageBytes("PNG"), true);
    QSignalSpy receipts(&h.shop.shop(), &ShopService::newReceiptDetected);
    h.sendPhoto("receipt-photo-1");
    QTRY_COMPARE(h.server.heldCount(), 1);
    // No poll or send of the bot is on its way: the answer that waits is the photo's.
    h.engine->stop();
    // Waits for the remaining requests to drain, so the answer counted further down can only come
    // from the photo.
    QTRY_COMPARE(h.api->activeRequestCount() + h.api->waitingRequestCount(), 0);
    QCOMPARE(h.handler->answersWaiting(), 0);
    // With a timeout of 0, SQLite reports a locked database at once. A write attempted in spite of
    // the lock would fail instead of quietly succeeding after a wait.
    QVERIFY(h.shop.exec(QStringLiteral("PRAGMA busy_timeout = 0")));
    {
        // The lock lasts for this block only; its end is what lets the receipt be stored.
        WriteLockHolder lock(h.shop.path());
        QVERIFY(lock.isHolding());
        h.server.releaseAllHeld();
        // The download has finished, but its result is queued and not written: still two messages
        // in the chat and no receipt row.
        QTRY_COMPARE(h.handler->answersWaiting(), 1);
        QCOMPARE(h.texts().size(), 2);
        QCOMPARE(h.shop.scalar("SELECT COUNT(*) FROM shop_payment_receipts").toInt(), 0);
    }
    // Sent once the block has released the lock, with nothing further from the test to trigger it.
    QCOMPARE(h.waitForMessages(3).value("text").toString(), kRecorded);
    QCOMPARE(h.handler->answersWaiting(), 0);
    QCOMPARE(receipts.size(), 1);
    QCOMPARE(h.shop.scalar("SELECT COUNT(*) FROM shop_payment_receipts").toInt(), 1);
    QCOMPARE(receiptFiles().size(), 1);
}

// Runs under a GUI application object when the Qt GUI module is linked, so a machine without a
// display needs a platform plugin such as offscreen.
QTEST_MAIN(TestShopBotCheckout)
#include "tst_shopbotcheckout.moc"
