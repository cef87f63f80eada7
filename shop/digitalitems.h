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

    // The items in their order; empty when the list cannot be read (see read()).
    QJsonArray items(int productId);
    // {ok, items} or {ok:false, error}: a list that could not be read is not an empty list,
    // so that an editor never saves an empty list over one it failed to load.
    QJsonObject read(int productId);
    QJsonObject save(int productId, const QJsonArray &items);

private:
    Context &m_context;
};

} // namespace Shop
