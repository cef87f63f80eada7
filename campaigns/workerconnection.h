#pragma once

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

    // Opens the file; false with the connection's error text.
    bool open(const QString &path, QString *error)
    {
        m_added = true;
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        if (!db.open()) {
            *error = db.lastError().text();
            return false;
        }
        QSqlQuery pragma(db);
        pragma.exec(QStringLiteral("PRAGMA busy_timeout=5000"));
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
