#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSqlDriver>
#include <QString>
#include <optional>

namespace Shop {

class Context;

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
    // The state of the file as the main connection sees it: an answer read in one state holds
    // while the next read finds the same one (no change of the schema, no commit of another
    // connection, no row changed by this one). Known only outside a transaction, where a
    // rolled-back write cannot have left its rows in a kept answer.
    struct FileState
    {
        QPointer<QSqlDriver> driver;
        qint64 schema = -1;
        qint64 data = -1;
        qint64 changes = -1;
        bool known() const { return !driver.isNull(); }
        bool operator==(const FileState &other) const
        {
            return known() && driver == other.driver && schema == other.schema && data == other.data &&
                   changes == other.changes;
        }
    };
    FileState fileState() const;

    Context &m_context;
    // The category lists (active ones, all) as last read: the bot's menu and the admin page ask
    // for them again and again, and they change seldom.
    FileState m_categoriesState;
    std::optional<QJsonArray> m_categories[2];
};

} // namespace Shop
