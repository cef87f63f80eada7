/*
 * Turns each bridge event into two kinds of change: the account's stored status and connection
 * states, and the in-memory sets and counters of m_book. Failures of an account in desiredOnline
 * lead to scheduleReconnect, whose timer calls autoReconnectAttempt, which calls start or
 * schedules the next, longer wait. Timers are not cancelled; they carry the generation they were
 * created with and do nothing once it has moved on. The end of the bridge program settles the
 * pending stops first and then sends the accounts still in desiredOnline through the same
 * reconnect path.
 */
#include "accountscontext.h"
#include "base/clock.h"
#include "bridgechild.h"
#include "bridgelog.h"
#include "bridgeregistry.h"
#include "personalinbox.h"
#include "personalsessions.h"

#include <QDateTime>
#include <QTimer>

// The session state machine: the bridge's session events applied to the account's row and
// bookkeeping, the automatic reconnection with its back-off, and the end of the bridge program.

namespace {

// A missing key counts as false, and so does a value that is not a JSON boolean, such as the
// number 1 or the string "true".
bool isTrue(const QJsonObject &payload, const char *key)
{
    return payload.value(QLatin1String(key)).toBool(false);
}

QString bit(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

// The clamp to 1..8 keeps the shift between 0 and 7, so the product stays at or below 256000 and
// zero or negative attempts behave like the first. Attempt 1 gives 2000, attempt 5 gives 32000,
// and attempt 6 would give 64000 but is cut to 60000.
int PersonalSessions::reconnectDelayMs(int attempt)
{
    const int clamped = qBound(1, attempt, 8);
    return int(qMin<qint64>(qint64(2000) << (clamped - 1), 60000));
}

// Whole seconds, rounded down but at least 1: 2000 ms shows 2, and 500 ms shows 1 instead of 0.
QString PersonalSessions::retryNotice(int delayMs)
{
    return QStringLiteral("تلاش مجدد اتصال در %1 ثانیه...").arg(qMax(1, delayMs / 1000));
}

// Matches substrings of the lower-cased text, so "Disconnected" counts through "connect". An empty
// message gives false, which means a login_error with neither code nor message is not retried.
bool PersonalSessions::isTransientError(const QString &message)
{
    const QString text = message.trimmed().toLower();
    if (text.isEmpty())
        return false;
    static const char *const phrases[] = {
        "timeout", "timed out",   "deadline",      "context canceled", "connection",  "network",     "closed network",
        "eof",     "broken pipe", "not connected", "connect",          "temporarily", "unavailable", "bridge"};
    for (const char *phrase : phrases) {
        if (text.contains(QLatin1String(phrase)))
            return true;
    }
    return false;
}

// The markers cover joined, spaced and underscored spellings, in any letter case. The match is on
// substrings, so a longer error text that wraps one of them still counts.
bool PersonalSessions::isAuthorisationFailure(const QString &message)
{
    const QString text = message.toLower();
    static const char *const markers[] = {"invalidauth",     "invalid auth",    "notregistered", "not registered",
                                          "session expired", "session_expired", "auth_expired",  "expired session"};
    for (const char *marker : markers) {
        if (text.contains(QLatin1String(marker)))
            return true;
    }
    return false;
}

// The inbox flag is read now, but the signal goes out from the event loop, after the running event
// handler has finished its writes. Using this object as the timer's context drops the signal if
// the object is destroyed first.
void PersonalSessions::wantChats(qint64 id, bool force)
{
    if (!m_inboxActive)
        return;
    QTimer::singleShot(0, this, [this, id, force] { emit chatsRefreshWanted(id, force); });
}

// Event names are compared exactly and every branch returns, so at most one applies; an unknown
// name changes nothing. The writeConnectionStates calls pass the sign-in state, the transport
// state and the desired state, in that order.
void PersonalSessions::applyEvent(const QString &event, qint64 id, const QJsonObject &payload)
{
    const QString online = QStringLiteral("online");
    const QString offline = QStringLiteral("offline");
    const QString connecting = QStringLiteral("connecting");
    const QString authenticated = QStringLiteral("authenticated");

    if (event == QLatin1String("code_required") || event == QLatin1String("two_factor_required")) {
        // The sign-in is still in flight while it waits for the operator, so the start stays
        // pending.
        m_book.startPending.insert(id);
        const QString hint = payload.value(QStringLiteral("hint")).toString();
        const QString lower = hint.toLower();
        // A code_required event can also be asking for the two-step password, which its hint gives
        // away: "Enter Password" is stored as auth_step "password", while "Enter the SMS code" is
        // stored as "code".
        const bool password = event == QLatin1String("two_factor_required") ||
                              lower.contains(QLatin1String("password")) ||
                              lower.contains(QLatin1String("two-factor")) || hint.contains(QStringLiteral("رمز"));
        exec(QStringLiteral("UPDATE communication_accounts SET auth_step=?, auth_hint=? WHERE id=?"),
             {password ? QStringLiteral("password") : QStringLiteral("code"), hint.left(240), id});
        writeAccountStatus(id, QStringLiteral("awaiting_code"));
        writeConnectionStates(id, password ? QStringLiteral("awaiting_2fa") : QStringLiteral("awaiting_code"),
                              connecting, online, event);
        return;
    }
    if (event == QLatin1String("code_submitted")) {
        m_book.startPending.insert(id);
        exec(QStringLiteral("UPDATE communication_accounts SET auth_step='', auth_hint='' WHERE id=?"), {id});
        writeAccountStatus(id, QStringLiteral("checking"));
        writeConnectionStates(id, authenticated, connecting, online, event);
        return;
    }
    if (event == QLatin1String("already_connected")) {
        // The session is already up, so the back-off starts over: a later drop waits 2 s again.
        m_book.reconnectPending.remove(id);
        m_book.reconnectAttempts.remove(id);
        const QString bridgeStatus = payload.value(QStringLiteral("status")).toString().trimmed();
        const bool started = isTrue(payload, "started");
        const bool awaitingCode = isTrue(payload, "awaitingCode");
        QString effective;
        // A status the bridge names explicitly wins over the flags. Otherwise awaitingCode
        // outranks started: with no status and both flags true the result is "awaiting_code", with
        // started alone it is "verified", and with neither it is "checking".
        if (bridgeStatus == QLatin1String("awaiting_code") || bridgeStatus == QLatin1String("checking") ||
            bridgeStatus == QLatin1String("verified"))
            effective = bridgeStatus;
        else
            effective = awaitingCode ? QStringLiteral("awaiting_code")
                                     : (started ? QStringLiteral("verified") : QStringLiteral("checking"));
        const bool verified = effective == QLatin1String("verified");
        if (effective == QLatin1String("awaiting_code"))
            m_book.startPending.insert(id);
        else
            m_book.startPending.remove(id);
        writeConnectionStates(id,
                              verified ? authenticated
                                       : (effective == QLatin1String("awaiting_code") ? QStringLiteral("awaiting_code")
                                                                                      : QStringLiteral("unknown")),
                              verified ? QStringLiteral("connected") : connecting, online, event);
        // The outcome of this write goes into the log line below, so a failed write can be told
        // from a skipped start.
        const bool persisted = verified ? persistVerifiedState(id, event) : writeAccountStatus(id, effective);
        log(QStringLiteral("RECONNECT_SKIPPED"), id,
            QStringLiteral("Bridge already has an active runtime; no duplicate start was issued. bridgeStatus=%1 "
                           "started=%2 awaitingCode=%3 effectiveStatus=%4 persisted=%5")
                .arg(bridgeStatus.isEmpty() ? QStringLiteral("<missing>") : bridgeStatus, bit(started),
                     bit(awaitingCode), effective, bit(persisted)));
        if (verified) {
            exec(QStringLiteral("UPDATE communication_accounts SET last_connected_at=?, reconnect_attempts=0, "
                                "reconnect_next_at='' WHERE id=?"),
                 {nowIso(), id});
            wantChats(id, false);
        }
        return;
    }
    if (event == QLatin1String("connection_stable")) {
        // Stability, not the login itself, ends a run of failures: the attempt counter is cleared
        // here and not on login_success.
        m_book.reconnectPending.remove(id);
        m_book.reconnectAttempts.remove(id);
        m_book.startPending.remove(id);
        // The verified state is written first because the transport state depends on it:
        // "connected" is stored after that write succeeded.
        if (persistVerifiedState(id, event)) {
            writeConnectionStates(id, authenticated, QStringLiteral("connected"), online, event);
            exec(QStringLiteral("UPDATE communication_accounts SET last_connected_at=?, last_error='', "
                                "reconnect_attempts=0, reconnect_next_at='' WHERE id=?"),
                 {nowIso(), id});
            log(QStringLiteral("CONNECTION_STABLE_VERIFIED"), id,
                QStringLiteral("Bridge listener remained active for the stability window; verified status and "
                               "connection timestamps were persisted."));
        } else {
            // The session is up but its status could not be stored, so the transport shows an
            // error. No reconnect is scheduled and the chats are still refreshed.
            writeConnectionStates(id, authenticated, QStringLiteral("error"), online, event);
            log(QStringLiteral("CONNECTION_STABLE_STATE_NOT_PERSISTED"), id,
                QStringLiteral("Bridge confirmed a stable session, but the database status write failed; see "
                               "VERIFIED_STATE_WRITE_FAILED."));
        }
        wantChats(id, true);
        return;
    }
    // The transport stays "connecting" until connection_stable or already_connected reports it up.
    // The attempt counter is left alone, so a session that logs in and drops soon keeps backing
    // off: after attempt 3 with 8 s comes attempt 4 with 16 s.
    if (event == QLatin1String("login_success")) {
        m_book.startPending.remove(id);
        writeConnectionStates(id, authenticated, connecting, online, event);
        if (!persistVerifiedState(id, event))
            log(QStringLiteral("LOGIN_SUCCESS_STATE_NOT_PERSISTED"), id,
                QStringLiteral("Bridge login succeeded, but the database status write failed; see "
                               "VERIFIED_STATE_WRITE_FAILED."));
        return;
    }
    if (event == QLatin1String("login_started")) {
        m_book.startPending.insert(id);
        writeAccountStatus(id, QStringLiteral("checking"));
        writeConnectionStates(id, QStringLiteral("unknown"), connecting, online, event);
        return;
    }
    // The three failures share the error status but differ afterwards: connection_error goes to
    // the reconnect, login_error is sorted by cause, and a plain error leaves the connection
    // states and desiredOnline untouched.
    if (event == QLatin1String("login_error") || event == QLatin1String("connection_error") ||
        event == QLatin1String("error")) {
        const QString message = payload.value(QStringLiteral("message")).toString();
        m_book.startPending.remove(id);
        writeAccountStatus(id, QStringLiteral("error"), message);
        if (event == QLatin1String("connection_error")) {
            // The link failed, not the sign-in, so the account stays authenticated and meant to be
            // online.
            writeConnectionStates(id, authenticated, QStringLiteral("error"), online, event);
            scheduleReconnect(id, message);
        } else if (event == QLatin1String("login_error")) {
            // The bridge names the failure; events without a code are read from their message.
            const QString code = payload.value(QStringLiteral("code")).toString();
            // The message is searched even when a code is present, so a refusal named in the text
            // alone is still recognised.
            const bool refused = code == QLatin1String("invalid_auth") || code == QLatin1String("not_registered") ||
                                 isAuthorisationFailure(message);
            // The text is consulted when the code is empty: any other code with "timeout" in its
            // message is not transient. A refusal also wins over this, so "not registered:
            // connection closed" is not retried.
            const bool transient = code == QLatin1String("network") || (code.isEmpty() && isTransientError(message));
            if (!refused && transient) {
                // No network at logon or an unreachable service: the account stays meant to be
                // online and is tried again; only the service's refusal needs the operator.
                writeConnectionStates(id, QStringLiteral("unknown"), QStringLiteral("error"), online, event);
                scheduleReconnect(id, message);
                return;
            }
            writeConnectionStates(id, QStringLiteral("error"), offline, offline, event);
            // Without this, a later exit of the bridge would schedule a reconnect for an account
            // whose sign-in has ended.
            m_book.desiredOnline.remove(id);
            if (refused)
                exec(QStringLiteral("UPDATE communication_accounts SET auto_connect=0, desired_state='offline', "
                                    "auth_step='', auth_hint='' WHERE id=?"),
                     {id});
            else
                exec(QStringLiteral("UPDATE communication_accounts SET desired_state='offline', auth_step='', "
                                    "auth_hint='' WHERE id=?"),
                     {id});
        }
        return;
    }
    // Unlike a dropped connection, a lost authorisation ends automatic connection altogether, both
    // in memory and in the row.
    if (event == QLatin1String("session_expired") || event == QLatin1String("auth_expired") ||
        event == QLatin1String("credential_error")) {
        m_book.startPending.remove(id);
        m_book.desiredOnline.remove(id);
        m_book.reconnectPending.remove(id);
        // A reconnect timer may already be running and cannot be called back; the raised
        // generation makes it return without effect. The raised epoch does the same for answers to
        // requests made before the expiry.
        raise(m_book.generation, id);
        raise(m_book.epoch, id);
        QString message = payload.value(QStringLiteral("message")).toString().trimmed();
        if (message.isEmpty())
            message = QStringLiteral("نشست حساب منقضی یا نامعتبر شده است؛ ورود مجدد لازم است.");
        writeAccountStatus(id, QStringLiteral("credential_error"), message);
        writeConnectionStates(id, QStringLiteral("expired"), offline, offline, event);
        exec(QStringLiteral("UPDATE communication_accounts SET auto_connect=0, desired_state='offline', auth_step='', "
                            "auth_hint='' WHERE id=? AND provider_type='rubika_user_account'"),
             {id});
        return;
    }
    if (event == QLatin1String("stopped")) {
        // Both pending marks are cleared before the branches below, since one of them calls start
        // again for the same account.
        m_book.startPending.remove(id);
        m_book.stopPending.remove(id);
        raise(m_book.epoch, id);
        QString error;
        // A failed update is logged and the handling goes on, so a waiting reconnect or deletion
        // is not held up by it.
        if (exec(QStringLiteral("UPDATE communication_accounts SET auth_step='', auth_hint='' WHERE id=?"), {id},
                 &error) < 0)
            log(QStringLiteral("STOP_STATE_UPDATE_FAILED"), id, error);
        // remove returns true when the id was in the set, so the wish to reconnect is tested and
        // used up in one step, and a second "stopped" does not start the account again. It is
        // checked before the deletion mark and therefore takes precedence over it.
        if (m_book.reconnectAfterStop.remove(id)) {
            m_book.desiredOnline.insert(id);
            writeAccountStatus(id, QStringLiteral("reconnecting"));
            writeConnectionStates(id, authenticated, QStringLiteral("reconnecting"), online, event);
            start(id);
        } else if (m_registry.isMarkedForDeletion(id)) {
            finishDeletionAfterStop(id);
        } else {
            writeAccountStatus(id, QStringLiteral("configured"));
            writeConnectionStates(id, QStringLiteral("unknown"), offline, offline, event);
        }
        return;
    }
}

// Called once the stop is confirmed or the bridge has ended. On success the bookkeeping goes too;
// a missing generation reads as 0, while timers captured 1 or more, so one still running does
// nothing. On failure the account keeps its row, with the error status.
void PersonalSessions::finishDeletionAfterStop(qint64 id)
{
    if (m_registry.completeDeletionAfterStop(id)) {
        m_book.desiredOnline.remove(id);
        m_book.reconnectPending.remove(id);
        m_book.reconnectAttempts.remove(id);
        m_book.generation.remove(id);
        emit m_context.toast(QStringLiteral("حساب شخصی با موفقیت حذف شد."), QStringLiteral("success"));
        return;
    }
    writeAccountStatus(id, QStringLiteral("error"), QStringLiteral("حذف حساب پس از قطع اتصال انجام نشد."));
}

void PersonalSessions::onBridgeExited()
{
    // Works on a copy because the loop removes ids from stopPending; sorting gives a fixed order,
    // which a QSet does not.
    const QSet<qint64> stopping = m_book.stopPending;
    QList<qint64> ids(stopping.begin(), stopping.end());
    std::sort(ids.begin(), ids.end());
    // The child that would have confirmed these stops is gone: they are done.
    for (qint64 id : ids) {
        exec(QStringLiteral("UPDATE communication_accounts SET auto_connect=0 WHERE id=?"), {id});
        writeAccountStatus(id, QStringLiteral("configured"));
        m_book.reconnectAfterStop.remove(id);
        if (m_registry.isMarkedForDeletion(id)) {
            // The id leaves the pending stops before the deletion is completed, so the account no
            // longer counts as stopping at that moment.
            m_book.stopPending.remove(id);
            finishDeletionAfterStop(id);
        }
    }
    m_book.stopPending.clear();
    // Starts in flight died with the bridge. They are cleared before the reconnects are scheduled,
    // so no start looks pending while its account waits for the next attempt.
    m_book.startPending.clear();
    QList<qint64> online(m_book.desiredOnline.begin(), m_book.desiredOnline.end());
    std::sort(online.begin(), online.end());
    // An account that already has a reconnect scheduled keeps its timer and its attempt number,
    // because scheduleReconnect returns early for it.
    for (qint64 id : online)
        scheduleReconnect(id, QStringLiteral("bridge process exited"));
    m_context.scheduleDataChanged();
}

// Does nothing for an account outside desiredOnline, so callers need not check that themselves.
// reconnectPending allows one waiting reconnect per account, so several failures in a row do not
// use up several attempts.
void PersonalSessions::scheduleReconnect(qint64 id, const QString &reason)
{
    if (id < 1 || !m_book.desiredOnline.contains(id) || m_book.reconnectPending.contains(id))
        return;
    // Raised before it is captured, so the new timer holds the current number and any older one is
    // outdated.
    raise(m_book.generation, id);
    const qint64 generation = m_book.generation.value(id);
    // The counter stops at 8, where the delay has long reached its limit. A first failure gives
    // attempt 1 and 2000 ms; the sixth in a row gives 60000 ms.
    const int attempt = qMin(m_book.reconnectAttempts.value(id) + 1, 8);
    m_book.reconnectAttempts.insert(id, attempt);
    m_book.reconnectPending.insert(id);
    const int delay = reconnectDelayMs(attempt);
    const QString notice = retryNotice(delay);
    const qint64 nowMs = m_context.clock().nowMs();
    // The due time is stored in UTC with milliseconds, counted from the context's clock and the
    // delay before scaling; the time scale is applied to the timer alone.
    exec(QStringLiteral("UPDATE communication_accounts SET transport_state='reconnecting', desired_state='online', "
                        "reconnect_attempts=?, reconnect_next_at=?, last_error=?, updated_at=? WHERE id=?"),
         {attempt, QDateTime::fromMSecsSinceEpoch(nowMs + delay, Qt::UTC).toString(Qt::ISODateWithMs), notice, nowIso(),
          id});
    log(QStringLiteral("RECONNECT_SCHEDULED"), id,
        QStringLiteral("attempt=%1 delayMs=%2 generation=%3 reason=%4")
            .arg(attempt)
            .arg(delay)
            .arg(generation)
            .arg(reason));
    writeAccountStatus(id, QStringLiteral("reconnecting"), notice);
    emit m_context.toast(QStringLiteral("اتصال حساب شخصی قطع شد؛ تلاش مجدد خودکار انجام می\u200cشود."),
                         QStringLiteral("info"));
    QTimer::singleShot(TimeScale::scaled(delay), this,
                       [this, id, generation] { autoReconnectAttempt(id, generation); });
}

// An outdated timer returns before touching reconnectPending, because that mark may belong to a
// newer timer.
void PersonalSessions::autoReconnectAttempt(qint64 id, qint64 generation)
{
    if (m_book.generation.value(id) != generation)
        return;
    // Must come before the scheduleReconnect calls below, which would return at once while the
    // mark is set and leave the account without a further attempt.
    m_book.reconnectPending.remove(id);
    if (!m_book.desiredOnline.contains(id))
        return;
    // Brings the bridge program up if needed. A failure counts as an attempt, so the next wait is
    // longer, up to 60 s.
    if (!m_child->ensureRunning()) {
        scheduleReconnect(id, QStringLiteral("bridge unavailable"));
        return;
    }
    log(QStringLiteral("RECONNECT_ATTEMPT"), id,
        QStringLiteral("Starting automatic reconnect. generation=%1").arg(generation));
    // A start that is refused at once produces a new wait here; one that fails later comes back as
    // a session event through applyEvent.
    if (!start(id))
        scheduleReconnect(id, QStringLiteral("start command failed"));
}
