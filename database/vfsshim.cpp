/*
 * Forwards SQLite's file calls to the default file system through one object whose virtual methods
 * can change some of them. `install` registers a copied and adjusted `sqlite3_vfs`; from then on
 * `open` builds a `File` in the memory SQLite hands it, opens the system's file right behind it
 * and attaches the method table. Reads, writes, truncations, syncs and index locks take the way
 * through the object, the other file calls go straight to the system's file.
 */
#include "vfsshim.h"

#include <cstring>

namespace Db {

namespace {

using File = VfsShim::File;

File &fileOf(sqlite3_file *file)
{
    // The cast holds because `base` is the first member of `File`, so SQLite's pointer is also the
    // address of the whole struct.
    return *reinterpret_cast<File *>(file);
}
sqlite3_file *realOf(sqlite3_file *file)
{
    return fileOf(file).real;
}

int xClose(sqlite3_file *file)
{
    return realOf(file)->pMethods->xClose(realOf(file));
}
int xRead(sqlite3_file *file, void *buffer, int amount, sqlite3_int64 offset)
{
    return fileOf(file).shim->read(fileOf(file), buffer, amount, offset);
}
int xWrite(sqlite3_file *file, const void *buffer, int amount, sqlite3_int64 offset)
{
    return fileOf(file).shim->write(fileOf(file), buffer, amount, offset);
}
int xTruncate(sqlite3_file *file, sqlite3_int64 size)
{
    return fileOf(file).shim->truncate(fileOf(file), size);
}
int xSync(sqlite3_file *file, int flags)
{
    return fileOf(file).shim->sync(fileOf(file), flags);
}
int xFileSize(sqlite3_file *file, sqlite3_int64 *size)
{
    return realOf(file)->pMethods->xFileSize(realOf(file), size);
}
int xLock(sqlite3_file *file, int level)
{
    return realOf(file)->pMethods->xLock(realOf(file), level);
}
int xUnlock(sqlite3_file *file, int level)
{
    return realOf(file)->pMethods->xUnlock(realOf(file), level);
}
int xCheckReservedLock(sqlite3_file *file, int *out)
{
    return realOf(file)->pMethods->xCheckReservedLock(realOf(file), out);
}
int xFileControl(sqlite3_file *file, int op, void *arg)
{
    return realOf(file)->pMethods->xFileControl(realOf(file), op, arg);
}
int xSectorSize(sqlite3_file *file)
{
    return realOf(file)->pMethods->xSectorSize(realOf(file));
}
int xDeviceCharacteristics(sqlite3_file *file)
{
    return realOf(file)->pMethods->xDeviceCharacteristics(realOf(file));
}
int xShmMap(sqlite3_file *file, int region, int size, int extend, void volatile **out)
{
    return realOf(file)->pMethods->xShmMap(realOf(file), region, size, extend, out);
}
int xShmLock(sqlite3_file *file, int offset, int n, int flags)
{
    return fileOf(file).shim->shmLock(fileOf(file), offset, n, flags);
}
void xShmBarrier(sqlite3_file *file)
{
    realOf(file)->pMethods->xShmBarrier(realOf(file));
}
int xShmUnmap(sqlite3_file *file, int deleteFlag)
{
    return realOf(file)->pMethods->xShmUnmap(realOf(file), deleteFlag);
}
int xFetch(sqlite3_file *file, sqlite3_int64 offset, int amount, void **out)
{
    // A null page with SQLITE_OK is a valid answer: SQLite then fetches the page with xRead, so it
    // passes through `read`.
    if (!fileOf(file).shim->mapsPages()) {
        *out = nullptr;
        return SQLITE_OK;
    }
    return realOf(file)->pMethods->xFetch(realOf(file), offset, amount, out);
}
int xUnfetch(sqlite3_file *file, sqlite3_int64 offset, void *page)
{
    return realOf(file)->pMethods->xUnfetch(realOf(file), offset, page);
}

// The entries are positional and must keep the order of `sqlite3_io_methods`. Version 3 promises
// SQLite the shared-memory calls and the two page-mapping calls as well.
const sqlite3_io_methods kMethods = {3,
                                     xClose,
                                     xRead,
                                     xWrite,
                                     xTruncate,
                                     xSync,
                                     xFileSize,
                                     xLock,
                                     xUnlock,
                                     xCheckReservedLock,
                                     xFileControl,
                                     xSectorSize,
                                     xDeviceCharacteristics,
                                     xShmMap,
                                     xShmLock,
                                     xShmBarrier,
                                     xShmUnmap,
                                     xFetch,
                                     xUnfetch};

} // namespace

VfsShim::VfsShim(const char *name)
{
    // A null name asks for the current default, so a layer already installed as the default would
    // be the one wrapped here.
    m_system = sqlite3_vfs_find(nullptr);
    if (m_system)
        m_vfs.vfs = *m_system; // every call of the file system itself stays the system's
    // Only the pointer is kept, so the string must outlive this object.
    m_vfs.vfs.zName = name;
    m_vfs.vfs.pNext = nullptr;
    m_vfs.shim = this;
}

VfsShim::~VfsShim()
{
    // SQLite's list points into this object once it is registered, so the entry has to go before
    // the memory does.
    uninstall();
}

bool VfsShim::install(bool makeDefault)
{
    // A second call changes nothing, even with another `makeDefault`.
    if (m_installed)
        return true;
    if (!m_system || m_system->iVersion < 2)
        return false;
    // SQLite allocates this many bytes for each file: with a `File` of 40 bytes and a system file
    // of 120, it is 160, the system's part starting at byte 40.
    m_vfs.vfs.szOsFile = int(sizeof(File)) + m_system->szOsFile;
    m_vfs.vfs.xOpen = &VfsShim::open;
    m_vfs.vfs.xSleep = &VfsShim::sleepOf;
    m_installed = sqlite3_vfs_register(&m_vfs.vfs, makeDefault ? 1 : 0) == SQLITE_OK;
    m_default = m_installed && makeDefault;
    return m_installed;
}

void VfsShim::uninstall()
{
    if (!m_installed)
        return;
    sqlite3_vfs_unregister(&m_vfs.vfs);
    // SQLite picks an arbitrary new default when the default one is unregistered; registering the
    // system's again with 1 settles the choice.
    if (m_default)
        sqlite3_vfs_register(m_system, 1);
    m_installed = false;
}

int VfsShim::read(File &file, void *buffer, int amount, sqlite3_int64 offset)
{
    return file.real->pMethods->xRead(file.real, buffer, amount, offset);
}

int VfsShim::write(File &file, const void *buffer, int amount, sqlite3_int64 offset)
{
    return file.real->pMethods->xWrite(file.real, buffer, amount, offset);
}

int VfsShim::sync(File &file, int flags)
{
    return file.real->pMethods->xSync(file.real, flags);
}

int VfsShim::truncate(File &file, sqlite3_int64 size)
{
    return file.real->pMethods->xTruncate(file.real, size);
}

int VfsShim::shmLock(File &file, int offset, int n, int flags)
{
    return file.real->pMethods->xShmLock(file.real, offset, n, flags);
}

int VfsShim::sleep(int microseconds)
{
    // The system's method gets its own `sqlite3_vfs`, not the copy registered here.
    return m_system->xSleep(m_system, microseconds);
}

int VfsShim::open(sqlite3_vfs *vfs, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
{
    VfsShim *shim = reinterpret_cast<Vfs *>(vfs)->shim;
    File &ours = fileOf(file);
    // SQLite calls xClose after a failed opening too if the methods are set, so they stay null
    // until there is a system file to close.
    ours.base.pMethods = nullptr;
    ours.real = reinterpret_cast<sqlite3_file *>(&ours + 1);
    std::memset(ours.real, 0, size_t(shim->m_system->szOsFile));
    ours.shim = shim;
    ours.name = name;
    ours.flags = flags;
    const int rc = shim->m_system->xOpen(shim->m_system, name, ours.real, flags, outFlags);
    // Tested instead of `rc`, since a failed opening may still leave a file that SQLite must close
    // through the table.
    if (ours.real->pMethods) {
        // `kMethods` would call entries that an older table lacks. The file is closed here because
        // SQLite, seeing null methods, will not do it.
        if (ours.real->pMethods->iVersion < 3) {
            ours.real->pMethods->xClose(ours.real);
            return SQLITE_CANTOPEN;
        }
        ours.base.pMethods = &kMethods;
    }
    return rc;
}

int VfsShim::sleepOf(sqlite3_vfs *vfs, int microseconds)
{
    return reinterpret_cast<Vfs *>(vfs)->shim->sleep(microseconds);
}

} // namespace Db
