#pragma once

#include <QList>
#include <QtGlobal>

// A file layer over SQLite's own that times, per thread, what the database files cost: the
// syncs of the main file and of its log, the writes to each, and the sleeps of busy waits
// (a connection that waits for another's lock sleeps through the layer). Registered as the
// default before any connection opens, it serves the program's connections and the raw ones
// alike.
namespace TimingVfs {

struct Times
{
    qint64 syncFileNs = 0;
    qint64 syncLogNs = 0;
    qint64 writeFileNs = 0;
    qint64 writeLogNs = 0;
    qint64 sleepNs = 0;
    int syncs = 0;
    int fileWrites = 0;
    int logWrites = 0;

    qint64 ioNs() const { return syncFileNs + syncLogNs + writeFileNs + writeLogNs + sleepNs; }
    Times operator-(const Times &before) const;
};

// False when the layer could not be put in place.
bool install();
// What this thread has spent so far.
Times thisThread();
// Every sync on any thread since the last call, in ns.
QList<qint64> takeSyncTimes();

} // namespace TimingVfs
