#pragma once

#include <QString>

class QSystemTrayIcon;

namespace Platform {

// Balloon messages of the notification-area icon.
class TrayNotifier
{
public:
    virtual ~TrayNotifier() = default;
    virtual void showInformation(const QString &title, const QString &body, int durationMs) = 0;
};

// Shows balloons on a notification-area icon of Qt Widgets.
class SystemTrayNotifier : public TrayNotifier
{
public:
    explicit SystemTrayNotifier(QSystemTrayIcon *icon) : m_icon(icon) {}
    void showInformation(const QString &title, const QString &body, int durationMs) override;

private:
    QSystemTrayIcon *m_icon;
};

} // namespace Platform
