#pragma once

#include "exportfiles.h"

#include <QJsonArray>
#include <QString>

// The versioned JSON files of the member pages (selection presets, preset undo history): one
// object {"format": <name>, "version": 1, <list key>: [...]}, indented, with keys in order.
namespace JsonEnvelope {

struct Kind
{
    QString format;
    QString listKey;
    // Files above this size are neither written nor read.
    qint64 maxBytes = 0;
};

// Writes the list in its envelope to the export path (".json" appended when missing); the
// written path, or empty when the text is larger than the bound or the write failed.
QString write(const QString &path, const Kind &kind, const QJsonArray &list, const ExportFiles::WriteLogs &logs);

enum class ReadResult { Ok, CannotOpen, TooLarge, Empty, NotJson, Unsupported };
// Reads the list of an envelope of this kind. The size is checked before anything is read; a
// file of another format, a version other than the number 1 or a list that is not an array is
// Unsupported.
ReadResult read(const QString &path, const Kind &kind, QJsonArray *list);

} // namespace JsonEnvelope
