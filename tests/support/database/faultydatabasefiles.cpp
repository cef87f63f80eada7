/*
 * Wraps the real file operations so that a test can log them, fail one, or end the process at one.
 * Copy, rename and remove share run(), which numbers them from 0 by the size of the operations
 * list; sync() bypasses it and writes to the journal only. The log line is written before the
 * operation is tried, so one that fails is listed as well.
 */
#include "faultydatabasefiles.h"

#include <QFileInfo>
#include <cstdio>
#include <unistd.h>

bool FaultyDatabaseFiles::run(const QString &description, const std::function<bool()> &operation)
{
    const int index = int(operations.size());
    operations.append(description);
    journal.append(description);
    if (beforeEach)
        beforeEach(description);
    if (index == crashAt && !crashAfter) {
        // _exit() does not flush the stdio buffers, so lines printed earlier would be lost without
        // this.
        std::fflush(nullptr);
        ::_exit(kCrashExitCode);
    }
    // Comes before the operation: with failAt equal to crashAt and crashAfter set, the process
    // lives on.
    if (index == failAt)
        return false;
    const bool ok = operation();
    if (index == crashAt && crashAfter) {
        std::fflush(nullptr);
        ::_exit(kCrashExitCode);
    }
    return ok;
}

bool FaultyDatabaseFiles::copy(const QString &from, const QString &to)
{
    return run(QStringLiteral("copy %1 -> %2").arg(QFileInfo(from).fileName(), QFileInfo(to).fileName()),
               [&] { return DatabaseFiles::copy(from, to); });
}

bool FaultyDatabaseFiles::rename(const QString &from, const QString &to)
{
    return run(QStringLiteral("rename %1 -> %2").arg(QFileInfo(from).fileName(), QFileInfo(to).fileName()),
               [&] { return DatabaseFiles::rename(from, to); });
}

bool FaultyDatabaseFiles::remove(const QString &path)
{
    return run(QStringLiteral("remove %1").arg(QFileInfo(path).fileName()),
               [&] { return DatabaseFiles::remove(path); });
}

bool FaultyDatabaseFiles::sync(const QString &path)
{
    const QFileInfo info(path);
    const QString line =
        QStringLiteral("sync %1").arg(info.isDir() ? info.fileName() + QLatin1Char('/') : info.fileName());
    journal.append(line);
    if (beforeEach)
        beforeEach(line);
    return !failSyncs && DatabaseFiles::sync(path);
}
