#pragma once

// - `AccountManager` (QML singleton `Accounts`) is a face over parts, one file each: the schema
//   (`accountschema.cpp`: account and `personal_*` tables, column migrations, the account columns
//   of an existing `campaign_queue`, and the start-up repairs: unsent outbox rows and pending
//   messages become "unknown" and are never resent by themselves, personal accounts that do not
//   connect by themselves fall back to "configured" and every personal account's states are derived
//   again), rows and journal (`accountstore.cpp`), credentials and the phone form
//   (`useraccountcredentials.cpp`), the two selections (`accountselection.cpp`, settings table
//   `communication_account_settings`), policies and rate limits (`accountpolicies.cpp`), contact
//   endpoints, bot clients (one `RiriroVez` per bot, kept when its token changes), the bridge
//   commands of personal groups and the contact book (`personalgroups.cpp`), the contact-book sync
//   (`contactbook.cpp`, `contactsync.cpp`) and the deferred start-up shots (`startuptasks.cpp`;
//   through the time scale).
// - The start-up runs the schema on the main connection after the database (it sets a 5000 ms busy
//   wait and a 32 MiB cache on it) and ends with -1 when it fails; a restore drops the registry's
//   connection and runs the schema again on the new file, with both selections reset and reloaded.
// - Bot tokens and the personal credentials {`phone`, `session_passphrase`} are stored only as
//   protected values; a save whose protection fails stores nothing. A new bot token resets the
//   account to "configured" (its earlier verification was of another token).
// - Reads that decide something (whether an account is in use before deleting it, whether queue
//   rows of other accounts block a campaign-account change) refuse when they fail; a campaign table
//   that does not exist yet counts as empty.
// - The bridge is reached through `BridgeLink` (`accounts/bridgelink.h`); the manager installs its
//   own `PersonalBridge` (`accounts/personalbridge.h`) when it is made. Without a link, group and contact commands
//   answer false, live sessions are not known, and the auto-connect accounts are not restarted.
// - A waiting phone import into the campaign contacts (started after a sync) is not offered: no
//   operation creates one; the import from the cached book starts at once.
// - The account list, a contact's endpoints and an account's connection history are also offered as
//   reads that can fail (`readAccounts`, `readContactEndpoints`, `readUserConnectionEvents`:
//   `{ok, rows}` or `{ok: false, error}`), so that a page tells a broken table from an empty one;
//   the connection diagnostics of an account answer a failed read with its own error, not with
//   "account not found".

#include "accountpolicies.h"
#include "accountrows.h"
#include "accountschema.h"
#include "accountscontext.h"
#include "accountselection.h"
#include "accountstore.h"
#include "base/messagelength.h"
#include "botclients.h"
#include "bridgeregistry.h"
#include "campaignside.h"
#include "contactbook.h"
#include "contactendpoints.h"
#include "contactsync.h"
#include "personalavatars.h"
#include "personalgroups.h"
#include "personalinbox.h"
#include "personalmediacache.h"
#include "personalmessageactions.h"
#include "personaloutbox.h"
#include "sendsettlement.h"
#include "startuptasks.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSqlDatabase>
#include <QStringList>
#include <QTimer>
#include <memory>

class BridgeLink;
class PersonalBridge;
class Clock;
class Database;
class RiriroVez;

// The registry of communication accounts (bot accounts over the Bot API and personal accounts
// through the bridge program): their rows and protected credentials, sending policies and
// rate limits, contact endpoints, the two selected accounts, bot verification, the account
// schema and its deferred start-up tasks, and the administration of personal groups.
//
// A thin face over parts that each own one concern: AccountStore (rows, journal, deletion),
// AccountSelection (the chosen accounts), AccountRows (the operator's management of the rows,
// the bots' clients and verification, the selections, deletions waiting for a stop),
// AccountPolicies, ContactEndpoints, BotClients, ContactSync (the contact-book sync and the
// phone imports waiting for it), PersonalGroups (bridge commands) and StartupTasks (the
// deferred shots). The face itself keeps the lifecycle (accountmanager.cpp: the schema run,
// the replaced database, the campaign manager, the deferred tasks) and forwards the rest. The bridge itself
// is reached through a BridgeLink: PersonalBridge (the child program, its commands and events,
// the personal sessions) unless another link is installed.
//
// The personal side has its parts too: PersonalInbox (chats, history, messages, search, state),
// PersonalOutbox (sends, resends, campaign status), PersonalMessageActions, PersonalMediaCache
// and PersonalAvatars. They are built on one AccountsContext (accountscontext.h: connection,
// clock, bridge link and bookkeeping, the change signals, which the face relays as its own)
// and given their neighbours in their constructors; none of them reaches back into the face.
//
// Published as the QML singleton `Accounts`. Log lines begin with "[AccountManager]".
class AccountManager : public QObject, public BridgeRegistry
{
    Q_OBJECT
    // Numbers to QML: its tools of Qt 6.4 know no 64-bit integer type, and a row id stays
    // exact in a double far beyond any id SQLite hands out here.
    Q_PROPERTY(double selectedCampaignAccountId READ selectedCampaignAccountId NOTIFY selectedCampaignAccountChanged)
    Q_PROPERTY(double selectedPersonalAccountId READ selectedPersonalAccountId NOTIFY selectedPersonalAccountChanged)
    // What the policy forms show for an account whose policy holds no minimum delay.
    Q_PROPERTY(int defaultMinDelaySeconds READ defaultMinDelaySeconds CONSTANT)

public:
    // Creates no tables: ensureAccountSchema does.
    AccountManager(Database *database, QSqlDatabase connection, QObject *parent = nullptr);
    ~AccountManager() override;

    // Time of the stored stamps and of the rate-limit accounting (the system clock by default).
    void setClock(const Clock *clock);
    const Clock &clock() const { return *m_clock; }
    Database *database() const override { return m_database; }
    // The link the registry reaches the bridge through; not owned. Without one nothing
    // reaches the bridge. The manager's own PersonalBridge is installed from the start.
    void setBridgeLink(BridgeLink *link) { m_context.link = link; }
    PersonalBridge &personalBridge() { return *m_personal; }

    // Pragmas, tables and migrations, start-up recovery and reconciliation, the stored
    // selections, and the deferred start-up tasks. False when the schema cannot be made.
    Q_INVOKABLE bool ensureAccountSchema();
    // After ensureAccountSchema failed: why, as SQLite said it.
    QString schemaError() const { return m_schemaError; }
    // Drops the connection (an invalid handle, before a restore) or takes a replaced one and
    // runs the schema on it again.
    void reattachDatabase(QSqlDatabase connection);
    QSqlDatabase connection() const { return m_store.database(); }

    // Keeps the campaign manager (only an object that is a CampaignSide) and relays its
    // phone-import signals.
    Q_INVOKABLE void setCampaignManager(QObject *manager);
    QObject *campaignManager() const { return m_context.campaignManager.data(); }

    // The Bot API client of a bot account, made on first use and owned here; null for a
    // personal account, an unknown id or a token that cannot be read.
    Q_INVOKABLE QObject *apiForAccount(qlonglong id) { return m_rows.apiFor(id); }
    RiriroVez *botClientFor(qint64 id) { return m_rows.botClientFor(id); }
    Q_INVOKABLE int accountCount() const { return m_rows.count(); }

    // ---- account rows ----
    Q_INVOKABLE QJsonArray accounts() const;
    // The rows with only what the campaign send side decides on (AccountStore::sendingEntries).
    QJsonArray sendingAccounts() const;
    Q_INVOKABLE QString accountsJson() const;
    // The account rows as a read that can fail: {ok: true, rows} or {ok: false, error}, so
    // that a page tells a broken list from an empty one.
    Q_INVOKABLE QJsonObject readAccounts() const;
    Q_INVOKABLE QJsonObject saveBotAccount(qlonglong id, const QString &name, const QString &token)
    {
        return m_rows.saveBot(id, name, token);
    }
    Q_INVOKABLE QJsonObject saveUserAccount(const QString &name, const QString &phone)
    {
        return m_rows.saveUser(name, phone);
    }
    Q_INVOKABLE bool deleteAccount(qlonglong id) { return m_rows.remove(id); }
    // Whether contact endpoints or campaign rows use the account, so that deleteAccount keeps it
    // for their history: {ok, inUse}, or {ok: false, error} when that cannot be read.
    Q_INVOKABLE QJsonObject accountUsage(qlonglong id) const;
    // Keeps the account (and the history that names it) but takes it out of campaign runs.
    Q_INVOKABLE QJsonObject keepAccountForHistory(qlonglong id);
    Q_INVOKABLE bool verifyBotAccount(qlonglong id) { return m_rows.verifyBot(id); }

    // ---- selection ----
    static int defaultMinDelaySeconds() { return AccountSchema::kDefaultMinDelaySeconds; }
    qlonglong selectedCampaignAccountId() const { return m_selection.campaignAccountId(); }
    qlonglong selectedPersonalAccountId() const { return m_selection.personalAccountId(); }
    Q_INVOKABLE bool selectPersonalAccount(qlonglong id) { return m_rows.selectPersonal(id); }
    Q_INVOKABLE bool selectCampaignAccount(qlonglong id) { return m_rows.selectCampaign(id); }

    // ---- policies and rate limits ----
    Q_INVOKABLE QJsonObject accountPolicy(qlonglong accountId) const { return m_policies.policy(accountId); }
    Q_INVOKABLE QJsonObject saveAccountPolicy(qlonglong accountId, int dailyCapacity, int campaignCapacity,
                                              int minDelaySeconds, int restAfterMessages, int restDurationSeconds,
                                              const QString &activeFrom, const QString &activeTo, bool enabled,
                                              int rateLimitMaxEvents, int rateLimitCooldownSeconds,
                                              int routeFailureCooldownSeconds);
    Q_INVOKABLE QJsonObject recordRateLimitEvent(qlonglong accountId, const QString &detail);

    // ---- contact endpoints ----
    Q_INVOKABLE QJsonArray contactEndpoints(qlonglong contactId) const { return m_endpoints.list(contactId); }
    // The endpoints of a contact as {ok: true, rows} or {ok: false, error}.
    Q_INVOKABLE QJsonObject readContactEndpoints(qlonglong contactId) const;
    // {ok, count}: the active mappings of all contacts together.
    Q_INVOKABLE QJsonObject contactEndpointCount() const;
    Q_INVOKABLE QJsonObject setContactEndpoint(qlonglong contactId, qlonglong accountId, const QString &remoteChatId);
    Q_INVOKABLE bool removeContactEndpoint(qlonglong endpointId);

    // ---- personal groups (answers arrive as userAccountEvent of the account) ----
    Q_INVOKABLE bool requestPersonalGroupInfo(qlonglong id, const QString &groupGuid);
    Q_INVOKABLE bool requestPersonalGroupMembers(qlonglong id, const QString &groupGuid,
                                                 const QString &searchText = QString());
    Q_INVOKABLE bool requestPersonalBannedGroupMembers(qlonglong id, const QString &groupGuid);
    Q_INVOKABLE bool requestPersonalGroupAdmins(qlonglong id, const QString &groupGuid);
    Q_INVOKABLE bool requestPersonalGroupAdminAccess(qlonglong id, const QString &groupGuid, const QString &userGuid);
    Q_INVOKABLE bool setPersonalGroupAdmin(qlonglong id, const QString &groupGuid, const QString &userGuid,
                                           const QString &action, const QStringList &accessList = {});
    Q_INVOKABLE bool managePersonalGroupMember(qlonglong id, const QString &groupGuid, const QString &userGuid,
                                               const QString &action);
    Q_INVOKABLE bool requestPersonalGroupJoinRequests(qlonglong id, const QString &groupGuid);
    Q_INVOKABLE bool actionPersonalGroupJoinRequest(qlonglong id, const QString &groupGuid, const QString &userGuid,
                                                    const QString &action);
    Q_INVOKABLE bool editPersonalGroupInfo(qlonglong id, const QString &groupGuid, const QString &title,
                                           const QString &description);
    Q_INVOKABLE bool requestPersonalGroupLink(qlonglong id, const QString &groupGuid);
    Q_INVOKABLE bool regeneratePersonalGroupLink(qlonglong id, const QString &groupGuid);
    Q_INVOKABLE bool requestPersonalGroupJoinLinks(qlonglong id, const QString &groupGuid);
    Q_INVOKABLE bool createPersonalGroupJoinLink(qlonglong id, const QString &groupGuid, const QString &title,
                                                 int expirationSec, int usageLimit, bool requestNeeded);
    Q_INVOKABLE bool revokePersonalGroupJoinLink(qlonglong id, const QString &groupGuid, const QString &hashLink);
    Q_INVOKABLE bool requestPersonalGroupDefaultAccess(qlonglong id, const QString &groupGuid);
    Q_INVOKABLE bool setPersonalGroupDefaultAccess(qlonglong id, const QString &groupGuid,
                                                   const QStringList &accessList);
    Q_INVOKABLE bool editPersonalGroupSlowMode(qlonglong id, const QString &groupGuid, int slowMode);
    Q_INVOKABLE bool lockPersonalGroup(qlonglong id, const QString &groupGuid);
    Q_INVOKABLE bool unlockPersonalGroup(qlonglong id, const QString &groupGuid);
    Q_INVOKABLE bool leavePersonalGroup(qlonglong id, const QString &groupGuid);
    Q_INVOKABLE bool requestPersonalGroupPinnedMessages(qlonglong id, const QString &objectGuid);
    Q_INVOKABLE bool requestPersonalGroupMessageReadParticipants(qlonglong id, const QString &groupGuid,
                                                                 const QString &messageId);
    Q_INVOKABLE bool addPersonalContact(qlonglong id, const QString &phone, const QString &firstName,
                                        const QString &lastName = QString());
    Q_INVOKABLE bool deletePersonalContact(qlonglong id, const QString &userGuid);

    // ---- contact book and phone import ----
    // Starts a fresh walk of the account's contact book into the local cache.
    Q_INVOKABLE bool requestPersonalContacts(qlonglong id) { return m_contactSync.request(id); }
    // Syncs the contact book, then previews the phone file against it
    // (phoneContactsPreviewReady); refusals are reported through that signal too.
    Q_INVOKABLE bool preparePhoneContactsPreview(qlonglong accountId, const QString &path)
    {
        return m_contactSync.preparePreview(accountId, path);
    }
    // Imports the file's numbers that match the already cached contact book, without a sync.
    Q_INVOKABLE bool importPhoneContactsToCampaignFromCache(qlonglong accountId, const QString &path,
                                                            const QString &segment = QString())
    {
        return m_contactSync.importToCampaignFromCache(accountId, path, segment);
    }
    // Syncs the contact book, then adds the file's matching numbers to the contact group.
    Q_INVOKABLE bool importPhoneContactsToGroup(qlonglong accountId, const QString &path, qlonglong groupId)
    {
        return m_contactSync.importToGroup(accountId, path, groupId);
    }
    // A "contacts_result" page of the bridge: parsed on a worker thread, stored, re-emitted,
    // and the next page asked for.
    void handleContactsPage(qint64 accountId, const QString &resultJson) override
    {
        m_contactSync.handlePage(accountId, resultJson);
    }
    // Ends an account's contact-book sync with an error (a failed page, a "request_error" of
    // the contacts request, or a stopped account); harmless when none runs.
    void failContactSync(qint64 accountId, const QString &reason) override { m_contactSync.fail(accountId, reason); }

    // ---- personal sessions (the bridge supervision's PersonalSessions) ----
    // Starts the account's session in the bridge program (which is started when it does not
    // run); false when the start was refused or could not be sent.
    Q_INVOKABLE bool startUserAccount(qlonglong id);
    Q_INVOKABLE bool stopUserAccount(qlonglong id);
    // Stops and starts the session again (a verified one), or starts it.
    Q_INVOKABLE bool reconnectUserAccount(qlonglong id);
    Q_INVOKABLE bool setUserAccountAutoConnect(qlonglong id, bool enabled);
    // The login code or, when the sign-in asks for it, the two-step password.
    Q_INVOKABLE bool submitUserAccountCode(qlonglong id, const QString &code);
    Q_INVOKABLE bool userBridgeAvailable() const;
    Q_INVOKABLE QJsonObject userConnectionDiagnostics(qlonglong id) const;
    Q_INVOKABLE QJsonArray userConnectionEvents(qlonglong id, int limit = 40) const;
    // The newest connection events as {ok: true, rows} or {ok: false, error}.
    Q_INVOKABLE QJsonObject readUserConnectionEvents(qlonglong id, int limit = 40) const;
    // Applies one event line of the bridge program.
    void handleBridgeLine(const QByteArray &line);
    // Tells the campaign side how a campaign text over a personal account ended.
    void reportPersonalDelivery(const SendSettlement::DeliveryResult &result) override;

    // ---- for the bridge supervision ----
    // Writes one command through the bridge link; false without a link or when not written.
    bool sendBridgeCommand(const QJsonObject &command) { return m_context.sendBridgeCommand(command); }
    // Accounts whose deletion waits for their stop to be confirmed.
    bool isMarkedForDeletion(qint64 id) const override { return m_rows.isMarkedForDeletion(id); }
    // Drops the deletion that waited for a stop; true when one was waiting.
    bool clearDeletionMark(qint64 id) override { return m_rows.clearDeletionMark(id); }
    // Contact-book syncs running for longer than limitSecs.
    QList<qint64> contactSyncsOlderThan(qint64 nowSecs, qint64 limitSecs) const override
    {
        return m_contactSync.syncsOlderThan(nowSecs, limitSecs);
    }
    // Completes the deletion of a marked account once its stop is confirmed: the row and its
    // session file go and the inbox choice moves on. False when it was not marked or the
    // deletion failed.
    bool completeDeletionAfterStop(qint64 id) override { return m_rows.completeDeletionAfterStop(id); }
    // The session file of a personal account as the bridge keeps it (".bin" appended to the
    // session path it is given).
    static QString sessionPathFor(qint64 id);
    static QString sessionFileFor(qint64 id) { return AccountRows::sessionFileFor(id); }
    bool sessionRestoreScheduled() const { return m_sessionRestoreScheduled; }

    // One coalesced dataChanged: a burst of calls raises it once, 60 ms after the first.
    void scheduleDataChanged() { m_context.scheduleDataChanged(); }
    // The bridge program runs (through the installed link).
    bool bridgeRunning() const { return m_context.bridgeRunning(); }

    // ---- personal inbox: chat lists and history (chatlistsync.cpp, historysync.cpp) ----
    // Asks the bridge for the chat list when it is due (always when forced); true while a
    // sync runs or when one was started.
    Q_INVOKABLE bool requestPersonalChats(qlonglong id, bool force = false)
    {
        return m_inbox.requestPersonalChats(id, force);
    }
    // Asks for a page of history (the newest without maxId) when the stored one is stale;
    // true while a request runs, when one was started or when none is needed.
    Q_INVOKABLE bool requestPersonalHistory(qlonglong id, const QString &chatId, int limit = 30,
                                            const QString &maxId = QString(), bool force = false)
    {
        return m_inbox.requestPersonalHistory(id, chatId, limit, maxId, force);
    }
    int storeChatList(qint64 accountId, const QJsonObject &result)
    {
        return m_inbox.storeChatList(accountId, result).value();
    }
    int storeHistoryPage(qint64 accountId, const QString &chatId, const QJsonValue &page)
    {
        return m_inbox.storeHistoryPage(accountId, chatId, page).value();
    }
    bool storeMessageEvent(qint64 accountId, const QJsonObject &event)
    {
        return m_inbox.storeMessageEvent(accountId, event);
    }

    // ---- personal inbox: search (messagesearch.cpp); results come as userAccountEvent ----
    Q_INVOKABLE bool searchPersonalChatMessages(qlonglong id, const QString &chatId, const QString &query)
    {
        return m_inbox.searchChatMessages(id, chatId, query);
    }
    Q_INVOKABLE bool searchPersonalMessagesGlobal(qlonglong id, const QString &query, int limit = 100)
    {
        return m_inbox.searchMessagesGlobal(id, query, limit);
    }
    void indexPersonalMessage(qint64 rowId, qint64 accountId, const QString &chatId, const QString &text,
                              const QString &senderName)
    {
        m_inbox.indexMessage(rowId, accountId, chatId, text, senderName);
    }
    void unindexPersonalMessage(qint64 rowId) { m_inbox.unindexMessage(rowId); }

    // ---- personal inbox: queries (inboxqueries.cpp) ----
    Q_INVOKABLE QJsonArray personalConversations(qlonglong accountId, int limit = 500, int offset = 0) const
    {
        return m_inbox.conversations(accountId, limit, offset);
    }
    Q_INVOKABLE QJsonArray personalMessages(qlonglong accountId, const QString &chatId, int limit = 30, int offset = 0)
    {
        return m_inbox.messages(accountId, chatId, limit, offset);
    }
    Q_INVOKABLE QJsonArray personalMessagesBefore(qlonglong accountId, const QString &chatId, int limit,
                                                  qlonglong beforeSentAt, qlonglong beforeDbId = 0)
    {
        return m_inbox.messagesBefore(accountId, chatId, limit, beforeSentAt, beforeDbId);
    }
    Q_INVOKABLE QJsonObject personalConversationSyncInfo(qlonglong accountId, const QString &chatId) const
    {
        return m_inbox.conversationSyncInfo(accountId, chatId);
    }
    Q_INVOKABLE bool personalChatsNeedsSync(qlonglong id, int maxAgeSeconds = 60) const
    {
        return m_inbox.chatsNeedSync(id, maxAgeSeconds);
    }
    Q_INVOKABLE QJsonArray personalProfiles(qlonglong accountId) const { return m_inbox.profiles(accountId); }
    Q_INVOKABLE bool personalProfilesNeedSync(qlonglong accountId) const { return m_inbox.profilesNeedSync(accountId); }
    // Why the newest read of personalConversations, personalMessages or personalMessagesBefore
    // failed; empty when it worked (an empty answer then means no rows).
    Q_INVOKABLE QString personalLastReadError() const { return m_inbox.lastReadError(); }
    // The ids of the account's hidden conversations as {ok, ids}, or {ok: false, error} when
    // they could not be read: the page leaves them out of the service's chat list too.
    Q_INVOKABLE QJsonObject personalHiddenConversationIds(qlonglong accountId) const;
    // Unread incoming messages of the account, of all accounts without one.
    Q_INVOKABLE int personalUnreadCount(qlonglong accountId = 0) const { return m_inbox.unreadCount(accountId); }

    // ---- personal inbox: conversation state (conversationstate.cpp) ----
    Q_INVOKABLE bool markPersonalConversationRead(qlonglong accountId, const QString &chatId)
    {
        return m_inbox.markConversationRead(accountId, chatId);
    }
    Q_INVOKABLE bool hidePersonalConversation(qlonglong accountId, const QString &chatId)
    {
        return m_inbox.hideConversation(accountId, chatId);
    }
    Q_INVOKABLE bool savePersonalDraft(qlonglong accountId, const QString &chatId, const QString &draftText)
    {
        return m_inbox.saveDraft(accountId, chatId, draftText);
    }
    Q_INVOKABLE bool setPersonalChatAction(qlonglong id, const QString &chatGuid, const QString &action)
    {
        return m_inbox.setChatAction(id, chatGuid, action);
    }
    Q_INVOKABLE bool setPersonalChatMuteUntil(qlonglong id, const QString &chatGuid, qlonglong muteUntil)
    {
        return m_inbox.setChatMuteUntil(id, chatGuid, muteUntil);
    }
    Q_INVOKABLE void setPersonalInboxActive(bool active) { m_inbox.setInboxActive(active); }
    void retryPendingReads() { m_inbox.retryPendingReads(); }
    void muteExpiryTick() { m_inbox.muteExpiryTick(); }
    void notifyPersonalDataChanged(qint64 accountId, const QString &scope, const QString &chatId)
    {
        m_inbox.notify(accountId, scope, chatId);
    }
    PersonalInbox &inbox() { return m_inbox; }

    // ---- personal media cache (personalmediacache.cpp) ----
    // A preview (thumbnail, or the full file) from the cache at once, else asked of the bridge;
    // the answer is the event "media_preview_success".
    Q_INVOKABLE bool previewPersonalMedia(qlonglong id, const QString &fileId, const QString &mediaJson,
                                          bool fullResolution = false)
    {
        return m_mediaCache.preview(id, fileId, mediaJson, fullResolution);
    }
    Q_INVOKABLE bool downloadPersonalMedia(qlonglong id, const QString &fileId, const QString &path,
                                           const QString &mediaJson)
    {
        return m_mediaCache.download(id, fileId, path, mediaJson);
    }
    Q_INVOKABLE bool saveCachedPersonalMedia(qlonglong id, const QString &fileId, const QString &targetPath)
    {
        return m_mediaCache.saveCached(id, fileId, targetPath);
    }
    Q_INVOKABLE QString personalMediaCachePath(qlonglong id, const QString &fileId, bool fullResolution = false)
    {
        return m_mediaCache.cachePath(id, fileId, fullResolution);
    }
    Q_INVOKABLE bool clearPersonalMediaCache(qlonglong id) { return m_mediaCache.clear(id); }
    // The ten-minute upkeep of the media cache, old account events and finished outbox rows.
    void maintenanceTick() { m_mediaCache.maintenanceTick(); }
    PersonalMediaCache &mediaCache() { return m_mediaCache; }

    // ---- personal outbox (personaloutbox.cpp); acknowledgements come as userAccountEvent ----
    // Why a text cannot go as one message of the service (its length and the limit in
    // characters for it), empty when it can: the composer keeps such a text whole.
    Q_INVOKABLE QString personalTextRefusal(const QString &text) const
    {
        return MessageLength::tooLongText(text.trimmed());
    }
    // A text of the operator: stored with its local message, then written; true when written.
    Q_INVOKABLE bool sendUserAccountMessage(qlonglong id, const QString &target, const QString &message,
                                            const QString &replyToMessageId = QString())
    {
        return m_outbox.sendText(id, target, message, replyToMessageId);
    }
    // The bridge's refusal of a file it takes no upload of, empty when the file can be sent.
    Q_INVOKABLE QString personalMediaRefusal(const QString &path) const { return PersonalOutbox::mediaRefusal(path); }
    Q_INVOKABLE bool sendPersonalMedia(qlonglong id, const QString &target, const QString &path,
                                       const QString &mediaType, const QString &caption = QString())
    {
        return m_outbox.sendMedia(id, target, path, mediaType, caption);
    }
    // A campaign text over a personal account: {ok, request_id} or {ok false, error[, sql_error]}.
    Q_INVOKABLE QJsonObject sendCampaignText(qlonglong id, const QString &target, const QString &message)
    {
        return m_outbox.sendCampaignText(id, target, message);
    }
    // The request id of the outbox entry the newest sendUserAccountMessage or sendPersonalMedia
    // stored, empty when it stored nothing: a send that answered false may still have stored
    // its entry, which the outbox then retries by itself.
    Q_INVOKABLE QString personalLastSendRequestId() const { return m_outbox.lastStoredRequestId(); }
    Q_INVOKABLE QJsonObject campaignOutboxStatus(qlonglong accountId, const QString &requestId) const
    {
        return m_outbox.campaignStatus(accountId, requestId);
    }
    // The page's retry of an own failed (or, once confirmed, unknown) message: the same outbox
    // row again, never a new message.
    Q_INVOKABLE bool retryPersonalMessage(qlonglong id, const QString &requestId)
    {
        return m_outbox.retryMessage(id, requestId);
    }
    // The 5-second resend of failed operator sends while the inbox is shown.
    void outboxRetryTick() { m_outbox.retryTick(); }

    // ---- message actions (personalmessageactions.cpp); true when the command was written ----
    Q_INVOKABLE bool forwardPersonalMessage(qlonglong id, const QString &fromChatId, const QString &messageId,
                                            const QString &toChatId, bool hideAuthor = false, bool isMute = false)
    {
        return m_messageActions.forward(id, fromChatId, messageId, toChatId, hideAuthor, isMute);
    }
    Q_INVOKABLE bool reactPersonalMessage(qlonglong id, const QString &chatId, const QString &messageId,
                                          const QString &reactionId, bool remove = false)
    {
        return m_messageActions.react(id, chatId, messageId, reactionId, remove);
    }
    Q_INVOKABLE bool personalMessageAction(qlonglong id, const QString &chatId, const QString &messageId,
                                           const QString &action, const QString &text = QString())
    {
        return m_messageActions.act(id, chatId, messageId, action, text);
    }
    Q_INVOKABLE bool requestPersonalMessageShareUrl(qlonglong id, const QString &chatId, const QString &messageId)
    {
        return m_messageActions.requestShareUrl(id, chatId, messageId);
    }
    Q_INVOKABLE bool schedulePersonalMessageDeletion(qlonglong id, const QString &chatId, const QString &messageId,
                                                     int delaySeconds)
    {
        return m_messageActions.scheduleDeletion(id, chatId, messageId, delaySeconds);
    }

    // ---- avatars (personalavatars.cpp); the answer is the event "avatar_result" ----
    Q_INVOKABLE bool requestPersonalAvatar(qlonglong id, const QString &chatId)
    {
        return m_avatars.request(id, chatId);
    }
    PersonalAvatars &avatars() { return m_avatars; }

signals:
    void dataChanged();
    void toast(const QString &message, const QString &kind);
    void verificationFinished(qlonglong id, bool success, const QString &message);
    void selectedCampaignAccountChanged();
    void selectedPersonalAccountChanged();
    void userAccountEvent(qlonglong accountId, const QString &eventType, const QJsonObject &payload);
    void personalDataChanged(qlonglong accountId, const QString &scope, const QString &chatId);
    // A new incoming personal message was stored (the campaign side's unsubscribe check).
    void personalIncomingMessageStored(qlonglong accountId, const QString &chatId, const QString &senderId,
                                       const QString &messageId, const QString &text);
    // A balloon for the notification area.
    void personalNotification(qlonglong accountId, const QString &title, const QString &body);
    // A campaign text over a personal account was delivered (success) or failed for good.
    void campaignPersonalDeliveryResult(qlonglong accountId, const QString &requestId, bool success,
                                        const QString &messageId, const QString &error);
    // A campaign text may or may not have reached its contact (the send broke off on the
    // way); it is not sent again by itself.
    void campaignPersonalDeliveryUncertain(qlonglong accountId, const QString &requestId, const QString &error);

    void phoneContactsImportProgress(qlonglong accountId, int total, int processed, int matched, int added, int updated,
                                     int duplicates, int unmatched, int failed);
    void phoneContactsPreviewReady(qlonglong accountId, const QString &path, const QJsonObject &preview);
    void phoneContactsImportFinished(qlonglong accountId, bool ok, const QString &message, int imported, int skipped);
    void phoneContactsGroupImportProgress(qlonglong accountId, qlonglong groupId, int total, int processed, int matched,
                                          int added, int updated, int duplicates, int unmatched, int rejected);
    void phoneContactsGroupImportFinished(qlonglong accountId, qlonglong groupId, bool ok, const QString &message,
                                          int matched, int added, int updated, int duplicates, int unmatched,
                                          int rejected);

private:
    bool send(const PersonalGroups::Command &command) { return m_context.sendBridgeCommand(command); }
    void runDeferredTask(StartupTasks::Task task);

    Database *m_database;
    const Clock *m_clock;
    // Before every part built on it.
    AccountsContext m_context;
    AccountStore m_store;
    AccountSelection m_selection;
    AccountPolicies m_policies;
    ContactEndpoints m_endpoints;
    BotClients m_clients;
    AccountRows m_rows;
    ContactSync m_contactSync;
    StartupTasks m_startup;
    bool m_sessionRestoreScheduled = false;
    QString m_schemaError;
    QList<qint64> m_pendingRestoreIds;
    PersonalMediaCache m_mediaCache;
    PersonalAvatars m_avatars;
    PersonalInbox m_inbox;
    PersonalOutbox m_outbox;
    PersonalMessageActions m_messageActions;
    // Last, so that it goes first: the bridge is shut down while the registry still exists.
    std::unique_ptr<PersonalBridge> m_personal;
};
