/*
 * Sends start, stop and submit_code commands for personal accounts to the bridge child process and
 * folds the events it answers with into the account's database row and a shared in-memory book.
 * The book's sets decide which command is allowed next: a pending start or stop blocks a second
 * start, and desiredOnline decides whether a lost session is retried. A command method returning
 * true means that the command was accepted or is already under way; the outcome arrives later
 * through applyEvent(), a timeout or onBridgeExited(). Delayed retries carry the generation number
 * they were armed with and do nothing once it has changed, so code that withdraws or replaces a
 * retry raises that number.
 */
#include "personalsessions.h"

#include "accountscontext.h"
#include "accounttime.h"
#include "base/clock.h"
#include "bridgechild.h"
#include "bridgelog.h"
#include "bridgeregistry.h"
#include "database/protectedtoken.h"
#include "personalinbox.h"
#include "sessionstates.h"
#include "sqlstatement.h"
#include "useraccountcredentials.h"

#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QPointer>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTimer>

// Starting, stopping and signing in personal accounts: the commands "start", "stop" and
// "submit_code" with the bookkeeping that guards them, and the restore of the auto-connect
// accounts at start-up.

namespace {

const QString kTagStartRejected = QStringLiteral("START_REJECTED");
// Shown alike for an invalid account id, a missing row and a text that is blank or too long, so
// the message does not tell these cases apart.
const QString kInvalidCode = QStringLiteral("کد تأیید یا رمز دومرحله\u200cای معتبر وارد کنید.");
const QString kCodeNotSent = QStringLiteral("ارسال کد به سرویس ورود ناموفق بود.");
const QString kStopDroppedContacts = QStringLiteral("همگام\u200cسازی مخاطبین لغو شد؛ اتصال حساب متوقف شد.");

// State words for writeConnectionStates(), whose strings are, in order, the sign-in state, the
// transport state, the wanted state and the name of the event behind the change.
const QString online = QStringLiteral("online");
const QString offline = QStringLiteral("offline");
const QString connecting = QStringLiteral("connecting");
const QString authenticated = QStringLiteral("authenticated");

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// A pending start or stop counts as live whether or not the child runs. desiredOnline alone counts
// only while the child runs, because that wish outlives the process: onBridgeExited() keeps it to
// schedule retries.
bool PersonalSessions::isSessionLive(qint64 id) const
{
    return m_book.startPending.contains(id) || m_book.stopPending.contains(id) ||
           (m_child->isRunning() && m_book.desiredOnline.contains(id));
}

// Returns an empty object on every failure and uses unreadableNow to tell the kinds apart. True
// means the data may be readable later: database closed, query failed, or a protected value that
// does not open. False with an empty result means that there is nothing usable, and start() then
// switches auto-connect off. The pointer is written unconditionally, so it must not be null.
QJsonObject PersonalSessions::readCredentials(qint64 id, bool *unreadableNow)
{
    const QString tag = QStringLiteral("CREDENTIALS_READ_FAILED");
    *unreadableNow = false;
    QSqlDatabase db = m_context.connection;
    if (!db.isValid() || !db.isOpen() || !m_registry.database() || id < 1) {
        // An id below 1 can never name an account, so it is not reported as a passing problem even
        // when the database is closed as well.
        log(tag, id, QStringLiteral("reason=database_unavailable_or_invalid_id"));
        *unreadableNow = id >= 1;
        return {};
    }
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT encrypted_credentials FROM communication_accounts WHERE id=? "
                                 "AND provider_type='rubika_user_account'"));
    query.addBindValue(id);
    if (!query.exec()) {
        log(tag, id, QStringLiteral("reason=query_failed detail=%1").arg(query.lastError().text()));
        *unreadableNow = true;
        return {};
    }
    if (!query.next()) {
        log(tag, id, QStringLiteral("reason=account_missing_or_not_personal"));
        return {};
    }
    const QString stored = query.value(0).toString();
    const QString plain = AccountCredentials::unprotectToken(stored);
    if (plain.isEmpty()) {
        // A value in the protected form that does not open here: the key file is missing,
        // damaged or another one now. The value itself is kept as it is.
        *unreadableNow = AccountCredentials::isProtected(stored);
        log(tag, id,
            *unreadableNow ? QStringLiteral("reason=protected_value_unreadable_now")
                           : QStringLiteral("reason=decrypt_returned_empty"));
        return {};
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(plain.toUtf8(), &parseError);
    // Malformed text fails here, and so does valid JSON that is not an object, such as an array;
    // in that second case the logged parse error reports no error.
    if (!document.isObject()) {
        log(tag, id, QStringLiteral("reason=invalid_json parseError=%1").arg(parseError.errorString()));
        return {};
    }
    const QJsonObject credentials = document.object();
    // Only the presence of the two secrets goes to the log, not their text.
    log(QStringLiteral("CREDENTIALS_READ"), id,
        QStringLiteral("phonePresent=%1 passphrasePresent=%2")
            .arg(flag(!credentials.value(QStringLiteral("phone")).toString().isEmpty()),
                 flag(!credentials.value(QStringLiteral("session_passphrase")).toString().isEmpty())));
    return credentials;
}

// Common exit for a start that fails after startPending was set. The mark has to go, or later
// starts would be turned away as already pending. desiredOnline and auto_connect are left to the
// caller, which is what lets an automatic retry continue after a refusal. An empty logDetail skips
// the START_REJECTED line.
void PersonalSessions::refuseStart(qint64 id, const QString &status, const QString &message, const QString &logDetail)
{
    m_book.startPending.remove(id);
    m_states.writeAccountStatus(id, status, message);
    // The row shows that nothing runs: a refused start leaves no "starting" behind.
    exec(
        QStringLiteral("UPDATE communication_accounts SET transport_state='error', last_bridge_event='start_rejected', "
                       "updated_at=? WHERE id=? AND provider_type='rubika_user_account'"),
        {nowIso(), id});
    if (!logDetail.isEmpty())
        log(kTagStartRejected, id, logDetail);
    userEvent(id, QStringLiteral("error"), message);
    m_context.scheduleDataChanged();
}

// Runs the checks in order, sends the start command, then records the wish to stay online. True
// means that the command was written and auto_connect=1 was stored, not that the account is signed
// in. After success startPending stays set until an event reports progress or failure, or the
// child exits.
bool PersonalSessions::start(qint64 id)
{
    log(QStringLiteral("START_REQUEST"), id, QStringLiteral("startUserAccount invoked from QML or startup restore."));
    if (id < 1) {
        log(kTagStartRejected, id, QStringLiteral("reason=invalid_account_id"));
        return false;
    }
    // A start during a stop is refused, not queued. reconnect() gets its start after a stop
    // through reconnectAfterStop, which sessionStopped() acts on once it has cleared the stop
    // mark.
    if (m_book.stopPending.contains(id)) {
        log(QStringLiteral("COMMAND_REJECTED"), id, QStringLiteral("command=start reason=stop_already_pending"));
        return false;
    }
    if (m_book.startPending.contains(id)) {
        log(QStringLiteral("COMMAND_REJECTED"), id, QStringLiteral("command=start reason=start_already_pending"));
        return false;
    }
    m_book.startPending.insert(id);
    // These two belong together: raising the generation makes an already armed retry timer do
    // nothing, and clearing the pending mark lets scheduleReconnect() arm a new one if this start
    // fails.
    m_book.reconnectPending.remove(id);
    raise(m_book.generation, id);
    raise(m_book.epoch, id);

    bool unreadableNow = false;
    const QJsonObject credentials = readCredentials(id, &unreadableNow);
    const QString phone = credentials.value(QStringLiteral("phone")).toString();
    const QString passphrase = credentials.value(QStringLiteral("session_passphrase")).toString();
    log(QStringLiteral("CREDENTIALS_CHECK"), id,
        QStringLiteral("phonePresent=%1 passphrasePresent=%2")
            .arg(flag(!phone.isEmpty()), flag(!passphrase.isEmpty())));
    if (unreadableNow) {
        // Not a wrong credential: auto-connect stays on, so that the account connects again at
        // the first start after the key (or the database) is back.
        m_book.desiredOnline.remove(id);
        refuseStart(id, QStringLiteral("error"),
                    QStringLiteral("اطلاعات ورود حساب این بار خوانده نشد؛ پس از رفع مشکل، حساب دوباره وصل "
                                   "می‌شود. ") +
                        ProtectedToken::failureText(),
                    QStringLiteral("reason=credentials_unreadable_now"));
        return false;
    }
    if (phone.isEmpty() || passphrase.isEmpty()) {
        // Lasting failure, handled apart from refuseStart() because the status is credential_error
        // and auto_connect goes to 0. restoreOnStartup() reads that 0 and gives up, and
        // reconnect() takes the status as a reason to sign in anew.
        log(kTagStartRejected, id, QStringLiteral("reason=credentials_unavailable"));
        m_book.startPending.remove(id);
        m_book.desiredOnline.remove(id);
        exec(QStringLiteral("UPDATE communication_accounts SET auto_connect=0 WHERE id=? "
                            "AND provider_type='rubika_user_account'"),
             {id});
        const QString message = QStringLiteral("اطلاعات ورود حساب قابل بازیابی نیست.");
        m_states.writeAccountStatus(id, QStringLiteral("credential_error"), message);
        m_states.writeConnectionStates(id, QStringLiteral("error"), QStringLiteral("offline"),
                                       QStringLiteral("offline"), QStringLiteral("start_rejected"));
        userEvent(id, QStringLiteral("error"), message);
        m_context.scheduleDataChanged();
        return false;
    }
    // Checked only after the credentials, so an account that cannot sign in anyway does not launch
    // the child process.
    if (!m_child->ensureRunning()) {
        refuseStart(id, QStringLiteral("error"),
                    QStringLiteral("سرویس Tirsana اجرا نشد؛ فایل %1 را بررسی کنید.").arg(m_child->lastExecutablePath()),
                    QStringLiteral("reason=bridge_start_failed"));
        return false;
    }
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (base.isEmpty()) {
        refuseStart(id, QStringLiteral("error"), QStringLiteral("مسیر ذخیره نشست حساب کاربری در دسترس نیست."),
                    QStringLiteral("reason=session_data_root_unavailable"));
        return false;
    }
    // Used only in the log text below; the path sent to the child comes from sessionPathFor().
    const QString sessions = QDir(base).filePath(QStringLiteral("sessions"));
    if (!SessionStates::closeSessionsFolder(true)) {
        refuseStart(id, QStringLiteral("error"), QStringLiteral("ساخت پوشه نشست حساب کاربری ناموفق بود."),
                    QStringLiteral("reason=session_directory_creation_failed path=%1").arg(sessions));
        return false;
    }

    // remove() is true only if reconnect() asked for a fresh sign-in, so the stored session is
    // discarded once per request. It happens after the checks and before the command goes out: a
    // start refused earlier keeps both the mark and the stored session for the next attempt.
    if (m_book.freshSignIn.remove(id))
        m_states.discardStoredSession(id);
    m_states.writeConnectionStates(id, QStringLiteral("authenticated"), QStringLiteral("starting"),
                                   QStringLiteral("online"), QStringLiteral("start_requested"));
    const QJsonObject command{{QStringLiteral("command"), QStringLiteral("start")},
                              {QStringLiteral("accountId"), id},
                              {QStringLiteral("phone"), phone},
                              {QStringLiteral("sessionPath"), SessionStates::sessionPathFor(id)},
                              {QStringLiteral("sessionPassphrase"), passphrase}};
    // The empty log detail means that this refusal writes no START_REJECTED line; the account's
    // status and the user event still report it.
    if (!m_child->write(command)) {
        refuseStart(id, QStringLiteral("error"), QStringLiteral("فرمان اتصال به سرویس Tirsana ارسال نشد."), QString());
        return false;
    }
    // Added only once the command is out. A first start that is refused earlier therefore triggers
    // no retry by itself, while an account that was already in the set keeps its place.
    m_book.desiredOnline.insert(id);
    QString error;
    const int rows = exec(QStringLiteral("UPDATE communication_accounts SET auto_connect=1 WHERE id=? "
                                         "AND provider_type='rubika_user_account'"),
                          {id}, &error);
    // Exactly one row must change. Zero rows means that the account is gone or is of another
    // provider type, and that counts as a failure just like an SQL error.
    if (rows == 1) {
        m_states.writeAccountStatus(id, QStringLiteral("checking"));
        m_states.writeConnectionStates(id, QStringLiteral("unknown"), QStringLiteral("connecting"),
                                       QStringLiteral("online"), QStringLiteral("start_sent"));
        m_context.scheduleDataChanged();
        return true;
    }
    m_book.desiredOnline.remove(id);
    m_book.startPending.remove(id);
    // The child already has the start command, so a wish that could not be stored is taken back
    // with a stop. Otherwise a session would run that the row does not record as auto-connecting.
    m_child->write({{QStringLiteral("command"), QStringLiteral("stop")}, {QStringLiteral("accountId"), id}});
    const QString message = QStringLiteral("ثبت وضعیت اتصال خودکار حساب در پایگاه داده ناموفق بود.");
    m_states.writeAccountStatus(id, QStringLiteral("error"), message);
    m_states.writeConnectionStates(id, QStringLiteral("unknown"), QStringLiteral("offline"), QStringLiteral("offline"),
                                   QStringLiteral("start_persist_failed"));
    log(QStringLiteral("START_PERSIST_FAILED"), id, QStringLiteral("rows=%1 sqlError=%2").arg(rows).arg(error));
    userEvent(id, QStringLiteral("error"), message);
    m_context.scheduleDataChanged();
    return false;
}

// Ends the session and withdraws every wish to be online. True means that the stop was sent, is
// already pending, or was completed locally because no child runs. False means that nothing was
// sent, either because a check or the auto_connect update failed or because the write did.
bool PersonalSessions::stop(qint64 id)
{
    QSqlDatabase db = m_context.connection;
    if (id < 1 || !db.isValid() || !db.isOpen())
        return false;
    raise(m_book.epoch, id);
    // A phone import that waits for the account's contact book ends with the stop, reported.
    m_registry.failContactSync(id, kStopDroppedContacts);
    // This check lets the updates further down select by id alone, without repeating the provider
    // type.
    if (!m_states.isPersonalRow(id))
        return false;
    if (m_book.stopPending.contains(id)) {
        log(QStringLiteral("STOP_DUPLICATE_IGNORED"), id,
            QStringLiteral("A stop command is already pending for this account."));
        return true;
    }
    // Only a negative result, an SQL failure, aborts. Going on after one would disconnect an
    // account that is still stored as auto-connecting.
    if (exec(QStringLiteral("UPDATE communication_accounts SET auto_connect=0 WHERE id=?"), {id}) < 0)
        return false;
    // All routes back online are closed before the command is sent: the wish, a waiting retry with
    // its counter, and a restart after the stop. The "stopped" answer then finds no restart
    // request and ends in the configured or the deletion branch of sessionStopped().
    m_book.desiredOnline.remove(id);
    m_book.reconnectPending.remove(id);
    m_book.reconnectAttempts.remove(id);
    m_book.startPending.remove(id);
    m_book.reconnectAfterStop.remove(id);
    raise(m_book.generation, id);
    m_states.writeConnectionStates(id, QStringLiteral("authenticated"), QStringLiteral("stopping"),
                                   QStringLiteral("offline"), QStringLiteral("stop_requested"));
    if (m_child->isRunning()) {
        m_book.stopPending.insert(id);
        log(QStringLiteral("STOP_REQUESTED"), id, QStringLiteral("Manual disconnect requested by user."));
        if (m_child->write({{QStringLiteral("command"), QStringLiteral("stop")}, {QStringLiteral("accountId"), id}})) {
            m_states.writeAccountStatus(id, QStringLiteral("stopping"));
            log(QStringLiteral("STOP_SENT"), id,
                QStringLiteral("Manual disconnect command sent; waiting for bridge acknowledgement."));
            // The timer is not cancelled when the answer arrives; the handler finds the
            // stopPending mark gone and returns. With this object as context, Qt drops the call if
            // the object is destroyed first.
            QTimer::singleShot(TimeScale::scaled(kStopAckMs), this, [this, id] { onStopAckTimeout(id); });
            m_context.scheduleDataChanged();
            return true;
        }
        m_book.stopPending.remove(id);
        m_states.writeAccountStatus(id, QStringLiteral("error"),
                                    QStringLiteral("فرمان قطع اتصال ارسال نشد؛ وضعیت Bridge را بررسی کنید."));
        m_context.scheduleDataChanged();
        return false;
    }
    // No child runs, so no "stopped" event will come; the end state which sessionStopped() would
    // write is written here at once.
    m_book.stopPending.remove(id);
    m_states.writeAccountStatus(id, QStringLiteral("configured"));
    m_states.writeConnectionStates(id, QStringLiteral("unknown"), QStringLiteral("offline"), QStringLiteral("offline"),
                                   QStringLiteral("stop_local_only"));
    log(QStringLiteral("STOP_LOCAL_ONLY"), id,
        QStringLiteral("Bridge was not running; local desired state set to disconnected."));
    // Nothing runs that could still answer: a deletion that waited for this stop completes.
    if (m_registry.isMarkedForDeletion(id))
        finishDeletionAfterStop(id);
    m_context.scheduleDataChanged();
    return true;
}

void PersonalSessions::onStopAckTimeout(qint64 id)
{
    // remove() doubles as the test: a "stopped" event or the child's exit has already taken the
    // mark away if the stop was settled, and then nothing is left to report.
    if (!m_book.stopPending.remove(id))
        return;
    // A deletion must not wait on: it is dropped and reported, so that a later, unrelated
    // stop of the account does not delete it.
    const bool deletionDropped = m_registry.clearDeletionMark(id);
    QString status;
    if (!m_states.isPersonalRow(id, &status))
        return;
    // The error replaces only the "stopping" status, so a status written in the meantime is kept.
    if (status != QLatin1String("stopping"))
        return;
    const QString message =
        QStringLiteral("تأیید قطع اتصال از سرویس دریافت نشد؛ وضعیت Bridge را بررسی و دوباره اقدام کنید.");
    m_states.writeAccountStatus(id, QStringLiteral("error"), message);
    log(QStringLiteral("STOP_ACK_TIMEOUT"), id,
        QStringLiteral("No stopped acknowledgement received within 12 seconds."));
    userEvent(id, QStringLiteral("stop_timeout"), message);
    if (deletionDropped)
        emit m_context.toast(QStringLiteral("حذف حساب انجام نشد؛ قطع اتصال از سرویس تأیید نشد."),
                             QStringLiteral("error"));
    m_context.scheduleDataChanged();
}

// Stores the wish to be online, then takes one of three ways: a refused session is stopped and
// signed in anew, a verified one is stopped and started again, and anything else is started
// directly. It is turned down while a start, a stop or an automatic retry is pending.
bool PersonalSessions::reconnect(qint64 id)
{
    QString status;
    if (id < 1 || !m_states.isPersonalRow(id, &status))
        return false;
    if (m_book.startPending.contains(id) || m_book.stopPending.contains(id) || m_book.reconnectPending.contains(id))
        return false;
    if (exec(QStringLiteral("UPDATE communication_accounts SET auto_connect=1, desired_state='online', updated_at=? "
                            "WHERE id=?"),
             {nowIso(), id}) != 1)
        return false;
    m_book.desiredOnline.insert(id);
    raise(m_book.generation, id);
    // A session the service refused is not tried again: the operator's reconnect signs in anew,
    // after the bridge has let go of whatever it still holds of the account.
    if (sessionWasRefused(id, status)) {
        // Both marks are set before stopForReconnect(), because without a running child that call
        // goes straight into start(), which consumes freshSignIn. With a running child, the
        // "stopped" event consumes reconnectAfterStop and then calls start().
        m_book.freshSignIn.insert(id);
        m_book.reconnectAfterStop.insert(id);
        if (stopForReconnect(id))
            return true;
        // The marks are taken back on failure; left behind, they would turn a later, unrelated
        // stop into a start or discard a session nobody asked to drop.
        m_book.reconnectAfterStop.remove(id);
        m_book.freshSignIn.remove(id);
        return false;
    }
    if (status == QLatin1String("verified")) {
        // A verified account still has an active session in the bridge, which answers a further
        // start with already_connected instead of connecting again. So the stop comes first.
        m_book.reconnectAfterStop.insert(id);
        if (stopForReconnect(id))
            return true;
        m_book.reconnectAfterStop.remove(id);
        return false;
    }
    return start(id);
}

// Like stop(), but the row's wanted state stays online and desiredOnline is kept. True means
// either that the stop was sent or, with no child running, that start() succeeded directly. The
// caller sets reconnectAfterStop beforehand and clears it if this returns false.
bool PersonalSessions::stopForReconnect(qint64 id)
{
    if (id < 1)
        return false;
    if (!m_child->isRunning()) {
        // There is nothing to stop, so the mark is dropped before the direct start; otherwise it
        // would still be waiting for a "stopped" event.
        m_book.reconnectAfterStop.remove(id);
        return start(id);
    }
    if (m_book.stopPending.contains(id))
        return false;
    m_book.stopPending.insert(id);
    if (!m_child->write({{QStringLiteral("command"), QStringLiteral("stop")}, {QStringLiteral("accountId"), id}})) {
        m_book.stopPending.remove(id);
        return false;
    }
    m_states.writeAccountStatus(id, QStringLiteral("stopping"));
    m_states.writeConnectionStates(id, QStringLiteral("authenticated"), QStringLiteral("stopping"),
                                   QStringLiteral("online"), QStringLiteral("manual_reconnect_stop"));
    QTimer::singleShot(TimeScale::scaled(kStopAckMs), this, [this, id] { onReconnectStopAckTimeout(id); });
    return true;
}

void PersonalSessions::onReconnectStopAckTimeout(qint64 id)
{
    // sessionStopped() removes both marks when the answer comes, so this goes on only while the
    // stop is still unanswered.
    if (!m_book.stopPending.contains(id) || !m_book.reconnectAfterStop.contains(id))
        return;
    // stopPending has to go, or start() would refuse every retry. freshSignIn is left alone, so
    // the retried start still discards a refused session.
    m_book.stopPending.remove(id);
    m_book.reconnectAfterStop.remove(id);
    scheduleReconnect(id, QStringLiteral("manual reconnect stop acknowledgement timeout"));
}

// Stores the wish but sends no command: enabling does not start a session and disabling does not
// end a running one. Exactly one personal account row must change, otherwise the book is left
// untouched.
bool PersonalSessions::setAutoConnect(qint64 id, bool enabled)
{
    QSqlDatabase db = m_context.connection;
    if (id < 1 || !db.isValid() || !db.isOpen())
        return false;
    if (exec(QStringLiteral("UPDATE communication_accounts SET auto_connect=?, desired_state=?, updated_at=? "
                            "WHERE id=? AND provider_type='rubika_user_account'"),
             {enabled ? 1 : 0, enabled ? QStringLiteral("online") : QStringLiteral("offline"), nowIso(), id}) != 1)
        return false;
    if (enabled) {
        m_book.desiredOnline.insert(id);
    } else {
        // Disabling also cancels what would bring the account back by itself: a waiting retry,
        // whose timer the raised generation makes void, and a restart planned after a stop.
        m_book.desiredOnline.remove(id);
        m_book.reconnectPending.remove(id);
        m_book.reconnectAfterStop.remove(id);
        raise(m_book.generation, id);
    }
    m_context.scheduleDataChanged();
    return true;
}

// Passes a sign-in code or a two-factor password to the child. True means only that the text was
// written to it; the sign-in's result comes back as an event. The row is not changed here:
// codeSubmitted() clears the step when the bridge reports that it took the text.
bool PersonalSessions::submitCode(qint64 id, const QString &typed)
{
    if (id < 1) {
        userEvent(id, QStringLiteral("error"), kInvalidCode);
        return false;
    }
    // Which secret the sign-in waits for decides how the text is read; without that answer
    // nothing is sent.
    QSqlDatabase db = m_context.connection;
    QSqlQuery query(db);
    // Short-circuit evaluation keeps prepare() from running on a closed database.
    const bool read = db.isValid() && db.isOpen() &&
                      query.prepare(QStringLiteral("SELECT auth_step FROM communication_accounts WHERE id=? "
                                                   "AND provider_type='rubika_user_account'"));
    if (read)
        query.addBindValue(id);
    if (!read || !query.exec()) {
        userEvent(id, QStringLiteral("error"), kCodeNotSent);
        return false;
    }
    if (!query.next()) {
        userEvent(id, QStringLiteral("error"), kInvalidCode);
        return false;
    }
    // awaitCode() stored this step. Any value other than "password", including an empty one, is
    // treated as a code.
    const bool password = query.value(0).toString() == QLatin1String("password");
    QString text;
    if (password) {
        // A password goes out exactly as typed, because spaces at its ends may belong to it; the
        // trimmed copy serves only to detect a blank entry.
        text = typed;
        if (text.trimmed().isEmpty() || text.size() > kMaxPasswordLength) {
            userEvent(id, QStringLiteral("error"), kInvalidCode);
            return false;
        }
    } else {
        text = typed.trimmed();
        // Digits of other scripts become ASCII digits, so a code typed on a Persian keyboard
        // works: " ۱۲۳۴۵ " is trimmed and sent as "12345". Other characters pass through
        // unchanged.
        for (QChar &c : text) {
            if (c.isDigit() && c.digitValue() >= 0)
                c = QChar(u'0' + c.digitValue());
        }
        if (text.isEmpty() || text.size() > kMaxCodeLength) {
            userEvent(id, QStringLiteral("error"), kInvalidCode);
            return false;
        }
    }
    if (!m_child->write({{QStringLiteral("command"), QStringLiteral("submit_code")},
                         {QStringLiteral("accountId"), id},
                         {QStringLiteral("code"), text}})) {
        userEvent(id, QStringLiteral("error"), kCodeNotSent);
        return false;
    }
    return true;
}

// Stops every account that is wanted online or has a start pending, except those already stopping.
// As it goes through stop(), it also sets auto_connect to 0 for them.
void PersonalSessions::stopAll()
{
    // Works on a copy because stop() removes ids from both sets while the loop runs. Sorting makes
    // the order of the commands predictable, which the hash sets do not.
    QSet<qint64> live = m_book.desiredOnline;
    live.unite(m_book.startPending);
    QList<qint64> ids(live.begin(), live.end());
    std::sort(ids.begin(), ids.end());
    for (qint64 id : ids) {
        if (!m_book.stopPending.contains(id))
            stop(id);
    }
}

// Spreads the start-up restores over time: the id at index i waits i times the spacing, so the
// first has no delay and the third waits two spacings. Even the first one runs from the event
// loop, after this function has returned.
void PersonalSessions::scheduleRestores(const QList<qint64> &ids)
{
    for (int i = 0; i < ids.size(); ++i) {
        const qint64 id = ids.at(i);
        QTimer::singleShot(TimeScale::scaled(qint64(i) * kRestoreSpacingMs), this,
                           [this, id] { restoreOnStartup(id); });
    }
    m_context.scheduleDataChanged();
}

void PersonalSessions::restoreOnStartup(qint64 id)
{
    QSqlDatabase db = m_context.connection;
    if (!db.isValid() || !db.isOpen())
        return;
    if (start(id))
        return;
    // auto_connect is read again because the failed start() may have changed it: it is 0 after
    // unusable credentials, which no retry can cure, and still set after failures that may pass.
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT auto_connect FROM communication_accounts WHERE id=?"));
    query.addBindValue(id);
    if (!query.exec() || !query.next() || query.value(0).toLongLong() == 0)
        return;
    // start() adds the id only after its command went out, and removes it when the credentials are
    // unreadable. Without this insert, scheduleReconnect() would ignore the account.
    m_book.desiredOnline.insert(id);
    scheduleReconnect(id, QStringLiteral("startup session restore failed"));
}

// The session state machine: the bridge's session events applied to the account's row and
// bookkeeping, the automatic reconnection with its back-off, and the end of the bridge program.

namespace {

// A missing key or a value that is not a JSON boolean counts as false; the number 1 and the string
// "true" do too.
bool isTrue(const QJsonObject &payload, const char *key)
{
    return payload.value(QLatin1String(key)).toBool(false);
}

QString bit(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

// Doubles the wait with each attempt, up to a minute: attempts 1 to 5 give 2000, 4000, 8000, 16000
// and 32000 ms, and the sixth would give 64000 but is cut to 60000. The clamp to 1..8 keeps the
// shift valid for any input.
int PersonalSessions::reconnectDelayMs(int attempt)
{
    const int clamped = qBound(1, attempt, 8);
    return int(qMin<qint64>(qint64(2000) << (clamped - 1), 60000));
}

// Whole seconds, rounded down but at least 1: 2000 ms reads as 2, and 500 ms as 1 instead of 0.
QString PersonalSessions::retryNotice(int delayMs)
{
    return QStringLiteral("تلاش مجدد اتصال در %1 ثانیه...").arg(qMax(1, delayMs / 1000));
}

// Tells by wording whether a failure may pass by itself. The match is a broad substring test,
// "connect" alone covering many messages, so sessionFailed() lets a refusal outweigh it. An empty
// message is not transient, which makes an unexplained login failure final.
bool PersonalSessions::isTransientError(const QString &message)
{
    const QString text = message.trimmed().toLower();
    if (text.isEmpty())
        return false;
    // The text is lowered before the comparison, so new phrases must be in lower case to match at
    // all.
    static const char *const phrases[] = {
        "timeout", "timed out",   "deadline",      "context canceled", "connection",  "network",     "closed network",
        "eof",     "broken pipe", "not connected", "connect",          "temporarily", "unavailable", "bridge"};
    for (const char *phrase : phrases) {
        if (text.contains(QLatin1String(phrase)))
            return true;
    }
    return false;
}

// Recognises a refusal by the service from the message text. It is applied both to fresh login
// errors and, in sessionWasRefused(), to the text stored in last_error, so a change to the markers
// also changes which accounts reconnect() signs in anew.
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

// The signal goes out from the event loop, not from within the event being applied, so its
// receivers run after the handler has finished its writes. Whether the inbox is active is decided
// now, not when the signal is sent.
void PersonalSessions::wantChats(qint64 id, bool force)
{
    if (!m_inboxActive)
        return;
    QTimer::singleShot(0, this, [this, id, force] { emit chatsRefreshWanted(id, force); });
}

// Routes a session event to its handler; a name not listed here changes nothing. Some names share
// a handler, which receives the event name to tell them apart or to record it in the row.
void PersonalSessions::applyEvent(const QString &event, qint64 id, const QJsonObject &payload)
{
    if (event == QLatin1String("code_required") || event == QLatin1String("two_factor_required"))
        awaitCode(event, id, payload);
    else if (event == QLatin1String("code_submitted"))
        codeSubmitted(event, id);
    else if (event == QLatin1String("already_connected"))
        alreadyConnected(event, id, payload);
    else if (event == QLatin1String("connection_stable"))
        connectionStable(event, id);
    else if (event == QLatin1String("login_success"))
        loginSucceeded(event, id);
    else if (event == QLatin1String("login_started"))
        loginStarted(event, id);
    else if (event == QLatin1String("login_error") || event == QLatin1String("connection_error") ||
             event == QLatin1String("error"))
        sessionFailed(event, id, payload);
    else if (event == QLatin1String("session_expired") || event == QLatin1String("auth_expired") ||
             event == QLatin1String("credential_error"))
        sessionExpired(event, id, payload);
    else if (event == QLatin1String("stopped"))
        sessionStopped(event, id);
}

void PersonalSessions::awaitCode(const QString &event, qint64 id, const QJsonObject &payload)
{
    // Waiting for the operator is still part of the start, so the mark is set again and a second
    // start() is refused meanwhile.
    m_book.startPending.insert(id);
    const QString hint = payload.value(QStringLiteral("hint")).toString();
    const QString lower = hint.toLower();
    // The hint can turn a plain code request into a password request: code_required with the hint
    // "Enter your password" is stored as "password". submitCode() later depends on this choice for
    // how it reads the typed text.
    const bool password = event == QLatin1String("two_factor_required") || lower.contains(QLatin1String("password")) ||
                          lower.contains(QLatin1String("two-factor")) || hint.contains(QStringLiteral("رمز"));
    exec(QStringLiteral("UPDATE communication_accounts SET auth_step=?, auth_hint=? WHERE id=?"),
         {password ? QStringLiteral("password") : QStringLiteral("code"), hint.left(240), id});
    m_states.writeAccountStatus(id, QStringLiteral("awaiting_code"));
    m_states.writeConnectionStates(id, password ? QStringLiteral("awaiting_2fa") : QStringLiteral("awaiting_code"),
                                   connecting, online, event);
}

void PersonalSessions::codeSubmitted(const QString &event, qint64 id)
{
    // The sign-in is not decided yet, so the start stays pending; the step is cleared because the
    // bridge no longer waits for input.
    m_book.startPending.insert(id);
    exec(QStringLiteral("UPDATE communication_accounts SET auth_step='', auth_hint='' WHERE id=?"), {id});
    m_states.writeAccountStatus(id, QStringLiteral("checking"));
    m_states.writeConnectionStates(id, authenticated, connecting, online, event);
}

// The bridge answered a start with the session it already has. The row is brought in line with
// what the bridge reports, and retries are cleared because nothing needs reconnecting.
void PersonalSessions::alreadyConnected(const QString &event, qint64 id, const QJsonObject &payload)
{
    m_book.reconnectPending.remove(id);
    m_book.reconnectAttempts.remove(id);
    const QString bridgeStatus = payload.value(QStringLiteral("status")).toString().trimmed();
    const bool started = isTrue(payload, "started");
    const bool awaitingCode = isTrue(payload, "awaitingCode");
    QString effective;
    // A status word known here wins over the two flags. Otherwise awaitingCode comes before
    // started: an unknown status with both flags true gives awaiting_code, with only started it
    // gives verified, and with neither it gives checking.
    if (bridgeStatus == QLatin1String("awaiting_code") || bridgeStatus == QLatin1String("checking") ||
        bridgeStatus == QLatin1String("verified"))
        effective = bridgeStatus;
    else
        effective = awaitingCode ? QStringLiteral("awaiting_code")
                                 : (started ? QStringLiteral("verified") : QStringLiteral("checking"));
    const bool verified = effective == QLatin1String("verified");
    // The start mark follows the reported state: it stays while a code is awaited, so that no
    // second start interferes, and goes otherwise.
    if (effective == QLatin1String("awaiting_code"))
        m_book.startPending.insert(id);
    else
        m_book.startPending.remove(id);
    m_states.writeConnectionStates(id,
                                   verified
                                       ? authenticated
                                       : (effective == QLatin1String("awaiting_code") ? QStringLiteral("awaiting_code")
                                                                                      : QStringLiteral("unknown")),
                                   verified ? QStringLiteral("connected") : connecting, online, event);
    const bool persisted =
        verified ? m_states.persistVerifiedState(id, event) : m_states.writeAccountStatus(id, effective);
    log(QStringLiteral("RECONNECT_SKIPPED"), id,
        QStringLiteral("Bridge already has an active runtime; no duplicate start was issued. bridgeStatus=%1 "
                       "started=%2 awaitingCode=%3 effectiveStatus=%4 persisted=%5")
            .arg(bridgeStatus.isEmpty() ? QStringLiteral("<missing>") : bridgeStatus, bit(started), bit(awaitingCode),
                 effective, bit(persisted)));
    if (verified) {
        exec(QStringLiteral("UPDATE communication_accounts SET last_connected_at=?, reconnect_attempts=0, "
                            "reconnect_next_at='' WHERE id=?"),
             {nowIso(), id});
        wantChats(id, false);
    }
}

// Only here and in alreadyConnected() does an event reset the retry counter. loginSucceeded()
// leaves it alone, so a session that signs in and soon drops again keeps backing off: after
// attempt 3 the next wait is 16 s, not 2 s.
void PersonalSessions::connectionStable(const QString &event, qint64 id)
{
    m_book.reconnectPending.remove(id);
    m_book.reconnectAttempts.remove(id);
    m_book.startPending.remove(id);
    if (m_states.persistVerifiedState(id, event)) {
        m_states.writeConnectionStates(id, authenticated, QStringLiteral("connected"), online, event);
        exec(QStringLiteral("UPDATE communication_accounts SET last_connected_at=?, last_error='', "
                            "reconnect_attempts=0, reconnect_next_at='' WHERE id=?"),
             {nowIso(), id});
        log(QStringLiteral("CONNECTION_STABLE_VERIFIED"), id,
            QStringLiteral("Bridge listener remained active for the stability window; verified status and "
                           "connection timestamps were persisted."));
    } else {
        // The row shows an error because the verified status was not stored, yet the session
        // itself is up, so the chats are still requested below.
        m_states.writeConnectionStates(id, authenticated, QStringLiteral("error"), online, event);
        log(QStringLiteral("CONNECTION_STABLE_STATE_NOT_PERSISTED"), id,
            QStringLiteral("Bridge confirmed a stable session, but the database status write failed; see "
                           "VERIFIED_STATE_WRITE_FAILED."));
    }
    wantChats(id, true);
}

void PersonalSessions::loginSucceeded(const QString &event, qint64 id)
{
    m_book.startPending.remove(id);
    // The transport stays at connecting after a login; connectionStable() moves it to connected
    // once the bridge has seen the listener hold.
    m_states.writeConnectionStates(id, authenticated, connecting, online, event);
    if (!m_states.persistVerifiedState(id, event))
        log(QStringLiteral("LOGIN_SUCCESS_STATE_NOT_PERSISTED"), id,
            QStringLiteral("Bridge login succeeded, but the database status write failed; see "
                           "VERIFIED_STATE_WRITE_FAILED."));
}

void PersonalSessions::loginStarted(const QString &event, qint64 id)
{
    m_book.startPending.insert(id);
    m_states.writeAccountStatus(id, QStringLiteral("checking"));
    m_states.writeConnectionStates(id, QStringLiteral("unknown"), connecting, online, event);
}

// Sorts failures into those worth retrying and those that end the session. connection_error keeps
// the sign-in state and schedules a retry, and login_error depends on its cause. A plain "error"
// only ends the pending start and records the message.
void PersonalSessions::sessionFailed(const QString &event, qint64 id, const QJsonObject &payload)
{
    const QString message = payload.value(QStringLiteral("message")).toString();
    m_book.startPending.remove(id);
    m_states.writeAccountStatus(id, QStringLiteral("error"), message);
    if (event == QLatin1String("connection_error")) {
        m_states.writeConnectionStates(id, authenticated, QStringLiteral("error"), online, event);
        scheduleReconnect(id, message);
    } else if (event == QLatin1String("login_error")) {
        // The bridge names the failure; events without a code are read from their message.
        const QString code = payload.value(QStringLiteral("code")).toString();
        // The message is checked for a refusal even when a code is present, whereas the transient
        // wording below counts only without a code. So an empty code with "timeout" is retried,
        // but an unlisted code with the same message is final.
        const bool refused = code == QLatin1String("invalid_auth") || code == QLatin1String("not_registered") ||
                             isAuthorisationFailure(message);
        const bool transient = code == QLatin1String("network") || (code.isEmpty() && isTransientError(message));
        if (!refused && transient) {
            // No network at logon or an unreachable service: the account stays meant to be
            // online and is tried again; only the service's refusal needs the operator.
            m_states.writeConnectionStates(id, QStringLiteral("unknown"), QStringLiteral("error"), online, event);
            scheduleReconnect(id, message);
            return;
        }
        m_states.writeConnectionStates(id, QStringLiteral("error"), offline, offline, event);
        // Ends the retries for a final failure, since scheduleReconnect() works only for ids in
        // this set.
        m_book.desiredOnline.remove(id);
        // Only a refusal switches auto_connect off. After another final failure the stored setting
        // stays as it was, so a later start-up may still try the account.
        if (refused)
            exec(QStringLiteral("UPDATE communication_accounts SET auto_connect=0, desired_state='offline', "
                                "auth_step='', auth_hint='' WHERE id=?"),
                 {id});
        else
            exec(QStringLiteral("UPDATE communication_accounts SET desired_state='offline', auth_step='', "
                                "auth_hint='' WHERE id=?"),
                 {id});
    }
}

// The service no longer accepts the session, so the wish, a waiting retry and auto_connect are all
// withdrawn. The credential_error status written here is what makes a later reconnect() drop the
// stored session and sign in anew.
void PersonalSessions::sessionExpired(const QString &event, qint64 id, const QJsonObject &payload)
{
    m_book.startPending.remove(id);
    m_book.desiredOnline.remove(id);
    m_book.reconnectPending.remove(id);
    raise(m_book.generation, id);
    raise(m_book.epoch, id);
    QString message = payload.value(QStringLiteral("message")).toString().trimmed();
    if (message.isEmpty())
        message = QStringLiteral("نشست حساب منقضی یا نامعتبر شده است؛ ورود مجدد لازم است.");
    m_states.writeAccountStatus(id, QStringLiteral("credential_error"), message);
    m_states.writeConnectionStates(id, QStringLiteral("expired"), offline, offline, event);
    exec(QStringLiteral("UPDATE communication_accounts SET auto_connect=0, desired_state='offline', auth_step='', "
                        "auth_hint='' WHERE id=? AND provider_type='rubika_user_account'"),
         {id});
}

// Ends a stop in one of three ways, tested in this order: restart for a manual reconnect, complete
// a waiting deletion, or show the account as configured.
void PersonalSessions::sessionStopped(const QString &event, qint64 id)
{
    // Both marks must be gone before the start() below, which refuses an account while either is
    // set.
    m_book.startPending.remove(id);
    m_book.stopPending.remove(id);
    raise(m_book.epoch, id);
    QString error;
    if (exec(QStringLiteral("UPDATE communication_accounts SET auth_step='', auth_hint='' WHERE id=?"), {id}, &error) <
        0)
        log(QStringLiteral("STOP_STATE_UPDATE_FAILED"), id, error);
    if (m_book.reconnectAfterStop.remove(id)) {
        m_book.desiredOnline.insert(id);
        m_states.writeAccountStatus(id, QStringLiteral("reconnecting"));
        m_states.writeConnectionStates(id, authenticated, QStringLiteral("reconnecting"), online, event);
        start(id);
    } else if (m_registry.isMarkedForDeletion(id)) {
        finishDeletionAfterStop(id);
    } else {
        m_states.writeAccountStatus(id, QStringLiteral("configured"));
        m_states.writeConnectionStates(id, QStringLiteral("unknown"), offline, offline, event);
    }
}

// Call only for an account marked for deletion whose session has ended. Success clears its
// bookkeeping so that no retry can act on a deleted account; failure keeps the bookkeeping and
// shows an error status.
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
    m_states.writeAccountStatus(id, QStringLiteral("error"), QStringLiteral("حذف حساب پس از قطع اتصال انجام نشد."));
}

// Settles what the dead child can no longer answer: pending stops count as done, pending starts
// are dropped, and accounts still wanted online get a retry.
void PersonalSessions::onBridgeExited()
{
    const QSet<qint64> stopping = m_book.stopPending;
    QList<qint64> ids(stopping.begin(), stopping.end());
    std::sort(ids.begin(), ids.end());
    // The child that would have confirmed these stops is gone: they are done.
    for (qint64 id : ids) {
        exec(QStringLiteral("UPDATE communication_accounts SET auto_connect=0 WHERE id=?"), {id});
        m_states.writeAccountStatus(id, QStringLiteral("configured"));
        // A manual reconnect caught in the middle of its stop loses only this mark. Its id is
        // still in desiredOnline, so the loop further down schedules it, and a successful start()
        // sets auto_connect back to 1.
        m_book.reconnectAfterStop.remove(id);
        if (m_registry.isMarkedForDeletion(id)) {
            m_book.stopPending.remove(id);
            finishDeletionAfterStop(id);
        }
    }
    m_book.stopPending.clear();
    // A mark left behind would block start() from then on, since the event that normally clears it
    // cannot arrive from a process that is gone.
    m_book.startPending.clear();
    // Taken after the deletions, which remove their ids from desiredOnline, so a deleted account
    // is not scheduled. Inside this function the name hides the file's "online" string.
    QList<qint64> online(m_book.desiredOnline.begin(), m_book.desiredOnline.end());
    std::sort(online.begin(), online.end());
    for (qint64 id : online)
        scheduleReconnect(id, QStringLiteral("bridge process exited"));
    m_context.scheduleDataChanged();
}

// Arms one retry per account, and only while the account is wanted online. There is no limit on
// the number of tries; they end when the wish is withdrawn or a start succeeds.
void PersonalSessions::scheduleReconnect(qint64 id, const QString &reason)
{
    if (id < 1 || !m_book.desiredOnline.contains(id) || m_book.reconnectPending.contains(id))
        return;
    // The raised number makes older timers void, and the value read right after it is the one this
    // retry's timer carries.
    raise(m_book.generation, id);
    const qint64 generation = m_book.generation.value(id);
    // The stored counter stops at 8 while the tries go on: with nothing stored this is attempt 1
    // with a 2 s wait, and from attempt 6 on the wait stays at 60 s.
    const int attempt = qMin(m_book.reconnectAttempts.value(id) + 1, 8);
    m_book.reconnectAttempts.insert(id, attempt);
    m_book.reconnectPending.insert(id);
    const int delay = reconnectDelayMs(attempt);
    const QString notice = retryNotice(delay);
    const qint64 nowMs = m_context.clock().nowMs();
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
    m_states.writeAccountStatus(id, QStringLiteral("reconnecting"), notice);
    emit m_context.toast(QStringLiteral("اتصال حساب شخصی قطع شد؛ تلاش مجدد خودکار انجام می\u200cشود."),
                         QStringLiteral("info"));
    QTimer::singleShot(TimeScale::scaled(delay), this,
                       [this, id, generation] { autoReconnectAttempt(id, generation); });
}

void PersonalSessions::autoReconnectAttempt(qint64 id, qint64 generation)
{
    // Tested before reconnectPending is touched: a stale timer would otherwise clear the mark of a
    // newer retry and allow two at once.
    if (m_book.generation.value(id) != generation)
        return;
    m_book.reconnectPending.remove(id);
    if (!m_book.desiredOnline.contains(id))
        return;
    // start() checks this too, but it would report a refused start to the user. Here a missing
    // bridge simply leads to the next back-off step, which is possible because the pending mark is
    // already cleared.
    if (!m_child->ensureRunning()) {
        scheduleReconnect(id, QStringLiteral("bridge unavailable"));
        return;
    }
    log(QStringLiteral("RECONNECT_ATTEMPT"), id,
        QStringLiteral("Starting automatic reconnect. generation=%1").arg(generation));
    // If start() withdrew the wish, as it does for credentials it cannot use, scheduleReconnect()
    // returns at once and the chain ends here.
    if (!start(id))
        scheduleReconnect(id, QStringLiteral("start command failed"));
}

// child and log are used later without a null check, so both must be valid for as long as this
// object is in use.
PersonalSessions::PersonalSessions(AccountsContext &context, BridgeRegistry &registry, BridgeChild *child,
                                   const BridgeLog *log, QObject *parent)
    : QObject(parent), m_context(context), m_registry(registry), m_child(child), m_log(log), m_states(context, log)
{
}

QString PersonalSessions::nowIso() const
{
    return AccountTime::isoNow(m_context.clock());
}

void PersonalSessions::log(const QString &tag, qint64 id, const QString &detail) const
{
    m_log->append(tag, id, detail);
}

// Returns the number of affected rows, or a negative value on failure. Callers use both: "== 1"
// where the row must exist, "< 0" where only an SQL error matters.
int PersonalSessions::exec(const QString &sql, const QVariantList &values, QString *error) const
{
    return SqlStatement::run(m_context.connection, sql, values, error);
}

// Tells reconnect() whether to drop the stored session. credential_error says so by itself; a
// plain error does only if last_error carries a refusal, which is why the service's message has to
// reach the row. A failed query counts as not refused, so the stored session is kept.
bool PersonalSessions::sessionWasRefused(qint64 id, const QString &status) const
{
    if (status == QLatin1String("credential_error"))
        return true;
    if (status != QLatin1String("error"))
        return false;
    QSqlDatabase db = m_context.connection;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT last_error FROM communication_accounts WHERE id=? "
                                 "AND provider_type='rubika_user_account'"));
    query.addBindValue(id);
    return query.exec() && query.next() && isAuthorisationFailure(query.value(0).toString());
}

void PersonalSessions::userEvent(qint64 id, const QString &type, const QString &message)
{
    emit m_context.userAccountEvent(id, type, QJsonObject{{QStringLiteral("message"), message}});
}
