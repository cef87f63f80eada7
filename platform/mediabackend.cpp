/*
 * Passes the back end choice to Qt through the process environment.
 */
#include "mediabackend.h"

#include <QtGlobal>

namespace Platform {

QByteArray selectMediaBackend()
{
    const QByteArray chosen = qgetenv("QT_MEDIA_BACKEND");
    // A variable set but empty counts as unset.
    if (!chosen.isEmpty())
        return chosen;
    qputenv("QT_MEDIA_BACKEND", kMediaBackend);
    return kMediaBackend;
}

} // namespace Platform
