#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// The member-selection presets file: written whole in its versioned envelope, read back with
// every preset checked, so that a damaged or foreign file adds nothing.
class PresetsFile
{
public:
    // The written path, or empty when nothing was written.
    static QString exportMemberSelectionPresetsToJsonAtPath(const QJsonArray &presets, const QString &path);
    // {ok, presets} or {ok: false, error}.
    static QJsonObject importMemberSelectionPresetsFromJsonAtPath(const QString &path);
};
