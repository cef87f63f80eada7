#pragma once

// `Database` is a face over parts in the namespace `Db`, each in its own file pair on the shared
// `Db::Context` (`database/databasecontext.h`); ARCHITECTURE.md lists them. The content locks are
// one table, `database/locktypes.h`.
//
// - `Database::initStorage("nodrel.db")` puts the file in the per-user data folder (copying a
//   legacy `nodrel.db` and its `-wal` from the working directory once), resolves what an
//   interrupted restore left behind, opens `Korvane_MainDatabase` with its pragmas and runs the
//   core schema step (tables, indexes, duplicate guard, 48 column additions in one transaction,
//   then the shop's step installed with `Database::setShopSchemaStep`). The start ends with -1 when
//   it fails.
//
// - The core schema carries `PRAGMA user_version` (1); a file with a higher number is refused
//   untouched: the version, and whether SQLite could open the file for writing at all, are checked
//   right after opening, before the journal is switched to the write-ahead log or anything else is
//   written. A new file is made with mode 0600 before SQLite opens it, so its `-wal` and `-shm` get
//   the same mode. The folder and an existing file are only closed to other users, never given
//   rights the operator took away (a 0400 file stays 0400 and is refused as read-only); a folder in
//   the database's place is refused as such. A failed account schema after the opening gets the
//   same window as a database that does not open, with SQLite's reason. A restore and every
//   `closeConnection()` stop a running audit first (`sqlite3_interrupt` on its statement); its
//   findings are then dropped.
//
// `Database` keeps every record of the moderation bot: groups and their settings by name (only the
// fixed list of setting and lock columns reaches a statement), users, member roles with mutes and
// bans laid over them, warnings, message claims, the audit log, bot state, the group-settings
// backup, XP, levels and check-in, giveaways, quizzes, scheduled messages, auto-responses, custom
// commands, statistics and the membership analytics.
//
// - Writes that must be one unit (warning, ownership transfer, message XP, check-in, giveaway join
//   and draw, quiz answer and draw) run in `BEGIN IMMEDIATE`; when another process holds the write
//   lock the actions answer `reason` "database_busy" (or -1 / false with `errorOccurred`).
// - Seams: `setClock(const Clock *)` (all bot-side times come from it) and `setDrawSeed(quint64)`
//   for reproducible draws; otherwise draws use the process-wide generator seeded from the system.
//
// - `bench_messagepath` prints messages per second of the per-message path (duplicate check, claim,
//   group read, message XP) through `Database` and through raw SQLite replaying its statements on a
//   file with a million messages; `bench_dashboardqueries [FILE [NAME]]` runs each dashboard and
//   membership-analytics query three times (`BENCH_RUNS`) on a group with a million messages and
//   prints the minimum and median (wall and processor time) beside the call's own statements
//   replayed, and the query plan of each statement. `getMembershipStatusReportJson` answers the
//   report as JSON text, for a page that parses it (making the array of ten thousand objects is
//   most of the array answer's time). Long arrays of objects (`StatementRows::jsonRows`: the
//   members of a group, the report) are written as JSON text and parsed in pieces of 1,000 rows
//   by up to four threads of their own while the statement steps on, and by the stepping thread
//   once it is done; the processor time printed is the process's, so it counts those threads.

#include "database/auditlog.h"
#include "database/backups.h"
#include "database/botstatestore.h"
#include "database/databasecontext.h"
#include "database/databasefiles.h"
#include "database/engagement.h"
#include "database/giveaways.h"
#include "database/groupedhistoryreads.h"
#include "database/groups.h"
#include "database/groupsettings.h"
#include "database/groupsettingstransfer.h"
#include "database/integrityaudit.h"
#include "database/leaderboards.h"
#include "database/locktypes.h"
#include "database/memberroles.h"
#include "database/members.h"
#include "database/membership.h"
#include "database/membershipanalytics.h"
#include "database/messagepath.h"
#include "database/messages.h"
#include "database/operatoraccount.h"
#include "database/protectedvalues.h"
#include "database/quizzes.h"
#include "database/result.h"
#include "database/schedules.h"
#include "database/schema.h"
#include "database/statistics.h"
#include "database/uncleanend.h"
#include "database/warnings.h"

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
class StatementRow;

// The one owner of the application's SQLite file and of its main connection
// (`Korvane_MainDatabase`). Every other component that needs the database takes a copy of the
// connection through sqlDatabase() and gives it up around a restore (see the two
// replacement signals).
//
// The face of the database: its own work is the lifecycle of the file and the connection
// (database.cpp: placing, opening, closing, the probe, the log's checkpointer). Every other
// concern is a part in the namespace Db with the state it owns, in a file pair of its own,
// built from the shared Db::Context (databasecontext.h) and the neighbours it uses; the
// face holds them and forwards to them in one line, relaying their signals as its own. What a
// call does is described at the part's declaration.
//
// Failures are reported through errorOccurred with a Persian text and a false/-1/0/empty
// answer; log lines begin with "[Database]".
class Database : public QObject, private Db::ConnectionOwner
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
    using SchemaStep = Db::Schema::Step;

    static constexpr const char *kConnectionName = "Korvane_MainDatabase";
    static constexpr int kCoreSchemaVersion = Db::Schema::kCoreSchemaVersion;

    explicit Database(QObject *parent = nullptr);
    ~Database() override;

    // ---- lifecycle (database.cpp) ----
    // Places the file (a relative name goes into the per-user data folder, moving a legacy
    // file from the working directory once), resolves restore leftovers, opens the
    // connection and runs the schema step. False ends the program.
    bool initStorage(const QString &fileName);
    // Opens and configures the main connection; true at once when it is already open.
    bool openConnection() override;
    // Closes and unregisters the main connection; nothing happens when there is none.
    void closeConnection() override;
    // The connection is open and answers a trivial query.
    bool isOperational() const override;
    // A copy of the main connection handle (shared, not a new connection).
    QSqlDatabase sqlDatabase() const { return m_db; }
    QString databasePath() const { return m_databasePath; }
    // The worker reads on connections of their own to the file: a WorkerReads attached to them
    // is stopped before the file is closed or replaced.
    FileReads &fileReads() { return m_context.fileReads; }
    // Checkpoints the log on a thread of its own while the connection is open; nullptr
    // before the first opening.
    WalCheckpointer *walCheckpointer() const { return m_checkpointer.get(); }
    // Before initStorage: the run before this one did not end cleanly (the start-up finds its
    // lock left behind). A log with frames beside the file says the same by itself. The log
    // is then copied aside before the opening, and the start runs the whole audit.
    void setLastEndUnclean(bool unclean) { m_context.lastEndUnclean = unclean; }
    bool lastEndUnclean() const { return m_context.lastEndUnclean; }
    // After initStorage: the kept copy of a log whose replay dropped committed frames (empty
    // when nothing was dropped: the copy is then removed again), and what the replay took.
    QString keptLogPath() const { return m_keptLog.walCopy; }
    const Db::LogSurvey &keptLogSurvey() const { return m_keptLog.survey; }
    // The log's file is cut back to this size once the log has started over after a
    // checkpoint: by the checkpointer's rounds while they run, else by the write that starts it.
    static constexpr qint64 kLogSizeLimitBytes = 32 * 1024 * 1024;
    // How long the main connection waits for another connection's write lock (through the time
    // scale, so that tests of the busy paths do not wait the full ten seconds).
    static constexpr int kBusyTimeoutMs = 10000;

    // Rows as JSON (botsupport.h) and the comparison form of a quiz answer (Db::Quizzes).
    static QJsonObject rowToJson(const QSqlQuery &query) { return Db::rowToJson(query); }
    static QJsonObject rowToJson(const QSqlQuery &query, const QStringList &names)
    {
        return Db::rowToJson(query, names);
    }
    static QStringList fieldNames(const QSqlQuery &query) { return Db::fieldNames(query); }
    static QString normalizeAnswerText(const QString &text) { return Db::Quizzes::normalizeAnswerText(text); }

    // ---- the schema step (Db::Schema, schema.h) ----
    static void setShopSchemaStep(SchemaStep step) { Db::Schema::setShopSchemaStep(step); }
    static void setLaterSchemaSteps(const QList<SchemaStep> &steps) { Db::Schema::setLaterSchemaSteps(steps); }

    // ---- protected values (Db::ProtectedValues, protectedvalues.h) ----
    Q_INVOKABLE QString encryptToken(const QString &plain) const { return m_protectedValues.encryptToken(plain); }
    Q_INVOKABLE QString decryptToken(const QString &encrypted) const
    {
        return m_protectedValues.decryptToken(encrypted);
    }
    Q_INVOKABLE QString checkProtectedValues() { return m_protectedValues.checkProtectedValues(); }
    QString protectedValuesNotice() const { return m_protectedValues.protectedValuesNotice(); }

    // ---- full backup and restore (Db::Backups, backups.h; the names in DatabaseFiles) ----
    Q_INVOKABLE bool backupDatabase(const QString &filePath) { return m_backups.backupDatabase(filePath); }
    Q_INVOKABLE bool restoreDatabase(const QString &filePath) { return m_backups.restoreDatabase(filePath); }
    static bool validateDatabaseFile(const QString &path) { return Db::Backups::validateDatabaseFile(path); }
    static bool recoverRestoreLeftovers(const QString &mainPath, QString *unreadable = nullptr)
    {
        return Db::Backups::recoverRestoreLeftovers(mainPath, unreadable);
    }
    static QString timestampedPath(const QString &path, const QString &suffix)
    {
        return DatabaseFiles::timestampedPath(path, suffix);
    }
    static QString localFilePath(const QString &text) { return Db::Backups::localFilePath(text); }

    // ---- the operator login's copy beside the data (Db::OperatorAccount, operatoraccount.h) ----
    std::optional<QVariantMap> operatorAccountCopy() const { return m_operatorAccount.operatorAccountCopy(); }
    bool storeOperatorAccountCopy(const QVariantMap &values)
    {
        return m_operatorAccount.storeOperatorAccountCopy(values);
    }
    std::optional<bool> holdsGuardedData() const { return m_operatorAccount.holdsGuardedData(); }

    // ---- integrity audit (Db::IntegrityAudit, integrityaudit.h) ----
    Q_INVOKABLE bool startIntegrityAudit() { return m_integrity.startIntegrityAudit(); }
    bool startStartupAudit() { return m_integrity.startStartupAudit(); }
    bool lastAuditFull() const { return m_integrity.lastAuditFull(); }
    bool runIntegrityAudit() { return m_integrity.runIntegrityAudit(); }
    void stopIntegrityAudit() { m_integrity.stopIntegrityAudit(); }
    bool integrityAuditRunning() const { return m_integrity.integrityAuditRunning(); }
    // name as an SQL identifier (databasecontext.h).
    static QString quoteIdentifier(const QString &name) { return Db::quoteIdentifier(name); }

    bool integrityHealthy() const { return m_integrity.integrityHealthy(); }
    QString integritySummary() const { return m_integrity.integritySummary(); }
    QString integrityDetails() const { return m_integrity.integrityDetails(); }
    bool fileDamaged() const { return m_integrity.fileDamaged(); }
    QString damagedCopyPath() const { return m_integrity.damagedCopyPath(); }

    // ---- the bot side's clock and draws (Db::Context) ----
    // Time source of the bot-side records (the system clock unless a test sets one).
    void setClock(const Clock *clock) { m_context.bot.clock = clock; }
    // Makes the giveaway and quiz draws reproducible; tests only.
    void setDrawSeed(quint64 seed);

    // ---- groups, settings, locks, required channels (Db::Groups, groups.h) ----
    static QStringList allowedLockNames() { return Db::Groups::allowedLockNames(); }
    // The switches of the window's lock cards, from the lock table (locktypes.h): {name,
    // label, section} with the section "content", "media" or "other", in their order.
    Q_INVOKABLE QVariantList lockSwitches() const { return Locks::switches(); }
    Q_INVOKABLE bool ensureGroupExists(const QString &chatId, const QString &title = QString())
    {
        return m_groups.ensureGroupExists(chatId, title);
    }
    Q_INVOKABLE QJsonObject getGroup(const QString &chatId) { return m_groups.getGroup(chatId); }
    Q_INVOKABLE QJsonArray getAllGroups() { return m_groups.getAllGroups(); }
    Q_INVOKABLE bool updateGroupSetting(const QString &chatId, const QString &field, const QVariant &value)
    {
        return m_groups.updateGroupSetting(chatId, field, value);
    }
    Q_INVOKABLE bool setLock(const QString &chatId, const QString &lockName, bool enabled)
    {
        return m_groups.setLock(chatId, lockName, enabled);
    }
    Q_INVOKABLE bool getLock(const QString &chatId, const QString &lockName)
    {
        return m_groups.getLock(chatId, lockName);
    }
    Q_INVOKABLE QJsonObject getAllLocks(const QString &chatId) { return m_groups.getAllLocks(chatId); }
    static QJsonObject locksOf(const QJsonObject &group) { return Db::Groups::locksOf(group); }
    Q_INVOKABLE bool setForceJoinEnabled(const QString &chatId, bool enabled)
    {
        return m_groups.setForceJoinEnabled(chatId, enabled);
    }
    Q_INVOKABLE bool setForceJoinText(const QString &chatId, const QString &text)
    {
        return m_groups.setForceJoinText(chatId, text);
    }
    Q_INVOKABLE QJsonArray getRequiredChannels(const QString &chatId) { return m_groups.getRequiredChannels(chatId); }
    Q_INVOKABLE bool addRequiredChannel(const QString &groupChatId, const QString &channelChatId, const QString &title)
    {
        return m_groups.addRequiredChannel(groupChatId, channelChatId, title);
    }
    Q_INVOKABLE bool removeRequiredChannel(const QString &groupChatId, const QString &channelChatId)
    {
        return m_groups.removeRequiredChannel(groupChatId, channelChatId);
    }

    // ---- users and the people of a group (Db::Members, members.h), roles and restrictions
    // ---- (Db::MemberRoles, memberroles.h), membership status (Db::MembershipStatus,
    // ---- membership.h) ----
    Q_INVOKABLE bool ensureUserExists(const QString &userId, const QString &firstName = QString())
    {
        return m_members.ensureUserExists(userId, firstName);
    }
    Q_INVOKABLE QJsonObject getUser(const QString &userId) { return m_members.getUser(userId); }
    Q_INVOKABLE bool updateUserSetting(const QString &userId, const QString &field, const QVariant &value)
    {
        return m_members.updateUserSetting(userId, field, value);
    }
    Q_INVOKABLE QJsonArray getAllUsersInChat(const QString &chatId) { return m_members.getAllUsersInChat(chatId); }
    Q_INVOKABLE QJsonArray getUsersWithRoles(const QString &chatId) { return m_members.getUsersWithRoles(chatId); }
    Q_INVOKABLE QJsonObject hasUsersWithRoles(const QString &chatId) { return m_members.hasUsersWithRoles(chatId); }
    bool visitUsersWithRoles(const QString &chatId, const std::function<void(const StatementRow &row)> &visit)
    {
        return m_members.visitUsersWithRoles(chatId, visit);
    }
    static const char *usersWithRolesSql() { return Db::Members::usersWithRolesSql(); }
    static const char *unorderedUsersWithRolesSql() { return Db::Members::unorderedUsersWithRolesSql(); }
    Q_INVOKABLE QString getMemberRole(const QString &chatId, const QString &userId)
    {
        return m_members.getMemberRole(chatId, userId);
    }
    Q_INVOKABLE QJsonArray getMembersByRole(const QString &chatId, const QString &role)
    {
        return m_members.getMembersByRole(chatId, role);
    }
    Q_INVOKABLE bool setMemberRole(const QString &chatId, const QString &userId, const QString &role)
    {
        return m_memberRoles.setMemberRole(chatId, userId, role);
    }
    Q_INVOKABLE bool removeMemberRole(const QString &chatId, const QString &userId, const QString &role = QString())
    {
        return m_memberRoles.removeMemberRole(chatId, userId, role);
    }
    Q_INVOKABLE bool muteUser(const QString &chatId, const QString &userId, int durationSec)
    {
        return m_memberRoles.muteUser(chatId, userId, durationSec);
    }
    Q_INVOKABLE qint64 getMutedUntil(const QString &chatId, const QString &userId)
    {
        return m_memberRoles.getMutedUntil(chatId, userId);
    }
    Q_INVOKABLE bool setMemberBanState(const QString &chatId, const QString &userId, bool banned)
    {
        return m_memberRoles.setMemberBanState(chatId, userId, banned);
    }
    Q_INVOKABLE bool transferGroupOwnership(const QString &chatId, const QString &newOwnerId)
    {
        return m_memberRoles.transferGroupOwnership(chatId, newOwnerId);
    }
    Q_INVOKABLE bool isOwner(const QString &chatId, const QString &userId) { return m_members.isOwner(chatId, userId); }
    Q_INVOKABLE bool isExempt(const QString &chatId, const QString &userId)
    {
        return m_members.isExempt(chatId, userId);
    }
    Q_INVOKABLE bool setRubikaStatus(const QString &chatId, const QString &userId, const QString &status)
    {
        return m_membershipStatus.setRubikaStatus(chatId, userId, status);
    }
    Q_INVOKABLE QString getRubikaStatus(const QString &chatId, const QString &userId)
    {
        return m_membershipStatus.getRubikaStatus(chatId, userId);
    }
    Q_INVOKABLE bool markMemberSynced(const QString &chatId, const QString &userId)
    {
        return m_membershipStatus.markMemberSynced(chatId, userId);
    }
    Q_INVOKABLE qint64 getMemberSyncTimestamp(const QString &chatId, const QString &userId)
    {
        return m_membershipStatus.getMemberSyncTimestamp(chatId, userId);
    }
    Q_INVOKABLE void markUserKnown(const QString &chatId, const QString &userId)
    {
        m_membershipStatus.markUserKnown(chatId, userId);
    }
    Q_INVOKABLE bool isFirstMessage(const QString &chatId, const QString &userId)
    {
        return m_membershipStatus.isFirstMessage(chatId, userId);
    }

    // ---- warnings (Db::Warnings, warnings.h), message claims (Db::Messages, messages.h), the
    // ---- audit log (Db::AuditLog, auditlog.h), the bot's state (Db::BotStateStore, botstatestore.h)
    int recordWarning(const QString &chatId, const QString &userId, const QString &reason, const QString &moderatorId)
    {
        return m_warnings.recordWarning(chatId, userId, reason, moderatorId);
    }
    Q_INVOKABLE bool addWarningLog(const QString &chatId, const QString &userId, const QString &reason,
                                   const QString &moderatorId)
    {
        return m_warnings.addWarningLog(chatId, userId, reason, moderatorId);
    }
    Q_INVOKABLE int getWarnCount(const QString &chatId, const QString &userId)
    {
        return m_warnings.getWarnCount(chatId, userId);
    }
    Q_INVOKABLE bool resetWarn(const QString &chatId, const QString &userId)
    {
        return m_warnings.resetWarn(chatId, userId);
    }
    Q_INVOKABLE QJsonArray getWarningHistory(const QString &chatId, const QString &userId)
    {
        return m_warnings.getWarningHistory(chatId, userId);
    }
    Q_INVOKABLE QJsonArray getAllWarningHistory(const QString &chatId, int limit = 100)
    {
        return m_warnings.getAllWarningHistory(chatId, limit);
    }
    Q_INVOKABLE bool recordMessage(const QString &chatId, const QString &userId, const QString &messageType,
                                   const QString &messageId = QString())
    {
        return m_messages.recordMessage(chatId, userId, messageType, messageId);
    }
    Q_INVOKABLE bool messageExists(const QString &chatId, const QString &messageId)
    {
        return m_messages.messageExists(chatId, messageId);
    }
    Q_INVOKABLE QString getMessageSender(const QString &chatId, const QString &messageId)
    {
        return m_messages.getMessageSender(chatId, messageId);
    }
    Q_INVOKABLE QStringList getRecentMessageIds(const QString &chatId, int count = 30)
    {
        return m_messages.getRecentMessageIds(chatId, count);
    }
    Q_INVOKABLE int addAuditLog(const QString &chatId, const QString &action, const QString &targetId,
                                const QString &targetName, const QString &details,
                                const QString &source = QStringLiteral("app"))
    {
        return m_auditLog.addAuditLog(chatId, action, targetId, targetName, details, source);
    }
    Q_INVOKABLE QJsonArray getAuditLogs(const QString &chatId, int limit = 200)
    {
        return m_auditLog.getAuditLogs(chatId, limit);
    }
    Q_INVOKABLE bool clearAuditLogs(const QString &chatId) { return m_auditLog.clearAuditLogs(chatId); }
    Q_INVOKABLE QString getBotState(const QString &key, const QString &defaultValue = QString())
    {
        return m_botStateStore.getBotState(key, defaultValue);
    }
    Q_INVOKABLE bool setBotState(const QString &key, const QString &value)
    {
        return m_botStateStore.setBotState(key, value);
    }

    // ---- group-settings backup (Db::GroupSettingsTransfer, groupsettingstransfer.h) ----
    Q_INVOKABLE QJsonObject exportGroupSettings(const QString &chatId)
    {
        return m_groupSettingsTransfer.exportGroupSettings(chatId);
    }
    Q_INVOKABLE bool importGroupSettings(const QString &chatId, const QJsonObject &settings)
    {
        return m_groupSettingsTransfer.importGroupSettings(chatId, settings);
    }

    // ---- experience points and check-in (Db::Engagement, engagement.h), leaderboards
    // ---- (Db::Leaderboards, leaderboards.h) ----
    Q_INVOKABLE int getLevelFromXp(int xp) const { return m_engagement.getLevelFromXp(xp); }
    Q_INVOKABLE int getXp(const QString &chatId, const QString &userId) { return m_engagement.getXp(chatId, userId); }
    Q_INVOKABLE QJsonObject getXpInfo(const QString &chatId, const QString &userId)
    {
        return m_engagement.getXpInfo(chatId, userId);
    }
    Q_INVOKABLE int addXp(const QString &chatId, const QString &userId, int amount)
    {
        return m_engagement.addXp(chatId, userId, amount);
    }
    Q_INVOKABLE QJsonObject doCheckin(const QString &chatId, const QString &userId, int baseXp)
    {
        return m_engagement.doCheckin(chatId, userId, baseXp);
    }
    Q_INVOKABLE QJsonObject getCheckinInfo(const QString &chatId, const QString &userId)
    {
        return m_engagement.getCheckinInfo(chatId, userId);
    }
    Q_INVOKABLE QJsonArray getTopActiveMembers(const QString &chatId, int limit = 10)
    {
        return m_leaderboards.getTopActiveMembers(chatId, limit);
    }
    Q_INVOKABLE QJsonArray getTopXpMembers(const QString &chatId, int limit = 10)
    {
        return m_leaderboards.getTopXpMembers(chatId, limit);
    }
    QJsonObject awardMessageXp(const QString &chatId, const QString &userId, int xpAmount, int cooldownSeconds,
                               bool userStored = false)
    {
        return m_engagement.awardMessageXp(chatId, userId, xpAmount, cooldownSeconds, userStored);
    }

    // ---- giveaways (Db::Giveaways, giveaways.h) ----
    Q_INVOKABLE int createGiveaway(const QString &chatId, const QString &title, const QString &prize,
                                   int durationSeconds, int winnerCount)
    {
        return m_giveaways.createGiveaway(chatId, title, prize, durationSeconds, winnerCount);
    }
    Q_INVOKABLE QJsonObject getActiveGiveaway(const QString &chatId) { return m_giveaways.getActiveGiveaway(chatId); }
    Q_INVOKABLE QJsonObject joinGiveaway(int giveawayId, const QString &userId, const QString &userName)
    {
        return m_giveaways.joinGiveaway(giveawayId, userId, userName);
    }
    Q_INVOKABLE QJsonArray getExpiredGiveaways() { return m_giveaways.getExpiredGiveaways(); }
    Q_INVOKABLE QJsonArray drawGiveaway(int giveawayId) { return m_giveaways.drawGiveaway(giveawayId); }
    Q_INVOKABLE bool cancelGiveaway(int giveawayId) { return m_giveaways.cancelGiveaway(giveawayId); }
    QString giveawayStatus(int giveawayId) { return m_giveaways.giveawayStatus(giveawayId); }

    // ---- quizzes (Db::Quizzes, quizzes.h) ----
    Q_INVOKABLE int createQuiz(const QString &chatId, const QString &title, const QString &question,
                               const QString &answer, const QString &prize, int xpReward, int durationSeconds,
                               const QString &selectionMode = QStringLiteral("first"), int winnerCount = 1)
    {
        return m_quizzes.createQuiz(chatId, title, question, answer, prize, xpReward, durationSeconds, selectionMode,
                                    winnerCount);
    }
    Q_INVOKABLE QJsonObject getActiveQuiz(const QString &chatId) { return m_quizzes.getActiveQuiz(chatId); }
    using ActiveQuiz = Db::ActiveQuiz;
    std::optional<ActiveQuiz> activeQuiz(const QString &chatId) { return m_quizzes.activeQuiz(chatId); }
    Q_INVOKABLE QJsonObject checkQuizAnswer(const QString &chatId, const QString &userId, const QString &userName,
                                            const QString &answerText)
    {
        return m_quizzes.checkQuizAnswer(chatId, userId, userName, answerText);
    }
    Q_INVOKABLE QJsonArray getQuizCorrectAnswers(int quizId) { return m_quizzes.getQuizCorrectAnswers(quizId); }
    Q_INVOKABLE QJsonArray getExpiredQuizzes() { return m_quizzes.getExpiredQuizzes(); }
    QJsonObject drawQuizWinners(int quizId) { return m_quizzes.drawQuizWinners(quizId); }
    Q_INVOKABLE bool expireQuiz(int quizId) { return m_quizzes.expireQuiz(quizId); }
    Q_INVOKABLE bool cancelQuiz(int quizId) { return m_quizzes.cancelQuiz(quizId); }

    // ---- scheduled messages, automatic responses, custom commands (Db::Schedules, schedules.h)
    Q_INVOKABLE int addScheduledMessage(const QString &chatId, const QString &text, qlonglong scheduledAt,
                                        const QString &recurringType, int recurringValue, const QString &label)
    {
        return m_schedules.addScheduledMessage(chatId, text, scheduledAt, recurringType, recurringValue, label);
    }
    Q_INVOKABLE QJsonArray getScheduledMessages(const QString &chatId)
    {
        return m_schedules.getScheduledMessages(chatId);
    }
    Q_INVOKABLE QJsonArray getPendingScheduledMessages() { return m_schedules.getPendingScheduledMessages(); }
    Q_INVOKABLE bool markScheduledSent(int id, qlonglong nextScheduledAt)
    {
        return m_schedules.markScheduledSent(id, nextScheduledAt);
    }
    Q_INVOKABLE bool deleteScheduledMessage(int id) { return m_schedules.deleteScheduledMessage(id); }
    Q_INVOKABLE QJsonArray getAutoResponses(const QString &chatId) { return m_schedules.getAutoResponses(chatId); }
    using AutoResponseRule = Db::AutoResponseRule;
    QList<AutoResponseRule> autoResponseRules(const QString &chatId) { return m_schedules.autoResponseRules(chatId); }
    Q_INVOKABLE bool addAutoResponse(const QString &chatId, const QString &trigger, const QString &response,
                                     bool isExact)
    {
        return m_schedules.addAutoResponse(chatId, trigger, response, isExact);
    }
    Q_INVOKABLE bool removeAutoResponse(int id) { return m_schedules.removeAutoResponse(id); }
    Q_INVOKABLE QJsonArray getCustomCommands(const QString &chatId) { return m_schedules.getCustomCommands(chatId); }
    Q_INVOKABLE bool addCustomCommand(const QString &chatId, const QString &command, const QString &response,
                                      bool adminOnly)
    {
        return m_schedules.addCustomCommand(chatId, command, response, adminOnly);
    }
    Q_INVOKABLE bool removeCustomCommand(int id) { return m_schedules.removeCustomCommand(id); }

    // ---- statistics and the daily report (Db::Statistics, statistics.h) ----
    Q_INVOKABLE QJsonObject getUserStats(const QString &chatId, const QString &userId)
    {
        return m_statistics.getUserStats(chatId, userId);
    }
    Q_INVOKABLE QJsonObject getGroupStats(const QString &chatId) { return m_statistics.getGroupStats(chatId); }
    Q_INVOKABLE QJsonObject getDailyReport(const QString &chatId) { return m_statistics.getDailyReport(chatId); }
    Q_INVOKABLE QJsonArray getGroupsWithReportEnabled() { return m_statistics.getGroupsWithReportEnabled(); }
    Q_INVOKABLE QJsonArray getDailyMessageStats(const QString &chatId, int days = 7)
    {
        return m_statistics.getDailyMessageStats(chatId, days);
    }

    // ---- membership analytics (Db::MembershipAnalytics, membershipanalytics.h) ----
    Q_INVOKABLE QJsonArray getMembershipStatusHistory(const QString &chatId, const QString &userId, int limit = 100)
    {
        return m_membershipAnalytics.getMembershipStatusHistory(chatId, userId, limit);
    }
    Q_INVOKABLE QJsonArray getMembershipStatusHistoryInRange(const QString &chatId, const QString &userId, int days,
                                                             int limit = 200)
    {
        return m_membershipAnalytics.getMembershipStatusHistoryInRange(chatId, userId, days, limit);
    }
    Q_INVOKABLE QJsonArray getGroupedMembershipStatusHistoryInRange(const QString &chatId, const QStringList &userIds,
                                                                    int days, int limit = 500)
    {
        return m_membershipAnalytics.getGroupedMembershipStatusHistoryInRange(chatId, userIds, days, limit);
    }
    // The same read on a worker with a connection of its own (Db::GroupedHistoryReads,
    // groupedhistoryreads.h): the read's number, whose answer groupedMembershipHistoryRead brings.
    Q_INVOKABLE int startGroupedMembershipHistoryRead(const QString &chatId, const QStringList &userIds, int days,
                                                      int limit = 500)
    {
        return m_groupedHistoryReads.start(chatId, userIds, days, limit);
    }
    Q_INVOKABLE void cancelGroupedMembershipHistoryRead(int read) { m_groupedHistoryReads.cancel(read); }
    Q_INVOKABLE QJsonArray getMembershipStatusReport(const QString &chatId, int limit = 10000)
    {
        return m_membershipAnalytics.getMembershipStatusReport(chatId, limit);
    }
    Q_INVOKABLE QString getMembershipStatusReportJson(const QString &chatId, int limit = 10000)
    {
        return m_membershipAnalytics.getMembershipStatusReportJson(chatId, limit);
    }
    Q_INVOKABLE QJsonObject getMembershipDashboardStats(const QString &chatId, int recentDays = 30)
    {
        return m_membershipAnalytics.getMembershipDashboardStats(chatId, recentDays);
    }
    Q_INVOKABLE QString getMembershipDashboardStatsJson(const QString &chatId, int recentDays = 30)
    {
        return m_membershipAnalytics.getMembershipDashboardStatsJson(chatId, recentDays);
    }
    Q_INVOKABLE QJsonArray getMembershipStatusTrend(const QString &chatId, int days = 14)
    {
        return m_membershipAnalytics.getMembershipStatusTrend(chatId, days);
    }
    Q_INVOKABLE QString getMembershipStatusTrendJson(const QString &chatId, int days = 14)
    {
        return m_membershipAnalytics.getMembershipStatusTrendJson(chatId, days);
    }
    Q_INVOKABLE QJsonObject getMembershipPeriodComparison(const QString &chatId, int days = 14)
    {
        return m_membershipAnalytics.getMembershipPeriodComparison(chatId, days);
    }
    Q_INVOKABLE QString getMembershipPeriodComparisonJson(const QString &chatId, int days = 14)
    {
        return m_membershipAnalytics.getMembershipPeriodComparisonJson(chatId, days);
    }
    Q_INVOKABLE QJsonObject getMembershipAdvancedAnalytics(const QString &chatId, int days = 14)
    {
        return m_membershipAnalytics.getMembershipAdvancedAnalytics(chatId, days);
    }
    Q_INVOKABLE QString getMembershipAdvancedAnalyticsJson(const QString &chatId, int days = 14)
    {
        return m_membershipAnalytics.getMembershipAdvancedAnalyticsJson(chatId, days);
    }
    Q_INVOKABLE QJsonArray getMembershipRepeatedTransitions(const QString &chatId, int days = 30)
    {
        return m_membershipAnalytics.getMembershipRepeatedTransitions(chatId, days);
    }
    Q_INVOKABLE QString getMembershipRepeatedTransitionsJson(const QString &chatId, int days = 30)
    {
        return m_membershipAnalytics.getMembershipRepeatedTransitionsJson(chatId, days);
    }
    Result<QJsonArray> membershipStatusReport(const QString &chatId, int limit = 10000)
    {
        return m_membershipAnalytics.membershipStatusReport(chatId, limit);
    }
    Result<bool> membershipStatusReportText(const QString &chatId, int limit, QByteArray *text)
    {
        return m_membershipAnalytics.membershipStatusReportText(chatId, limit, text);
    }
    Result<QJsonArray> membershipRepeatedTransitions(const QString &chatId, int days = 30)
    {
        return m_membershipAnalytics.membershipRepeatedTransitions(chatId, days);
    }

    // ---- Reads the moderation bot decides on (Db::MessagePath, messagepath.h, and the parts of
    // ---- the rows). Each tells a failure from "none", so that a busy or damaged file is never
    // ---- taken for "nothing configured"; the invokables of the same rows answer their value
    // ---- (empty on failure).
    Result<QJsonObject> groupRow(const QString &chatId) { return m_groups.groupRow(chatId); }
    Result<QJsonArray> requiredChannelRows(const QString &chatId) { return m_groups.requiredChannelRows(chatId); }
    using MemberStanding = Db::MemberStanding;
    Result<MemberStanding> memberStanding(const QString &chatId, const QString &userId)
    {
        return m_members.memberStanding(chatId, userId);
    }
    Result<GroupSettings> groupSettings(const QString &chatId) { return m_messagePath.groupSettings(chatId); }
    using SenderSnapshot = Db::SenderSnapshot;
    Result<SenderSnapshot> senderSnapshot(const QString &chatId, const QString &userId, const GroupSettings &group)
    {
        return m_messagePath.senderSnapshot(chatId, userId, group);
    }
    bool recordKnownUser(const QString &chatId, const QString &userId)
    {
        return m_messagePath.recordKnownUser(chatId, userId);
    }

    bool beginMessageWork(bool inOneTransaction, QString *error)
    {
        return m_messagePath.beginMessageWork(inOneTransaction, error);
    }
    void endMessageReads() { m_messagePath.endMessageReads(); }
    bool endMessageWork(QString *error) { return m_messagePath.endMessageWork(error); }
    bool messageWorkOpen() const { return m_messagePath.messageWorkOpen(); }

    Result<bool> messageRecorded(const QString &chatId, const QString &messageId)
    {
        return m_messages.messageRecorded(chatId, messageId);
    }
    Result<int> warningCount(const QString &chatId, const QString &userId)
    {
        return m_warnings.warningCount(chatId, userId);
    }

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
    // The answer of startGroupedMembershipHistoryRead: {ok: true, rows} or {ok: false, error,
    // cancelled}.
    void groupedMembershipHistoryRead(int read, const QJsonObject &answer);

private:
    // On a connection just opened, before anything is written: the file can be written by this
    // user and was not made by a newer build. Otherwise errorOccurred says why, the connection
    // is closed and the answer is false.
    bool acceptsFile();

    Db::Context m_context;
    // The context's connection and path, which the lifecycle below sets.
    QSqlDatabase &m_db = m_context.connection;
    QString &m_databasePath = m_context.databasePath;
    // The parts, each on the context; a part built from a neighbour comes after it.
    Db::Groups m_groups{m_context};
    Db::Members m_members{m_context};
    Db::MemberRoles m_memberRoles{m_context, m_groups, m_members};
    Db::MembershipStatus m_membershipStatus{m_context, m_groups, m_members};
    Db::Warnings m_warnings{m_context, m_groups, m_members};
    Db::Messages m_messages{m_context};
    Db::AuditLog m_auditLog{m_context};
    Db::BotStateStore m_botStateStore{m_context};
    Db::GroupSettingsTransfer m_groupSettingsTransfer{m_context, m_groups};
    Db::Engagement m_engagement{m_context, m_members};
    Db::Leaderboards m_leaderboards{m_context};
    Db::Giveaways m_giveaways{m_context};
    Db::Quizzes m_quizzes{m_context, m_members, m_engagement};
    Db::Schedules m_schedules{m_context, m_groups};
    Db::Statistics m_statistics{m_context, m_groups};
    Db::MembershipAnalytics m_membershipAnalytics{m_context};
    Db::GroupedHistoryReads m_groupedHistoryReads{m_context, m_membershipAnalytics};
    Db::MessagePath m_messagePath{m_context};
    Db::Schema m_schema{m_context};
    Db::ProtectedValues m_protectedValues{m_context};
    Db::OperatorAccount m_operatorAccount{m_context};
    Db::IntegrityAudit m_integrity{m_context};
    Db::Backups m_backups{m_context, *this, m_schema, m_integrity, m_protectedValues};

    // The core schema and the shop's step, at every opening.
    bool createTables() { return m_schema.createTables(); }
    // Hooks of the open connection that drop the kept settings when their tables change.
    void watchKeptTables() { m_messagePath.watchKeptTables(); }

    // ---- log checkpoints ----
    // Started by every opening and stopped before every closing, so that the main connection
    // is the last one on the file when it closes and no second connection meets a restore.
    void startWalCheckpointer() override;
    void stopWalCheckpointer() override;
    std::unique_ptr<WalCheckpointer> m_checkpointer;
    Db::KeptLog m_keptLog;
};
