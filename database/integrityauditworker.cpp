#include "integrityauditworker.h"

#include "pacedreads.h"
#include "statementrows.h"

#include <QMutexLocker>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>
#include <optional>
#include <sqlite3.h>

IntegrityAuditWorker::IntegrityAuditWorker(QObject *parent) : QObject(parent)
{
}

IntegrityAuditWorker::~IntegrityAuditWorker()
{
    stop();
}

bool IntegrityAuditWorker::start(const QString &path, Depth depth)
{
    if (m_thread)
        return false;
    m_stop = false;
    m_outcome = Outcome();
    m_depth = depth;
    const int generation = ++m_generation;
    m_thread = QThread::create([this, path, depth] { runOnWorker(path, depth); });
    m_thread->setObjectName(QStringLiteral("IntegrityAudit"));
    // Delivered on this object's thread once the worker has ended; an audit already
    // collected by wait() or stop(), or an older one, is not told again.
    connect(
        m_thread, &QThread::finished, this,
        [this, generation] {
            if (generation != m_generation || !m_thread)
                return;
            const Outcome outcome = join();
            if (outcome.completed)
                emit finished(outcome.findings, outcome.damaged, outcome.depth);
        },
        Qt::QueuedConnection);
    // The lowest priority (on Linux the idle scheduling class): a scan of a large file takes
    // a core for as long as it runs, and only processor time that nothing else wants.
    m_thread->start(QThread::IdlePriority);
    emit runningChanged();
    return true;
}

bool IntegrityAuditWorker::stop()
{
    if (!m_thread)
        return false;
    m_stop = true;
    {
        QMutexLocker locker(&m_handleLock);
        if (m_handle)
            sqlite3_interrupt(m_handle);
    }
    join();
    return true;
}

IntegrityAuditWorker::Outcome IntegrityAuditWorker::wait()
{
    if (!m_thread)
        return Outcome();
    return join();
}

IntegrityAuditWorker::Outcome IntegrityAuditWorker::join()
{
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    Outcome outcome = m_outcome;
    if (m_stop)
        outcome.completed = false;
    emit runningChanged();
    return outcome;
}

void IntegrityAuditWorker::runOnWorker(const QString &path, Depth depth)
{
    const QString name = QString::fromLatin1(kConnectionPrefix) + QUuid::createUuid().toString(QUuid::WithoutBraces);
    Outcome outcome;
    outcome.depth = depth;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        // The start's quick check reads the whole file at a share of a core (see kQuickCheckShare).
        QString paced = depth == Depth::Quick ? Db::PacedReads::uriFor(path) : QString();
        db.setDatabaseName(paced.isEmpty() ? path : paced);
        if (!paced.isEmpty())
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
        // A driver with an SQLite of its own does not know the paced file system: unpaced then.
        if (!paced.isEmpty() && !db.open()) {
            paced.clear();
            db.setConnectOptions();
            db.setDatabaseName(path);
        }
        if (!db.isOpen() && !db.open()) {
            outcome.findings << QStringLiteral("PRAGMA %1 اجرا نشد: %2")
                                    .arg(depth == Depth::Full ? QStringLiteral("integrity_check")
                                                              : QStringLiteral("quick_check"),
                                         db.lastError().text());
        } else {
            {
                // It only reads; a write by mistake would fail instead of changing the file.
                QSqlQuery query(db);
                query.exec(QStringLiteral("PRAGMA query_only = 1"));
                query.exec(QStringLiteral("PRAGMA busy_timeout = 5000"));
            }
            {
                QMutexLocker locker(&m_handleLock);
                m_handle = sqliteHandleOf(db);
            }
            std::optional<Db::PacedReads::Pace> pace;
            if (!paced.isEmpty())
                pace.emplace(kQuickCheckShare, m_stop);
            if (!m_stop)
                outcome.findings = depth == Depth::Full ? Db::collectIntegrityFindings(db, m_stop, &outcome.damaged)
                                                        : Db::collectQuickFindings(db, &outcome.damaged);
            {
                QMutexLocker locker(&m_handleLock);
                m_handle = nullptr;
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    outcome.completed = !m_stop;
    m_outcome = outcome;
}
