#pragma once

#include <QJsonObject>
#include <QString>

namespace Shop {

class Context;

// The operator drives a paid order to its end: status moves (paid, processing, shipped,
// completed), the preparation checklist of an order with physical goods, and the shipment.
// Operator only; each is one transaction with its audit row.
class Fulfilment
{
public:
    explicit Fulfilment(Context &context) : m_context(context) {}

    // What the customer is told of a step, a shipment or a status move, filled on success.
    struct Notice
    {
        QString chatId;
        QString orderNumber;
        QString stepTitle;
        QString carrier;
        QString trackingCode;
    };

    // {ok, orderId, status}.
    QJsonObject updateStatus(int orderId, const QString &nextStatus, Notice *notice = nullptr);
    // {ok, orderId, stepKey, completed}.
    QJsonObject setStep(int orderId, const QString &stepKey, bool completed, Notice *notice);
    // {ok, orderId, status:"shipped", carrier, trackingCode}.
    QJsonObject registerShipment(int orderId, const QString &carrier, const QString &trackingCode, const QString &notes,
                                 Notice *notice);

    // Whether the operator may move an order from one status to the other; physical tells
    // whether the local store's items of the order include goods to ship.
    static bool transitionAllowed(const QString &from, const QString &to, bool physical);
    // The title the customer reads for a checklist step; empty for an unknown key.
    static QString stepTitle(const QString &stepKey);

private:
    Context &m_context;
};

} // namespace Shop
