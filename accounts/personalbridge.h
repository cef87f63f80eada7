#pragma once

// - `PersonalBridge` is the registry's link to the bridge program, built on the accounts context
//   with the inbox, media cache and outbox it feeds and drives, and reaching the registry only
//   through `BridgeRegistry` (contact-book pages, campaign delivery results, deletions waiting for
//   a stop); `PersonalSessions` likewise. `bridgechild.cpp` starts "services/tirsana-bridge" of the
//   program's folder (".exe" on Windows) when the first personal account starts, with the program's
//   own environment, and writes one compact JSON line per command. The build links the bridge there
//   (`build/services/tirsana-bridge` beside `build/appKorvane`, a copy on Windows), and building
//   `appKorvane` builds its bridge; `cmake --install` puts the program in `bin/` and the bridge in
//   `libexec/korvane/`, which the program looks at next; a program that runs from its own build
//   folder also takes the build's output (`build/tirsana-bridge/tirsana-bridge`), a copied or
//   installed one never does. Without a bridge the operator reads where it was looked for and that
//   `./scripts/build.sh` builds it; a command while the child does not run is refused and logged,
//   never queued. Starting waits at most 5 s, ending the manager sends "shutdown" and kills the
//   child after 1.5 s; nothing else waits for the child.
//
// - Requests are matched by their request id, the account, what was asked, the chat and the
//   account's session: an answer to a request of an earlier session, or whose id is unknown, is
//   dropped (a send acknowledgement whose outbox row still waits is settled all the same). The
//   watchdog (every 5 s from 3.2 s after start-up) ends waits that lasted too long and asks the
//   child for a "pong" every 20 s, which the connection diagnostics need to call it healthy.
//
// The inbox's effects of the bridge's events are applied by the personal inbox
// (`accounts/personalinbox.h`) before the event reaches the pages.

#include "accountscontext.h"
#include "bridgeeventreader.h"
#include "bridgelink.h"
#include "bridgelog.h"
#include "database/result.h"
#include "pendingrequests.h"
#include "sendsettlement.h"
#include "sqlstatement.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <memory>

class BridgeRegistry;
class BridgeWatchdog;
class ConnectionDiagnostics;
class PersonalInbox;
class PersonalMediaCache;
class PersonalOutbox;
class BridgeChild;
class Clock;
class OutboxSettlement;
class PersonalSessions;
class QTimer;

// The desktop side of the bridge program: supervision of the child, the command writer with
// the pending-request table; the event reader that applies each line is its part
// BridgeEventReader, the watchdog of
// unanswered requests and of a hung child is its part BridgeWatchdog, the connection
// diagnostics its part ConnectionDiagnostics. The personal sessions (start,
// stop, sign-in, state machine, reconnection) are its part PersonalSessions. Made by the account registry, which
// reaches the bridge through it.
class PersonalBridge : public QObject, public BridgeLink
{
    Q_OBJECT
public:
    // Milliseconds before the time scale.
    static constexpr int kWatchdogMs = 5000;
    static constexpr int kMuteExpiryMs = 30000;
    static constexpr int kMaintenanceMs = 600000;
    static constexpr int kOutboxRetryMs = 5000;

    // The registry it reports to, the inbox the answers go into, and the parts its timers drive
    // (the inbox's mute expiry, the media cache's upkeep, the outbox's resends).
    PersonalBridge(QObject *parent, AccountsContext &context, BridgeRegistry &registry, PersonalInbox &inbox,
                   PersonalMediaCache &mediaCache, PersonalOutbox &outbox);
    ~PersonalBridge() override;

    PersonalSessions &sessions() { return *m_sessions; }
    const PersonalSessions &sessions() const { return *m_sessions; }
    BridgeChild &child() { return *m_child; }
    const BridgeLog &log() const { return m_log; }
    void setLogFolder(const QString &folder) { m_log.setFolder(folder); }
    void setClock(const Clock *clock);
    // Where send acknowledgements are settled; the outbox on the database unless replaced.
    void setSendSettlement(SendSettlement *settlement);
    // Drops the statements kept on the connection; before it is closed or replaced.
    void dropStatements();
    PendingRequests &pendingRequests() { return m_pending; }
    InFlightRecords &inFlight() { return m_inFlight; }

    // ---- BridgeLink ----
    bool sendBridgeCommand(const QJsonObject &command) override;
    bool isBridgeRunning() const override;
    bool isSessionLive(qint64 accountId) const override;
    bool isStopPending(qint64 accountId) const override;
    bool stopUserAccount(qint64 accountId) override;
    void stopAllUserAccounts() override;
    qint64 connectionGeneration(qint64 accountId) const override;
    void scheduleSessionRestores(const QList<qint64> &accountIds) override;
    void startPeriodicTimers() override;
    void retryPendingReads() override;
    void backfillConversations() override {}

    // ---- pending requests ----
    QString registerPendingRequest(qint64 accountId, const QString &operation, const QString &chatId = QString());
    void forgetPendingRequest(const QString &requestId) { m_pending.forget(requestId); }

    // ---- event reader (BridgeEventReader) ----
    void handleBridgeLine(const QByteArray &line);
    void receiveBridgeLines(const QList<QByteArray> &lines);
    qsizetype queuedBridgeLines() const;
    static constexpr int kBurstLines = BridgeEventReader::kBurstLines;
    static constexpr int kBurstBudgetMs = BridgeEventReader::kBurstBudgetMs;

    // ---- watchdog ----
    void bridgeWatchdogTick();

    // How one account's connection stands, and its newest connection events.
    const ConnectionDiagnostics &diagnostics() const { return *m_diagnostics; }

private:
    void onBridgeExited();

    AccountsContext &m_context;
    BridgeRegistry &m_registry;
    PersonalInbox &m_inbox;
    // The bookkeeping lives in the context, which the parts write into too.
    BridgeLog &m_log;
    PendingRequests &m_pending;
    InFlightRecords &m_inFlight;
    BridgeChild *m_child;
    PersonalSessions *m_sessions;
    std::unique_ptr<ConnectionDiagnostics> m_diagnostics;
    std::unique_ptr<BridgeWatchdog> m_watchdog;
    std::unique_ptr<BridgeEventReader> m_reader;
    std::unique_ptr<OutboxSettlement> m_outbox;
    SendSettlement *m_settlement;
    QTimer *m_watchdogTimer;
    QTimer *m_muteExpiryTimer;
    QTimer *m_maintenanceTimer;
    QTimer *m_outboxRetryTimer;
};
