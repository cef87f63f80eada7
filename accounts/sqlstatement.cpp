#include "sqlstatement.h"

#include <QSqlError>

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
