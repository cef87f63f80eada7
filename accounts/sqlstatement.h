#pragma once

#include <QHash>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <memory>

// One statement with bound values on the registry's connection.
namespace SqlStatement {

// Binds the values in order. A null text is bound as an empty one: the account tables keep
// their texts NOT NULL, and a missing key of an event reads as a null text.
void bind(QSqlQuery &query, const QVariantList &values);
// Prepares and runs the statement; the number of changed rows, or -1 with the reason in
// *error ("database_not_open" when the connection is not usable).
int run(const QSqlDatabase &db, const QString &sql, const QVariantList &values, QString *error = nullptr);

} // namespace SqlStatement

struct sqlite3;
struct sqlite3_stmt;

// A statement run on the connection's own SQLite handle, for a batch of many thousand rows in
// one transaction or a statement of every event line: Qt's binding of every value through a
// QVariant costs more than SQLite's work. Finalized when it goes out of scope.
class NativeStatement
{
public:
    NativeStatement(const QSqlDatabase &db, const char *sql);
    NativeStatement(const QSqlDatabase &db, const QString &sql);
    ~NativeStatement();
    NativeStatement(const NativeStatement &) = delete;
    NativeStatement &operator=(const NativeStatement &) = delete;

    bool isValid() const { return m_statement != nullptr; }
    // SQLite's text of the connection's last failure (of the prepare, when isValid() is false).
    QString errorText() const;
    // Binds in order as Qt's SQL layer binds them (texts, a null text as an empty one; whole
    // numbers and booleans; floating-point numbers; byte arrays as blobs; an invalid or null
    // value as NULL), steps once and resets; true when the step completed. Rows changed are in
    // changes(), the row id of an insert in lastInsertId(), a read's first row in
    // text()/whole() until the next run.
    bool run(std::initializer_list<QVariant> values);
    bool run(const QVariantList &values);
    // The same one value at a time, for a statement of every line: begin() forgets the last
    // run's values, the binds take their place, step() runs it as run() does. A text bound as
    // bytes is UTF-8 that the caller keeps unchanged until the step; a QString is converted
    // and kept here (a null one bound as an empty text).
    void begin();
    void bind(int index, qint64 value);
    void bind(int index, QByteArrayView utf8);
    void bind(int index, const QString &text);
    bool step();
    // Steps a read: true while it yields a row.
    bool next();
    int changes() const { return m_changes; }
    qint64 lastInsertId() const;
    QString text(int column) const;
    qint64 whole(int column) const;

private:
    template <class Values> bool runWith(const Values &values);
    void bindValue(int index, const QVariant &value);

    sqlite3 *m_handle = nullptr;
    sqlite3_stmt *m_statement = nullptr;
    int m_changes = 0;
    bool m_hasRow = false;
    QList<QByteArray> m_texts; // the bound texts, held while they are bound
};

// Statements of a hot path, prepared once per connection and kept by their text (fixed texts
// of this library only, so the cache stays small). A replaced connection prepares them again;
// clear() comes before the connection closes, as a statement left unfinalized keeps it open.
class StatementCache
{
public:
    // As SqlStatement::run, on the kept statement; with insertId, the row id of the last row it
    // inserted (0 when it inserted none).
    int run(const QSqlDatabase &db, const QString &sql, const QVariantList &values, QString *error = nullptr,
            qint64 *insertId = nullptr);
    // The kept statement of a fixed text (a string literal of this library, kept by its
    // address, so that a statement of every line costs no look-up of its whole text); nullptr
    // when the connection is not a usable SQLite one or the text does not prepare (the reason
    // in *error).
    NativeStatement *statement(const QSqlDatabase &db, const char *sql, QString *error = nullptr);
    // Finalizes every kept statement; before the connection closes.
    void clear();

private:
    // False when the connection is not usable; a replaced connection forgets the statements.
    bool follow(const QSqlDatabase &db, QString *error);

    QPointer<QSqlDriver> m_driver;
    sqlite3 *m_handle = nullptr;
    QHash<QString, std::shared_ptr<NativeStatement>> m_statements;
    QHash<const char *, std::shared_ptr<NativeStatement>> m_fixed;
};
