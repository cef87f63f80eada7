#include "settingsstore.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>
#include <algorithm>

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

// Whether bytes are a settings file as the store writes it: UTF-8 text without control
// characters, every line a group, a comment or a key with its value. The store itself reads
// any bytes as keys of some kind and then writes them back.
bool looksLikeSettings(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return false;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 && c != QLatin1Char('\n') && c != QLatin1Char('\r') && c != QLatin1Char('\t'))
            return false;
    }
    static const QRegularExpression line(QStringLiteral("^\\s*(\\[[^\\]]*\\]|[;#].*|[^=\\s][^=]*=.*)?\\s*$"));
    const QStringList lines = text.split(QLatin1Char('\n'));
    return std::all_of(lines.cbegin(), lines.cend(), [](const QString &l) { return line.match(l).hasMatch(); });
}

bool fits(const QVariant &value, const SettingBound &bound)
{
    const QString text = value.toString().trimmed();
    if (bound.boolean)
        return text == QLatin1String("true") || text == QLatin1String("false") || text == QLatin1String("1") ||
               text == QLatin1String("0");
    bool ok = false;
    const qint64 number = text.toLongLong(&ok);
    return ok && number >= bound.minimum && number <= bound.maximum;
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

bool readBool(const QSettings &settings, const QString &key, bool defaultValue)
{
    const QVariant value = settings.value(key);
    if (!value.isValid())
        return defaultValue;
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    const QString text = value.toString().trimmed();
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0"))
        return false;
    qWarning().noquote() << "[settings] Ignored a value that is no boolean:" << key;
    return defaultValue;
}

SettingsCheck checkUserSettings(const QList<SettingBound> &bounds)
{
    SettingsCheck check;
    const QString path = userSettingsPath();
    QFile file(path);
    if (!QFileInfo(path).isFile())
        return check;
    if (!file.open(QIODevice::ReadOnly) || !looksLikeSettings(file.readAll())) {
        file.close();
        check.readable = false;
        const QString aside =
            path + QDateTime::currentDateTimeUtc().toString(QStringLiteral("'.unreadable-'yyyyMMdd-HHmmss-zzz"));
        if (QFile::rename(path, aside)) {
            check.asidePath = aside;
            QFile::setPermissions(aside, kOwnerFile);
        }
        qWarning().noquote() << "[settings] The settings file is unreadable; moved aside:"
                             << (check.asidePath.isEmpty() ? QStringLiteral("(it could not be moved)") : aside);
        return check;
    }
    file.close();
    QSettings settings(path, QSettings::IniFormat);
    for (const SettingBound &bound : bounds) {
        if (settings.contains(bound.key) && !fits(settings.value(bound.key), bound)) {
            settings.remove(bound.key);
            check.droppedKeys << bound.key;
        }
    }
    if (!check.droppedKeys.isEmpty()) {
        syncSettings(settings);
        qWarning().noquote() << "[settings] Values out of their bounds were dropped:" << check.droppedKeys.join(", ");
    }
    return check;
}

bool writeSetting(QSettings &settings, const QString &key, const QVariant &value)
{
    if (settings.fileName() == userSettingsPath())
        restrictUserSettings(true);
    settings.setValue(key, value);
    return syncSettings(settings);
}

} // namespace Platform
