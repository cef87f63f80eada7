/*
 * Answers the shared context's small questions about time and table columns and quotes names for
 * SQL; columnExists goes through columnNames, which reads the schema anew at each call.
 */
#include "databasecontext.h"

#include "base/clock.h"

#include <QSqlQuery>

namespace Db {

qint64 Context::nowMs() const
{
    return (bot.clock ? bot.clock : Clock::system())->nowMs();
}

bool Context::columnExists(const QString &table, const QString &column) const
{
    return columnNames(table).contains(column);
}

QStringList Context::columnNames(const QString &table) const
{
    QStringList names;
    QSqlQuery query(connection);
    if (!query.exec(QStringLiteral("PRAGMA table_info(") + table + QLatin1Char(')')))
        return names;
    // Field 1 of a table_info row is the column's name.
    while (query.next())
        names.append(query.value(1).toString());
    return names;
}

QString quoteIdentifier(const QString &name)
{
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace Db
