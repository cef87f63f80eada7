#include "contactbulkwork.h"

#include "base/clock.h"
#include "campaigncontacts.h"
#include "campaignframe.h"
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
    QElapsedTimer sinceLast;
};

namespace {

constexpr qint64 kPostEveryMs = 40;

// The frame of a worker's own connection; its kept statements go before the connection.
class WorkerFrame
{
public:
    WorkerFrame(const char *prefix, const QString &path, const Clock *clock, int checkpointPages)
        : m_connection(prefix), m_path(path), m_checkpointPages(checkpointPages)
    {
        m_frame.clock = clock;
    }
    ~WorkerFrame()
    {
        m_frame.setConnection(QSqlDatabase());
        m_connection.close();
    }
    bool open(QString *error)
    {
        if (!m_connection.open(m_path, error, m_checkpointPages))
            return false;
        m_frame.setConnection(m_connection.database());
        return true;
    }
    CampaignFrame &frame() { return m_frame; }

private:
    WorkerConnection m_connection;
    QString m_path;
    int m_checkpointPages = 0;
    CampaignFrame m_frame;
};

QJsonObject failure(const QString &error)
{
    return CampaignResult::failure(error);
}

} // namespace

ContactBulkWork::ContactBulkWork(const CampaignFrame &frame, QObject *parent) : QObject(parent), m_frame(frame)
{
}

ContactBulkWork::~ContactBulkWork()
{
    if (m_stop)
        m_stop->store(true);
    if (m_watcher) {
        m_watcher->disconnect(this);
        m_watcher->waitForFinished();
    }
}

bool ContactBulkWork::begin(const QString &kind, const QString &stage)
{
    if (busy() || !m_frame.isOpen())
        return false;
    m_kind = kind;
    m_stage = stage;
    m_done = m_total = m_bytes = 0;
    m_stop = std::make_shared<std::atomic<bool>>(false);
    emit stateChanged();
    return true;
}

void ContactBulkWork::post(const std::shared_ptr<Progress> &progress, const QString &stage, qint64 done, qint64 total,
                           qint64 bytes, bool force)
{
    {
        QMutexLocker locker(&progress->lock);
        if (!force && progress->sinceLast.isValid() && progress->sinceLast.elapsed() < kPostEveryMs)
            return;
        progress->sinceLast.start();
    }
    QMetaObject::invokeMethod(
        this, [this, stage, done, total, bytes]() { apply(stage, done, total, bytes); }, Qt::QueuedConnection);
}

void ContactBulkWork::apply(const QString &stage, qint64 done, qint64 total, qint64 bytes)
{
    if (!busy())
        return;
    m_stage = stage;
    m_done = done;
    m_total = total;
    m_bytes = bytes;
    emit stateChanged();
}

bool ContactBulkWork::startImport(const QString &path, bool allowLarge)
{
    if (!begin(QStringLiteral("import"), QStringLiteral("reading")))
        return false;
    m_bytes = QFileInfo(path).size();
    const std::shared_ptr<std::atomic<bool>> stop = m_stop;
    const auto progress = std::make_shared<Progress>();
    const QString file = m_frame.db.databaseName();
    const int checkpointPages = WorkerConnection::checkpointBoundOf(m_frame.db);
    const Clock *clock = m_frame.clock;
    watch(QtConcurrent::run([this, path, allowLarge, stop, progress, file, clock, checkpointPages]() -> QJsonObject {
        WorkerFrame worker("ContactsCsvImport_", file, clock, checkpointPages);
        QString error;
        if (!worker.open(&error))
            return failure(error);
        const auto plan = ContactsCsvImport::inspect(path);
        if (!plan.ok())
            return failure(plan.error());
        const qint64 rows = plan.value().dataRows;
        const qint64 bytes = plan.value().bytes;
        const QJsonObject described = ContactsCsvImport::describe(plan.value());
        post(progress, QStringLiteral("writing"), 0, rows, bytes, true);
        if (rows > ContactsCsvImport::kLargeFileRows && !allowLarge) {
            QJsonObject answer = described;
            answer.insert(QStringLiteral("ok"), false);
            answer.insert(QStringLiteral("needs_confirmation"), true);
            answer.insert(QStringLiteral("error"),
                          QStringLiteral("فایل بیش از حد مجاز سطر دارد؛ ورود آن تأیید می\u200cخواهد."));
            return answer;
        }
        if (stop->load())
            return {{QStringLiteral("ok"), false},
                    {QStringLiteral("cancelled"), true},
                    {QStringLiteral("error"), QStringLiteral("ورود لغو شد؛ هیچ مخاطبی از این فایل ذخیره نشد.")}};
        CampaignContacts contacts(worker.frame());
        ContactsCsvImport::Options options;
        options.stop = stop.get();
        options.progress = [this, progress, rows, bytes, stop](qint64 handled) {
            post(progress, stop->load() ? QStringLiteral("undoing") : QStringLiteral("writing"), handled, rows, bytes,
                 false);
        };
        QJsonObject answer = ContactsCsvImport::write(worker.frame(), contacts, plan.value(), options);
        for (auto it = described.begin(); it != described.end(); ++it) {
            if (!answer.contains(it.key()))
                answer.insert(it.key(), it.value());
        }
        return answer;
    }));
    return true;
}

bool ContactBulkWork::startDeleteAll(int batchContacts)
{
    if (!begin(QStringLiteral("delete"), QStringLiteral("deleting")))
        return false;
    const std::shared_ptr<std::atomic<bool>> stop = m_stop;
    const auto progress = std::make_shared<Progress>();
    const QString file = m_frame.db.databaseName();
    const int checkpointPages = WorkerConnection::checkpointBoundOf(m_frame.db);
    const Clock *clock = m_frame.clock;
    watch(QtConcurrent::run([this, batchContacts, stop, progress, file, clock, checkpointPages]() -> QJsonObject {
        WorkerFrame worker("ContactsDeletion_", file, clock, checkpointPages);
        QString error;
        if (!worker.open(&error))
            return failure(error);
        CampaignContacts contacts(worker.frame());
        return contacts.deleteAllInBatches(batchContacts, stop.get(), [this, progress](qint64 deleted, qint64 total) {
            post(progress, QStringLiteral("deleting"), deleted, total, 0, false);
        });
    }));
    return true;
}

void ContactBulkWork::watch(const QFuture<QJsonObject> &task)
{
    m_watcher = new QFutureWatcher<QJsonObject>(this);
    connect(m_watcher, &QFutureWatcherBase::finished, this, [this]() {
        const QJsonObject result = m_watcher->result();
        m_watcher->deleteLater();
        m_watcher = nullptr;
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
    m_stop->store(true);
    emit stateChanged();
}
