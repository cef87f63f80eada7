/*
 * Builds the parts that supervise the bridge child, connects their signals and timers, and
 * forwards calls to the part that does the work. Lines from the child go to the event reader,
 * which settles send acknowledgements through whichever settlement is set. Periodic work is only
 * prepared by the constructor and begins with startPeriodicTimers. When the child exits, the
 * remaining lines are applied first, then the in-flight records are cleared, and the sessions are
 * told last. The destructor also drains the reader first, then stops the timers and takes its
 * callback back from the context before it deletes the child.
 */
#include "personalbridge.h"

#include "accountscontext.h"
#include "base/clock.h"
#include "bridgechild.h"
#include "bridgeregistry.h"
#include "bridgewatchdog.h"
#include "connectiondiagnostics.h"
#include "outboxsettlement.h"
#include "personalinbox.h"
#include "personalmediacache.h"
#include "personaloutbox.h"
#include "personalsessions.h"

#include <QTimer>

// Lifecycle of the bridge supervision: the child and its signals, the watchdog timer, the
// registry's view of the sessions, and what follows an exit of the bridge program.

PersonalBridge::PersonalBridge(QObject *parent, AccountsContext &context, BridgeRegistry &registry,
                               PersonalInbox &inbox, PersonalMediaCache &mediaCache, PersonalOutbox &outbox)
    : QObject(parent), m_context(context), m_registry(registry), m_inbox(inbox), m_log(context.log),
      m_pending(context.pending), m_inFlight(context.inFlight), m_child(new BridgeChild(&m_log, this)),
      m_sessions(new PersonalSessions(context, registry, m_child, &m_log, this)), m_watchdogTimer(new QTimer(this)),
      m_muteExpiryTimer(new QTimer(this)), m_maintenanceTimer(new QTimer(this)), m_outboxRetryTimer(new QTimer(this))
{
    // The connection is fetched through a function at each use rather than stored, so the
    // settlement follows the context when its connection is replaced.
    m_outbox = std::make_unique<OutboxSettlement>(
        [&context] { return context.connection; }, &m_log, &context.clock(),
        [&registry](const SendSettlement::DeliveryResult &result) { registry.reportPersonalDelivery(result); },
        [&inbox](qint64 accountId, const QString &chatId) {
            inbox.notify(accountId, QStringLiteral("messages"), chatId);
        });
    // Must be set before the reader is built below, because the reader receives this pointer in
    // its constructor.
    m_settlement = m_outbox.get();
    m_diagnostics = std::make_unique<ConnectionDiagnostics>(context, *m_child, *m_sessions);
    m_watchdog = std::make_unique<BridgeWatchdog>(context, registry, inbox, *m_child);
    // Built last of the parts: it takes references to the sessions and the watchdog, which must
    // already exist.
    m_reader =
        std::make_unique<BridgeEventReader>(context, registry, inbox, *m_child, *m_sessions, *m_watchdog, m_settlement);
    // The function captures this, so the destructor has to reset it before the sessions go.
    m_context.sessionEpoch = [this](qint64 accountId) { return m_sessions->epoch(accountId); };

    // Only intervals and connections are set here; no timer runs until startPeriodicTimers.
    m_watchdogTimer->setInterval(TimeScale::scaled(kWatchdogMs));
    connect(m_watchdogTimer, &QTimer::timeout, this, &PersonalBridge::bridgeWatchdogTick);
    m_muteExpiryTimer->setInterval(TimeScale::scaled(kMuteExpiryMs));
    connect(m_muteExpiryTimer, &QTimer::timeout, this, [&inbox] { inbox.muteExpiryTick(); });
    m_maintenanceTimer->setInterval(TimeScale::scaled(kMaintenanceMs));
    connect(m_maintenanceTimer, &QTimer::timeout, this, [&mediaCache] { mediaCache.maintenanceTick(); });
    m_outboxRetryTimer->setInterval(TimeScale::scaled(kOutboxRetryMs));
    connect(m_outboxRetryTimer, &QTimer::timeout, this, [&outbox] { outbox.retryTick(); });
    connect(m_child, &BridgeChild::linesReceived, this, &PersonalBridge::receiveBridgeLines);
    connect(m_child, &BridgeChild::exited, this, &PersonalBridge::onBridgeExited);
    connect(m_child, &BridgeChild::toast, &m_context, &AccountsContext::toast);
}

PersonalBridge::~PersonalBridge()
{
    // Lines held back for a worker's write lock (or for the next turn) are stored before the
    // registry goes; the work that held the lock has been stopped by now.
    m_reader->drain();
    // The timers are deleted by the QObject base only after the unique_ptr members are gone, so
    // they are stopped while the parts their ticks call still exist.
    m_watchdogTimer->stop();
    m_muteExpiryTimer->stop();
    m_maintenanceTimer->stop();
    m_outboxRetryTimer->stop();
    m_sessions->clear();
    m_context.sessionEpoch = nullptr;
    // The child shuts the program down while the log it writes to still exists; its exit
    // reaches nobody any more.
    disconnect(m_child, nullptr, this, nullptr);
    delete m_child;
    m_child = nullptr;
}

void PersonalBridge::setClock(const Clock *clock)
{
    // Reaches only the built-in outbox settlement; a replacement given to setSendSettlement keeps
    // its own clock.
    m_outbox->setClock(clock);
}

void PersonalBridge::setSendSettlement(SendSettlement *settlement)
{
    // Null switches back to the built-in settlement. A replacement is not owned here, so it must
    // outlive its use.
    m_settlement = settlement ? settlement : m_outbox.get();
    // The reader holds its own pointer from construction and would go on using the old settlement
    // without this call.
    m_reader->setSendSettlement(m_settlement);
}

bool PersonalBridge::sendBridgeCommand(const QJsonObject &command)
{
    return m_child->write(command);
}

bool PersonalBridge::isBridgeRunning() const
{
    return m_child->isRunning();
}

void PersonalBridge::handleBridgeLine(const QByteArray &line)
{
    m_reader->handleBridgeLine(line);
}

void PersonalBridge::receiveBridgeLines(const QList<QByteArray> &lines)
{
    // The reader may hold lines back, so they need not be applied when this returns.
    m_reader->receiveBridgeLines(lines);
}

qsizetype PersonalBridge::queuedBridgeLines() const
{
    return m_reader->queuedBridgeLines();
}

void PersonalBridge::dropStatements()
{
    m_reader->dropStatements();
}

void PersonalBridge::bridgeWatchdogTick()
{
    m_watchdog->tick();
}

void PersonalBridge::retryPendingReads()
{
    m_inbox.retryPendingReads();
}

bool PersonalBridge::isSessionLive(qint64 accountId) const
{
    return m_sessions->isSessionLive(accountId);
}

bool PersonalBridge::isStopPending(qint64 accountId) const
{
    // An account without an entry, an unknown id included, counts as having no stop pending.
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
    // Starting an active QTimer restarts its interval. Without these checks, calling this every 3
    // s would keep pushing back an unscaled 5 s watchdog, and it would never tick.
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
    return m_context.registerPendingRequest(accountId, operation, chatId);
}

void PersonalBridge::onBridgeExited()
{
    // The lines the child wrote before it ended are applied before its end is.
    m_reader->drain();
    // Pending requests stay: their answers can no longer come, and the watchdog ends them.
    m_inFlight.clearOnExit();
    // Comes last so that the sessions see the state left by the final lines, with the in-flight
    // records already cleared.
    m_sessions->onBridgeExited();
}
