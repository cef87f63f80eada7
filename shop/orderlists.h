#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace Shop {

class Context;

// The operator's lists of the local store's orders, each order a flat summary with its
// customer, newest payment, the local store's items, shipment and completed steps.
class OrderLists
{
public:
    explicit OrderLists(Context &context) : m_context(context) {}

    // Every order, newest first; empty on any refusal or failure.
    QJsonArray list(const QString &status);
    // {ok, items, hasMore, totalCount, nextCreatedAt, nextId, pageSize}.
    QJsonObject page(const QString &status, qlonglong afterCreatedAt, int afterId, int pageSize,
                     const QString &searchText);

private:
    Context &m_context;
};

} // namespace Shop
