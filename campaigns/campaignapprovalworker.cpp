#include "campaignapprovalworker.h"

#include "base/backgroundthread.h"
#include "base/clock.h"
#include "campaignaudienceseed.h"
#include "campaigncontext.h"
#include "database/botsupport.h"
#include "database/statementrows.h"
#include "workerconnection.h"

#include <QElapsedTimer>
#include <QMutexLocker>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>
#include <sqlite3.h>

namespace {

CampaignFreeze::Outcome freezeFailure(const QString &error)
{
    CampaignFreeze::Outcome outcome;
    outcome.error = error;
    return outcome;
}

// Progress is sent to the other thread at most this often (and at the end of each stage), so
// that the window handles a few dozen updates a second however fast rows go.
constexpr qint64 kProgressEveryMs = 50;

// The writing connection's page cache: the rows and index entries of about 300,000 recipients.
constexpr int kWriteCacheKiB = 64 * 1024;

} // namespace

CampaignApprovalWorker::CampaignApprovalWorker(QObject *parent) : QObject(parent)
{
}

CampaignApprovalWorker::~CampaignApprovalWorker()
{
    if (!m_thread)
        return;
    cancel();
    join();
}

bool CampaignApprovalWorker::start(const QString &path, qint64 campaignId, int expectedEligible, const Clock *clock,
                                   int checkpointPages)
{
    if (m_thread)
        return false;
    m_stop = false;
    m_outcome = CampaignFreeze::Outcome();
    m_campaignId = campaignId;
    const int generation = ++m_generation;
    m_thread = QThread::create([this, path, campaignId, expectedEligible, clock, checkpointPages, generation] {
        runOnWorker(path, campaignId, expectedEligible, clock, checkpointPages, generation);
    });
    m_thread->setObjectName(QStringLiteral("CampaignApproval"));
    // Delivered on this object's thread once the worker has ended; an approval already
    // collected by wait(), or an older one, is not told again.
    connect(
        m_thread, &QThread::finished, this,
        [this, generation, campaignId] {
            if (generation != m_generation || !m_thread)
                return;
            const CampaignFreeze::Outcome outcome = join();
            emit finished(campaignId, outcome);
        },
        Qt::QueuedConnection);
    m_thread->start();
    emit runningChanged();
    return true;
}

void CampaignApprovalWorker::cancel()
{
    if (!m_thread)
        return;
    m_stop = true;
    QMutexLocker locker(&m_handleLock);
    if (m_handle)
        sqlite3_interrupt(m_handle);
}

CampaignFreeze::Outcome CampaignApprovalWorker::wait()
{
    if (!m_thread)
        return {};
    return join();
}

CampaignFreeze::Outcome CampaignApprovalWorker::join()
{
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    ++m_generation; // progress still queued from it is dropped
    CampaignFreeze::Outcome outcome = m_outcome;
    emit runningChanged();
    return outcome;
}

void CampaignApprovalWorker::runOnWorker(const QString &path, qint64 campaignId, int expectedEligible,
                                         const Clock *clock, int checkpointPages, int generation)
{
    // The thread is this approval's alone: it gives way to the window's thread on a shared core.
    BackgroundThread::yieldToTheWindowThread();
    const QString name = QString::fromLatin1(kConnectionPrefix) + QUuid::createUuid().toString(QUuid::WithoutBraces);
    CampaignFreeze::Outcome outcome;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        QString error;
        if (!db.open()) {
            outcome = freezeFailure(db.lastError().text());
        } else if (!WorkerConnection::configure(db, TimeScale::scaled(10000), &error)) {
            outcome = freezeFailure(error);
        } else {
            WorkerConnection::takeCheckpointBound(db, checkpointPages);
            // The transaction's new pages stay in the connection's cache until the commit:
            // once the cache is full SQLite spills them into the log one at a time, which cost
            // an approval of a few hundred thousand rows more than the inserts themselves. The
            // cache grows only as pages come and is freed with the connection.
            QSqlQuery(db).exec(QStringLiteral("PRAGMA cache_size = -%1").arg(kWriteCacheKiB));
            {
                QMutexLocker locker(&m_handleLock);
                m_handle = sqliteHandleOf(db);
            }
            QElapsedTimer sent;
            sent.start();
            int lastStage = -1;
            CampaignFreeze::Watch watch;
            watch.stop = &m_stop;
            watch.progress = [this, campaignId, generation, &sent, &lastStage](CampaignFreeze::Stage stage, qint64 done,
                                                                               qint64 total) {
                // The first and the last report of a stage always go out.
                if (done >= total || int(stage) != lastStage || sent.elapsed() >= kProgressEveryMs) {
                    lastStage = int(stage);
                    sent.restart();
                    QMetaObject::invokeMethod(
                        this,
                        [this, campaignId, generation, stage, done, total] {
                            if (generation == m_generation && m_thread)
                                emit progress(campaignId, stage, done, total);
                        },
                        Qt::QueuedConnection);
                }
                if (m_observer)
                    m_observer(stage, done, total);
            };
            CampaignContext context;
            context.clock = clock;
            context.setConnection(db);
            outcome = [&]() -> CampaignFreeze::Outcome {
                // The backfill and the kept phones commit on their own; the freeze is one
                // transaction that only its end commits.
                if (!CampaignAudienceSeed::ensureOn(db, campaignId, context.now(), &error))
                    return freezeFailure(error);
                if (!CampaignFreeze::keepCanonicalPhones(context, watch, &error))
                    return freezeFailure(error);
                if (watch.stopped()) {
                    CampaignFreeze::Outcome stopped;
                    stopped.stopped = true;
                    return stopped;
                }
                BotSql::ImmediateTransaction transaction(db);
                if (!transaction.begin())
                    return freezeFailure(transaction.errorText());
                // The audience is read beside the writes, on a connection of its own.
                CampaignFreeze::Watch freezing = watch;
                freezing.readerFile = path;
                CampaignFreeze::Outcome frozen = CampaignFreeze::run(context, campaignId, expectedEligible, freezing);
                if (!frozen.approved || watch.stopped()) {
                    transaction.rollback();
                    frozen.approved = false;
                    frozen.queued = 0;
                    frozen.stopped = frozen.stopped || watch.stopped();
                    return frozen;
                }
                if (!transaction.commit())
                    return freezeFailure(transaction.errorText());
                return frozen;
            }();
            context.setConnection(QSqlDatabase());
            {
                QMutexLocker locker(&m_handleLock);
                m_handle = nullptr;
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    m_outcome = outcome;
}
