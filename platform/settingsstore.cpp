#include "settingsstore.h"

namespace Platform {

std::unique_ptr<QSettings> openUserSettings()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("Korvane"), QStringLiteral("Korvane"));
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
