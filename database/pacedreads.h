#pragma once

// Reads paced to a share of one core: an SQLite file system of the program's own ("korvane-paced")
// over the system's, for a connection that scans a whole file in the background (the start's
// quick check). While a Pace lives on a thread, every read of such a connection on that thread
// first sleeps as long as the thread's processor time is above the share of the wall-clock time
// since the Pace began, so that a scan of a gigabyte file keeps the program idle instead of
// taking a core for seconds; a set stop flag ends the sleeps and fails the reads, so that the
// statement ends at once. Connections of other threads, and reads without a Pace, are not paced.

#include <QString>
#include <atomic>

namespace Db::PacedReads {

// The SQLite URI of the file at path on the paced file system (the connection is opened with
// QSQLITE_OPEN_URI); empty when the file system could not be registered.
QString uriFor(const QString &path);

class Pace
{
public:
    // share: of one core, above 0 and at most 1.
    Pace(double share, const std::atomic<bool> &stop);
    ~Pace();
    Pace(const Pace &) = delete;
    Pace &operator=(const Pace &) = delete;
};

} // namespace Db::PacedReads
