#pragma once

#include <QHash>
#include <QString>

class Clock;
namespace Platform {
class TrayNotifier;
}

// Balloon messages for personal-account notifications: the same account, title and body is
// shown at most once in 8 seconds, and long bodies are shortened.
class TrayNotifications
{
public:
    TrayNotifications(Platform::TrayNotifier *notifier, const Clock *clock);

    void show(qint64 accountId, const QString &title, const QString &body);

private:
    Platform::TrayNotifier *m_notifier;
    const Clock *m_clock;
    QHash<QString, qint64> m_lastShown;
};
