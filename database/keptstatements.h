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

struct sqlite3_stmt;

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
    // The same statement for stepping on SQLite's own handle (StatementRows), reset and without
    // bindings; nullptr when it cannot be prepared (with the error in *error when given). Qt's
    // driver prepared it and finalizes it when the connection closes, so that a kept handle
    // never holds the connection open. The caller binds, steps and resets it before any other
    // use.
    sqlite3_stmt *handle(const QSqlDatabase &db, const QString &sql, QSqlError *error = nullptr);
    void clear();

private:
    bool sameDriver(const QSqlDatabase &db, QSqlError *error);
    std::shared_ptr<QSqlQuery> &handleEntry(const QString &sql);
    void dropRecent();

    QPointer<QSqlDriver> m_driver;
    QHash<QString, std::shared_ptr<QSqlQuery>> m_queries;
    // Prepared by Qt but never executed by it: only their handles are stepped.
    QHash<QString, std::shared_ptr<QSqlQuery>> m_handles;
    // The handles last asked for, found by the address of their text: a hot path asks with the
    // same literal or kept string each time, and hashing a statement of a thousand characters
    // at every use cost more than its step. A slot keeps a copy of the text, which shares the
    // text's data, so that the address cannot be taken by another text while the slot holds it.
    struct Recent
    {
        QString sql;
        std::shared_ptr<QSqlQuery> *entry = nullptr;
    };
    static constexpr int kRecentSlots = 64;
    Recent m_recent[kRecentSlots];
};
