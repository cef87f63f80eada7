/*
 * Uses SQLite's statement trace on the watched connection to run BEGIN IMMEDIATE on a second one
 * at a chosen moment. watch() opens the worker and sets the trace, onStatement() counts matches
 * and tries for the lock once, and commit() or the destructor ends the transaction.
 */
#include "locktakenmidway.h"

#include "database/statementrows.h"

#include <sqlite3.h>

LockTakenMidway::LockTakenMidway(const QString &databasePath, QByteArray statementStart, int occurrence)
    : m_path(databasePath), m_statementStart(std::move(statementStart)), m_left(occurrence)
{
}

LockTakenMidway::~LockTakenMidway()
{
    // The trace holds a pointer to this object, so it is removed first; the watched connection
    // must still be open here.
    if (m_watched)
        sqlite3_trace_v2(m_watched, 0, nullptr, nullptr);
    commit();
    if (m_worker)
        sqlite3_close(m_worker);
}

bool LockTakenMidway::watch(const QSqlDatabase &connection)
{
    if (sqlite3_open_v2(m_path.toUtf8().constData(), &m_worker, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return false;
    m_watched = sqliteHandleOf(connection);
    if (!m_watched)
        return false;
    sqlite3_trace_v2(m_watched, SQLITE_TRACE_STMT, &LockTakenMidway::onStatement, this);
    return true;
}

bool LockTakenMidway::commit()
{
    if (!m_held)
        return true;
    m_held = false;
    return sqlite3_exec(m_worker, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
}

int LockTakenMidway::onStatement(unsigned, void *self, void *statement, void *)
{
    auto *midway = static_cast<LockTakenMidway *>(self);
    const char *sql = sqlite3_sql(static_cast<sqlite3_stmt *>(statement));
    // m_left drops only for a matching statement, as the tests run left to right. With occurrence
    // 2 the first match leaves 1 and returns, the second leaves 0 and goes on.
    if (midway->m_tried || !sql || !QByteArray(sql).startsWith(midway->m_statementStart) || --midway->m_left > 0)
        return 0;
    midway->m_tried = true;
    // The worker has no busy timeout, so a lock already taken fails at once instead of stalling
    // the watched statement.
    midway->m_held = sqlite3_exec(midway->m_worker, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    return 0;
}
