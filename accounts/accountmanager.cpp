/*
 * Puts the parts of the account registry behind one object: it gives them one database connection
 * and clock, passes their signals on as its own and forwards calls to the part that does the work.
 * Start-up runs in stages: the constructor wires the parts, ensureAccountSchema prepares the
 * database and arms the deferred tasks, and runDeferredTask carries out one task each time it is
 * called back. Personal accounts are reached through the bridge, owned by m_personal and lent to
 * the shared context as its link. A replaced database comes in through reattachDatabase, which
 * stops the personal accounts before it changes the connection.
 */
#include "accountmanager.h"

#include "accountanswers.h"
#include "accountschema.h"
#include "base/clock.h"
#include "bridgechild.h"
#include "bridgelink.h"
#include "connectiondiagnostics.h"
#include "database/botsupport.h"
#include "database/database.h"
#include "personalbridge.h"
#include "personalmaintenance.h"
#include "personalsessions.h"
#include "sessionstates.h"

#include <QDebug>
#include <QJsonDocument>

// Lifecycle of the registry: the schema run, the replaced database, the campaign manager, the
// deferred start-up tasks; then the face's forwards that are more than one line.

AccountManager::AccountManager(Database *database, QSqlDatabase connection, QObject *parent)
    : QObject(parent), m_database(database), m_clock(Clock::system()), m_store(m_clock), m_policies(&m_store, m_clock),
      m_endpoints(&m_store), m_clients(this), m_rows(m_context, m_store, m_selection, m_clients),
      m_contactSync(m_context), m_startup(
                                    this, [this](StartupTasks::Task task) { runDeferredTask(task); },
                                    [this] { return m_context.writeLockHeldElsewhere(); }),
      m_mediaCache(m_context), m_avatars(m_context), m_inbox(m_context, m_mediaCache, m_avatars),
      m_outbox(m_context, m_inbox), m_messageActions(m_context, m_inbox)
{
    // The store, the selection, the contact sync and the context each keep a handle to the
    // connection. reattachDatabase replaces the same four, so a new holder has to be added in both
    // places. No schema work runs here: that waits for ensureAccountSchema.
    m_store.setDatabase(connection);
    m_selection.setDatabase(connection);
    m_contactSync.setDatabase(connection);
    m_context.connection = connection;
    // Points at a member of this object, so it stays valid when the database is replaced:
    // reattachDatabase changes the selection's connection and contents, not this pointer.
    m_context.selection = &m_selection;
    // The parts announce through the context; QML and the campaign side listen to the face.
    connect(&m_context, &AccountsContext::dataChanged, this, &AccountManager::dataChanged);
    connect(&m_context, &AccountsContext::toast, this, &AccountManager::toast);
    connect(&m_context, &AccountsContext::userAccountEvent, this, &AccountManager::userAccountEvent);
    connect(&m_context, &AccountsContext::personalDataChanged, this, &AccountManager::personalDataChanged);
    connect(&m_context, &AccountsContext::personalIncomingMessageStored, this,
            &AccountManager::personalIncomingMessageStored);
    connect(&m_context, &AccountsContext::personalNotification, this, &AccountManager::personalNotification);
    // The rows and the contact sync have signals of their own beside the context's, and these are
    // passed on one to one. A new signal in a part stays unheard by the face's listeners until it
    // is connected here too.
    connect(&m_rows, &AccountRows::verificationFinished, this, &AccountManager::verificationFinished);
    connect(&m_rows, &AccountRows::selectedCampaignAccountChanged, this,
            &AccountManager::selectedCampaignAccountChanged);
    connect(&m_rows, &AccountRows::selectedPersonalAccountChanged, this,
            &AccountManager::selectedPersonalAccountChanged);
    connect(&m_contactSync, &ContactSync::phoneContactsImportProgress, this,
            &AccountManager::phoneContactsImportProgress);
    connect(&m_contactSync, &ContactSync::phoneContactsPreviewReady, this, &AccountManager::phoneContactsPreviewReady);
    connect(&m_contactSync, &ContactSync::phoneContactsImportFinished, this,
            &AccountManager::phoneContactsImportFinished);
    connect(&m_contactSync, &ContactSync::phoneContactsGroupImportProgress, this,
            &AccountManager::phoneContactsGroupImportProgress);
    connect(&m_contactSync, &ContactSync::phoneContactsGroupImportFinished, this,
            &AccountManager::phoneContactsGroupImportFinished);
    // Made after the connection is set and the other parts exist, since it is handed the context,
    // the inbox, the media cache and the outbox. The forwards below use m_personal without a null
    // check, so they count on it being there from here until the destructor.
    m_personal = std::make_unique<PersonalBridge>(this, m_context, *this, m_inbox, m_mediaCache, m_outbox);
    // The context borrows the bridge and does not own it; m_personal does. Code that goes through
    // the link tests it for null first.
    m_context.link = m_personal.get();
    connect(&m_context, &AccountsContext::inboxActivityChanged, this,
            [this](bool active) { m_personal->sessions().setInboxActive(active); });
    // A connection that became ready refreshes the chat list while the inbox is shown.
    connect(&m_personal->sessions(), &PersonalSessions::chatsRefreshWanted, this,
            [this](qint64 id, bool force) { m_inbox.requestPersonalChats(id, force); });
}

AccountManager::~AccountManager()
{
    // The operator's retries held back for a worker's write lock go out while the bridge still
    // takes commands; the work that held the lock has been stopped by now.
    m_outbox.carryOutWaitingRetries();
    // Reset by hand instead of being left to the members' own destruction, so that the bridge ends
    // while the context, inbox, media cache and outbox it was given are still whole.
    m_personal.reset();
    // Like the bridge's lines, the send failures held back for a worker's write lock are stored
    // before the registry goes.
    m_outbox.storeWaitingFailures();
    // The bridge this pointed to is gone by now, and null is what the users of the link test for.
    m_context.link = nullptr;
    m_clients.clear();
}

// Replaces the clock in the parts that were given one; null goes back to the system clock. The
// pointer is kept, not copied, so a clock passed in has to outlive this object or be replaced
// before it goes. A part that takes a clock and is left out here would go on measuring by the old
// one.
void AccountManager::setClock(const Clock *clock)
{
    m_clock = clock ? clock : Clock::system();
    m_store.setClock(m_clock);
    m_policies.setClock(m_clock);
    m_context.setClock(m_clock);
    m_personal->setClock(m_clock);
}

// Prepares the open connection and arms the start-up tasks. Returns false, with the reason in
// m_schemaError, when there is no open connection or when the settings or the schema fail; nothing
// is armed then. It runs again for a replaced database, so its steps have to bear repetition.
bool AccountManager::ensureAccountSchema()
{
    QSqlDatabase db = m_store.database();
    // Cleared first, so that after a successful run no reason from an earlier failure is left
    // behind.
    m_schemaError.clear();
    if (!db.isValid() || !db.isOpen()) {
        m_schemaError = QStringLiteral("no open connection");
        return false;
    }
    QString error;
    if (!AccountSchema::applyPragmas(db, &error)) {
        qCritical().noquote() << "[AccountManager] Connection settings failed:" << error;
        m_schemaError = error;
        return false;
    }
    if (!AccountSchema::ensure(db, *m_clock, &error)) {
        qCritical().noquote() << "[AccountManager] Account schema failed:" << error;
        m_schemaError = error;
        return false;
    }
    // Read after the schema run, as the stored selections may need tables it makes. A failure here
    // is only logged: the registry still works with no account selected, so the method goes on.
    if (!m_selection.load())
        qWarning("[AccountManager] Stored account selections could not be read; none is selected.");
    // A folder an older run made open to others holds every account's phone number.
    SessionStates::closeSessionsFolder(false);

    // Tells m_startup whether this very call found accounts to restore, not whether a restore was
    // ever planned.
    bool restores = false;
    // Keeps a repeated run from planning the same restores twice. With two auto-connect accounts
    // the first run stores both ids and sets restores to true; a second run skips the read and
    // leaves it false.
    if (!m_sessionRestoreScheduled) {
        const auto ids = m_store.autoConnectUserIds();
        if (!ids.ok())
            qWarning().noquote() << "[AccountManager] Auto-connect accounts could not be read:" << ids.error();
        else if (!ids.value().isEmpty()) {
            // Set only when ids were found. After a failed read or an empty list the flag stays
            // false, so the next run looks again.
            m_sessionRestoreScheduled = true;
            // Kept until the SessionRestores task takes the list; no account is connected from
            // here.
            m_pendingRestoreIds = ids.value();
            restores = true;
        }
    }
    // The last step, since the tasks it arms read and write the tables prepared above.
    m_startup.armAfterSchema(restores);
    return true;
}

// Moves the registry to another connection, as after a restored backup. The order is fixed: stop
// what uses the old connection, drop statements and cached state, let go of the handles, and only
// then take the new one. An unusable connection leaves the parts with an invalid handle instead of
// the old database.
void AccountManager::reattachDatabase(QSqlDatabase connection)
{
    // First of all, while the old connection is still in place, so that no account is left running
    // against a database that is being taken away.
    if (m_context.link)
        m_context.link->stopAllUserAccounts();
    // A prepared statement belongs to the connection it was prepared on and keeps it in use, so
    // statements have to go before the handles do.
    m_personal->dropStatements();
    m_inbox.dropStatements();
    m_clients.clear();
    m_contactSync.clear();
    // Emptied even when a new connection follows: if that one turns out unusable, the block below
    // is skipped and no part still holds the old database.
    m_store.setDatabase(QSqlDatabase());
    m_selection.setDatabase(QSqlDatabase());
    m_contactSync.setDatabase(QSqlDatabase());
    m_context.connection = QSqlDatabase();

    const bool usable = connection.isValid() && connection.isOpen();
    if (usable) {
        m_store.setDatabase(connection);
        m_selection.setDatabase(connection);
        m_contactSync.setDatabase(connection);
        m_context.connection = connection;
    }
    // The remembered selections name accounts of the old database, where the same id may belong to
    // another account. ensureAccountSchema loads the new database's own.
    m_selection.reset();
    // Has to come before ensureAccountSchema, which would otherwise skip reading the new
    // database's auto-connect accounts.
    m_sessionRestoreScheduled = false;
    // The schema runs only on a usable connection. If it fails, the new handles stay in place and
    // the reason stays in m_schemaError.
    if (usable && !ensureAccountSchema())
        qCritical("[AccountManager] Could not migrate restored database to the account schema");
    // Sent on failure as well, because the old rows and selections are gone either way and views
    // have to read again.
    emit selectedCampaignAccountChanged();
    emit selectedPersonalAccountChanged();
    emit dataChanged();
}

// Takes the manager as a plain QObject and asks it for the CampaignSide interface. Null, or an
// object without that interface, is ignored, so the manager already set stays; this method cannot
// be used to clear it.
void AccountManager::setCampaignManager(QObject *manager)
{
    auto *side = qobject_cast<CampaignSide *>(manager);
    if (!side)
        return;
    // Setting the same manager again would have it relay the phone imports a second time.
    if (m_context.campaignManager == manager)
        return;
    // Cuts the connections from the old manager to this object, so that after a change its signals
    // no longer arrive here.
    if (m_context.campaignManager)
        disconnect(m_context.campaignManager, nullptr, this, nullptr);
    m_context.campaignManager = manager;
    side->relayPhoneImports(*this);
}

QJsonObject AccountManager::personalHiddenConversationIds(qlonglong accountId) const
{
    const Result<QStringList> hidden = m_inbox.hiddenConversationIds(accountId);
    // A failed read is answered as an error: an empty list of ids would say that nothing is
    // hidden, and the hidden conversations would show up.
    if (!hidden.ok())
        return failureAnswer(hidden.error());
    return {{QStringLiteral("ok"), true}, {QStringLiteral("ids"), QJsonArray::fromStringList(hidden.value())}};
}

// Called back by m_startup through the function given to it in the constructor, with one task per
// call. The tasks that need the bridge do nothing when the context has no link.
void AccountManager::runDeferredTask(StartupTasks::Task task)
{
    using Task = StartupTasks::Task;
    switch (task) {
    case Task::LoadBotClients:
        m_rows.loadBotClients();
        return;
    case Task::RecoverStaleSyncStates:
    case Task::RebuildSearchIndex: {
        // The shot's look found the write lock free, yet a worker that starts now (an approval
        // right after the start) may take it before the first write here, which would then
        // wait in SQLite's busy handler with the window stopped until that worker commits. The
        // writes take the lock first, without waiting, and go back in turn when a worker was
        // quicker.
        BotSql::ImmediateTransaction held(m_store.database());
        // There are two ways to fail. When another connection holds the write lock, the task goes
        // back to m_startup for a later turn; on any other error it is given up for this run, as
        // trying again would likely meet the same error.
        if (!held.beginWithoutWait()) {
            if (held.busy())
                m_startup.again(task);
            return;
        }
        // Both kinds of maintenance write inside the transaction opened above, so their changes
        // are stored together at the commit or not at all.
        if (task == Task::RecoverStaleSyncStates)
            PersonalMaintenance::recoverStaleSyncStates(m_store.database(), m_clock->nowSecs());
        else
            PersonalMaintenance::rebuildMessageSearchIndex(m_store.database());
        if (!held.commit())
            qWarning().noquote() << "[AccountManager] Start-up maintenance was not stored:" << held.errorText();
        return;
    }
    case Task::SessionRestores: {
        // Takes the list and empties it in one step, so a second run of this task restores nothing
        // unless ensureAccountSchema has filled it again.
        const QList<qint64> ids = std::exchange(m_pendingRestoreIds, {});
        if (m_context.link && !ids.isEmpty())
            m_context.link->scheduleSessionRestores(ids);
        return;
    }
    case Task::RetryPendingReads:
        if (m_context.link)
            m_context.link->retryPendingReads();
        return;
    case Task::ConversationBackfill:
        if (m_context.link)
            m_context.link->backfillConversations();
        return;
    case Task::PeriodicTimers:
        if (m_context.link)
            m_context.link->startPeriodicTimers();
        return;
    }
}

// ---- account rows ----

QString AccountManager::sessionPathFor(qint64 id)
{
    return SessionStates::sessionPathFor(id);
}

QJsonArray AccountManager::accounts() const
{
    // Drops the error of a failed read; a caller that has to tell a failure from an empty registry
    // uses readAccounts.
    return m_rows.entries().value();
}

QJsonArray AccountManager::sendingAccounts() const
{
    return m_rows.sendingEntries().value();
}

QString AccountManager::accountsJson() const
{
    return QString::fromUtf8(QJsonDocument(accounts()).toJson(QJsonDocument::Compact));
}

QJsonObject AccountManager::readAccounts() const
{
    // The operator sees the text given here, not the read's own error, which listAnswer leaves
    // out.
    return listAnswer(m_rows.entries(), QStringLiteral("فهرست اتصال\u200cها خوانده نشد؛ پایگاه داده را بررسی کنید."));
}

// Answers whether the store counts any use of the account: a count of 3 gives inUse true, 0 gives
// false. A failed count is an error and not false, so that it cannot be taken for an unused
// account.
QJsonObject AccountManager::accountUsage(qlonglong id) const
{
    const auto uses = m_store.usageCount(id);
    if (!uses.ok())
        return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), uses.error()}};
    return {{QStringLiteral("ok"), true}, {QStringLiteral("inUse"), uses.value() > 0}};
}

// Switches the account off through its policy and deletes nothing, so records that refer to it
// keep their account. Views are told only when the change was stored.
QJsonObject AccountManager::keepAccountForHistory(qlonglong id)
{
    const QJsonObject answer = m_policies.setEnabled(id, false);
    if (answer.value(QStringLiteral("ok")).toBool())
        scheduleDataChanged();
    return answer;
}

// ---- policies, rate limits and contact endpoints ----

QJsonObject AccountManager::saveAccountPolicy(qlonglong accountId, int dailyCapacity, int campaignCapacity,
                                              int minDelaySeconds, int restAfterMessages, int restDurationSeconds,
                                              const QString &activeFrom, const QString &activeTo, bool enabled,
                                              int rateLimitMaxEvents, int rateLimitCooldownSeconds,
                                              int routeFailureCooldownSeconds)
{
    // Filled field by field because the parameters hold long runs of plain ints: two swapped
    // arguments would still compile. When a limit is added, check the order at the callers as
    // well.
    AccountPolicies::Limits limits;
    limits.dailyCapacity = dailyCapacity;
    limits.campaignCapacity = campaignCapacity;
    limits.minDelaySeconds = minDelaySeconds;
    limits.restAfterMessages = restAfterMessages;
    limits.restDurationSeconds = restDurationSeconds;
    limits.activeFrom = activeFrom;
    limits.activeTo = activeTo;
    limits.enabled = enabled;
    limits.rateLimitMaxEvents = rateLimitMaxEvents;
    limits.rateLimitCooldownSeconds = rateLimitCooldownSeconds;
    limits.routeFailureCooldownSeconds = routeFailureCooldownSeconds;
    const QJsonObject answer = m_policies.save(accountId, limits);
    // An answer without "ok" reads as false here, so it counts as a refusal and no change is
    // announced.
    if (answer.value(QStringLiteral("ok")).toBool())
        scheduleDataChanged();
    return answer;
}

QJsonObject AccountManager::recordRateLimitEvent(qlonglong accountId, const QString &detail)
{
    const QJsonObject answer = m_policies.recordRateLimitEvent(accountId, detail);
    // Emitted at once, where the other changes go through scheduleDataChanged: directly connected
    // listeners have run by the time this returns.
    if (answer.value(QStringLiteral("ok")).toBool())
        emit dataChanged();
    return answer;
}

QJsonObject AccountManager::readContactEndpoints(qlonglong contactId) const
{
    return listAnswer(m_endpoints.read(contactId),
                      QStringLiteral("تخصیص\u200cهای این مخاطب خوانده نشد؛ پایگاه داده را بررسی کنید."));
}

QJsonObject AccountManager::contactEndpointCount() const
{
    const Result<qint64> count = m_endpoints.activeCount();
    // Keeps a failed count apart from a count of 0, which is a valid answer with ok true.
    if (!count.ok())
        return failureAnswer(QStringLiteral("شمار نگاشت\u200cها خوانده نشد؛ پایگاه داده را بررسی کنید."));
    return {{QStringLiteral("ok"), true}, {QStringLiteral("count"), count.value()}};
}

QJsonObject AccountManager::setContactEndpoint(qlonglong contactId, qlonglong accountId, const QString &remoteChatId)
{
    const QJsonObject answer = m_endpoints.set(contactId, accountId, remoteChatId);
    if (answer.value(QStringLiteral("ok")).toBool())
        scheduleDataChanged();
    return answer;
}

bool AccountManager::removeContactEndpoint(qlonglong endpointId)
{
    const bool removed = m_endpoints.remove(endpointId);
    // False from the store means no removal to show, so views are not asked to read again.
    if (removed)
        scheduleDataChanged();
    return removed;
}

// ---- personal groups and the contact book: each builds its bridge command (PersonalGroups)
// ---- and answers whether it was written

bool AccountManager::requestPersonalGroupInfo(qlonglong id, const QString &g)
{
    return send(PersonalGroups::groupInfo(id, g));
}

bool AccountManager::requestPersonalGroupMembers(qlonglong id, const QString &g, const QString &searchText)
{
    return send(PersonalGroups::groupMembers(id, g, searchText));
}

bool AccountManager::requestPersonalBannedGroupMembers(qlonglong id, const QString &g)
{
    return send(PersonalGroups::bannedGroupMembers(id, g));
}

bool AccountManager::requestPersonalGroupAdmins(qlonglong id, const QString &g)
{
    return send(PersonalGroups::groupAdmins(id, g));
}

bool AccountManager::requestPersonalGroupAdminAccess(qlonglong id, const QString &g, const QString &u)
{
    return send(PersonalGroups::groupAdminAccess(id, g, u));
}

bool AccountManager::setPersonalGroupAdmin(qlonglong id, const QString &g, const QString &u, const QString &action,
                                           const QStringList &accessList)
{
    return send(PersonalGroups::setGroupAdmin(id, g, u, action, accessList));
}

bool AccountManager::managePersonalGroupMember(qlonglong id, const QString &g, const QString &u, const QString &action)
{
    return send(PersonalGroups::groupMemberAction(id, g, u, action));
}

bool AccountManager::requestPersonalGroupJoinRequests(qlonglong id, const QString &g)
{
    return send(PersonalGroups::groupJoinRequests(id, g));
}

bool AccountManager::actionPersonalGroupJoinRequest(qlonglong id, const QString &g, const QString &u,
                                                    const QString &action)
{
    return send(PersonalGroups::groupJoinRequestAction(id, g, u, action));
}

bool AccountManager::editPersonalGroupInfo(qlonglong id, const QString &g, const QString &title,
                                           const QString &description)
{
    return send(PersonalGroups::editGroupInfo(id, g, title, description));
}

bool AccountManager::requestPersonalGroupLink(qlonglong id, const QString &g)
{
    // The same command serves reading and renewing the link; false asks for the present one, and
    // regeneratePersonalGroupLink passes true.
    return send(PersonalGroups::groupLink(id, g, false));
}

bool AccountManager::regeneratePersonalGroupLink(qlonglong id, const QString &g)
{
    return send(PersonalGroups::groupLink(id, g, true));
}

bool AccountManager::requestPersonalGroupJoinLinks(qlonglong id, const QString &g)
{
    return send(PersonalGroups::groupJoinLinks(id, g));
}

bool AccountManager::createPersonalGroupJoinLink(qlonglong id, const QString &g, const QString &title,
                                                 int expirationSec, int usageLimit, bool requestNeeded)
{
    return send(PersonalGroups::createGroupJoinLink(id, g, title, expirationSec, usageLimit, requestNeeded));
}

bool AccountManager::revokePersonalGroupJoinLink(qlonglong id, const QString &g, const QString &hashLink)
{
    return send(PersonalGroups::revokeGroupJoinLink(id, g, hashLink));
}

bool AccountManager::requestPersonalGroupDefaultAccess(qlonglong id, const QString &g)
{
    return send(PersonalGroups::groupDefaultAccess(id, g));
}

bool AccountManager::setPersonalGroupDefaultAccess(qlonglong id, const QString &g, const QStringList &accessList)
{
    return send(PersonalGroups::setGroupDefaultAccess(id, g, accessList));
}

bool AccountManager::editPersonalGroupSlowMode(qlonglong id, const QString &g, int slowMode)
{
    return send(PersonalGroups::groupSlowMode(id, g, slowMode));
}

bool AccountManager::lockPersonalGroup(qlonglong id, const QString &g)
{
    // Locking and unlocking share one builder and differ only in the flag: true here, false in
    // unlockPersonalGroup.
    return send(PersonalGroups::lockGroup(id, g, true));
}

bool AccountManager::unlockPersonalGroup(qlonglong id, const QString &g)
{
    return send(PersonalGroups::lockGroup(id, g, false));
}

bool AccountManager::leavePersonalGroup(qlonglong id, const QString &g)
{
    return send(PersonalGroups::leaveGroup(id, g));
}

bool AccountManager::requestPersonalGroupPinnedMessages(qlonglong id, const QString &objectGuid)
{
    return send(PersonalGroups::pinnedMessages(id, objectGuid));
}

bool AccountManager::requestPersonalGroupMessageReadParticipants(qlonglong id, const QString &g,
                                                                 const QString &messageId)
{
    return send(PersonalGroups::messageReadParticipants(id, g, messageId));
}

bool AccountManager::addPersonalContact(qlonglong id, const QString &phone, const QString &firstName,
                                        const QString &lastName)
{
    return send(PersonalGroups::addContact(id, phone, firstName, lastName));
}

bool AccountManager::deletePersonalContact(qlonglong id, const QString &userGuid)
{
    return send(PersonalGroups::deleteContact(id, userGuid));
}

// ---- personal sessions: what the accounts page calls, passed to the bridge supervision, and
// ---- the campaign results it reports back

bool AccountManager::startUserAccount(qlonglong id)
{
    return m_personal->sessions().start(id);
}

bool AccountManager::stopUserAccount(qlonglong id)
{
    return m_personal->sessions().stop(id);
}

bool AccountManager::reconnectUserAccount(qlonglong id)
{
    return m_personal->sessions().reconnect(id);
}

bool AccountManager::setUserAccountAutoConnect(qlonglong id, bool enabled)
{
    return m_personal->sessions().setAutoConnect(id, enabled);
}

bool AccountManager::submitUserAccountCode(qlonglong id, const QString &code)
{
    return m_personal->sessions().submitCode(id, code);
}

bool AccountManager::userBridgeAvailable() const
{
    // Asks BridgeChild itself and not m_personal, so the answer concerns the bridge in general and
    // no particular account.
    return BridgeChild::available();
}

QJsonObject AccountManager::userConnectionDiagnostics(qlonglong id) const
{
    return m_personal->diagnostics().diagnostics(id);
}

QJsonArray AccountManager::userConnectionEvents(qlonglong id, int limit) const
{
    // Drops the error of a failed read, as accounts() does; readUserConnectionEvents reports it.
    return m_personal->diagnostics().events(id, limit).value();
}

QJsonObject AccountManager::readUserConnectionEvents(qlonglong id, int limit) const
{
    return listAnswer(m_personal->diagnostics().events(id, limit),
                      QStringLiteral("تاریخچه اتصال خوانده نشد؛ پایگاه داده را بررسی کنید."));
}

void AccountManager::handleBridgeLine(const QByteArray &line)
{
    m_personal->handleBridgeLine(line);
}

// Turns the outcome of a campaign message sent from a personal account into one of two signals.
// The result signal carries a plain bool, which has no room for a third state, so an uncertain
// send has a signal of its own.
void AccountManager::reportPersonalDelivery(const SendSettlement::DeliveryResult &result)
{
    using Outcome = SendSettlement::Outcome;
    if (result.outcome == Outcome::Uncertain) {
        // Carries no message id, unlike the result signal. The return keeps the same request from
        // also being reported as failed.
        emit campaignPersonalDeliveryUncertain(result.accountId, result.requestId, result.error);
        return;
    }
    // Any outcome left other than Delivered goes out as false, so a new value of Outcome would
    // count as a failure until it is handled above.
    emit campaignPersonalDeliveryResult(result.accountId, result.requestId, result.outcome == Outcome::Delivered,
                                        result.messageId, result.error);
}
