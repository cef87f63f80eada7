/*
 * Loads the stored appearance once at construction and afterwards changes it only when the new
 * value has been written, so the mode in memory never runs ahead of the settings store.
 */
#include "applicationcontroller.h"

#include "platform/settingsstore.h"

#include <QTimer>

namespace {
const QString kDarkModeKey = QStringLiteral("Korvane/Appearance/darkMode");
}

ApplicationController::ApplicationController(QObject *parent) : QObject(parent)
{
    m_darkMode = Platform::readBool(*Platform::openUserSettings(), kDarkModeKey, false);
}

bool ApplicationController::setDarkMode(bool enabled)
{
    if (enabled == m_darkMode)
        return true;
    auto settings = Platform::openUserSettings();
    if (!Platform::writeSetting(*settings, kDarkModeKey, enabled)) {
        qWarning("[Theme] Could not persist requested appearance; keeping current theme.");
        return false;
    }
    m_darkMode = enabled;
    // Any number of changes in one turn of the event loop end in one signal.
    if (!m_themeChangePending) {
        m_themeChangePending = true;
        QTimer::singleShot(0, this, [this] {
            // Cleared before the signal goes out, so a slot that calls setDarkMode() again
            // schedules a new signal instead of losing it.
            m_themeChangePending = false;
            emit themeChanged();
        });
    }
    return true;
}
