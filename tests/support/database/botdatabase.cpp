#include "botdatabase.h"

#include <QSqlError>

BotDatabase::BotDatabase() : m_path(m_env.root() + QStringLiteral("/nodrel.db"))
{
    open();
}

bool BotDatabase::reopen()
{
    // The connection has one name in the process: the old one goes before the new one opens.
    m_errors.reset();
    m_db.reset();
    return open();
}

bool BotDatabase::open()
{
    m_db = std::make_unique<Database>();
    m_db->setClock(&m_clock);
    m_errors = std::make_unique<QSignalSpy>(m_db.get(), &Database::errorOccurred);
    m_open = m_db->initStorage(m_path);
    return m_open;
}

BotDatabase::~BotDatabase()
{
    releaseLock();
    m_errors.reset();
    m_db.reset();
}

bool BotDatabase::exec(const QString &sql, const QVariantList &values)
{
    QSqlQuery query(m_db->sqlDatabase());
    if (!query.prepare(sql))
        return false;
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    if (!query.exec()) {
        qWarning() << "test statement failed:" << sql << query.lastError().text();
        return false;
    }
    return true;
}

QVariant BotDatabase::scalar(const QString &sql, const QVariantList &values)
{
    QSqlQuery query(m_db->sqlDatabase());
    if (!query.prepare(sql))
        return {};
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i));
    if (!query.exec() || !query.next())
        return {};
    return query.value(0);
}

bool BotDatabase::lockFromAnotherProcess()
{
    QSqlQuery query(m_db->sqlDatabase());
    if (!query.exec(QStringLiteral("PRAGMA busy_timeout")) || !query.next())
        return false;
    m_busyTimeoutMs = query.value(0).toInt();
    if (!query.exec(QStringLiteral("PRAGMA busy_timeout = 0")))
        return false;
    m_lock.start(QStringLiteral("sqlite3"), {m_path});
    if (!m_lock.waitForStarted(10000))
        return false;
    // The shell answers the SELECT only once it holds the write lock. It waits its turn for the
    // lock, which the program's own connections take for moments (a log checkpoint), and ends at
    // an error instead of going on to the SELECT without it.
    m_lock.write(".bail on\n.timeout 5000\nBEGIN IMMEDIATE;\nSELECT 'locked';\n");
    QByteArray output;
    while (!output.contains("locked")) {
        if (!m_lock.waitForReadyRead(10000))
            return false;
        output += m_lock.readAllStandardOutput();
    }
    return true;
}

void BotDatabase::releaseLock()
{
    if (m_lock.state() == QProcess::NotRunning)
        return;
    m_lock.write("ROLLBACK;\n");
    m_lock.closeWriteChannel();
    if (!m_lock.waitForFinished(10000)) {
        m_lock.kill();
        m_lock.waitForFinished(10000);
    }
    // The main connection waits for a lock again as it did: what follows writes as the program
    // does, beside the log checkpoints that take the lock for moments.
    QSqlQuery(m_db->sqlDatabase()).exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(m_busyTimeoutMs));
}
