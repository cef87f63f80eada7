#include "tirsana/storage/store.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tirsana::storage {

Error writeFileAtomic(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // A session file must never be readable by others, not even while it is being written.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return wrapError(QStringLiteral("storage: create temp file: %w"), makeError(file.errorString()));
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        const QString why = file.errorString();
        file.cancelWriting();
        return wrapError(QStringLiteral("storage: chmod temp file: %w"), makeError(why));
    }
    if (file.write(bytes) != bytes.size()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return wrapError(QStringLiteral("storage: write temp file: %w"), makeError(why));
    }
    if (!file.commit())
        return wrapError(QStringLiteral("storage: rename temp file: %w"), makeError(file.errorString()));
#ifdef Q_OS_UNIX
    // Make the rename itself durable; failures here change nothing the caller can act on.
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#endif
    return {};
}

} // namespace tirsana::storage
