#pragma once

// Small tools shared by the bot-side queries of the database's parts: binding and running
// statements, rows as JSON, the write transaction that holds the database lock from its first
// read, the clock and random source of the draws, and the prepared statements of the
// per-message path.

#include "database/groupsettings.h"
#include "database/result.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>
#include <optional>

class Clock;
struct BotSideState;
struct sqlite3;
struct sqlite3_stmt;

namespace Db {

// The current row of a query as a JSON object, one key per column in record order. Integers
// keep their full 64-bit value.
QJsonObject rowToJson(const QSqlQuery &query);
// The same with the statement's column names read once for all its rows (fieldNames).
QJsonObject rowToJson(const QSqlQuery &query, const QStringList &names);
QStringList fieldNames(const QSqlQuery &query);

// A group's automatic response with only what a message is matched against.
struct AutoResponseRule
{
    QString trigger;
    QString response;
    bool exact = false;
    // The trigger as a message is compared with it: lower-cased, without non-joiners.
    QString match;
};

// A group's active quiz as the per-message path looks for it.
struct ActiveQuiz
{
    qint64 id = 0;
    QString title;
};

} // namespace Db

namespace BotSql {

// Prepares sql, binds the values in order and executes it.
bool run(QSqlQuery &query, const QString &sql, const QVariantList &values = {});
// Binds the values to an already prepared statement and executes it.
bool runPrepared(QSqlQuery &query, const QVariantList &values = {});
QString errorText(const QSqlQuery &query);
// Every remaining row of an executed query, as row objects.
QJsonArray allRows(QSqlQuery &query);
// The rows of one statement; the empty array when it fails.
QJsonArray selectRows(const QSqlDatabase &db, const QString &sql, const QVariantList &values = {});
// The rows of an already prepared statement run with the values; empty when it fails.
QJsonArray preparedRows(QSqlQuery &query, const QVariantList &values = {});
// The statement ran, or its last step failed; next() answers false in both cases.
bool stepFailed(const QSqlQuery &query);
// Whether an error text of SQLite's says the disk is full (SQLITE_FULL: no room on the disk,
// or the file at its page limit).
bool saysDiskFull(const QString &sqliteError);

// While it lives, statements on the connection do not wait for a lock another connection
// holds: they fail at once as busy (only the log checkpointer's brief hold is waited out), and
// the connection's own time-out comes back after. For
// upkeep on the window's thread that may as well run at its next turn: a worker's long write
// (an approval, an import) would otherwise hold the window for the whole time-out.
class NoLockWait
{
public:
    explicit NoLockWait(const QSqlDatabase &db);
    ~NoLockWait();
    NoLockWait(const NoLockWait &) = delete;
    NoLockWait &operator=(const NoLockWait &) = delete;

private:
    static int onBusy(void *self, int count);

    QSqlDatabase m_db;
    int m_timeoutMs = -1; // the connection's own, -1 when it could not be read
    QDeadlineTimer m_deadline;
    quint64 m_endedHolds = 0;
};

// True when another connection holds the file's write lock at this moment (a worker's long
// write: an approval, a select-all), found without waiting for it. A periodic write of the
// window's thread then skips its turn, where waiting for the lock would hold the window for the
// whole time-out; its next turn does the work. False inside a transaction of the connection's
// own, and when the lock could be had.
bool writeLockHeldElsewhere(const QSqlDatabase &db);

// A transaction begun with "BEGIN IMMEDIATE", so that the write lock is held from the first
// read. Rolled back when it goes out of scope without a successful commit. Inside a
// transaction that is already open (one message's work) it is a savepoint of it: its commit
// releases the savepoint, its rollback undoes only its own statements.
class ImmediateTransaction
{
public:
    // With state, the savepoint statements are kept prepared in its statement cache.
    explicit ImmediateTransaction(const QSqlDatabase &db, BotSideState *state = nullptr) : m_db(db), m_state(state) {}
    ~ImmediateTransaction();
    ImmediateTransaction(const ImmediateTransaction &) = delete;
    ImmediateTransaction &operator=(const ImmediateTransaction &) = delete;

    bool begin();
    // The same begin without waiting for a lock another connection holds: false with busy() at
    // once while it is held. A periodic write of the window's thread then skips its turn, and
    // the begin serves as its look at the lock.
    bool beginWithoutWait();
    // On failure the transaction is rolled back and errorText() holds the commit's error.
    bool commit();
    void rollback();
    QString errorText() const { return m_error; }
    // The begin failed because another connection holds the lock (after the busy time-out).
    bool busy() const { return m_busy; }

private:
    bool savepointStep(const char *sql, QString *error);

    QSqlDatabase m_db;
    BotSideState *m_state;
    bool m_open = false;
    bool m_nested = false;
    bool m_busy = false;
    QString m_error;
};

// Index below n, uniform: 64-bit values masked to the smallest all-ones mask covering
// n - 1, drawn again while the masked value is n or more.
quint64 uniformIndex(QRandomGenerator &generator, quint64 n);

// The winners of a draw: `count` entries of the pool (at least one, at most all of it) drawn
// without replacement, each uniformly among those left, in the order drawn.
QJsonArray drawWinners(QRandomGenerator &generator, QJsonArray pool, int count);

} // namespace BotSql

// A statement of the per-message path, taken from the connection's cache. The statement is
// reset when the handle goes out of scope, so that no finished read keeps its snapshot (and
// with it the write-ahead log) pinned; the handle keeps the statement alive if the cache is
// emptied meanwhile.
class CachedStatement
{
public:
    explicit CachedStatement(std::shared_ptr<QSqlQuery> query, QString prepareError = QString())
        : m_query(std::move(query)), m_prepareError(std::move(prepareError))
    {
    }
    ~CachedStatement()
    {
        if (m_query)
            m_query->finish();
    }
    CachedStatement(CachedStatement &&) = default;
    CachedStatement(const CachedStatement &) = delete;
    CachedStatement &operator=(const CachedStatement &) = delete;

    QSqlQuery &operator*() const { return *m_query; }
    QSqlQuery *operator->() const { return m_query.get(); }

    // Runs the statement with the values for a read; on failure *error holds the reason (for a
    // statement that did not prepare, SQLite's own, not the driver's parameter count mismatch).
    bool runRead(const QVariantList &values, QString *error) const;
    // Its rows, with a failure told from "no rows" (also one that ends the rows early).
    Result<QJsonArray> readRows(const QVariantList &values) const;
    // Its first row: an empty object when there is none, or the failure.
    Result<QJsonObject> readRow(const QVariantList &values) const;

private:
    std::shared_ptr<QSqlQuery> m_query;
    QString m_prepareError;
};

// A statement of the per-message path stepped on the connection's own SQLite handle, without a
// QVariant per bound or read value. Reset, its bindings cleared, when the handle goes out of
// scope, so that no finished read keeps its snapshot pinned.
class DirectStatement
{
public:
    DirectStatement(sqlite3_stmt *statement, sqlite3 *connection, QString prepareError)
        : m_statement(statement), m_connection(connection), m_prepareError(std::move(prepareError))
    {
    }
    ~DirectStatement();
    DirectStatement(const DirectStatement &) = delete;
    DirectStatement &operator=(const DirectStatement &) = delete;

    bool prepared() const { return m_statement != nullptr; }
    // Texts are bound as UTF-16; a null text is bound as the empty text, as BotSql binds it.
    void bind(int index, const QString &text);
    void bind(int index, qint64 value);
    // SQLITE_ROW, SQLITE_DONE or the failure's code (SQLITE_ERROR for a statement that did not
    // prepare).
    int step();
    // After a failed step: SQLite's text of it.
    QString errorText() const;
    sqlite3_stmt *handle() const { return m_statement; }

private:
    sqlite3_stmt *m_statement;
    sqlite3 *m_connection;
    QString m_prepareError;
};

// State of the bot-side queries that lives beside the connection.
struct BotSideState
{
    const Clock *clock = nullptr;
    // Set only by tests that want a reproducible draw; otherwise the process-wide generator.
    std::optional<QRandomGenerator> seededDraws;
    // Statements of the per-message path, prepared once per connection and keyed by their
    // text (only fixed texts of this library, so the cache stays small).
    QPointer<QSqlDriver> statementDriver;
    QHash<QString, std::shared_ptr<QSqlQuery>> statements;

    QRandomGenerator &drawGenerator();
    // The prepared statement for sql on db, prepared again when the connection changed. A
    // statement that fails to prepare is answered unprepared-and-failed and not kept.
    CachedStatement statement(const QSqlDatabase &db, const QString &sql);
    // Finalizes every cached statement; before the connection closes or its tables change.
    // The kept settings below go with them.
    void dropStatements();

    // The same for a statement stepped on the SQLite handle (DirectStatement); sql is one of
    // this library's fixed texts and is kept by its address.
    DirectStatement direct(const QSqlDatabase &db, const char *sql);
    sqlite3 *directConnection = nullptr;
    QHash<const char *, sqlite3_stmt *> directStatements;

    // The group row's statement and where its values are in its columns.
    sqlite3_stmt *groupColumnsOf = nullptr;
    GroupSettings::Columns groupColumns;

    // The message's work (Db::MessagePath::beginMessageWork ... endMessageWork): a read or a write
    // transaction of its own, one of someone else's that it joined, or done with its reads
    // and writing in statements of their own.
    enum class MessageWork { None, Read, Write, Joined, Done };
    MessageWork messageWork = MessageWork::None;

    // Settings of a group that change seldom and are read for every message, kept from their
    // first reading during a message's work and used only during one: the automatic
    // responses, the required channels and the active quiz. A changed row of their tables on
    // this connection drops them (an update hook), and so do a rolled-back transaction, a
    // change of the schema or a commit by another connection (seen through the schema and
    // data versions when a message's work begins) and every close of the connection.
    QHash<QString, QList<Db::AutoResponseRule>> keptAutoResponses;
    QHash<QString, QJsonArray> keptRequiredChannels;
    QHash<QString, std::optional<Db::ActiveQuiz>> keptActiveQuizzes;
    bool keptUsable = false;
    qint64 schemaVersion = -1;
    qint64 dataVersion = -1;
    void dropKept();
    // The kept value of a group, while kept values are usable.
    template <typename T> const T *kept(const QHash<QString, T> &values, const QString &chatId) const
    {
        if (!keptUsable)
            return nullptr;
        const auto it = values.constFind(chatId);
        return it == values.constEnd() ? nullptr : &it.value();
    }
    template <typename T> void keep(QHash<QString, T> &values, const QString &chatId, const T &value)
    {
        if (keptUsable)
            values.insert(chatId, value);
    }
    // Drops the kept settings when either version moved since the last look (or is unknown).
    void noteVersions(qint64 schema, qint64 data);
};
