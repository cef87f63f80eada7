/*
 * Turns a sender's cart into an order and shows what that sender has bought. A cart without
 * physical goods is ordered at once; one with them puts the sender in a waiting set until a
 * one-line address form is accepted, and both paths meet in placeOrder, which passes the answer on
 * to the receipts part. The library screens work as a pair: each list button carries an order item
 * id that the item screen reads back. All of it needs a bound store, which the conversation checks
 * before it calls in here.
 */
#include "botcheckout.h"

#include "botreceipts.h"
#include "cart.h"
#include "library.h"
#include "orderplacement.h"
#include "shopcontext.h"
#include "storeprofile.h"

namespace Shop {

namespace {

// The order of these six fields is the order in which takeAddressForm reads them by index, so a
// change here needs the same change there. The street address stands last because it alone may
// contain the separator.
const QString kAddressFormat = QStringLiteral("نام و نام خانوادگی | شماره موبایل | استان | شهر | کد پستی | نشانی کامل");
const QString kAddressExample =
    QStringLiteral("مثال: علی رضایی | 09120000000 | خوزستان | اهواز | ۶۱۳XXXXXXXX | خیابان نمونه، پلاک ۱۰");

QString resourceTypeLabel(const QString &contentType)
{
    if (contentType == QLatin1String("video"))
        return QStringLiteral("🎬 ویدئو");
    if (contentType == QLatin1String("file"))
        return QStringLiteral("📎 فایل");
    if (contentType == QLatin1String("lesson"))
        return QStringLiteral("📖 درس");
    if (contentType == QLatin1String("link"))
        return QStringLiteral("🔗 لینک");
    // An unknown or empty content type still gets a label, so a new type shows up as a plain
    // resource and is not dropped.
    return QStringLiteral("📦 منبع");
}

} // namespace

// Checks run from the cart to the store's card details to the kind of goods, and the first that
// fails answers the customer and stops. Nothing is ordered until all have passed.
void BotCheckout::checkout(const BotRequest &request)
{
    const Storefront *shop = m_context.store;
    const QJsonObject cart = shop->cart.view(request.senderId);
    // A failed view and an empty cart get the same answer. A missing itemCount reads as 0, so it
    // counts as empty too.
    if (!cart.value(QStringLiteral("ok")).toBool() || cart.value(QStringLiteral("itemCount")).toInteger() == 0) {
        m_context.send(request.chatId, QStringLiteral("سبد خرید شما خالی است."));
        return;
    }
    const QJsonObject profile = shop->profile.storefrontProfile();
    // Payment is by card transfer, so an order is not started while the customer could not be told
    // where to pay. Only the length of the card number is tested, after trimming: sixteen digits
    // pass, while the same number written in four groups with spaces has 19 characters and is
    // refused.
    if (profile.value(QStringLiteral("bankName")).toString().trimmed().isEmpty() ||
        profile.value(QStringLiteral("cardNumber")).toString().trimmed().size() != 16 ||
        profile.value(QStringLiteral("cardHolder")).toString().trimmed().isEmpty()) {
        m_context.send(request.chatId,
                       QStringLiteral("در حال حاضر اطلاعات کارت\u200cبه\u200cکارت فروشگاه تکمیل نشده است. "
                                      "لطفاً بعداً دوباره تلاش کنید."));
        return;
    }
    // One physical line is enough to ask for an address, and the form then covers the whole cart,
    // digital lines included.
    for (const QJsonValue &line : cart.value(QStringLiteral("items")).toArray()) {
        if (line.toObject().value(QStringLiteral("productType")).toString() == QLatin1String("physical")) {
            // From here the sender's typed messages are read as the form. The set holds a sender
            // once, so a repeated checkout only sends the request again.
            awaitingCheckoutAddress.insert(request.senderId);
            m_context.send(
                request.chatId,
                QStringLiteral("📍 برای ارسال کالا، لطفاً اطلاعات را در یک پیام و دقیقاً با این قالب بفرستید:\n\n") +
                    kAddressFormat + QStringLiteral("\n\n") + kAddressExample +
                    QStringLiteral("\n\nاطلاعات در پایگاه داده محلی همین برنامه ذخیره می\u200cشود."));
            return;
        }
    }
    // A cart without physical goods goes on with an empty address object.
    placeOrder(request, cart.value(QStringLiteral("cartId")).toInteger(), QJsonObject());
}

// Splits the message at the separators, checks it, and orders with the address it gives. A refused
// form leaves the sender in the waiting set, so the next typed message is tried again.
void BotCheckout::takeAddressForm(const BotRequest &request)
{
    const QStringList parts = request.text.split(QLatin1Char('|'));
    // More than six parts are accepted, since a street address may contain the separator itself.
    if (parts.size() < 6) {
        m_context.send(request.chatId, QStringLiteral("اطلاعات ارسال کامل نیست. لطفاً دقیقاً با این قالب بفرستید:\n") +
                                           kAddressFormat + QStringLiteral("\n\n") + kAddressExample);
        return;
    }
    // This covers the parts after the sixth as well, so a doubled or trailing separator refuses
    // the whole form.
    for (const QString &part : parts) {
        if (part.trimmed().isEmpty()) {
            m_context.send(request.chatId, QStringLiteral("همه فیلدهای نشانی الزامی هستند. "
                                                          "اطلاعات را دوباره با جداکننده | ارسال کنید."));
            return;
        }
    }
    // Puts a street address that was split back together. "A | B" in the last field arrives as
    // parts 5 and 6 and is stored as "A|B", without the spaces around the separator.
    QStringList street;
    for (qsizetype i = 5; i < parts.size(); ++i)
        street.append(parts.at(i).trimmed());
    // Each field is cut to a maximum length, not refused for being too long. The content of the
    // phone number and postal code is stored as typed.
    const QJsonObject address{
        {QStringLiteral("recipientName"), parts.at(0).trimmed().left(120)},
        {QStringLiteral("phone"), parts.at(1).trimmed().left(32)},
        {QStringLiteral("province"), parts.at(2).trimmed().left(100)},
        {QStringLiteral("city"), parts.at(3).trimmed().left(100)},
        {QStringLiteral("postalCode"), parts.at(4).trimmed().left(20)},
        {QStringLiteral("addressText"), street.join(QLatin1Char('|')).trimmed().left(1000)},
    };
    // The wait ends before the order is tried. If placement then fails, the customer has to start
    // checkout again for the next message to be read as an address.
    awaitingCheckoutAddress.remove(request.senderId);
    // The cart is read anew because buttons keep working during the wait, so it may have changed
    // since the form was asked for.
    const QJsonObject cart = m_context.store->cart.view(request.senderId);
    placeOrder(request, cart.value(QStringLiteral("cartId")).toInteger(), address);
}

// Shared end of both checkout paths: places the order, reports a new one, and asks for the payment
// details to be sent.
void BotCheckout::placeOrder(const BotRequest &request, qint64 cartId, const QJsonObject &address)
{
    // One cart gives one order: a repeated checkout of the same cart answers the order made
    // the first time, and its payment is found again by the order's own key.
    const QString key = QStringLiteral("rubika:%1:cart:%2").arg(request.senderId).arg(cartId);
    const QJsonObject answer = m_context.store->placement.place(request.senderId, key, address);
    if (!answer.value(QStringLiteral("ok")).toBool()) {
        m_context.send(request.chatId,
                       QStringLiteral("ثبت سفارش انجام نشد: ") + answer.value(QStringLiteral("error")).toString());
        return;
    }
    // Zero means that no new order was made and skips the signal. The payment details below are
    // sent in either case, so a repeated checkout shows them again.
    if (const qint64 orderId = OrderPlacement::newOrderId(answer))
        emit m_context.orderPlaced(orderId);
    m_receipts.supplyManualPaymentDetails(request.chatId, request.senderId, answer);
}

// Builds one message with a text line and a button for each purchase. The button back to the shop
// is added last, so even an empty library has a keypad.
void BotCheckout::showLibrary(const BotRequest &request)
{
    const QJsonArray entries = m_context.store->library.purchases(request.senderId);
    QString text = QStringLiteral("📚 کتابخانه محتوای دیجیتال شما\n\n");
    QJsonArray rows;
    if (entries.isEmpty())
        text += QStringLiteral("هنوز محتوای دیجیتالی برای حساب شما ثبت نشده است. پس از تأیید پرداخت محصولات "
                               "دیجیتال، محتوای آن\u200cها در همین بخش قرار می\u200cگیرد.");
    for (const QJsonValue &value : entries) {
        const QJsonObject entry = value.toObject();
        const QString title = entry.value(QStringLiteral("title")).toString();
        // Passing the values in one arg call matters: they are filled in together, so a title that
        // contains "%2" is not expanded again.
        text += QStringLiteral("• %1 | سفارش %2 | %3 منبع\n")
                    .arg(title, customerCode(entry.value(QStringLiteral("orderNumber")).toString()),
                         QString::number(entry.value(QStringLiteral("resourceCount")).toInteger()));
        // The title is cut to 24 characters on the button only; the text above carries it in full.
        rows.append(makeKeypadRow({makeKeypadButton(
            QStringLiteral("📂 %1").arg(title.left(24)),
            QStringLiteral("shop:library:item:%1").arg(entry.value(QStringLiteral("orderItemId")).toInteger()))}));
    }
    rows.append(makeKeypadRow(
        {makeKeypadButton(QStringLiteral("⬅️ بازگشت به فروشگاه"), QStringLiteral("shop:home"))}));
    m_context.send(request.chatId, text, rows);
}

void BotCheckout::showLibraryItem(const BotRequest &request)
{
    // 18 is the length of "shop:library:item:", so "shop:library:item:42" leaves "42". The parser
    // accepts a minus sign and up to 18 digits, hence the range check before the value is narrowed
    // to int.
    qint64 orderItemId = 0;
    if (!parseDecimal(request.id.mid(18), &orderItemId) || orderItemId < 1 || orderItemId > INT_MAX) {
        m_context.send(request.chatId, QStringLiteral("شناسه محتوای خریداری\u200cشده معتبر نیست."));
        return;
    }
    // The id comes from the button, so the sender goes along with it in the lookup.
    const QJsonArray resources = m_context.store->library.resources(request.senderId, int(orderItemId));
    if (resources.isEmpty()) {
        m_context.send(
            request.chatId,
            QStringLiteral("محتوایی برای این خرید در دسترس نیست؛ ممکن است منابع هنوز توسط فروشگاه ثبت "
                           "نشده یا غیرفعال شده باشند."),
            {makeKeypadRow({makeKeypadButton(QStringLiteral("بازگشت به کتابخانه"), QStringLiteral("shop:library"))})});
        return;
    }
    // Each resource goes out as a message of its own, numbered from 1, between this heading and a
    // closing message that carries the keypad.
    m_context.send(request.chatId, QStringLiteral("📚 منابع این محصول (دسترسی متعلق به حساب کاربری شماست):"));
    int position = 0;
    for (const QJsonValue &value : resources) {
        const QJsonObject resource = value.toObject();
        m_context.send(request.chatId,
                       QStringLiteral("%1. %2\n%3\n%4\n\n%5")
                           .arg(QString::number(++position),
                                resourceTypeLabel(resource.value(QStringLiteral("contentType")).toString()),
                                resource.value(QStringLiteral("title")).toString(),
                                resource.value(QStringLiteral("description")).toString(),
                                resource.value(QStringLiteral("url")).toString()));
    }
    m_context.send(
        request.chatId, QStringLiteral("برای مراجعه دوباره، از «کتابخانه من» در منوی فروشگاه استفاده کنید."),
        {makeKeypadRow({makeKeypadButton(QStringLiteral("📚 بازگشت به کتابخانه"), QStringLiteral("shop:library"))})});
}

} // namespace Shop
