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
      m_startup(this, [this](StartupTasks::Task task) { runDeferredTask(task); }), m_inbox(this), m_mediaCache(this),
      m_avatars(this), m_outbox(this), m_messageActions(this)
{
    m_store.setDatabase(connection);
    m_selection.setDatabase(connection);
    m_contacts.setDatabase(connection);
    m_dataChangedTimer = new QTimer(this);
    m_dataChangedTimer->setSingleShot(true);
    m_dataChangedTimer->setInterval(60);
    connect(m_dataChangedTimer, &QTimer::timeout, this, [this] {
        m_dataChangedPending = false;
        emit dataChanged();
    });
    m_personal = std::make_unique<PersonalBridge>(this);
    m_bridge = m_personal.get();
    // A connection that became ready refreshes the chat list while the inbox is shown.
    connect(&m_personal->sessions(), &PersonalSessions::chatsRefreshWanted, this,
            [this](qint64 id, bool force) { m_inbox.requestPersonalChats(id, force); });
}

AccountManager::~AccountManager()
{
    m_personal.reset();
    m_bridge = nullptr;
    m_dataChangedTimer->stop();
    m_clients.clear();
}

void AccountManager::setClock(const Clock *clock)
{
    m_clock = clock ? clock : Clock::system();
    m_store.setClock(m_clock);
    m_policies.setClock(m_clock);
    m_personal->setClock(m_clock);
}

bool AccountManager::ensureAccountSchema()
{
    QSqlDatabase db = m_store.database();
    if (!db.isValid() || !db.isOpen())
        return false;
    QString error;
    if (!AccountSchema::applyPragmas(db, &error)) {
        qCritical().noquote() << "[AccountManager] Connection settings failed:" << error;
        return false;
    }
    if (!AccountSchema::ensure(db, *m_clock, &error)) {
        qCritical().noquote() << "[AccountManager] Account schema failed:" << error;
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
    if (m_bridge)
        m_bridge->stopAllUserAccounts();
    m_personal->dropStatements();
    m_inbox.dropStatements();
    m_clients.clear();
    m_contacts.clear();
    m_store.setDatabase(QSqlDatabase());
    m_selection.setDatabase(QSqlDatabase());
    m_contacts.setDatabase(QSqlDatabase());

    const bool usable = connection.isValid() && connection.isOpen();
    if (usable) {
        m_store.setDatabase(connection);
        m_selection.setDatabase(connection);
        m_contacts.setDatabase(connection);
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
    if (!manager || !manager->inherits("CampaignManager"))
        return;
    if (m_campaignManager == manager)
        return;
    if (m_campaignManager)
        disconnect(m_campaignManager, nullptr, this, nullptr);
    m_campaignManager = manager;
    // The campaign manager's own signatures; connected by name so that the registry does not
    // depend on the campaign library.
    const char *const relays[][2] = {
        {SIGNAL(phoneContactsImportProgress(qlonglong, int, int, int, int, int, int, int, int)),
         SIGNAL(phoneContactsImportProgress(qlonglong, int, int, int, int, int, int, int, int))},
        {SIGNAL(phoneContactsImportFinished(qlonglong, bool, QString, int, int)),
         SIGNAL(phoneContactsImportFinished(qlonglong, bool, QString, int, int))},
        {SIGNAL(phoneContactsPreviewReady(qlonglong, QString, QJsonObject)),
         SIGNAL(phoneContactsPreviewReady(qlonglong, QString, QJsonObject))},
        {SIGNAL(phoneContactsGroupImportProgress(qlonglong, qlonglong, int, int, int, int, int, int, int, int)),
         SIGNAL(phoneContactsGroupImportProgress(qlonglong, qlonglong, int, int, int, int, int, int, int, int))},
        {SIGNAL(phoneContactsGroupImportFinished(qlonglong, qlonglong, bool, QString, int, int, int, int, int, int)),
         SIGNAL(phoneContactsGroupImportFinished(qlonglong, qlonglong, bool, QString, int, int, int, int, int, int))},
    };
    for (const auto &relay : relays) {
        if (!connect(manager, relay[0], this, relay[1], Qt::DirectConnection))
            qWarning().noquote() << "[AccountManager] Campaign manager lacks the signal" << relay[0] + 1;
    }
}

bool AccountManager::campaignEngineRunning() const
{
    return m_campaignManager && m_campaignManager->property("running").toBool();
}

void AccountManager::scheduleDataChanged()
{
    if (!m_dataChangedTimer) {
        emit dataChanged();
        return;
    }
    if (m_dataChangedPending)
        return;
    m_dataChangedPending = true;
    if (!m_dataChangedTimer->isActive())
        m_dataChangedTimer->start();
}

bool AccountManager::bridgeRunning() const
{
    return m_bridge && m_bridge->isBridgeRunning();
}

QJsonObject AccountManager::personalHiddenConversationIds(qlonglong accountId) const
{
    const Result<QStringList> hidden = m_inbox.hiddenConversationIds(accountId);
    if (!hidden.ok())
        return failureAnswer(hidden.error());
    return {{QStringLiteral("ok"), true}, {QStringLiteral("ids"), QJsonArray::fromStringList(hidden.value())}};
}

bool AccountManager::sendBridgeCommand(const QJsonObject &command)
{
    return m_bridge && m_bridge->sendBridgeCommand(command);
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
        if (m_bridge && !ids.isEmpty())
            m_bridge->scheduleSessionRestores(ids);
        return;
    }
    case Task::RetryPendingReads:
        if (m_bridge)
            m_bridge->retryPendingReads();
        return;
    case Task::ConversationBackfill:
        if (m_bridge)
            m_bridge->backfillConversations();
        return;
    case Task::PeriodicTimers:
        if (m_bridge)
            m_bridge->startPeriodicTimers();
        return;
    }
}
