#pragma once

#include <QJsonArray>
#include <QString>

namespace Shop {

class Context;

// The customer's digital library in the bot: the digital items of their paid orders and the
// resources each delivers (the copy taken when the payment was approved, else the product's
// current content). Read only, served to the bot without an operator login.
class Library
{
public:
    explicit Library(Context &context) : m_context(context) {}

    // {orderItemId, productId, title, orderNumber, purchasedAt, resourceCount} per purchase,
    // newest order first; empty when there is nothing or on failure.
    QJsonArray purchases(const QString &rubikaUserId);
    // {id, contentType, title, description, url, sortOrder} of one purchase of the customer.
    QJsonArray resources(const QString &rubikaUserId, int orderItemId);

private:
    Context &m_context;
};

} // namespace Shop
