#pragma once

#include <QHash>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <memory>

// Statements of a hot read path prepared once per connection and kept by their text (fixed
// texts of the caller's library, so the set stays small). A connection of another driver
// object (a reopened or replaced database) prepares them again; Qt finalizes them itself when
// the connection closes.
class KeptStatements
{
public:
    // The statement for sql on db, executed with the values bound in order; nullptr when it
    // cannot be prepared or executed (with the database's error in *error when given). The
    // caller reads its rows at once and finishes it before any other use, so that no finished
    // read keeps its snapshot pinned.
    QSqlQuery *run(const QSqlDatabase &db, const QString &sql, const QVariantList &values = {},
                   QSqlError *error = nullptr);
    void clear();

private:
    QPointer<QSqlDriver> m_driver;
    QHash<QString, std::shared_ptr<QSqlQuery>> m_queries;
};
