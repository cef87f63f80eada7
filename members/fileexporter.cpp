/*
 * Runs the members export on a worker thread, one at a time. The exporter and the worker share a
 * MembersExport job: the worker stores counts in it and posts calls back to the exporter's thread,
 * where the members are updated and the signals sent. m_membersExport marks a running export and
 * also tells a late call whether its job is still the current one.
 */
#include "fileexporter.h"

#include "base/backgroundthread.h"
#include "database/database.h"
#include "memberscsv.h"

#include <atomic>

// A members export in flight: the worker writes its counts and the outcome, the exporter reads
// them on its own thread when told.
struct FileExporter::MembersExport
{
    std::atomic_bool cancelled{false};
    std::atomic<qint64> written{0};
    std::atomic<qint64> total{0};
    // A progress report is on its way to the exporter: the worker sends no other meanwhile.
    std::atomic_bool reportPending{false};
};

FileExporter::FileExporter(QObject *parent) : QObject(parent)
{
    m_workers.setMaxThreadCount(1);
}

FileExporter::~FileExporter()
{
    // A cancelled export writes nothing: the window may close while one runs.
    cancelMembersExport();
    // The worker's lambda uses this object, so destruction must wait until it has returned.
    m_workers.waitForDone();
}

bool FileExporter::startMembersExport(Database *database, const QString &chatId, const QString &path)
{
    // The database path is read here on the caller's thread; the worker gets the text and never
    // touches the Database object.
    const QString databasePath = database ? database->databasePath() : QString();
    // The normalized path serves as a check only; the worker is given the path as the caller
    // passed it.
    if (m_membersExport || databasePath.isEmpty() || chatId.isEmpty() ||
        normalizeExportPath(path, QStringLiteral(".csv")).isEmpty())
        return false;
    const auto job = std::make_shared<MembersExport>();
    m_membersExport = job;
    m_membersWritten = 0;
    m_membersTotal = 0;
    emit membersExportChanged();
    m_workers.start([this, job, databasePath, chatId, path] {
        BackgroundThread::yieldToTheWindowThread();
        const MembersCsv::Outcome outcome =
            MembersCsv::write(databasePath, chatId, path, job->cancelled, [this, job](qint64 written, qint64 total) {
                job->written = written;
                job->total = total;
                // exchange answers the old value, so a report is posted only when none is waiting.
                // If the counts go from 100 to 300 meanwhile, the single waiting report shows 300.
                if (!job->reportPending.exchange(true))
                    QMetaObject::invokeMethod(this, [this, job] { membersExportProgressed(job.get()); });
            });
        QJsonObject result{{QStringLiteral("ok"), outcome.ok}, {QStringLiteral("rows"), outcome.rows}};
        if (outcome.ok)
            result.insert(QStringLiteral("path"), outcome.path);
        else
            result.insert(QStringLiteral("error"), outcome.error);
        result.insert(QStringLiteral("cancelled"), outcome.cancelled);
        result.insert(QStringLiteral("empty"), outcome.empty);
        QMetaObject::invokeMethod(this, [this, job, result] {
            if (m_membersExport != job)
                return;
            // Cleared before the signals go out, so a slot that answers membersExportFinished can
            // start the next export at once.
            m_membersExport.reset();
            // Copies the final counts once more, so the totals shown do not hang on a progress
            // report.
            m_membersWritten = int(job->written);
            m_membersTotal = int(job->total);
            emit membersExportChanged();
            emit membersExportFinished(result);
        });
    });
    return true;
}

void FileExporter::cancelMembersExport()
{
    // This just raises the flag; the export counts as running until its finishing call arrives,
    // and without a running export nothing happens.
    if (m_membersExport)
        m_membersExport->cancelled = true;
}

void FileExporter::membersExportProgressed(const MembersExport *job)
{
    if (m_membersExport.get() != job)
        return;
    // Lowered before the counts are read: a count stored after the reading can then post its own
    // report. In the reverse order it could go unreported.
    m_membersExport->reportPending = false;
    m_membersWritten = int(job->written);
    m_membersTotal = int(job->total);
    emit membersExportChanged();
}
