#pragma once

#include "shopcontext.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace Shop {

// Categories of the local store and what customers see of the catalogue: published products
// of the local store, one by one or a page at a time, newest first.
class Catalogue
{
public:
    static constexpr int kStorefrontPageSize = 8;
    static constexpr int kMaxStorefrontOffset = 1'000'000;

    explicit Catalogue(Context &context) : m_context(context) {}

    // The active categories answer to anyone (the bot's category menu works while nobody is
    // signed in); the full list with inactive ones needs an administrator.
    QJsonArray categories(bool activeOnly);
    QJsonObject createCategory(const QString &title, const QString &slug, int parentId, int sortOrder);

    // {id, title, description, priceAmount} of a published product, or an empty object.
    QJsonObject storefrontProduct(int productId);
    // {ok, items, hasPrevious, hasNext, offset}; at most 8 items, offset at most 1,000,000.
    QJsonObject storefrontPage(int categoryId, int offset, int pageSize);
    // {ok, items:[{id, title, priceAmount}]}: the active variants of a published product, by
    // id, each at the product's price with its own difference. ok is false when the read failed.
    QJsonObject storefrontVariants(int productId);

private:
    Context &m_context;
    // The category lists (active ones, all) as last read: the bot's menu and the admin page ask
    // for them again and again, and they change seldom.
    FileState m_categoriesState;
    std::optional<QJsonArray> m_categories[2];
};

} // namespace Shop
