#pragma once

#include <QSqlDatabase>
#include <QString>

class Clock;

// The tables of the account registry and of the personal inbox, their column migrations, and
// the repairs every start applies to what a previous run left behind.
namespace AccountSchema {

// The minimum delay between two campaign sends of an account whose policy does not set one
// (seconds): the stored column's default, and what a list shows for an account without a
// policy row.
inline constexpr int kDefaultMinDelaySeconds = 60;

// Connection pragmas of the registry (write-ahead log, a 5000 ms busy wait, memory temp
// store, a 32 MiB page cache), run outside any transaction.
bool applyPragmas(QSqlDatabase db, QString *error);

// In one write transaction: creates and migrates every account and personal table, adds the
// account columns to an existing campaign_queue, turns unsent outbox rows and pending
// messages into "unknown" (they are never sent again by themselves), and reconciles the
// personal accounts' states. False, with nothing changed, when any step fails.
bool ensure(QSqlDatabase db, const Clock &clock, QString *error);
// ensure with the system clock: the schema step that a restore runs to build the program's whole
// schema (Database::setLaterSchemaSteps).
bool ensureNow(QSqlDatabase db, QString *error);

// Whether a table exists; false also when the catalogue cannot be read (then *error is set).
bool tableExists(const QSqlDatabase &db, const QString &table, QString *error = nullptr);

} // namespace AccountSchema
