#pragma once

// The raw side of a benchmark on the program's own terms: a plain SQLite connection to a copy of
// the program's file with the settings the program's connection runs with (read off that
// connection, so that they follow the program), and the program's own log checkpointer on a
// thread of its own, woken by every commit as the program's is.

#include "database/statementrows.h"
#include "database/walcheckpointer.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <memory>
#include <sqlite3.h>

namespace RawSide {

// "name=value" for each setting of the program's connection that shapes a write.
inline QStringList programSettings(const QSqlDatabase &program)
{
    QStringList settings;
    for (const char *name : {"journal_mode", "synchronous", "cache_size", "temp_store", "foreign_keys", "busy_timeout",
                             "wal_autocheckpoint"}) {
        QSqlQuery query(program);
        if (query.exec(QStringLiteral("PRAGMA %1").arg(QLatin1String(name))) && query.next())
            settings << QStringLiteral("%1=%2").arg(QLatin1String(name), query.value(0).toString());
    }
    return settings;
}

inline bool exec(sqlite3 *db, const QByteArray &sql)
{
    return sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

namespace detail {
inline int wake(void *checkpointer)
{
    static_cast<WalCheckpointer *>(checkpointer)->noteCommit();
    return 0;
}
} // namespace detail

// An open raw connection with the program's settings and, when the program runs one, the
// program's checkpointer on the same file.
class Connection
{
public:
    Connection(const QString &path, const QStringList &settings, bool withCheckpointer)
    {
        if (sqlite3_open(path.toUtf8().constData(), &m_db) != SQLITE_OK)
            return;
        for (const QString &setting : settings)
            exec(m_db, "PRAGMA " + setting.toUtf8());
        if (withCheckpointer) {
            m_checkpointer = std::make_unique<WalCheckpointer>();
            if (m_checkpointer->start(path))
                sqlite3_commit_hook(m_db, detail::wake, m_checkpointer.get());
            else
                m_checkpointer.reset();
        }
    }
    ~Connection()
    {
        if (m_db)
            sqlite3_commit_hook(m_db, nullptr, nullptr);
        if (m_checkpointer)
            m_checkpointer->stop();
        sqlite3_close(m_db);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    sqlite3 *handle() const { return m_db; }
    bool checkpointed() const { return m_checkpointer != nullptr; }
    // What the raw side runs with, for the benchmark's output.
    static QString describe(const QStringList &settings, bool checkpointer)
    {
        return settings.join(QLatin1Char(' ')) +
               (checkpointer ? QStringLiteral(", the program's log checkpointer on its own thread")
                             : QStringLiteral(", no checkpointer thread"));
    }

private:
    sqlite3 *m_db = nullptr;
    std::unique_ptr<WalCheckpointer> m_checkpointer;
};

// A statement prepared once, bound by position, stepped and reset.
class Statement
{
public:
    Statement(sqlite3 *db, const char *sql) { sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr); }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    bool prepared() const { return m_statement != nullptr; }
    Statement &text(int index, const QByteArray &value)
    {
        sqlite3_bind_text(m_statement, index, value.constData(), int(value.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement &text(int index, const QString &value) { return text(index, value.toUtf8()); }
    Statement &whole(int index, qint64 value)
    {
        sqlite3_bind_int64(m_statement, index, value);
        return *this;
    }
    // Steps once; the result code of the step.
    int step()
    {
        const int result = sqlite3_step(m_statement);
        sqlite3_reset(m_statement);
        return result;
    }
    sqlite3_stmt *handle() const { return m_statement; }

private:
    sqlite3_stmt *m_statement = nullptr;
};

} // namespace RawSide
