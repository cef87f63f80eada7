#pragma once

// OpenSSL keeps an error queue and random generators for every thread that did TLS or EVP work.
// It does not always free them when such a thread ends while the program runs, so each thread of
// ours that may have done that work hands them back as it ends.

#include <openssl/crypto.h>
#include <utility>

class QObject;
class QThread;

namespace tirsana::security {

// Frees the calling thread's OpenSSL state; OpenSSL makes it again if the thread needs it later.
void releaseThreadState();

// OpenSSL frees all its state from an exit handler of its own, while a thread that did TLS work
// and is waited for only through Qt (Qt's HTTP thread, which a QThread wait sees ended before
// the thread's own clean-up has run) may still be handing back its state: both then free the
// same memory. Called first in main, before anything starts OpenSSL, it leaves OpenSSL's state
// to the end of the process instead.
inline void leaveStateToProcessEnd()
{
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

// Deletes owned, which lives on thread, when the thread's event loop has ended (with whatever it
// left for deletion), and then frees the thread's OpenSSL state, all on that thread.
void deleteAtThreadEnd(QThread *thread, QObject *owned);

// The task as the body of a thread (or a pool task) that frees the thread's OpenSSL state once the
// task has run and what it holds is gone.
template <typename Task> auto releasingThreadState(Task task)
{
    return [task = std::move(task)]() mutable {
        {
            Task running = std::move(task);
            running();
        }
        releaseThreadState();
    };
}

} // namespace tirsana::security
