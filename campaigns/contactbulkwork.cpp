/*
 * Runs one long contact job at a time on a worker thread and reports its course on the thread that
 * owns the object. Each start function claims the object through begin(), then launch() opens a
 * second database connection on the pool and runs the job there, while watch() waits for the
 * future. Figures travel back as queued calls from post() to apply(), and the stop flag travels
 * the other way as a shared atomic. The object counts as busy from begin() until the finished
 * handler clears m_kind, so no second job can start in between.
 */
#include "contactbulkwork.h"

#include "base/backgroundthread.h"
#include "base/clock.h"
#include "campaignaudience.h"
#include "campaignaudienceimports.h"
#include "campaigncontacts.h"
#include "campaigncontext.h"
#include "campaignsendpolicy.h"
#include "contactscsvimport.h"
#include "workerconnection.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutex>
#include <QtConcurrent/QtConcurrentRun>

// The time between two posts of the worker's figures: the window redraws its bar a few times a
// second, and a flood of queued calls would itself keep the event loop busy.
struct ContactBulkWork::Progress
{
    QMutex lock;
    // Invalid until the first post, so that one is let through at once.
    QElapsedTimer sinceLast;
};

namespace {

// At 40 ms, unforced posts are held to about 25 a second (1000 / 40).
constexpr qint64 kPostEveryMs = 40;

QJsonObject bulkFailure(const QString &error)
{
    return CampaignResult::failure(error);
}

} // namespace

ContactBulkWork::ContactBulkWork(const CampaignContext &context, QObject *parent) : QObject(parent), m_context(context)
{
    // One work at a time: the next starts only once the last one's answer came back.
    m_pool.setMaxThreadCount(1);
}

ContactBulkWork::~ContactBulkWork()
{
    // The stop flag is raised first, otherwise the wait below would last as long as the whole job.
    if (m_stop)
        m_stop->store(true);
    if (m_watcher) {
        // Disconnecting keeps the finished handler from running on an object being destroyed;
        // waiting matters because the worker's lambdas hold this and call post() on it.
        m_watcher->disconnect(this);
        m_watcher->waitForFinished();
    }
}

bool ContactBulkWork::begin(const QString &kind, const QString &stage)
{
    // A refusal leaves the running job's figures and stop flag untouched. A non-empty m_kind is
    // what busy() tests, so every kind passed in must be non-empty.
    if (busy() || !m_context.isOpen())
        return false;
    m_kind = kind;
    m_stage = stage;
    m_done = m_total = m_bytes = 0;
    // A new flag for each job, so a cancel of an earlier one cannot reach this one.
    m_stop = std::make_shared<std::atomic<bool>>(false);
    emit stateChanged();
    return true;
}

void ContactBulkWork::post(const std::shared_ptr<Progress> &progress, const QString &stage, qint64 done, qint64 total,
                           qint64 bytes, bool force)
{
    {
        QMutexLocker locker(&progress->lock);
        // A throttled figure is dropped, not kept for later; force is for figures that must
        // arrive, such as a change of stage or the last count.
        if (!force && progress->sinceLast.isValid() && progress->sinceLast.elapsed() < kPostEveryMs)
            return;
        progress->sinceLast.start();
    }
    QMetaObject::invokeMethod(
        this, [this, stage, done, total, bytes]() { apply(stage, done, total, bytes); }, Qt::QueuedConnection);
}

void ContactBulkWork::apply(const QString &stage, qint64 done, qint64 total, qint64 bytes)
{
    // A post still queued when the job's answer was handled finds the object idle and is dropped.
    if (!busy())
        return;
    m_stage = stage;
    m_done = done;
    m_total = total;
    m_bytes = bytes;
    emit stateChanged();
}

void ContactBulkWork::launch(const char *connectionPrefix, Work work)
{
    // Everything the worker needs of m_context is copied here, on the caller's thread, because a
    // Qt SQL connection may be used only by the thread that made it. The worker gets the shared
    // stop flag itself, so the flag outlives m_stop.reset().
    const std::shared_ptr<std::atomic<bool>> stop = m_stop;
    const auto progress = std::make_shared<Progress>();
    const QString file = m_context.db.databaseName();
    const int checkpointPages = WorkerConnection::checkpointBoundOf(m_context.db);
    const Clock *clock = m_context.clock;
    watch(QtConcurrent::run(
        &m_pool,
        [connectionPrefix, work = std::move(work), stop, progress, file, clock, checkpointPages]() -> QJsonObject {
            BackgroundThread::yieldToTheWindowThread();
            WorkerContext worker(connectionPrefix, file, clock, checkpointPages);
            QString error;
            if (!worker.open(&error))
                return bulkFailure(error);
            return work(worker.context(), progress, *stop);
        }));
}

bool ContactBulkWork::startImport(const QString &path, bool allowLarge)
{
    if (!begin(QStringLiteral("import"), QStringLiteral("reading")))
        return false;
    m_bytes = QFileInfo(path).size();
    launch("ContactsCsvImport_",
           [this, path, allowLarge](CampaignContext &context, const std::shared_ptr<Progress> &progress,
                                    const std::atomic<bool> &stop) -> QJsonObject {
               // The file is read and checked in full before anything is written, so a malformed
               // one changes no contact.
               const auto plan = ContactsCsvImport::inspect(path);
               if (!plan.ok())
                   return bulkFailure(plan.error());
               const qint64 rows = plan.value().dataRows;
               const qint64 bytes = plan.value().bytes;
               const QJsonObject described = ContactsCsvImport::describe(plan.value());
               post(progress, QStringLiteral("writing"), 0, rows, bytes, true);
               // Nothing has been written yet: the caller may ask the user and start again with
               // allowLarge, which reads the file anew. A file of exactly kLargeFileRows rows
               // passes.
               if (rows > ContactsCsvImport::kLargeFileRows && !allowLarge) {
                   QJsonObject answer = described;
                   answer.insert(QStringLiteral("ok"), false);
                   answer.insert(QStringLiteral("needs_confirmation"), true);
                   answer.insert(QStringLiteral("error"),
                                 QStringLiteral("فایل بیش از حد مجاز سطر دارد؛ ورود آن تأیید می\u200cخواهد."));
                   return answer;
               }
               if (stop.load())
                   return {{QStringLiteral("ok"), false},
                           {QStringLiteral("cancelled"), true},
                           {QStringLiteral("error"), QStringLiteral("ورود لغو شد؛ هیچ مخاطبی از این فایل ذخیره نشد.")}};
               CampaignContacts contacts(context);
               ContactsCsvImport::Options options;
               options.stop = &stop;
               options.progress = [this, progress, rows, bytes, &stop](qint64 handled) {
                   post(progress, stop.load() ? QStringLiteral("undoing") : QStringLiteral("writing"), handled, rows,
                        bytes, false);
               };
               QJsonObject answer = ContactsCsvImport::write(context, contacts, plan.value(), options);
               // The plan's description fills in only keys the write did not answer itself, so the
               // write's own values win.
               for (auto it = described.begin(); it != described.end(); ++it) {
                   if (!answer.contains(it.key()))
                       answer.insert(it.key(), it.value());
               }
               return answer;
           });
    return true;
}

bool ContactBulkWork::startDeleteAll(int batchContacts)
{
    if (!begin(QStringLiteral("delete"), QStringLiteral("deleting")))
        return false;
    launch("ContactsDeletion_",
           [this, batchContacts](CampaignContext &context, const std::shared_ptr<Progress> &progress,
                                 const std::atomic<bool> &stop) {
               CampaignContacts contacts(context);
               return contacts.deleteAllInBatches(batchContacts, &stop, [this, progress](qint64 deleted, qint64 total) {
                   post(progress, QStringLiteral("deleting"), deleted, total, 0, false);
               });
           });
    return true;
}

bool ContactBulkWork::startBatched(const QString &kind, const char *connectionPrefix, int batchContacts,
                                   BatchedWork work)
{
    if (!begin(kind, QStringLiteral("selecting")))
        return false;
    launch(connectionPrefix, [this, batchContacts, work = std::move(work)](CampaignContext &context,
                                                                           const std::shared_ptr<Progress> &progress,
                                                                           const std::atomic<bool> &stop) {
        WorkBatches batches;
        batches.contacts = qMax(1, batchContacts);
        batches.stop = &stop;
        batches.progress = [this, progress](qint64 reached, qint64 total) {
            // The last figure is forced: with 900 of 900 reached inside the 40 ms window it would
            // otherwise be dropped and the bar would stop short.
            post(progress, QStringLiteral("selecting"), reached, total, 0, reached >= total);
        };
        return work(context, batches);
    });
    return true;
}

bool ContactBulkWork::startAudienceChange(const QString &kind, const char *connectionPrefix, qint64 campaignId,
                                          int batchContacts, AudienceChange change)
{
    return startBatched(kind, connectionPrefix, batchContacts,
                        [campaignId, change](CampaignContext &context, const WorkBatches &batches) {
                            CampaignSendPolicy policy(context);
                            CampaignAudience audience(context, policy);
                            QJsonObject answer = (audience.*change)(campaignId, batches);
                            answer.insert(QStringLiteral("campaign_id"), campaignId);
                            return answer;
                        });
}

bool ContactBulkWork::startActivateAudience(qint64 campaignId, int batchContacts)
{
    return startAudienceChange(QStringLiteral("activate"), "AudienceSelection_", campaignId, batchContacts,
                               &CampaignAudience::bulkActivate);
}

bool ContactBulkWork::startDeactivateAudience(qint64 campaignId, int batchRows)
{
    return startAudienceChange(QStringLiteral("deactivate"), "AudienceClearing_", campaignId, batchRows,
                               &CampaignAudience::bulkDeactivate);
}

bool ContactBulkWork::startActivateImported(const QString &source, const QString &segment, qint64 accountId,
                                            int batchContacts)
{
    return startBatched(QStringLiteral("activate_imported"), "ImportedActivation_", batchContacts,
                        [source, segment, accountId](CampaignContext &context, const WorkBatches &batches) {
                            return CampaignAudienceImports(context).activateImported(source, segment, accountId,
                                                                                     batches);
                        });
}

void ContactBulkWork::watch(const QFuture<QJsonObject> &task)
{
    m_watcher = new QFutureWatcher<QJsonObject>(this);
    // The handler is connected before setFuture(), so a job that ends at once is still noticed.
    connect(m_watcher, &QFutureWatcherBase::finished, this, [this]() {
        const QJsonObject result = m_watcher->result();
        // The watcher is the sender of the signal being handled, so it is deleted later and not
        // here.
        m_watcher->deleteLater();
        m_watcher = nullptr;
        // The kind is kept aside and the state cleared before finished is emitted, so that a slot
        // may start the next job from within it.
        const QString kind = m_kind;
        m_kind.clear();
        m_stage.clear();
        m_stop.reset();
        emit stateChanged();
        emit finished(kind, result);
    });
    m_watcher->setFuture(task);
}

void ContactBulkWork::cancel()
{
    if (!m_stop || m_stop->load())
        return;
    // The job ends only when the worker next looks at the flag, so busy() stays true and
    // cancelling() turns true until then.
    m_stop->store(true);
    emit stateChanged();
}
