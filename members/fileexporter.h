#pragma once

// `FileExporter` writes the CSV, JSON and right-to-left HTML exports atomically (`AtomicFile` of
// `base/`), mode 0600 like the backups, since they list people (also where they replace a file
// others could read); the HTML report shows its times and numbers in Persian digits. Every open,
// commit and removal of an export goes through `ExportFiles` (`members/exportfiles.h`); tests fail
// any single step with `tests/members/faultyexportfiles.h`. The presets and undo-history files
// share one reader and writer of their versioned envelope (`members/jsonenvelope.h`).

#include "csvexports.h"
#include "csvformat.h"
#include "exportpaths.h"
#include "jsontext.h"
#include "presetsfile.h"
#include "undohistoryfile.h"
#include "undoreports.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <memory>

class Database;
Q_MOC_INCLUDE("database/database.h")

// Writes members, warnings, membership histories, selection presets, the preset-import undo
// history and its reports as CSV, JSON and HTML files, reads presets and undo histories back,
// and proposes default names in the Downloads folder. A face over its parts (CsvExports,
// PresetsFile, UndoHistoryFile, UndoReports, ExportPaths, CsvFormat, JsonText), which hold no
// state: every call stands alone but the members export of a group, which reads and writes on a
// worker thread and reports its progress.
// Exports answer the written path, or the empty text when nothing was written.
class FileExporter : public QObject
{
    Q_OBJECT
    // A members export is running (one at a time), with the rows written and the rows in all
    // (0 until they are counted).
    Q_PROPERTY(bool membersExportRunning READ membersExportRunning NOTIFY membersExportChanged)
    Q_PROPERTY(int membersExportWritten READ membersExportWritten NOTIFY membersExportChanged)
    Q_PROPERTY(int membersExportTotal READ membersExportTotal NOTIFY membersExportChanged)

public:
    explicit FileExporter(QObject *parent = nullptr);
    ~FileExporter() override;

    // ---- the members export on a worker (fileexporter.cpp, MembersCsv) ----
    // Starts writing the members CSV of the group from the database's file to the path (a
    // file URL or a local path, ".csv" appended when missing); false when one is already
    // running or there is no database file or target. membersExportFinished follows a start.
    Q_INVOKABLE bool startMembersExport(Database *database, const QString &chatId, const QString &path);
    // Stops the running export; it then finishes with {cancelled: true} and nothing written.
    Q_INVOKABLE void cancelMembersExport();
    bool membersExportRunning() const { return m_membersExport != nullptr; }
    int membersExportWritten() const { return m_membersWritten; }
    int membersExportTotal() const { return m_membersTotal; }

    // ---- CSV exports (CsvExports) ----
    Q_INVOKABLE QString exportMembersToCsv(const QString &chatId, const QJsonArray &members)
    {
        return CsvExports::exportMembersToCsv(chatId, members);
    }
    Q_INVOKABLE QString exportWarningsToCsv(const QString &chatId, const QJsonArray &warnings)
    {
        return CsvExports::exportWarningsToCsv(chatId, warnings);
    }
    // ---- folders and names (ExportPaths) ----
    // The user's Downloads folder, made when it is missing (a fresh home has none), or the home
    // folder when the platform names none or the folder cannot be made.
    Q_INVOKABLE QString getDownloadsPath() { return ExportPaths::getDownloadsPath(); }
    // "Korvane-Reports" in the Downloads folder, where the undo-history reports go unless the
    // operator chose another folder; made when missing (a picker opens at its nearest parent
    // when it cannot be, a scheduled report fails).
    Q_INVOKABLE QString defaultReportsFolder() { return ExportPaths::defaultReportsFolder(); }
    // The folder of a path or file URL, or its nearest parent that exists: where a picker can
    // open for a proposed file whose folder is not there (yet).
    Q_INVOKABLE QString existingFolder(const QString &path) { return ExportPaths::existingFolder(path); }
    Q_INVOKABLE bool fileExists(const QString &path) { return ExportPaths::fileExists(path); }
    // Shows an existing file or folder in the file manager; false when nothing is there.
    Q_INVOKABLE bool openInExplorer(const QString &filePath) { return ExportPaths::openInExplorer(filePath); }
    Q_INVOKABLE QString exportMembersToCsvAtPath(const QString &chatId, const QJsonArray &members, const QString &path)
    {
        return CsvExports::exportMembersToCsvAtPath(chatId, members, path);
    }
    Q_INVOKABLE QString exportWarningsToCsvAtPath(const QString &chatId, const QJsonArray &warnings,
                                                  const QString &path)
    {
        return CsvExports::exportWarningsToCsvAtPath(chatId, warnings, path);
    }
    Q_INVOKABLE QString exportMembershipReportToCsvAtPath(const QString &chatId, const QJsonArray &events,
                                                          const QString &path)
    {
        return CsvExports::exportMembershipReportToCsvAtPath(chatId, events, path);
    }
    Q_INVOKABLE QString exportMemberHistoryToCsvAtPath(const QString &chatId, const QString &userId,
                                                       const QJsonArray &events, const QString &path)
    {
        return CsvExports::exportMemberHistoryToCsvAtPath(chatId, userId, events, path);
    }
    Q_INVOKABLE QString exportGroupedMemberHistoryToCsvAtPath(const QString &chatId, const QJsonArray &events,
                                                              const QString &path)
    {
        return CsvExports::exportGroupedMemberHistoryToCsvAtPath(chatId, events, path);
    }

    // ---- selection presets file (PresetsFile) ----
    Q_INVOKABLE QString exportMemberSelectionPresetsToJsonAtPath(const QJsonArray &presets, const QString &path)
    {
        return PresetsFile::exportMemberSelectionPresetsToJsonAtPath(presets, path);
    }
    Q_INVOKABLE QJsonObject importMemberSelectionPresetsFromJsonAtPath(const QString &path)
    {
        return PresetsFile::importMemberSelectionPresetsFromJsonAtPath(path);
    }

    // ---- preset undo-history file (UndoHistoryFile) ----
    Q_INVOKABLE QString exportPresetUndoHistoryToJsonAtPath(const QJsonArray &history, const QString &path)
    {
        return UndoHistoryFile::exportPresetUndoHistoryToJsonAtPath(history, path);
    }
    Q_INVOKABLE QJsonObject importPresetUndoHistoryFromJsonAtPath(const QString &path)
    {
        return UndoHistoryFile::importPresetUndoHistoryFromJsonAtPath(path);
    }

    // ---- undo-history reports (UndoReports) ----
    Q_INVOKABLE QString exportPresetUndoHistoryReportCsvAtPath(const QJsonObject &report, const QString &path)
    {
        return UndoReports::exportPresetUndoHistoryReportCsvAtPath(report, path);
    }
    Q_INVOKABLE QString exportPresetUndoHistoryReportHtmlAtPath(const QJsonObject &report, const QString &path)
    {
        return UndoReports::exportPresetUndoHistoryReportHtmlAtPath(report, path);
    }
    // Writes a dated CSV and HTML pair into the report folder, whole or not at all, and keeps
    // the newest keepCount (1..100) of each.
    Q_INVOKABLE QJsonObject saveScheduledPresetUndoHistoryReports(const QJsonObject &report, const QString &folderPath,
                                                                  int keepCount = 10)
    {
        return UndoReports::saveScheduledPresetUndoHistoryReports(report, folderPath, keepCount);
    }

    Q_INVOKABLE QString defaultMembersPath(const QString &chatId) { return ExportPaths::defaultMembersPath(chatId); }
    Q_INVOKABLE QString defaultWarningsPath(const QString &chatId) { return ExportPaths::defaultWarningsPath(chatId); }
    Q_INVOKABLE QString defaultMembershipReportPath(const QString &chatId)
    {
        return ExportPaths::defaultMembershipReportPath(chatId);
    }
    Q_INVOKABLE QString defaultMemberHistoryPath(const QString &chatId, const QString &userId)
    {
        return ExportPaths::defaultMemberHistoryPath(chatId, userId);
    }

    // ---- shared steps, for the other exports of the program (CsvFormat, ExportPaths, JsonText) ----
    static QString escapeCsvCell(const QString &value) { return CsvFormat::escapeCsvCell(value); }
    static QString quoteCsvCell(const QString &value) { return CsvFormat::quoteCsvCell(value); }
    static QString guardCsvFormula(const QString &value) { return CsvFormat::guardCsvFormula(value); }
    static QString unguardCsvFormula(const QString &cell) { return CsvFormat::unguardCsvFormula(cell); }
    static QString normalizeExportPath(const QString &path, const QString &extension)
    {
        return ExportPaths::normalizeExportPath(path, extension);
    }
    static QString normalizeExportPath(const QString &path, const QStringList &accepted, const QString &appended)
    {
        return ExportPaths::normalizeExportPath(path, accepted, appended);
    }
    static QString localPathOf(const QString &path) { return ExportPaths::localPathOf(path); }
    static QString writeCsvAtomically(const QString &path, const QStringList &header, const QList<QStringList> &rows)
    {
        return CsvFormat::writeCsvAtomically(path, header, rows);
    }
    static QByteArray canonicalJson(const QJsonValue &value) { return JsonText::canonicalJson(value); }
    static QByteArray indentedJson(const QJsonValue &value) { return JsonText::indentedJson(value); }

signals:
    void membersExportChanged();
    // {ok, path, rows} when written; {ok: false, cancelled, empty (nobody to list), error}.
    void membersExportFinished(const QJsonObject &result);

private:
    struct MembersExport;
    void membersExportProgressed(const MembersExport *job);
    std::shared_ptr<MembersExport> m_membersExport;
    int m_membersWritten = 0;
    int m_membersTotal = 0;
    QThreadPool m_workers;
};
