#pragma once

#include <QJsonObject>
#include <QString>

// The reports of the preset-import undo history, as CSV and as a right-to-left HTML page with
// Persian digits, and the dated pairs the scheduled reports keep.
class UndoReports
{
public:
    static QString exportPresetUndoHistoryReportCsvAtPath(const QJsonObject &report, const QString &path);
    static QString exportPresetUndoHistoryReportHtmlAtPath(const QJsonObject &report, const QString &path);
    // Writes a dated CSV and HTML pair into the report folder, whole or not at all, and keeps
    // the newest keepCount (1..100) of each.
    static QJsonObject saveScheduledPresetUndoHistoryReports(const QJsonObject &report, const QString &folderPath,
                                                             int keepCount = 10);
};
