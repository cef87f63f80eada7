#include "statementrows.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>
#include <QtMath>

#include <sqlite3.h>

QString StatementRow::text(int column) const
{
    if (sqlite3_column_type(m_statement, column) != SQLITE_TEXT)
        return QString();
    // The text as SQLite stores it, UTF-8; what this program writes always is valid UTF-8.
    const auto *chars = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    const int bytes = sqlite3_column_bytes(m_statement, column);
    return chars ? QString::fromUtf8(chars, bytes) : QString();
}

QByteArrayView StatementRow::utf8(int column) const
{
    if (sqlite3_column_type(m_statement, column) != SQLITE_TEXT)
        return {};
    const auto *chars = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    return chars ? QByteArrayView(chars, sqlite3_column_bytes(m_statement, column)) : QByteArrayView();
}

qint64 StatementRow::whole(int column) const
{
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_INTEGER:
        return sqlite3_column_int64(m_statement, column);
    case SQLITE_FLOAT:
        return qRound64(sqlite3_column_double(m_statement, column));
    default:
        return 0;
    }
}

int StatementRow::type(int column) const
{
    return sqlite3_column_type(m_statement, column);
}

qint64 StatementRow::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

double StatementRow::real(int column) const
{
    return sqlite3_column_double(m_statement, column);
}

sqlite3 *sqliteHandleOf(const QSqlDatabase &db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    return handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0
               ? *static_cast<sqlite3 *const *>(handle.constData())
               : nullptr;
}

namespace StatementRows {

bool visit(const QSqlDatabase &db, const char *sql, std::initializer_list<QString> values,
           const std::function<void(const StatementRow &)> &visit)
{
    sqlite3 *connection = sqliteHandleOf(db);
    if (!connection)
        return false;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(connection, sql, -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return false;
    }
    int index = 1;
    bool ok = true;
    for (const QString &value : values) {
        ok = ok && sqlite3_bind_text16(statement, index++, value.utf16(), int(value.size() * sizeof(QChar)),
                                       SQLITE_TRANSIENT) == SQLITE_OK;
    }
    int step = SQLITE_DONE;
    const StatementRow row(statement);
    while (ok && (step = sqlite3_step(statement)) == SQLITE_ROW)
        visit(row);
    sqlite3_finalize(statement);
    return ok && step == SQLITE_DONE;
}

} // namespace StatementRows
