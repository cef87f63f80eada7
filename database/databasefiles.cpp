#include "databasefiles.h"

#include "base/clock.h"

#include <QDateTime>
#include <QFile>
#include <fcntl.h>
#include <unistd.h>

namespace {
DatabaseFiles *g_override = nullptr;
}

bool DatabaseFiles::copy(const QString &from, const QString &to)
{
    // QFile::copy writes into a temporary file and renames it into place, and refuses an
    // existing target, so a target is either whole or absent.
    return QFile::copy(from, to);
}

bool DatabaseFiles::rename(const QString &from, const QString &to)
{
    return QFile::rename(from, to);
}

bool DatabaseFiles::remove(const QString &path)
{
    return QFile::remove(path) || !QFile::exists(path);
}

bool DatabaseFiles::sync(const QString &path)
{
    // A folder is opened read-only like a file; fsync on it writes its entries.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

DatabaseFiles *DatabaseFiles::instance()
{
    if (g_override)
        return g_override;
    static DatabaseFiles plainFiles;
    return &plainFiles;
}

void DatabaseFiles::setInstance(DatabaseFiles *files)
{
    g_override = files;
}

QString DatabaseFiles::timestampedPath(const QString &path, const QString &suffix)
{
    return path + suffix + Clock::system()->nowUtc().toString(QStringLiteral("-yyyyMMdd-HHmmss-zzz"));
}
