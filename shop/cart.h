#pragma once

#include <QJsonObject>
#include <QString>

namespace Shop {

class Context;

// The customer side of the checkout: a customer known by the service's user id, with one
// open cart whose lines the shop bot adds, changes and removes. Served to the bot without an
// operator login. Prices come from the catalogue at every read; the cart stores none.
class Cart
{
public:
    explicit Cart(Context &context) : m_context(context) {}

    // Creates the customer on first use; answers the cart view after the change.
    QJsonObject add(const QString &rubikaUserId, const QString &displayName, int productId, int quantity,
                    int variantId);
    // {ok, cartId, currencyCode, items, itemCount, subtotal}; cartId 0 without an open cart.
    QJsonObject view(const QString &rubikaUserId);
    // Sets a line's quantity (1..999) within the stock of a physical product.
    QJsonObject update(const QString &rubikaUserId, int cartItemId, int quantity);
    QJsonObject remove(const QString &rubikaUserId, int cartItemId);
    // Stores the private chat id ("b0...") the customer's notices go to.
    bool setChatId(const QString &rubikaUserId, const QString &chatId);

private:
    Context &m_context;
};

} // namespace Shop
