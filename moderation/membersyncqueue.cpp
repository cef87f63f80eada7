/*
 * Lets one member lookup run at a time: enqueue files a request, the single-shot timer fires pump,
 * pump moves the head from m_queued to m_inFlight and calls the client, and answered frees the
 * slot and rearms the timer.
 */
#include "moderation/membersyncqueue.h"

#include "base/clock.h"
#include "botapi/ririrovez.h"

#include <QDebug>
#include <QTimer>

MemberSyncQueue::MemberSyncQueue(ModerationContext &context) : ModerationPart(context)
{
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setInterval(TimeScale::scaled(kPumpMs));
    connect(m_timer, &QTimer::timeout, this, &MemberSyncQueue::pump);
}

int MemberSyncQueue::pumpIntervalMs() const
{
    return m_timer->interval();
}

QString MemberSyncQueue::key(const QString &chatId, const QString &userId)
{
    return chatId + QLatin1Char('\n') + userId;
}

bool MemberSyncQueue::enqueue(const QString &chatId, const QString &userId)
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
    // With a lookup in flight the timer stays off; answered starts it, which keeps the interval
    // between an answer and the next call.
    if (!m_timer->isActive() && m_inFlight.isEmpty())
        m_timer->start();
    return true;
}

void MemberSyncQueue::pump()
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

void MemberSyncQueue::answered(const QString &chatId, const QString &userId)
{
    // pump sends nothing while m_inFlight holds a key, so a failed lookup has to be reported here
    // too, with the trimmed ids enqueue stored; otherwise the queue waits until clear.
    m_inFlight.remove(key(chatId, userId));
    if (!m_timer->isActive() && !m_queue.isEmpty())
        m_timer->start();
}

void MemberSyncQueue::clear()
{
    m_timer->stop();
    m_inFlight.clear();
    m_queued.clear();
    m_queue.clear();
}
