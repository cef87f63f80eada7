/*
 * Locates, protects, checks and writes the per-user settings file, leaving the keys themselves to
 * QSettings. checkUserSettings reads the raw bytes first and makes a store only once
 * isSettingsText has accepted them, so it has to run before openUserSettings gives a store to a
 * reader. Nothing is cached between calls: the path is worked out anew, and the modes of folder
 * and file are set again at each opening and before each writeSetting to that path.
 */
#include "settingsstore.h"

#include "base/clock.h"
#include "settingsformat.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <cstring>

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
    // The results of mkpath and mkdir are not used; a fresh QFileInfo decides, since info may hold
    // its answer from before the creation. A folder made meanwhile by another process passes, a
    // file at that path does not.
    return QFileInfo(folder).isDir() && QFile::setPermissions(folder, kOwnerFolder);
}

// Both limits are inclusive and the text is trimmed: for 1 to 168, " 24 " fits, while "169",
// "12.5" and an empty value do not.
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

bool isSpace(char c)
{
    // A carriage return counts, so that lines ending in CRLF pass as blank or as a group.
    return c == ' ' || c == '\t' || c == '\r';
}

} // namespace

bool isSettingsText(const QByteArray &bytes)
{
    QByteArrayView data(bytes);
    // Left in place, the byte order mark would hide a "[" that opens the first line.
    if (data.startsWith("\xEF\xBB\xBF"))
        data = data.sliced(3);
    if (!data.isValidUtf8())
        return false;
    const char *d = data.data();
    const qsizetype size = data.size();
    // With <= an empty file still gets one pass, as a blank line, and is accepted;
    // restrictUserSettings creates just such a file.
    for (qsizetype start = 0; start <= size;) {
        qsizetype end = start;
        bool hasEquals = false;
        for (; end < size && d[end] != '\n'; ++end) {
            // Unsigned, because the bytes of non-ASCII text could be negative as char and would
            // count as control characters.
            const auto c = static_cast<unsigned char>(d[end]);
            if (c < 0x20 && c != '\r' && c != '\t')
                return false;
            hasEquals = hasEquals || c == '=';
        }
        qsizetype i = start;
        while (i < end && isSpace(d[i]))
            ++i;
        // The end is tested first, so that d[i] is read only inside the line. "=5" fails here;
        // "[A]" has no "=" and goes on to the bracket test.
        bool ok = i == end || d[i] == ';' || d[i] == '#' || (d[i] != '=' && hasEquals);
        if (!ok && d[i] == '[') {
            const char *close = static_cast<const char *>(std::memchr(d + i, ']', size_t(end - i)));
            ok = close != nullptr && std::all_of(close + 1, d + end, isSpace);
        }
        if (!ok)
            return false;
        start = end + 1;
    }
    return true;
}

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
    // Only modes count: a file that is still missing leaves ok as the folder set it.
    if (!ok)
        qWarning().noquote() << "[settings] Could not restrict the settings file to its owner:" << path;
    return ok;
}

std::unique_ptr<QSettings> openUserSettings()
{
    restrictUserSettings(false);
    return std::make_unique<QSettings>(userSettingsPath(), settingsFormat());
}

bool syncSettings(QSettings &settings)
{
    settings.sync();
    // status() holds the first error the object met, so false can stem from an earlier call.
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
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        check.readable = false;
        check.reason =
            QStringLiteral("به جای فایل تنظیمات، پوشه‌ای با همین نام هست.");
        qWarning().noquote() << "[settings] Something that is no file stands where the settings file belongs:" << path;
        return check;
    }
    if (!info.exists())
        return check;
    if (!file.open(QIODevice::ReadOnly)) {
        check.readable = false;
        check.reason = !info.isReadable()
                           ? QStringLiteral("این کاربر اجازه خواندن فایل تنظیمات را ندارد.")
                           : QStringLiteral("فایل تنظیمات باز نمی‌شود: ") + file.errorString();
        qWarning().noquote() << "[settings] The settings file cannot be opened:" << path << file.errorString();
        return check;
    }
    if (!isSettingsText(file.readAll())) {
        file.close();
        check.readable = false;
        check.reason = QStringLiteral("فایل، تنظیمات Velmora نیست یا خراب شده است.");
        // QFile::rename does not replace an existing file: if this name is taken, asidePath stays
        // empty and checkSettingsFile ends the start.
        const QString aside =
            path + Clock::system()->nowUtc().toString(QStringLiteral("'.unreadable-'yyyyMMdd-HHmmss-zzz"));
        if (QFile::rename(path, aside)) {
            check.asidePath = aside;
            QFile::setPermissions(aside, kOwnerFile);
        }
        qWarning().noquote() << "[settings] The settings file is unreadable; moved aside:"
                             << (check.asidePath.isEmpty() ? QStringLiteral("(it could not be moved)") : aside);
        return check;
    }
    file.close();
    QSettings settings(path, settingsFormat());
    for (const SettingBound &bound : bounds) {
        // Without contains(), an absent key would read as empty text, fail fits() and be reported
        // as dropped.
        if (settings.contains(bound.key) && !fits(settings.value(bound.key), bound)) {
            settings.remove(bound.key);
            check.droppedKeys << bound.key;
        }
    }
    if (!check.droppedKeys.isEmpty()) {
        // Written only after a removal, so a file whose values all fit is not rewritten here.
        syncSettings(settings);
        qWarning().noquote() << "[settings] Values out of their bounds were dropped:" << check.droppedKeys.join(", ");
    }
    return check;
}

bool writeSetting(QSettings &settings, const QString &key, const QVariant &value)
{
    // A store on another file is written without touching the user's folder or modes.
    if (settings.fileName() == userSettingsPath())
        restrictUserSettings(true);
    settings.setValue(key, value);
    return syncSettings(settings);
}

} // namespace Platform
