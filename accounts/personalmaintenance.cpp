/*
 * Mends two kinds of leftover state: syncs still marked as running, and a full-text index with no
 * rows although messages are stored. Both functions work on the caller's connection and return
 * false when it is closed. The sync repair is two independent updates; the index repair is one
 * write transaction that reads stored messages and inserts their folded text.
 */
#include "personalmaintenance.h"

#include "base/persiantext.h"
#include "database/botsupport.h"

#include <QDebug>
#include <QSqlQuery>

namespace PersonalMaintenance {

namespace {
constexpr qint64 kStaleAfterSecs = 180;
constexpr qint64 kRetryAfterSecs = 5;
constexpr int kIndexBatch = 20000;
} // namespace

bool recoverStaleSyncStates(QSqlDatabase db, qint64 now)
{
    if (!db.isValid() || !db.isOpen())
        return false;
    QSqlQuery q(db);
    // With now at 1000 the cutoff is 820: a list started at 819 becomes an error to be retried
    // from 1005, one started at 820 is left running. A missing or zero stamp counts as stale,
    // since its age cannot be told.
    const bool lists = BotSql::run(
        q,
        QStringLiteral("UPDATE communication_accounts SET personal_chats_sync_state = 'error', "
                       "personal_chats_sync_started_at = 0, personal_chats_sync_retry_at = ?, "
                       "personal_chats_sync_error = ? WHERE personal_chats_sync_state = 'syncing' "
                       "AND (COALESCE(personal_chats_sync_started_at, 0) = 0 "
                       "OR personal_chats_sync_started_at < ?)"),
        {now + kRetryAfterSecs, QStringLiteral("همگام\u200cسازی فهرست گفتگوها پس از راه\u200cاندازی مجدد بازیابی شد."),
         now - kStaleAfterSecs});
    if (!lists)
        qWarning().noquote() << "[AccountManager] Chat-list sync recovery failed:" << BotSql::errorText(q);
    // Runs even when the update above failed, so that trouble with one table does not keep the
    // other from being recovered.
    const bool histories = BotSql::run(
        q,
        QStringLiteral("UPDATE personal_conversations SET sync_state = 'error', sync_started_at = 0, "
                       "sync_retry_at = ?, sync_error = ?, updated_at = ? WHERE sync_state = 'syncing' "
                       "AND sync_started_at > 0 AND sync_started_at < ?"),
        {now + kRetryAfterSecs, QStringLiteral("همگام\u200cسازی تاریخچه پس از راه\u200cاندازی مجدد بازیابی شد."), now,
         now - kStaleAfterSecs});
    if (!histories)
        qWarning().noquote() << "[AccountManager] History sync recovery failed:" << BotSql::errorText(q);
    return lists && histories;
}

bool rebuildMessageSearchIndex(QSqlDatabase db)
{
    if (!db.isValid() || !db.isOpen())
        return false;
    {
        // The braces end this query before the write transaction starts. A failing count, as on a
        // database without the index table, returns true because there is nothing to fill.
        QSqlQuery count(db);
        if (!count.exec(QStringLiteral("SELECT COUNT(*) FROM personal_message_fts")) || !count.next() ||
            count.value(0).toLongLong() > 0)
            return true;
    }
    BotSql::ImmediateTransaction transaction(db);
    if (!transaction.begin())
        return false;
    QSqlQuery read(db);
    if (!BotSql::run(read,
                     QStringLiteral("SELECT id, account_id, remote_chat_id, text, sender_name "
                                    "FROM personal_messages WHERE text <> '' OR sender_name <> '' "
                                    "ORDER BY id LIMIT ?"),
                     {kIndexBatch}))
        return false;
    QSqlQuery insert(db);
    if (!insert.prepare(QStringLiteral("INSERT INTO personal_message_fts (rowid, message_db_id, account_id, "
                                       "remote_chat_id, text, sender_name) VALUES (?, ?, ?, ?, ?, ?)")))
        return false;
    while (read.next()) {
        // Indexed as the live store indexes: under the message's row id, in the folded form.
        const qint64 id = read.value(0).toLongLong();
        if (!BotSql::runPrepared(insert,
                                 {id, QString::number(id), QString::number(read.value(1).toLongLong()),
                                  read.value(2).toString().trimmed(), PersianText::searchForm(read.value(3).toString()),
                                  PersianText::searchForm(read.value(4).toString())})) {
            // Leaving here skips the commit, so the rows inserted so far go with the transaction.
            qWarning().noquote() << "[AccountManager] Search index rebuild failed:" << BotSql::errorText(insert);
            return false;
        }
    }
    // Both statements are ended first, so that neither is still active on the connection at the
    // commit.
    read.finish();
    insert.finish();
    return transaction.commit();
}

} // namespace PersonalMaintenance
