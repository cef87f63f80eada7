#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>
#include <memory>

namespace Platform {

// The per-user settings store of organisation and application "Korvane" (an INI file
// in the user's configuration folder here).
std::unique_ptr<QSettings> openUserSettings();
QString userSettingsPath();

// Writes one key and synchronises; false when the store reports an error afterwards.
bool writeSetting(QSettings &settings, const QString &key, const QVariant &value);

// Synchronises; false when the store reports an error.
bool syncSettings(QSettings &settings);

} // namespace Platform
