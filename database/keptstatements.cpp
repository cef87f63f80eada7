/*
 * Prepares SQL texts through Qt's driver and keeps them for reuse, either executed as a QSqlQuery
 * or handed out as a bare SQLite handle to step. Both ways first check the connection's driver,
 * dropping everything kept when it has changed, then look the text up in a hash of their own and
 * prepare it on a miss. In front of the handles' hash lies an array of slots pointing into it, so
 * whatever can move or remove an entry must empty the slots too.
 */
#include "keptstatements.h"

#include "botsupport.h"

#include <QSqlResult>
#include <sqlite3.h>

bool KeptStatements::sameDriver(const QSqlDatabase &db, QSqlError *error)
{
    if (!db.isValid() || !db.isOpen()) {
        if (error)
            *error = QSqlError(QStringLiteral("database is not open"), QString(), QSqlError::ConnectionError);
        return false;
    }
    // The QPointer turns null when the driver is destroyed, so a new driver at the same address is
    // not taken for the old one. clear() resets m_driver, hence the assignment after it.
    if (m_driver.isNull() || m_driver != db.driver()) {
        clear();
        m_driver = db.driver();
    }
    return true;
}

namespace {

sqlite3_stmt *statementOf(const QSqlQuery &query)
{
    const QVariant handle = query.result() ? query.result()->handle() : QVariant();
    return handle.isValid() && qstrcmp(handle.typeName(), "sqlite3_stmt*") == 0
               ? *static_cast<sqlite3_stmt *const *>(handle.constData())
               : nullptr;
}

// A statement of Qt's SQLite driver that the driver finalized when the connection closed: the
// same connection opened again keeps its driver, so such a statement is prepared afresh.
bool finalizedByDriver(const QSqlQuery &query)
{
    const QVariant handle = query.result() ? query.result()->handle() : QVariant();
    return handle.isValid() && qstrcmp(handle.typeName(), "sqlite3_stmt*") == 0 &&
           !*static_cast<sqlite3_stmt *const *>(handle.constData());
}

} // namespace

std::shared_ptr<QSqlQuery> &KeptStatements::handleEntry(const QString &sql)
{
    // The low bits say little because heap blocks are aligned: address 0x1230 gives 0x123 = 291,
    // and 291 % 64 is slot 35. Texts that share a slot displace each other, which costs only a
    // hash lookup.
    Recent &slot = m_recent[(quintptr(sql.constData()) >> 4) % kRecentSlots];
    if (slot.entry && slot.sql.constData() == sql.constData() && slot.sql.size() == sql.size())
        return *slot.entry;
    // QHash keeps its values where they are until the hash grows or loses an entry; both drop the
    // slots.
    const qsizetype before = m_handles.size();
    std::shared_ptr<QSqlQuery> &entry = m_handles[sql];
    if (m_handles.size() != before)
        dropRecent();
    slot = Recent{sql, &entry};
    return entry;
}

void KeptStatements::dropRecent()
{
    for (Recent &slot : m_recent)
        slot = Recent();
}

sqlite3_stmt *KeptStatements::handle(const QSqlDatabase &db, const QString &sql, QSqlError *error)
{
    if (!sameDriver(db, error))
        return nullptr;
    std::shared_ptr<QSqlQuery> &query = handleEntry(sql);
    // A statement the driver finalized (the connection was closed and opened again) is
    // prepared afresh.
    sqlite3_stmt *statement = query ? statementOf(*query) : nullptr;
    if (!statement) {
        query = std::make_shared<QSqlQuery>(db);
        query->setForwardOnly(true);
        statement = query->prepare(sql) ? statementOf(*query) : nullptr;
        if (!statement) {
            if (error)
                *error = query->lastError().isValid() ? query->lastError()
                                                      : QSqlError(QStringLiteral("not a SQLite statement"), QString(),
                                                                  QSqlError::StatementError);
            // The error is copied out before this, since remove() destroys the query it comes
            // from.
            dropRecent();
            m_handles.remove(sql);
            return nullptr;
        }
    }
    sqlite3_reset(statement);
    // A reset keeps the bound values; without this, a parameter left unbound would carry the last
    // use's value instead of NULL.
    sqlite3_clear_bindings(statement);
    return statement;
}

QSqlQuery *KeptStatements::run(const QSqlDatabase &db, const QString &sql, const QVariantList &values, QSqlError *error)
{
    if (!sameDriver(db, error))
        return nullptr;
    std::shared_ptr<QSqlQuery> &query = m_queries[sql];
    // Unlike handle(), this accepts a statement that has no SQLite handle at all; only one whose
    // handle has become null is prepared again.
    if (!query || finalizedByDriver(*query)) {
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
    for (const std::shared_ptr<QSqlQuery> &query : std::as_const(m_handles)) {
        // Qt never executed these and takes them for inactive, so its finish() would not reset
        // them.
        if (sqlite3_stmt *statement = statementOf(*query))
            sqlite3_reset(statement);
    }
    dropRecent();
    m_handles.clear();
    m_driver.clear();
}
