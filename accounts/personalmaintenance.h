#pragma once

#include <QSqlDatabase>

// Repairs of the personal tables that run some time after the start.
namespace PersonalMaintenance {

// Chat-list and history syncs that a previous run left "syncing" for more than 180 s (or
// without a start stamp, for chat lists) become "error" and are retried 5 s later.
// Nothing is announced. False when a statement failed.
bool recoverStaleSyncStates(QSqlDatabase db, qint64 nowSecs);

// Fills an empty full-text index from up to 20000 stored messages, oldest first, in one
// transaction; does nothing when the index cannot be counted or already holds rows. False
// when the fill failed (nothing of it stays).
bool rebuildMessageSearchIndex(QSqlDatabase db);

} // namespace PersonalMaintenance
