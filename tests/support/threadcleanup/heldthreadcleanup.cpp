// Preloaded into a program under test: the clean-up libcrypto runs as a thread other than the
// main one ends (the destructor of its thread-local state) is held until the program is past
// its exit handlers, OpenSSL's own among them, and runs then, while the main thread waits for
// it. That is where the end of a thread waited for only through Qt (Qt's HTTP thread) can fall
// at the process's exit. Each hold is written to the error output. The exit waits first for
// every thread that still has that state to come to its clean-up: a thread that Qt already
// reported ended may otherwise still be on its way there when the process goes, on a loaded
// machine, and its clean-up would never run.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using Destructor = void (*)(void *);

Destructor cryptoDestructor = nullptr;
pthread_key_t cryptoKey;
std::atomic<bool> cryptoKeyMade{false};
// Threads other than the main one whose libcrypto state is set and not yet at its clean-up.
std::atomic<int> withState{0};
thread_local bool hasState = false;
std::atomic<int> held{0};
std::atomic<bool> released{false};
std::atomic<int> ran{0};
pid_t mainThread = 0;
// Bounds a wait on the other thread, so that a thread that never comes cannot hang the program.
constexpr long kTurns = 2'000'000'000L;

void heldDestructor(void *value)
{
    if (syscall(SYS_gettid) == mainThread) {
        cryptoDestructor(value);
        return;
    }
    char name[32] = "";
    pthread_getname_np(pthread_self(), name, sizeof name);
    std::fprintf(stderr, "[held thread clean-up] held on thread '%s'\n", name);
    held.fetch_add(1);
    if (hasState) {
        hasState = false;
        withState.fetch_sub(1);
    }
    for (long i = 0; i < kTurns && !released.load(); ++i)
        sched_yield();
    cryptoDestructor(value);
    ran.fetch_add(1);
}

// Registered before libcrypto registers its own exit handler, so it runs after it.
void releaseAfterExitHandlers()
{
    for (long i = 0; i < kTurns && withState.load() > 0; ++i)
        sched_yield();
    released.store(true);
    const int waiting = held.load();
    for (long i = 0; i < kTurns && ran.load() < waiting; ++i)
        sched_yield();
}

__attribute__((constructor)) void start()
{
    mainThread = pid_t(syscall(SYS_gettid));
    std::atexit(releaseAfterExitHandlers);
}

} // namespace

extern "C" int pthread_key_create(pthread_key_t *key, Destructor destructor)
{
    using Create = int (*)(pthread_key_t *, Destructor);
    static const Create real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_key_create"));
    Dl_info info;
    if (destructor && !cryptoDestructor && dladdr(reinterpret_cast<void *>(destructor), &info) && info.dli_fname &&
        std::strstr(info.dli_fname, "libcrypto")) {
        cryptoDestructor = destructor;
        const int made = real(key, heldDestructor);
        if (made == 0) {
            cryptoKey = *key;
            cryptoKeyMade.store(true);
        }
        return made;
    }
    return real(key, destructor);
}

// libcrypto sets its thread state as a thread first needs it and clears it as the thread hands
// it back by itself.
extern "C" int pthread_setspecific(pthread_key_t key, const void *value)
{
    using Set = int (*)(pthread_key_t, const void *);
    static const Set real = reinterpret_cast<Set>(dlsym(RTLD_NEXT, "pthread_setspecific"));
    if (cryptoKeyMade.load() && key == cryptoKey && syscall(SYS_gettid) != mainThread &&
        (value != nullptr) != hasState) {
        hasState = value != nullptr;
        withState.fetch_add(hasState ? 1 : -1);
    }
    return real(key, value);
}
