#pragma once

#include <QObject>
#include <QString>

// The three preferences of background execution: start at logon, start hidden when started
// that way, and stay in the notification area when the window is closed.
class StartupManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool supported READ supported CONSTANT)
    Q_PROPERTY(bool trayAvailable READ trayAvailable CONSTANT)
    Q_PROPERTY(bool autoStartEnabled READ autoStartEnabled NOTIFY autoStartEnabledChanged)
    Q_PROPERTY(bool startHidden READ startHidden NOTIFY startHiddenChanged)
    Q_PROPERTY(bool minimizeToTrayOnClose READ minimizeToTrayOnClose NOTIFY minimizeToTrayOnCloseChanged)
    Q_PROPERTY(bool startHiddenForCurrentLaunch READ startHiddenForCurrentLaunch CONSTANT)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusMessageChanged)

public:
    explicit StartupManager(bool trayAvailable, QObject *parent = nullptr);
    // As above with the command line given (the program passes its own arguments).
    StartupManager(bool trayAvailable, const QStringList &arguments, QObject *parent = nullptr);

    bool supported() const { return m_supported; }
    bool trayAvailable() const { return m_trayAvailable; }
    bool autoStartEnabled() const { return m_autoStartEnabled; }
    bool startHidden() const { return m_startHidden; }
    bool minimizeToTrayOnClose() const { return m_minimizeToTrayOnClose; }
    bool startHiddenForCurrentLaunch() const { return m_startHiddenForCurrentLaunch; }
    QString statusMessage() const { return m_statusMessage; }

    Q_INVOKABLE bool setAutoStartEnabled(bool enabled);
    Q_INVOKABLE bool setStartHidden(bool enabled);
    Q_INVOKABLE bool setMinimizeToTrayOnClose(bool enabled);

    // The quoted program path, with " --start-hidden" while start-hidden is on.
    QString autoStartCommand() const;

signals:
    void autoStartEnabledChanged();
    void startHiddenChanged();
    void minimizeToTrayOnCloseChanged();
    void statusMessageChanged();

private:
    bool isAutoStartRegistered() const;
    bool applyAutoStartEntry(bool enable, QString *error);
    bool savePreference(const QString &key, bool value);
    void setStatusMessage(const QString &message);

    bool m_supported = true;
    bool m_trayAvailable = false;
    bool m_autoStartEnabled = false;
    bool m_startHidden = false;
    bool m_minimizeToTrayOnClose = true;
    bool m_startHiddenForCurrentLaunch = false;
    QString m_statusMessage;
};
