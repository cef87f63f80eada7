#include "pacedreads.h"

#include "vfsshim.h"

#include <QUrl>
#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <sqlite3.h>
#include <thread>
#include <time.h>

namespace Db::PacedReads {

namespace {

constexpr const char *kName = "korvane-paced";
// How often (in reads) the pace is looked at, and the longest sleep between two looks at stop.
constexpr int kReadsPerLook = 16;
constexpr qint64 kLongestSleepNs = 50'000'000;

qint64 wallNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

struct State
{
    double share = 1;
    const std::atomic<bool> *stop = nullptr;
    qint64 wallStart = 0;
    qint64 cpuStart = 0;
    int reads = 0;
};

thread_local State *t_state = nullptr;

// Sleeps until the thread's processor time is within its share of the time since the pace began;
// false once stop is set.
bool keepPace(State &state)
{
    for (;;) {
        if (state.stop->load())
            return false;
        const qint64 due = qint64(double(threadCpuNs() - state.cpuStart) / state.share);
        const qint64 behind = due - (wallNs() - state.wallStart);
        if (behind <= 0)
            return true;
        std::this_thread::sleep_for(std::chrono::nanoseconds(std::min(behind, kLongestSleepNs)));
    }
}

class PacedVfs : public VfsShim
{
public:
    PacedVfs() : VfsShim(kName) {}

    int read(File &file, void *buffer, int amount, sqlite3_int64 offset) override
    {
        if (State *state = t_state) {
            if (++state->reads % kReadsPerLook == 0 ? !keepPace(*state) : state->stop->load())
                return SQLITE_IOERR_READ;
        }
        return VfsShim::read(file, buffer, amount, offset);
    }
    // Every page is read, so that every page waits its turn.
    bool mapsPages() const override { return false; }
};

bool registerOnce()
{
    static PacedVfs vfs;
    static const bool registered = vfs.install(false);
    return registered;
}

} // namespace

QString uriFor(const QString &path)
{
    if (!registerOnce())
        return QString();
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) + QStringLiteral("?vfs=") +
           QString::fromLatin1(kName);
}

Pace::Pace(double share, const std::atomic<bool> &stop)
{
    Q_ASSERT(!t_state);
    auto *state = new State;
    state->share = qBound(0.001, share, 1.0);
    state->stop = &stop;
    state->wallStart = wallNs();
    state->cpuStart = threadCpuNs();
    t_state = state;
}

Pace::~Pace()
{
    delete t_state;
    t_state = nullptr;
}

} // namespace Db::PacedReads
