/*
 * Reads and writes the account rows of the registry, together with their policy rows and events.
 * Reads return a Result whose failure carries the database's text, or an empty text when the
 * connection is not open, so a caller can tell "nothing found" from "could not look". Creating,
 * updating and deleting an account each take one transaction and return before the commit when a
 * step fails. recordEvent uses the same connection and so takes part in its caller's transaction,
 * leaving its error text in m_lastError. The tables must exist before these methods are called,
 * except where a method checks for them.
 */
#include "accountstore.h"

#include "accountschema.h"
#include "accounttime.h"
#include "database/botsupport.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

namespace {

// Gives a null QString for NULL whatever type the driver reports for the column. The queries here
// already COALESCE their text columns, so this matters for a column added without it.
QString text(const QSqlQuery &q, int i)
{
    return q.value(i).isNull() ? QString() : q.value(i).toString();
}

// Policy values read through COALESCE carry the defaults of a missing row.
const QByteArray kEntriesSql =
    "SELECT a.id, COALESCE(a.name, ''), COALESCE(a.provider_type, ''), COALESCE(a.status, ''), "
    "COALESCE(a.created_at, ''), COALESCE(a.updated_at, ''), COALESCE(a.last_verified_at, ''), "
    "COALESCE(a.last_error, ''), COALESCE(a.auto_connect, 0), COALESCE(a.auth_step, ''), "
    "COALESCE(a.auth_hint, ''), COALESCE(a.profile_avatar, ''), COALESCE(a.profile_username, ''), "
    "COALESCE(a.auth_state, ''), COALESCE(a.transport_state, 'offline'), "
    "COALESCE(a.desired_state, 'offline'), COALESCE(a.last_connected_at, ''), "
    "COALESCE(a.last_transport_event_at, ''), COALESCE(a.reconnect_attempts, 0), "
    "COALESCE(a.reconnect_next_at, ''), COALESCE(a.last_bridge_event, ''), "
    "p.account_id IS NOT NULL, COALESCE(p.enabled, 1), COALESCE(p.daily_capacity, 60), "
    "COALESCE(p.campaign_capacity, 60), COALESCE(p.min_delay_seconds, " +
    QByteArray::number(AccountSchema::kDefaultMinDelaySeconds) +
    "), "
    "COALESCE(p.sent_today, 0), COALESCE(p.last_sent_at, ''), COALESCE(p.rest_until, ''), "
    "COALESCE(p.rate_limit_max_events, 0), COALESCE(p.rate_limit_cooldown_seconds, 300), "
    "COALESCE(p.rate_limit_events_today, 0), COALESCE(p.rate_limit_events_date, ''), "
    "COALESCE(p.rate_limit_until, ''), COALESCE(p.route_failure_cooldown_seconds, 3600) "
    "FROM communication_accounts a LEFT JOIN account_policies p ON p.account_id = a.id "
    "ORDER BY a.id DESC";

// What the send side decides on, of the same rows in the same order.
const char kSendingEntriesSql[] =
    "SELECT a.id, COALESCE(a.provider_type, ''), COALESCE(a.status, ''), COALESCE(a.transport_state, 'offline'), "
    "COALESCE(a.desired_state, 'offline'), COALESCE(p.enabled, 1) "
    "FROM communication_accounts a LEFT JOIN account_policies p ON p.account_id = a.id "
    "ORDER BY a.id DESC";

} // namespace

// Stamps written to the tables come from m_clock, the same clock the list uses when it works out
// today's count, so the two agree under a replaced clock as well.
QString AccountStore::nowIso() const
{
    return AccountTime::isoNow(*m_clock);
}

// Builds the list by column position: the numbers given to q.value and text are places in
// kEntriesSql or kSendingEntriesSql, so a column inserted in the middle of either SELECT shifts
// each index after it. The full form adds what the accounts table does not hold, namely the
// selections, the connection generation and whether the API is loaded, all taken from context.
// Rows come with the highest id first.
Result<QJsonArray> AccountStore::entries(const EntryContext &context, bool sendingOnly) const
{
    if (!isOpen())
        return Result<QJsonArray>::failed(QString());
    QSqlError error;
    // The statement belongs to m_kept and outlives this call: it is not deleted here, and it has
    // to be finished once the rows are read.
    QSqlQuery *kept = m_kept.run(
        m_db, sendingOnly ? QString::fromLatin1(kSendingEntriesSql) : QString::fromLatin1(kEntriesSql), {}, &error);
    // Null means the query could not be run. The database's own text is preferred, with Qt's
    // general text when the driver supplied none.
    if (!kept)
        return Result<QJsonArray>::failed(error.databaseText().isEmpty() ? error.text() : error.databaseText());
    const QSqlQuery &q = *kept;
    QJsonArray list;
    while (kept->next()) {
        const qint64 id = q.value(0).toLongLong();
        // The short form has its own numbering: status is column 2 here but column 3 in the full
        // form.
        if (sendingOnly) {
            list.append(QJsonObject{{QStringLiteral("id"), id},
                                    {QStringLiteral("provider_type"), text(q, 1)},
                                    {QStringLiteral("status"), text(q, 2)},
                                    {QStringLiteral("transport_state"), text(q, 3)},
                                    {QStringLiteral("desired_state"), text(q, 4)},
                                    {QStringLiteral("policy_enabled"), q.value(5).toLongLong() != 0},
                                    {QStringLiteral("api_loaded"), context.apiLoaded && context.apiLoaded(id)}});
            continue;
        }
        const QString provider = text(q, 2);
        QJsonObject e;
        e.insert(QStringLiteral("id"), id);
        e.insert(QStringLiteral("name"), text(q, 1));
        e.insert(QStringLiteral("provider_type"), provider);
        e.insert(QStringLiteral("status"), text(q, 3));
        e.insert(QStringLiteral("created_at"), text(q, 4));
        e.insert(QStringLiteral("updated_at"), text(q, 5));
        e.insert(QStringLiteral("last_verified_at"), text(q, 6));
        e.insert(QStringLiteral("last_error"), text(q, 7));
        // A selection of 0 marks no row, since account ids are positive.
        e.insert(QStringLiteral("selected"), id == context.selectedCampaign);
        e.insert(QStringLiteral("selected_personal"), id == context.selectedPersonal);
        e.insert(QStringLiteral("auto_connect"), q.value(8).toLongLong() != 0);
        e.insert(QStringLiteral("auth_step"), text(q, 9));
        e.insert(QStringLiteral("auth_hint"), text(q, 10));
        e.insert(QStringLiteral("profile_avatar"), text(q, 11));
        e.insert(QStringLiteral("profile_username"), text(q, 12));
        e.insert(QStringLiteral("auth_state"), text(q, 13));
        e.insert(QStringLiteral("transport_state"), text(q, 14));
        e.insert(QStringLiteral("desired_state"), text(q, 15));
        e.insert(QStringLiteral("last_connected_at"), text(q, 16));
        e.insert(QStringLiteral("last_transport_event_at"), text(q, 17));
        e.insert(QStringLiteral("reconnect_attempts"), q.value(18).toLongLong());
        e.insert(QStringLiteral("reconnect_next_at"), text(q, 19));
        e.insert(QStringLiteral("last_bridge_event"), text(q, 20));
        // Both callbacks of the context are optional: without them the generation is 0 and
        // api_loaded is false.
        e.insert(QStringLiteral("connection_generation"),
                 context.connectionGeneration ? context.connectionGeneration(id) : 0);
        e.insert(QStringLiteral("api_loaded"), context.apiLoaded && context.apiLoaded(id));
        e.insert(QStringLiteral("is_user_account"), provider == QLatin1String(kUserProvider));
        // True when the LEFT JOIN found a policy row. Without one the policy values below are the
        // defaults of the SELECT (enabled, both capacities 60, delay 60 seconds), and this flag is
        // what tells them from stored values that happen to be equal.
        e.insert(QStringLiteral("policy_present"), q.value(21).toLongLong() != 0);
        e.insert(QStringLiteral("policy_enabled"), q.value(22).toLongLong() != 0);
        e.insert(QStringLiteral("policy_daily_capacity"), q.value(23).toLongLong());
        e.insert(QStringLiteral("policy_campaign_capacity"), q.value(24).toLongLong());
        e.insert(QStringLiteral("policy_min_delay_seconds"), q.value(25).toLongLong());
        // The counter goes in with the last-sent stamp and the present time, because sent_today
        // alone does not say which day it counts.
        e.insert(QStringLiteral("policy_sent_today"),
                 AccountTime::countToday(q.value(26).toLongLong(), text(q, 27), m_clock->nowMs()));
        e.insert(QStringLiteral("policy_last_sent_at"), text(q, 27));
        e.insert(QStringLiteral("policy_rest_until"), text(q, 28));
        e.insert(QStringLiteral("rate_limit_max_events"), q.value(29).toLongLong());
        e.insert(QStringLiteral("rate_limit_cooldown_seconds"), q.value(30).toLongLong());
        // This count goes out as stored, with its date in the next field, so that the reader can
        // see which day it belongs to.
        e.insert(QStringLiteral("rate_limit_events_today"), q.value(31).toLongLong());
        e.insert(QStringLiteral("rate_limit_events_date"), text(q, 32));
        e.insert(QStringLiteral("rate_limit_until"), text(q, 33));
        e.insert(QStringLiteral("route_failure_cooldown_seconds"), q.value(34).toLongLong());
        list.append(e);
    }
    // next returns false at the end of the rows and also on an error midway, so the end of the
    // loop proves nothing by itself. The text is taken before finish releases the statement, and a
    // list cut short by an error is dropped rather than returned as complete.
    const bool failed = BotSql::stepFailed(*kept);
    const QString failure = failed ? BotSql::errorText(*kept) : QString();
    kept->finish();
    if (failed)
        return Result<QJsonArray>::failed(failure);
    return Result<QJsonArray>(list);
}

Result<int> AccountStore::count() const
{
    QSqlQuery q(m_db);
    // COUNT without GROUP BY yields one row even for an empty table, so a false next here is a
    // failed step and not a count of 0.
    if (!isOpen() || !BotSql::run(q, QStringLiteral("SELECT COUNT(*) FROM communication_accounts")) || !q.next())
        return Result<int>::failed(isOpen() ? BotSql::errorText(q) : QString());
    return Result<int>(q.value(0).toInt());
}

Result<AccountStore::Row> AccountStore::row(qint64 id) const
{
    QSqlQuery q(m_db);
    if (!isOpen() || !BotSql::run(q,
                                  QStringLiteral("SELECT id, COALESCE(name, ''), COALESCE(provider_type, ''), "
                                                 "COALESCE(status, ''), COALESCE(encrypted_credentials, '') "
                                                 "FROM communication_accounts WHERE id = ?"),
                                  {id}))
        return Result<Row>::failed(isOpen() ? BotSql::errorText(q) : QString());
    Row r;
    // An unknown id is not a failure: the Result is ok and holds a default-constructed Row, so
    // callers have to look at its id before using the rest.
    if (q.next()) {
        r.id = q.value(0).toLongLong();
        r.name = text(q, 1);
        r.providerType = text(q, 2);
        r.status = text(q, 3);
        r.encryptedCredentials = text(q, 4);
    }
    return Result<Row>(r);
}

// Copies the rows out, lowest id first, before returning, so a caller may change the accounts
// table while it walks the list.
Result<QList<AccountStore::Row>> AccountStore::rowsOfProvider(const QString &providerType) const
{
    QSqlQuery q(m_db);
    if (!isOpen() || !BotSql::run(q,
                                  QStringLiteral("SELECT id, COALESCE(name, ''), COALESCE(status, ''), "
                                                 "COALESCE(encrypted_credentials, '') FROM communication_accounts "
                                                 "WHERE provider_type = ? ORDER BY id"),
                                  {providerType}))
        return Result<QList<Row>>::failed(isOpen() ? BotSql::errorText(q) : QString());
    QList<Row> rows;
    while (q.next()) {
        Row r;
        r.id = q.value(0).toLongLong();
        r.name = text(q, 1);
        // Taken from the argument because the WHERE clause has already fixed it; status and
        // credentials therefore sit one column earlier than in row.
        r.providerType = providerType;
        r.status = text(q, 2);
        r.encryptedCredentials = text(q, 3);
        rows.append(r);
    }
    return Result<QList<Row>>(rows);
}

// A NULL auto_connect fails the comparison and counts as off, as it does in the list.
Result<QList<qint64>> AccountStore::autoConnectUserIds() const
{
    QSqlQuery q(m_db);
    if (!isOpen() || !BotSql::run(q,
                                  QStringLiteral("SELECT id FROM communication_accounts WHERE provider_type = ? "
                                                 "AND auto_connect = 1 ORDER BY id"),
                                  {QString::fromLatin1(kUserProvider)}))
        return Result<QList<qint64>>::failed(isOpen() ? BotSql::errorText(q) : QString());
    QList<qint64> ids;
    while (q.next())
        ids.append(q.value(0).toLongLong());
    return Result<QList<qint64>>(ids);
}

// Newest means the highest id, whatever created_at says. MAX over no rows is NULL, which COALESCE
// turns into 0, so an ok result of 0 means that there is no personal account.
Result<qint64> AccountStore::newestUserAccount() const
{
    QSqlQuery q(m_db);
    if (!isOpen() ||
        !BotSql::run(q,
                     QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM communication_accounts "
                                    "WHERE provider_type = ?"),
                     {QString::fromLatin1(kUserProvider)}) ||
        !q.next())
        return Result<qint64>::failed(isOpen() ? BotSql::errorText(q) : QString());
    return Result<qint64>(q.value(0).toLongLong());
}

// Runs sql, which must give a number in its first column, once each listed table has been found. A
// caller has to list every table the statement names: a missing table that is not listed makes the
// statement fail instead of counting as 0.
Result<qint64> AccountStore::countWhereTablesExist(const QStringList &tables, const QString &sql,
                                                   const QVariantList &values) const
{
    if (!isOpen())
        return Result<qint64>::failed(QString());
    // The campaign tables may not exist yet; a missing table holds no rows, while a catalogue
    // or count that cannot be read is a failure.
    for (const QString &table : tables) {
        // Declared anew for each table, since only this text separates the two meanings of a false
        // answer: empty for an absent table, filled for an unreadable catalogue.
        QString error;
        if (!AccountSchema::tableExists(m_db, table, &error)) {
            if (!error.isEmpty())
                return Result<qint64>::failed(error);
            return Result<qint64>(0);
        }
    }
    QSqlQuery q(m_db);
    if (!BotSql::run(q, sql, values) || !q.next())
        return Result<qint64>::failed(BotSql::errorText(q));
    return Result<qint64>(q.value(0).toLongLong());
}

// Adds the endpoint rows and the queue rows that name the account, whatever their status. With 2
// endpoints and 5 queue rows the result is 7; with 2 endpoints and no campaign_queue table it is
// 2. If either count fails the whole fails, because a partial sum could make an account in use
// look unused.
Result<qint64> AccountStore::usageCount(qint64 id) const
{
    const auto endpoints =
        countWhereTablesExist({QStringLiteral("contact_endpoints")},
                              QStringLiteral("SELECT COUNT(*) FROM contact_endpoints WHERE account_id = ?"), {id});
    if (!endpoints.ok())
        return endpoints;
    const auto queue =
        countWhereTablesExist({QStringLiteral("campaign_queue")},
                              QStringLiteral("SELECT COUNT(*) FROM campaign_queue WHERE account_id = ?"), {id});
    if (!queue.ok())
        return queue;
    return Result<qint64>(endpoints.value() + queue.value());
}

// For id 4, rows of a running campaign with the accounts 4, 7, 7 and 0 give 2. Rows with account 0
// or NULL name no account and are left out, and the JOIN drops rows whose campaign is gone. An id
// of 0 excludes no account, so each assigned row of a running or paused campaign counts.
Result<qint64> AccountStore::activeQueueRowsOfOtherAccounts(qint64 id) const
{
    return countWhereTablesExist(
        {QStringLiteral("campaign_queue"), QStringLiteral("campaigns")},
        QStringLiteral("SELECT COUNT(*) FROM campaign_queue q JOIN campaigns c ON c.id = q.campaign_id "
                       "WHERE c.status IN ('running', 'paused') AND q.account_id > 0 "
                       "AND q.account_id <> ?"),
        {id});
}

// Creates the account, its policy row and its first event together, so a failure in any of them
// leaves no half-made account committed. The credentials are stored exactly as handed over;
// protecting them is the caller's part. The result is the new id.
Result<qint64> AccountStore::insertAccount(const QString &providerType, const QString &name,
                                           const QString &protectedCredentials, const QString &eventType)
{
    if (!isOpen())
        return Result<qint64>::failed(QString());
    BotSql::ImmediateTransaction transaction(m_db);
    if (!transaction.begin())
        return Result<qint64>::failed(transaction.errorText());
    // Read once, so created_at and updated_at of a new account are equal; recordEvent reads the
    // clock again for its own row.
    const QString now = nowIso();
    QSqlQuery q(m_db);
    if (!BotSql::run(q,
                     QStringLiteral("INSERT INTO communication_accounts (name, provider_type, status, "
                                    "encrypted_credentials, created_at, updated_at) "
                                    "VALUES (?, ?, 'configured', ?, ?, ?)"),
                     {name, providerType, protectedCredentials, now, now}))
        return Result<qint64>::failed(BotSql::errorText(q));
    // Must be read before q runs the policy insert, after which lastInsertId would no longer refer
    // to the account.
    const qint64 id = q.lastInsertId().toLongLong();
    // Only the key and the stamp are given, so the limits start at the table's column defaults; OR
    // IGNORE leaves a row already stored for this id as it is.
    if (!BotSql::run(q,
                     QStringLiteral("INSERT OR IGNORE INTO account_policies (account_id, updated_at) "
                                    "VALUES (?, ?)"),
                     {id, now}))
        return Result<qint64>::failed(BotSql::errorText(q));
    if (!recordEvent(id, eventType, name))
        return Result<qint64>::failed(m_lastError);
    if (!transaction.commit())
        return Result<qint64>::failed(transaction.errorText());
    return Result<qint64>(id);
}

// An empty token means "keep the stored one": only the name and updated_at change. A new token
// also sets the status back to 'configured' and clears last_error, as both spoke of the token
// being replaced; last_verified_at keeps its value. The provider type is not checked, so the
// caller must pass the id of a bot account.
Result<bool> AccountStore::updateBotAccount(qint64 id, const QString &name, const QString &protectedToken)
{
    if (!isOpen())
        return Result<bool>::failed(QString());
    BotSql::ImmediateTransaction transaction(m_db);
    if (!transaction.begin())
        return Result<bool>::failed(transaction.errorText());
    const QString now = nowIso();
    QSqlQuery q(m_db);
    const bool ok = protectedToken.isEmpty()
                        ? BotSql::run(q,
                                      QStringLiteral("UPDATE communication_accounts SET name = ?, "
                                                     "updated_at = ? WHERE id = ?"),
                                      {name, now, id})
                        : BotSql::run(q,
                                      QStringLiteral("UPDATE communication_accounts SET name = ?, "
                                                     "encrypted_credentials = ?, status = 'configured', "
                                                     "last_error = '', updated_at = ? WHERE id = ?"),
                                      {name, protectedToken, now, id});
    if (!ok)
        return Result<bool>::failed(BotSql::errorText(q));
    // SQLite counts matched rows even when the new values equal the old ones, so anything but 1
    // means that no account has this id. That is an ok result of false, returned before a policy
    // or an event could be written for a nonexistent account.
    if (q.numRowsAffected() != 1)
        return Result<bool>(false);
    // Supplies a policy row to an account that has none; existing limits stay untouched.
    if (!BotSql::run(q,
                     QStringLiteral("INSERT OR IGNORE INTO account_policies (account_id, updated_at) "
                                    "VALUES (?, ?)"),
                     {id, now}))
        return Result<bool>::failed(BotSql::errorText(q));
    if (!recordEvent(id, QStringLiteral("updated"), name))
        return Result<bool>::failed(m_lastError);
    if (!transaction.commit())
        return Result<bool>::failed(transaction.errorText());
    return Result<bool>(true);
}

// Removes the account's personal data and policy first and the account row last, so that a foreign
// key, where a table has one, is not broken on the way. contact_endpoints, campaign_queue and
// account_events get no DELETE of their own here; usageCount tells a caller beforehand about rows
// in the first two.
Result<bool> AccountStore::deleteAccount(qint64 id)
{
    if (!isOpen())
        return Result<bool>::failed(QString());
    BotSql::ImmediateTransaction transaction(m_db);
    if (!transaction.begin())
        return Result<bool>::failed(transaction.errorText());
    // Tables made by older builds carry no foreign key, so nothing cascades there by itself.
    const QStringList owned = {
        QStringLiteral("DELETE FROM personal_message_reactions WHERE account_id = ?"),
        QStringLiteral("DELETE FROM personal_messages WHERE account_id = ?"),
        QStringLiteral("DELETE FROM personal_conversations WHERE account_id = ?"),
        QStringLiteral("DELETE FROM personal_outbox WHERE account_id = ?"),
        QStringLiteral("DELETE FROM personal_pending_reads WHERE account_id = ?"),
        QStringLiteral("DELETE FROM personal_profiles WHERE account_id = ?"),
        QStringLiteral("DELETE FROM personal_media_cache WHERE account_id = ?"),
        QStringLiteral("DELETE FROM personal_contact_cache WHERE account_id = ?"),
        QStringLiteral("DELETE FROM account_policies WHERE account_id = ?"),
    };
    QSqlQuery q(m_db);
    // A table missing from this list would keep rows of the deleted account, so a new table keyed
    // by account_id belongs in it.
    for (const QString &sql : owned) {
        if (!BotSql::run(q, sql, {id}))
            return Result<bool>::failed(BotSql::errorText(q));
    }
    QString catalogueError;
    // The full-text table is optional: when it is absent the step is skipped, but an unreadable
    // catalogue ends the deletion, since index rows might otherwise stay behind.
    if (AccountSchema::tableExists(m_db, QStringLiteral("personal_message_fts"), &catalogueError)) {
        // The id is bound as text, unlike in the deletes above: full-text columns convert nothing
        // on comparison, so a number would not equal an id held as text.
        if (!BotSql::run(q, QStringLiteral("DELETE FROM personal_message_fts WHERE account_id = ?"),
                         {QString::number(id)}))
            return Result<bool>::failed(BotSql::errorText(q));
    } else if (!catalogueError.isEmpty()) {
        return Result<bool>::failed(catalogueError);
    }
    if (!BotSql::run(q, QStringLiteral("DELETE FROM communication_accounts WHERE id = ?"), {id}))
        return Result<bool>::failed(BotSql::errorText(q));
    // False when no account row had the id. The commit still follows, so leftover rows stored
    // under that id are removed all the same.
    const bool deleted = q.numRowsAffected() == 1;
    if (!transaction.commit())
        return Result<bool>::failed(transaction.errorText());
    return Result<bool>(deleted);
}

// Only stampVerified moves last_verified_at, so a check can record its status and error while the
// time of the last verification stays. The flag picks the statement and the value list alike, five
// values with the stamp and four without, and the two must change together. True means that the
// statement ran, even when no row has the id.
bool AccountStore::setVerification(qint64 id, const QString &status, const QString &lastError, bool stampVerified)
{
    QSqlQuery q(m_db);
    const QString now = nowIso();
    return isOpen() &&
           BotSql::run(q,
                       stampVerified ? QStringLiteral("UPDATE communication_accounts SET status = ?, "
                                                      "last_error = ?, last_verified_at = ?, updated_at = ? "
                                                      "WHERE id = ?")
                                     : QStringLiteral("UPDATE communication_accounts SET status = ?, "
                                                      "last_error = ?, updated_at = ? WHERE id = ?"),
                       stampVerified ? QVariantList{status, lastError, now, now, id}
                                     : QVariantList{status, lastError, now, id});
}

// Opens no transaction itself: within insertAccount and updateBotAccount the event is committed
// with the change it describes, and elsewhere it stands alone. A success does not clear
// m_lastError, so that text is meaningful only right after a false.
bool AccountStore::recordEvent(qint64 accountId, const QString &type, const QString &detail)
{
    QSqlQuery q(m_db);
    if (isOpen() && BotSql::run(q,
                                QStringLiteral("INSERT INTO account_events (account_id, event_type, detail, "
                                               "created_at) VALUES (?, ?, ?, ?)"),
                                {accountId, type, detail, nowIso()}))
        return true;
    m_lastError = BotSql::errorText(q);
    return false;
}
