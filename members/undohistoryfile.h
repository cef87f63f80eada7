#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// The preset-import undo-history file: written whole in its versioned envelope, read back with
// every entry checked.
class UndoHistoryFile
{
public:
    // The written path, or empty when nothing was written.
    static QString exportPresetUndoHistoryToJsonAtPath(const QJsonArray &history, const QString &path);
    // {ok, history} or {ok: false, error}.
    static QJsonObject importPresetUndoHistoryFromJsonAtPath(const QString &path);
};
