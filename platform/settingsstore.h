#pragma once

// - Settings live in `~/.config/Korvane/Korvane.conf` (groups `BackgroundExecution`,
//   `Korvane/Appearance`, `Security/LocalAccount`). The folder is kept at mode 0700 and the file at
//   0600 (they hold the password and recovery-code hashes), also when an older run left them open;
//   `Platform::restrictUserSettings()` runs at start (which creates a missing file with the owner's
//   mode), whenever the store is opened (for what exists) and before `writeSetting`'s first write.
// - Before anything reads it the start checks the settings file (`Platform::checkUserSettings`): a
//   file that is no settings file (not UTF-8, control bytes, lines that are neither groups nor
//   keys) is renamed to `Korvane.conf.unreadable-<time>` and the operator is told so in a window
//   ("startupNotice"); the program goes on with a new file. A folder in the file's place, or a file
//   the user may not read, is left where it is and stops the start with a window that names that
//   cause ("startupFailure"). Values outside their bounds (window size and place, the switches,
//   which must be `true` or `false`, the report interval) are dropped, so that their defaults
//   apply.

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

// A boolean as this program writes it (true or false, also as 1 or 0); anything else stored
// under the key reads as defaultValue.
bool readBool(const QSettings &settings, const QString &key, bool defaultValue);

// What a stored value may be: a boolean, or a whole number from minimum to maximum.
struct SettingBound
{
    QString key;
    bool boolean = false;
    qint64 minimum = 0;
    qint64 maximum = 0;
};

// What the start found of the settings file before anything read it.
struct SettingsCheck
{
    // False when the file was no settings file of this program (binary data, text that is
    // not UTF-8, lines that are neither a group nor a key): it was moved aside.
    bool readable = true;
    QString asidePath; // where the unreadable file went; empty when it could not be moved
    // Why it is unreadable, in Persian for the operator. A folder in the file's place, or a
    // file the user may not read, is left where it is (asidePath empty): it is no damaged file,
    // and the operator can put it right.
    QString reason;
    QStringList droppedKeys; // values outside their bounds, removed so that defaults apply
};

// Whether bytes are a settings file as the store writes it: UTF-8 text without control
// characters but tab and line ends, every line blank, a group ("[...]" and nothing after it),
// a comment (";" or "#") or a key with its value (a line holding "=" that does not begin with
// it). The store itself reads any bytes as keys of some kind and then writes them back.
bool isSettingsText(const QByteArray &bytes);

// Checks the settings file before the first read: an unreadable file is moved aside under a
// time-stamped name (kept for the operator, never rewritten), and every value of the given
// keys that does not fit its bound is removed.
SettingsCheck checkUserSettings(const QList<SettingBound> &bounds);

} // namespace Platform
