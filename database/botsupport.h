#pragma once

// Small tools shared by the bot-side queries of Database: binding and running statements,
// the write transaction that holds the database lock from its first read, the clock and
// random source of the draws, and the prepared statements of the per-message path.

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
#include <QVariantList>
#include <memory>

#include "result.h"
#include <optional>

class Clock;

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

// A transaction begun with "BEGIN IMMEDIATE", so that the write lock is held from the first
// read. Rolled back when it goes out of scope without a successful commit.
class ImmediateTransaction
{
public:
    explicit ImmediateTransaction(const QSqlDatabase &db) : m_db(db) {}
    ~ImmediateTransaction();
    ImmediateTransaction(const ImmediateTransaction &) = delete;
    ImmediateTransaction &operator=(const ImmediateTransaction &) = delete;

    bool begin();
    // On failure the transaction is rolled back and errorText() holds the commit's error.
    bool commit();
    void rollback();
    QString errorText() const { return m_error; }
    // The begin failed because another connection holds the lock (after the busy time-out).
    bool busy() const { return m_busy; }

private:
    QSqlDatabase m_db;
    bool m_open = false;
    bool m_busy = false;
    QString m_error;
};

// Index below n, uniform: 64-bit values masked to the smallest all-ones mask covering
// n - 1, drawn again while the masked value is n or more.
quint64 uniformIndex(QRandomGenerator &generator, quint64 n);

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
    void dropStatements();
};
