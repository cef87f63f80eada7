/*
 * Answers the bot's shop buttons: category list, paged product lists, product card and cart. The
 * button id carries the customer's place from one message to the next: a method cuts the numbers
 * out of request.id, asks the store's catalogue or cart, and sends a text whose keypad holds the
 * ids for the next step. An id written by one method must therefore match what another parses,
 * down to the length of its prefix. changeQuantity() and removeLine() send a message only on
 * failure and answer whether the cart accepted the change.
 */
#include "botcatalogue.h"

#include "botapi/ririrovez.h"
#include "cart.h"
#include "catalogue.h"
#include "productimages.h"
#include "shopcontext.h"

namespace Shop {

namespace {

const QString kBadPaging = QStringLiteral("درخواست صفحه\u200cبندی معتبر نیست.");
const QString kBadProductId = QStringLiteral("شناسه محصول معتبر نیست.");
const QString kCatalogueUnavailable =
    QStringLiteral("در حال حاضر دریافت محصولات امکان\u200cپذیر نیست. لطفاً کمی بعد دوباره تلاش کنید.");

// A missing or non-numeric value reads as 0. JSON numbers are doubles, so whole numbers are exact
// up to 2^53.
qint64 integerOf(const QJsonObject &object, const char *key)
{
    return qint64(object.value(QLatin1String(key)).toDouble());
}

} // namespace

QString BotCatalogue::formatRialAmount(qint64 amount, const QString &currency)
{
    return customerAmount(amount, currency);
}

QString BotCatalogue::productButtonLabel(const QJsonObject &product, const QString &currency)
{
    return QStringLiteral("%1 | %2").arg(product.value(QStringLiteral("title")).toString().left(28),
                                         formatRialAmount(integerOf(product, "priceAmount"), currency));
}

// The category ids, such as shop:category:7, have the form that showProductList() parses. The way
// back is added after the loop, so it is there even without categories.
void BotCatalogue::showCategories(const BotRequest &request)
{
    const QJsonArray categories = m_context.store->catalogue.categories(true);
    QJsonArray rows;
    for (const QJsonValue &value : categories) {
        const QJsonObject category = value.toObject();
        rows.append(
            makeKeypadRow({makeKeypadButton(category.value(QStringLiteral("title")).toString(),
                                            QStringLiteral("shop:category:%1").arg(integerOf(category, "id")))}));
    }
    rows.append(makeKeypadRow({makeKeypadButton(QStringLiteral("⬅️ بازگشت"), QStringLiteral("shop:home"))}));
    const QString text = categories.isEmpty()
                             ? QStringLiteral("هنوز دسته\u200cبندی فعالی ثبت نشده است.")
                             : QStringLiteral("🗂 دسته\u200cبندی\u200cهای فروشگاه %1:")
                                   .arg(request.profile.value(QStringLiteral("storeName")).toString());
    m_context.send(request.chatId, text, rows);
}

// Serves four id forms: shop:products, shop:products:page:20, shop:category:7 and
// shop:category:7:page:20. The first two leave the category at 0, which marks the list without a
// category; the forms without a page start at offset 0.
void BotCatalogue::showProductList(const BotRequest &request)
{
    const QString &id = request.id;
    qint64 category = 0;
    qint64 offset = 0;
    bool valid = false;
    if (id == QLatin1String("shop:products")) {
        valid = true;
    } else if (id.startsWith(QLatin1String("shop:products:page:"))) {
        // 19 is the length of shop:products:page:. This form is tested before the general :page:
        // one, whose split would give it four parts instead of five and refuse it.
        valid = parseDecimal(id.mid(19), &offset) && offset >= 0;
    } else if (id.contains(QLatin1String(":page:"))) {
        // shop:category:7:page:20 splits into five parts, with the category at index 2 and the
        // offset at index 4. The category must fit an int, because it is narrowed for the query
        // below.
        const QStringList parts = id.split(QLatin1Char(':'));
        valid = parts.size() == 5 && parts.at(3) == QLatin1String("page") && parseDecimal(parts.at(2), &category) &&
                category >= 1 && category <= INT_MAX && parseDecimal(parts.at(4), &offset) && offset >= 0;
    } else {
        // 14 is the length of shop:category:; what follows must be a number from 1 to INT_MAX.
        valid = parseDecimal(id.mid(14), &category) && category >= 1 && category <= INT_MAX;
    }
    if (!valid) {
        m_context.send(request.chatId, kBadPaging);
        return;
    }
    // The query answers no further page beyond its largest offset.
    offset = qMin<qint64>(offset, Catalogue::kMaxStorefrontOffset);

    const QJsonObject page = m_context.store->catalogue.storefrontPage(int(category), int(offset), kPageSize);
    const QJsonArray items = page.value(QStringLiteral("items")).toArray();
    QJsonArray rows;
    for (const QJsonValue &value : items) {
        const QJsonObject product = value.toObject();
        rows.append(makeKeypadRow({makeKeypadButton(productButtonLabel(product, request.currency),
                                                    QStringLiteral("shop:product:%1").arg(integerOf(product, "id")))}));
    }
    const bool hasPrevious = page.value(QStringLiteral("hasPrevious")).toBool();
    const bool hasNext = page.value(QStringLiteral("hasNext")).toBool();
    if (hasPrevious || hasNext) {
        // Writes the page ids in the two forms parsed above, so that paging stays within the
        // category: offset 20 of category 7 becomes shop:category:7:page:20.
        const auto pageId = [&](qint64 at) {
            return category == 0 ? QStringLiteral("shop:products:page:%1").arg(at)
                                 : QStringLiteral("shop:category:%1:page:%2").arg(category).arg(at);
        };
        QJsonArray paging;
        // A start nearer than one page to the beginning would go negative, which the parser
        // refuses, so it is held at 0.
        if (hasPrevious)
            paging.append(makeKeypadButton(QStringLiteral("صفحه قبل"), pageId(qMax<qint64>(offset - kPageSize, 0))));
        // Counts on from the products really received: offset 20 with 7 items leads to 27, the
        // place after the last one shown.
        if (hasNext)
            paging.append(makeKeypadButton(QStringLiteral("صفحه بعد"), pageId(offset + items.size())));
        rows.append(makeKeypadRow(paging));
    }
    rows.append(
        makeKeypadRow({makeKeypadButton(QStringLiteral("🛒 سبد خرید"), QStringLiteral("shop:cart")),
                       makeKeypadButton(QStringLiteral("⬅️ منوی اصلی"), QStringLiteral("shop:home"))}));
    QString text;
    // An empty page has two causes: with ok set there is nothing to show, without it the query
    // failed, and the customer is told which.
    if (!items.isEmpty())
        text = category == 0
                   ? QStringLiteral(
                         "🛍 محصولات موجود — برای مشاهده جزئیات انتخاب کنید:")
                   : QStringLiteral("🗂 محصولات این دسته\u200cبندی:");
    else if (page.value(QStringLiteral("ok")).toBool())
        text = QStringLiteral("در این بخش محصول منتشرشده\u200cای وجود ندارد.");
    else
        text = kCatalogueUnavailable;
    m_context.send(request.chatId, text, rows);
}

// Builds the buy buttons for the product card and for addToCart() when a variant is still to be
// chosen. Without variants the button carries the product alone, as in shop:add:5; with them each
// carries both ids, as in shop:add:5:12.
QJsonArray BotCatalogue::productCardKeypad(int productId, const QJsonArray &variants, const QString &currency)
{
    QJsonArray rows;
    if (variants.isEmpty()) {
        rows.append(makeKeypadRow(
            {makeKeypadButton(QStringLiteral("➕ افزودن به سبد خرید"), QStringLiteral("shop:add:%1").arg(productId))}));
    } else {
        // A product sold in variants is bought as one of them: one button each.
        for (const QJsonValue &value : variants) {
            const QJsonObject variant = value.toObject();
            rows.append(makeKeypadRow(
                {makeKeypadButton(QStringLiteral("➕ %1 | %2")
                                      .arg(variant.value(QStringLiteral("title")).toString().left(28),
                                           formatRialAmount(integerOf(variant, "priceAmount"), currency)),
                                  QStringLiteral("shop:add:%1:%2").arg(productId).arg(integerOf(variant, "id")))}));
        }
    }
    rows.append(
        makeKeypadRow({makeKeypadButton(QStringLiteral("🛍 ادامه خرید"), QStringLiteral("shop:products")),
                       makeKeypadButton(QStringLiteral("🛒 سبد خرید"), QStringLiteral("shop:cart"))}));
    return rows;
}

void BotCatalogue::showProductCard(const BotRequest &request)
{
    const Storefront *shop = m_context.store;
    qint64 productId = 0;
    // 13 is the length of shop:product:. The upper bound is checked before narrowing to int, and
    // an id that fails gives the same empty object as a product not found, so one answer below
    // covers both.
    const bool parsed = parseDecimal(request.id.mid(13), &productId) && productId <= INT_MAX;
    const QJsonObject product = parsed ? shop->catalogue.storefrontProduct(int(productId)) : QJsonObject();
    if (product.isEmpty()) {
        m_context.send(request.chatId, QStringLiteral("این محصول دیگر در دسترس نیست."),
                       {makeKeypadRow({makeKeypadButton(QStringLiteral("بازگشت"), QStringLiteral("shop:products"))})});
        return;
    }
    // A failed variant query must not pass for an empty list: the keypad would then offer the
    // product itself, though it may be sold only in variants.
    const QJsonObject variants = shop->catalogue.storefrontVariants(int(productId));
    if (!variants.value(QStringLiteral("ok")).toBool()) {
        m_context.send(request.chatId, kCatalogueUnavailable,
                       {makeKeypadRow({makeKeypadButton(QStringLiteral("بازگشت"), QStringLiteral("shop:products"))})});
        return;
    }
    const QJsonArray choices = variants.value(QStringLiteral("items")).toArray();
    const QJsonArray rows = productCardKeypad(int(productId), choices, request.currency);
    const QString caption = QStringLiteral("📦 %1\n\n%2\n\n💰 قیمت: %3")
                                .arg(product.value(QStringLiteral("title")).toString(),
                                     product.value(QStringLiteral("description")).toString(),
                                     formatRialAmount(integerOf(product, "priceAmount"), request.currency));
    const QString imagePath = shop->images.imagePath(int(productId));
    if (imagePath.isEmpty()) {
        m_context.send(request.chatId, caption, rows);
        return;
    }
    // The upload's outcome reaches the bot log only; the keypad goes out at once.
    m_context.api->sendFile(request.chatId, imagePath, QStringLiteral("Image"), caption);
    // The file is sent without a keypad, so the buttons need a message of their own, worded for
    // one button or for a choice.
    m_context.send(
        request.chatId,
        choices.isEmpty()
            ? QStringLiteral("برای افزودن محصول به سبد خرید از دکمه زیر استفاده کنید.")
            : QStringLiteral("برای افزودن محصول به سبد خرید، تنوع موردنظر را از دکمه\u200cهای زیر انتخاب کنید."),
        rows);
}

// Puts one piece in the cart. The id names a product, shop:add:5, or a product and its variant,
// shop:add:5:12; without a variant the product's variants are looked up first, because a button
// sent earlier may predate them.
void BotCatalogue::addToCart(const BotRequest &request)
{
    const Storefront *shop = m_context.store;
    const QStringList parts = request.id.mid(9).split(QLatin1Char(':'));
    qint64 productId = 0;
    qint64 variantId = 0;
    // A variant that is written out must be at least 1, so 0 stays free to mean that none was
    // named.
    const bool valid =
        parts.size() <= 2 && parseDecimal(parts.at(0), &productId) && productId >= 1 && productId <= INT_MAX &&
        (parts.size() == 1 || (parseDecimal(parts.at(1), &variantId) && variantId >= 1 && variantId <= INT_MAX));
    if (!valid) {
        m_context.send(request.chatId, kBadProductId);
        return;
    }
    if (variantId == 0) {
        // The base item of a product sold in variants is not for sale: the customer chooses.
        const QJsonObject variants = shop->catalogue.storefrontVariants(int(productId));
        if (!variants.value(QStringLiteral("ok")).toBool()) {
            m_context.send(request.chatId, kCatalogueUnavailable);
            return;
        }
        const QJsonArray choices = variants.value(QStringLiteral("items")).toArray();
        if (!choices.isEmpty()) {
            m_context.send(request.chatId,
                           QStringLiteral("این محصول در چند تنوع عرضه می\u200cشود؛ لطفاً تنوع موردنظر را انتخاب کنید."),
                           productCardKeypad(int(productId), choices, request.currency));
            return;
        }
    }
    const QJsonObject answer = shop->cart.add(request.senderId, request.displayName, int(productId), 1, int(variantId));
    if (!answer.value(QStringLiteral("ok")).toBool()) {
        m_context.send(request.chatId, answer.value(QStringLiteral("error")).toString());
        return;
    }
    m_context.send(
        request.chatId,
        QStringLiteral("✅ محصول به سبد خرید اضافه شد.\nمبلغ سبد: %1")
            .arg(formatRialAmount(integerOf(answer, "subtotal"), request.currency)),
        {makeKeypadRow(
            {makeKeypadButton(QStringLiteral("🛒 مشاهده سبد خرید"), QStringLiteral("shop:cart")),
             makeKeypadButton(QStringLiteral("🛍 ادامه خرید"), QStringLiteral("shop:products"))})});
}

bool BotCatalogue::changeQuantity(const BotRequest &request)
{
    const QStringList parts = request.id.split(QLatin1Char(':'));
    qint64 lineId = 0;
    qint64 quantity = -1;
    if (parts.size() != 4 || !parseDecimal(parts.at(2), &lineId) || lineId < 1 || lineId > INT_MAX ||
        !parseDecimal(parts.at(3), &quantity) || quantity < 0 || quantity > kMaxLineQuantity) {
        m_context.send(request.chatId, QStringLiteral("درخواست تغییر تعداد معتبر نیست."));
        return false;
    }
    const Storefront *shop = m_context.store;
    // Quantity 0, which the minus button of a single piece carries, removes the line instead of
    // storing 0.
    const QJsonObject answer = quantity >= 1 ? shop->cart.update(request.senderId, int(lineId), int(quantity))
                                             : shop->cart.remove(request.senderId, int(lineId));
    if (!answer.value(QStringLiteral("ok")).toBool()) {
        m_context.send(request.chatId, answer.value(QStringLiteral("error")).toString());
        return false;
    }
    return true;
}

bool BotCatalogue::removeLine(const BotRequest &request)
{
    qint64 lineId = 0;
    // 12 is the length of shop:remove:. Only text that does not parse is refused here; a number
    // that names no line is left to the cart to answer.
    if (!parseDecimal(request.id.mid(12), &lineId)) {
        m_context.send(request.chatId, QStringLiteral("شناسه قلم معتبر نیست."));
        return false;
    }
    // Out of range of a line id, the number names no line of the cart either.
    const int line = lineId < INT_MIN || lineId > INT_MAX ? 0 : int(lineId);
    const QJsonObject answer = m_context.store->cart.remove(request.senderId, line);
    if (!answer.value(QStringLiteral("ok")).toBool()) {
        m_context.send(request.chatId, answer.value(QStringLiteral("error")).toString());
        return false;
    }
    return true;
}

void BotCatalogue::showCart(const BotRequest &request)
{
    const QJsonObject cart = m_context.store->cart.view(request.senderId);
    // A cart that could not be read is told apart from an empty one: here the error is sent, below
    // a text with the way back to the products.
    if (!cart.value(QStringLiteral("ok")).toBool()) {
        m_context.send(request.chatId, cart.value(QStringLiteral("error")).toString());
        return;
    }
    const QJsonArray items = cart.value(QStringLiteral("items")).toArray();
    const QJsonObject moreRow =
        makeKeypadRow({makeKeypadButton(QStringLiteral("🛍 ادامه خرید"), QStringLiteral("shop:products")),
                       makeKeypadButton(QStringLiteral("🏠 منوی اصلی"), QStringLiteral("shop:home"))});
    QString text = QStringLiteral("🛒 سبد خرید شما\n\n");
    if (items.isEmpty()) {
        m_context.send(request.chatId, text + QStringLiteral("سبد خرید شما خالی است."), {moreRow});
        return;
    }
    QJsonArray rows;
    for (int k = 0; k < items.size(); ++k) {
        const QJsonObject line = items.at(k).toObject();
        const qint64 lineId = integerOf(line, "id");
        const qint64 quantity = integerOf(line, "quantity");
        QString title = line.value(QStringLiteral("title")).toString();
        const QString variant = line.value(QStringLiteral("variantTitle")).toString();
        if (!variant.isEmpty())
            title += QStringLiteral(" (%1)").arg(variant);
        text += QStringLiteral("• %1 × %2 — %3\n")
                    .arg(title, QString::number(quantity),
                         formatRialAmount(integerOf(line, "lineTotal"), request.currency));
        const int position = k + 1;
        // Each button carries the quantity it leads to, counted from the one shown: at 3 the minus
        // asks for 2 and the plus for 4. At 1 the minus asks for 0, which changeQuantity() turns
        // into removal, and at kMaxLineQuantity the plus repeats the maximum, since a higher
        // number would be refused.
        rows.append(makeKeypadRow(
            {makeKeypadButton(QStringLiteral("➖ کاهش %1").arg(position),
                              QStringLiteral("shop:qty:%1:%2").arg(lineId).arg(qMax<qint64>(quantity - 1, 0))),
             makeKeypadButton(
                 QStringLiteral("➕ افزایش %1").arg(position),
                 QStringLiteral("shop:qty:%1:%2").arg(lineId).arg(qMin<qint64>(quantity + 1, kMaxLineQuantity))),
             makeKeypadButton(QStringLiteral("🗑 حذف %1").arg(position),
                              QStringLiteral("shop:remove:%1").arg(lineId))}));
    }
    text += QStringLiteral("\nمجموع: %1").arg(formatRialAmount(integerOf(cart, "subtotal"), request.currency));
    // Reached only with at least one line, so an empty cart offers no checkout.
    rows.append(makeKeypadRow({makeKeypadButton(QStringLiteral("✅ ثبت سفارش"), QStringLiteral("shop:checkout"))}));
    rows.append(moreRow);
    m_context.send(request.chatId, text, rows);
}

} // namespace Shop
