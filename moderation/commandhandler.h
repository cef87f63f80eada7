#pragma once

// `CommandHandler` takes every update of `BotEngine` in `onNewUpdate` and answers it exactly once
// through `updateProcessingFinished` (false only when it must be delivered again: no client or
// database, the claim failed, a force-join check did not complete or was cancelled). The class is
// the face (every property, invokable, signal and slot) over parts that each own one concern and
// its state: `ForceJoinCheck` (its own `getChatMember` posts to the client's base address, 12 s
// each), `MessageProtections` (protections, content locks and their recent-message memory),
// `TimedGroupJobs` (60 s daily report, 30 s scheduled messages, 10 s giveaway and quiz expiry),
// `MemberSync` (the lookup queue and manual syncs), `MemberProfiles` (answers, private profiles,
// profile images) and `ModerationById` (the pages' operations and the tracked ban requests). The
// parts are built on a `ModerationContext` (the client, the database, the clock, the senders and
// the parts' signals, relayed by the face) and get their neighbours in their constructors (the
// protections ask `ModerationById` for bans; the force-join check hands a passed update back
// through a callback); the pipeline, XP, welcome, check-in and the commands stay on the face. Time
// enters through `setClock`, every interval through `TimeScale::scaled`. Scheduled messages and
// daily reports are recorded as sent only when the service took the message; one whose answer did
// not come after it went out may be in the group, and moves on like a sent one with a log line
// instead of going out twice. A failed draw is retried quietly. Tests drive updates through the
// real engine into the handler against `fake-botapi-server`; `bench_pipeline [messages]` prints
// p50, p99, p99.9 and the largest time per message, statements per message and the ratio to raw
// SQLite replaying the program's own statements of the same messages (one transaction each, with
// the program's pragmas and checkpoint policy, the hand-over included), with the time spent in
// write-ahead-log checkpoints on the interface thread and in the checkpointer's rounds shown apart,
// and whether the goals hold (p50 within 2.5x and p99 within 2x of raw, no message over 20 ms, no
// checkpoint on the interface thread).
//
// Reads a decision follows fail closed. `Database::groupRow`, `groupSettings`,
// `requiredChannelRows`, `memberStanding` (exemption, ownership, status, role and mute in one
// read), `senderSnapshot`, `messageRecorded` and `warningCount` answer a `Result<T>`
// (`database/result.h`) that tells a failure from "none"; the invokables of the same rows keep
// answering their empty value to the pages. The pipeline makes these reads before it claims a
// message; when one fails (a damaged or changed file, a closed connection) it writes an ERROR line
// naming the read and leaves the update unacknowledged, so the engine delivers it again, at most
// `kMaxDeliveries` times. A message is therefore never let past force-join, a mute or a protection
// because its settings could not be read; while the database stays unreadable, the bot answers
// nothing in that group. A warning count that cannot be read is not announced.

#include "botapi/privatechats.h"
#include "botapi/ririrovez.h"
#include "database/database.h"
#include "moderation/avatardownloads.h"
#include "moderation/banrequests.h"
#include "moderation/contestanswers.h"
#include "moderation/engagement.h"
#include "moderation/forcejoincheck.h"
#include "moderation/memberprofiles.h"
#include "moderation/membersync.h"
#include "moderation/membersyncqueue.h"
#include "moderation/messagepipeline.h"
#include "moderation/messageprotections.h"
#include "moderation/moderationbyid.h"
#include "moderation/moderationcontext.h"
#include "moderation/shophooks.h"
#include "moderation/slashcommands.h"
#include "moderation/timedgroupjobs.h"
#include "moderation/wordcommands.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class Clock;
class QNetworkAccessManager;

// The group-moderation bot. BotEngine hands every update to onNewUpdate; every update is
// answered exactly once through updateProcessingFinished (true: processed or nothing to do;
// false: deliver again). Beside the pipeline the object runs four timed group jobs (daily
// reports, scheduled messages, giveaway draws, quiz expiry).
//
// The class is the face that QML and the engine see, over parts that each own one concern
// and its state (one file pair each), all built on one ModerationContext (moderationcontext.h:
// the client, the database, the clock, the senders and the parts' signals, which the face
// relays as its own) and given their neighbours in their constructors:
//   MessagePipeline     messagepipeline.cpp: one update's path, claim, owner/status, mute, quiz answer
//   ShopHooks           shophooks.cpp: private-chat updates handed to the bound shop's conversation
//   ForceJoinCheck      forcejoincheck.cpp: the required-channel membership check (own posts)
//   MessageProtections  messageprotections.cpp: flood, forward, link, night, suspicious, duplicate, locks
//   Engagement          engagement.cpp: XP, spokesperson, welcome, auto-responses, custom commands, check-in
//   ContestAnswers      contestanswers.cpp: the active giveaway and quiz, joining the giveaway
//   SlashCommands       slashcommands.cpp: the slash commands
//   WordCommands        wordcommands.cpp: the Persian word commands
//   TimedGroupJobs      timedgroupjobs.cpp: daily report, scheduled messages, giveaway and quiz expiry
//   MemberSyncQueue     membersyncqueue.cpp: the shared member lookup queue and its pump
//   MemberSync          membersync.cpp: the manual syncs, their counters and progress
//   MemberProfiles      memberprofiles.cpp: member answers and private profiles stored
//   AvatarDownloads     avatardownloads.cpp: profile images fetched, bounded and kept on disk
//   ModerationById      moderationbyid.cpp: the pages' operations by id
//   BanRequests         banrequests.cpp: ban and unban requests tracked until the Bot API answers
// The face itself keeps the bindings and resets and routes the client's answers (commandhandler.cpp).
//
// Time: every "now" goes through the context's clock (the system one unless setClock is called); every
// timer interval goes through TimeScale::scaled.
class CommandHandler : public QObject
{
    Q_OBJECT
    Q_PROPERTY(RiriroVez *api READ api WRITE setApi NOTIFY apiChanged)
    Q_PROPERTY(Database *db READ db WRITE setDb NOTIFY dbChanged)
    Q_PROPERTY(QObject *shop READ shop WRITE setShop NOTIFY shopChanged)

public:
    static constexpr int kForceJoinTimeoutMs = ForceJoinCheck::kTimeoutMs;
    static constexpr int kMemberSyncPumpMs = MemberSyncQueue::kPumpMs;
    static constexpr int kDailyReportIntervalMs = TimedGroupJobs::kDailyReportIntervalMs;
    static constexpr int kScheduledIntervalMs = TimedGroupJobs::kScheduledIntervalMs;
    static constexpr int kGiveawayIntervalMs = TimedGroupJobs::kGiveawayIntervalMs;
    static constexpr int kQuizIntervalMs = TimedGroupJobs::kQuizIntervalMs;
    static constexpr qint64 kMaxAvatarBytes = AvatarDownloads::kMaxAvatarBytes;
    static constexpr int kAvatarDownloadTimeoutMs = AvatarDownloads::kAvatarDownloadTimeoutMs;
    static constexpr int kMaxRecentDeletions = ModerationById::kMaxRecentDeletions;
    static constexpr int kProfileLookupLifeMs = MemberProfiles::kProfileLookupLifeMs;

    explicit CommandHandler(QObject *parent = nullptr);
    ~CommandHandler() override;

    RiriroVez *api() const { return m_context.api; }
    void setApi(RiriroVez *api);
    Database *db() const { return m_context.db; }
    void setDb(Database *db);
    // The shop service; the private-chat shop hooks stay inactive while none is bound. A shop
    // that offers a private-chat conversation (a PrivateChatSource) opens one for this bot.
    QObject *shop() const { return m_hooks.shop(); }
    void setShop(QObject *shop);

    // Time source of the pipeline and the jobs; tests only. Null restores the system clock.
    void setClock(const Clock *clock) { m_context.setClock(clock); }

    // The key of the per-member memories: chat id, ":", user id.
    static QString chatUserKey(const QString &chatId, const QString &userId)
    {
        return ModerationContext::chatUserKey(chatId, userId);
    }
    // A group or channel id: trimmed, at least 6 characters, "g0" or "c0" first.
    static bool isGroupChatId(const QString &chatId) { return ModerationContext::isGroupChatId(chatId); }
    static QString muteDurationText(int seconds) { return MessageProtections::muteDurationText(seconds); }
    static QString reportDateJalali(const QDate &localDate) { return TimedGroupJobs::reportDateJalali(localDate); }
    static qint64 nextScheduledAt(qint64 scheduledAt, const QString &recurringType, qint64 now)
    {
        return TimedGroupJobs::nextScheduledAt(scheduledAt, recurringType, now);
    }
    static bool containsLink(const QString &text) { return MessageProtections::containsLink(text); }
    // Timed group jobs whose time came while a worker held the write lock: they run once it is
    // free.
    int timedJobsWaiting() const { return m_jobs.jobsWaiting(); }
    // The Bot API's answers that came while a worker held the write lock, waiting for it.
    int answersWaiting() const { return m_context.answers.waiting(); }
    static bool isUserId(const QString &userId) { return ModerationById::isUserId(userId); }
    static bool isRetryableApiError(const QString &error) { return MemberSync::isRetryableApiError(error); }

    // ---- moderation by id, for the pages (ModerationById)
    Q_INVOKABLE void banUserById(const QString &chatId, const QString &userId, const QString &userName)
    {
        m_moderation.banUser(chatId, userId, userName);
    }
    Q_INVOKABLE void unbanUserById(const QString &chatId, const QString &userId, const QString &userName)
    {
        m_moderation.unbanUser(chatId, userId, userName);
    }
    Q_INVOKABLE void warnUserById(const QString &chatId, const QString &userId)
    {
        m_moderation.warnUser(chatId, userId);
    }
    Q_INVOKABLE void resetWarnById(const QString &chatId, const QString &userId)
    {
        m_moderation.resetWarn(chatId, userId);
    }
    Q_INVOKABLE void muteUserById(const QString &chatId, const QString &userId)
    {
        m_moderation.muteUser(chatId, userId);
    }
    Q_INVOKABLE void unmuteUserById(const QString &chatId, const QString &userId)
    {
        m_moderation.unmuteUser(chatId, userId);
    }
    Q_INVOKABLE void setTitleById(const QString &chatId, const QString &userId, const QString &title)
    {
        m_moderation.setTitle(chatId, userId, title);
    }
    Q_INVOKABLE void removeTitleById(const QString &chatId, const QString &userId)
    {
        m_moderation.removeTitle(chatId, userId);
    }
    // Deletes at most kMaxRecentDeletions of the newest recorded messages; below 1 nothing.
    Q_INVOKABLE void deleteRecentById(const QString &chatId, int count) { m_moderation.deleteRecent(chatId, count); }
    Q_INVOKABLE void transferOwnership(const QString &chatId, const QString &newOwnerId)
    {
        m_moderation.transferOwnership(chatId, newOwnerId);
    }
    Q_INVOKABLE QJsonObject getGroupStats(const QString &chatId) { return m_moderation.groupStats(chatId); }
    Q_INVOKABLE QJsonObject getUserInfo(const QString &userId) { return m_moderation.userInfo(userId); }
    Q_INVOKABLE QString getUserRole(const QString &chatId, const QString &userId)
    {
        return m_moderation.userRole(chatId, userId);
    }
    Q_INVOKABLE QJsonArray getWarningHistory(const QString &chatId, int limit = 50)
    {
        return m_moderation.warningHistory(chatId, limit);
    }
    Q_INVOKABLE void sendGoodbyeIfEnabled(const QString &chatId, const QString &, const QString &userName)
    {
        m_context.sendGoodbyeIfEnabled(chatId, userName);
    }

    // ---- manual member syncs (MemberSync). Progress comes through memberSyncProgress, the
    // ---- outcome through logMessage.
    Q_INVOKABLE void syncMembers(const QString &chatId) { m_memberSync.syncMembers(chatId); }
    Q_INVOKABLE void syncMemberInfo(const QString &chatId) { m_memberSync.syncMembers(chatId); }
    Q_INVOKABLE void syncSelectedMembers(const QString &chatId, const QStringList &userIds)
    {
        m_memberSync.syncSelectedMembers(chatId, userIds);
    }
    Q_INVOKABLE void retryFailedMemberSync() { m_memberSync.retryFailed(); }

    // ---- for the program and its tests (not for QML)
    // The private-chat conversation of the bound shop, if it offers one.
    PrivateChats *privateChats() const { return m_hooks.privateChats(); }
    // A member lookup asked for by hand, as the pipeline asks for one.
    bool enqueueMemberSync(const QString &chatId, const QString &userId)
    {
        return m_memberQueue.enqueue(chatId, userId);
    }

signals:
    void apiChanged();
    void dbChanged();
    void shopChanged();
    void logMessage(const QString &level, const QString &message);
    void commandHandled(const QString &command, const QString &chatId, const QString &result);
    void dailyReportSent(const QString &chatId);
    void scheduledMessageSent(int id, const QString &chatId);
    void giveawayDrawn(int giveawayId, const QString &chatId);
    void giveawayJoined(int giveawayId, const QString &chatId);
    void quizExpired(int quizId, const QString &chatId);
    void quizAnswered(int quizId, const QString &chatId);
    // A timed group job ran on its timer (TimedGroupJobs::kDailyReportJob, …), whatever it found
    // to do.
    void timedJobRan(const QString &job);
    void memberModerationUpdated(const QString &chatId, const QString &userId, bool success, const QString &action);
    void memberStatusUpdated(const QString &chatId, const QString &userId);
    void updateProcessingFinished(const QString &chatId, const QString &messageId, bool success,
                                  const QString &ackToken);
    void memberSyncProgress(const QString &chatId, bool active, int total, int completed, int succeeded, int failed,
                            int remaining, int retryable);

public slots:
    void onNewUpdate(const QJsonObject &update) { m_pipeline.handle(update); }
    void cancelPendingForceJoinChecks() { m_forceJoin.cancelAll(); }
    // The client's answers. Each one's handling writes (a member's status, a ban's result, a
    // job's row), so while a worker holds the write lock they wait, in the order they came, and
    // are handled once it is free.
    void onChatMemberReceived(bool success, const QString &chatId, const QString &userId, const QJsonObject &memberData,
                              const QString &error);
    void onFileReceived(bool success, const QString &fileId, const QString &downloadUrl, const QString &error);
    void onChatInfoReceived(bool success, const QJsonObject &chatData, const QString &);
    void onModerationApiResponse(const QString &requestId, const QString &method, bool success, const QJsonObject &data,
                                 const QString &raw, const QString &error);

protected:
    // The parts that tests drive directly.
    MemberSyncQueue &memberSyncQueue() { return m_memberQueue; }
    MemberSync &memberSync() { return m_memberSync; }
    MemberProfiles &memberProfiles() { return m_profiles; }
    AvatarDownloads &avatarDownloads() { return m_avatars; }

    // The client's token changed: every wait on the old one is dropped.
    void resetAfterTokenChange();

private:
    void chatMemberAnswer(bool success, const QString &chatId, const QString &userId, const QJsonObject &memberData,
                          const QString &error);

    // First, so that it outlives the parts built on it.
    ModerationContext m_context;
    // The force-join posts, the profile image downloads and the shop conversation's network.
    QNetworkAccessManager *m_network = nullptr;

    BanRequests m_bans;
    ModerationById m_moderation;
    ForceJoinCheck m_forceJoin;
    MessageProtections m_protections;
    TimedGroupJobs m_jobs;
    MemberSyncQueue m_memberQueue;
    MemberSync m_memberSync;
    AvatarDownloads m_avatars;
    MemberProfiles m_profiles;
    ShopHooks m_hooks;
    Engagement m_engagement;
    ContestAnswers m_contests;
    SlashCommands m_slash;
    WordCommands m_words;
    MessagePipeline m_pipeline;
};
