#pragma once

#include <QSqlDatabase>
#include <QString>

// Stock held for orders: the stock row a line draws on, a hold taken against it and a hold
// given back. Each runs inside the caller's transaction and changes nothing on its own
// failure beyond what the caller's rollback undoes.
namespace Shop::StockHolds {

// How long a new order keeps its stock and may be paid.
inline constexpr qint64 kHoldSeconds = 900;

struct StockRow
{
    qint64 id = 0;        // 0: the item has no stock row
    qint64 available = 0; // on hand less reserved
};

// The stock row of a product's base item (variantId 0) or of one variant; the lowest id when
// several match. False when the read failed (*error set).
bool stockRow(const QSqlDatabase &db, qint64 productId, qint64 variantId, StockRow *row, QString *error);

enum class Taken { Held, NotAvailable, NotRecorded };
// Raises reserved_qty by quantity only while that much is still free, then records an active
// reservation of the order until expiresAt.
Taken take(const QSqlDatabase &db, qint64 inventoryId, qint64 quantity, qint64 orderId, qint64 expiresAt, qint64 now,
           QString *error);

enum class Returned { Done, BookMismatch, NotMarked, NotJournalled };
// Gives an active reservation back: reserved_qty lowered (never below zero: a book that holds
// less than the reservation is a mismatch), the reservation set to newStatus while still
// active, and a reservation_release movement with note.
Returned giveBack(const QSqlDatabase &db, qint64 reservationId, qint64 inventoryId, qint64 quantity, qint64 orderId,
                  const QString &newStatus, const QString &note, qint64 now);

} // namespace Shop::StockHolds
