/*
 * Turns an account's notification into a tray message, dropping quick repeats and filling in fixed
 * texts for an empty title or body.
 */
#include "traynotifications.h"

#include "base/clock.h"
#include "platform/traynotifier.h"

TrayNotifications::TrayNotifications(Platform::TrayNotifier *notifier, const Clock *clock)
    : m_notifier(notifier), m_clock(clock)
{
}

void TrayNotifications::show(qint64 accountId, const QString &title, const QString &body)
{
    const QString key = QStringLiteral("%1|%2|%3").arg(accountId).arg(title, body);
    const qint64 now = m_clock->nowSecs();
    const qint64 last = m_lastShown.value(key, 0);
    // A dropped repeat does not renew the time: shown at 100, dropped at 107, shown again at 108.
    if (last > 0 && now - last < 8)
        return;
    m_lastShown.insert(key, now);

    QString text = body.simplified();
    // 220 characters pass whole; 221 become 217 plus three dots, again 220.
    if (text.size() >= 221)
        text = text.left(217) + QStringLiteral("...");
    if (text.isEmpty())
        text = QStringLiteral("پیام جدید دریافت شد.");
    const QString heading = title.isEmpty() ? QStringLiteral("پیام جدید روبیکا") : title;
    if (m_notifier)
        m_notifier->showInformation(heading, text, 7000);
}
