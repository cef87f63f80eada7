#pragma once

#include <QString>
#include <QStringList>

// Where the exports go: the Downloads and report folders, the default file names, the local
// path of a file URL with its ending, and the file manager's view of a written file.
class ExportPaths
{
public:
    // The user's Downloads folder, made when it is missing (a fresh home has none), or the home
    // folder when the platform names none or the folder cannot be made.
    static QString getDownloadsPath();
    // "Korvane-Reports" in the Downloads folder; made when missing.
    static QString defaultReportsFolder();
    // The folder of a path or file URL, or its nearest parent that exists.
    static QString existingFolder(const QString &path);
    static bool fileExists(const QString &path);
    // Shows an existing file or folder in the file manager; false when nothing is there.
    static bool openInExplorer(const QString &filePath);
    // The local file path an export writes: file URLs become local paths and the extension is
    // appended when missing. Empty for an empty path or one that names a folder.
    static QString normalizeExportPath(const QString &path, const QString &extension);
    // As normalizeExportPath, for a path whose extension is one of several accepted ones.
    static QString normalizeExportPath(const QString &path, const QStringList &accepted, const QString &appended);
    // The path or file URL as a local path, without adding an ending.
    static QString localPathOf(const QString &path);

    static QString defaultMembersPath(const QString &chatId);
    static QString defaultWarningsPath(const QString &chatId);
    static QString defaultMembershipReportPath(const QString &chatId);
    static QString defaultMemberHistoryPath(const QString &chatId, const QString &userId);
};
