#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>

struct sqlite3;

// Another connection to the file (a worker starting its transaction) that takes the write lock
// the moment a given statement begins on a connection of the program: after a writer's look at
// the lock, before its write. The given occurrence of the statement is the one (the second
// "BEGIN IMMEDIATE" is the first one after a look that probes with its own). While the lock is
// held, the program's statements that need it find it taken; commit() lets it go.
class LockTakenMidway
{
public:
    LockTakenMidway(const QString &databasePath, QByteArray statementStart, int occurrence = 1);
    ~LockTakenMidway();
    LockTakenMidway(const LockTakenMidway &) = delete;
    LockTakenMidway &operator=(const LockTakenMidway &) = delete;

    // Watches the statements of the connection; false when the worker's connection did not open.
    bool watch(const QSqlDatabase &connection);
    // The statement came, and whether the worker got the lock then (it does not when the
    // program's connection already held it).
    bool tried() const { return m_tried; }
    bool held() const { return m_held; }
    // Ends the worker's transaction, if it got one; false when its commit failed.
    bool commit();

private:
    static int onStatement(unsigned, void *self, void *statement, void *);

    QString m_path;
    QByteArray m_statementStart;
    int m_left;
    sqlite3 *m_worker = nullptr;
    sqlite3 *m_watched = nullptr;
    bool m_tried = false;
    bool m_held = false;
};
