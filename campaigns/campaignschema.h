#pragma once

#include <QSqlDatabase>
#include <QString>

class CampaignContext;

// The fourteen campaign tables, the chat-id repairs, the column migrations of files made by
// older builds, the sent rows kept per campaign and account, and the twelve indexes. Runs inside the transaction the
// caller opened; on a false answer the caller rolls back, so no table or column of the run stays behind.
namespace CampaignSchema {
bool apply(const CampaignContext &context);
// Makes sure one column exists (the name compared without letter case); table, column and
// definition are constants of the migration list, never outside input.
bool ensureColumn(const CampaignContext &context, const char *table, const char *column, const char *definition);
// apply in a transaction of its own on the connection: the schema step that a restore runs to
// build the program's whole schema (Database::setLaterSchemaSteps).
bool applyAlone(QSqlDatabase db, QString *error);
} // namespace CampaignSchema
