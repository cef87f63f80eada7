/*
 * Keeps two records of held stock in step: the reserved_qty counter in shop_inventory and the rows
 * of shop_stock_reservations. A caller gets the stock row's id from stockRow, passes it to take,
 * and ends the hold later with giveBack. Both of these move the counter first and stop at the
 * first statement that fails, so earlier steps may already be done when they report a failure.
 */
#include "stockholds.h"

#include "shopcontext.h"

#include <QSqlQuery>

namespace Shop::StockHolds {

bool stockRow(const QSqlDatabase &db, qint64 productId, qint64 variantId, StockRow *row, QString *error)
{
    QSqlQuery query(db);
    // The base item needs a statement of its own: in SQL, variant_id=? with a null bound to it
    // matches no row.
    const bool ok = variantId > 0
                        ? runQuery(query,
                                   QStringLiteral("SELECT id,on_hand_qty-reserved_qty FROM shop_inventory "
                                                  "WHERE product_id=? AND variant_id=? ORDER BY id LIMIT 1"),
                                   {productId, variantId})
                        : runQuery(query,
                                   QStringLiteral("SELECT id,on_hand_qty-reserved_qty FROM shop_inventory "
                                                  "WHERE product_id=? AND variant_id IS NULL ORDER BY id LIMIT 1"),
                                   {productId});
    if (!ok) {
        *error = sqlErrorText(query);
        return false;
    }
    *row = StockRow();
    // Finding no row still counts as success, so callers must look at row->id as well as the
    // result.
    if (query.next())
        *row = {query.value(0).toLongLong(), query.value(1).toLongLong()};
    return true;
}

Taken take(const QSqlDatabase &db, qint64 inventoryId, qint64 quantity, qint64 orderId, qint64 expiresAt, qint64 now,
           QString *error)
{
    QSqlQuery raise(db);
    // Test and raise are one statement, so no other writer can take the units in between. With 10
    // on hand and 7 reserved, a quantity of 3 passes; 4 changes no row and gives NotAvailable.
    if (!runQuery(raise,
                  QStringLiteral("UPDATE shop_inventory SET reserved_qty=reserved_qty+?,updated_at=? "
                                 "WHERE id=? AND on_hand_qty-reserved_qty>=?"),
                  {quantity, now, inventoryId, quantity}) ||
        raise.numRowsAffected() != 1)
        return Taken::NotAvailable;
    QSqlQuery hold(db);
    if (!runQuery(hold,
                  QStringLiteral("INSERT INTO shop_stock_reservations(inventory_id,order_id,quantity,"
                                 "status,expires_at,created_at) VALUES(?,?,?,'active',?,?)"),
                  {inventoryId, orderId, quantity, expiresAt, now})) {
        *error = sqlErrorText(hold);
        return Taken::NotRecorded;
    }
    return Taken::Held;
}

Returned giveBack(const QSqlDatabase &db, qint64 reservationId, qint64 inventoryId, qint64 quantity, qint64 orderId,
                  const QString &newStatus, const QString &note, qint64 now)
{
    QSqlQuery lower(db);
    if (!runQuery(lower,
                  QStringLiteral("UPDATE shop_inventory SET reserved_qty=reserved_qty-?,updated_at=? "
                                 "WHERE id=? AND reserved_qty>=?"),
                  {quantity, now, inventoryId, quantity}) ||
        lower.numRowsAffected() != 1)
        return Returned::BookMismatch;
    QSqlQuery mark(db);
    // A second return of the same reservation finds it no longer active and ends in NotMarked,
    // after the counter was already lowered.
    if (!runQuery(mark,
                  QStringLiteral("UPDATE shop_stock_reservations SET status=? "
                                 "WHERE id=? AND status='active'"),
                  {newStatus, reservationId}) ||
        mark.numRowsAffected() != 1)
        return Returned::NotMarked;
    QSqlQuery journal(db);
    // The delta is positive because a release adds to the available stock.
    if (!runQuery(journal,
                  QStringLiteral("INSERT INTO shop_inventory_movements(inventory_id,movement_type,"
                                 "quantity_delta,reference_type,reference_id,note,created_at) "
                                 "VALUES(?,'reservation_release',?,'order',?,?,?)"),
                  {inventoryId, quantity, orderId, note, now}))
        return Returned::NotJournalled;
    return Returned::Done;
}

} // namespace Shop::StockHolds
