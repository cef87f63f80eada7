#include "windowrequests.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>
#include <QWindow>
#include <algorithm>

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

void WindowRequests::fitToScreen(QWindow *window) const
{
    if (!window)
        return;
    const QRect wanted = window->geometry();
    QScreen *screen = QGuiApplication::screenAt(wanted.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    if (area.isEmpty())
        return;
    window->setMinimumSize(window->minimumSize().boundedTo(area.size()));
    QRect fitted(wanted.topLeft(), wanted.size().boundedTo(area.size()));
    fitted.moveLeft(std::clamp(fitted.left(), area.left(), area.left() + area.width() - fitted.width()));
    fitted.moveTop(std::clamp(fitted.top(), area.top(), area.top() + area.height() - fitted.height()));
    if (fitted != wanted)
        window->setGeometry(fitted);
}
