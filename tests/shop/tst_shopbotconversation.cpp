/*
 * Plays customer conversations against the shop bot and compares the exact texts and keypads it
 * answers with. A test types a text or presses a button through the harness, then waits until a
 * given number of messages has reached the chat; that number is a running total, so an extra
 * answer early in a test shifts the later counts. Button presses carry ids such as "shop:cart",
 * while typed texts must first be resolved to such an action. Messages the shop does not take are
 * looked for in the moderation side's records, and cart, order and stock effects are read back
 * from the shop service or its database.
 */
#include "shop/shopbot.h"
#include "shopbotharness.h"
#include "support/botapi/logcapture.h"

#include <QBuffer>
#include <QImage>

namespace {

const QString kBadPaging = QStringLiteral("درخواست صفحه\u200cبندی معتبر نیست.");
// Keypad rows are compared as text: a button is written as label=id, and the buttons of one row
// are joined by "|".
const QString kBackRow = QStringLiteral("🛒 سبد خرید=shop:cart|⬅️ منوی اصلی=shop:home");

// The label of a product button as the customer sees it: digits in Persian.
QString productLabel(const QString &sku, const QString &price = QStringLiteral("۱٬۰۰۰"))
{
    // Only the title part passes through the digit conversion, so a price argument must already be
    // written in Persian digits. The label contains " | " itself, so a row made from it cannot be
    // split at "|" into buttons.
    return RiriroVez::normalizeDigits(QStringLiteral("محصول ") + sku) + QStringLiteral(" | ") + price +
           QStringLiteral(" ریال");
}

// Whether the moderation side took the update (a message the shop did not keep).
bool recordedByModeration(ShopBotHarness &h, const QString &messageId, const QString &chat = ShopBotHarness::kChat)
{
    // A lookup that fails counts as not recorded, just like a message that is absent.
    const Result<bool> recorded = h.shop.db().messageRecorded(chat, messageId);
    return recorded.ok() && recorded.value();
}

} // namespace

// Qt Test runs the private slots as test functions; a slot ending in _data supplies the rows for
// the slot it is named after, which then runs once per row. The tests build their own harness or
// fixture, so carts, clocks and message counts do not carry over from one to the next.
class TestShopBotConversation : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the first test, so the application names are set before any harness or
    // fixture is built.
    void initTestCase() { applyKorvaneApplicationNames(); }
    void homeMenuAndInfoScreens();
    void typedTextsResolve_data();
    void typedTextsResolve();
    void updatesThatAreNotTheShops();
    void rateLimitPerSender();
    void rateMemoryIsBounded();
    void productListPages_data();
    void productListPages();
    void categoriesAndTheirProducts();
    void productCardWithAndWithoutPicture();
    void cartScreenAndItsLines();
    void typedCartLineButtons();
    void refusedIdsAndCartChanges_data();
    void refusedIdsAndCartChanges();
    void productWithVariantsIsBoughtAsAVariant();
    void answerWhoseConnectionBrokeIsNotSentAgain();
};

// Checks the entry menu with its keypad flags, then the two information screens, and last that
// using the shop leaves the customer's chat id in the database.
void TestShopBotConversation::homeMenuAndInfoScreens()
{
    ShopBotHarness h;
    h.type(QStringLiteral("/start"));
    const QJsonObject home = h.waitForMessages(1);
    QCOMPARE(
        home.value("text").toString(),
        QStringLiteral("✨ فروشگاه نمونه\n\nبه فروشگاه نمونه خوش آمدید\n\nاز صفحه\u200cکلید پایین صفحه استفاده کنید."));
    QCOMPARE(
        ShopBotHarness::keypad(home),
        QStringList(
            {QStringLiteral("🛍 مشاهده محصولات=shop:products"),
             QStringLiteral("🗂 دسته\u200cبندی\u200cها=shop:categories|🛒 سبد خرید=shop:cart"),
             QStringLiteral("📚 کتابخانه من=shop:library|☎️ پشتیبانی=shop:support"),
             QStringLiteral("ℹ️ درباره فروشگاه=shop:about")}));
    QCOMPARE(home.value("chat_keypad_type").toString(), QStringLiteral("New"));
    QCOMPARE(home.value("chat_keypad").toObject().value("resize_keyboard").toBool(), true);
    QCOMPARE(home.value("chat_keypad").toObject().value("one_time_keyboard").toBool(), false);

    h.press(QStringLiteral("shop:about"));
    // The about text has nothing stored and falls back to a fixed sentence, while the support
    // screen shows a stored text.
    const QJsonObject about = h.waitForMessages(2);
    QCOMPARE(about.value("text").toString(), QStringLiteral("اطلاعاتی برای این بخش ثبت نشده است."));
    QCOMPARE(ShopBotHarness::keypad(about),
             QStringList{QStringLiteral("⬅️ بازگشت به فروشگاه=shop:home")});
    h.press(QStringLiteral("shop:support"));
    QCOMPARE(h.waitForMessages(3).value("text").toString(), QStringLiteral("پشتیبانی: ساعت ۹ تا ۱۷"));
    // The customer's private chat is kept for the notices of their orders.
    h.press(QStringLiteral("shop:add:%1").arg(h.shop.addSellable("P1", 5)));
    h.press(QStringLiteral("shop:home"));
    // The add and the return home bring one answer apiece, 3 + 2 = 5. Waiting for the fifth makes
    // sure both presses were handled before the customer's row is read.
    h.waitForMessages(5);
    QCOMPARE(
        h.shop.scalar("SELECT rubika_chat_id FROM shop_customers WHERE rubika_user_id=?", {ShopBotHarness::kCustomer})
            .toString(),
        ShopBotHarness::kChat);
}

// Rows pair a typed text with the beginning of the expected answer; the rest of the message is not
// compared.
void TestShopBotConversation::typedTextsResolve_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("answer");
    const QString home = QStringLiteral("✨ فروشگاه نمونه");
    const QString products =
        QStringLiteral("🛍 محصولات موجود — برای مشاهده جزئیات انتخاب کنید:");
    // The two back labels differ only by the arrow but belong to different screens: the plain one
    // is the button of an unavailable product and leads to the list, the one with the arrow stands
    // under the categories and leads home.
    QTest::newRow("plain back: products") << QStringLiteral("بازگشت") << products;
    QTest::newRow("arrow back: home") << QStringLiteral("⬅️ بازگشت") << home;
    QTest::newRow("/start with spaces") << QStringLiteral(" /start ") << home;
    QTest::newRow("shop word") << QStringLiteral("فروشگاه") << home;
    // The keypad label contains zero-width non-joiners (U+200C), which a customer typing it by
    // hand may leave out; the text must resolve without them.
    QTest::newRow("label without non-joiners")
        << QStringLiteral("🗂 دستهبندیها")
        << QStringLiteral("🗂 دسته\u200cبندی\u200cهای فروشگاه فروشگاه نمونه:");
    QTest::newRow("category title") << QStringLiteral("دسته shoes")
                                    << QStringLiteral("🗂 محصولات این دسته\u200cبندی:");
    QTest::newRow("product label as shown") << productLabel("P1") << QStringLiteral("📦 محصول P۱");
    // Digits are typed in ASCII here but the thousands separator is still the Persian one, so this
    // row covers the digits alone.
    QTest::newRow("product label in ASCII digits")
        << QStringLiteral("محصول P1 | 1٬000 ریال") << QStringLiteral("📦 محصول P۱");
}

// Builds one category with one product in it, so that the category and product rows of the table
// have something to match, then sends the text as a customer would.
void TestShopBotConversation::typedTextsResolve()
{
    QFETCH(QString, typed);
    QFETCH(QString, answer);
    ShopBotHarness h;
    const qint64 category = h.shop.addCategory("shoes");
    QVERIFY(h.shop.addSellable("P1", 5, 1000, "physical", {{"categoryId", category}}) > 0);
    h.type(typed);
    // The first received text is printed on failure, since a prefix check by itself would not show
    // what came instead.
    QVERIFY2(h.waitForMessages(1).value("text").toString().startsWith(answer), qPrintable(h.texts().value(0)));
}

// Separates three outcomes: updates passed on to moderation, updates the shop takes without
// answering, and updates it answers. The steps share one chat and one log, so their order decides
// the message indexes and line counts checked below.
void TestShopBotConversation::updatesThatAreNotTheShops()
{
    ShopBotHarness h;
    // Must exist before the first update, because the rejection lines are counted from here on.
    LogCapture log;
    // A group message goes on to moderation.
    const QString group = h.type(QStringLiteral("/start"), ShopBotHarness::kCustomer, QStringLiteral("g0somegroup"));
    QVERIFY(recordedByModeration(h, group, QStringLiteral("g0somegroup")));
    QCOMPARE(log.linesContaining("[ShopCallbackTrace] rejected: not a private chat, chatId=g0somegroup").size(), 1);
    // An id of the shop's form that names nothing, and a text that is none of the shop's.
    const QString unknown = h.press(QStringLiteral("shop:unknown"));
    const QString chatter = h.type(QStringLiteral("سلام"));
    // The no-op button is the shop's, answered with nothing.
    const QString noop = h.press(QStringLiteral("shop:noop"));
    h.type(QStringLiteral("/start"));
    // The home menu being the first message shows that the unknown id, the chatter and the no-op
    // got no answer ahead of it. Its arrival also marks the point from which the records below can
    // be read.
    QVERIFY(h.waitForMessages(1).value("text").toString().startsWith(QStringLiteral("✨ فروشگاه نمونه\n")));
    QVERIFY(recordedByModeration(h, unknown));
    QVERIFY(recordedByModeration(h, chatter));
    QVERIFY(!recordedByModeration(h, noop));

    // A closed store answers nothing, and its bank fields never reach the log.
    QVERIFY(h.openStore({{"enabled", false}}));
    const QString closed = h.type(QStringLiteral("/start"));
    QVERIFY(recordedByModeration(h, closed));
    const QStringList refusals =
        log.linesContaining("[ShopCallbackTrace] rejected: store profile unavailable/disabled");
    // Exactly one refusal line is expected, for the single "/start" sent while the store was
    // closed; the group message earlier was rejected for another reason.
    QCOMPARE(refusals.size(), 1);
    QVERIFY(!refusals.first().contains("6037991234567890"));
    QVERIFY(!refusals.first().contains("cardHolder"));
    QVERIFY(h.openStore());
    h.type(QStringLiteral("/start"));
    // In between, the moderation bot's own answer to "/start", without a shop keypad.
    h.waitForMessages(3);
    // Index 0 is the first home menu, 1 the moderation answer and 2 the home menu after reopening.
    // The missing keypad is what tells the moderation answer from a shop one.
    QVERIFY(!h.sent().at(1).contains("chat_keypad"));
    QVERIFY(h.texts().at(2).startsWith(QStringLiteral("✨ فروشگاه نمونه")));
}

// Walks the limiter along a hand-driven clock: 20 interactions pass within 10 s, the next is
// refused with a notice, and the notice repeats no sooner than 5 s later.
void TestShopBotConversation::rateLimitPerSender()
{
    ShopBotHarness h;
    const QString notice =
        QStringLiteral("درخواست\u200cهای پیاپی شما موقتاً محدود شده است. لطفاً چند لحظه صبر کنید و دوباره تلاش کنید.");
    // No-op presses fill the window without producing messages, so the first message in the chat
    // can be the notice itself.
    for (int i = 0; i < 20; ++i)
        h.press(QStringLiteral("shop:noop"));
    const QString limited = h.type(QStringLiteral("/start")); // the 21st within 10 s
    QCOMPARE(h.waitForMessages(1).value("text").toString(), notice);
    QVERIFY(!h.waitForMessages(1).contains("chat_keypad"));
    // Probes both sides of the notice interval: at 4999 ms the refusal is silent, and one
    // millisecond later, at 5000 ms, the notice is sent again.
    h.shop.shopClock().advanceMs(4999);
    const QString quiet = h.type(QStringLiteral("/start")); // limited, notice too recent
    h.shop.shopClock().advanceMs(1);
    h.type(QStringLiteral("/start")); // limited, notice again
    QCOMPARE(h.waitForMessages(2).value("text").toString(), notice);
    // A limited message still belongs to the shop: it is dropped there and not handed on to
    // moderation, whether or not a notice was sent.
    QVERIFY(!recordedByModeration(h, limited));
    QVERIFY(!recordedByModeration(h, quiet));
    // Another customer is not limited by the first one.
    h.type(QStringLiteral("/start"), QStringLiteral("u0other"), QStringLiteral("b0otherchat"));
    QVERIFY(h.waitForMessages(1, QStringLiteral("b0otherchat")).value("text").toString().startsWith("✨"));
    // 10 s after the first admitted message the window has moved on.
    h.shop.shopClock().advanceMs(5000);
    // The clock now stands at 4999 + 1 + 5000 = 10000 ms, so the twenty presses made at 0 no
    // longer count and the menu is served again.
    h.type(QStringLiteral("/start"));
    QVERIFY(h.waitForMessages(3).value("text").toString().startsWith("✨"));
    // Two notices and one menu. A notice for the silent attempt at 4999 ms would have the same
    // text as the second one, so this total is what rules it out.
    QCOMPARE(h.texts().size(), 3);
}

// The shop bot on a host of its own that only counts what it would send.
class CountingHost : public PrivateChatHost
{
public:
    // Counts notices and answers alike, without looking at their content. The test sends only
    // no-op buttons, so what arrives here is the limiter's notice.
    void sendKeypadMessage(const QString &, const QString &, const QJsonArray &) override { ++sent; }
    void privateChatLog(const QString &, const QString &) override {}
    qint64 privateChatNowMs() const override { return clock.nowMs(); }
    QNetworkAccessManager *privateChatNetwork() override { return nullptr; }
    // Runs the write before returning, so the test needs no event loop to let it happen.
    void privateChatInTurn(std::function<void()> write) override { write(); }
    // The time the bot sees through privateChatNowMs(); it moves only when the test advances it,
    // which keeps thousands of calls within one rate window.
    ManualClock clock;
    int sent = 0;
};

// Calls the bot directly, without the fake server, to check that the table of senders stays within
// its limit and that trimming it does not let a sender escape the rate limit.
void TestShopBotConversation::rateMemoryIsBounded()
{
    ShopFixture shop;
    QVERIFY(shop->saveStoreProfile(ShopBotHarness::storeProfile())["ok"].toBool());
    // The api and the host are declared before the bot that is given them, so they are destroyed
    // after it; keep that order.
    RiriroVez api;
    CountingHost host;
    // The bot as the shop opens it for a bot bound to it.
    const std::unique_ptr<PrivateChats> chats = shop->openPrivateChats(host);
    // The cast is unchecked and relies on openPrivateChats() returning a Shop::ShopBot. It is
    // needed for setApi() and the sender count used below.
    auto &bot = static_cast<Shop::ShopBot &>(*chats);
    bot.setApi(&api);
    const QString button = QStringLiteral("shop:noop");
    // The first sender is limited; then 2,100 others pass by within the same 10 s.
    for (int i = 0; i < 21; ++i)
        QVERIFY(bot.handleMessage("b0first", "u0first", "x", QString(), button));
    // Twenty no-ops pass unanswered and the 21st brings the notice, which makes one send.
    QCOMPARE(host.sent, 1);
    for (int i = 0; i < 2100; ++i)
        QVERIFY(
            bot.handleMessage(QStringLiteral("b0s%1").arg(i), QStringLiteral("u0s%1").arg(i), "x", QString(), button));
    // The count settles exactly at the limit: 2,101 senders have passed by, and the surplus was
    // let go although their windows were still open.
    QCOMPARE(bot.rateLimitedSenderCount(), Shop::BotConversation::kMaxRateSenders);
    // The sender of the moment is never the one let go: it keeps its count and is limited at
    // its 21st interaction.
    for (int i = 0; i < 19; ++i)
        QVERIFY(bot.handleMessage("b0s2099", "u0s2099", "x", QString(), button));
    // Sender 2099 was the last of the loop and has 1 + 19 = 20 interactions, the most that pass
    // without a notice.
    QCOMPARE(host.sent, 1);
    // The 21st interaction. Had the entry been dropped while the table was trimmed, counting would
    // have started again and no second notice would follow.
    QVERIFY(bot.handleMessage("b0s2099", "u0s2099", "x", QString(), button));
    QCOMPARE(host.sent, 2);
    // Senders whose window has passed are dropped first.
    host.clock.advanceMs(10000);
    QVERIFY(bot.handleMessage("b0late", "u0late", "x", QString(), button));
    // All earlier entries lie a full 10 s back, so a single new message clears them and leaves
    // just its own sender.
    QCOMPARE(bot.rateLimitedSenderCount(), 1);
}

// The page number in an id is an offset in products, not a page index. With 30 products, newest
// first and 8 to a page, the first row is product 30 - offset.
void TestShopBotConversation::productListPages_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("first"); // product number of the first row; 0: no rows
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("paging");
    QTest::newRow("first page") << "shop:products" << 30 << 8 << "صفحه بعد=shop:products:page:8";
    // Offset 16 starts at 30 - 16 = 14 and shows products 14 down to 7; the neighbours are 16 - 8
    // and 16 + 8.
    QTest::newRow("from 16") << "shop:products:page:16" << 14 << 8
                             << "صفحه قبل=shop:products:page:8|صفحه بعد=shop:products:page:24";
    // An offset that is no multiple of 8 is served as it stands: 27 down to 20. The previous page
    // would start at 3 - 8 = -5 and is held at 0.
    QTest::newRow("from 3") << "shop:products:page:3" << 27 << 8
                            << "صفحه قبل=shop:products:page:0|صفحه بعد=shop:products:page:11";
    // Six products are left from offset 24, and 24 + 8 = 32 lies past the 30 products, so no next
    // button appears.
    QTest::newRow("last page") << "shop:products:page:24" << 6 << 6 << "صفحه قبل=shop:products:page:16";
    // An offset past the end is not refused. The list is empty and the way back is again the
    // offset less 8, so 32 here, which is also beyond the end.
    QTest::newRow("beyond the end") << "shop:products:page:40" << 0 << 0 << "صفحه قبل=shop:products:page:32";
}

// Builds the same 30 products for each row and compares the whole keypad, so the order of rows,
// the paging row and the closing row are checked together.
void TestShopBotConversation::productListPages()
{
    QFETCH(QString, id);
    QFETCH(int, first);
    QFETCH(int, count);
    QFETCH(QString, paging);
    ShopBotHarness h;
    for (int n = 1; n <= 30; ++n)
        QVERIFY(h.shop.addSellable(QStringLiteral("P%1").arg(n), 5) > 0);
    h.press(id);
    const QJsonObject list = h.waitForMessages(1);
    QStringList expected;
    // Relies on product ids starting at 1 in a fresh database, so product Pn has id n. With first
    // and count both 0 the loop adds no rows.
    for (int n = first; n > first - count; --n)
        expected.append(productLabel(QStringLiteral("P%1").arg(n)) + "=shop:product:" + QString::number(n));
    expected << paging << kBackRow;
    QCOMPARE(ShopBotHarness::keypad(list), expected);
    QCOMPARE(list.value("text").toString(),
             count > 0
                 ? QStringLiteral(
                       "🛍 محصولات موجود — برای مشاهده جزئیات انتخاب کنید:")
                 : QStringLiteral("در این بخش محصول منتشرشده\u200cای وجود ندارد."));
}

// Covers the category list, paging within one category, ids that are refused and the list without
// active categories.
void TestShopBotConversation::categoriesAndTheirProducts()
{
    // Categories are listed while nobody is signed in too: the shop sells unattended.
    ShopBotHarness h;
    // The second argument sets the place in the list: shoes are created first but carry 2, so hats
    // with 1 come before them.
    const qint64 shoes = h.shop.addCategory("shoes", 2);
    const qint64 hats = h.shop.addCategory("hats", 1);
    for (int n = 1; n <= 10; ++n)
        QVERIFY(h.shop.addSellable(QStringLiteral("S%1").arg(n), 5, 2500, "physical", {{"categoryId", shoes}}) > 0);
    QVERIFY(h.shop.addSellable("H1", 5, 1000, "physical", {{"categoryId", hats}}) > 0);
    h.shop.signOut();
    h.press(QStringLiteral("shop:categories"));
    const QJsonObject list = h.waitForMessages(1);
    QCOMPARE(list.value("text").toString(),
             QStringLiteral("🗂 دسته\u200cبندی\u200cهای فروشگاه فروشگاه نمونه:"));
    QCOMPARE(ShopBotHarness::keypad(list), QStringList({QStringLiteral("دسته hats=shop:category:%1").arg(hats),
                                                        QStringLiteral("دسته shoes=shop:category:%1").arg(shoes),
                                                        QStringLiteral("⬅️ بازگشت=shop:home")}));

    h.press(QStringLiteral("shop:category:%1:page:8").arg(shoes));
    const QJsonObject page = h.waitForMessages(2);
    QCOMPARE(page.value("text").toString(), QStringLiteral("🗂 محصولات این دسته\u200cبندی:"));
    // Ten products less an offset of 8 leaves S2 and S1, still newest first. H1 belongs to the
    // other category and must not appear. There is a previous page but no next one.
    QCOMPARE(
        ShopBotHarness::keypad(page),
        QStringList({productLabel("S2", "۲٬۵۰۰") + "=shop:product:2", productLabel("S1", "۲٬۵۰۰") + "=shop:product:1",
                     QStringLiteral("صفحه قبل=shop:category:%1:page:0").arg(shoes), kBackRow}));

    // Two messages have arrived so far; the counter is raised before each wait, so the list below
    // can grow without renumbering.
    int sent = 2;
    // Each id breaks one rule: a category that is zero or not a number, a negative offset, a wrong
    // keyword, an offset that is not a number, and a surplus part at the end.
    for (const QString &bad :
         {QStringLiteral("shop:category:0"), QStringLiteral("shop:category:x"), QStringLiteral("shop:products:page:-8"),
          QStringLiteral("shop:category:%1:pages:8").arg(shoes), QStringLiteral("shop:category:%1:page:x").arg(shoes),
          QStringLiteral("shop:category:%1:page:-1").arg(shoes),
          QStringLiteral("shop:category:%1:page:8:9").arg(shoes)}) {
        h.press(bad);
        const QJsonObject refusal = h.waitForMessages(++sent);
        // A malformed id is answered by the shop rather than passed on, unlike the unknown id
        // tested earlier.
        QCOMPARE(refusal.value("text").toString(), kBadPaging);
        QVERIFY2(!refusal.contains("chat_keypad"), qPrintable(bad));
    }

    // No category is active: the list says so, with only the way back.
    QVERIFY(h.shop.signIn());
    QVERIFY(h.shop.exec("UPDATE shop_categories SET is_active=0"));
    h.press(QStringLiteral("shop:categories"));
    const QJsonObject none = h.waitForMessages(++sent);
    QCOMPARE(none.value("text").toString(), QStringLiteral("هنوز دسته\u200cبندی فعالی ثبت نشده است."));
    QCOMPARE(ShopBotHarness::keypad(none), QStringList{QStringLiteral("⬅️ بازگشت=shop:home")});
}

// Compares the two ways a product is shown: as one message with text and keypad, or as a picture
// with the text as its caption followed by a message carrying the keypad.
void TestShopBotConversation::productCardWithAndWithoutPicture()
{
    ShopBotHarness h;
    const qint64 plain =
        h.shop.addSellable("PLAIN", 5, 1000, "physical", {{"description", QStringLiteral("کالای ساده")}});
    // Created through addProduct(), the product is not yet on sale; it gets its picture first and
    // is then published through reviewProduct() below.
    const qint64 pictured = h.shop.addProduct("PIC", "physical", {{"description", QStringLiteral("با تصویر")}});
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    const QString picture = h.shop.env().root() + "/picture.png";
    QVERIFY(image.save(picture));
    QVERIFY(h.shop->addProductImage(int(pictured), picture)["ok"].toBool());
    QVERIFY(h.shop->reviewProduct(int(pictured), "published")["ok"].toBool());

    h.press(QStringLiteral("shop:product:%1").arg(plain));
    const QJsonObject card = h.waitForMessages(1);
    QCOMPARE(card.value("text").toString(), QStringLiteral("📦 محصول PLAIN\n\nکالای ساده\n\n💰 قیمت: ۱٬۰۰۰ ریال"));
    QCOMPARE(ShopBotHarness::keypad(card),
             QStringList({QStringLiteral("➕ افزودن به سبد خرید=shop:add:%1").arg(plain),
                          QStringLiteral("🛍 ادامه خرید=shop:products|🛒 سبد خرید=shop:cart")}));

    h.press(QStringLiteral("shop:product:%1").arg(pictured));
    // Only the hint counts as the second message; the picture goes out through sendFile and is
    // checked separately.
    const QJsonObject hint = h.waitForMessages(2);
    QCOMPARE(hint.value("text").toString(), QStringLiteral("برای افزودن محصول به سبد خرید از دکمه زیر استفاده کنید."));
    QCOMPARE(ShopBotHarness::keypad(hint).first(), QStringLiteral("➕ افزودن به سبد خرید=shop:add:%1").arg(pictured));
    // Polled instead of compared at once, because the arrival of the hint does not show that the
    // file request has arrived as well.
    QTRY_COMPARE(h.server.requestCount("sendFile"), 1);
    const QJsonObject file = h.server.lastRequest("sendFile").json;
    QCOMPARE(file.value("chat_id").toString(), ShopBotHarness::kChat);
    QCOMPARE(file.value("text").toString(), QStringLiteral("📦 محصول PIC\n\nبا تصویر\n\n💰 قیمت: ۱٬۰۰۰ ریال"));
    QCOMPARE(h.server.uploads().size(), 1);
    QTRY_COMPARE(h.logs.filter(QStringLiteral("INFO: ارسال تصویر/فایل فروشگاه با موفقیت انجام شد: ")).size(), 1);

    // A product that is no longer published, an id that is not one.
    QVERIFY(h.shop.exec("UPDATE shop_products SET status='archived' WHERE id=?", {plain}));
    for (const QString &id : {QStringLiteral("shop:product:%1").arg(plain), QStringLiteral("shop:product:x"),
                              QStringLiteral("shop:product:0")}) {
        // Taken afresh in each round, so the check does not depend on how many messages the steps
        // above produced.
        const int before = int(h.sent().size());
        h.press(id);
        const QJsonObject gone = h.waitForMessages(before + 1);
        // An archived product, an id that is not a number and id 0 get the same answer, so the
        // customer is led back to the list in each case.
        QCOMPARE(gone.value("text").toString(), QStringLiteral("این محصول دیگر در دسترس نیست."));
        QCOMPARE(ShopBotHarness::keypad(gone), QStringList{QStringLiteral("بازگشت=shop:products")});
    }
}

// Follows one cart from empty through adding, changing and removing back to empty, checking the
// totals and the ids its buttons carry.
void TestShopBotConversation::cartScreenAndItsLines()
{
    ShopBotHarness h;
    const qint64 a = h.shop.addSellable("A", 5, 1200);
    // Stock of 1000 lets this line reach the quantity limit of 999 further down without running
    // into the stock check.
    const qint64 b = h.shop.addSellable("B", 1000, 30000);
    h.press(QStringLiteral("shop:cart"));
    const QJsonObject empty = h.waitForMessages(1);
    QCOMPARE(empty.value("text").toString(),
             QStringLiteral("🛒 سبد خرید شما\n\nسبد خرید شما خالی است."));
    QCOMPARE(ShopBotHarness::keypad(empty),
             QStringList{QStringLiteral("🛍 ادامه خرید=shop:products|🏠 منوی اصلی=shop:home")});

    h.press(QStringLiteral("shop:add:%1").arg(a));
    const QJsonObject added = h.waitForMessages(2);
    QCOMPARE(added.value("text").toString(), QStringLiteral("✅ محصول به سبد خرید اضافه شد.\nمبلغ سبد: ۱٬۲۰۰ ریال"));
    QCOMPARE(ShopBotHarness::keypad(added),
             QStringList{
                 QStringLiteral("🛒 مشاهده سبد خرید=shop:cart|🛍 ادامه خرید=shop:products")});
    // Adding the same product twice raises the quantity of its line instead of opening a second
    // one: 2 × 30000 = 60000, and with the 1200 of A the cart comes to 61200.
    h.press(QStringLiteral("shop:add:%1").arg(b));
    h.press(QStringLiteral("shop:add:%1").arg(b));
    h.waitForMessages(4);
    h.press(QStringLiteral("shop:cart"));
    const QJsonObject cart = h.waitForMessages(5);
    QCOMPARE(
        cart.value("text").toString(),
        QStringLiteral(
            "🛒 سبد خرید شما\n\n• محصول A × ۱ — ۱٬۲۰۰ ریال\n• محصول B × ۲ — ۶۰٬۰۰۰ ریال\n\nمجموع: ۶۱٬۲۰۰ ریال"));
    // The button ids contain the database id of the line, while the labels show its position in
    // the cart, so the ids are read from the service.
    const QJsonArray lines = h.shop->cart(ShopBotHarness::kCustomer)["items"].toArray();
    const qint64 lineA = lines.at(0).toObject()["id"].toInteger();
    const qint64 lineB = lines.at(1).toObject()["id"].toInteger();
    // The buttons carry the resulting quantity, not a step: a line of 1 offers 0 and 2, a line of
    // 2 offers 1 and 3. Pressing one twice therefore asks for the same quantity again.
    QCOMPARE(ShopBotHarness::keypad(cart),
             QStringList(
                 {QStringLiteral(
                      "➖ کاهش ۱=shop:qty:%1:0|➕ افزایش ۱=shop:qty:%1:2|🗑 حذف ۱=shop:remove:%1")
                      .arg(lineA),
                  QStringLiteral(
                      "➖ کاهش ۲=shop:qty:%1:1|➕ افزایش ۲=shop:qty:%1:3|🗑 حذف ۲=shop:remove:%1")
                      .arg(lineB),
                  QStringLiteral("✅ ثبت سفارش=shop:checkout"),
                  QStringLiteral("🛍 ادامه خرید=shop:products|🏠 منوی اصلی=shop:home")}));

    // Quantity 0 removes the line and shows the cart; a line at 999 offers 999 again.
    h.press(QStringLiteral("shop:qty:%1:0").arg(lineA));
    QCOMPARE(
        h.waitForMessages(6).value("text").toString(),
        QStringLiteral(
            "🛒 سبد خرید شما\n\n• محصول B × ۲ — ۶۰٬۰۰۰ ریال\n\nمجموع: ۶۰٬۰۰۰ ریال"));
    h.press(QStringLiteral("shop:qty:%1:999").arg(lineB));
    const QJsonObject full = h.waitForMessages(7);
    // B has moved up to position 1 after A was removed, though its id is unchanged. Decrease
    // offers 998, and increase stays at 999 rather than an id the bot would refuse.
    QCOMPARE(ShopBotHarness::keypad(full).first(),
             QStringLiteral(
                 "➖ کاهش ۱=shop:qty:%1:998|➕ افزایش ۱=shop:qty:%1:999|🗑 حذف ۱=shop:remove:%1")
                 .arg(lineB));
    h.press(QStringLiteral("shop:remove:%1").arg(lineB));
    QCOMPARE(h.waitForMessages(8).value("text").toString(),
             QStringLiteral("🛒 سبد خرید شما\n\nسبد خرید شما خالی است."));
}

// A typed label names a line by position, so it is resolved against the cart as it stands when the
// text arrives. Positions shift once a line is gone.
void TestShopBotConversation::typedCartLineButtons()
{
    ShopBotHarness h;
    QList<qint64> lines;
    for (const char *sku : {"L1", "L2", "L3"}) {
        // Filled through the service rather than the chat, so no messages are sent and the counts
        // below start at 1.
        QVERIFY(h.shop->addToCart(ShopBotHarness::kCustomer, QString(), int(h.shop.addSellable(sku, 1000)), 1)["ok"]
                    .toBool());
    }
    for (const QJsonValue &line : h.shop->cart(ShopBotHarness::kCustomer)["items"].toArray())
        lines.append(line.toObject()["id"].toInteger());
    // Written straight to the database to bring the second line to the limit without hundreds of
    // additions.
    QVERIFY(h.shop.exec("UPDATE shop_cart_items SET quantity=999 WHERE id=?", {lines.at(1)}));

    // As the keypad showed it (Persian digits), and as typed with ASCII digits.
    h.type(QStringLiteral("➕ افزایش ۲"));
    QVERIFY2(h.waitForMessages(1).value("text").toString().contains(QStringLiteral("• محصول L۲ × ۹۹۹")),
             qPrintable(h.texts().join("\n---\n")));
    // Increasing from 999 asks for 999 again: the cart is shown as usual and the stored quantity
    // does not change.
    QCOMPARE(h.shop->cart(ShopBotHarness::kCustomer)["items"].toArray().at(1).toObject()["quantity"].toInteger(), 999);
    h.type(QStringLiteral("➖ کاهش 1"));
    const QString cart = h.waitForMessages(2).value("text").toString();
    // L1 had a quantity of 1, so decreasing it leads to 0 and takes the line out of the cart.
    QVERIFY2(!cart.contains(QStringLiteral("محصول L۱")), qPrintable(cart));
    QCOMPARE(h.shop->cart(ShopBotHarness::kCustomer)["itemCount"].toInteger(), 2);
    // Line 4 of a cart of two lines names nothing: not the shop's.
    const QString missing = h.type(QStringLiteral("🗑 حذف ۴"));
    h.type(QStringLiteral("🗑 حذف ۱"));
    QVERIFY(h.waitForMessages(3).value("text").toString().contains(QStringLiteral("• محصول L۳ × ۱")));
    QVERIFY(recordedByModeration(h, missing));
}

// The parts in angle brackets stand for ids that exist only once the test has built its shop; they
// are filled in there.
void TestShopBotConversation::refusedIdsAndCartChanges_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("answer");
    const QString badQuantity = QStringLiteral("درخواست تغییر تعداد معتبر نیست.");
    // A quantity of 1000 is one over the limit and is refused as malformed, whereas 6 below is a
    // valid quantity that the stock of 5 cannot cover.
    QTest::newRow("quantity 1000") << "shop:qty:<line>:1000" << badQuantity;
    QTest::newRow("quantity -1") << "shop:qty:<line>:-1" << badQuantity;
    QTest::newRow("line 0") << "shop:qty:0:1" << badQuantity;
    QTest::newRow("five parts") << "shop:qty:<line>:1:2" << badQuantity;
    QTest::newRow("quantity beyond stock") << "shop:qty:<line>:6" << QStringLiteral("موجودی کافی نیست.");
    QTest::newRow("line of nobody") << "shop:qty:999999:2" << QStringLiteral("قلم سبد خرید پیدا نشد.");
    QTest::newRow("remove not a number") << "shop:remove:x" << QStringLiteral("شناسه قلم معتبر نیست.");
    // Zero is a number and is looked up without finding a line, while "x" above fails before any
    // lookup, hence the two different texts.
    QTest::newRow("remove 0") << "shop:remove:0" << QStringLiteral("قلم سبد خرید پیدا نشد.");
    QTest::newRow("add 0") << "shop:add:0" << QStringLiteral("شناسه محصول معتبر نیست.");
    QTest::newRow("add not a number") << "shop:add:x" << QStringLiteral("شناسه محصول معتبر نیست.");
    // The single unit in stock is already in the cart, so one more would need 2.
    QTest::newRow("add beyond stock") << "shop:add:<limited>"
                                      << QStringLiteral("موجودی برای تعداد درخواستی کافی نیست.");
    QTest::newRow("add unpublished") << "shop:add:<draft>"
                                     << QStringLiteral("محصول منتشرشده\u200cای با این شناسه پیدا نشد.");
}

// Starts from a cart with two lines, presses the refused id and checks that the answer has no
// keypad and the cart is as it was.
void TestShopBotConversation::refusedIdsAndCartChanges()
{
    QFETCH(QString, id);
    QFETCH(QString, answer);
    ShopBotHarness h;
    const qint64 product = h.shop.addSellable("Q", 5);
    const qint64 limited = h.shop.addSellable("ONE", 1);
    const qint64 draft = h.shop.addProduct("DRAFT");
    QVERIFY(h.shop->addToCart(ShopBotHarness::kCustomer, QString(), int(product), 1)["ok"].toBool());
    QVERIFY(h.shop->addToCart(ShopBotHarness::kCustomer, QString(), int(limited), 1)["ok"].toBool());
    // The first item is the line of Q, which was added first and has a stock of 5.
    const qint64 line = h.shop->cart(ShopBotHarness::kCustomer)["items"].toArray().at(0).toObject()["id"].toInteger();
    id.replace("<line>", QString::number(line))
        .replace("<limited>", QString::number(limited))
        .replace("<draft>", QString::number(draft));
    h.press(id);
    const QJsonObject refusal = h.waitForMessages(1);
    QCOMPARE(refusal.value("text").toString(), answer);
    QVERIFY(!refusal.contains("chat_keypad"));
    // One unit each of two products at 1000. A changed quantity, a removed line or an added
    // product would show in this sum.
    QCOMPARE(h.shop->cart(ShopBotHarness::kCustomer)["subtotal"].toInteger(), 2000);
}

// Follows a product with variants from its card through the cart to the order, checking at each
// stage that the variant is kept apart from the base item.
void TestShopBotConversation::productWithVariantsIsBoughtAsAVariant()
{
    // The stock of a product sold in variants is the variants'; its base item has none.
    ShopBotHarness h;
    const qint64 shirt = h.shop.addPublishedProduct("SHIRT");
    // The last two arguments are the stock and the surcharge on the base price: 1000 + 200 = 1200
    // for S and 1000 + 500 = 1500 for L.
    const qint64 small = h.shop.addVariant(shirt, "SHIRT-S", 3, 200);
    const qint64 large = h.shop.addVariant(shirt, "SHIRT-L", 0, 500);
    QVERIFY(small > 0 && large > 0);

    h.press(QStringLiteral("shop:product:%1").arg(shirt));
    const QJsonObject card = h.waitForMessages(1);
    // There is one add button per variant and none for the base item. SHIRT-L is offered although
    // its stock is 0; the refusal comes when it is added.
    QCOMPARE(ShopBotHarness::keypad(card),
             QStringList({QStringLiteral("➕ تنوع SHIRT-S | ۱٬۲۰۰ ریال=shop:add:%1:%2").arg(shirt).arg(small),
                          QStringLiteral("➕ تنوع SHIRT-L | ۱٬۵۰۰ ریال=shop:add:%1:%2").arg(shirt).arg(large),
                          QStringLiteral("🛍 ادامه خرید=shop:products|🛒 سبد خرید=shop:cart")}));

    // The base item asks for a choice and adds nothing.
    h.press(QStringLiteral("shop:add:%1").arg(shirt));
    const QJsonObject choose = h.waitForMessages(2);
    QCOMPARE(choose.value("text").toString(),
             QStringLiteral("این محصول در چند تنوع عرضه می\u200cشود؛ لطفاً تنوع موردنظر را انتخاب کنید."));
    QCOMPARE(ShopBotHarness::keypad(choose), ShopBotHarness::keypad(card));
    QCOMPARE(h.shop->cart(ShopBotHarness::kCustomer)["itemCount"].toInteger(), 0);

    h.press(QStringLiteral("shop:add:%1:%2").arg(shirt).arg(small));
    QCOMPARE(h.waitForMessages(3).value("text").toString(),
             QStringLiteral("✅ محصول به سبد خرید اضافه شد.\nمبلغ سبد: ۱٬۲۰۰ ریال"));
    h.press(QStringLiteral("shop:add:%1:%2").arg(shirt).arg(large));
    QCOMPARE(h.waitForMessages(4).value("text").toString(), QStringLiteral("موجودی قابل سفارش این محصول کافی نیست."));
    // A variant part of 0 is refused as an invalid id; it is not read as a choice of the base
    // item.
    h.press(QStringLiteral("shop:add:%1:0").arg(shirt));
    QCOMPARE(h.waitForMessages(5).value("text").toString(), QStringLiteral("شناسه محصول معتبر نیست."));
    h.press(QStringLiteral("shop:cart"));
    QVERIFY(h.waitForMessages(6).value("text").toString().startsWith(QStringLiteral(
        "🛒 سبد خرید شما\n\n• محصول SHIRT (تنوع SHIRT-S) × ۱ — ۱٬۲۰۰ ریال\n")));

    // Checked out, the order holds the chosen variant's stock.
    h.press(QStringLiteral("shop:checkout"));
    h.waitForMessages(7);
    // After checkout the next typed text is taken as the delivery details, with the fields
    // separated by "|".
    h.type(QStringLiteral("مریم کاظمی | 09120000000 | تهران | تهران | 1234567890 | خیابان آزادی"));
    QVERIFY(h.waitForMessages(8).value("text").toString().startsWith(QStringLiteral("✅ سفارش شما ثبت شد.")));
    QCOMPARE(h.shop.scalar("SELECT variant_id FROM shop_order_items").toLongLong(), small);
    // Placing the order reserves the one unit ordered, on the stock row of the variant.
    QCOMPARE(h.shop.scalar("SELECT reserved_qty FROM shop_inventory WHERE variant_id=?", {small}).toInt(), 1);
}

// The service read the shop's answer and closed the connection before replying: the customer
// may have it, and it is not posted a second time.
void TestShopBotConversation::answerWhoseConnectionBrokeIsNotSentAgain()
{
    ShopBotHarness h;
    // Has to be queued before the first message is typed. It covers a single reply, so the second
    // send is answered normally.
    h.server.queueReply(QStringLiteral("sendMessage"), FakeBotApiReply::dropConnection());
    // Connected before anything is sent, so no response can be missed.
    QSignalSpy answered(h.api, &RiriroVez::apiResponse);
    // The error text of each answered send, empty for a success.
    const auto sends = [&answered] {
        QStringList errors;
        for (const QList<QVariant> &call : std::as_const(answered))
            if (call.at(0).toString() == QLatin1String("sendMessage"))
                errors.append(call.at(1).toBool() ? QString() : call.at(4).toString());
        return errors;
    };
    h.type(QStringLiteral("/start"));
    // Waits for the send to be reported as finished, not just for its arrival at the server,
    // because the broken connection becomes known only afterwards.
    QTRY_COMPARE_WITH_TIMEOUT(sends().size(), 1, 10000);
    QVERIFY2(sends().first().contains(QStringLiteral("NO_RESPONSE")), qPrintable(sends().first()));
    QCOMPARE(h.sent().size(), 1);

    // The next answer goes out as usual.
    h.type(QStringLiteral("/start"));
    QTRY_COMPARE_WITH_TIMEOUT(sends().size(), 2, 10000);
    QCOMPARE(sends().last(), QString());
    // One request per "/start". A late repeat of the first answer would make this three.
    QCOMPARE(h.sent().size(), 2);
}

// The moc file is included below because the class with Q_OBJECT is declared in this .cpp and has
// no header of its own.
QTEST_MAIN(TestShopBotConversation)
#include "tst_shopbotconversation.moc"
