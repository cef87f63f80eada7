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

// Statements of a hot path, prepared once per connection and kept by their text (fixed texts
// of this library only, so the cache stays small). A replaced connection prepares them again.
class StatementCache
{
public:
    // As SqlStatement::run, on the kept statement.
    int run(const QSqlDatabase &db, const QString &sql, const QVariantList &values, QString *error = nullptr);
    // Finalizes every kept statement; before the connection closes.
    void clear();

private:
    QPointer<QSqlDriver> m_driver;
    QHash<QString, std::shared_ptr<QSqlQuery>> m_statements;
};
