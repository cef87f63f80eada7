/*
 * Blocks reads of matching files at one process-wide gate. The constructor closes the gate and
 * installs the layer, read() waits on the condition variable, and release() opens the gate until a
 * new HeldReads closes it again. As the gate is shared, a second object resets the count, name
 * part and owner of the first.
 */
#include "heldreads.h"

#include "database/vfsshim.h"

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace {

struct Gate
{
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    int waiting = 0;
    QByteArray namePart;
    std::thread::id owner;
};

Gate g_gate;

class HeldReadsShim : public Db::VfsShim
{
public:
    HeldReadsShim() : VfsShim("korvane-held-reads") {}

    int read(File &file, void *buffer, int amount, sqlite3_int64 offset) override
    {
        // The building thread passes: held here, it could not go on to call release().
        if (file.name && std::strstr(file.name, g_gate.namePart.constData()) &&
            std::this_thread::get_id() != g_gate.owner) {
            std::unique_lock<std::mutex> locked(g_gate.mutex);
            ++g_gate.waiting;
            // wait() gives up the mutex while it sleeps, so waiting() and release() can take it.
            // The predicate covers spurious wakes and a gate that is already open.
            g_gate.opened.wait(locked, [] { return g_gate.open; });
            --g_gate.waiting;
        }
        return VfsShim::read(file, buffer, amount, offset);
    }

    // Pages handed out by memory would pass the gate.
    bool mapsPages() const override { return false; }
};

std::unique_ptr<HeldReadsShim> g_shim;

} // namespace

HeldReads::HeldReads(const QByteArray &namePart)
{
    {
        std::lock_guard<std::mutex> locked(g_gate.mutex);
        g_gate.open = false;
        g_gate.waiting = 0;
        g_gate.namePart = namePart;
        g_gate.owner = std::this_thread::get_id();
    }
    // Later objects reuse the layer, since the destructor only uninstalls it.
    if (!g_shim)
        g_shim = std::make_unique<HeldReadsShim>();
    m_active = g_shim->install(true);
}

HeldReads::~HeldReads()
{
    release();
    // The layer stays in memory: a connection of a worker that the test did not wait for may
    // still read through it.
    g_shim->uninstall();
}

int HeldReads::waiting() const
{
    std::lock_guard<std::mutex> locked(g_gate.mutex);
    return g_gate.waiting;
}

void HeldReads::release()
{
    {
        std::lock_guard<std::mutex> locked(g_gate.mutex);
        g_gate.open = true;
    }
    g_gate.opened.notify_all();
}
