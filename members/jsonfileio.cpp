/*
 * Saves bytes to a file through QSaveFile and loads them back under a size limit; both functions
 * report failure by return value, and the writer logs only the stages it has a text for.
 */
#include "jsonfileio.h"

#include "exportfiles.h"

#include <QDebug>
#include <QFile>
#include <QSaveFile>

namespace JsonFileIo {

bool writeAtomically(const QString &path, const QByteArray &bytes, const WriteLogs &logs)
{
    if (path.isEmpty())
        return false;
    QSaveFile file(path);
    if (!ExportFiles::instance()->open(file)) {
        if (logs.openFailed)
            qWarning().noquote() << logs.openFailed << path << file.errorString();
        return false;
    }
    // An error gives -1, which differs from the size just as a short count does; an empty array
    // gives 0 and goes on to the commit.
    if (file.write(bytes) != bytes.size()) {
        if (logs.shortWrite)
            qWarning().noquote() << logs.shortWrite << path << file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!ExportFiles::instance()->commit(file)) {
        if (logs.commitFailed)
            qWarning().noquote() << logs.commitFailed << path << file.errorString();
        return false;
    }
    return true;
}

ReadResult readBounded(const QString &path, qint64 maxBytes, bool allowEmpty, QByteArray *bytes)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return ReadResult::CannotOpen;
    const qint64 size = file.size();
    if (size > maxBytes)
        return ReadResult::TooLarge;
    if (size == 0 && !allowEmpty)
        return ReadResult::Empty;
    // read() stops at maxBytes + 1 so that a file that grew after the size check is refused too.
    *bytes = file.read(maxBytes + 1);
    // With maxBytes 10, a file grown from 8 to 50 bytes gives 11 here; *bytes keeps those 11, so
    // use it only on Ok.
    if (bytes->size() > maxBytes)
        return ReadResult::TooLarge;
    // Catches a file emptied between the size check and the read.
    if (bytes->isEmpty() && !allowEmpty)
        return ReadResult::Empty;
    return ReadResult::Ok;
}

} // namespace JsonFileIo
