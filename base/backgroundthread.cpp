#include "backgroundthread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace BackgroundThread {

void yieldToTheWindowThread()
{
    thread_local bool lowered = false;
    if (std::exchange(lowered, true))
        return;
    // Linux keeps the nice value per thread.
    setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 10);
}

} // namespace BackgroundThread
