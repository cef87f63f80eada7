#pragma once

#include <QMutex>
#include <QString>
#include <atomic>

struct sqlite3;

// A read on a worker thread over a read-only connection of its own to the database file, which
// the starting thread may cancel at any time: a cancel interrupts the connection's statement
// while it is open, and one that came before it opened stops it at once.
class InterruptibleRead
{
public:
    // Called from any thread.
    void interrupt();
    bool cancelled() const { return m_cancelled; }
    // The failure a cancelled read answers: SQLite's own text for an interrupted statement.
    static QString cancelledError();

    // On the worker: opens the file (null, with *error set, when it cannot be opened; null and
    // no error when the read was cancelled first).
    sqlite3 *open(const QString &path, QString *error);
    // On the worker: closes what open gave.
    void close(sqlite3 *connection);

private:
    std::atomic_bool m_cancelled{false};
    QMutex m_mutex;
    sqlite3 *m_connection = nullptr;
};
