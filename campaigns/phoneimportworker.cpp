/*
 * Posts closures to a plain object living on one background thread, whose event loop runs them one
 * at a time in posting order. The thread starts with the first run() or letGo(). The connection
 * opens inside whichever task finds the shared holder empty, and release() empties the holder
 * again behind the tasks already queued.
 */
#include "phoneimportworker.h"

#include "base/backgroundthread.h"
#include "campaigncontext.h"
#include "workerconnection.h"

PhoneImportWorker::PhoneImportWorker(const CampaignContext &main, QObject *parent)
    : QObject(parent), m_main(main), m_context(std::make_shared<std::unique_ptr<WorkerContext>>())
{
    m_thread.setObjectName(QStringLiteral("PhoneImportWorker"));
}

PhoneImportWorker::~PhoneImportWorker()
{
    // A thread that never started has no connection to close, and m_threadObject is still null.
    if (!m_thread.isRunning())
        return;
    // The connection goes on the thread that opened it, after the task that runs.
    QMetaObject::invokeMethod(
        m_threadObject, [holder = m_context] { holder->reset(); }, Qt::BlockingQueuedConnection);
    // Destroying a QThread that still runs is fatal, hence the wait after quit().
    m_thread.quit();
    m_thread.wait();
}

void PhoneImportWorker::ensureStarted()
{
    if (m_thread.isRunning())
        return;
    // Created without a parent, because an object with a parent cannot be moved to another thread.
    m_threadObject = new QObject;
    m_threadObject->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_threadObject, &QObject::deleteLater);
    m_thread.start();
}

void PhoneImportWorker::letGo(std::shared_ptr<void> data)
{
    // The closure takes over this reference; the data is freed on the thread only if no other
    // reference remains.
    ensureStarted();
    QMetaObject::invokeMethod(
        m_threadObject, [data = std::move(data)]() mutable { data.reset(); }, Qt::QueuedConnection);
}

void PhoneImportWorker::run(Task task, std::function<void()> then)
{
    ensureStarted();
    // The main connection's settings are read here, on its own thread.
    const QString path = m_main.db.databaseName();
    const int checkpointPages = WorkerConnection::checkpointBoundOf(m_main.db);
    const Clock *clock = m_main.clock;
    QMetaObject::invokeMethod(
        m_threadObject,
        [this, holder = m_context, path, checkpointPages, clock, task = std::move(task), then = std::move(then)] {
            // The thread does nothing but the imports' work.
            BackgroundThread::yieldToTheWindowThread();
            QString error;
            // A failed open leaves the holder empty, so the next task tries again.
            if (!*holder) {
                auto context = std::make_unique<WorkerContext>("PhoneImport_", path, clock, checkpointPages);
                if (context->open(&error))
                    *holder = std::move(context);
            }
            task(*holder ? &(*holder)->context() : nullptr, error);
            // Dropped with this object when it is gone by then.
            if (then)
                QMetaObject::invokeMethod(this, then, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void PhoneImportWorker::release()
{
    if (!m_thread.isRunning())
        return;
    QMetaObject::invokeMethod(
        m_threadObject, [holder = m_context] { holder->reset(); }, Qt::QueuedConnection);
}
