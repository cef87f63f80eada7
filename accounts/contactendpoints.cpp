/*
 * Keeps the chat ids under which accounts reach campaign contacts, with every call going straight
 * to the store's database and nothing cached here. set does the real work: it checks the input and
 * the account, then retires the old id, activates the new one and looks up its row id within a
 * single transaction. The reading methods treat a row without a status as active. remove deletes a
 * row outright, whereas set only marks the replaced one inactive.
 */
#include "contactendpoints.h"

#include "accountanswers.h"
#include "accountstore.h"
#include "database/botsupport.h"

#include <QSqlQuery>

Result<QJsonArray> ContactEndpoints::read(qint64 contactId) const
{
    if (contactId < 1)
        return QJsonArray();
    if (!m_store->isOpen())
        return Result<QJsonArray>::failed(QStringLiteral("database_not_open"));
    QSqlQuery q(m_store->database());
    // The left join keeps endpoints whose account row does not exist, with an empty account name.
    // The endpoint id settles the order among accounts whose names are equal but for case.
    if (!BotSql::run(q,
                     QStringLiteral("SELECT e.id, e.account_id, COALESCE(a.name, ''), e.remote_chat_id, "
                                    "COALESCE(e.status, 'active') FROM contact_endpoints e "
                                    "LEFT JOIN communication_accounts a ON a.id = e.account_id "
                                    "WHERE e.contact_id = ? ORDER BY a.name COLLATE NOCASE, e.id"),
                     {contactId}))
        return Result<QJsonArray>::failed(BotSql::errorText(q));
    QJsonArray rows;
    while (q.next()) {
        rows.append(QJsonObject{{QStringLiteral("id"), q.value(0).toLongLong()},
                                {QStringLiteral("account_id"), q.value(1).toLongLong()},
                                {QStringLiteral("account_name"), q.value(2).toString()},
                                {QStringLiteral("remote_chat_id"), q.value(3).toString()},
                                {QStringLiteral("status"), q.value(4).toString()}});
    }
    return rows;
}

Result<qint64> ContactEndpoints::activeCount() const
{
    if (!m_store->isOpen())
        return Result<qint64>::failed(QStringLiteral("database_not_open"));
    QSqlQuery q(m_store->database());
    // COUNT gives one row even for an empty table, so a missing row is handled as a failure and
    // not as zero.
    if (!BotSql::run(
            q, QStringLiteral("SELECT COUNT(*) FROM contact_endpoints WHERE COALESCE(status,'active')='active'")) ||
        !q.next())
        return Result<qint64>::failed(BotSql::errorText(q));
    return q.value(0).toLongLong();
}

QJsonObject ContactEndpoints::set(qint64 contactId, qint64 accountId, const QString &remoteChatId)
{
    // Trimmed before it is compared or stored, because the conflict key matches exact text: " 12 "
    // and "12" would otherwise be two endpoints.
    const QString chatId = remoteChatId.trimmed();
    if (contactId < 1 || accountId < 1 || chatId.isEmpty())
        return failureAnswer(QStringLiteral("مخاطب، اتصال و شناسه چت الزامی هستند."));
    // The account is looked up before the transaction starts, so an unreadable or non-bot account
    // is turned away without a write.
    const auto account = m_store->row(accountId);
    if (!account.ok())
        return failureAnswer(account.error());
    if (!account.value().isBot())
        return failureAnswer(
            QStringLiteral("انتساب شناسه مخاطب در کمپین\u200cهای فعلی فقط برای ربات\u200cهای Bot API مجاز است."));

    // Retiring and activating belong together: committed separately, a failure between them could
    // leave the contact with no active id on this account.
    BotSql::ImmediateTransaction transaction(m_store->database());
    if (!transaction.begin())
        return failureAnswer(QStringLiteral("شروع تراکنش ناموفق بود."));
    // One timestamp for both writes, so the retired row and its successor carry the same
    // updated_at.
    const QString now = m_store->nowIso();
    QSqlQuery q(m_store->database());
    // With "11" active, setting "22" first marks "11" inactive and then inserts "22". Setting "11"
    // again retires "22" and revives the old row through the conflict branch, keeping its id and
    // created_at. The <> condition spares a row that already holds the wanted id. The closing
    // SELECT is needed because the upsert may update instead of insert, and then the last inserted
    // id would not be this row's.
    if (!BotSql::run(q,
                     QStringLiteral("UPDATE contact_endpoints SET status = 'inactive', updated_at = ? "
                                    "WHERE contact_id = ? AND account_id = ? AND status = 'active' "
                                    "AND remote_chat_id <> ?"),
                     {now, contactId, accountId, chatId}) ||
        !BotSql::run(q,
                     QStringLiteral("INSERT INTO contact_endpoints (contact_id, account_id, "
                                    "remote_chat_id, status, created_at, updated_at) "
                                    "VALUES (?, ?, ?, 'active', ?, ?) "
                                    "ON CONFLICT(contact_id, account_id, remote_chat_id) DO UPDATE "
                                    "SET status = 'active', updated_at = excluded.updated_at"),
                     {contactId, accountId, chatId, now, now}) ||
        !BotSql::run(q,
                     QStringLiteral("SELECT id FROM contact_endpoints WHERE contact_id = ? "
                                    "AND account_id = ? AND remote_chat_id = ?"),
                     {contactId, accountId, chatId}) ||
        !q.next())
        return failureAnswer(BotSql::errorText(q));
    // The value is taken before finish, which gives up the result row; finish in turn comes before
    // the commit so that no open read outlasts the transaction.
    const qint64 id = q.value(0).toLongLong();
    q.finish();
    if (!transaction.commit())
        return failureAnswer(transaction.errorText());
    return {{QStringLiteral("ok"), true}, {QStringLiteral("id"), id}};
}

bool ContactEndpoints::remove(qint64 endpointId)
{
    if (endpointId < 1 || !m_store->isOpen())
        return false;
    QSqlQuery q(m_store->database());
    // Deleting an unknown id runs without an error but touches 0 rows, so the caller gets the same
    // false as for a failed statement.
    return BotSql::run(q, QStringLiteral("DELETE FROM contact_endpoints WHERE id = ?"), {endpointId}) &&
           q.numRowsAffected() == 1;
}
