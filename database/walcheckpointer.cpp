#include "walcheckpointer.h"

#include "base/clock.h"
#include "database.h"
#include "statementrows.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <sqlite3.h>

namespace {

// SQLite's own automatic checkpoint threshold, in log pages.
constexpr int kDefaultAutoCheckpointPages = 1000;
int noteCommitHook(void *checkpointer)
{
    static_cast<WalCheckpointer *>(checkpointer)->noteCommit();
    return 0; // the commit goes ahead
}

} // namespace

WalCheckpointer::WalCheckpointer(QObject *parent) : QObject(parent)
{
}

WalCheckpointer::~WalCheckpointer()
{
    stop();
}

bool WalCheckpointer::start(const QString &path)
{
    if (m_thread)
        return true;
    m_connectionName = QString::fromLatin1(kConnectionPrefix) + QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_rounds = 0;
    m_idle = false;
    m_wakePosted = false;
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("WalCheckpointer"));
    m_context = new QObject;
    m_context->moveToThread(m_thread);
    // Deferred deletions of a thread are carried out as it finishes.
    connect(m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    m_thread->start();

    bool opened = false;
    QMetaObject::invokeMethod(
        m_context, [this, &opened, path] { opened = openOnWorker(path); }, Qt::BlockingQueuedConnection);
    if (!opened) {
        endThread();
        return false;
    }
    emit runningChanged();
    return true;
}

void WalCheckpointer::stop()
{
    if (!m_thread)
        return;
    QMetaObject::invokeMethod(
        m_context, [this] { closeOnWorker(); }, Qt::BlockingQueuedConnection);
    endThread();
    emit runningChanged();
}

WalCheckpointer::Round WalCheckpointer::checkpointNow()
{
    Round round;
    if (!m_thread) {
        round.error = QStringLiteral("not running");
        return round;
    }
    QMetaObject::invokeMethod(
        m_context, [this, &round] { round = runRound(); }, Qt::BlockingQueuedConnection);
    return round;
}

void WalCheckpointer::noteCommit()
{
    ++m_commits;
    // One wake in the queue at a time: a stream of commits posts no stream of events.
    if (m_context && !m_wakePosted.exchange(true))
        QMetaObject::invokeMethod(
            m_context, [this] { wakeOnWorker(); }, Qt::QueuedConnection);
}

void WalCheckpointer::endThread()
{
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    m_context = nullptr; // deleted as its thread finished
}

bool WalCheckpointer::openOnWorker(const QString &path)
{
    bool ok = false;
    QString failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            // Reading the mode changes nothing; a file in another mode has no log to fold.
            ok = query.exec(QStringLiteral("PRAGMA journal_mode")) && query.next() &&
                 query.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
            if (!ok)
                failure = query.lastError().type() == QSqlError::NoError
                              ? QStringLiteral("the file is not in write-ahead-log mode")
                              : query.lastError().text();
        } else {
            failure = db.lastError().text();
        }
    }
    if (!ok) {
        emit logMessage(QStringLiteral("[Database] Log checkpointer did not open: ") + failure);
        closeOnWorker();
        return false;
    }
    m_lastRoundFailed = false;
    m_lastLogFrames = -1;
    m_lastCheckpointedFrames = -1;
    m_timer = new QTimer(m_context);
    m_timer->setInterval(TimeScale::scaled(kIntervalMs));
    connect(m_timer, &QTimer::timeout, m_context, [this] { runRound(); });
    m_timer->start();
    return true;
}

WalCheckpointer::Round WalCheckpointer::runRound()
{
    Round round;
    const quint64 commitsBefore = m_commits.load();
    QElapsedTimer elapsed;
    elapsed.start();
    {
        QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
        if (query.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)")) && query.next()) {
            round.ok = true;
            round.busy = query.value(0).toInt() != 0;
            round.logFrames = query.value(1).toInt();
            round.checkpointedFrames = query.value(2).toInt();
        } else {
            round.error = query.lastError().text();
        }
    }
    round.elapsedUs = elapsed.nsecsElapsed() / 1000;
    ++m_rounds;
    // A failure is told once, not every second until it clears.
    if (!round.ok && !m_lastRoundFailed)
        emit logMessage(QStringLiteral("[Database] Log checkpoint failed: ") + round.error);
    m_lastRoundFailed = !round.ok;
    const bool changed =
        round.ok && (round.logFrames != m_lastLogFrames || round.checkpointedFrames != m_lastCheckpointedFrames);
    m_lastLogFrames = round.logFrames;
    m_lastCheckpointedFrames = round.checkpointedFrames;
    if (m_timer) {
        // Nothing was written since the round before and every frame is in the file: the
        // timer waits for the next commit. A commit while this round ran keeps it going.
        const bool quiet = round.ok && !round.busy && !changed && round.checkpointedFrames == round.logFrames &&
                           m_commits.load() == commitsBefore;
        if (quiet) {
            m_timer->stop();
            setIdleOnWorker(true);
        } else {
            const int interval = TimeScale::scaled(changed ? kBusyIntervalMs : kIntervalMs);
            if (m_timer->interval() != interval)
                m_timer->setInterval(interval);
        }
    }
    if (round.ok)
        emit checkpointed(round.logFrames, round.checkpointedFrames, round.elapsedUs);
    return round;
}

void WalCheckpointer::wakeOnWorker()
{
    m_wakePosted = false;
    const int busyInterval = TimeScale::scaled(kBusyIntervalMs);
    // A round already due soon is left to come; one due only after the quiet interval is
    // brought forward, so that a stream of commits after a pause does not grow the log for a
    // whole second.
    if (!m_timer || (m_timer->isActive() && m_timer->interval() <= busyInterval))
        return;
    // The commit that woke it may still be writing its frames: the first round comes after
    // the short interval and, finding the log changed, keeps the timer going.
    m_timer->start(busyInterval);
    setIdleOnWorker(false);
}

void WalCheckpointer::setIdleOnWorker(bool idle)
{
    if (m_idle.exchange(idle) != idle)
        emit idleChanged(idle);
}

void WalCheckpointer::closeOnWorker()
{
    delete m_timer;
    m_timer = nullptr;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

// ---- the main connection's side ----

void Database::startWalCheckpointer()
{
    if (!m_checkpointer) {
        m_checkpointer = std::make_unique<WalCheckpointer>();
        // Told from the worker thread as it happens.
        connect(m_checkpointer.get(), &WalCheckpointer::logMessage,
                [](const QString &message) { qWarning().noquote() << message; });
    }
    const bool running = m_checkpointer->start(m_databasePath);
    if (!running)
        qWarning().noquote() << "[Database] The log is checkpointed by the commits themselves";
    // Every commit on this connection wakes a checkpointer that went quiet.
    if (sqlite3 *handle = sqliteHandleOf(m_db))
        sqlite3_commit_hook(handle, running ? noteCommitHook : nullptr, running ? m_checkpointer.get() : nullptr);
    QSqlQuery query(m_db);
    query.exec(QStringLiteral("PRAGMA wal_autocheckpoint = %1")
                   .arg(running ? m_checkpointer->logBoundPages() : kDefaultAutoCheckpointPages));
}

void Database::stopWalCheckpointer()
{
    if (!m_checkpointer || !m_checkpointer->isRunning())
        return;
    if (sqlite3 *handle = sqliteHandleOf(m_db))
        sqlite3_commit_hook(handle, nullptr, nullptr);
    m_checkpointer->stop();
    if (m_db.isOpen()) {
        QSqlQuery query(m_db);
        query.exec(QStringLiteral("PRAGMA wal_autocheckpoint = %1").arg(kDefaultAutoCheckpointPages));
    }
}
