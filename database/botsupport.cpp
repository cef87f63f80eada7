#include "botsupport.h"

#include "database.h"

namespace BotSql {

bool runPrepared(QSqlQuery &query, const QVariantList &values)
{
    for (int i = 0; i < values.size(); ++i) {
        const QVariant &value = values.at(i);
        // A null QString would be stored as NULL; every text column here means "empty" by ''.
        if (value.typeId() == QMetaType::QString && value.toString().isNull())
            query.bindValue(i, QString(QLatin1String("")));
        else
            query.bindValue(i, value);
    }
    return query.exec();
}

bool run(QSqlQuery &query, const QString &sql, const QVariantList &values)
{
    if (!query.prepare(sql))
        return false;
    return runPrepared(query, values);
}

QString errorText(const QSqlQuery &query)
{
    return query.lastError().text();
}

QJsonArray allRows(QSqlQuery &query)
{
    QJsonArray rows;
    QStringList names;
    while (query.next()) {
        // The column names are the same on every row; reading the record each time costs more
        // than the row's values.
        if (names.isEmpty())
            names = Database::fieldNames(query);
        rows.append(Database::rowToJson(query, names));
    }
    return rows;
}

QJsonArray preparedRows(QSqlQuery &query, const QVariantList &values)
{
    if (!runPrepared(query, values))
        return {};
    return allRows(query);
}

bool stepFailed(const QSqlQuery &query)
{
    return query.lastError().type() != QSqlError::NoError;
}

QJsonArray selectRows(const QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!run(query, sql, values))
        return {};
    return allRows(query);
}

ImmediateTransaction::~ImmediateTransaction()
{
    if (m_open)
        rollback();
}

bool ImmediateTransaction::begin()
{
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        m_error = query.lastError().text();
        // SQLITE_BUSY and SQLITE_LOCKED, with or without their extended bits.
        const int code = query.lastError().nativeErrorCode().toInt() & 0xff;
        m_busy = code == 5 || code == 6;
        return false;
    }
    m_open = true;
    return true;
}

bool ImmediateTransaction::commit()
{
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("COMMIT"))) {
        m_error = query.lastError().text();
        rollback();
        return false;
    }
    m_open = false;
    return true;
}

void ImmediateTransaction::rollback()
{
    QSqlQuery query(m_db);
    query.exec(QStringLiteral("ROLLBACK"));
    m_open = false;
}

quint64 uniformIndex(QRandomGenerator &generator, quint64 n)
{
    if (n <= 1)
        return 0;
    quint64 mask = n - 1;
    mask |= mask >> 1;
    mask |= mask >> 2;
    mask |= mask >> 4;
    mask |= mask >> 8;
    mask |= mask >> 16;
    mask |= mask >> 32;
    quint64 value;
    do {
        value = generator.generate64() & mask;
    } while (value >= n);
    return value;
}

} // namespace BotSql

QRandomGenerator &BotSideState::drawGenerator()
{
    if (seededDraws)
        return *seededDraws;
    return *QRandomGenerator::global();
}

CachedStatement BotSideState::statement(const QSqlDatabase &db, const QString &sql)
{
    if (statementDriver.isNull() || statementDriver != db.driver()) {
        dropStatements();
        statementDriver = db.driver();
    }
    const auto it = statements.constFind(sql);
    if (it != statements.constEnd())
        return CachedStatement(it.value());
    auto query = std::make_shared<QSqlQuery>(db);
    query->setForwardOnly(true);
    if (query->prepare(sql)) {
        statements.insert(sql, query);
        return CachedStatement(std::move(query));
    }
    const QString error = BotSql::errorText(*query);
    return CachedStatement(std::move(query), error);
}

bool CachedStatement::runRead(const QVariantList &values, QString *error) const
{
    if (!m_prepareError.isEmpty()) {
        *error = m_prepareError;
        return false;
    }
    if (BotSql::runPrepared(*m_query, values))
        return true;
    *error = BotSql::errorText(*m_query);
    return false;
}

Result<QJsonArray> CachedStatement::readRows(const QVariantList &values) const
{
    QString error;
    if (!runRead(values, &error))
        return Result<QJsonArray>::failed(error);
    QJsonArray rows = BotSql::allRows(*m_query);
    if (BotSql::stepFailed(*m_query))
        return Result<QJsonArray>::failed(BotSql::errorText(*m_query));
    return rows;
}

Result<QJsonObject> CachedStatement::readRow(const QVariantList &values) const
{
    QString error;
    if (!runRead(values, &error))
        return Result<QJsonObject>::failed(error);
    if (m_query->next())
        return Database::rowToJson(*m_query);
    if (BotSql::stepFailed(*m_query))
        return Result<QJsonObject>::failed(BotSql::errorText(*m_query));
    return QJsonObject();
}

void BotSideState::dropStatements()
{
    for (const std::shared_ptr<QSqlQuery> &query : std::as_const(statements))
        query->finish();
    statements.clear();
}

QJsonArray Database::queryRowsOrReport(const QString &sql, const QVariantList &values,
                                       const QString &failure)
{
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!BotSql::run(query, sql, values)) {
        emit errorOccurred(failure + BotSql::errorText(query));
        return {};
    }
    return BotSql::allRows(query);
}
