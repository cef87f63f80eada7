#pragma once

#include "database/keptstatements.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

class AuthManager;
class Clock;

// What every part of the shop service shares: the connection, the operator login behind the
// administrator gate, the local store's seller, the audit writer and the result objects.
namespace Shop {

// Texts of the administrator gate.
QString adminLoginError();  // refused change
QString adminReadRefusal(); // refused paged or report view

// {ok:false, error:message}
QJsonObject errorResult(const QString &message);
// {ok:true} plus id when id is above 0.
QJsonObject okResult(qint64 id);
QString toCompactJson(const QJsonObject &object);
QString toCompactJson(const QJsonArray &array);
// The document of a JSON text when it parses and is an object (array); nothing otherwise.
std::optional<QJsonObject> parseObject(const QString &jsonData);
std::optional<QJsonArray> parseArray(const QString &jsonData);

// A whole number read from JSON input: a JSON number, finite, without fraction, at most
// 2^53 - 1 in magnitude. Anything else (a string of digits too) is nothing.
std::optional<qint64> integralNumber(const QJsonValue &value);
// A 32-bit whole number; absent, not a number, not whole or out of range reads as 0.
int wholeInt32(const QJsonValue &value);
// An amount as the bot shows it to a customer: Persian digits with the locale's separators,
// then "ریال" for IRR or the currency code.
QString customerAmount(qint64 amount, const QString &currencyCode);
// A code the customer reads off a notice and types back (an order number, a tracking code, a
// transfer's reference, a Sheba number), in a code span: outgoing texts turn every other digit
// Persian, which would leave a code of Latin letters and digits that no one can type back.
QString customerCode(const QString &code);
// The string value, or empty text for anything that is not a JSON string.
QString textOf(const QJsonValue &value);
// The database's own text for a failed statement (the driver's when it gave none).
QString sqlErrorText(const QSqlError &error);
QString sqlErrorText(const QSqlQuery &query);
// Prepares, binds in order, executes.
bool runQuery(QSqlQuery &query, const QString &sql, const QVariantList &values = {});
// Runs one changing statement; *changed gets the number of rows it changed, *error the
// database's text of a failure (either may be null).
bool execute(const QSqlDatabase &db, const QString &sql, const QVariantList &values, int *changed = nullptr,
             QString *error = nullptr);

// The answer of a keyset page when the local store is missing: {ok, items:[], hasMore:false,
// totalCount:0}.
QJsonObject emptyPage();
// Reads the rows of an executed page query (limited to size + 1) into *items, at most size of
// them, as entry makes them; *hasMore tells whether a further row came. False when reading
// the rows failed.
bool readPageRows(QSqlQuery &query, int size, const std::function<QJsonObject(const QSqlQuery &)> &entry,
                  QJsonArray *items, bool *hasMore);
// One keyset page of a list beside the count of the whole list under the page's filter: the
// page statement (limited to size + 1) read through entry, then the count statement, both
// kept prepared by the context (the pages are read again at every step of their lists). The
// answer is {ok, items, hasMore, totalCount, pageSize}, the caller adding its cursor; a read
// that fails answers the error, pageFailure or countFailure before the database's text.
class Context;
QJsonObject countedPage(const Context &context, const QString &pageSql, const QVariantList &pageValues, int size,
                        const std::function<QJsonObject(const QSqlQuery &)> &entry, const QString &pageFailure,
                        const QString &countSql, const QVariantList &countValues, const QString &countFailure);

// The same page read straight from SQLite's handle, each row an object of the keys as
// StatementRows::jsonRows writes them ("?key" left out where the value is NULL): a page of
// fifty products cost twice its statements when every value went through a QVariant.
QJsonObject countedPage(const Context &context, const QString &pageSql, const QVariantList &pageValues, int size,
                        std::initializer_list<const char *> keys, const QString &pageFailure, const QString &countSql,
                        const QVariantList &countValues, const QString &countFailure);

// The state of the file as the main connection sees it: an answer read in one state holds
// while the next read finds the same one (no change of the schema, no commit of another
// connection, no row changed by this one). Known only outside a transaction, where a
// rolled-back write cannot have left its rows in a kept answer.
struct FileState
{
    QPointer<QSqlDriver> driver;
    quint64 connection = 0; // the context's connection, counted at each change of it
    qint64 schema = -1;
    qint64 data = -1;
    qint64 changes = -1;
    bool known() const { return !driver.isNull(); }
    // The same connection on the same tables, whatever rows changed.
    bool sameFile(const FileState &other) const
    {
        return known() && driver == other.driver && connection == other.connection && schema == other.schema;
    }
    bool operator==(const FileState &other) const
    {
        return known() && driver == other.driver && connection == other.connection && schema == other.schema &&
               data == other.data && changes == other.changes;
    }
};

inline constexpr char kLocalAdmin[] = "local-admin";

class Context
{
public:
    QSqlDatabase connection;
    QPointer<AuthManager> auth;
    // Time of the checkout's holds, deadlines and sweep; the system clock unless a test sets one.
    const Clock *clock = nullptr;

    // Current Unix seconds of the clock.
    qint64 nowSecs() const;

    // Holds the given connection (or none) and drops every statement kept for the old one.
    void setConnection(const QSqlDatabase &db);
    // A statement of the hot read paths prepared once per connection and kept, executed with
    // the values bound in order; nullptr when it cannot be prepared or executed. The caller
    // reads its rows at once and finishes it before any other use.
    QSqlQuery *runKept(const QString &sql, const QVariantList &values = {}, QSqlError *error = nullptr) const;
    // The same kept statement as SQLite's handle, reset and unbound (KeptStatements::handle).
    sqlite3_stmt *keptHandle(const QString &sql, QSqlError *error = nullptr) const;

    bool isOpen() const { return connection.isValid() && connection.isOpen(); }
    // The file's state now; not known inside a transaction or when it cannot be read.
    FileState fileState() const;
    // An operator is signed in and no forced password change is pending; read afresh each time.
    bool adminSessionActive() const;
    // The system seller's id (the local store), looked up at each call; 0 when there is none.
    int localStoreSellerId() const;
    // One audit row; "local-admin" and "local-store-owner" become the operator's user name.
    // Logs nothing and opens no transaction: inside a caller's transaction it goes with it.
    bool writeAudit(const QString &action, const QString &entityType, const QString &entityId, const QString &actorId,
                    const QJsonObject &details = {}) const;
    // Rolls back the open transaction and answers errorResult(message).
    QJsonObject failWithRollback(const QString &message);

private:
    mutable KeptStatements m_kept;
    // A connection handed over again (a restored file reopened under the same driver) starts
    // its counts afresh: what was kept for the one before never matches it.
    quint64 m_connectionCount = 0;
};

} // namespace Shop
