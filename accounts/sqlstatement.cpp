#include "sqlstatement.h"

#include "database/statementrows.h"

#include <QSqlError>
#include <sqlite3.h>

namespace SqlStatement {

void bind(QSqlQuery &query, const QVariantList &values)
{
    for (const QVariant &value : values) {
        if (value.typeId() == QMetaType::QString && value.toString().isNull())
            query.addBindValue(QString(QLatin1String("")));
        else
            query.addBindValue(value);
    }
}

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

int StatementCache::run(const QSqlDatabase &db, const QString &sql, const QVariantList &values, QString *error)
{
    if (!db.isValid() || !db.isOpen()) {
        if (error)
            *error = QStringLiteral("database_not_open");
        return -1;
    }
    if (m_driver.isNull() || m_driver != db.driver()) {
        clear();
        m_driver = db.driver();
    }
    std::shared_ptr<QSqlQuery> query = m_statements.value(sql);
    if (!query) {
        query = std::make_shared<QSqlQuery>(db);
        if (!query->prepare(sql)) {
            if (error)
                *error = query->lastError().text();
            return -1;
        }
        m_statements.insert(sql, query);
    }
    SqlStatement::bind(*query, values);
    const bool ran = query->exec();
    if (!ran && error)
        *error = query->lastError().text();
    const int rows = ran ? query->numRowsAffected() : -1;
    query->finish();
    return rows;
}

void StatementCache::clear()
{
    for (const auto &query : std::as_const(m_statements))
        query->finish();
    m_statements.clear();
    m_driver.clear();
}

NativeStatement::NativeStatement(const QSqlDatabase &db, const char *sql) : m_handle(sqliteHandleOf(db))
{
    if (m_handle && sqlite3_prepare_v2(m_handle, sql, -1, &m_statement, nullptr) != SQLITE_OK)
        m_statement = nullptr;
}

NativeStatement::~NativeStatement()
{
    sqlite3_finalize(m_statement);
}

QString NativeStatement::errorText() const
{
    return m_handle ? QString::fromUtf8(sqlite3_errmsg(m_handle)) : QStringLiteral("database_not_open");
}

bool NativeStatement::run(std::initializer_list<QVariant> values)
{
    if (!m_statement)
        return false;
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
    int index = 1;
    for (const QVariant &value : values) {
        switch (value.typeId()) {
        case QMetaType::LongLong:
        case QMetaType::Int:
        case QMetaType::Bool:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            sqlite3_bind_int64(m_statement, index, value.toLongLong());
            break;
        default: {
            const QByteArray text = value.toString().toUtf8();
            sqlite3_bind_text(m_statement, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        }
        }
        ++index;
    }
    const int step = sqlite3_step(m_statement);
    m_hasRow = step == SQLITE_ROW;
    m_changes = step == SQLITE_DONE ? sqlite3_changes(m_handle) : 0;
    if (!m_hasRow)
        sqlite3_reset(m_statement);
    return step == SQLITE_DONE || step == SQLITE_ROW;
}

bool NativeStatement::next()
{
    if (m_hasRow) { // the row run() stepped to
        m_hasRow = false;
        return true;
    }
    return m_statement && sqlite3_step(m_statement) == SQLITE_ROW;
}

QString NativeStatement::text(int column) const
{
    return StatementRow(m_statement).text(column);
}

qint64 NativeStatement::whole(int column) const
{
    return StatementRow(m_statement).whole(column);
}
