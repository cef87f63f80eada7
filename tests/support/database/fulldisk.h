#pragma once

#include <QByteArray>

// A disk that has no room past a bound, as SQLite meets it: while the object lives, SQLite's
// default file layer is wrapped so that a write to a file whose name contains namePart and
// that would end beyond `bytes` fails as a write to a full disk does (SQLITE_FULL). SQLite's
// own handling of a full disk then runs. Only connections opened while it lives use it; they
// must be closed before it goes.
//
// With Reaction::EndProcess the process is killed instead (SIGKILL) at that write, or at the
// first sync of such a file when bytes is negative: a program cut off at a chosen point of
// writing the file.
class FullDisk
{
public:
    enum class Reaction { RefuseWrite, EndProcess };
    FullDisk(const QByteArray &namePart, qint64 bytes, Reaction reaction = Reaction::RefuseWrite);
    ~FullDisk();
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

    bool isActive() const { return m_active; }
    // Writes refused so far.
    static int refusedWrites();

private:
    bool m_active = false;
};
