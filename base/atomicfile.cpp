/*
 * Replaces a file as a whole: the content goes to a temporary file, which takes the target's name
 * only at the commit, so a failure before that leaves the old file as it was. Each stage answers
 * with its own Failure value, and the folder is synced last, when asked for.
 */
#include "atomicfile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace AtomicFile {

bool Steps::open(QSaveFile &file)
{
    return file.open(QIODevice::WriteOnly);
}

bool Steps::commit(QSaveFile &file)
{
    return file.commit();
}

Steps *Steps::plain()
{
    static Steps steps;
    return &steps;
}

namespace {

Outcome failed(Failure failure, const QString &error)
{
    return Outcome{failure, error};
}

void syncFolderOf(const QString &path)
{
#ifdef Q_OS_UNIX
    // Failures here change nothing the caller could act on: the file itself is complete.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    // The new name is an entry of the folder, so syncing the folder is what makes the rename last
    // through a power cut.
    const int fd = ::open(folder.constData(), O_RDONLY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(path);
#endif
}

} // namespace

Outcome write(const QString &path, const Content &content, const Options &options)
{
    Steps *steps = options.steps ? options.steps : Steps::plain();
    QSaveFile file(path);
    // Writing straight into the target would give up the whole point (and any permissions).
    file.setDirectWriteFallback(false);
    if (path.isEmpty() || !steps->open(file))
        return failed(Failure::Open, path.isEmpty() ? QStringLiteral("no file name") : file.errorString());
    // Set before the first byte is written, so the content is at no time in a file with wider
    // permissions.
    if (options.ownerOnly && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        // Taken first, because cancelWriting() puts an error text of its own in place.
        const QString why = file.errorString();
        file.cancelWriting();
        return failed(Failure::Permissions, why);
    }
    // The file's own error is looked at too, which catches a content function that answers true
    // after a failed write.
    if (!content(file) || file.error() != QFileDevice::NoError) {
        const QString why = file.errorString();
        file.cancelWriting();
        return failed(Failure::Write, why);
    }
    if (!steps->commit(file))
        return failed(Failure::Commit, file.errorString());
    if (options.syncFolder)
        syncFolderOf(path);
    return {};
}

Outcome write(const QString &path, const QByteArray &bytes, const Options &options)
{
    // A failed write gives -1, which matches no size. Empty bytes give 0 == 0 and so make an empty
    // file.
    return write(
        path, [&bytes](QFileDevice &file) { return file.write(bytes) == bytes.size(); }, options);
}

} // namespace AtomicFile
