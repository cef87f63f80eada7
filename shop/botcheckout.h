#pragma once

#include "botcontext.h"

#include <QJsonObject>
#include <QSet>
#include <QString>

namespace Shop {

class BotReceipts;

// The shop bot's checkout and the customer's digital library: the cart checked out, the
// one-line address form of physical goods, the order placed (a new one told through the
// context's orderPlaced) and its payment instructions asked of the receipts part, the list
// of purchases and the resources of one.
class BotCheckout
{
public:
    BotCheckout(BotContext &context, BotReceipts &receipts) : m_context(context), m_receipts(receipts) {}

    void checkout(const BotRequest &request);
    void takeAddressForm(const BotRequest &request);
    void showLibrary(const BotRequest &request);
    void showLibraryItem(const BotRequest &request);

    // The sender was asked for the address form and has not sent an accepted one yet.
    bool isAwaitingAddress(const QString &senderId) const { return awaitingCheckoutAddress.contains(senderId); }

private:
    void placeOrder(const BotRequest &request, qint64 cartId, const QJsonObject &address);

    BotContext &m_context;
    BotReceipts &m_receipts;
    // Senders asked for the one-line address form; left only when a form is accepted.
    QSet<QString> awaitingCheckoutAddress;
};

} // namespace Shop
