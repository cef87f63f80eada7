#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QJsonArray>
#include <QString>
#include <functional>
#include <span>
#include <vector>

class QSqlDatabase;
class QVariant;
struct sqlite3;
struct sqlite3_stmt;

// The SQLite handle under a connection of Qt's SQLite driver; null for another driver or a
// connection that is not open.
sqlite3 *sqliteHandleOf(const QSqlDatabase &db);

// One row of a statement stepped on the connection's own SQLite handle, read the way Qt's SQL
// layer reads it but without a QVariant per value: for a list of many thousand rows the
// boxing of every value costs as much as the query.
class StatementRow
{
public:
    explicit StatementRow(sqlite3_stmt *statement) : m_statement(statement) {}
    // A text value as text; NULL, numbers and blobs give an empty text.
    QString text(int column) const;
    // A text value's UTF-8 bytes as SQLite holds them, valid until the next row; empty like text().
    QByteArrayView utf8(int column) const;
    // An integer or a floating-point value (rounded) as a whole number; anything else gives 0.
    qint64 whole(int column) const;
    // The value's storage class (SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB,
    // SQLITE_NULL) and its number as SQLite converts it.
    int type(int column) const;
    qint64 integer(int column) const;
    double real(int column) const;
    // Appends the value to text as JSON, as Qt's SQL layer would hand it on: a whole number,
    // a double (infinity, which JSON cannot hold, as null) or a text (a blob as its UTF-8
    // text); NULL gives the empty text.
    void appendJson(int column, QByteArray &text) const;

private:
    sqlite3_stmt *m_statement;
};

// A statement on a connection's own SQLite handle, prepared for one piece of work (a long
// read, a batch of writes) and finalized with the object. Values are bound without a
// QVariant of Qt's SQL layer in between, whose binding looks every parameter up by name: for
// a statement of hundreds of parameters that lookup cost more than the statement.
class HandleStatement
{
public:
    HandleStatement(const QSqlDatabase &db, const QString &sql);
    ~HandleStatement();
    HandleStatement(const HandleStatement &) = delete;
    HandleStatement &operator=(const HandleStatement &) = delete;

    bool prepared() const { return m_statement != nullptr; }
    // Texts as UTF-16, a null text as the empty text (as Qt's layer binds it here).
    void bind(int index, const QString &text);
    void bind(int index, qint64 value);
    // UTF-8 bytes bound where they are, without a copy: they must stay as they are until the
    // statement has been stepped and reset.
    void bindUtf8InPlace(int index, QByteArrayView utf8);
    // A whole number, a double or a text; anything else as its text, a null value as NULL.
    void bind(int index, const QVariant &value);
    // SQLITE_ROW, SQLITE_DONE or the failure's code (SQLITE_ERROR where it did not prepare).
    int step();
    // Ready to be bound and stepped again.
    void reset();
    StatementRow row() const { return StatementRow(m_statement); }
    // SQLite's text of the failure to prepare or of the last failed step.
    QString errorText() const;

private:
    sqlite3 *m_connection = nullptr;
    sqlite3_stmt *m_statement = nullptr;
    QString m_prepareError;
};

namespace StatementRows {
// The order of a statement's rows by some of its columns, each ascending as ORDER BY sorts
// with the BINARY collation (NULL first, then numbers by value, then texts and then blobs by
// their bytes, a shorter one first where one begins the other), ties in the order the rows
// came: for a statement read without its ORDER BY and put in order afterwards. SQLite's
// sorter compares whole records, which for a list of many thousand rows costs more than
// reading them.
class RowOrder
{
public:
    explicit RowOrder(std::span<const int> columns);
    // Keeps the order columns' values of the row the statement is on.
    void add(sqlite3_stmt *statement);
    qsizetype size() const { return m_rows; }
    // The numbers of the rows added (0 for the first), in their order.
    std::vector<int> sorted() const;

private:
    struct Value
    {
        int rank = 0; // 0 NULL, 1 number, 2 text, 3 blob
        bool whole = true;
        qint64 integer = 0;
        double real = 0;
        qsizetype at = 0, size = 0; // a text's or blob's bytes in m_bytes
    };
    int compare(const Value &a, const Value &b) const;

    std::vector<int> m_columns;
    std::vector<Value> m_values; // m_columns.size() a row
    QByteArray m_bytes;
    qsizetype m_rows = 0;
};

// Binds a value as HandleStatement::bind does.
void bind(sqlite3_stmt *statement, int index, const QVariant &value);
// Prepares sql on the connection's handle, binds the texts in order and hands every row to
// visit. False when the handle is not SQLite's, or when preparing or a step fails.
bool visit(const QSqlDatabase &db, const char *sql, std::initializer_list<QString> values,
           const std::function<void(const StatementRow &)> &visit);
// Steps a bound statement to its end and writes its rows as the UTF-8 text of a JSON array of
// objects of the keys (plain ASCII names, one per column, in order), values as
// StatementRow::appendJson writes them. False, with *error set, when a step fails.
bool jsonText(sqlite3_stmt *statement, std::initializer_list<const char *> keys, QByteArray *text, QString *error);
// Steps a bound statement to its end and answers every row as an object of the keys (plain
// ASCII names, one per column, in order), values as StatementRow::appendJson writes them; a
// key written "?name" is left out of a row where its value is NULL.
// False, with *error set, when a step fails.
bool jsonRows(sqlite3_stmt *statement, std::span<const char *const> keys, QJsonArray *rows, QString *error);
// A column of the rows written from a small table read once instead of a lookup in the statement
// for every row (a b-tree search a row cost a quarter of a list's statement): the value is the
// one kept under the row's text at keyColumn, or absent where no value is kept under it.
struct JoinedColumn
{
    int column = -1;
    int keyColumn = 0;
    // Fills values (a key's UTF-8 bytes, the value's JSON text as appendJson writes it). Run
    // once the statement is on its first row: the connection's statements then read the same
    // state of the file, the one the running statement holds.
    std::function<bool(QHash<QByteArray, QByteArray> *values, QString *error)> read;
    QByteArray absent;
};
// As jsonRows, for a statement without its ORDER BY: the rows are sorted here by the columns
// at order (each ascending, as ORDER BY compares them with the BINARY collation), beyond the
// keys' columns too. SQLite's sorter compares whole records and cost more than the reads.
// With joined, that column's values come from its table.
bool jsonRowsOrdered(sqlite3_stmt *statement, std::span<const char *const> keys, std::span<const int> order,
                     QJsonArray *rows, QString *error, const JoinedColumn *joined = nullptr);
inline bool jsonRows(sqlite3_stmt *statement, std::initializer_list<const char *> keys, QJsonArray *rows,
                     QString *error)
{
    return jsonRows(statement, std::span<const char *const>(keys.begin(), keys.size()), rows, error);
}
} // namespace StatementRows
