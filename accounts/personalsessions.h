#pragma once

// - `PersonalSessions` starts, stops and signs accounts in ("start", "stop", "submit_code") and
//   applies the session events to the account's row. An account meant to stay online reconnects
//   after 2, 4, 8, 16, 32 and then 60 s; a bridge that exits is started again by the next attempt.
//   A login code is trimmed, its digits made ASCII and its length bounded; a two-step password is
//   sent exactly as typed. A sign-in that fails for the network (no network at logon, service
//   unreachable) keeps auto-connect and is retried; only a refusal of the account's authorisation
//   (invalid auth, not registered, expired session) turns auto-connect off. Other sign-in failures
//   (a wrong or late code) end the attempt without retry and leave auto-connect as it was.
// - A deletion that waits for the account's stop completes when the bridge confirms it or exits;
//   when the stop is not confirmed within 12 s the deletion is dropped and reported, and the
//   account stays.

#include "sessionstates.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantList>

class AccountsContext;
class BridgeRegistry;
class BridgeChild;
class BridgeLog;

// The in-memory bookkeeping of the personal sessions, keyed by account id; never stored.
struct SessionBook
{
    QSet<qint64> startPending;       // a start (or its sign-in) is in flight
    QSet<qint64> stopPending;        // a stop waits for its "stopped"
    QSet<qint64> desiredOnline;      // kept online: reconnected after failures and bridge exits
    QSet<qint64> reconnectPending;   // an automatic reconnect is scheduled
    QSet<qint64> reconnectAfterStop; // a manual reconnect starts the account on "stopped"
    QSet<qint64> freshSignIn;        // the next start drops the stored session: the service refused it
    QHash<qint64, int> reconnectAttempts;
    // Raised by starts, stops, reconnects and expiries: a scheduled reconnect runs only while
    // the generation it captured is current.
    QHash<qint64, qint64> generation;
    // Raised by starts, stops and session ends: answers to requests of an older epoch are dropped.
    QHash<qint64, qint64> epoch;

    void clear() { *this = SessionBook(); }
};

// The sessions of the personal accounts in the bridge program: starting, stopping and signing
// them in, the state machine that turns the bridge's session events into the account's stored
// states (written through SessionStates), and the automatic reconnection with its back-off. All
// on the user-interface thread.
class PersonalSessions : public QObject
{
    Q_OBJECT
public:
    // Milliseconds before the time scale.
    static constexpr int kStopAckMs = 12000;
    static constexpr int kRestoreSpacingMs = 250;
    static constexpr int kMaxCodeLength = 32;
    // A two-step password is passed as typed, bounded only against a pasted document.
    static constexpr int kMaxPasswordLength = 256;

    PersonalSessions(AccountsContext &context, BridgeRegistry &registry, BridgeChild *child, const BridgeLog *log,
                     QObject *parent = nullptr);

    const SessionBook &book() const { return m_book; }
    qint64 epoch(qint64 id) const { return m_book.epoch.value(id); }
    qint64 generation(qint64 id) const { return m_book.generation.value(id); }
    // The start or stop is pending, or the account is kept online while the bridge runs.
    bool isSessionLive(qint64 id) const;
    void setInboxActive(bool active) { m_inboxActive = active; }

    // ---- operations of the accounts page ----
    bool start(qint64 id);
    bool stop(qint64 id);
    bool reconnect(qint64 id);
    bool setAutoConnect(qint64 id, bool enabled);
    // The login code is trimmed, its digits made ASCII and its length bounded; a two-step
    // password (the sign-in waits for one) goes to the bridge exactly as typed.
    bool submitCode(qint64 id, const QString &typed);
    // Stops every account that is live (the database is about to be replaced).
    void stopAll();

    // The protected {phone, session_passphrase} of a personal account; empty on any failure.
    // The stored credentials; empty when there are none or they cannot be read. With
    // *unreadableNow set, they could not be read this time (the database did not answer, or the
    // protected value does not open with the key here now): that says nothing about them being
    // wrong, and the key or the file may be back at the next start.
    QJsonObject readCredentials(qint64 id, bool *unreadableNow);

    // Starts the listed accounts 250 ms apart.
    void scheduleRestores(const QList<qint64> &ids);
    void restoreOnStartup(qint64 id);

    // ---- the state machine ----
    // Applies one session event of the bridge to the account's row and bookkeeping.
    void applyEvent(const QString &event, qint64 id, const QJsonObject &payload);
    // The bridge program ended: pending stops count as done, kept-online accounts reconnect.
    void onBridgeExited();
    void scheduleReconnect(qint64 id, const QString &reason);
    void autoReconnectAttempt(qint64 id, qint64 generation);

    // The reconnect delay of an attempt (1-based): 2 s doubling up to 60 s, before the scale.
    static int reconnectDelayMs(int attempt);
    static QString retryNotice(int delayMs);
    // Whether a failed sign-in was refused by the service for the account's authorisation
    // (invalid auth, not registered, expired session), after which only the operator can help.
    static bool isAuthorisationFailure(const QString &message);
    // Whether a failure text names a condition worth a retry (a time-out, a dropped network).
    static bool isTransientError(const QString &message);

    void clear() { m_book.clear(); }

signals:
    // The chat list of the account should be refreshed (the inbox page is active).
    void chatsRefreshWanted(qint64 accountId, bool force);

private:
    bool stopForReconnect(qint64 id);
    void onStopAckTimeout(qint64 id);
    void onReconnectStopAckTimeout(qint64 id);
    void finishDeletionAfterStop(qint64 id);
    void refuseStart(qint64 id, const QString &status, const QString &message, const QString &logDetail);
    void wantChats(qint64 id, bool force);
    // The steps of applyEvent, one for each kind of session event.
    void awaitCode(const QString &event, qint64 id, const QJsonObject &payload);
    void codeSubmitted(const QString &event, qint64 id);
    void alreadyConnected(const QString &event, qint64 id, const QJsonObject &payload);
    void connectionStable(const QString &event, qint64 id);
    void loginSucceeded(const QString &event, qint64 id);
    void loginStarted(const QString &event, qint64 id);
    void sessionFailed(const QString &event, qint64 id, const QJsonObject &payload);
    void sessionExpired(const QString &event, qint64 id, const QJsonObject &payload);
    void sessionStopped(const QString &event, qint64 id);
    // Runs one statement; the number of changed rows, or -1 when it failed (error in *error).
    int exec(const QString &sql, const QVariantList &values, QString *error = nullptr) const;
    QString nowIso() const;
    void log(const QString &tag, qint64 id, const QString &detail) const;
    void raise(QHash<qint64, qint64> &counters, qint64 id) { counters[id] = counters.value(id) + 1; }
    void userEvent(qint64 id, const QString &type, const QString &message);
    // Whether the account's last failure was the service refusing its stored session.
    bool sessionWasRefused(qint64 id, const QString &status) const;

    AccountsContext &m_context;
    BridgeRegistry &m_registry;
    BridgeChild *m_child;
    const BridgeLog *m_log;
    SessionStates m_states;
    SessionBook m_book;
    bool m_inboxActive = false;
};
