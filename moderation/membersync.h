#pragma once

// Members are looked up one at a time with `getChatMember`, the next one 300 ms
// (`kMemberSyncPumpMs`, through `TimeScale::scaled`) after the previous answer. The members page
// starts a manual sync of a whole group (`syncMembers`, `syncMemberInfo`) or of chosen members
// (`syncSelectedMembers`), and `retryFailedMemberSync` asks again only for members whose lookup
// failed with a time-out, network error or malformed answer; `memberSyncProgress` carries the
// counters. An answer stores names (an empty value never overwrites a stored one), the Rubika
// status with its `membership_status_history` row, the group's creator as its owner (role owner,
// status "Creator"), and the synced stamp; a missing name, username or picture asks for the private
// profile (`getChat`, forgotten after 30 s). Profile images come through `getFile` and the capped
// downloader into the avatars folder of the application-data location, named by a hash of the user
// id and the bytes. Receipt photos of the shop bot are taken out first (their file ids are the shop
// bot's while it waits for them). Tests run a sync of a group against `fake-botapi-server`, which
// serves `getFile` downloads set with `setFile`.

#include "moderation/moderationcontext.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class QTimer;

// The member lookups that keep a group's member records in step with the service: one
// shared queue, pumped one getChatMember at a time, fed by the pipeline and by the manual
// syncs of the members page, whose counters and progress this part keeps too.
class MemberSync : public ModerationPart
{
public:
    static constexpr int kPumpMs = 300;

    explicit MemberSync(ModerationContext &context);

    // Queues a lookup of the member unless one is queued or in flight; true when queued.
    bool enqueue(const QString &chatId, const QString &userId);
    // A lookup's answer arrived (answered: with a member object): counted, the queue goes on.
    void answerArrived(const QString &chatId, const QString &userId, bool answered, const QString &error);

    // A manual sync of every member the database knows for the group.
    void syncMembers(const QString &chatId);
    // Only the listed ids that are known members of the group, each once.
    void syncSelectedMembers(const QString &chatId, const QStringList &userIds);
    // Queues again the members of the last manual sync whose lookup failed retryably.
    void retryFailed();

    // Stops the pump and forgets the queue and the lookups in flight; `reason` is logged when
    // a manual sync was running, and the cleared progress is sent.
    void stop(const QString &reason);
    // Forgets the lookups in flight and the queue (their client is gone).
    void forgetQueue();
    int pumpIntervalMs() const;

    static QString key(const QString &chatId, const QString &userId);
    // Time-outs, network errors and malformed answers; not the service's own refusals.
    static bool isRetryableApiError(const QString &error);

private:
    struct Request
    {
        QString chatId;
        QString userId;
    };

    void pump();
    void startManualSync(const QString &chatId, const QStringList &userIds);
    // Sets the total to the members just queued; when there are any the sync becomes active,
    // its progress is sent and startText (with %1 the number queued) logged.
    bool activateManualSync(const QString &startText);
    // Counts one answer of the running manual sync and ends the sync after its last member.
    void countManualSyncAnswer(const QString &key, bool succeeded, const QString &error);
    void clearManualSync();
    void emitProgress();

    QList<Request> m_queue;
    QSet<QString> m_queued;
    QSet<QString> m_inFlight;
    QTimer *m_timer = nullptr;
    QString m_manualChatId;
    QSet<QString> m_manualPending;
    QSet<QString> m_manualRetryable;
    struct
    {
        int queued = 0;
        int total = 0;
        int completed = 0;
        int succeeded = 0;
        int failed = 0;
        bool active = false;
    } m_counters;
};
