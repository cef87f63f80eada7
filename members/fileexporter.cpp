#include "fileexporter.h"

#include "base/backgroundthread.h"
#include "base/clock.h"
#include "database/database.h"
#include "memberscsv.h"
#include "platform/filereveal.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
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
    m_workers.waitForDone();
}

bool FileExporter::startMembersExport(Database *database, const QString &chatId, const QString &path)
{
    const QString databasePath = database ? database->databasePath() : QString();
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
            m_membersExport.reset();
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
    if (m_membersExport)
        m_membersExport->cancelled = true;
}

void FileExporter::membersExportProgressed(const MembersExport *job)
{
    if (m_membersExport.get() != job)
        return;
    m_membersExport->reportPending = false;
    m_membersWritten = int(job->written);
    m_membersTotal = int(job->total);
    emit membersExportChanged();
}

QString FileExporter::getDownloadsPath()
{
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (downloads.isEmpty())
        return QDir::homePath();
    if (!QFileInfo(downloads).isDir() && !QDir().mkpath(downloads)) {
        qWarning().noquote() << "[FileExporter] Downloads folder could not be made, home used:" << downloads;
        return QDir::homePath();
    }
    return downloads;
}

QString FileExporter::defaultReportsFolder()
{
    const QString reports = getDownloadsPath() + QStringLiteral("/Korvane-Reports");
    if (!QFileInfo(reports).isDir() && !QDir().mkpath(reports))
        qWarning().noquote() << "[FileExporter] Reports folder could not be made:" << reports;
    return reports;
}

QString FileExporter::existingFolder(const QString &path)
{
    QString local = path.trimmed().isEmpty() ? QString() : localPathOf(path);
    if (local.isEmpty())
        return getDownloadsPath();
    QFileInfo info(local);
    if (info.isDir())
        return info.absoluteFilePath();
    QString folder = info.absolutePath();
    while (!QFileInfo(folder).isDir()) {
        const QString up = QFileInfo(folder).absolutePath();
        if (up == folder)
            return QDir::homePath();
        folder = up;
    }
    return folder;
}

bool FileExporter::fileExists(const QString &path)
{
    return !path.trimmed().isEmpty() && QFileInfo(localPathOf(path)).isFile();
}

bool FileExporter::openInExplorer(const QString &filePath)
{
    if (filePath.isEmpty() || !QFileInfo::exists(filePath))
        return false;
    // The answer does not wait for the file manager, nor depend on whether it came up.
    Platform::FileRevealer::instance()->reveal(QDir::toNativeSeparators(filePath));
    return true;
}

QString FileExporter::localPathOf(const QString &path)
{
    const QString local = QUrl::fromUserInput(path, QString()).toLocalFile();
    return local.isEmpty() ? path : local;
}

QString FileExporter::normalizeExportPath(const QString &path, const QStringList &accepted, const QString &appended)
{
    // An empty or folder-only target would otherwise become a hidden ".csv" in whatever
    // folder the program happens to run in.
    if (path.trimmed().isEmpty()) {
        qWarning("[FileExporter] Export refused: no target path given");
        return QString();
    }
    QString local = localPathOf(path);
    if (local.endsWith(QLatin1Char('/')) || local.endsWith(QLatin1Char('\\')) || QFileInfo(local).isDir()) {
        qWarning().noquote() << "[FileExporter] Export refused: the target is a folder:" << local;
        return QString();
    }
    for (const QString &extension : accepted) {
        if (local.endsWith(extension, Qt::CaseInsensitive))
            return local;
    }
    return local + appended;
}

QString FileExporter::normalizeExportPath(const QString &path, const QString &extension)
{
    return normalizeExportPath(path, QStringList{extension}, extension);
}

namespace {

QString stamp()
{
    return Clock::system()->nowLocal().toString(QStringLiteral("yyyyMMdd_HHmmss"));
}

} // namespace

QString FileExporter::defaultMembersPath(const QString &chatId)
{
    return getDownloadsPath() + QLatin1Char('/') + QStringLiteral("members_%1_%2.csv").arg(chatId.left(12), stamp());
}

QString FileExporter::defaultWarningsPath(const QString &chatId)
{
    return getDownloadsPath() + QLatin1Char('/') + QStringLiteral("warnings_%1_%2.csv").arg(chatId.left(12), stamp());
}

QString FileExporter::defaultMembershipReportPath(const QString &chatId)
{
    return getDownloadsPath() + QLatin1Char('/') +
           QStringLiteral("membership_history_%1_%2.csv").arg(chatId.left(12), stamp());
}

QString FileExporter::defaultMemberHistoryPath(const QString &chatId, const QString &userId)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_-]"));
    QString safeUser = userId;
    safeUser.replace(unsafe, QStringLiteral("_"));
    return getDownloadsPath() + QLatin1Char('/') +
           QStringLiteral("member_history_%1_%2_%3.csv").arg(chatId.left(12), safeUser.left(24), stamp());
}

namespace {

QJsonDocument documentOf(const QJsonValue &value)
{
    return value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
}

} // namespace

// QJsonObject keeps its members in key order, so Qt's writer already gives the canonical
// order; only objects and arrays are ever written this way.
QByteArray FileExporter::canonicalJson(const QJsonValue &value)
{
    return documentOf(value).toJson(QJsonDocument::Compact);
}

QByteArray FileExporter::indentedJson(const QJsonValue &value)
{
    return documentOf(value).toJson(QJsonDocument::Indented);
}
