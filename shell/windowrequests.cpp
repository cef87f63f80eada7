#include "windowrequests.h"

#include <QMetaObject>

void WindowRequests::setBackgroundTrayEnabled(bool enabled)
{
    if (m_backgroundTrayEnabled == enabled)
        return;
    m_backgroundTrayEnabled = enabled;
    emit backgroundTrayEnabledChanged();
}

void WindowRequests::requestShow()
{
    QMetaObject::invokeMethod(this, &WindowRequests::showRequested, Qt::QueuedConnection);
}

void WindowRequests::requestExit()
{
    QMetaObject::invokeMethod(this, &WindowRequests::exitRequested, Qt::QueuedConnection);
}
