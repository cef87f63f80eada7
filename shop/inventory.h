#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace Shop {

class Context;

// Variants of the local store's physical products, their stock rows and the stock journal.
// Never touches reserved quantities (the checkout's), never sets on-hand below them, and
// journals every on-hand change in the transaction of the change and its audit row.
class Inventory
{
public:
    explicit Inventory(Context &context) : m_context(context) {}

    QJsonArray variants(int productId);
    QJsonObject saveVariant(int productId, int variantId, const QJsonObject &data);
    QJsonObject setVariantActive(int variantId, bool active);

    QJsonArray stockRows(int productId);
    QJsonObject stockPage(int afterProductId, int afterInventoryId, int pageSize);
    QJsonObject setOnHand(int productId, int variantId, int onHandQuantity, const QString &note);

private:
    // Inserts a stock row (0 on hand, 0 reserved) for the variant unless it has one.
    bool ensureVariantStockRow(int productId, qint64 variantId, QString *error);

    Context &m_context;
};

} // namespace Shop
