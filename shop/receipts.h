#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace Shop {

class Context;

// The operator's side of payment receipts: the decision on a receipt (approval turns the held
// stock into sales, pays the order, credits the ledger and copies the digital content;
// rejection gives the stock back and leaves the customer time to send a correct receipt), and
// the lists of receipts. Operator only.
class Receipts
{
public:
    explicit Receipts(Context &context) : m_context(context) {}

    // What the customer is told of a review, filled on success.
    struct Notice
    {
        QString chatId;
        QString orderNumber;
    };

    // {ok, receiptId, paymentId, orderId, paymentStatus:"verified", orderStatus:"paid",
    //  consumedReservations} or {ok, receiptId, paymentStatus:"failed"}.
    QJsonObject review(int receiptId, const QString &decision, const QString &reviewerId, const QString &note,
                       Notice *notice);
    // Every receipt of the local store, newest first; empty on any refusal or failure.
    QJsonArray list(const QString &reviewStatus);
    // {ok, items, hasMore, nextId, totalCount, pageSize}, by descending receipt id.
    QJsonObject page(const QString &reviewStatus, int beforeReceiptId, int pageSize, const QString &searchText);

private:
    QJsonObject approve(qint64 receiptId, qint64 paymentId, qint64 orderId, qint64 amount, qint64 now);
    QJsonObject reject(qint64 receiptId, qint64 orderId, qint64 now);

    Context &m_context;
};

} // namespace Shop
