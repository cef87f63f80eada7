/*
 * Shows a balloon on the given tray icon, or silently drops it without a visible icon.
 */
#include "traynotifier.h"

#include <QSystemTrayIcon>

namespace Platform {

void SystemTrayNotifier::showInformation(const QString &title, const QString &body, int durationMs)
{
    if (m_icon && m_icon->isVisible())
        m_icon->showMessage(title, body, QSystemTrayIcon::Information, durationMs);
}

} // namespace Platform
