/*
 * Times the writes, syncs and sleeps that pass through SQLite's file layer, handing each on and
 * returning its result code as it came. Totals build up in counters of the calling thread, which
 * need no lock; each sync's duration also joins one list shared by the threads under a mutex. To
 * measure a stretch of work, take thisThread() before and after it on the same thread and
 * subtract.
 */
#include "timingvfs.h"

#include "database/vfsshim.h"

#include <QElapsedTimer>
#include <QMutex>
#include <sqlite3.h>

namespace TimingVfs {

namespace {

thread_local Times t_times;
QMutex g_syncsLock;
QList<qint64> g_syncs;

class TimingShim : public Db::VfsShim
{
public:
    TimingShim() : VfsShim("korvane-timing") {}

    int write(File &file, const void *buffer, int amount, sqlite3_int64 offset) override
    {
        QElapsedTimer timer;
        timer.start();
        const int rc = VfsShim::write(file, buffer, amount, offset);
        const qint64 spent = timer.nsecsElapsed();
        if (isLog(file)) {
            t_times.writeLogNs += spent;
            ++t_times.logWrites;
        } else {
            // Whatever was not opened as a write-ahead log counts here, a rollback journal
            // included.
            t_times.writeFileNs += spent;
            ++t_times.fileWrites;
        }
        return rc;
    }

    int sync(File &file, int flags) override
    {
        QElapsedTimer timer;
        timer.start();
        const int rc = VfsShim::sync(file, flags);
        const qint64 spent = timer.nsecsElapsed();
        (isLog(file) ? t_times.syncLogNs : t_times.syncFileNs) += spent;
        ++t_times.syncs;
        // Locked only after the timer was read, so waiting for another thread never inflates a
        // sync.
        const QMutexLocker locker(&g_syncsLock);
        g_syncs.append(spent);
        return rc;
    }

    int sleep(int microseconds) override
    {
        QElapsedTimer timer;
        timer.start();
        const int rc = VfsShim::sleep(microseconds);
        // The measured time, which can exceed the microseconds asked for.
        t_times.sleepNs += timer.nsecsElapsed();
        return rc;
    }

private:
    // The write-ahead log, as against the main file or anything else.
    static bool isLog(const File &file) { return (file.flags & SQLITE_OPEN_WAL) != 0; }
};

} // namespace

Times Times::operator-(const Times &before) const
{
    Times d;
    d.syncFileNs = syncFileNs - before.syncFileNs;
    d.syncLogNs = syncLogNs - before.syncLogNs;
    d.writeFileNs = writeFileNs - before.writeFileNs;
    d.writeLogNs = writeLogNs - before.writeLogNs;
    d.sleepNs = sleepNs - before.sleepNs;
    d.syncs = syncs - before.syncs;
    d.fileWrites = fileWrites - before.fileWrites;
    d.logWrites = logWrites - before.logWrites;
    return d;
}

bool install()
{
    // Static, so the layer outlives this call.
    static TimingShim shim;
    return shim.install(true);
}

Times thisThread()
{
    return t_times;
}

QList<qint64> takeSyncTimes()
{
    const QMutexLocker locker(&g_syncsLock);
    QList<qint64> taken;
    // Swapping under the lock empties the list, so each sync is handed out once.
    taken.swap(g_syncs);
    return taken;
}

} // namespace TimingVfs
