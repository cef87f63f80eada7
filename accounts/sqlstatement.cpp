/*
 * Runs SQL with bound values by two routes: Qt's SQL layer, and SQLite's C interface on the
 * connection's own handle. The cache stands above both: its calls first go through follow(), which
 * drops the kept statements when the connection changed, and its run() falls back to Qt's layer
 * when there is no SQLite handle. A native statement is used again and again in the order begin,
 * binds, step, and next for further rows. Error text and the last row id belong to the connection,
 * so they must be read before another statement runs on it.
 */
#include "sqlstatement.h"

#include "database/statementrows.h"

#include <QSqlError>
#include <sqlite3.h>

namespace SqlStatement {

// Values are matched to the question marks by position. Only a null QString is replaced; an
// invalid QVariant still goes in as NULL.
void bind(QSqlQuery &query, const QVariantList &values)
{
    for (const QVariant &value : values) {
        if (value.typeId() == QMetaType::QString && value.toString().isNull())
            query.addBindValue(QString(QLatin1String("")));
        else
            query.addBindValue(value);
    }
}

// 0 is a success that changed no row, distinct from the -1 of a failure. *error is written on
// failure only, so a caller should not read it as a success mark.
int run(const QSqlDatabase &db, const QString &sql, const QVariantList &values, QString *error)
{
    if (!db.isValid() || !db.isOpen()) {
        if (error)
            *error = QStringLiteral("database_not_open");
        return -1;
    }
    QSqlQuery query(db);
    if (!query.prepare(sql)) {
        if (error)
            *error = query.lastError().text();
        return -1;
    }
    bind(query, values);
    if (!query.exec()) {
        if (error)
            *error = query.lastError().text();
        return -1;
    }
    return query.numRowsAffected();
}

} // namespace SqlStatement

int StatementCache::run(const QSqlDatabase &db, const QString &sql, const QVariantList &values, QString *error,
                        qint64 *insertId)
{
    if (!follow(db, error))
        return -1;
    if (!m_handle) // another driver: the statement through Qt's SQL layer
        return SqlStatement::run(db, sql, values, error);
    // value() gives a null pointer for an unknown text and adds nothing to the hash. A statement
    // is inserted only after it prepared, so a text that failed, perhaps because its table did not
    // exist yet, is prepared again at the next call.
    std::shared_ptr<NativeStatement> statement = m_statements.value(sql);
    if (!statement) {
        statement = std::make_shared<NativeStatement>(db, sql);
        if (!statement->isValid()) {
            if (error)
                *error = statement->errorText();
            return -1;
        }
        m_statements.insert(sql, statement);
    }
    if (!statement->run(values)) {
        if (error)
            *error = statement->errorText();
        return -1;
    }
    // SQLite keeps the last row id per connection, past statements that insert nothing. An INSERT
    // OR IGNORE that skipped its row has changes() 0, so the caller gets 0 and not the id of an
    // older insert.
    if (insertId)
        *insertId = statement->changes() > 0 ? statement->lastInsertId() : 0;
    return statement->changes();
}

bool StatementCache::follow(const QSqlDatabase &db, QString *error)
{
    if (!db.isValid() || !db.isOpen()) {
        if (error)
            *error = QStringLiteral("database_not_open");
        return false;
    }
    sqlite3 *handle = sqliteHandleOf(db);
    // The QPointer turns null when its driver is destroyed, which catches a new driver placed at
    // the same address. Comparing the handle catches the same driver reopened on another database
    // handle.
    if (m_driver.isNull() || m_driver != db.driver() || m_handle != handle) {
        clear();
        m_driver = db.driver();
        m_handle = handle;
    }
    return true;
}

// The pointer belongs to the cache and is good until clear() or until a call finds a replaced
// connection, so callers should ask for it anew and not store it. The key is the address: a buffer
// refilled with other SQL would get the statement of its first text.
NativeStatement *StatementCache::statement(const QSqlDatabase &db, const char *sql, QString *error)
{
    if (!follow(db, error))
        return nullptr;
    if (!m_handle) {
        if (error)
            *error = QStringLiteral("not_sqlite");
        return nullptr;
    }
    // operator[] adds an empty entry for a new key, which is why a failed prepare removes it
    // again. The reference stays good only while m_fixed is not changed, so it is not used after
    // that removal.
    std::shared_ptr<NativeStatement> &kept = m_fixed[sql];
    if (!kept) {
        auto made = std::make_shared<NativeStatement>(db, sql);
        if (!made->isValid()) {
            if (error)
                *error = made->errorText();
            m_fixed.remove(sql);
            return nullptr;
        }
        kept = std::move(made);
    }
    return kept.get();
}

// Dropping the last shared pointer finalizes each statement. With the driver and handle forgotten
// too, the next call takes up its connection as a new one.
void StatementCache::clear()
{
    m_statements.clear();
    m_fixed.clear();
    m_driver.clear();
    m_handle = nullptr;
}

// A missing handle or a failed prepare leaves m_statement null. The object can still be used:
// binds then do nothing, and step, run and next answer false.
NativeStatement::NativeStatement(const QSqlDatabase &db, const char *sql) : m_handle(sqliteHandleOf(db))
{
    if (m_handle && sqlite3_prepare_v2(m_handle, sql, -1, &m_statement, nullptr) != SQLITE_OK)
        m_statement = nullptr;
}

// The temporary UTF-8 bytes live until the delegated constructor has returned; SQLite keeps its
// own copy of the text.
NativeStatement::NativeStatement(const QSqlDatabase &db, const QString &sql)
    : NativeStatement(db, sql.toUtf8().constData())
{
}

NativeStatement::~NativeStatement()
{
    sqlite3_finalize(m_statement);
}

QString NativeStatement::errorText() const
{
    return m_handle ? QString::fromUtf8(sqlite3_errmsg(m_handle)) : QStringLiteral("database_not_open");
}

void NativeStatement::bindValue(int index, const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString: {
        // A null text is bound as an empty one, as SqlStatement::bind does. The text goes in as
        // UTF-8, the file's own encoding: Qt's conversion costs less than SQLite's, and the bytes
        // are kept until the next run instead of being copied.
        bind(index, *static_cast<const QString *>(value.constData()));
        return;
    }
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Bool:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        sqlite3_bind_int64(m_statement, index, value.toLongLong());
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        sqlite3_bind_double(m_statement, index, value.toDouble());
        return;
    // A null array becomes NULL, an empty one a blob of length zero. SQLITE_TRANSIENT makes SQLite
    // copy the bytes, as the local array is gone before the step.
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        if (bytes.isNull())
            sqlite3_bind_null(m_statement, index);
        else
            sqlite3_bind_blob(m_statement, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        return;
    }
    default:
        break;
    }
    if (!value.isValid() || value.isNull()) {
        sqlite3_bind_null(m_statement, index);
        return;
    }
    // Any other type goes in as its text form. The length is in bytes, two for each UTF-16 unit:
    // 10 units give 20.
    const QString text = value.toString();
    sqlite3_bind_text16(m_statement, index, text.utf16(), int(text.size() * 2), SQLITE_TRANSIENT);
}

// The order matters: SQLite refuses new binds on a statement that is still stepping, so the reset
// comes first, and the bindings are cleared before m_texts frees the bytes they point to.
void NativeStatement::begin()
{
    if (!m_statement)
        return;
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
    m_texts.clear(); // no longer bound
    m_hasRow = false;
}

void NativeStatement::bind(int index, qint64 value)
{
    if (m_statement)
        sqlite3_bind_int64(m_statement, index, value);
}

void NativeStatement::bind(int index, QByteArrayView utf8)
{
    // A view of nothing still binds a text: the tables keep their texts NOT NULL.
    if (m_statement)
        sqlite3_bind_text(m_statement, index, utf8.isNull() ? "" : utf8.data(), int(utf8.size()), SQLITE_STATIC);
}

void NativeStatement::bind(int index, const QString &text)
{
    if (!m_statement)
        return;
    // An empty text has no bytes to keep.
    if (text.isEmpty()) {
        bind(index, QByteArrayView(""));
        return;
    }
    // SQLite holds a pointer into these bytes. Appending may move the QByteArray objects within
    // the list, but not the heap data they own, so texts bound earlier stay valid.
    m_texts.append(text.toUtf8());
    bind(index, QByteArrayView(m_texts.constLast()));
}

// A yielded row keeps the statement open, since its columns are read from it. After the end or a
// failure it is reset at once, so that it does not hold its lock on the database until the next
// run.
bool NativeStatement::step()
{
    if (!m_statement)
        return false;
    const int step = sqlite3_step(m_statement);
    m_hasRow = step == SQLITE_ROW;
    m_changes = step == SQLITE_DONE ? sqlite3_changes(m_handle) : 0;
    if (!m_hasRow)
        sqlite3_reset(m_statement);
    return step == SQLITE_DONE || step == SQLITE_ROW;
}

template <class Values> bool NativeStatement::runWith(const Values &values)
{
    if (!m_statement)
        return false;
    begin();
    // SQLite numbers its parameters from 1. With fewer values than parameters, the rest stay NULL
    // after begin().
    int index = 1;
    for (const QVariant &value : values)
        bindValue(index++, value);
    return step();
}

bool NativeStatement::run(std::initializer_list<QVariant> values)
{
    return runWith(values);
}

bool NativeStatement::run(const QVariantList &values)
{
    return runWith(values);
}

// For a read of two rows, run() stops on the first; the first call here only hands that one over,
// the second steps to the next row, and the third answers false. A failure also ends in false.
// Only for reads: with no row waiting it steps the statement, which would carry out a finished
// insert a second time.
bool NativeStatement::next()
{
    if (m_hasRow) { // the row run() stepped to
        m_hasRow = false;
        return true;
    }
    return m_statement && sqlite3_step(m_statement) == SQLITE_ROW;
}

qint64 NativeStatement::lastInsertId() const
{
    return m_handle ? sqlite3_last_insert_rowid(m_handle) : 0;
}

QString NativeStatement::text(int column) const
{
    return StatementRow(m_statement).text(column);
}

qint64 NativeStatement::whole(int column) const
{
    return StatementRow(m_statement).whole(column);
}
