#include "windowrequests.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cmath>

void WindowRequests::setBackgroundTrayEnabled(bool enabled)
{
    if (m_backgroundTrayEnabled == enabled)
        return;
    m_backgroundTrayEnabled = enabled;
    emit backgroundTrayEnabledChanged();
}

void WindowRequests::setServicesReady(bool ready)
{
    if (m_servicesReady == ready)
        return;
    m_servicesReady = ready;
    emit servicesReadyChanged();
}

void WindowRequests::needServices()
{
    if (!m_servicesReady && m_servicesHandler)
        m_servicesHandler();
}

void WindowRequests::requestShow()
{
    QMetaObject::invokeMethod(this, &WindowRequests::showRequested, Qt::QueuedConnection);
}

void WindowRequests::requestExit()
{
    QMetaObject::invokeMethod(this, &WindowRequests::exitRequested, Qt::QueuedConnection);
}

void WindowRequests::quit()
{
    if (m_quitHandler)
        m_quitHandler();
    else
        QCoreApplication::quit();
}

namespace {

// The largest window size that the screen's area holds in device pixels. The area is in the
// window's units, rounded from device pixels at a fractional scale: 1600x1000 pixels at 1.5
// read as 1067x667, which would make a window of 1601x1001 pixels. At such a scale the size
// is the largest whose pixels lie within the smallest screen that rounds to the area; at a
// whole scale the area is exact.
QSize deviceFittingSize(const QSize &area, qreal scale)
{
    if (scale <= 0 || qFuzzyCompare(scale, std::round(scale)))
        return area;
    const auto side = [scale](int units) {
        const qreal fewestPixels = std::ceil((units - 0.5) * scale);
        return std::max(1, int(std::ceil((fewestPixels + 0.5) / scale)) - 1);
    };
    return QSize(side(area.width()), side(area.height()));
}

} // namespace

QSize WindowRequests::fitToScreen(QWindow *window) const
{
    if (!window)
        return {};
    const QRect wanted = window->geometry();
    QScreen *screen = QGuiApplication::screenAt(wanted.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    if (available.isEmpty())
        return {};
    const QRect area(available.topLeft(), deviceFittingSize(available.size(), screen->devicePixelRatio()));
    window->setMinimumSize(window->minimumSize().boundedTo(area.size()));
    QRect fitted(wanted.topLeft(), wanted.size().boundedTo(area.size()));
    fitted.moveLeft(std::clamp(fitted.left(), area.left(), area.left() + area.width() - fitted.width()));
    fitted.moveTop(std::clamp(fitted.top(), area.top(), area.top() + area.height() - fitted.height()));
    if (fitted != wanted)
        window->setGeometry(fitted);
    return fitted.size() != wanted.size() ? fitted.size() : QSize();
}
