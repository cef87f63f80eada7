#pragma once

#include "database/database.h"
#include "support/fakes.h"
#include "support/testenvironment.h"

#include <QProcess>
#include <QSignalSpy>
#include <QSqlQuery>
#include <memory>

// A real database file in a private folder, opened with the full schema, on a manual clock.
class BotDatabase
{
public:
    BotDatabase();
    ~BotDatabase();

    bool isOpen() const { return m_open; }
    Database &db() { return *m_db; }
    Database *operator->() { return m_db.get(); }
    ManualClock &clock() { return m_clock; }
    QString path() const { return m_path; }
    qint64 now() const { return m_clock.nowSecs(); }
    // Closes the database and opens the same file again, as the next start of the program would.
    bool reopen();

    // Runs one statement on the main connection; for rows written directly by a test.
    bool exec(const QString &sql, const QVariantList &values = {});
    // The first column of the first row of a statement.
    QVariant scalar(const QString &sql, const QVariantList &values = {});

    // Makes the main connection give up at once on a locked file and has a second process
    // take the write lock; releasing it gives the connection back its own wait.
    bool lockFromAnotherProcess();
    void releaseLock();

    QSignalSpy &errors() { return *m_errors; }

private:
    bool open();

    TestEnvironment m_env;
    ManualClock m_clock;
    QString m_path;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<QSignalSpy> m_errors;
    // The sqlite3 shell in a child process, inside BEGIN IMMEDIATE while the lock is held.
    QProcess m_lock;
    int m_busyTimeoutMs = 0;
    bool m_open = false;
};
