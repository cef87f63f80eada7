#pragma once

#include "moderation/moderationcontext.h"

#include <QList>
#include <QSet>
#include <QString>

class QTimer;

// The member lookups that keep a group's member records in step with the service: one shared
// queue, fed by the pipeline and by the manual syncs, pumped one getChatMember at a time, the
// next one a pump interval after the previous answer.
class MemberSyncQueue : public ModerationPart
{
public:
    static constexpr int kPumpMs = 300;

    explicit MemberSyncQueue(ModerationContext &context);

    // Queues a lookup of the member unless one is queued or in flight; true when queued.
    bool enqueue(const QString &chatId, const QString &userId);
    // The answer of the member's lookup arrived: the queue goes on.
    void answered(const QString &chatId, const QString &userId);
    // Stops the pump and forgets the queue and the lookups in flight (their client is gone).
    void clear();
    int pumpIntervalMs() const;

    // The key of a member's lookup: chat id, a line break, user id.
    static QString key(const QString &chatId, const QString &userId);

private:
    struct Request
    {
        QString chatId;
        QString userId;
    };

    void pump();

    QList<Request> m_queue;
    QSet<QString> m_queued;
    QSet<QString> m_inFlight;
    QTimer *m_timer = nullptr;
};
