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

#include "database/memberidreads.h"
#include "moderation/moderationcontext.h"

#include <QSet>
#include <QString>
#include <QStringList>

class MemberSyncQueue;

// The manual member syncs of the members page: which members a start or a retry puts into the
// shared lookup queue, the counters of the running sync and its progress.
class MemberSync : public ModerationPart
{
public:
    MemberSync(ModerationContext &context, MemberSyncQueue &queue) : ModerationPart(context), m_queue(queue) {}

    // A lookup's answer arrived (answered: with a member object): counted when it was one of
    // the running sync's.
    void answerArrived(const QString &chatId, const QString &userId, bool answered, const QString &error);

    // A manual sync of every member the database knows for the group. The known members are
    // read on a worker; the sync starts when they arrive, and a failed read starts none.
    void syncMembers(const QString &chatId);
    // Only the listed ids that are known members of the group, each once.
    void syncSelectedMembers(const QString &chatId, const QStringList &userIds);
    // Whether the known members of a requested sync are being read.
    bool readingKnownMembers() const { return m_knownReads.reading(); }
    // Queues again the members of the last manual sync whose lookup failed retryably.
    void retryFailed();

    // Ends the running sync (or the read of a requested one), `reason` logged when one was
    // running, and sends the cleared progress.
    void stop(const QString &reason);

    // The known members being read are of a database that is no longer the handler's: the
    // read is cancelled and the sync it would start never starts.
    void dropKnownMembersRead();

    // Time-outs, network errors and malformed answers; not the service's own refusals.
    static bool isRetryableApiError(const QString &error);

private:
    // Reads the known members of the group once, then starts the sync of userIds (of all the
    // known members when wholeGroup).
    void requestManualSync(const QString &chatId, const QStringList &userIds, bool wholeGroup);
    void startManualSync(const QString &chatId, const QStringList &userIds, const QStringList &known);
    // Sets the total to the members just queued; when there are any the sync becomes active,
    // its progress is sent and startText (with %1 the number queued) logged.
    bool activateManualSync(const QString &startText);
    // Counts one answer of the running manual sync and ends the sync after its last member.
    void countManualSyncAnswer(const QString &key, bool succeeded, const QString &error);
    void clearManualSync();
    void emitProgress();

    MemberSyncQueue &m_queue;
    MemberIdReads m_knownReads;
    QString m_readingChatId;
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
