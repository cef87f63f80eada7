#include "tirsana/security/threadstate.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <openssl/crypto.h>

namespace tirsana::security {

void releaseThreadState()
{
    OPENSSL_thread_stop();
}

void deleteAtThreadEnd(QThread *thread, QObject *owned)
{
    // QThread::finished is emitted on the thread itself, after its event loop. Objects deleted
    // later (a socket's own deleteLater) may still call OpenSSL, so they go first.
    QObject::connect(
        thread, &QThread::finished, thread,
        [owned] {
            delete owned;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            releaseThreadState();
        },
        Qt::DirectConnection);
}

} // namespace tirsana::security
