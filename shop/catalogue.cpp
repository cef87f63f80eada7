/*
 * Answers category lists, single products, product pages and variants from the shop database as
 * JSON, and adds categories. Only the category lists are remembered, tied to the file state they
 * were read in; product and variant reads go to the database on every call. Those reads first
 * resolve the local store's seller and filter by it, so a product of another seller looks the same
 * as a missing one.
 */
#include "catalogue.h"

#include "database/botsupport.h"
#include "database/statementrows.h"
#include "shopcontext.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSqlQuery>
#include <sqlite3.h>

namespace Shop {

QJsonArray Catalogue::categories(bool activeOnly)
{
    QJsonArray list;
    // Only the full list needs the administrator. A refusal, a closed database and a failed query
    // all come back as the same empty array.
    if ((!activeOnly && !m_context.adminSessionActive()) || !m_context.isOpen())
        return list;
    // Taken before the query, so a list is filed under the state that preceded its rows. A write
    // landing in between makes the next state differ, and the list is read again.
    const FileState state = m_context.fileState();
    // Both lists share one remembered state, so both go together; keeping the other would pass old
    // rows off as belonging to the new state.
    if (!(state == m_categoriesState)) {
        m_categoriesState = state;
        m_categories[0].reset();
        m_categories[1].reset();
    }
    std::optional<QJsonArray> &kept = m_categories[activeOnly ? 1 : 0];
    // Without a known state nothing ties the kept list to the present rows, so it is neither
    // served here nor replaced below.
    if (kept && state.known())
        return *kept;
    QSqlQuery *read = m_context.runKept(QStringLiteral("SELECT id,parent_id,title,slug,sort_order,is_active,created_at "
                                                       "FROM shop_categories %1 ORDER BY sort_order ASC, title ASC")
                                            .arg(activeOnly ? QStringLiteral("WHERE is_active=1") : QString()));
    if (!read)
        return list;
    QSqlQuery &query = *read;
    while (query.next()) {
        QJsonObject entry{
            {QStringLiteral("id"), query.value(0).toLongLong()},
            {QStringLiteral("title"), query.value(2).toString()},
            {QStringLiteral("slug"), query.value(3).toString()},
            {QStringLiteral("sortOrder"), query.value(4).toLongLong()},
            {QStringLiteral("active"), query.value(5).toInt() == 1},
            {QStringLiteral("createdAt"), query.value(6).toLongLong()},
        };
        // A top-level category has no parentId key at all, rather than a 0 or a null.
        if (!query.value(1).isNull())
            entry.insert(QStringLiteral("parentId"), query.value(1).toLongLong());
        list.append(entry);
    }
    // next() returns false at the end and on an error alike. This is asked before finish(), which
    // clears the query's error. A list cut short is still returned, but not kept.
    const bool failed = BotSql::stepFailed(query);
    query.finish();
    // A list read whole in a known state is kept for the next call in the same state.
    if (!failed && state.known())
        kept = list;
    return list;
}

QJsonObject Catalogue::createCategory(const QString &title, const QString &slug, int parentId, int sortOrder)
{
    if (!m_context.adminSessionActive())
        return errorResult(adminLoginError());
    // Two to 80 characters, the first a letter or digit: "a" is refused, "a1" passes. The slug is
    // trimmed and lowercased before the match, so " Shoes " is stored as "shoes".
    static const QRegularExpression slugPattern(QStringLiteral("^[a-z0-9][a-z0-9_-]{1,79}$"));
    const QString cleanTitle = title.trimmed();
    const QString cleanSlug = slug.trimmed().toLower();
    if (cleanTitle.isEmpty() || cleanTitle.size() > 120 || !slugPattern.match(cleanSlug).hasMatch())
        return errorResult(QStringLiteral("عنوان دسته\u200cبندی یا شناسه لاتین آن معتبر نیست."));
    QSqlQuery insert(m_context.connection);
    // A parentId of 0 or below is bound as NULL, which categories() reads back as a top-level
    // entry.
    if (!runQuery(insert,
                  QStringLiteral("INSERT INTO shop_categories(parent_id,title,slug,sort_order) "
                                 "VALUES(?,?,?,?)"),
                  {parentId > 0 ? QVariant(parentId) : QVariant(), cleanTitle, cleanSlug, sortOrder}))
        return errorResult(QStringLiteral("ثبت دسته\u200cبندی انجام نشد: ") + sqlErrorText(insert));
    return okResult(insert.lastInsertId().toLongLong());
}

QJsonObject Catalogue::storefrontProduct(int productId)
{
    if (!m_context.isOpen() || productId <= 0)
        return {};
    const int seller = m_context.localStoreSellerId();
    if (seller <= 0)
        return {};
    QSqlQuery *query = m_context.runKept(QStringLiteral("SELECT id,title,description,price_amount FROM shop_products "
                                                        "WHERE id=? AND seller_id=? AND status='published' LIMIT 1"),
                                         {productId, seller});
    if (!query || !query->next())
        return {};
    // The values are copied into the JSON object before finish() releases the row they come from.
    const QJsonObject product{{QStringLiteral("id"), query->value(0).toLongLong()},
                              {QStringLiteral("title"), query->value(1).toString()},
                              {QStringLiteral("description"), query->value(2).toString()},
                              {QStringLiteral("priceAmount"), query->value(3).toLongLong()}};
    query->finish();
    return product;
}

QJsonObject Catalogue::storefrontPage(int categoryId, int offset, int pageSize)
{
    // Filled in advance so that every early return carries the same keys as a successful page.
    QJsonObject answer{{QStringLiteral("ok"), false},
                       {QStringLiteral("items"), QJsonArray()},
                       {QStringLiteral("hasPrevious"), false},
                       {QStringLiteral("hasNext"), false},
                       {QStringLiteral("offset"), 0}};
    if (!m_context.isOpen() || categoryId < 0)
        return answer;
    const int seller = m_context.localStoreSellerId();
    if (seller <= 0)
        return answer;
    // Out-of-range requests are clamped, not refused: a pageSize of 50 becomes 8 and 0 becomes 1,
    // an offset of -5 becomes 0.
    const int n = qBound(1, pageSize, kStorefrontPageSize);
    const int o = qBound(0, offset, kMaxStorefrontOffset);

    QString sql = QStringLiteral("SELECT id,title,description,price_amount,created_at "
                                 "FROM shop_products WHERE seller_id=? AND status='published' ");
    QVariantList values{seller};
    // Category 0 means all categories. Values must be appended in the order of the placeholders:
    // seller, category, limit, offset.
    if (categoryId > 0) {
        sql += QStringLiteral("AND category_id=? ");
        values.append(categoryId);
    }
    // The id settles equal creation times; without it, rows could repeat or vanish between pages.
    // One row beyond the page is requested: 9 for a page of 8.
    sql += QStringLiteral("ORDER BY created_at DESC, id DESC LIMIT ? OFFSET ?");
    values << n + 1 << o;
    QSqlQuery *query = m_context.runKept(sql, values);
    // A null pointer carries no error text, so the same statement runs once more on a query of its
    // own, just for the log. The answer stays ok=false whatever that run gives.
    if (!query) {
        QSqlQuery failed(m_context.connection);
        runQuery(failed, sql, values);
        qWarning().noquote() << "[ShopService] storefront page query failed:" << sqlErrorText(failed);
        return answer;
    }
    QJsonArray items;
    bool hasNext = false;
    while (query->next()) {
        // The extra row proves that more exists and is not returned. At the largest offset hasNext
        // stays false, since a further offset would be clamped back to this same page.
        if (items.size() == n) {
            hasNext = o < kMaxStorefrontOffset;
            break;
        }
        items.append(QJsonObject{{QStringLiteral("id"), query->value(0).toLongLong()},
                                 {QStringLiteral("title"), query->value(1).toString()},
                                 {QStringLiteral("description"), query->value(2).toString()},
                                 {QStringLiteral("priceAmount"), query->value(3).toLongLong()},
                                 {QStringLiteral("createdAt"), query->value(4).toLongLong()}});
    }
    query->finish();
    answer.insert(QStringLiteral("ok"), true);
    answer.insert(QStringLiteral("items"), items);
    answer.insert(QStringLiteral("hasPrevious"), o > 0);
    answer.insert(QStringLiteral("hasNext"), hasNext);
    // The clamped offset, so that a caller counting on from it stays in step with the rows shown.
    answer.insert(QStringLiteral("offset"), o);
    return answer;
}

QJsonObject Catalogue::storefrontVariants(int productId)
{
    QJsonObject answer{{QStringLiteral("ok"), false}, {QStringLiteral("items"), QJsonArray()}};
    if (!m_context.isOpen() || productId <= 0)
        return answer;
    const int seller = m_context.localStoreSellerId();
    if (seller <= 0)
        return answer;
    // The price is summed in the query: a product at 500 with a difference of -50 gives 450. An
    // unpublished product yields ok=true with no items, because the join just finds no rows.
    QSqlQuery *query = m_context.runKept(
        QStringLiteral("SELECT v.id,v.title,p.price_amount+v.price_delta FROM shop_product_variants v "
                       "JOIN shop_products p ON p.id=v.product_id WHERE v.product_id=? AND v.is_active=1 "
                       "AND p.seller_id=? AND p.status='published' ORDER BY v.id"),
        {productId, seller});
    if (!query)
        return answer;
    QJsonArray items;
    while (query->next())
        items.append(QJsonObject{{QStringLiteral("id"), query->value(0).toLongLong()},
                                 {QStringLiteral("title"), query->value(1).toString()},
                                 {QStringLiteral("priceAmount"), query->value(2).toLongLong()}});
    // Unlike categories(), a list broken off by an error is dropped and ok stays false.
    const bool failed = BotSql::stepFailed(*query);
    query->finish();
    if (failed)
        return answer;
    answer.insert(QStringLiteral("ok"), true);
    answer.insert(QStringLiteral("items"), items);
    return answer;
}

} // namespace Shop
