#include "reservations.h"

#include "shopframe.h"

#include <QSqlQuery>

namespace Shop {

QJsonObject Reservations::expire()
{
    if (!m_context.isOpen())
        return errorResult(QStringLiteral("پایگاه داده فروشگاه در دسترس نیست."));
    if (!m_context.connection.transaction())
        return errorResult(QStringLiteral("شروع تراکنش آزادسازی رزروها ناموفق بود."));
    const auto fail = [&](const QSqlQuery &query) {
        return m_context.failWithRollback(QStringLiteral("آزادسازی رزروهای منقضی ناموفق بود: ")
                                          + sqlErrorText(query));
    };

    struct Held
    {
        qint64 id;
        qint64 inventoryId;
        qint64 quantity;
        QVariant orderId;
    };
    QList<Held> due;
    {
        QSqlQuery query(m_context.connection);
        if (!runQuery(query,
                      QStringLiteral("SELECT id,inventory_id,quantity,order_id FROM shop_stock_reservations "
                                     "WHERE status='active' AND expires_at<=strftime('%s','now')")))
            return fail(query);
        while (query.next())
            due.append({query.value(0).toLongLong(), query.value(1).toLongLong(),
                        query.value(2).toLongLong(), query.value(3)});
    }
    for (const Held &held : due) {
        QSqlQuery release(m_context.connection);
        if (!runQuery(release,
                      QStringLiteral("UPDATE shop_inventory SET reserved_qty=MAX(reserved_qty-?,0),"
                                     "updated_at=strftime('%s','now') WHERE id=?"),
                      {held.quantity, held.inventoryId}))
            return fail(release);
        QSqlQuery mark(m_context.connection);
        if (!runQuery(mark, QStringLiteral("UPDATE shop_stock_reservations SET status='expired' WHERE id=?"),
                      {held.id}))
            return fail(mark);
        QSqlQuery journal(m_context.connection);
        if (!runQuery(journal,
                      QStringLiteral("INSERT INTO shop_inventory_movements(inventory_id,movement_type,"
                                     "quantity_delta,reference_type,reference_id,note) "
                                     "VALUES(?,'reservation_release',?,'order',?,'reservation expired')"),
                      {held.inventoryId, held.quantity, held.orderId}))
            return fail(journal);
    }

    QList<qint64> orders;
    {
        QSqlQuery query(m_context.connection);
        if (!runQuery(query,
                      QStringLiteral("SELECT o.id FROM shop_orders o WHERE o.status='pending_payment' "
                                     "AND o.payment_expires_at IS NOT NULL "
                                     "AND o.payment_expires_at<=strftime('%s','now') "
                                     "AND NOT EXISTS(SELECT 1 FROM shop_stock_reservations r "
                                     "WHERE r.order_id=o.id AND r.status='active' "
                                     "AND r.expires_at>strftime('%s','now'))")))
            return fail(query);
        while (query.next())
            orders.append(query.value(0).toLongLong());
    }
    const QStringList statements = {
        QStringLiteral("UPDATE shop_orders SET status='expired',updated_at=strftime('%s','now') WHERE id=?"),
        QStringLiteral("UPDATE shop_sub_orders SET status='expired',updated_at=strftime('%s','now') "
                       "WHERE order_id=?"),
        QStringLiteral("UPDATE shop_payment_receipts SET review_status='rejected',reviewed_by='system',"
                       "reviewed_at=strftime('%s','now') WHERE review_status='pending' AND payment_id IN "
                       "(SELECT id FROM shop_payments WHERE order_id=? "
                       "AND status IN ('created','pending','submitted'))"),
        QStringLiteral("UPDATE shop_payments SET status='expired' WHERE order_id=? "
                       "AND status IN ('created','pending','submitted')"),
    };
    for (const qint64 order : orders) {
        for (const QString &sql : statements) {
            QSqlQuery update(m_context.connection);
            if (!runQuery(update, sql, {order}))
                return fail(update);
        }
    }
    if (!m_context.connection.commit())
        return m_context.failWithRollback(QStringLiteral("ثبت آزادسازی رزروها ناموفق بود: ")
                                          + sqlErrorText(m_context.connection.lastError()));
    return QJsonObject{{QStringLiteral("ok"), true},
                       {QStringLiteral("expiredCount"), qint64(due.size())},
                       {QStringLiteral("expiredOrders"), qint64(orders.size())}};
}

} // namespace Shop
