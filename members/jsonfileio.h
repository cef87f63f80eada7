#pragma once

#include <QByteArray>
#include <QString>

namespace JsonFileIo {

// The failure texts of one atomic write; an empty text means the failure is not logged.
struct WriteLogs
{
    const char *openFailed;
    const char *shortWrite;
    const char *commitFailed;
};

// Writes the bytes through a save file that replaces the target only when complete.
bool writeAtomically(const QString &path, const QByteArray &bytes, const WriteLogs &logs);

enum class ReadResult { Ok, CannotOpen, TooLarge, Empty };
// Reads the whole file when its size is 1..maxBytes (0..maxBytes when allowEmpty); the size is
// checked before anything is read.
ReadResult readBounded(const QString &path, qint64 maxBytes, bool allowEmpty, QByteArray *bytes);

} // namespace JsonFileIo
