#pragma once

#include <QJsonArray>
#include <QJsonObject>

namespace Shop {

class Context;

// The ordered delivery items (HTTPS resources) of the local store's digital products. A save
// replaces the whole list and gives earlier paid purchases that hold no content yet a copy of
// the new active items; purchases that hold content keep it unchanged.
class DigitalItems
{
public:
    static constexpr int kMaxItems = 100;

    explicit DigitalItems(Context &context) : m_context(context) {}

    QJsonArray items(int productId);
    QJsonObject save(int productId, const QJsonArray &items);

private:
    Context &m_context;
};

} // namespace Shop
