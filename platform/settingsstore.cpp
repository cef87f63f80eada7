#include "settingsstore.h"

#include <QStandardPaths>

namespace Platform {

QString userSettingsPath()
{
    // The same file as the native store of organisation and application "Korvane", named
    // explicitly so that the store follows the configuration folder of the moment.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/Korvane/Korvane.conf");
}

std::unique_ptr<QSettings> openUserSettings()
{
    return std::make_unique<QSettings>(userSettingsPath(), QSettings::IniFormat);
}

bool syncSettings(QSettings &settings)
{
    settings.sync();
    return settings.status() == QSettings::NoError;
}

bool writeSetting(QSettings &settings, const QString &key, const QVariant &value)
{
    settings.setValue(key, value);
    return syncSettings(settings);
}

} // namespace Platform
