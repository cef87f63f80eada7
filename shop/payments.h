#pragma once

#include <QJsonObject>
#include <QString>

namespace Shop {

class Context;

// Card-to-card payment of an order: the manual payment request the bot opens, the payment a
// customer may send a receipt for now, the receipt recorded against it, and the stored image
// resolved for the shop page. All but the last serve the bot without an operator login.
class Payments
{
public:
    explicit Payments(Context &context) : m_context(context) {}

    // {ok, paymentId, amount, currencyCode, status, provider:"manual", existing:false}, or the
    // request made before with the same key {ok, paymentId, amount, currencyCode, status,
    // existing:true}.
    QJsonObject createManual(int orderId, const QString &idempotencyKey);
    // The newest payment of the customer that takes a receipt now:
    // {ok, paymentId, orderId, amount, currencyCode, status, orderNumber}.
    QJsonObject latestPending(const QString &rubikaUserId);
    // {ok, receiptId, paymentId, status:"submitted"}.
    QJsonObject submitReceipt(int paymentId, const QString &rubikaUserId, const QString &privateStorageKey);
    // The stored receipt image as an encoded local file URL; empty unless an operator is
    // signed in, the key is a private file name and the file exists.
    QString receiptLocalPath(const QString &privateStorageKey);

    // A receipt file name: letters, digits, "_" and "-" (12..160), optionally a short
    // extension. Never a path or a URL.
    static bool isPrivateStorageKey(const QString &key);
    // The folder receipt images are kept in.
    static QString receiptFolder();

private:
    Context &m_context;
};

} // namespace Shop
