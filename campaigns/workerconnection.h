#pragma once

#include "campaigncontext.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QUuid>

// A worker task's own connection to the database file, removed by name when the task ends. The
// campaign parts that run on the thread pool (the contact and group pages, the bulk contact
// work) open one each, so that nothing of theirs shares the window's connection.
class WorkerConnection
{
public:
    explicit WorkerConnection(const char *prefix)
        : m_name(QString::fromLatin1(prefix) + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
    }
    ~WorkerConnection()
    {
        if (m_added)
            QSqlDatabase::removeDatabase(m_name);
    }
    WorkerConnection(const WorkerConnection &) = delete;
    WorkerConnection &operator=(const WorkerConnection &) = delete;

    // The main connection's own checkpoint bound in pages, read on its thread. A worker takes it
    // over: with SQLite's default of 1,000 pages the commit of a large write would copy the whole
    // log back into the file itself, while the program's checkpointer does that off every
    // writer's path.
    static int checkpointBoundOf(const QSqlDatabase &main)
    {
        QSqlQuery query(main);
        return query.exec(QStringLiteral("PRAGMA wal_autocheckpoint")) && query.next() ? query.value(0).toInt() : 0;
    }
    // Sets the bound of checkpointBoundOf() on a worker's connection; nothing for 0 or less.
    static void takeCheckpointBound(const QSqlDatabase &worker, int pages)
    {
        if (pages <= 0)
            return;
        QSqlQuery pragma(worker);
        pragma.exec(QStringLiteral("PRAGMA wal_autocheckpoint=%1").arg(pages));
    }

    // Opens the file; false with the connection's error text. checkpointPages is the bound of
    // checkpointBoundOf(), left at SQLite's default when 0.
    bool open(const QString &path, QString *error, int checkpointPages = 0)
    {
        m_added = true;
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        if (!db.open()) {
            *error = db.lastError().text();
            return false;
        }
        if (!configure(db, 5000, error))
            return false;
        takeCheckpointBound(db, checkpointPages);
        return true;
    }
    // The main connection's settings that change what a write does or how long it waits: a
    // worker's writes cascade, sync and spill as the window's own do.
    static bool configure(const QSqlDatabase &db, int busyTimeoutMs, QString *error)
    {
        QSqlQuery query(db);
        for (const QString &statement :
             {QStringLiteral("PRAGMA busy_timeout = %1").arg(busyTimeoutMs), QStringLiteral("PRAGMA foreign_keys = ON"),
              QStringLiteral("PRAGMA synchronous = NORMAL"), QStringLiteral("PRAGMA temp_store = MEMORY"),
              QStringLiteral("PRAGMA cache_size = -20000")}) {
            if (!query.exec(statement)) {
                *error = query.lastError().text();
                return false;
            }
        }
        return true;
    }
    QSqlDatabase database() const { return QSqlDatabase::database(m_name, false); }
    // Closes the connection; every query on it must be gone by then.
    void close()
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        db.close();
    }

private:
    QString m_name;
    bool m_added = false;
};

// The context of a worker's own connection; its kept statements go before the connection.
class WorkerContext
{
public:
    WorkerContext(const char *prefix, const QString &path, const Clock *clock, int checkpointPages)
        : m_connection(prefix), m_path(path), m_checkpointPages(checkpointPages)
    {
        m_context.clock = clock;
    }
    ~WorkerContext()
    {
        m_context.setConnection(QSqlDatabase());
        m_connection.close();
    }
    WorkerContext(const WorkerContext &) = delete;
    WorkerContext &operator=(const WorkerContext &) = delete;
    bool open(QString *error)
    {
        if (!m_connection.open(m_path, error, m_checkpointPages))
            return false;
        m_context.setConnection(m_connection.database());
        return true;
    }
    CampaignContext &context() { return m_context; }

private:
    WorkerConnection m_connection;
    QString m_path;
    int m_checkpointPages = 0;
    CampaignContext m_context;
};
