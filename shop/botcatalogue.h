#pragma once

#include "botcontext.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace Shop {

// The shop bot's screens of the catalogue and the cart: categories, the product list and
// its pages, the product card with its variants, cart lines added, changed and removed, and
// the cart itself. Amounts are shown in the unit of the message being handled.
class BotCatalogue
{
public:
    static constexpr int kPageSize = 8;
    static constexpr int kMaxLineQuantity = 999;

    explicit BotCatalogue(BotContext &context) : m_context(context) {}

    // The amount in Persian digits with the locale's grouping, a space, and the unit.
    static QString formatRialAmount(qint64 amount, const QString &currency);
    // A product's button in the list: its title, cut, and its price.
    static QString productButtonLabel(const QJsonObject &product, const QString &currency);

    void showCategories(const BotRequest &request);
    void showProductList(const BotRequest &request);
    void showProductCard(const BotRequest &request);
    void addToCart(const BotRequest &request);
    // False when the change was refused (the customer was told why).
    bool changeQuantity(const BotRequest &request);
    bool removeLine(const BotRequest &request);
    void showCart(const BotRequest &request);

private:
    static QJsonArray productCardKeypad(int productId, const QJsonArray &variants, const QString &currency);

    BotContext &m_context;
};

} // namespace Shop
