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
#include "bridgelink.h"
#include "bridgelog.h"
#include "database/result.h"
#include "pendingrequests.h"
#include "sendsettlement.h"
#include "sqlstatement.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <memory>

class BridgeRegistry;
class PersonalInbox;
class PersonalMediaCache;
class PersonalOutbox;
class BridgeChild;
class Clock;
class OutboxSettlement;
class PersonalSessions;
class QTimer;

// The desktop side of the bridge program: supervision of the child, the command writer with
// the pending-request table, the event reader that applies each line, the watchdog of
// unanswered requests and the connection diagnostics. The personal sessions (start, stop,
// sign-in, state machine, reconnection) are its part PersonalSessions. Made by the account
// registry, which reaches the bridge through it.
class PersonalBridge : public QObject, public BridgeLink
{
    Q_OBJECT
public:
    // Milliseconds before the time scale.
    static constexpr int kWatchdogMs = 5000;
    static constexpr int kMuteExpiryMs = 30000;
    static constexpr int kMaintenanceMs = 600000;
    static constexpr int kOutboxRetryMs = 5000;
    // A child that has written nothing for this long and left this many pings unanswered is
    // taken for hung: it is ended, and the accounts kept online reconnect in a new one.
    static constexpr int kHangAfterMs = 60000;
    static constexpr int kHangAfterPings = 3;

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
    void dropStatements() { m_statements.clear(); }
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

    // ---- event reader ----
    // Applies one event line of the bridge program, each statement on its own.
    void handleBridgeLine(const QByteArray &line);
    // The lines the bridge program wrote that arrived together, applied in order. Live
    // messages that follow one another share one write transaction; every other event is
    // applied on its own, as handleBridgeLine does, since its writes may run a transaction of
    // their own that must succeed or fail by itself. At most kBurstLines lines are applied in
    // one turn of the event loop, fewer once lines applied on their own have taken
    // kBurstBudgetMs; the rest wait for the next turn, so that a flood of events leaves the
    // interface running.
    void receiveBridgeLines(const QList<QByteArray> &lines);
    // Lines received and not yet applied.
    qsizetype queuedBridgeLines() const { return m_queuedLines.size(); }
    static constexpr int kBurstLines = 256;
    static constexpr int kBurstBudgetMs = 50;

    // ---- watchdog ----
    void bridgeWatchdogTick();
    // Ends the chat-list sync of an account and stores its outcome on the account's row.
    void finishChatListSync(qint64 accountId, bool success, const QString &error);

    // ---- diagnostics ----
    QJsonObject userConnectionDiagnostics(qint64 id) const;
    QJsonArray userConnectionEvents(qint64 id, int limit = 40) const { return readConnectionEvents(id, limit).value(); }
    // The same events, or the reason they could not be read; none for an id below 1.
    Result<QJsonArray> readConnectionEvents(qint64 id, int limit) const;
    // Whole seconds from the stored time to now (0 for a time ahead of now), -1 when the
    // text is empty or no ISO-8601 time.
    static qint64 secondsSince(qint64 nowMs, const QString &text);

private:
    void onBridgeExited();
    // One burst from the queue (all of it when drain is set); the next one is scheduled.
    void applyQueuedLines(bool drain = false);
    // The event of a line, false (and logged) when the line is no JSON object; *line is the
    // trimmed line.
    bool readBridgeLine(const QByteArray &raw, QJsonObject *object, QByteArray *line);
    // line: the event's own text, which the message store may keep as it stands.
    void applyBridgeEvent(const QJsonObject &object, const QByteArray &line);
    void bookkeeping(qint64 accountId, const QString &event, const QJsonObject &object);
    void logDiagnostics(qint64 accountId, const QString &event, const QJsonObject &object);
    qint64 resolveAckAccount(qint64 accountId, const QString &event, const QString &requestId);

    AccountsContext &m_context;
    BridgeRegistry &m_registry;
    PersonalInbox &m_inbox;
    // The bookkeeping lives in the context, which the parts write into too.
    BridgeLog &m_log;
    PendingRequests &m_pending;
    InFlightRecords &m_inFlight;
    BridgeChild *m_child;
    PersonalSessions *m_sessions;
    std::unique_ptr<OutboxSettlement> m_outbox;
    SendSettlement *m_settlement;
    QTimer *m_watchdogTimer;
    QTimer *m_muteExpiryTimer;
    QTimer *m_maintenanceTimer;
    QTimer *m_outboxRetryTimer;
    int m_pingCountdown = 0;
    int m_unansweredPings = 0;
    quint32 m_pingsOfStart = 0;  // the child's start the ping count belongs to
    QElapsedTimer m_lastOutput;  // since the child's last line (or its start)
    StatementCache m_statements; // the per-line bookkeeping statements
    QList<QByteArray> m_queuedLines;
    bool m_applyingBurst = false;
    bool m_burstScheduled = false;
};
