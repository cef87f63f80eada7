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
    // UTF-16 from SQLite itself, as Qt's driver asks for it, so that a stored text reads the
    // same here as through a query (also where it is not valid UTF-8).
    const void *chars = sqlite3_column_text16(m_statement, column);
    const int bytes = sqlite3_column_bytes16(m_statement, column);
    return chars ? QString(static_cast<const QChar *>(chars), bytes / int(sizeof(QChar))) : QString();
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

namespace StatementRows {

bool visit(const QSqlDatabase &db, const char *sql, std::initializer_list<QString> values,
           const std::function<void(const StatementRow &)> &visit)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return false;
    sqlite3 *connection = *static_cast<sqlite3 *const *>(handle.constData());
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
