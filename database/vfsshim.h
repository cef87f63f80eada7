#pragma once

// An SQLite file system over the system's default one that passes every call through, for a
// layer that changes a few of them: reads paced to a share of a core (pacedreads.cpp), the
// benchmarks' timed writes and syncs, the tests' full disk. A subclass overrides what it changes
// and reaches the system's file through File::real. The system's file methods must be of
// version 3 (those of Unix and Windows are); SQLite's own calls of a file system go on as before.

#include <sqlite3.h>

namespace Db {

class VfsShim
{
public:
    struct File
    {
        sqlite3_file base;
        sqlite3_file *real; // the system's file, in the same allocation after this one
        VfsShim *shim;
        const char *name; // as SQLite opened it; valid until the file is closed, may be null
        int flags;        // of the opening: SQLITE_OPEN_MAIN_DB, SQLITE_OPEN_WAL, ...
    };

    explicit VfsShim(const char *name);
    virtual ~VfsShim();
    VfsShim(const VfsShim &) = delete;
    VfsShim &operator=(const VfsShim &) = delete;

    // Registers the layer, as SQLite's default when makeDefault; false without a system file system.
    bool install(bool makeDefault);
    // Takes it away again (the system's file system becomes the default once more when it was
    // made the default); connections opened through it must be closed first.
    void uninstall();
    const char *name() const { return m_vfs.vfs.zName; }
    sqlite3_vfs *system() const { return m_system; }

    virtual int read(File &file, void *buffer, int amount, sqlite3_int64 offset);
    virtual int write(File &file, const void *buffer, int amount, sqlite3_int64 offset);
    virtual int sync(File &file, int flags);
    virtual int truncate(File &file, sqlite3_int64 size);
    // The locks of the shared-memory index (the write-ahead log's write, checkpoint and read locks).
    virtual int shmLock(File &file, int offset, int n, int flags);
    virtual int sleep(int microseconds);
    // Whether memory-mapped pages are handed out; they pass by read().
    virtual bool mapsPages() const { return true; }

private:
    struct Vfs
    {
        sqlite3_vfs vfs; // first, so that SQLite's pointer to it is one to this
        VfsShim *shim;
    };
    static int open(sqlite3_vfs *vfs, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags);
    static int sleepOf(sqlite3_vfs *vfs, int microseconds);

    Vfs m_vfs{};
    sqlite3_vfs *m_system = nullptr;
    bool m_installed = false;
    bool m_default = false;
};

} // namespace Db
