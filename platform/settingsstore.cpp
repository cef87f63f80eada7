#include "settingsstore.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace Platform {

namespace {

constexpr QFileDevice::Permissions kOwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kOwnerFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// The folder is made with the owner's mode from the start, its parents as usual.
bool ensurePrivateFolder(const QString &folder)
{
    const QFileInfo info(folder);
    if (!info.exists()) {
        QDir().mkpath(info.absolutePath());
        QDir().mkdir(folder, kOwnerFolder);
    }
    return QFileInfo(folder).isDir() && QFile::setPermissions(folder, kOwnerFolder);
}

} // namespace

QString userSettingsPath()
{
    // The same file as the native store of organisation and application "Korvane", named
    // explicitly so that the store follows the configuration folder of the moment.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Korvane/Korvane.conf");
}

bool restrictUserSettings(bool createMissing)
{
    const QString path = userSettingsPath();
    bool ok = ensurePrivateFolder(QFileInfo(path).absolutePath());
    QFile file(path);
    if (createMissing && !file.exists()) {
        // Created under its final name with the owner's mode; another process creating it
        // meanwhile is no failure (its mode is set below).
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerFile))
            file.close();
    }
    // Only a file: whatever else stands at the path is left for the store to fail on.
    if (QFileInfo(path).isFile())
        ok = QFile::setPermissions(path, kOwnerFile) && ok;
    if (!ok)
        qWarning().noquote() << "[settings] Could not restrict the settings file to its owner:" << path;
    return ok;
}

std::unique_ptr<QSettings> openUserSettings()
{
    restrictUserSettings(false);
    return std::make_unique<QSettings>(userSettingsPath(), QSettings::IniFormat);
}

bool syncSettings(QSettings &settings)
{
    settings.sync();
    return settings.status() == QSettings::NoError;
}

bool writeSetting(QSettings &settings, const QString &key, const QVariant &value)
{
    if (settings.fileName() == userSettingsPath())
        restrictUserSettings(true);
    settings.setValue(key, value);
    return syncSettings(settings);
}

} // namespace Platform
