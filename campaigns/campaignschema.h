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

// The sent counts' insert trigger counts only rows written as sent, yet SQLite runs it, its
// condition included, for every row inserted into the queue. A transaction that writes only
// unsent rows leaves it out while it writes them: begin() drops it and end() makes it again (the
// program's own statement), both inside the caller's open transaction, so that no other connection ever finds it
// missing and a rollback brings it back. Without an open transaction nothing is dropped.
class UnsentQueueInserts
{
public:
    explicit UnsentQueueInserts(const CampaignContext &context) : m_context(context) {}
    ~UnsentQueueInserts(); // makes it again when end() was not reached
    UnsentQueueInserts(const UnsentQueueInserts &) = delete;
    UnsentQueueInserts &operator=(const UnsentQueueInserts &) = delete;

    bool begin(QString *error);
    bool end(QString *error);

private:
    const CampaignContext &m_context;
    bool m_dropped = false; // until it is made again
};
} // namespace CampaignSchema
