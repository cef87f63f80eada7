#pragma once

#include "database/statementrows.h"
#include "shopcontext.h"

#include <QJsonObject>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <sqlite3.h>

// The conditions and columns the dashboard's statements share.
#define LOCAL_ORDER "EXISTS(SELECT 1 FROM shop_sub_orders so WHERE so.order_id=o.id AND so.seller_id=?)"
#define PAID_TIME "COALESCE(p.verified_at,p.created_at)"
// The columns of an order that a reading keeps, after its id.
#define ORDER_COLUMNS "currency_code,created_at,status,total_amount,customer_id,subtotal_amount,discount_amount"
// The columns of a line that a reading keeps, after its sub-order.
#define LINE_COLUMNS                                                                                                   \
    "product_id,product_title_snapshot,sku_snapshot,quantity,line_total_amount,"                                       \
    "COALESCE(unit_cost_snapshot,0)*quantity,commission_amount,unit_cost_snapshot IS NULL"

namespace Shop {

// The reads of one dashboard report on the shop's connection; the first failure is kept as the
// answer.
class DashboardReads
{
public:
    explicit DashboardReads(Context &context);

    // The beginnings of the failure answers of the counters, the money and the best sellers.
    static QString counterFailure();
    static QString moneyFailure();
    static QString linesFailure();

    QJsonObject failure;

    // Steps one statement kept on the connection with the values bound in order, handing each
    // row to row; false (with the failure answer in failure) when it fails.
    template <typename Row>
    bool scan(const char *sql, const QVariantList &values, const QString &message, const Row &row)
    {
        sqlite3_stmt *statement = prepare(sql, values, message);
        if (!statement)
            return false;
        int code = SQLITE_ROW;
        while ((code = sqlite3_step(statement)) == SQLITE_ROW)
            row(StatementRow(statement));
        return finish(statement, code, message);
    }

    // The same through Qt's layer, for a statement read seldom.
    template <typename Row>
    bool rows(const char *sql, const QVariantList &values, const QString &message, const Row &row)
    {
        QSqlQuery query(m_context.connection);
        query.setForwardOnly(true);
        if (!start(query, sql, values, message))
            return false;
        while (query.next())
            row(query);
        return finish(query, message);
    }

private:
    // The kept statement with its values bound, or null with the failure set.
    sqlite3_stmt *prepare(const char *sql, const QVariantList &values, const QString &message);
    // The statement's end after its last step (code): reset, and the failure set unless it is done.
    bool finish(sqlite3_stmt *statement, int code, const QString &message);
    bool start(QSqlQuery &query, const char *sql, const QVariantList &values, const QString &message);
    bool finish(const QSqlQuery &query, const QString &message);

    Context &m_context;
};

} // namespace Shop
