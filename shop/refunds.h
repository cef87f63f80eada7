#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace Shop {

class Context;

// Money of a verified payment given back to the customer: the operator records a request,
// approves or rejects it, transfers outside the program and records it processed with the
// transfer's reference. Processed refunds that reach the payment's amount refund the payment
// and its order. Operator only.
class Refunds
{
public:
    explicit Refunds(Context &context) : m_context(context) {}

    // At most 500 refunds of the local store, newest first; empty on any refusal or failure.
    QJsonArray list(const QString &status);
    // {ok, id}.
    QJsonObject request(int paymentId, qlonglong amount, const QString &reason);
    // What the customer is told of a processed refund, filled when one was processed.
    struct Notice
    {
        QString chatId;
        QString orderNumber;
        qint64 amount = 0;
        QString currencyCode;
        QString providerReference;
    };

    // decision: "approved", "rejected" (of a requested refund) or "processed" (of an approved
    // one, with the transfer's reference). {ok, id}.
    QJsonObject review(int refundId, const QString &decision, const QString &actorId, const QString &providerReference,
                       Notice *notice = nullptr);

private:
    Context &m_context;
};

} // namespace Shop
