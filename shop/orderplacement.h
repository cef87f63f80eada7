#pragma once

#include <QJsonObject>
#include <QString>

namespace Shop {

class Context;

// Turns a customer's open cart into an order awaiting payment: lines priced from the
// catalogue, commission per line, shipping, one sub-order per seller, the stock of physical
// lines held for the payment time. One immediate transaction; a repeated key answers the
// order it made before. Served to the bot without an operator login.
class OrderPlacement
{
public:
    explicit OrderPlacement(Context &context) : m_context(context) {}

    // {ok, orderId, orderNumber, status, totalAmount, shippingAmount, currencyCode,
    //  reservedUntil, existing:false}, a replay {..., existing:true}, or {ok:false, error}.
    QJsonObject place(const QString &rubikaUserId, const QString &idempotencyKey, const QJsonObject &addressSnapshot);
    // The id of the order an answer of place made anew, announced to the operator after its
    // commit; 0 for a replay or a failure.
    static qint64 newOrderId(const QJsonObject &answer)
    {
        return answer.value(QStringLiteral("ok")).toBool() && !answer.value(QStringLiteral("existing")).toBool()
                   ? answer.value(QStringLiteral("orderId")).toInteger()
                   : 0;
    }

    // L x rate / 10000 rounded down, without overflow for any line total.
    static qint64 commissionOf(qint64 lineTotal, int rateBps);
    // True when the address has what a delivery needs (and nothing over length).
    static bool addressIsComplete(const QJsonObject &address);

private:
    QJsonObject replay(const QString &userId, const QString &key);

    Context &m_context;
};

} // namespace Shop
