#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

#include "botapi/ririrovez.h"
#include "database/database.h"

class Clock;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;
class QUrl;

// The group-moderation bot. BotEngine hands every update to onNewUpdate; every update is
// answered exactly once through updateProcessingFinished (true: processed or nothing to do;
// false: deliver again). Beside the pipeline the object runs four timed group jobs (daily
// reports, scheduled messages, giveaway draws, quiz expiry).
//
// One class over several files, one per concern:
//   commandhandler.cpp   object, bindings, resets, shared senders
//   pipeline.cpp         onNewUpdate and its own stages (claim, owner/status, mute, quiz answer)
//   forcejoin.cpp        the required-channel membership check (own getChatMember posts)
//   protections.cpp      flood, forward, link, night, suspicious, duplicate, content locks
//   engagement.cpp       XP, spokesperson, welcome/goodbye, auto-responses, custom commands
//   timedjobs.cpp        daily report, scheduled messages, giveaway and quiz expiry
//   banrequests.cpp      tracked ban/unban requests and their answers
//   membersyncqueue.cpp  the paced member lookup queue; profile image downloads
//   membersync.cpp       manual member syncs: starts, retries, counters, progress
//   memberanswers.cpp    getChatMember and private-profile answers stored in the database
//   commands.cpp         slash commands
//   wordcommands.cpp     Persian word commands
//   shophooks.cpp        the private-chat shop hooks (inactive while no shop is bound)
//
// Time: every "now" goes through clock() (the system clock unless setClock is called); every
// timer interval goes through TimeScale::scaled.
class CommandHandler : public QObject
{
    Q_OBJECT
    Q_PROPERTY(RiriroVez *api READ api WRITE setApi NOTIFY apiChanged)
    Q_PROPERTY(Database *db READ db WRITE setDb NOTIFY dbChanged)
    Q_PROPERTY(QObject *shop READ shop WRITE setShop NOTIFY shopChanged)

public:
    static constexpr int kForceJoinTimeoutMs = 12000;
    static constexpr int kMemberSyncPumpMs = 300;
    static constexpr int kDailyReportIntervalMs = 60000;
    static constexpr int kScheduledIntervalMs = 30000;
    static constexpr int kGiveawayIntervalMs = 10000;
    static constexpr int kQuizIntervalMs = 10000;
    // Profile images larger than this are refused while they are being read.
    static constexpr qint64 kMaxAvatarBytes = 8388608;
    static constexpr int kAvatarDownloadTimeoutMs = 30000;

    explicit CommandHandler(QObject *parent = nullptr);
    ~CommandHandler() override;

    RiriroVez *api() const { return m_api; }
    void setApi(RiriroVez *api);
    Database *db() const { return m_db; }
    void setDb(Database *db);
    // The shop service; the private-chat shop hooks stay inactive while none is bound.
    QObject *shop() const { return m_shop; }
    void setShop(QObject *shop);

    // Time source of the pipeline and the jobs; tests only. Null restores the system clock.
    void setClock(const Clock *clock);

    // The key of the per-member memories: chat id, ":", user id.
    static QString chatUserKey(const QString &chatId, const QString &userId);
    // A group or channel id: trimmed, at least 6 characters, "g0" or "c0" first.
    static bool isGroupChatId(const QString &chatId);
    // "45 ثانیه" below a minute, otherwise whole minutes ("10 دقیقه").
    static QString muteDurationText(int seconds);
    // The local date as "day monthname year" of the Jalali calendar.
    static QString reportDateJalali(const QDate &localDate);
    // The next occurrence of a recurring message stored for `scheduledAt`, strictly after
    // `now` (both Unix seconds, read in local time); 0 for a one-time message.
    static qint64 nextScheduledAt(qint64 scheduledAt, const QString &recurringType, qint64 now);
    // The link test of the link protection, on the lower-cased text.
    static bool containsLink(const QString &text);

    // ---- moderation operations used by the pages (banrequests.cpp; the rest comes with the
    // ---- by-id operations)
    Q_INVOKABLE void banUserById(const QString &chatId, const QString &userId, const QString &userName);
    Q_INVOKABLE void unbanUserById(const QString &chatId, const QString &userId, const QString &userName);
    Q_INVOKABLE void sendGoodbyeIfEnabled(const QString &chatId, const QString &userId,
                                          const QString &userName);
    // ---- moderation by id (moderationbyid.cpp) [modcmds]
    // User ids must be "u0" ids and chats groups or channels the bot manages (a groups row).
    Q_INVOKABLE void warnUserById(const QString &chatId, const QString &userId);
    Q_INVOKABLE void resetWarnById(const QString &chatId, const QString &userId);
    Q_INVOKABLE void muteUserById(const QString &chatId, const QString &userId);
    Q_INVOKABLE void unmuteUserById(const QString &chatId, const QString &userId);
    Q_INVOKABLE void setTitleById(const QString &chatId, const QString &userId, const QString &title);
    Q_INVOKABLE void removeTitleById(const QString &chatId, const QString &userId);
    // Deletes at most kMaxRecentDeletions of the newest recorded messages; below 1 nothing.
    Q_INVOKABLE void deleteRecentById(const QString &chatId, int count);
    Q_INVOKABLE void transferOwnership(const QString &chatId, const QString &newOwnerId);
    Q_INVOKABLE QJsonObject getGroupStats(const QString &chatId);
    Q_INVOKABLE QJsonObject getUserInfo(const QString &userId);
    Q_INVOKABLE QString getUserRole(const QString &chatId, const QString &userId);
    Q_INVOKABLE QJsonArray getWarningHistory(const QString &chatId, int limit = 50);
    static constexpr int kMaxRecentDeletions = 100;
    // A user id: "u0" followed by ASCII letters or digits.
    static bool isUserId(const QString &userId);
    // ---- end [modcmds]

    // ---- manual member syncs (membersync.cpp) [membersync]
    // A manual sync of every member the database knows for the group; syncMemberInfo is the
    // same. Progress comes through memberSyncProgress, the outcome through logMessage.
    Q_INVOKABLE void syncMembers(const QString &chatId);
    Q_INVOKABLE void syncMemberInfo(const QString &chatId);
    // Only the listed ids that are known members of the group, each once.
    Q_INVOKABLE void syncSelectedMembers(const QString &chatId, const QStringList &userIds);
    // Queues again the members of the last manual sync whose lookup failed retryably.
    Q_INVOKABLE void retryFailedMemberSync();
    // Time-outs, network errors and malformed answers; not the service's own refusals.
    static bool isRetryableApiError(const QString &error);
    static constexpr int kProfileLookupLifeMs = 30000;
    // ---- end [membersync]

signals:
    void apiChanged();
    void dbChanged();
    void shopChanged();
    void logMessage(const QString &level, const QString &message);
    void commandHandled(const QString &command, const QString &chatId, const QString &result);
    void dailyReportSent(const QString &chatId);
    void scheduledMessageSent(int id, const QString &chatId);
    void giveawayDrawn(int giveawayId, const QString &chatId);
    void quizExpired(int quizId, const QString &chatId);
    void quizAnswered(int quizId, const QString &chatId);
    void memberModerationUpdated(const QString &chatId, const QString &userId, bool success,
                                 const QString &action);
    void memberStatusUpdated(const QString &chatId, const QString &userId);
    void updateProcessingFinished(const QString &chatId, const QString &messageId, bool success,
                                  const QString &ackToken);
    void memberSyncProgress(const QString &chatId, bool active, int total, int completed,
                            int succeeded, int failed, int remaining, int retryable);

public slots:
    void onNewUpdate(const QJsonObject &update);
    void cancelPendingForceJoinChecks();
    void onChatMemberReceived(bool success, const QString &chatId, const QString &userId,
                              const QJsonObject &memberData, const QString &error);
    void onFileReceived(bool success, const QString &fileId, const QString &downloadUrl,
                        const QString &error);
    void onChatInfoReceived(bool success, const QJsonObject &chatData, const QString &error);
    void onModerationApiResponse(const QString &requestId, const QString &method, bool success,
                                 const QJsonObject &data, const QString &raw, const QString &error);

protected:
    // ---- shared helpers (commandhandler.cpp)
    const Clock *clock() const;
    qint64 nowSecs() const;
    // Plain text to a chat through the client; dropped without a client.
    void sendText(const QString &chatId, const QString &text);
    void resetAfterTokenChange();
    void clearMemberSyncState();
    void failPendingModerationRequests();
    // Logs through Qt's logger with the bot token replaced.
    QString redacted(const QString &text) const;

    // ---- pipeline (pipeline.cpp)
    // The stages below take `group`, the group's settings and locks row that the pipeline
    // reads once per message.
    // ERROR line naming a read that could not be made and what was left undone for it (by
    // default: the message, not processed, comes again).
    void reportFailedRead(const QString &read, const QString &chatId, const QString &error,
                          const QString &consequence = QString());
    // True when the quiz-answer stage ended the processing.
    bool handleQuizAnswer(const QString &chatId, const QString &senderId, const QString &text);

    // ---- force-join (forcejoin.cpp)
    enum class ForceJoinStart
    {
        Unchecked,  // no check applies: the message goes on
        Held,       // the check took the update over and acknowledges it later
        ReadFailed, // the channels could not be read: reported, the update is not acknowledged
    };
    ForceJoinStart beginForceJoinCheck(const QJsonObject &update, const QString &chatId,
                                       const QString &senderId, const QString &key, const QJsonObject &group);
    void handleForceJoinReply(QNetworkReply *reply, const QString &key, const QString &channelName,
                              quint64 generation);
    void abortTimedOutForceJoinReply(QNetworkReply *reply);
    void finishForceJoinCheck(const QString &key, const QString &channelName, bool isMember,
                              const QString &error);

    // ---- protections (protections.cpp)
    bool checkAntiFlood(const QJsonObject &message, const QString &chatId, const QString &userId,
                        const QJsonObject &group);
    bool checkAntiForward(const QJsonObject &message, const QString &chatId, const QString &userId,
                          const QJsonObject &group);
    bool checkAntiLink(const QJsonObject &message, const QString &chatId, const QString &userId,
                       const QJsonObject &group);
    bool checkNightMode(const QJsonObject &message, const QString &chatId, const QString &userId,
                        const QJsonObject &group);
    bool checkSuspicious(const QJsonObject &message, const QString &chatId, const QString &userId,
                         const QJsonObject &group);
    bool checkDuplicate(const QJsonObject &message, const QString &chatId, const QString &userId,
                        const QJsonObject &group);
    void enforceLocks(const QJsonObject &message, const QString &chatId, const QString &userId,
                      const QJsonObject &group);
    void deleteIfIdentified(const QString &chatId, const QJsonObject &message);
    struct WarningTexts
    {
        QString reason, level, recordFailed, warning, warningLog, ban, banLog;
    };
    // The warning step of the forward and link protections: record the warning, delete the
    // message, and below the group's limit warn with count/limit, at it request a ban.
    void warnOrRequestBan(const QJsonObject &message, const QString &chatId, const QString &userId,
                          const QJsonObject &group, const WarningTexts &texts);

    // ---- engagement (engagement.cpp)
    void checkActivityXp(const QJsonObject &message, const QString &chatId, const QString &userId,
                         const QJsonObject &group);
    void handleSpokesperson(const QJsonObject &message, const QString &chatId, const QString &userId,
                            const QJsonObject &group);
    bool handleWelcome(const QJsonObject &message, const QString &chatId, const QString &userId,
                       const QJsonObject &group);
    bool handleAutoResponse(const QString &text, const QString &chatId);
    bool handleCustomCommand(const QString &command, const QString &chatId, bool isAdmin);
    void sendKeypadMessage(const QString &chatId, const QString &text, const QJsonArray &rows);
    void sendMentionMessage(const QString &chatId, const QString &userId, const QString &prefix,
                            const QString &suffix);
    // The daily check-in, answered in the long form of the slash command or the short form of
    // the word command.
    void handleCheckin(const QString &chatId, const QString &senderId, bool slashForm);
    // first_name of the user's row, else the fallback.
    QString storedFirstName(const QString &userId, const QString &fallback);

    // ---- command stages (commands.cpp: slash commands; wordcommands.cpp: Persian words)
    void dispatchSlashCommand(const QString &command, const QString &args, const QString &chatId,
                              const QString &senderId, const QString &messageId,
                              const QString &replyToId, bool isOwner, bool isExempt);
    void dispatchPersianCommand(const QString &text, const QString &chatId, const QString &senderId,
                                const QString &replyToId, bool isOwner, bool isExempt);

    // ---- command vocabulary helpers (commands.cpp) [modcmds]
    // Ten cells, the first percent*10/100 of them full.
    static QString levelProgressBar(int percent);
    // "M دقیقه" below an hour, otherwise "H ساعت و M دقیقه".
    static QString remainingTimeText(qint64 seconds);
    // Number of elements of the stored participants list; 0 when it is not a JSON array.
    static int participantCount(const QJsonObject &giveaway);
    static QString joinRefusalText(const QString &reason, bool slashForm);
    void sendActiveGiveaway(const QString &chatId, bool slashForm);
    void joinActiveGiveaway(const QString &chatId, const QString &senderId, bool slashForm);
    void sendActiveQuiz(const QString &chatId, bool slashForm);
    // moderationbyid.cpp
    bool isManagedGroup(const QString &chatId);
    struct MemberChangeTexts
    {
        QString prefix, suffix, action, details, failure;
    };
    // Announces and audits a database change that succeeded; logs the failure text otherwise.
    void applyMemberChange(const QString &chatId, const QString &userId, bool ok, const MemberChangeTexts &texts);
    // ---- end [modcmds]

    // ---- ban requests (banrequests.cpp)
    void requestBanChange(const QString &chatId, const QString &userId, const QString &userName,
                          bool automatic);
    void requestUnban(const QString &chatId, const QString &userId, const QString &userName);

    // ---- member sync queue and profile images (membersyncqueue.cpp)
    bool enqueueMemberSync(const QString &chatId, const QString &userId);
    void pumpMemberSync();
    static QString memberSyncKey(const QString &chatId, const QString &userId);
    void startAvatarDownload(const QString &downloadUrl, const QString &chatId, const QString &userId);
    // Stores a downloaded profile image; refused tells that the download was cut short (too
    // large, too slow, or not https).
    void handleAvatarDownload(QNetworkReply *reply, const QByteArray &bytes, bool refused,
                              const QString &chatId, const QString &userId);
    // The address a profile image may be fetched from: https, or http to a loopback host.
    static bool isAcceptableDownloadUrl(const QUrl &url);

    // ---- manual syncs and member answers (membersync.cpp, memberanswers.cpp) [membersync]
    void startMemberSync(const QString &chatId, const QStringList &userIds);
    // Sets the total to the members just queued; when there are any the sync becomes active,
    // its progress is sent and startText (with %1 the number queued) logged.
    bool activateManualSync(const QString &startText);
    // Counts one answer of the running manual sync and ends the sync after its last member.
    void countManualSyncAnswer(const QString &key, bool succeeded, const QString &error);
    void emitMemberSyncProgress();
    // The user, user_info or chat object of a member answer, whichever is not empty first.
    static QJsonObject memberProfile(const QJsonObject &memberData);
    // The trimmed text of key in the profile, else in the member answer itself.
    static QString profileText(const QJsonObject &memberData, const QJsonObject &profile,
                               const QString &key);
    // The profile image's Bot API file id named by the answer; empty when none.
    static QString avatarFileId(const QJsonObject &memberData, const QJsonObject &profile);
    // The group's creator becomes its owner, or the owner's lost role is repaired.
    void adoptCreatorAsOwner(const QString &chatId, const QString &userId);
    // Asks for the member's private profile; the lookup is forgotten after kProfileLookupLifeMs.
    void requestPrivateProfile(const QString &chatId, const QString &userId);
    void expireProfileLookup(const QString &userId, const QString &chatId);
    // ---- end [membersync]


    // ---- shop hooks (shophooks.cpp)
    void shopLinkCustomerChat(const QString &senderId, const QString &chatId);
    bool shopTakeReceipt(const QString &chatId, const QString &senderId, const QString &fileId,
                         const QString &fileName);
    bool handleShopMessage(const QString &chatId, const QString &senderId, const QString &displayName,
                           const QString &text, const QString &buttonId);

    // ---- timed jobs (timedjobs.cpp)
    void checkDailyReports();
    void checkScheduledMessages();
    void checkExpiredGiveaways();
    void checkExpiredQuizzes();
    // Answers of the jobs' tracked sends; false when the request id is not a job's.
    bool handleJobSendAnswer(const QString &requestId, bool success, const QString &error);

    // ---- state
    struct FloodState
    {
        QList<qint64> timestamps;
        bool warned = false;
        qint64 warnedAt = 0;
    };
    struct RecentText
    {
        QString text;
        qint64 at = 0;
    };
    struct PendingModerationRequest
    {
        QString chatId;
        QString userId;
        QString userName;
        QString action;
        bool automatic = false;
    };
    struct MemberSyncRequest
    {
        QString chatId;
        QString userId;
    };
    struct PendingScheduledSend
    {
        int id = 0;
        QString chatId;
        QString label;
        qint64 scheduledAt = 0;
        QString recurringType;
    };
    struct PendingReportSend
    {
        QString chatId;
        QString date;
    };

    QPointer<RiriroVez> m_api;
    QPointer<Database> m_db;
    QPointer<QObject> m_shop;
    const Clock *m_clock = nullptr;
    QString m_botApiBaseUrl;

    QHash<QString, qint64> ownerProbeTimes;
    QHash<QString, qint64> adminStatusRefreshTimes;

    QHash<QString, QJsonObject> forceJoinPendingUpdates;
    QHash<QString, QString> forceJoinAckTokens;
    QHash<QString, int> forceJoinRemaining;
    QHash<QString, QStringList> forceJoinMissingChannels;
    QHash<QString, QStringList> forceJoinFailedChecks;
    QHash<QString, QSet<QNetworkReply *>> forceJoinReplies;
    QSet<QString> forceJoinPassed;
    quint64 forceJoinGeneration = 0;
    QNetworkAccessManager *networkAccess = nullptr;

    QHash<QString, FloodState> floodHistory;
    QHash<QString, QList<qint64>> suspiciousHistory;
    QHash<QString, QList<RecentText>> duplicateHistory;

    QHash<QString, PendingModerationRequest> pendingModerationRequests;

    QList<MemberSyncRequest> memberSyncQueue;
    QSet<QString> memberSyncQueued;
    QSet<QString> memberSyncInFlight;
    QTimer *memberSyncTimer = nullptr;
    QString manualSyncChatId;
    QSet<QString> manualSyncPending;
    QSet<QString> manualSyncRetryable;
    struct
    {
        int queued = 0;
        int total = 0;
        int completed = 0;
        int succeeded = 0;
        int failed = 0;
        bool active = false;
    } manualSyncCounters;
    QHash<QString, QPair<QString, QString>> pendingAvatarDownloads;
    QHash<QString, QString> pendingProfileLookups;

    QTimer *dailyReportTimer = nullptr;
    QTimer *scheduledMessageTimer = nullptr;
    QTimer *giveawayTimer = nullptr;
    QTimer *quizTimer = nullptr;
    // Sends of the jobs awaiting their answer, by request id; what they record waits for it.
    QHash<QString, PendingScheduledSend> scheduledSendsInFlight;
    QHash<QString, PendingReportSend> reportSendsInFlight;
};
