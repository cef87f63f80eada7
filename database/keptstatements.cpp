#include "keptstatements.h"

#include "botsupport.h"

QSqlQuery *KeptStatements::run(const QSqlDatabase &db, const QString &sql, const QVariantList &values, QSqlError *error)
{
    if (!db.isValid() || !db.isOpen()) {
        if (error)
            *error = QSqlError(QStringLiteral("database is not open"), QString(), QSqlError::ConnectionError);
        return nullptr;
    }
    if (m_driver.isNull() || m_driver != db.driver()) {
        clear();
        m_driver = db.driver();
    }
    std::shared_ptr<QSqlQuery> &query = m_queries[sql];
    if (!query) {
        query = std::make_shared<QSqlQuery>(db);
        query->setForwardOnly(true);
        if (!query->prepare(sql)) {
            if (error)
                *error = query->lastError();
            m_queries.remove(sql);
            return nullptr;
        }
    }
    query->finish();
    if (!BotSql::runPrepared(*query, values)) {
        if (error)
            *error = query->lastError();
        return nullptr;
    }
    return query.get();
}

void KeptStatements::clear()
{
    for (const std::shared_ptr<QSqlQuery> &query : std::as_const(m_queries))
        query->finish();
    m_queries.clear();
    m_driver.clear();
}
