/*
 * Takes one private chat update, decides whether it belongs to the shop, and passes it to the
 * screen that answers it. An update goes through checks of the store, a rate limit for its sender,
 * and a step that turns typed text into the button id it stands for; dispatch then chooses the
 * screen by that id. The typed messages of a sender who owes an address skip dispatch and go to
 * checkout. The rate limit keeps its state in two containers keyed by sender, which are trimmed
 * together.
 */
#include "botconversation.h"

#include "base/persiantext.h"
#include "botcatalogue.h"
#include "botcheckout.h"
#include "cart.h"
#include "catalogue.h"
#include "shopcontext.h"
#include "storeprofile.h"

#include <QDebug>
#include <QJsonDocument>
#include <QRegularExpression>

namespace Shop {

namespace {

// A typed text as it compares with a label of ours: the label went out with Persian digits
// and customers type Persian both with and without the non-joiner.
QString typedForm(const QString &text)
{
    // Both sides of a comparison must go through this function. A price typed as 12 then matches a
    // label that shows it in Persian digits.
    return StoreProfile::toAsciiDigits(PersianText::withoutNonJoiners(text));
}

// Pairs a button's text with its id. The table is searched from the top, and several labels may
// share one id. A button text changed on a screen has to be changed here too, or typing it no
// longer works.
struct KeypadLabel
{
    const char16_t *label;
    const char *id;
};

// Label texts that stand for a button id when a message arrives without one.
const KeypadLabel kShopKeypadLabels[] = {
    {u"🛍 مشاهده محصولات", "shop:products"},
    {u"🗂 دسته\u200cبندی\u200cها", "shop:categories"},
    {u"🛒 سبد خرید", "shop:cart"},
    {u"🛒 مشاهده سبد خرید", "shop:cart"},
    {u"ℹ️ درباره فروشگاه", "shop:about"},
    {u"☎️ پشتیبانی", "shop:support"},
    {u"⬅️ بازگشت به فروشگاه", "shop:home"},
    {u"🏠 بازگشت به فروشگاه", "shop:home"},
    {u"⬅️ بازگشت", "shop:home"},
    {u"بازگشت", "shop:products"},
    {u"⬅️ منوی اصلی", "shop:home"},
    {u"🏠 منوی اصلی", "shop:home"},
    {u"🛍 ادامه خرید", "shop:products"},
    {u"✅ ثبت سفارش", "shop:checkout"},
};

// Built once, on first use. Group 1 is the action and group 2 the line's position in the cart; the
// text must already be in its typed form, with ASCII digits.
const QRegularExpression &cartLineButtonPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^(➖ کاهش|➕ افزایش|🗑 حذف) (\\d+)$"));
    return pattern;
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// True means that the update was taken, even if it was only throttled; false means that the shop
// did not handle it. The checks come first because the later steps use the store without testing
// it again.
bool BotConversation::handle(const QString &chatId, const QString &senderId, const QString &displayName,
                             const QString &text, const QString &buttonId)
{
    const Storefront *shop = m_context.store;
    // The API client is held through a QPointer, which turns null when the client is destroyed, so
    // its presence is tested on each update.
    if (!shop || !m_context.api || chatId.isEmpty() || senderId.isEmpty()) {
        qWarning().noquote() << "[ShopCallbackTrace] rejected: dependency/chat/sender missing"
                             << "shop=" + yesNo(shop) << "api=" + yesNo(m_context.api)
                             << "chatIdEmpty=" + yesNo(chatId.isEmpty())
                             << "senderIdEmpty=" + yesNo(senderId.isEmpty());
        return false;
    }
    if (!chatId.startsWith(QLatin1String("b0"))) {
        qWarning().noquote() << "[ShopCallbackTrace] rejected: not a private chat, chatId=" + chatId;
        return false;
    }
    // The profile as customers see it: with the card details of an open store.
    const QJsonObject profile = shop->profile.storefrontProfile();
    if (!profile.value(QStringLiteral("ok")).toBool() || !profile.value(QStringLiteral("enabled")).toBool()) {
        // The profile is logged to show why it was refused. The bank and card fields are taken out
        // of a copy first, so they do not reach the log.
        QJsonObject logged = profile;
        for (const char *field : {"bankName", "cardNumber", "cardHolder", "shebaNumber"})
            logged.remove(QLatin1String(field));
        qWarning().noquote() << "[ShopCallbackTrace] rejected: store profile unavailable/disabled"
                             << "profile=" + QString::fromUtf8(QJsonDocument(logged).toJson(QJsonDocument::Compact));
        return false;
    }
    const int sellerId = shop->shop.localStoreSellerId();
    if (sellerId <= 0) {
        qWarning().noquote() << "[ShopCallbackTrace] rejected: local seller id invalid" << sellerId;
        return false;
    }
    // This comes before the text is resolved, which may read the catalogue and the cart. An update
    // therefore counts towards the limit even if it turns out not to concern the shop.
    if (!admit(chatId, senderId))
        return true;

    const QString currency = profile.value(QStringLiteral("currencyCode")).toString();

    const QString trimmed = text.trimmed();
    const QString id = resolveButtonId(senderId, buttonId, trimmed, currency);
    // Text without a shop id is normally left alone, but an address form is just such text, so a
    // waiting sender gets past this check.
    const bool awaiting = m_checkout.isAwaitingAddress(senderId);
    if (!id.startsWith(QLatin1String("shop:")) && !awaiting)
        return false;

    const BotRequest request{chatId, senderId, displayName, id, trimmed, profile, currency};
    // A sender asked for the address reads every typed message as the form; a pressed button
    // still works as usual.
    if (awaiting && buttonId.trimmed().isEmpty()) {
        m_checkout.takeAddressForm(request);
        return true;
    }
    return dispatch(request);
}

// A sliding window for each sender: the times of admitted requests are kept oldest first, and a
// new one is admitted while fewer than kRateLimit of them are younger than kRateWindowMs. A
// refused sender gets a notice at most once in kRateNoticeGapMs.
bool BotConversation::admit(const QString &chatId, const QString &senderId)
{
    const qint64 now = m_context.nowMs();
    bool admitted = false;
    {
        // The lookup creates an empty list for a new sender. The reference must not outlive this
        // block, because the trimming below erases entries from the same container.
        QList<qint64> &times = shopRequestTimes[senderId];
        // A request exactly kRateWindowMs old is already outside the window.
        while (!times.isEmpty() && now - times.first() >= kRateWindowMs)
            times.removeFirst();
        // Refused requests are not recorded, so pressing on does not lengthen the wait: the sender
        // is admitted again once the oldest admitted request leaves the window.
        if (times.size() < kRateLimit) {
            times.append(now);
            admitted = true;
        }
    }
    if (!admitted) {
        // A sender without an earlier notice reads as time 0, so the first refusal is announced at
        // once. Refusals within the gap are silent, which keeps a flood of requests from causing a
        // flood of answers.
        if (now - shopRateNoticeTimes.value(senderId, 0) >= kRateNoticeGapMs) {
            shopRateNoticeTimes.insert(senderId, now);
            m_context.send(chatId, QStringLiteral("درخواست\u200cهای پیاپی شما موقتاً محدود شده است. "
                                                  "لطفاً چند لحظه صبر کنید و دوباره تلاش کنید."));
        }
        return false;
    }
    // Trimming runs only once the number of senders passes the cap, so the full scan is not paid
    // on every request.
    if (shopRequestTimes.size() > kMaxRateSenders) {
        // Senders without an interaction in the window go first: their lists are empty once
        // the old entries are dropped.
        for (auto it = shopRequestTimes.begin(); it != shopRequestTimes.end();) {
            // The current sender has just had a time appended and stays. The empty test must come
            // first, since last() needs a list with an entry.
            if (it.value().isEmpty() || now - it.value().last() >= kRateWindowMs) {
                shopRateNoticeTimes.remove(it.key());
                it = shopRequestTimes.erase(it);
            } else {
                ++it;
            }
        }
        // If too many senders are still active, entries are dropped in container order, not by
        // age. The current sender is stepped over, which needs a cap of at least 1 so that another
        // entry exists. A dropped sender starts again with an empty window.
        while (shopRequestTimes.size() > kMaxRateSenders) {
            auto victim = shopRequestTimes.begin();
            if (victim.key() == senderId)
                ++victim;
            shopRateNoticeTimes.remove(victim.key());
            shopRequestTimes.erase(victim);
        }
    }
    return true;
}

// A pressed button's id is used as it is. Typed text is compared with the fixed labels, then
// category titles, product buttons and cart line buttons, and the first match wins. The result is
// empty when nothing fits.
QString BotConversation::resolveButtonId(const QString &senderId, const QString &buttonId, const QString &text,
                                         const QString &currency)
{
    QString id = buttonId.trimmed();
    if (id.isEmpty() && !text.isEmpty()) {
        const QString typed = typedForm(text);
        for (const KeypadLabel &entry : kShopKeypadLabels) {
            if (typed == typedForm(QString::fromUtf16(entry.label))) {
                id = QLatin1String(entry.id);
                break;
            }
        }
        const Storefront *shop = m_context.store;
        if (id.isEmpty()) {
            // Tried only after the fixed labels, so a category whose title equals one of them
            // cannot be reached by typing it.
            for (const QJsonValue &value : shop->catalogue.categories(true)) {
                const QJsonObject category = value.toObject();
                if (typed == typedForm(category.value(QStringLiteral("title")).toString())) {
                    id = QStringLiteral("shop:category:%1").arg(category.value(QStringLiteral("id")).toInteger());
                    break;
                }
            }
        }
        if (id.isEmpty()) {
            // Only this one page of products is compared; the typed label of a product outside it
            // stays unresolved. The label is built by the same function and with the same currency
            // as the button, price included, so one typed from an older message stops matching
            // when the price changes.
            const QJsonObject page = shop->catalogue.storefrontPage(0, 0, BotCatalogue::kPageSize);
            for (const QJsonValue &value : page.value(QStringLiteral("items")).toArray()) {
                const QJsonObject product = value.toObject();
                if (typed == typedForm(BotCatalogue::productButtonLabel(product, currency))) {
                    id = QStringLiteral("shop:product:%1").arg(product.value(QStringLiteral("id")).toInteger());
                    break;
                }
            }
        }
        if (id.isEmpty()) {
            // Without a match parsed stays false, and toInt also clears it for a number too large
            // for int, so the position is used only when it was really read.
            const QRegularExpressionMatch match = cartLineButtonPattern().match(typed);
            bool parsed = false;
            const int position = match.hasMatch() ? match.captured(2).toInt(&parsed) : 0;
            if (parsed && position >= 1) {
                // The position counts from 1 in the cart as it is now, not as it was when the
                // keypad was sent. A position past the end leaves the id empty.
                const QJsonArray items = shop->cart.view(senderId).value(QStringLiteral("items")).toArray();
                if (position <= items.size()) {
                    const QJsonObject line = items.at(position - 1).toObject();
                    const qint64 lineId = line.value(QStringLiteral("id")).toInteger();
                    const qint64 quantity = line.value(QStringLiteral("quantity")).toInteger();
                    const QString action = match.captured(1);
                    // The id carries the new quantity, not the step. For a second line with id 31
                    // and quantity 3, a decrease on 2 gives "shop:qty:31:2" and an increase
                    // "shop:qty:31:4". The result is held between 0 and kMaxLineQuantity, so an
                    // increase at 999 asks for 999 again.
                    if (action.startsWith(QStringLiteral("➖")))
                        id = QStringLiteral("shop:qty:%1:%2").arg(lineId).arg(qMax<qint64>(quantity - 1, 0));
                    else if (action.startsWith(QStringLiteral("➕")))
                        id = QStringLiteral("shop:qty:%1:%2")
                                 .arg(lineId)
                                 .arg(qMin<qint64>(quantity + 1, BotCatalogue::kMaxLineQuantity));
                    else
                        id = QStringLiteral("shop:remove:%1").arg(lineId);
                }
            }
        }
    }
    // These words open the shop and are compared with the trimmed text exactly as typed. They come
    // last, so a category with the same title wins.
    if (id.isEmpty() && (text == QLatin1String("/start") || text == QLatin1String("/shop") ||
                         text == QStringLiteral("فروشگاه") || text == QStringLiteral("شروع")))
        id = QStringLiteral("shop:home");
    return id;
}

// Ids without a parameter are compared whole, those with one by their prefix up to the colon. That
// colon keeps "shop:products" from being taken for a "shop:product:" card. An unknown id returns
// false, and the update counts as not handled.
bool BotConversation::dispatch(const BotRequest &request)
{
    const QString &id = request.id;
    const auto is = [&](const char *name) { return id == QLatin1String(name); };
    const auto begins = [&](const char *prefix) { return id.startsWith(QLatin1String(prefix)); };
    if (is("shop:library"))
        m_checkout.showLibrary(request);
    else if (begins("shop:library:item:"))
        m_checkout.showLibraryItem(request);
    else if (is("shop:noop")) {
        // taken, left unanswered
    } else if (is("shop:home"))
        showHome(request);
    else if (is("shop:about") || is("shop:support"))
        showInfo(request);
    else if (is("shop:categories"))
        m_catalogue.showCategories(request);
    else if (is("shop:products") || begins("shop:products:page:") || begins("shop:category:"))
        m_catalogue.showProductList(request);
    else if (begins("shop:product:"))
        m_catalogue.showProductCard(request);
    else if (begins("shop:add:"))
        m_catalogue.addToCart(request);
    else if (begins("shop:qty:")) {
        // The cart is shown again only after an accepted change; a refusal has already been
        // answered, and a second message would follow it.
        if (m_catalogue.changeQuantity(request))
            m_catalogue.showCart(request);
    } else if (begins("shop:remove:")) {
        if (m_catalogue.removeLine(request))
            m_catalogue.showCart(request);
    } else if (is("shop:checkout"))
        m_checkout.checkout(request);
    else if (is("shop:cart"))
        m_catalogue.showCart(request);
    else
        return false;
    return true;
}

// Greets with the store's own name and welcome text, and offers the main keypad. The ids used here
// are ones that dispatch knows.
void BotConversation::showHome(const BotRequest &request)
{
    // Both values go into one arg call, so a store name that contains "%2" is not filled with the
    // welcome text.
    const QString text = QStringLiteral("✨ %1\n\n%2\n\nاز صفحه\u200cکلید پایین صفحه استفاده کنید.")
                             .arg(request.profile.value(QStringLiteral("storeName")).toString(),
                                  request.profile.value(QStringLiteral("welcomeText")).toString());
    const QJsonArray rows{
        makeKeypadRow(
            {makeKeypadButton(QStringLiteral("🛍 مشاهده محصولات"), QStringLiteral("shop:products"))}),
        makeKeypadRow({makeKeypadButton(QStringLiteral("🗂 دسته\u200cبندی\u200cها"),
                                        QStringLiteral("shop:categories")),
                       makeKeypadButton(QStringLiteral("🛒 سبد خرید"), QStringLiteral("shop:cart"))}),
        makeKeypadRow({makeKeypadButton(QStringLiteral("📚 کتابخانه من"), QStringLiteral("shop:library")),
                       makeKeypadButton(QStringLiteral("☎️ پشتیبانی"), QStringLiteral("shop:support"))}),
        makeKeypadRow(
            {makeKeypadButton(QStringLiteral("ℹ️ درباره فروشگاه"), QStringLiteral("shop:about"))}),
    };
    m_context.send(request.chatId, text, rows);
}

// Serves two ids with one screen: "shop:about" reads the about text, and the other id sent here,
// "shop:support", the support text.
void BotConversation::showInfo(const BotRequest &request)
{
    QString text = request.profile
                       .value(request.id == QLatin1String("shop:about") ? QStringLiteral("aboutText")
                                                                        : QStringLiteral("supportText"))
                       .toString();
    // A text the store has not filled in is replaced by a notice, so the customer does not get an
    // empty message.
    if (text.isEmpty())
        text = QStringLiteral("اطلاعاتی برای این بخش ثبت نشده است.");
    m_context.send(request.chatId, text,
                   {makeKeypadRow({makeKeypadButton(QStringLiteral("⬅️ بازگشت به فروشگاه"),
                                                    QStringLiteral("shop:home"))})});
}

} // namespace Shop
