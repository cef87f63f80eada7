/*
 * Works out where exports go and which names they get. localPathOf turns file URLs into local
 * paths for the other methods, and normalizeExportPath builds on it to refuse folders and add a
 * missing ending. The default names join the Downloads folder, a shortened chat id and a time
 * stamp.
 */
#include "exportpaths.h"

#include "base/clock.h"
#include "platform/filerevealer.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

QString ExportPaths::getDownloadsPath()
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

QString ExportPaths::defaultReportsFolder()
{
    const QString reports = getDownloadsPath() + QStringLiteral("/Korvane-Reports");
    // A failure is logged but the path is still returned, so a caller cannot tell from the answer
    // that the folder is missing.
    if (!QFileInfo(reports).isDir() && !QDir().mkpath(reports))
        qWarning().noquote() << "[FileExporter] Reports folder could not be made:" << reports;
    return reports;
}

QString ExportPaths::existingFolder(const QString &path)
{
    // A blank path leads to the Downloads folder, not to the folder the program runs in.
    QString local = path.trimmed().isEmpty() ? QString() : localPathOf(path);
    if (local.isEmpty())
        return getDownloadsPath();
    QFileInfo info(local);
    if (info.isDir())
        return info.absoluteFilePath();
    QString folder = info.absolutePath();
    // Climbs until a folder exists: for /home/u/a/b.csv without the folder a, the answer is
    // /home/u. At a root the parent equals the folder itself, and the test for that keeps the loop
    // from running forever.
    while (!QFileInfo(folder).isDir()) {
        const QString up = QFileInfo(folder).absolutePath();
        if (up == folder)
            return QDir::homePath();
        folder = up;
    }
    return folder;
}

bool ExportPaths::fileExists(const QString &path)
{
    // isFile is false for a folder, so an existing folder answers false.
    return !path.trimmed().isEmpty() && QFileInfo(localPathOf(path)).isFile();
}

bool ExportPaths::openInExplorer(const QString &filePath)
{
    if (filePath.isEmpty() || !QFileInfo::exists(filePath))
        return false;
    // The answer does not wait for the file manager, nor depend on whether it came up.
    Platform::FileRevealer::instance()->reveal(QDir::toNativeSeparators(filePath));
    return true;
}

QString ExportPaths::localPathOf(const QString &path)
{
    const QString local = QUrl::fromUserInput(path, QString()).toLocalFile();
    return local.isEmpty() ? path : local;
}

QString ExportPaths::normalizeExportPath(const QString &path, const QStringList &accepted, const QString &appended)
{
    // An empty or folder-only target would otherwise become a hidden ".csv" in whatever
    // folder the program happens to run in.
    if (path.trimmed().isEmpty()) {
        qWarning("[FileExporter] Export refused: no target path given");
        return QString();
    }
    QString local = localPathOf(path);
    // The trailing separator catches a folder that does not exist yet; isDir catches an existing
    // one named without a separator.
    if (local.endsWith(QLatin1Char('/')) || local.endsWith(QLatin1Char('\\')) || QFileInfo(local).isDir()) {
        qWarning().noquote() << "[FileExporter] Export refused: the target is a folder:" << local;
        return QString();
    }
    for (const QString &extension : accepted) {
        // Case is ignored, so "list.CSV" is kept as it is.
        if (local.endsWith(extension, Qt::CaseInsensitive))
            return local;
    }
    // A different ending is kept and added to, not replaced: "list.txt" becomes "list.txt.csv".
    return local + appended;
}

QString ExportPaths::normalizeExportPath(const QString &path, const QString &extension)
{
    return normalizeExportPath(path, QStringList{extension}, extension);
}

namespace {

// Local time down to the second, so two default names made for the same chat within one second are
// equal.
QString stamp()
{
    return Clock::system()->nowLocal().toString(QStringLiteral("yyyyMMdd_HHmmss"));
}

} // namespace

QString ExportPaths::defaultMembersPath(const QString &chatId)
{
    // The id is cut to 12 characters. Passing both values to one arg call fills them in a single
    // pass, so a "%2" inside the id would not be taken for a placeholder.
    return getDownloadsPath() + QLatin1Char('/') + QStringLiteral("members_%1_%2.csv").arg(chatId.left(12), stamp());
}

QString ExportPaths::defaultWarningsPath(const QString &chatId)
{
    return getDownloadsPath() + QLatin1Char('/') + QStringLiteral("warnings_%1_%2.csv").arg(chatId.left(12), stamp());
}

QString ExportPaths::defaultMembershipReportPath(const QString &chatId)
{
    return getDownloadsPath() + QLatin1Char('/') +
           QStringLiteral("membership_history_%1_%2.csv").arg(chatId.left(12), stamp());
}

QString ExportPaths::defaultMemberHistoryPath(const QString &chatId, const QString &userId)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_-]"));
    QString safeUser = userId;
    // Each character outside the set becomes one underscore, so "a/b" gives "a_b" and cannot add a
    // folder to the path; the result is then cut to 24 characters.
    safeUser.replace(unsafe, QStringLiteral("_"));
    return getDownloadsPath() + QLatin1Char('/') +
           QStringLiteral("member_history_%1_%2_%3.csv").arg(chatId.left(12), safeUser.left(24), stamp());
}
