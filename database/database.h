#pragma once

#include "database/groupsettings.h"
#include "database/result.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

class QSqlQuery;
class Clock;
class WalCheckpointer;
class IntegrityAuditWorker;
struct BotSideState;
class StatementRow;
struct sqlite3_stmt;

// The one owner of the application's SQLite file and of its main connection
// (`Korvane_MainDatabase`). Every other component that needs the database takes a copy of the
// connection through sqlDatabase() and gives it up around a restore (see the two
// replacement signals).
//
// The class is split over several files, one per concern: database.cpp (lifecycle, pragmas,
// row conversion), schema.cpp (core tables and column migrations), protectedvalues.cpp,
// backup.cpp (backup, restore, file checks, start-up recovery), walcheckpointer.cpp (log
// checkpoints on a thread of their own), integrityaudit.cpp, and the
// bot-side query files (groups.cpp, members.cpp, warnings.cpp, ...).
//
// Failures are reported through errorOccurred with a Persian text and a false/-1/0/empty
// answer; log lines begin with "[Database]".
class Database : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool integrityHealthy READ integrityHealthy NOTIFY integrityChanged)
    Q_PROPERTY(QString integritySummary READ integritySummary NOTIFY integrityChanged)
    Q_PROPERTY(QString integrityDetails READ integrityDetails NOTIFY integrityChanged)
    Q_PROPERTY(bool integrityAuditRunning READ integrityAuditRunning NOTIFY integrityAuditRunningChanged)
    // The audit found the file itself damaged: nothing is written on the main connection any
    // more (every write fails) until a restore or the next start, and a copy of the file as
    // it was is kept at damagedCopyPath (empty when the copy could not be made).
    Q_PROPERTY(bool fileDamaged READ fileDamaged NOTIFY integrityChanged)
    Q_PROPERTY(QString damagedCopyPath READ damagedCopyPath NOTIFY integrityChanged)
    // Protected values of the file that cannot be opened here (checkProtectedValues()).
    Q_PROPERTY(QString protectedValuesNotice READ protectedValuesNotice NOTIFY protectedValuesNoticeChanged)

public:
    // The shop's schema step, run by createTables after the core schema on every opening.
    // It receives a copy of the main connection and writes its failure text into *error.
    using SchemaStep = bool (*)(QSqlDatabase connection, QString *error);

    static constexpr const char *kConnectionName = "Korvane_MainDatabase";
    // The core schema this build makes, kept as the file's user_version; a file with a higher
    // one was made by a newer build and is not opened.
    static constexpr int kCoreSchemaVersion = 1;

    explicit Database(QObject *parent = nullptr);
    ~Database() override;

    // ---- lifecycle (database.cpp) ----
    // Places the file (a relative name goes into the per-user data folder, moving a legacy
    // file from the working directory once), resolves restore leftovers, opens the
    // connection and runs the schema step. False ends the program.
    bool initStorage(const QString &fileName);
    // Opens and configures the main connection; true at once when it is already open.
    bool openConnection();
    // Closes and unregisters the main connection; nothing happens when there is none.
    void closeConnection();
    // The connection is open and answers a trivial query.
    bool isOperational() const;
    // A copy of the main connection handle (shared, not a new connection).
    QSqlDatabase sqlDatabase() const { return m_db; }
    QString databasePath() const { return m_databasePath; }
    // Checkpoints the log on a thread of its own while the connection is open; nullptr
    // before the first opening.
    WalCheckpointer *walCheckpointer() const { return m_checkpointer.get(); }

    // The current row of a query as a JSON object, one key per column in record order.
    // Integers keep their full 64-bit value.
    static QJsonObject rowToJson(const QSqlQuery &query);
    // The same with the statement's column names read once for all its rows (fieldNames).
    static QJsonObject rowToJson(const QSqlQuery &query, const QStringList &names);
    static QStringList fieldNames(const QSqlQuery &query);
    // Comparison form of a quiz answer: case, joiners, digit forms, Arabic letter forms and
    // white space folded.
    static QString normalizeAnswerText(const QString &text);

    // Installs the shop's schema step; without one the step succeeds without doing anything.
    static void setShopSchemaStep(SchemaStep step);

    // ---- protected values (protectedvalues.cpp) ----
    // The protected text form of a secret; empty for an empty secret or on failure.
    Q_INVOKABLE QString encryptToken(const QString &plain) const;
    // The secret behind a protected (or legacy) text; empty on empty input or failure.
    Q_INVOKABLE QString decryptToken(const QString &encrypted) const;
    // Looks for protected values of the open file (account credentials, the store's bank
    // fields) that cannot be opened here; sets and answers protectedValuesNotice.
    Q_INVOKABLE QString checkProtectedValues();
    // A Persian notice naming them and why, for the operator; empty when all can be read (or
    // none was looked for yet).
    QString protectedValuesNotice() const { return m_protectedValuesNotice; }

    // ---- full backup and restore (backup.cpp) ----
    // Writes a full copy of the database to a new file; never replaces an existing file.
    Q_INVOKABLE bool backupDatabase(const QString &filePath);
    // Replaces the database by a validated copy of the given file, keeping the previous file
    // until the new one has opened and passed the schema step.
    Q_INVOKABLE bool restoreDatabase(const QString &filePath);
    // Opens the file on a connection of its own and checks integrity and the core tables.
    static bool validateDatabaseFile(const QString &path);
    // Resolves what an interrupted restore left beside mainPath; false when the start must
    // not go on. When no restore was left unfinished and the main file is no whole database,
    // *unreadable says why in Persian.
    static bool recoverRestoreLeftovers(const QString &mainPath, QString *unreadable = nullptr);
    // path + suffix + "-yyyyMMdd-HHmmss-zzz" of the current UTC time.
    static QString timestampedPath(const QString &path, const QString &suffix);
    // The local path of a "file" URL, otherwise the text unchanged.
    static QString localFilePath(const QString &text);

    // ---- the operator login's copy beside the data (operatoraccount.cpp) ----
    // The operator login's keys as last stored here: empty when there are none; nothing when
    // they cannot be read.
    std::optional<QVariantMap> operatorAccountCopy() const;
    // Replaces the stored keys in one transaction; false when they could not be written.
    bool storeOperatorAccountCopy(const QVariantMap &values);
    // Whether the file holds the operator's data (accounts, groups, the shop, campaigns);
    // nothing when that cannot be read.
    std::optional<bool> holdsGuardedData() const;

    // ---- integrity audit (integrityaudit.cpp, integrityauditworker.cpp) ----
    // Starts every check on a connection of its own on a worker thread and answers at once;
    // when they are done the three integrity properties are set, integrityChanged is emitted
    // once and integrityAuditFinished follows. A request while one runs joins it. With the
    // main connection closed: the closed state at once, and false.
    Q_INVOKABLE bool startIntegrityAudit();
    // The same, waiting for the checks; answers the new integrityHealthy.
    bool runIntegrityAudit();
    // Stops a running audit (its statement is interrupted) without changing the properties;
    // run before a restore and before the main connection closes.
    void stopIntegrityAudit();
    bool integrityAuditRunning() const;
    // name as an SQL identifier: inner double quotes doubled, the whole in double quotes.
    static QString quoteIdentifier(const QString &name);

    bool integrityHealthy() const { return m_integrityHealthy; }
    QString integritySummary() const { return m_integritySummary; }
    QString integrityDetails() const { return m_integrityDetails; }
    bool fileDamaged() const { return m_fileDamaged; }
    QString damagedCopyPath() const { return m_damagedCopyPath; }

    // ---- Bot side: groups, members, warnings, messages, engagement, draws, schedules,
    // ---- statistics and membership analytics (groups.cpp ... membershipanalytics.cpp)
    // Time source of the bot-side records (the system clock unless a test sets one).
    void setClock(const Clock *clock);
    // Makes the giveaway and quiz draws reproducible; tests only.
    void setDrawSeed(quint64 seed);

    static QStringList allowedLockNames();
    Q_INVOKABLE bool ensureGroupExists(const QString &chatId, const QString &title = QString());
    Q_INVOKABLE QJsonObject getGroup(const QString &chatId);
    Q_INVOKABLE QJsonArray getAllGroups();
    Q_INVOKABLE bool updateGroupSetting(const QString &chatId, const QString &field, const QVariant &value);
    Q_INVOKABLE bool setLock(const QString &chatId, const QString &lockName, bool enabled);
    Q_INVOKABLE bool getLock(const QString &chatId, const QString &lockName);
    Q_INVOKABLE QJsonObject getAllLocks(const QString &chatId);
    // The lock flags of a groups row as getAllLocks answers them.
    static QJsonObject locksOf(const QJsonObject &group);
    Q_INVOKABLE bool setForceJoinEnabled(const QString &chatId, bool enabled);
    Q_INVOKABLE bool setForceJoinText(const QString &chatId, const QString &text);
    Q_INVOKABLE QJsonArray getRequiredChannels(const QString &chatId);
    Q_INVOKABLE bool addRequiredChannel(const QString &groupChatId, const QString &channelChatId, const QString &title);
    Q_INVOKABLE bool removeRequiredChannel(const QString &groupChatId, const QString &channelChatId);

    Q_INVOKABLE bool ensureUserExists(const QString &userId, const QString &firstName = QString());
    Q_INVOKABLE QJsonObject getUser(const QString &userId);
    Q_INVOKABLE bool updateUserSetting(const QString &userId, const QString &field, const QVariant &value);
    Q_INVOKABLE QJsonArray getAllUsersInChat(const QString &chatId);
    Q_INVOKABLE QJsonArray getUsersWithRoles(const QString &chatId);
    // Whether getUsersWithRoles would list anyone, without reading the list: {ok:true,
    // hasUsers} or {ok:false, error} when the read fails (not an empty group).
    Q_INVOKABLE QJsonObject hasUsersWithRoles(const QString &chatId);
    // The rows of getUsersWithRoles handed to visit one by one, without building JSON (a list of
    // thousands of members is read on every reload). Columns by index: 0 user_id, 1 first_name,
    // 2 last_name, 3 username, 4 title, 5 avatar_url, 6 warn_count, 7 xp, 8 level, 9 role,
    // 10 rubika_status, 11 last_synced_at. False when the statement fails.
    bool visitUsersWithRoles(const QString &chatId, const std::function<void(const StatementRow &row)> &visit);
    // The statement of visitUsersWithRoles, for a reader of its own on the same file (the member
    // list reads a large group on a worker thread); its one parameter is the chat id.
    static const char *usersWithRolesSql();
    Q_INVOKABLE QString getMemberRole(const QString &chatId, const QString &userId);
    Q_INVOKABLE QJsonArray getMembersByRole(const QString &chatId, const QString &role);
    Q_INVOKABLE bool setMemberRole(const QString &chatId, const QString &userId, const QString &role);
    Q_INVOKABLE bool removeMemberRole(const QString &chatId, const QString &userId, const QString &role = QString());
    Q_INVOKABLE bool muteUser(const QString &chatId, const QString &userId, int durationSec);
    Q_INVOKABLE qint64 getMutedUntil(const QString &chatId, const QString &userId);
    Q_INVOKABLE bool setMemberBanState(const QString &chatId, const QString &userId, bool banned);
    Q_INVOKABLE bool transferGroupOwnership(const QString &chatId, const QString &newOwnerId);
    Q_INVOKABLE bool isOwner(const QString &chatId, const QString &userId);
    Q_INVOKABLE bool isExempt(const QString &chatId, const QString &userId);
    Q_INVOKABLE bool setRubikaStatus(const QString &chatId, const QString &userId, const QString &status);
    Q_INVOKABLE QString getRubikaStatus(const QString &chatId, const QString &userId);
    Q_INVOKABLE bool markMemberSynced(const QString &chatId, const QString &userId);
    Q_INVOKABLE qint64 getMemberSyncTimestamp(const QString &chatId, const QString &userId);
    Q_INVOKABLE void markUserKnown(const QString &chatId, const QString &userId);
    Q_INVOKABLE bool isFirstMessage(const QString &chatId, const QString &userId);

    // The member's new warning counter, or -1; the moderation bot applies the group's limit.
    int recordWarning(const QString &chatId, const QString &userId, const QString &reason, const QString &moderatorId);
    Q_INVOKABLE bool addWarningLog(const QString &chatId, const QString &userId, const QString &reason,
                                   const QString &moderatorId);
    Q_INVOKABLE int getWarnCount(const QString &chatId, const QString &userId);
    Q_INVOKABLE bool resetWarn(const QString &chatId, const QString &userId);
    Q_INVOKABLE QJsonArray getWarningHistory(const QString &chatId, const QString &userId);
    Q_INVOKABLE QJsonArray getAllWarningHistory(const QString &chatId, int limit = 100);
    Q_INVOKABLE bool recordMessage(const QString &chatId, const QString &userId, const QString &messageType,
                                   const QString &messageId = QString());
    Q_INVOKABLE bool messageExists(const QString &chatId, const QString &messageId);
    Q_INVOKABLE QString getMessageSender(const QString &chatId, const QString &messageId);
    Q_INVOKABLE QStringList getRecentMessageIds(const QString &chatId, int count = 30);
    Q_INVOKABLE int addAuditLog(const QString &chatId, const QString &action, const QString &targetId,
                                const QString &targetName, const QString &details,
                                const QString &source = QStringLiteral("app"));
    Q_INVOKABLE QJsonArray getAuditLogs(const QString &chatId, int limit = 200);
    Q_INVOKABLE bool clearAuditLogs(const QString &chatId);
    Q_INVOKABLE QString getBotState(const QString &key, const QString &defaultValue = QString());
    Q_INVOKABLE bool setBotState(const QString &key, const QString &value);

    Q_INVOKABLE QJsonObject exportGroupSettings(const QString &chatId);
    Q_INVOKABLE bool importGroupSettings(const QString &chatId, const QJsonObject &settings);

    Q_INVOKABLE int getLevelFromXp(int xp) const;
    Q_INVOKABLE int getXp(const QString &chatId, const QString &userId);
    Q_INVOKABLE QJsonObject getXpInfo(const QString &chatId, const QString &userId);
    Q_INVOKABLE int addXp(const QString &chatId, const QString &userId, int amount);
    Q_INVOKABLE QJsonObject doCheckin(const QString &chatId, const QString &userId, int baseXp);
    Q_INVOKABLE QJsonObject getCheckinInfo(const QString &chatId, const QString &userId);
    Q_INVOKABLE QJsonArray getTopActiveMembers(const QString &chatId, int limit = 10);
    Q_INVOKABLE QJsonArray getTopXpMembers(const QString &chatId, int limit = 10);
    // userStored: the caller has just read the user's row, so that it is not looked up again.
    QJsonObject awardMessageXp(const QString &chatId, const QString &userId, int xpAmount, int cooldownSeconds,
                               bool userStored = false);

    Q_INVOKABLE int createGiveaway(const QString &chatId, const QString &title, const QString &prize,
                                   int durationSeconds, int winnerCount);
    Q_INVOKABLE QJsonObject getActiveGiveaway(const QString &chatId);
    Q_INVOKABLE QJsonObject joinGiveaway(int giveawayId, const QString &userId, const QString &userName);
    Q_INVOKABLE QJsonArray getExpiredGiveaways();
    Q_INVOKABLE QJsonArray drawGiveaway(int giveawayId);
    Q_INVOKABLE bool cancelGiveaway(int giveawayId);
    // ---- moderation bot additions (giveawaystatus.cpp)
    QString giveawayStatus(int giveawayId);
    // ---- end of the moderation bot additions

    Q_INVOKABLE int createQuiz(const QString &chatId, const QString &title, const QString &question,
                               const QString &answer, const QString &prize, int xpReward, int durationSeconds,
                               const QString &selectionMode = QStringLiteral("first"), int winnerCount = 1);
    Q_INVOKABLE QJsonObject getActiveQuiz(const QString &chatId);
    struct ActiveQuiz
    {
        qint64 id = 0;
        QString title;
    };
    // The group's active quiz as getActiveQuiz finds it, kept between messages until a quiz
    // changes; none when there is none or it cannot be read.
    std::optional<ActiveQuiz> activeQuiz(const QString &chatId);
    Q_INVOKABLE QJsonObject checkQuizAnswer(const QString &chatId, const QString &userId, const QString &userName,
                                            const QString &answerText);
    Q_INVOKABLE QJsonArray getQuizCorrectAnswers(int quizId);
    Q_INVOKABLE QJsonArray getExpiredQuizzes();
    QJsonObject drawQuizWinners(int quizId);
    Q_INVOKABLE bool expireQuiz(int quizId);
    Q_INVOKABLE bool cancelQuiz(int quizId);

    Q_INVOKABLE int addScheduledMessage(const QString &chatId, const QString &text, qlonglong scheduledAt,
                                        const QString &recurringType, int recurringValue, const QString &label);
    Q_INVOKABLE QJsonArray getScheduledMessages(const QString &chatId);
    Q_INVOKABLE QJsonArray getPendingScheduledMessages();
    Q_INVOKABLE bool markScheduledSent(int id, qlonglong nextScheduledAt);
    Q_INVOKABLE bool deleteScheduledMessage(int id);
    Q_INVOKABLE QJsonArray getAutoResponses(const QString &chatId);
    struct AutoResponseRule
    {
        QString trigger;
        QString response;
        bool exact = false;
        // The trigger as a message is compared with it: lower-cased, without non-joiners.
        QString match;
    };
    // The group's automatic responses in the order of getAutoResponses, with only what a
    // message is matched against; kept between messages until they change.
    QList<AutoResponseRule> autoResponseRules(const QString &chatId);
    Q_INVOKABLE bool addAutoResponse(const QString &chatId, const QString &trigger, const QString &response,
                                     bool isExact);
    Q_INVOKABLE bool removeAutoResponse(int id);
    Q_INVOKABLE QJsonArray getCustomCommands(const QString &chatId);
    Q_INVOKABLE bool addCustomCommand(const QString &chatId, const QString &command, const QString &response,
                                      bool adminOnly);
    Q_INVOKABLE bool removeCustomCommand(int id);

    Q_INVOKABLE QJsonObject getUserStats(const QString &chatId, const QString &userId);
    Q_INVOKABLE QJsonObject getGroupStats(const QString &chatId);
    Q_INVOKABLE QJsonObject getDailyReport(const QString &chatId);
    Q_INVOKABLE QJsonArray getGroupsWithReportEnabled();
    Q_INVOKABLE QJsonArray getDailyMessageStats(const QString &chatId, int days = 7);

    Q_INVOKABLE QJsonArray getMembershipStatusHistory(const QString &chatId, const QString &userId, int limit = 100);
    Q_INVOKABLE QJsonArray getMembershipStatusHistoryInRange(const QString &chatId, const QString &userId, int days,
                                                             int limit = 200);
    Q_INVOKABLE QJsonArray getMembershipStatusReport(const QString &chatId, int limit = 10000);
    // The same rows as JSON text, for a page that parses them itself: no array of objects is
    // made on this side.
    Q_INVOKABLE QString getMembershipStatusReportJson(const QString &chatId, int limit = 10000);
    Q_INVOKABLE QJsonObject getMembershipDashboardStats(const QString &chatId, int recentDays = 30);
    Q_INVOKABLE QString getMembershipDashboardStatsJson(const QString &chatId, int recentDays = 30);
    Q_INVOKABLE QJsonArray getMembershipStatusTrend(const QString &chatId, int days = 14);
    Q_INVOKABLE QString getMembershipStatusTrendJson(const QString &chatId, int days = 14);
    Q_INVOKABLE QString getMembershipPeriodComparisonJson(const QString &chatId, int days = 14);
    Q_INVOKABLE QString getMembershipAdvancedAnalyticsJson(const QString &chatId, int days = 14);
    Q_INVOKABLE QString getMembershipRepeatedTransitionsJson(const QString &chatId, int days = 30);
    // The same two answers for C++ callers: a failed read is an error, never an empty report.
    Result<QJsonArray> membershipStatusReport(const QString &chatId, int limit = 10000);
    // The report's rows as the UTF-8 text of a JSON array (empty for no group).
    Result<bool> membershipStatusReportText(const QString &chatId, int limit, QByteArray *text);
    Result<QJsonArray> membershipRepeatedTransitions(const QString &chatId, int days = 30);

    // ---- Reads the moderation bot decides on. Each tells a failure from "none", so that a
    // ---- busy or damaged file is never taken for "nothing configured"; the invokables of
    // ---- the same rows answer their value (empty on failure).
    // The chat's groups row with its settings and lock flags; an empty object without one.
    Result<QJsonObject> groupRow(const QString &chatId);
    // The group's required channels as getRequiredChannels lists them.
    Result<QJsonArray> requiredChannelRows(const QString &chatId);
    // A sender's standing in a group, read at once: exempt and owner as isExempt and isOwner
    // answer them, the stored Rubika status, the role ("member" without a row) and the end
    // of a mute (0 or less: none set, or no end).
    struct MemberStanding
    {
        bool exempt = false;
        bool owner = false;
        QString status;
        QString role = QStringLiteral("member");
        qint64 mutedUntil = 0;
    };
    Result<MemberStanding> memberStanding(const QString &chatId, const QString &userId);
    // The group's row as the per-message stages read it; exists is false without one.
    Result<GroupSettings> groupSettings(const QString &chatId);
    // What the per-message path knows of a sender, read at once: the standing in the group
    // (owner and admin exemption judged on group), whether the user has a row and its names,
    // and whether the group has seen the user before.
    struct SenderSnapshot
    {
        MemberStanding standing;
        bool userStored = false;
        QString firstName;
        QString username;
        bool known = false;
    };
    Result<SenderSnapshot> senderSnapshot(const QString &chatId, const QString &userId, const GroupSettings &group);
    // Records that the group has seen the user (the write half of markUserKnown).
    bool recordKnownUser(const QString &chatId, const QString &userId);

    // One message's database work. beginMessageWork begins a write transaction (BEGIN
    // IMMEDIATE) that the message's reads, its claim and the stages' writes share, each
    // atomic step of theirs a savepoint inside it; not inOneTransaction, or while another
    // connection holds the write lock past the busy time-out, a read transaction instead, so
    // that the reads before the claim share one snapshot (the claim then writes on its own,
    // or fails while the lock is held). endMessageReads ends such a read transaction before
    // writes that run in statements of their own. endMessageWork commits what is open; false
    // when the commit failed (nothing of it is stored) or SQLite had rolled the transaction
    // back under a failed statement. The settings kept between messages are used only
    // between the two.
    bool beginMessageWork(bool inOneTransaction, QString *error);
    void endMessageReads();
    bool endMessageWork(QString *error);
    // Whether one is open.
    bool messageWorkOpen() const;

    // Whether a message with that id is recorded for the chat (false for an empty id).
    Result<bool> messageRecorded(const QString &chatId, const QString &messageId);
    // The member's current warning counter; 0 when none.
    Result<int> warningCount(const QString &chatId, const QString &userId);
    // ---- end of the bot side (public)

signals:
    void errorOccurred(const QString &message);
    // Emitted by a restore right before the main connection is closed: drop every copy of
    // it and every query on it now.
    void databaseAboutToBeReplaced();
    // Emitted once the main connection is open again (on the new or the previous file).
    void databaseConnectionReplaced();
    void integrityChanged();
    // After integrityChanged of every audit that ran to its end.
    void integrityAuditFinished(bool healthy);
    void integrityAuditRunningChanged();
    void protectedValuesNoticeChanged();

private:
    // Runs the status report's statement, bound, through read; true with nothing read for an
    // empty chat id or a closed file.
    Result<bool> readStatusReport(const QString &chatId, int limit,
                                  const std::function<bool(sqlite3_stmt *, QString *)> &read);
    // Rows of a read-only query as JSON; on failure errorOccurred carries the failure text
    // followed by SQLite's error, and the answer is empty.
    QJsonArray queryRowsOrReport(const QString &sql, const QVariantList &values, const QString &failure);
    // ---- schema (schema.cpp) ----
    bool createTables();
    bool migrateSchema();
    bool ensureTableColumn(const QString &table, const QString &column, const QString &definition);
    bool columnExists(const QString &table, const QString &column) const;
    bool createFilledOnce(const char *table, std::initializer_list<const char *> statements);
    bool createWarningCounters();
    bool createMessageCounters();
    bool createMembershipSlots();
    bool createMembershipMemberSummary();

    // ---- per-message path (messagepath.cpp) ----
    // Hooks of the open connection that drop the kept settings when their tables change.
    void watchKeptTables();

    // ---- log checkpoints (walcheckpointer.cpp) ----
    // Started by every opening and stopped before every closing, so that the main connection
    // is the last one on the file when it closes and no second connection meets a restore.
    void startWalCheckpointer();
    void stopWalCheckpointer();
    std::unique_ptr<WalCheckpointer> m_checkpointer;

    // ---- integrity audit ----
    // Sets the three properties from the findings (none: the main connection is closed),
    // emits integrityChanged and integrityAuditFinished and logs; answers the health.
    bool applyIntegrityFindings(const std::optional<QStringList> &findings, bool damaged = false);
    // The file is damaged: a copy of it is kept and the main connection refuses every write.
    void holdDamagedFile();
    std::unique_ptr<IntegrityAuditWorker> m_audit;

    // ---- backup.cpp ----
    bool reopenAfterFailedSwap(const QString &reopenFailure);
    bool rollBackFailedRestore(const QString &preRestorePath);

    // ---- bot side (groups.cpp ... membershipanalytics.cpp)
    struct XpChange
    {
        int newXp = 0;
        int newLevel = 1;
        int oldLevel = 1;
    };
    // The XP step of every award; runs inside the caller's write transaction.
    bool applyXpDelta(const QString &userId, int amount, XpChange *change);
    // Tables and indexes of the bot-side queries beyond the core schema; part of the schema step.
    bool ensureBotSideSchema();
    bool ensureGiveawayParticipantTable();
    BotSideState &botState();
    qint64 botNowMs();
    qint64 botNow() { return botNowMs() / 1000; }
    std::shared_ptr<BotSideState> m_botState;
    // ---- end of the bot side

    QSqlDatabase m_db;
    QString m_databasePath;
    bool m_integrityHealthy = true;
    QString m_integritySummary;
    QString m_integrityDetails;
    QString m_protectedValuesNotice;
    bool m_fileDamaged = false;
    QString m_damagedCopyPath;
};
