#pragma once

// The product description may be 10,000 characters long, at creation and at every edit.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace Shop {

class Context;

// Products of the local store: creation, editing, whole and keyset-paged listings, and the
// review that publishes or rejects them. Every write sends the product (back) to review.
class Products
{
public:
    // The longest description a product may have, at creation and at every edit.
    static constexpr int kMaxDescriptionLength = 10000;

    explicit Products(Context &context) : m_context(context) {}

    QJsonObject create(const QJsonObject &data);
    QJsonObject update(int productId, const QJsonObject &data);
    QJsonArray list(const QString &status, int sellerId, int categoryId);
    // A keyset page (newest first) with hasMore, nextCreatedAt, nextId, totalCount, pageSize.
    QJsonObject page(const QString &status, int sellerId, int categoryId, qint64 afterCreatedAt, int afterId,
                     int pageSize, const QString &searchText);
    QJsonObject review(int productId, const QString &decision, const QString &note);

private:
    // Whether a category may be given to a product: it exists and is active.
    bool activeCategory(int categoryId);

    Context &m_context;
};

} // namespace Shop
