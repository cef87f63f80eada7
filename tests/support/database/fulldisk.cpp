/*
 * Cuts SQLite's writes off at a byte bound through a file layer that a FullDisk object installs.
 * The constructor puts the bound, name part and reaction into globals before installing, and the
 * layer's write() and sync() consult them; calls for other files go straight on to the base layer.
 */
#include "fulldisk.h"

#include "database/vfsshim.h"

#include <csignal>
#include <cstring>
#include <memory>
#include <sqlite3.h>
#include <unistd.h>

namespace {

QByteArray g_namePart;
sqlite3_int64 g_limit = 0;
int g_refused = 0;
FullDisk::Reaction g_reaction = FullDisk::Reaction::RefuseWrite;

// SIGKILL cannot be caught, so no destructor, exit handler or stdio flush runs.
void endProcess()
{
    ::kill(::getpid(), SIGKILL);
}

class FullDiskShim : public Db::VfsShim
{
public:
    FullDiskShim() : VfsShim("korvane-full-disk") {}

    int write(File &file, const void *data, int amount, sqlite3_int64 offset) override
    {
        // The end of the write counts, not its start: with a bound of 4096, 4096 bytes at offset 0
        // pass and one byte at offset 4096 is refused. A negative bound refuses nothing.
        if (limited(file) && g_limit >= 0 && offset + amount > g_limit) {
            if (g_reaction == FullDisk::Reaction::EndProcess)
                endProcess();
            ++g_refused;
            return SQLITE_FULL;
        }
        return VfsShim::write(file, data, amount, offset);
    }

    int sync(File &file, int flags) override
    {
        if (limited(file) && g_limit < 0 && g_reaction == FullDisk::Reaction::EndProcess)
            endProcess();
        return VfsShim::sync(file, flags);
    }

private:
    static bool limited(const File &file) { return file.name && std::strstr(file.name, g_namePart.constData()); }
};

std::unique_ptr<FullDiskShim> g_shim;

} // namespace

FullDisk::FullDisk(const QByteArray &namePart, qint64 bytes, Reaction reaction)
{
    g_reaction = reaction;
    g_namePart = namePart;
    g_limit = bytes;
    g_refused = 0;
    g_shim = std::make_unique<FullDiskShim>();
    m_active = g_shim->install(true);
}

FullDisk::~FullDisk()
{
    g_shim.reset();
}

int FullDisk::refusedWrites()
{
    return g_refused;
}
