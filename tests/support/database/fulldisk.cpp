#include "fulldisk.h"

#include <csignal>
#include <cstring>
#include <sqlite3.h>
#include <unistd.h>

namespace {

struct ShimFile
{
    sqlite3_file base;
    sqlite3_file *real;
    bool limited;
};

sqlite3_vfs *g_real = nullptr;
sqlite3_vfs g_shim{};
sqlite3_io_methods g_methods{};
QByteArray g_namePart;
sqlite3_int64 g_limit = 0;
int g_refused = 0;
FullDisk::Reaction g_reaction = FullDisk::Reaction::RefuseWrite;

void endProcess()
{
    ::kill(::getpid(), SIGKILL);
}

sqlite3_file *real(sqlite3_file *file)
{
    return reinterpret_cast<ShimFile *>(file)->real;
}

int shimClose(sqlite3_file *file)
{
    return real(file)->pMethods->xClose(real(file));
}
int shimRead(sqlite3_file *file, void *out, int amount, sqlite3_int64 offset)
{
    return real(file)->pMethods->xRead(real(file), out, amount, offset);
}
int shimWrite(sqlite3_file *file, const void *data, int amount, sqlite3_int64 offset)
{
    if (reinterpret_cast<ShimFile *>(file)->limited && g_limit >= 0 && offset + amount > g_limit) {
        if (g_reaction == FullDisk::Reaction::EndProcess)
            endProcess();
        ++g_refused;
        return SQLITE_FULL;
    }
    return real(file)->pMethods->xWrite(real(file), data, amount, offset);
}
int shimTruncate(sqlite3_file *file, sqlite3_int64 size)
{
    return real(file)->pMethods->xTruncate(real(file), size);
}
int shimSync(sqlite3_file *file, int flags)
{
    if (reinterpret_cast<ShimFile *>(file)->limited && g_limit < 0 && g_reaction == FullDisk::Reaction::EndProcess)
        endProcess();
    return real(file)->pMethods->xSync(real(file), flags);
}
int shimFileSize(sqlite3_file *file, sqlite3_int64 *size)
{
    return real(file)->pMethods->xFileSize(real(file), size);
}
int shimLock(sqlite3_file *file, int level)
{
    return real(file)->pMethods->xLock(real(file), level);
}
int shimUnlock(sqlite3_file *file, int level)
{
    return real(file)->pMethods->xUnlock(real(file), level);
}
int shimCheckReservedLock(sqlite3_file *file, int *out)
{
    return real(file)->pMethods->xCheckReservedLock(real(file), out);
}
int shimFileControl(sqlite3_file *file, int op, void *arg)
{
    return real(file)->pMethods->xFileControl(real(file), op, arg);
}
int shimSectorSize(sqlite3_file *file)
{
    return real(file)->pMethods->xSectorSize(real(file));
}
int shimDeviceCharacteristics(sqlite3_file *file)
{
    return real(file)->pMethods->xDeviceCharacteristics(real(file));
}
int shimShmMap(sqlite3_file *file, int region, int size, int extend, void volatile **out)
{
    return real(file)->pMethods->xShmMap(real(file), region, size, extend, out);
}
int shimShmLock(sqlite3_file *file, int offset, int n, int flags)
{
    return real(file)->pMethods->xShmLock(real(file), offset, n, flags);
}
void shimShmBarrier(sqlite3_file *file)
{
    real(file)->pMethods->xShmBarrier(real(file));
}
int shimShmUnmap(sqlite3_file *file, int deleteFlag)
{
    return real(file)->pMethods->xShmUnmap(real(file), deleteFlag);
}
int shimFetch(sqlite3_file *file, sqlite3_int64 offset, int amount, void **out)
{
    return real(file)->pMethods->xFetch(real(file), offset, amount, out);
}
int shimUnfetch(sqlite3_file *file, sqlite3_int64 offset, void *page)
{
    return real(file)->pMethods->xUnfetch(real(file), offset, page);
}

int shimOpen(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
{
    auto *shim = reinterpret_cast<ShimFile *>(file);
    shim->real = reinterpret_cast<sqlite3_file *>(shim + 1);
    shim->limited = name && std::strstr(name, g_namePart.constData()) != nullptr;
    shim->base.pMethods = nullptr;
    const int rc = g_real->xOpen(g_real, name, shim->real, flags, outFlags);
    if (shim->real->pMethods) {
        // The version of the wrapped methods, so that SQLite asks for no more than they have.
        g_methods.iVersion = shim->real->pMethods->iVersion;
        shim->base.pMethods = &g_methods;
    }
    return rc;
}

} // namespace

FullDisk::FullDisk(const QByteArray &namePart, qint64 bytes, Reaction reaction)
{
    g_reaction = reaction;
    g_real = sqlite3_vfs_find(nullptr);
    if (!g_real)
        return;
    g_namePart = namePart;
    g_limit = bytes;
    g_refused = 0;
    g_methods = {3,
                 shimClose,
                 shimRead,
                 shimWrite,
                 shimTruncate,
                 shimSync,
                 shimFileSize,
                 shimLock,
                 shimUnlock,
                 shimCheckReservedLock,
                 shimFileControl,
                 shimSectorSize,
                 shimDeviceCharacteristics,
                 shimShmMap,
                 shimShmLock,
                 shimShmBarrier,
                 shimShmUnmap,
                 shimFetch,
                 shimUnfetch};
    g_shim = *g_real;
    g_shim.zName = "korvane-full-disk";
    g_shim.pNext = nullptr;
    g_shim.szOsFile = int(sizeof(ShimFile)) + g_real->szOsFile;
    g_shim.xOpen = shimOpen;
    m_active = sqlite3_vfs_register(&g_shim, 1) == SQLITE_OK;
}

FullDisk::~FullDisk()
{
    if (m_active)
        sqlite3_vfs_unregister(&g_shim);
    if (g_real)
        sqlite3_vfs_register(g_real, 1);
}

int FullDisk::refusedWrites()
{
    return g_refused;
}
