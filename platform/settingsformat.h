#pragma once

// The file is read and written in `Platform::settingsFormat()` (`platform/settingsformat.cpp`): the
// INI text of Qt's `IniFormat` (sections, key and value escapes, quoting, lists, the `@Type(...)`
// forms), a whole run of a value at a time instead of a character at a time, so that the grouped
// member history's presets and undo history (tens of MiB of JSON) save and open in a fraction of
// the time; either format reads what the other wrote (`tst_settingsformat`). The window's
// `AppSettings` uses it as the default format.

#include <QByteArray>
#include <QIODevice>
#include <QSettings>

namespace Platform {

// The format of the per-user settings file: the INI text Qt's own IniFormat reads and writes
// (the same sections, key escapes, value escapes, quoting, lists and "@Type(...)" forms), so
// that a file written by either opens in the other. Qt's store encodes a value one character
// at a time and decodes it between every pair of escapes; the grouped member history keeps
// presets and undo history of tens of MiB there (JSON, a quote escaped every few characters),
// which took seconds to save and half a second to open. This one converts whole runs.
// Registered once; the store keeps writing through a save file, replaced only when complete.
QSettings::Format settingsFormat();

// The format's two halves, for tests that compare them with Qt's IniFormat.
bool readSettingsText(QIODevice &device, QSettings::SettingsMap &map);
bool writeSettingsText(QIODevice &device, const QSettings::SettingsMap &map);

} // namespace Platform
