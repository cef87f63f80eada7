/*
 * Runs the bot-side SQL and keeps what it needs between messages. Texts go through BotSql::run or
 * a statement cached in BotSideState, and rows come back as JSON. Cached statements belong to one
 * connection: they are dropped when another one is seen, and dropStatements must run before the
 * connection closes. ImmediateTransaction takes the write lock up front or nests as a savepoint,
 * while NoLockWait swaps the connection's busy handling for as long as it lives. Kept group
 * settings share the life of the statements and also go when the schema or data version moves.
 */
#include "botsupport.h"

#include "briefwritehold.h"
#include "keptrollback.h"
#include "statementrows.h"

#include <QSqlRecord>
#include <sqlite3.h>

namespace Db {

QJsonObject rowToJson(const QSqlQuery &query)
{
    return rowToJson(query, fieldNames(query));
}

QStringList fieldNames(const QSqlQuery &query)
{
    const QSqlRecord record = query.record();
    QStringList names;
    names.reserve(record.count());
    for (int i = 0; i < record.count(); ++i)
        names.append(record.fieldName(i));
    return names;
}

// The names must be in column order, since the position in the list is also the column read. Two
// columns of the same name leave only the later one's value in the object.
QJsonObject rowToJson(const QSqlQuery &query, const QStringList &names)
{
    QJsonObject row;
    for (int i = 0; i < names.size(); ++i) {
        const QVariant value = query.value(i);
        QJsonValue json;
        switch (value.metaType().id()) {
        case QMetaType::Bool:
            json = value.toBool();
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
            // The full 64-bit value: times after 2038 and large ids must survive.
            json = QJsonValue(value.toLongLong());
            break;
        case QMetaType::ULongLong:
        case QMetaType::ULong:
            json = QJsonValue(qint64(value.toULongLong()));
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            json = value.toDouble();
            break;
        default:
            // A NULL that arrives here becomes the empty string, not a JSON null, so readers find
            // a text under the key.
            json = value.isNull() ? QString() : value.toString();
            break;
        }
        row.insert(names.at(i), json);
    }
    return row;
}

} // namespace Db

namespace BotSql {

// Binds by position, counted from 0. The query must have been prepared; run does both steps.
bool runPrepared(QSqlQuery &query, const QVariantList &values)
{
    for (int i = 0; i < values.size(); ++i) {
        const QVariant &value = values.at(i);
        // A null QString would be stored as NULL; every text column here means "empty" by ''.
        if (value.typeId() == QMetaType::QString && value.toString().isNull())
            query.bindValue(i, QString(QLatin1String("")));
        else
            query.bindValue(i, value);
    }
    return query.exec();
}

bool run(QSqlQuery &query, const QString &sql, const QVariantList &values)
{
    if (!query.prepare(sql))
        return false;
    return runPrepared(query, values);
}

QString errorText(const QSqlQuery &query)
{
    return query.lastError().text();
}

// A step that fails ends the loop just as the last row does, so the rows may be incomplete. A
// caller that must know the difference asks stepFailed afterwards, as CachedStatement::readRows
// does.
QJsonArray allRows(QSqlQuery &query)
{
    QJsonArray rows;
    QStringList names;
    while (query.next()) {
        // The column names are the same on every row; reading the record each time costs more
        // than the row's values.
        if (names.isEmpty())
            names = Db::fieldNames(query);
        rows.append(Db::rowToJson(query, names));
    }
    return rows;
}

QJsonArray preparedRows(QSqlQuery &query, const QVariantList &values)
{
    if (!runPrepared(query, values))
        return {};
    return allRows(query);
}

bool stepFailed(const QSqlQuery &query)
{
    return query.lastError().type() != QSqlError::NoError;
}

bool saysDiskFull(const QString &sqliteError)
{
    // The driver's texts carry SQLite's own text of the code.
    return sqliteError.contains(QLatin1String(sqlite3_errstr(SQLITE_FULL)));
}

QJsonArray selectRows(const QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    QSqlQuery query(db);
    // Forward-only spares the driver from caching rows already passed; allRows never goes back.
    query.setForwardOnly(true);
    if (!run(query, sql, values))
        return {};
    return allRows(query);
}

// Has the signature of SQLite's rollback hook; the argument is the BotSideState given when the
// hook was registered.
void dropKeptOnRollback(void *botSideState)
{
    static_cast<BotSideState *>(botSideState)->dropKept();
}

// Probes by really taking the write lock and giving it back at once.
bool writeLockHeldElsewhere(const QSqlDatabase &db)
{
    sqlite3 *connection = sqliteHandleOf(db);
    // With autocommit off a transaction is already open, and a second BEGIN would fail for that
    // reason and tell nothing about the lock.
    if (!connection || !sqlite3_get_autocommit(connection))
        return false;
    const NoLockWait noWait(db);
    if (sqlite3_exec(connection, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        // The low byte is the primary code: SQLITE_BUSY_SNAPSHOT, 517, gives 517 & 255 = 5, which
        // is SQLITE_BUSY. Any other failure is not reported as a held lock.
        const int code = sqlite3_errcode(connection) & 0xff;
        return code == SQLITE_BUSY || code == SQLITE_LOCKED;
    }
    // The probe's transaction changed nothing: its rollback must not cost the per-message path
    // its kept values, as the writers that ask before every update would otherwise do.
    void *keptState = sqlite3_rollback_hook(connection, nullptr, nullptr);
    sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
    // Removing the hook returned its old argument, so a non-null pointer means that one was set
    // and has to go back.
    if (keptState)
        sqlite3_rollback_hook(connection, dropKeptOnRollback, keptState);
    return false;
}

// Each early return leaves m_timeoutMs at -1 and the connection's busy handling untouched, which
// tells the destructor to restore nothing.
NoLockWait::NoLockWait(const QSqlDatabase &db) : m_db(db)
{
    sqlite3 *connection = sqliteHandleOf(m_db);
    if (!connection)
        return;
    // Read on SQLite's own handle: the window's periodic writes take this turn on every tick.
    // The pragma's value is fixed when it is prepared, so it is prepared each time.
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(connection, "PRAGMA busy_timeout", -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return;
    }
    const bool read = sqlite3_step(statement) == SQLITE_ROW;
    if (read)
        m_timeoutMs = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    if (!read)
        return;
    // Another connection's lock fails the statement at once; the checkpointer's brief hold is
    // waited out, for no longer than the connection's own time-out.
    m_deadline = QDeadlineTimer(m_timeoutMs);
    m_endedHolds = BriefWriteHold::ended();
    // SQLite holds one busy handler per connection, so this replaces the time-out, which is why it
    // was read first. The handler keeps this object's address until the destructor takes it off.
    sqlite3_busy_handler(connection, &NoLockWait::onBusy, this);
}

// A non-zero answer makes SQLite try the lock again, zero lets the statement fail as busy. The
// call count is not needed, because the deadline bounds the waiting.
int NoLockWait::onBusy(void *self, int)
{
    auto *wait = static_cast<NoLockWait *>(self);
    return BriefWriteHold::waitedOut(&wait->m_endedHolds, wait->m_deadline) ? 1 : 0;
}

NoLockWait::~NoLockWait()
{
    if (m_timeoutMs < 0)
        return;
    // Setting the time-out also removes onBusy, which would otherwise be called with a dead
    // object.
    if (sqlite3 *connection = sqliteHandleOf(m_db))
        sqlite3_busy_timeout(connection, m_timeoutMs);
}

ImmediateTransaction::~ImmediateTransaction()
{
    if (m_open)
        rollback();
}

namespace {

// Runs one of the fixed savepoint statements on the connection's handle; false with SQLite's
// text in *error.
bool execOnHandle(sqlite3 *connection, const char *sql, QString *error)
{
    if (sqlite3_exec(connection, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    if (error)
        *error = QString::fromUtf8(sqlite3_errmsg(connection));
    return false;
}

} // namespace

// The text must be a literal, because the state's cache finds a statement by the address of its
// text.
bool ImmediateTransaction::savepointStep(const char *sql, QString *error)
{
    if (!m_state)
        return execOnHandle(sqliteHandleOf(m_db), sql, error);
    DirectStatement statement = m_state->direct(m_db, sql);
    if (statement.step() == SQLITE_DONE)
        return true;
    if (error)
        *error = statement.errorText();
    return false;
}

bool ImmediateTransaction::begin()
{
    // BEGIN cannot be nested in SQLite, so an open transaction gets a savepoint. Steps may nest
    // further under the same name: RELEASE and ROLLBACK TO act on the innermost savepoint of that
    // name.
    if (sqlite3 *connection = sqliteHandleOf(m_db); connection && !sqlite3_get_autocommit(connection)) {
        if (!savepointStep("SAVEPOINT korvane_step", &m_error))
            return false;
        m_nested = true;
        m_open = true;
        return true;
    }
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        m_error = query.lastError().text();
        // SQLITE_BUSY and SQLITE_LOCKED, with or without their extended bits.
        const int code = query.lastError().nativeErrorCode().toInt() & 0xff;
        m_busy = code == 5 || code == 6;
        return false;
    }
    m_open = true;
    return true;
}

// The no-wait handling ends with this call; later statements of the transaction wait by the
// connection's own time-out again.
bool ImmediateTransaction::beginWithoutWait()
{
    const NoLockWait noWait(m_db);
    return begin();
}

bool ImmediateTransaction::commit()
{
    if (m_nested) {
        // Releasing only merges the step into the transaction around it. Its changes are lost if
        // that one is rolled back later.
        if (!savepointStep("RELEASE korvane_step", &m_error)) {
            rollback();
            return false;
        }
        m_open = false;
        return true;
    }
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("COMMIT"))) {
        m_error = query.lastError().text();
        // A COMMIT that fails, as busy for example, can leave the transaction open with its locks.
        // The error was copied before, since the rollback runs statements of its own.
        rollback();
        return false;
    }
    m_open = false;
    return true;
}

void ImmediateTransaction::rollback()
{
    // Cleared first, so that the destructor does not roll back a second time.
    m_open = false;
    if (m_nested) {
        // The statements of this step are undone; the transaction around it goes on.
        sqlite3 *connection = sqliteHandleOf(m_db);
        // Some errors, such as a full disk, can make SQLite roll back the whole transaction by
        // itself. Autocommit is then on again and the savepoint no longer exists.
        if (connection && !sqlite3_get_autocommit(connection)) {
            // ROLLBACK TO undoes the changes but leaves the savepoint open; the RELEASE after it
            // takes it off the stack.
            savepointStep("ROLLBACK TO korvane_step", nullptr);
            savepointStep("RELEASE korvane_step", nullptr);
        }
        return;
    }
    QSqlQuery query(m_db);
    query.exec(QStringLiteral("ROLLBACK"));
}

// Drawing again avoids the bias a remainder would give to low indexes. For n = 6, n - 1 is binary
// 101 and the shifts fill it to 111, so values 0 to 7 are drawn and 6 and 7 are rejected. More
// than half of the masked values are always accepted. For n of 0 or 1 the generator is not
// advanced.
quint64 uniformIndex(QRandomGenerator &generator, quint64 n)
{
    if (n <= 1)
        return 0;
    quint64 mask = n - 1;
    mask |= mask >> 1;
    mask |= mask >> 2;
    mask |= mask >> 4;
    mask |= mask >> 8;
    mask |= mask >> 16;
    mask |= mask >> 32;
    quint64 value;
    do {
        value = generator.generate64() & mask;
    } while (value >= n);
    return value;
}

QJsonArray drawWinners(QRandomGenerator &generator, QJsonArray pool, int count)
{
    QJsonArray winners;
    // With a pool of 3, a count of 5 gives 3 and a count of 0 gives 1; an empty pool gives 0 and
    // so no winners.
    const int wanted = qMin(qMax(1, count), int(pool.size()));
    for (int i = 0; i < wanted; ++i) {
        const auto index = qsizetype(uniformIndex(generator, quint64(pool.size())));
        winners.append(pool.at(index));
        // Taking the entry out keeps it from being drawn twice; a person entered twice in the pool
        // could still win twice.
        pool.removeAt(index);
    }
    return winners;
}

} // namespace BotSql

// Answers a reference, so that successive draws advance one sequence; a copy of the seeded
// generator would repeat its first draw.
QRandomGenerator &BotSideState::drawGenerator()
{
    if (seededDraws)
        return *seededDraws;
    return *QRandomGenerator::global();
}

CachedStatement BotSideState::statement(const QSqlDatabase &db, const QString &sql)
{
    // The QPointer turns null when its driver is destroyed, so a new driver at the same address is
    // not taken for the old one.
    if (statementDriver.isNull() || statementDriver != db.driver()) {
        dropStatements();
        statementDriver = db.driver();
    }
    const auto it = statements.constFind(sql);
    // Handles for the same text share one query. Running it again, or letting one handle go out of
    // scope, ends the rows another is still reading.
    if (it != statements.constEnd())
        return CachedStatement(it.value());
    auto query = std::make_shared<QSqlQuery>(db);
    query->setForwardOnly(true);
    if (query->prepare(sql)) {
        statements.insert(sql, query);
        return CachedStatement(std::move(query));
    }
    const QString error = BotSql::errorText(*query);
    return CachedStatement(std::move(query), error);
}

bool CachedStatement::runRead(const QVariantList &values, QString *error) const
{
    if (!m_prepareError.isEmpty()) {
        *error = m_prepareError;
        return false;
    }
    if (BotSql::runPrepared(*m_query, values))
        return true;
    *error = BotSql::errorText(*m_query);
    return false;
}

Result<QJsonArray> CachedStatement::readRows(const QVariantList &values) const
{
    QString error;
    if (!runRead(values, &error))
        return Result<QJsonArray>::failed(error);
    QJsonArray rows = BotSql::allRows(*m_query);
    // Rows read before a failing step are discarded, so a caller never takes a partial list for
    // the whole.
    if (BotSql::stepFailed(*m_query))
        return Result<QJsonArray>::failed(BotSql::errorText(*m_query));
    return rows;
}

Result<QJsonObject> CachedStatement::readRow(const QVariantList &values) const
{
    QString error;
    if (!runRead(values, &error))
        return Result<QJsonObject>::failed(error);
    if (m_query->next())
        return Db::rowToJson(*m_query);
    // next() is false both for no row and for a failed step; only the error tells them apart.
    if (BotSql::stepFailed(*m_query))
        return Result<QJsonObject>::failed(BotSql::errorText(*m_query));
    return QJsonObject();
}

void BotSideState::dropStatements()
{
    // Finishing matters beside clearing, because a live CachedStatement may still own the query
    // and would keep its read open.
    for (const std::shared_ptr<QSqlQuery> &query : std::as_const(statements))
        query->finish();
    statements.clear();
    // These are bare pointers, so no DirectStatement may be alive here: its destructor would reset
    // a finalized statement.
    for (sqlite3_stmt *statement : std::as_const(directStatements))
        sqlite3_finalize(statement);
    directStatements.clear();
    directConnection = nullptr;
    groupColumnsOf = nullptr;
    dropKept();
    schemaVersion = -1;
    dataVersion = -1;
}

DirectStatement BotSideState::direct(const QSqlDatabase &db, const char *sql)
{
    sqlite3 *connection = sqliteHandleOf(db);
    if (!connection)
        return DirectStatement(nullptr, nullptr, QStringLiteral("database is not open"));
    if (connection != directConnection) {
        // dropStatements runs before every close, so that these are normally gone already.
        for (sqlite3_stmt *statement : std::as_const(directStatements))
            sqlite3_finalize(statement);
        directStatements.clear();
        directConnection = connection;
    }
    // Looked up by pointer, not by content: the same words at another address are prepared as a
    // second statement.
    if (sqlite3_stmt *statement = directStatements.value(sql))
        return DirectStatement(statement, connection, QString());
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v3(connection, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
        const QString error = QString::fromUtf8(sqlite3_errmsg(connection));
        sqlite3_finalize(statement);
        return DirectStatement(nullptr, connection, error);
    }
    directStatements.insert(sql, statement);
    return DirectStatement(statement, connection, QString());
}

void BotSideState::dropKept()
{
    keptAutoResponses.clear();
    keptRequiredChannels.clear();
    keptActiveQuizzes.clear();
}

// A negative version means unknown and counts as a change. With 12 and 3 noted, a call with 12 and
// 4 drops the kept settings but leaves the group columns; one with 13 and 4 drops both.
void BotSideState::noteVersions(qint64 schema, qint64 data)
{
    // A statement prepared before a change of the schema is prepared again by SQLite, and
    // "SELECT *" may then have other columns.
    if (schema < 0 || schema != schemaVersion)
        groupColumnsOf = nullptr;
    if (schema < 0 || data < 0 || schema != schemaVersion || data != dataVersion)
        dropKept();
    schemaVersion = schema;
    dataVersion = data;
}

DirectStatement::~DirectStatement()
{
    if (m_statement) {
        sqlite3_reset(m_statement);
        // A reset leaves bindings in place; without this, a parameter left unbound next time would
        // reuse the old value.
        sqlite3_clear_bindings(m_statement);
    }
}

// Parameters count from 1 here, unlike the positions in BotSql::runPrepared. The length is in
// bytes, so "abc" passes 6, and SQLITE_TRANSIENT makes SQLite copy the text before the call
// returns.
void DirectStatement::bind(int index, const QString &text)
{
    if (m_statement)
        sqlite3_bind_text16(m_statement, index, text.utf16(), int(text.size() * sizeof(QChar)), SQLITE_TRANSIENT);
}

void DirectStatement::bind(int index, qint64 value)
{
    if (m_statement)
        sqlite3_bind_int64(m_statement, index, value);
}

int DirectStatement::step()
{
    return m_statement ? sqlite3_step(m_statement) : SQLITE_ERROR;
}

// SQLite keeps only the connection's latest error, so ask before anything else runs on it.
QString DirectStatement::errorText() const
{
    if (!m_statement)
        return m_prepareError;
    return m_connection ? QString::fromUtf8(sqlite3_errmsg(m_connection)) : QString();
}
