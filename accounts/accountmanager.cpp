#include "accountmanager.h"

#include "accountanswers.h"
#include "accountschema.h"
#include "base/clock.h"
#include "bridgelink.h"
#include "database/database.h"
#include "personalbridge.h"
#include "personalmaintenance.h"
#include "personalsessions.h"

#include <QDebug>

// Lifecycle of the registry: the schema run, the replaced database, the campaign manager, the
// deferred start-up tasks and the coalesced change signal.

AccountManager::AccountManager(Database *database, QSqlDatabase connection, QObject *parent)
    : QObject(parent), m_database(database), m_clock(Clock::system()), m_store(m_clock), m_policies(&m_store, m_clock),
      m_endpoints(&m_store), m_clients(this),
      m_startup(this, [this](StartupTasks::Task task) { runDeferredTask(task); }), m_mediaCache(m_context),
      m_avatars(m_context), m_inbox(m_context, m_mediaCache, m_avatars), m_outbox(m_context, m_inbox),
      m_messageActions(m_context, m_inbox)
{
    m_store.setDatabase(connection);
    m_selection.setDatabase(connection);
    m_contacts.setDatabase(connection);
    m_context.connection = connection;
    m_context.selection = &m_selection;
    // The parts announce through the context; QML and the campaign side listen to the face.
    connect(&m_context, &AccountsContext::dataChanged, this, &AccountManager::dataChanged);
    connect(&m_context, &AccountsContext::toast, this, &AccountManager::toast);
    connect(&m_context, &AccountsContext::userAccountEvent, this, &AccountManager::userAccountEvent);
    connect(&m_context, &AccountsContext::personalDataChanged, this, &AccountManager::personalDataChanged);
    connect(&m_context, &AccountsContext::personalIncomingMessageStored, this,
            &AccountManager::personalIncomingMessageStored);
    connect(&m_context, &AccountsContext::personalNotification, this, &AccountManager::personalNotification);
    m_personal = std::make_unique<PersonalBridge>(this, m_context, *this, m_inbox, m_mediaCache, m_outbox);
    m_context.link = m_personal.get();
    connect(&m_context, &AccountsContext::inboxActivityChanged, this,
            [this](bool active) { m_personal->sessions().setInboxActive(active); });
    // A connection that became ready refreshes the chat list while the inbox is shown.
    connect(&m_personal->sessions(), &PersonalSessions::chatsRefreshWanted, this,
            [this](qint64 id, bool force) { m_inbox.requestPersonalChats(id, force); });
}

AccountManager::~AccountManager()
{
    m_personal.reset();
    m_context.link = nullptr;
    m_clients.clear();
}

void AccountManager::setClock(const Clock *clock)
{
    m_clock = clock ? clock : Clock::system();
    m_store.setClock(m_clock);
    m_policies.setClock(m_clock);
    m_context.setClock(m_clock);
    m_personal->setClock(m_clock);
}

bool AccountManager::ensureAccountSchema()
{
    QSqlDatabase db = m_store.database();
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
    if (!m_selection.load())
        qWarning("[AccountManager] Stored account selections could not be read; none is selected.");

    bool restores = false;
    if (!m_sessionRestoreScheduled) {
        const auto ids = m_store.autoConnectUserIds();
        if (!ids.ok())
            qWarning().noquote() << "[AccountManager] Auto-connect accounts could not be read:" << ids.error();
        else if (!ids.value().isEmpty()) {
            m_sessionRestoreScheduled = true;
            m_pendingRestoreIds = ids.value();
            restores = true;
        }
    }
    m_startup.armAfterSchema(restores);
    return true;
}

void AccountManager::reattachDatabase(QSqlDatabase connection)
{
    if (m_context.link)
        m_context.link->stopAllUserAccounts();
    m_personal->dropStatements();
    m_inbox.dropStatements();
    m_clients.clear();
    m_contacts.clear();
    m_store.setDatabase(QSqlDatabase());
    m_selection.setDatabase(QSqlDatabase());
    m_contacts.setDatabase(QSqlDatabase());
    m_context.connection = QSqlDatabase();

    const bool usable = connection.isValid() && connection.isOpen();
    if (usable) {
        m_store.setDatabase(connection);
        m_selection.setDatabase(connection);
        m_contacts.setDatabase(connection);
        m_context.connection = connection;
    }
    m_selection.reset();
    m_sessionRestoreScheduled = false;
    if (usable && !ensureAccountSchema())
        qCritical("[AccountManager] Could not migrate restored database to the account schema");
    emit selectedCampaignAccountChanged();
    emit selectedPersonalAccountChanged();
    emit dataChanged();
}

void AccountManager::setCampaignManager(QObject *manager)
{
    auto *side = qobject_cast<CampaignSide *>(manager);
    if (!side)
        return;
    if (m_campaignManager == manager)
        return;
    if (m_campaignManager)
        disconnect(m_campaignManager, nullptr, this, nullptr);
    m_campaignManager = manager;
    side->relayPhoneImports(*this);
}

bool AccountManager::campaignEngineRunning() const
{
    const CampaignSide *side = campaignSide();
    return side && side->running();
}

QJsonObject AccountManager::personalHiddenConversationIds(qlonglong accountId) const
{
    const Result<QStringList> hidden = m_inbox.hiddenConversationIds(accountId);
    if (!hidden.ok())
        return failureAnswer(hidden.error());
    return {{QStringLiteral("ok"), true}, {QStringLiteral("ids"), QJsonArray::fromStringList(hidden.value())}};
}

void AccountManager::runDeferredTask(StartupTasks::Task task)
{
    using Task = StartupTasks::Task;
    switch (task) {
    case Task::LoadBotClients:
        loadBotClients();
        return;
    case Task::RecoverStaleSyncStates:
        PersonalMaintenance::recoverStaleSyncStates(m_store.database(), m_clock->nowSecs());
        return;
    case Task::RebuildSearchIndex:
        PersonalMaintenance::rebuildMessageSearchIndex(m_store.database());
        return;
    case Task::SessionRestores: {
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
