#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

// One statement with bound values on the registry's connection.
namespace SqlStatement {

// Binds the values in order. A null text is bound as an empty one: the account tables keep
// their texts NOT NULL, and a missing key of an event reads as a null text.
void bind(QSqlQuery &query, const QVariantList &values);
// Prepares and runs the statement; the number of changed rows, or -1 with the reason in
// *error ("database_not_open" when the connection is not usable).
int run(const QSqlDatabase &db, const QString &sql, const QVariantList &values, QString *error = nullptr);

} // namespace SqlStatement
