#include "personalbridge.h"

#include "accountmanager.h"
#include "base/clock.h"
#include "bridgechild.h"
#include "outboxsettlement.h"
#include "personalsessions.h"

#include <QTimer>

// Lifecycle of the bridge supervision: the child and its signals, the watchdog timer, the
// registry's view of the sessions, and what follows an exit of the bridge program.

void InFlightRecords::clearOnExit()
{
    chatListSync.clear();
    lastChatListSyncAt.clear();
    history.clear();
    avatar.clear();
    mediaPreview.clear();
}

PersonalBridge::PersonalBridge(AccountManager *manager)
    : QObject(manager), m_manager(manager), m_child(new BridgeChild(&m_log, this)),
      m_sessions(new PersonalSessions(manager, m_child, &m_log, this)), m_watchdogTimer(new QTimer(this)),
      m_muteExpiryTimer(new QTimer(this)), m_maintenanceTimer(new QTimer(this)), m_outboxRetryTimer(new QTimer(this))
{
    m_outbox = std::make_unique<OutboxSettlement>(
        [manager] { return manager->connection(); }, &m_log, &manager->clock(),
        [manager](const SendSettlement::DeliveryResult &result) { manager->reportPersonalDelivery(result); });
    m_settlement = m_outbox.get();

    m_watchdogTimer->setInterval(TimeScale::scaled(kWatchdogMs));
    connect(m_watchdogTimer, &QTimer::timeout, this, &PersonalBridge::bridgeWatchdogTick);
    m_muteExpiryTimer->setInterval(TimeScale::scaled(kMuteExpiryMs));
    connect(m_muteExpiryTimer, &QTimer::timeout, manager, &AccountManager::muteExpiryTick);
    m_maintenanceTimer->setInterval(TimeScale::scaled(kMaintenanceMs));
    connect(m_maintenanceTimer, &QTimer::timeout, manager, &AccountManager::maintenanceTick);
    m_outboxRetryTimer->setInterval(TimeScale::scaled(kOutboxRetryMs));
    connect(m_outboxRetryTimer, &QTimer::timeout, manager, &AccountManager::outboxRetryTick);
    connect(m_child, &BridgeChild::linesReceived, this, &PersonalBridge::receiveBridgeLines);
    connect(m_child, &BridgeChild::exited, this, &PersonalBridge::onBridgeExited);
    connect(m_child, &BridgeChild::toast, manager, &AccountManager::toast);
}

PersonalBridge::~PersonalBridge()
{
    m_watchdogTimer->stop();
    m_muteExpiryTimer->stop();
    m_maintenanceTimer->stop();
    m_outboxRetryTimer->stop();
    m_sessions->clear();
    // The child shuts the program down while the log it writes to still exists; its exit
    // reaches nobody any more.
    disconnect(m_child, nullptr, this, nullptr);
    delete m_child;
    m_child = nullptr;
}

void PersonalBridge::setClock(const Clock *clock)
{
    m_outbox->setClock(clock);
}

void PersonalBridge::setSendSettlement(SendSettlement *settlement)
{
    m_settlement = settlement ? settlement : m_outbox.get();
}

bool PersonalBridge::sendBridgeCommand(const QJsonObject &command)
{
    return m_child->write(command);
}

bool PersonalBridge::isBridgeRunning() const
{
    return m_child->isRunning();
}

void PersonalBridge::retryPendingReads()
{
    m_manager->retryPendingReads();
}

bool PersonalBridge::isSessionLive(qint64 accountId) const
{
    return m_sessions->isSessionLive(accountId);
}

bool PersonalBridge::isStopPending(qint64 accountId) const
{
    return m_sessions->book().stopPending.contains(accountId);
}

bool PersonalBridge::stopUserAccount(qint64 accountId)
{
    return m_sessions->stop(accountId);
}

void PersonalBridge::stopAllUserAccounts()
{
    m_sessions->stopAll();
}

qint64 PersonalBridge::connectionGeneration(qint64 accountId) const
{
    return m_sessions->generation(accountId);
}

void PersonalBridge::scheduleSessionRestores(const QList<qint64> &accountIds)
{
    m_sessions->scheduleRestores(accountIds);
}

void PersonalBridge::startPeriodicTimers()
{
    if (!m_watchdogTimer->isActive())
        m_watchdogTimer->start();
    if (!m_muteExpiryTimer->isActive())
        m_muteExpiryTimer->start();
    if (!m_maintenanceTimer->isActive())
        m_maintenanceTimer->start();
    if (!m_outboxRetryTimer->isActive())
        m_outboxRetryTimer->start();
}

QString PersonalBridge::registerPendingRequest(qint64 accountId, const QString &operation, const QString &chatId)
{
    return m_pending.add(accountId, operation, chatId, m_sessions->epoch(accountId), m_manager->clock().nowSecs());
}

void PersonalBridge::onBridgeExited()
{
    // The lines the child wrote before it ended are applied before its end is.
    applyQueuedLines(true);
    // Pending requests stay: their answers can no longer come, and the watchdog ends them.
    m_inFlight.clearOnExit();
    m_sessions->onBridgeExited();
}
