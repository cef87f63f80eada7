#pragma once

#include "database/writeturn.h"
#include "sqlstatement.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

class AccountsContext;
class BridgeChild;
class BridgeLog;
class BridgeRegistry;
class BridgeWatchdog;
class EventLine;
struct InFlightRecords;
class PendingRequests;
class PersonalInbox;
class PersonalSessions;
class SendSettlement;

// The event reader: one line of the bridge program applied as a whole: parsed, matched against
// its request, the account's bookkeeping columns, the diagnostics line, the effects, and the
// event passed on to the user interface. It owns the lines received and not yet applied and
// the statements of the per-line bookkeeping.
class BridgeEventReader : public QObject
{
public:
    // A burst of live messages takes a few milliseconds at this size (some 40 microseconds a
    // line), so that a backlog (the lines held while a worker had the write lock) is applied
    // over several turns of the event loop, the window drawn between them.
    static constexpr int kBurstLines = 64;
    static constexpr int kBurstBudgetMs = 50;

    // The session events go to the sessions, the answers to the inbox, the send
    // acknowledgements to the settlement, every line's sign of life to the watchdog.
    BridgeEventReader(AccountsContext &context, BridgeRegistry &registry, PersonalInbox &inbox, BridgeChild &child,
                      PersonalSessions &sessions, BridgeWatchdog &watchdog, SendSettlement *settlement);

    void setSendSettlement(SendSettlement *settlement) { m_settlement = settlement; }
    // Drops the statements kept on the connection; before it is closed or replaced.
    void dropStatements() { m_statements.clear(); }

    // Applies one event line of the bridge program, each statement on its own.
    void handleBridgeLine(const QByteArray &line);
    // The lines the bridge program wrote that arrived together, applied in order. Live
    // messages that follow one another share one write transaction; every other event is
    // applied on its own, as handleBridgeLine does, since its writes may run a transaction of
    // their own that must succeed or fail by itself (a send's acknowledgement, a session
    // event, a read mark's or a reaction's answer and an avatar's answer, whose writes are
    // single statements, in a write transaction of its own). At most kBurstLines lines are
    // applied in one turn of the event loop, fewer once lines applied on their own have taken
    // kBurstBudgetMs; the rest wait for the next turn, so that a flood of events leaves the
    // interface running. While another connection holds the write lock (a worker's long
    // transaction) they all wait, in order, and are applied once it is free; a burst whose own
    // begin finds it taken (the worker began after the look) goes back first and waits too.
    void receiveBridgeLines(const QList<QByteArray> &lines);
    // Lines received and not yet applied.
    qsizetype queuedBridgeLines() const { return m_queuedLines.size(); }
    // Applies every line received and not yet applied, in one go, waiting for the write lock
    // as long as the connection's busy time-out allows: before the child's end is handled,
    // and before the registry goes at the program's end.
    void drain() { applyQueuedLines(true); }

private:
    // One burst from the queue (all of it when drain is set); the next one is scheduled.
    void applyQueuedLines(bool drain = false);
    // The event of a line, false (and logged) when the line is no JSON object; *line is the
    // trimmed line.
    bool readBridgeLine(const QByteArray &raw, QJsonObject *object, QByteArray *line);
    // event: the object's event name (empty when it names none as a text); line: the event's
    // own text and its members, which the message store may keep as it stands.
    void applyBridgeEvent(const QJsonObject &object, const QString &event, const EventLine &line);
    void bookkeeping(qint64 accountId, const QString &event, const QJsonObject &object);
    void logDiagnostics(qint64 accountId, const QString &event, const QJsonObject &object);
    qint64 resolveAckAccount(qint64 accountId, const QString &event, const QString &requestId);

    AccountsContext &m_context;
    BridgeRegistry &m_registry;
    PersonalInbox &m_inbox;
    BridgeChild &m_child;
    PersonalSessions &m_sessions;
    BridgeWatchdog &m_watchdog;
    SendSettlement *m_settlement;
    BridgeLog &m_log;
    PendingRequests &m_pending;
    InFlightRecords &m_inFlight;
    StatementCache m_statements; // the per-line bookkeeping statements
    QList<QByteArray> m_queuedLines;
    bool m_applyingBurst = false;
    bool m_burstScheduled = false;
    WriteTurn m_writeTurn;
};
