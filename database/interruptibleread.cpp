#include "interruptibleread.h"

#include <QMutexLocker>
#include <sqlite3.h>

void InterruptibleRead::interrupt()
{
    m_cancelled = true;
    QMutexLocker locked(&m_mutex);
    if (m_connection)
        sqlite3_interrupt(m_connection);
}

QString InterruptibleRead::cancelledError()
{
    return QString::fromUtf8(sqlite3_errstr(SQLITE_INTERRUPT));
}

sqlite3 *InterruptibleRead::open(const QString &path, QString *error)
{
    if (m_cancelled)
        return nullptr;
    sqlite3 *connection = nullptr;
    // The connection is this thread's alone: a cancel only interrupts it, which takes no lock.
    const int opened =
        sqlite3_open_v2(path.toUtf8().constData(), &connection, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (opened != SQLITE_OK) {
        *error = QString::fromUtf8(connection ? sqlite3_errmsg(connection) : sqlite3_errstr(opened));
        sqlite3_close(connection);
        return nullptr;
    }
    sqlite3_busy_timeout(connection, 5000);
    {
        QMutexLocker locked(&m_mutex);
        m_connection = connection;
    }
    // A cancel that came before the connection was known interrupts it now.
    if (m_cancelled)
        sqlite3_interrupt(connection);
    return connection;
}

void InterruptibleRead::close(sqlite3 *connection)
{
    {
        QMutexLocker locked(&m_mutex);
        m_connection = nullptr;
    }
    sqlite3_close(connection);
}
