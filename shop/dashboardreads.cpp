/*
 * Runs the report's statements either as raw SQLite statements kept on the connection or through
 * QSqlQuery, and turns an error of either into the answer in failure. scan() goes through prepare,
 * the steps and finish; rows() goes through start, next and the other finish. The caller's message
 * is put before the database's own error text.
 */
#include "dashboardreads.h"

#include <QSqlError>

namespace Shop {

DashboardReads::DashboardReads(Context &context) : m_context(context)
{
}

QString DashboardReads::counterFailure()
{
    return QStringLiteral("محاسبه شاخص\u200cهای داشبورد ناموفق بود: ");
}

QString DashboardReads::moneyFailure()
{
    return QStringLiteral("گزارش مبالغ دریافتی ناموفق بود: ");
}

QString DashboardReads::linesFailure()
{
    return QStringLiteral("گزارش کالاهای پرفروش ناموفق بود: ");
}

sqlite3_stmt *DashboardReads::prepare(const char *sql, const QVariantList &values, const QString &message)
{
    QSqlError error;
    sqlite3_stmt *statement = m_context.keptHandle(QString::fromUtf8(sql), &error);
    if (!statement) {
        failure = errorResult(message + sqlErrorText(error));
        return nullptr;
    }
    // SQLite numbers parameters from 1, the list from 0.
    for (int i = 0; i < values.size(); ++i)
        StatementRows::bind(statement, i + 1, values.at(i));
    return statement;
}

bool DashboardReads::finish(sqlite3_stmt *statement, int code, const QString &message)
{
    if (code != SQLITE_DONE)
        failure = errorResult(message + QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(statement))));
    // Reset at once, so that the finished read keeps no snapshot pinned.
    sqlite3_reset(statement);
    // A reset keeps the bound values, so they are cleared separately before the kept statement is
    // used again.
    sqlite3_clear_bindings(statement);
    return code == SQLITE_DONE;
}

bool DashboardReads::start(QSqlQuery &query, const char *sql, const QVariantList &values, const QString &message)
{
    if (runQuery(query, QString::fromUtf8(sql), values))
        return true;
    failure = errorResult(message + sqlErrorText(query));
    return false;
}

bool DashboardReads::finish(const QSqlQuery &query, const QString &message)
{
    // next() returns false at the end and on an error alike; only lastError tells a complete read
    // from one cut short.
    if (!query.lastError().isValid())
        return true;
    failure = errorResult(message + sqlErrorText(query));
    return false;
}

} // namespace Shop
