/*
 * Manages the autostart entry and two stored preferences, starting hidden and minimizing to the
 * tray on close. The constructor loads all three and decides once whether this launch stays
 * hidden. Each setter writes to its store first and changes memory, signals and the status text
 * according to the outcome. Whether autostart is on is read from the entry itself and not from a
 * preference. The entry's command includes the hidden option, so changing startHidden must also
 * rewrite an existing entry.
 */
#include "startupmanager.h"

#include "platform/autostart.h"
#include "platform/settingsstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

const QString kEntryName = QStringLiteral("Velmora");
const QString kStartHiddenOption = QStringLiteral("--start-hidden");
const QString kGroup = QStringLiteral("BackgroundExecution");

QString executablePath()
{
    return QCoreApplication::applicationFilePath();
}

} // namespace

// QCoreApplication::arguments() needs an application object; without one the list is empty and the
// launch counts as not hidden.
StartupManager::StartupManager(bool trayAvailable, QObject *parent)
    : StartupManager(trayAvailable, QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList(),
                     parent)
{
}

StartupManager::StartupManager(bool trayAvailable, const QStringList &arguments, QObject *parent)
    : QObject(parent), m_trayAvailable(trayAvailable)
{
    m_supported = Platform::AutostartStore::instance()->supported();
    {
        auto settings = Platform::openUserSettings();
        settings->beginGroup(kGroup);
        m_startHidden = Platform::readBool(*settings, QStringLiteral("startHidden"), false);
        m_minimizeToTrayOnClose = Platform::readBool(*settings, QStringLiteral("minimizeToTrayOnClose"), true);
    }
    m_autoStartEnabled = m_supported && isAutoStartRegistered();
    // All five conditions must hold. The option alone is not enough: without a tray a hidden
    // window could not be brought back from there, and with autostart or the preference off a
    // leftover option is ignored. The setters below do not change this value.
    m_startHiddenForCurrentLaunch =
        m_supported && m_trayAvailable && m_autoStartEnabled && m_startHidden && arguments.contains(kStartHiddenOption);

    if (!m_supported)
        setStatusMessage(QStringLiteral(
            "شروع خودکار ورود به ویندوز در این سیستم‌عامل پشتیبانی نمی‌شود."));
    else if (m_trayAvailable || !m_startHidden)
        setStatusMessage(m_autoStartEnabled ? QStringLiteral("اجرای خودکار با ورود به ویندوز فعال است.")
                                            : QStringLiteral("اجرای خودکار با ورود به ویندوز غیرفعال است."));
    else
        setStatusMessage(QStringLiteral("ناحیه اعلان ویندوز در دسترس نیست؛ برنامه برای جلوگیری از "
                                        "پنهان ماندن، عادی باز می‌شود."));
}

QString StartupManager::autoStartCommand() const
{
    // The quotes keep a path with spaces together as one argument: C:/Program Files/App/app.exe is
    // written with backslashes inside quotes, and the option follows outside them.
    QString command = QLatin1Char('"') + QDir::toNativeSeparators(executablePath()) + QLatin1Char('"');
    if (m_startHidden)
        command += QLatin1Char(' ') + kStartHiddenOption;
    return command;
}

bool StartupManager::isAutoStartRegistered() const
{
    // A missing entry and a blank one both count as off; any other text counts as on, whatever
    // command it holds.
    return !Platform::AutostartStore::instance()->value(kEntryName).trimmed().isEmpty();
}

// error must not be null; it is written only when the result is false.
bool StartupManager::applyAutoStartEntry(bool enable, QString *error)
{
    auto *store = Platform::AutostartStore::instance();
    bool written = false;
    if (enable) {
        const QString path = executablePath();
        if (path.isEmpty() || !QFileInfo::exists(path)) {
            *error = QStringLiteral("مسیر فایل اجرایی Velmora معتبر نیست.");
            return false;
        }
        written = store->setValue(kEntryName, autoStartCommand());
    } else {
        written = store->remove(kEntryName);
    }
    if (!written) {
        *error = QStringLiteral("ثبت تنظیم شروع خودکار در رجیستری ویندوز ناموفق بود. دسترسی حساب "
                                "ویندوز را بررسی کنید.");
        return false;
    }
    // A reported write is not taken as proof: the entry is read back and must be present after
    // enabling and absent after removal.
    if (isAutoStartRegistered() != enable) {
        *error = QStringLiteral("ویندوز تغییر شروع خودکار را تأیید نکرد.");
        return false;
    }
    return true;
}

bool StartupManager::savePreference(const QString &key, bool value)
{
    auto settings = Platform::openUserSettings();
    // The full path "BackgroundExecution/startHidden" reaches the same key that the constructor
    // reads through beginGroup().
    if (!Platform::writeSetting(*settings, kGroup + QLatin1Char('/') + key, value)) {
        qWarning().noquote() << "[StartupManager] Failed to persist preference" << key;
        return false;
    }
    return true;
}

void StartupManager::setStatusMessage(const QString &message)
{
    // Setting the same text again sends no signal.
    if (message == m_statusMessage)
        return;
    m_statusMessage = message;
    emit statusMessageChanged();
}

bool StartupManager::setAutoStartEnabled(bool enabled)
{
    if (!m_supported) {
        setStatusMessage(QStringLiteral("شروع خودکار ورود به ویندوز فقط در ویندوز قابل تنظیم است."));
        return false;
    }
    QString error;
    // There is no early return for an unchanged value, so enabling again rewrites the entry with
    // the present executable path and option.
    if (applyAutoStartEntry(enabled, &error)) {
        if (m_autoStartEnabled != enabled) {
            m_autoStartEnabled = enabled;
            emit autoStartEnabledChanged();
        }
        setStatusMessage(enabled ? QStringLiteral("Velmora برای اجرای خودکار هنگام ورود به حساب ویندوز ثبت شد.")
                                 : QStringLiteral("اجرای خودکار Velmora هنگام ورود به ویندوز غیرفعال شد."));
        return true;
    }
    // After a failure the store decides what is true. The signal goes out even if the value stayed
    // the same, so that a control which has already flipped reads the real state again.
    m_autoStartEnabled = isAutoStartRegistered();
    emit autoStartEnabledChanged();
    setStatusMessage(error);
    return false;
}

bool StartupManager::setStartHidden(bool enabled)
{
    if (enabled == m_startHidden)
        return true;
    if (!savePreference(QStringLiteral("startHidden"), enabled)) {
        setStatusMessage(QStringLiteral("ذخیره تنظیم شروع مخفی ناموفق بود. دسترسی نوشتن تنظیمات "
                                        "برنامه را بررسی کنید."));
        return false;
    }
    const bool previous = m_startHidden;
    // Set before the entry is written, because autoStartCommand() reads this member to decide on
    // the option.
    m_startHidden = enabled;
    // With autostart off there is no entry to update; the option is added when autostart is next
    // enabled.
    if (m_autoStartEnabled) {
        QString error;
        if (!applyAutoStartEntry(true, &error)) {
            // Memory and the stored preference both return to the old value, and the signal lets
            // listeners drop the refused one.
            m_startHidden = previous;
            savePreference(QStringLiteral("startHidden"), previous);
            emit startHiddenChanged();
            setStatusMessage(error);
            return false;
        }
    }
    emit startHiddenChanged();
    setStatusMessage(enabled ? QStringLiteral("شروع مخفی در ناحیه اعلان برای اجرای خودکار فعال شد.")
                             : QStringLiteral("شروع خودکار در حالت نمایش پنجره انجام خواهد شد."));
    return true;
}

bool StartupManager::setMinimizeToTrayOnClose(bool enabled)
{
    if (enabled == m_minimizeToTrayOnClose)
        return true;
    if (!savePreference(QStringLiteral("minimizeToTrayOnClose"), enabled)) {
        setStatusMessage(QStringLiteral("ذخیره تنظیم بستن پنجره ناموفق بود. دسترسی نوشتن تنظیمات "
                                        "برنامه را بررسی کنید."));
        return false;
    }
    // Needs no change to the autostart entry, whose command does not depend on this preference.
    m_minimizeToTrayOnClose = enabled;
    emit minimizeToTrayOnCloseChanged();
    setStatusMessage(
        enabled
            ? QStringLiteral("با بستن پنجره، Velmora در ناحیه اعلان باقی می‌ماند.")
            : QStringLiteral(
                  "با بستن پنجره، تأیید خروج کامل نمایش داده می‌شود."));
    return true;
}
