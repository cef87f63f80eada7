#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>
#include <memory>

namespace Platform {

// The per-user settings store of organisation and application "Korvane" (an INI file
// in the user's configuration folder here). Opening it restricts its folder and file to
// the owner first (restrictUserSettings).
std::unique_ptr<QSettings> openUserSettings();
QString userSettingsPath();

// The settings file holds the operator's password and recovery-code hashes: its folder
// becomes 0700 and the file 0600, also when an older run left them open to other users.
// With createMissing (writeSetting's first write), a missing file is created empty with
// mode 0600, so that the store's write (which keeps the mode of the file it replaces) never
// makes a readable one; opening the store creates nothing. False when a mode could not be
// set.
bool restrictUserSettings(bool createMissing);

// Writes one key and synchronises; false when the store reports an error afterwards.
bool writeSetting(QSettings &settings, const QString &key, const QVariant &value);

// Synchronises; false when the store reports an error.
bool syncSettings(QSettings &settings);

} // namespace Platform
