// The shared member lookup queue: one getChatMember at a time, the next one a pump interval
// after the previous answer.

#include "base/clock.h"
#include "botapi/ririrovez.h"
#include "moderation/membersync.h"

#include <QDebug>
#include <QTimer>

MemberSync::MemberSync(ModerationContext &context) : ModerationPart(context)
{
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setInterval(TimeScale::scaled(kPumpMs));
    connect(m_timer, &QTimer::timeout, this, &MemberSync::pump);
}

int MemberSync::pumpIntervalMs() const
{
    return m_timer->interval();
}

QString MemberSync::key(const QString &chatId, const QString &userId)
{
    return chatId + QLatin1Char('\n') + userId;
}

bool MemberSync::enqueue(const QString &chatId, const QString &userId)
{
    const QString chat = chatId.trimmed();
    const QString user = userId.trimmed();
    if (!m_context.api || !ModerationContext::isGroupChatId(chat) || user.isEmpty())
        return false;
    const QString memberKey = key(chat, user);
    if (m_inFlight.contains(memberKey) || m_queued.contains(memberKey))
        return false;
    m_queued.insert(memberKey);
    m_queue.append({chat, user});
    if (!m_timer->isActive() && m_inFlight.isEmpty())
        m_timer->start();
    return true;
}

void MemberSync::pump()
{
    if (!m_context.api || m_queue.isEmpty() || !m_inFlight.isEmpty())
        return;
    const Request request = m_queue.takeFirst();
    const QString memberKey = key(request.chatId, request.userId);
    m_queued.remove(memberKey);
    // Added before the call: the client answers some failures before getChatMember returns.
    m_inFlight.insert(memberKey);
    m_context.api->getChatMember(request.chatId, request.userId);
}

void MemberSync::answerArrived(const QString &chatId, const QString &userId, bool answered, const QString &error)
{
    const QString memberKey = key(chatId, userId);
    m_inFlight.remove(memberKey);
    if (m_manualPending.remove(memberKey))
        countManualSyncAnswer(memberKey, answered, error);
    if (!m_timer->isActive() && !m_queue.isEmpty())
        m_timer->start();
}

void MemberSync::forgetQueue()
{
    m_inFlight.clear();
    m_queued.clear();
    m_queue.clear();
}

void MemberSync::stop(const QString &reason)
{
    m_timer->stop();
    m_queue.clear();
    m_queued.clear();
    if (!m_manualPending.isEmpty())
        emit m_context.logMessage(QStringLiteral("WARN"), reason);
    clearManualSync();
}
