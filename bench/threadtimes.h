#pragma once

// The kernel's account of the time a benchmark's work took beyond the wall clock: the processor
// time of the whole process (every thread, those already ended included) and, for the thread
// that reads it, its own processor time and its wait for a core while it could run. On a
// shared machine the wait for a core is the load of other programs, not the work measured.

#include <QtGlobal>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace ThreadTimes {

// The processor time of the process so far (user and system, every thread), in milliseconds.
inline double processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// One thread's own processor time and wait for a core, read from /proc/thread-self/schedstat:
// the object reads the thread that made it. Zero where the kernel gives no account.
class OfThisThread
{
public:
    struct Sample
    {
        qint64 cpuNs = 0;
        qint64 waitNs = 0;
    };

    OfThisThread() : m_schedstat(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {}
    ~OfThisThread()
    {
        if (m_schedstat >= 0)
            ::close(m_schedstat);
    }
    OfThisThread(const OfThisThread &) = delete;
    OfThisThread &operator=(const OfThisThread &) = delete;

    Sample sample() const
    {
        Sample s;
        char text[128];
        if (m_schedstat < 0)
            return s;
        const ssize_t n = ::pread(m_schedstat, text, sizeof text - 1, 0);
        if (n <= 0)
            return s;
        text[n] = '\0';
        long long cpu = 0, wait = 0;
        if (std::sscanf(text, "%lld %lld", &cpu, &wait) == 2) {
            s.cpuNs = cpu;
            s.waitNs = wait;
        }
        return s;
    }

private:
    int m_schedstat = -1;
};

} // namespace ThreadTimes
