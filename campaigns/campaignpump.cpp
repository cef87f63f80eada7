// The sequential pump: the row, its sender, its attempt, the hand-over to the Bot API client
// or the personal outbox, and the outcome that re-arms the timer.
#include "campaignpump.h"

#include "accounts/accounttime.h"
#include "base/clock.h"
#include "botapi/ririrovez.h"
#include "campaignattemptstart.h"
#include "campaignaudit.h"
#include "campaigncompletion.h"
#include "campaigncontext.h"
#include "campaignoutcomes.h"
#include "campaignroutes.h"
#include "campaignrunstate.h"
#include "campaignsafetywatch.h"
#include "campaignsenderchoice.h"
#include "campaignsenders.h"
#include "campaignsendpolicy.h"
#include "database/botsupport.h"

#include <QDebug>
#include <QFileInfo>
#include <QSqlQuery>
#include <QUuid>

namespace {

// These strings are compared with what accountProviderType returns, here and in senderStillReady,
// routeRow and settleBotOutcome. They select the readiness check, how a destination is found and
// whether a route's result is recorded, so they have to match the stored provider types exactly.
const QString kPumpBotProvider = QStringLiteral("rubika_bot_api");
const QString kPumpPersonalProvider = QStringLiteral("rubika_user_account");

// pickNextRow and chooseSenderFor both select this list, and rowOf reads it by position, 0 for
// q.id up to 8 for q.endpoint_id. A column moved or added here must be moved or added there in the
// same place. The q. prefix also obliges the queries to alias campaign_queue as q.
const QString kPumpRowColumns = QStringLiteral(
    "q.id,q.contact_id,q.delivery_chat_id,q.message_snapshot,q.media_type_snapshot,q.media_path_snapshot,"
    "q.media_caption_snapshot,q.account_id,q.endpoint_id");

// The query must already stand on a row; both callers test next() first. A NULL number arrives as
// 0 and a NULL text as an empty string, which the pump reads as "no account assigned yet" and "no
// media".
PumpRow rowOf(const QSqlQuery &query)
{
    return {query.value(0).toLongLong(), query.value(1).toLongLong(), query.value(2).toString(),
            query.value(3).toString(),   query.value(4).toString(),   query.value(5).toString(),
            query.value(6).toString(),   query.value(7).toLongLong(), query.value(8).toLongLong()};
}

// An empty path, a directory or a file the process may not read gives false, so sendRow can fail
// the row locally instead of handing the client a path it cannot open.
bool readableFile(const QString &path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.exists() && info.isFile() && info.isReadable();
}

} // namespace

CampaignPump::CampaignPump(CampaignContext &context, CampaignRunState &state, Parts parts, QObject *parent)
    : QObject(parent), m_context(context), m_state(state), m_sendPolicy(parts.sendPolicy), m_outcomes(parts.outcomes),
      m_routes(parts.routes), m_senderChoice(parts.senderChoice), m_safety(parts.safety), m_completion(parts.completion)
{
    // One arm gives one tick. The pump therefore goes on only when the tick's path arms again or
    // when the answer to the request in flight settles and arms, which keeps two rows from being
    // sent at once.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &CampaignPump::pumpQueue);
    // A tick already scheduled when sending stops is dropped here. pumpQueue tests the run state
    // as well, so a timeout that still gets through does nothing.
    connect(&m_state, &CampaignRunState::sendingStopped, &m_timer, &QTimer::stop);
}

// Starting a running timer restarts it, so the latest call wins and at most one tick is pending.
// With a delay of 0 the next tick comes from the event loop, not from inside the caller, so rows
// that are skipped one after another do not deepen the stack and the current transaction ends
// first.
void CampaignPump::arm(int delayMs)
{
    m_timer.start(TimeScale::scaled(delayMs));
}

// Halts the run in memory first, so sending stops whatever becomes of the update. persisted also
// stores the campaign as paused; the callers that have just failed to read the queue pass false.
// During a tick the update belongs to the tick's transaction and is stored by its commit.
void CampaignPump::pausePump(const QString &statusText, bool persisted, bool dataToo)
{
    m_state.halt();
    if (persisted && m_state.activeCampaignId() > 0)
        m_context.exec(QStringLiteral("UPDATE campaigns SET status='paused' WHERE id=?"), {m_state.activeCampaignId()});
    m_state.setStatusText(statusText);
    emit m_state.stateChanged();
    if (dataToo)
        emit m_state.dataChanged();
}

void CampaignPump::pumpQueue()
{
    // With a request in flight the tick ends without arming again, because settling that request
    // arms the timer. This is what makes the queue sequential: the next row is not read until the
    // outcome of the current one has been handled.
    if (!m_state.running() || m_state.paused() || m_send.sendInFlight)
        return;
    // A worker's long write holds the file: claiming the next row would wait for it on the
    // window's thread. The tick comes again shortly. The tick takes the lock itself, without
    // waiting, and holds it from its first read to its stored attempt: after a mere look, a
    // worker that began in between would take it first, and the attempt's start would wait for
    // that worker with the window stopped, then fail and pause the campaign.
    std::optional<BotSql::ImmediateTransaction> tick(std::in_place, m_context.db);
    if (!tick->beginWithoutWait()) {
        // A lock held by another writer is the one failure worth a quick retry: nothing has been
        // read or changed yet, so the same tick can simply be repeated after 250 ms.
        if (tick->busy()) {
            arm(250);
            return;
        }
        // Not for a lock: the attempt's start tries its own and reports what fails.
        tick.reset();
    }
    const std::optional<PumpSend> send = prepareSend();
    // startAttempt has already marked the send as in flight by now. If the commit fails,
    // attemptNotStored has to take that mark back, or the guard at the top would turn away later
    // ticks while no answer could ever arrive. Without a tick transaction the attempt's start has
    // done its own storing, and this test is passed over.
    if (tick && !tick->commit()) {
        if (send)
            attemptNotStored(tick->errorText());
        else
            qWarning().noquote() << "[CampaignQueue] The queue tick was not stored:" << tick->errorText();
        return;
    }
    // A request never goes out for a row whose start was not committed.
    if (send)
        sendRow(send->row, send->personalSender, send->destination);
}

// Takes one row from the queue to a stored attempt without touching the network, since it runs
// while the tick's write lock is held. The steps depend on each other: the cap needs the row, the
// route needs the sender, the attempt needs the route. A helper that returns false has already
// armed the timer, paused the run or called the completion check, so nothing is added here.
std::optional<CampaignPump::PumpSend> CampaignPump::prepareSend()
{
    CampaignSenders *senders = m_state.senders();
    if (!senders && !m_senderChoice.clientReady())
        return std::nullopt;
    // A sender chosen per row can be replaced, so trouble with it means dropping it and choosing
    // another. A fixed sender has no substitute, and the same trouble pauses the campaign or makes
    // it wait.
    const bool perRow = m_senderChoice.chosenPerRow() && senders;
    // Account 0 means that no sender is chosen yet, so there is nothing to check. senderStillReady
    // can also drop the current sender and still return true; the choice further down then runs in
    // this same tick.
    if (m_senderChoice.accountId() > 0 && !senderStillReady(perRow))
        return std::nullopt;
    PumpSend send;
    PumpRow &row = send.row;
    if (!pickNextRow(&row) || !passFrequencyCap(row))
        return std::nullopt;
    if (senders && m_senderChoice.accountId() == 0 && !chooseSenderFor(&row))
        return std::nullopt;
    qint64 endpointId = 0;
    if (!routeRow(row, &send.destination, &endpointId, &send.personalSender))
        return std::nullopt;
    // Stands before startAttempt, so a media row that a personal account cannot carry gets no
    // attempt and keeps its pending or retry status.
    if (!row.mediaType.isEmpty() && send.personalSender) {
        if (perRow) {
            m_senderChoice.drop();
            arm(0);
        } else {
            pausePump(
                QStringLiteral("ارسال رسانه با حساب شخصی در این نسخه پشتیبانی نمی\u200cشود؛ برای رسانه یک Bot API "
                               "انتخاب کنید."),
                true, true);
        }
        return std::nullopt;
    }
    // Must stay the last step that can fail: from here on the row has a stored attempt and counts
    // as in flight, and an early return after it would leave both without a request.
    if (!startAttempt(row, endpointId, send.destination))
        return std::nullopt;
    return send;
}

// False means that the tick is over and its follow-up is arranged. True means that the tick may go
// on, either with the same sender or, after a policy refusal of a sender chosen per row, with
// none.
bool CampaignPump::senderStillReady(bool perRow)
{
    // The current sender must still be ready and allowed to send.
    const QString provider = m_sendPolicy.accountProviderType(m_senderChoice.accountId());
    QString notReady;
    if (provider == kPumpPersonalProvider) {
        QSqlQuery account(m_context.db);
        // Three states have to agree: the account is verified, its transport is connected and it
        // is wanted online. A failed read or a missing account counts as not ready, so doubt about
        // the connection does not lead to a send.
        const bool ready = BotSql::run(account,
                                       QStringLiteral("SELECT status,transport_state,desired_state,last_error FROM "
                                                      "communication_accounts WHERE id=? LIMIT 1"),
                                       {m_senderChoice.accountId()}) &&
                           account.next() && account.value(0).toString() == QLatin1String("verified") &&
                           account.value(1).toString() == QLatin1String("connected") &&
                           account.value(2).toString() == QLatin1String("online");
        if (!ready)
            notReady = QStringLiteral("اتصال حساب شخصی دیگر در وضعیت متصل نیست.");
    } else if (provider == kPumpBotProvider && !m_senderChoice.clientReady()) {
        notReady = QStringLiteral("Bot API دیگر در دسترس نیست.");
    }
    if (!notReady.isEmpty()) {
        if (perRow) {
            // Dropped before the next tick is armed, so that tick starts without a sender and
            // chooses afresh. Unlike a policy refusal, a lost connection costs the current tick.
            m_senderChoice.drop();
            arm(0);
            m_state.setStatusText(notReady);
            emit m_state.stateChanged();
        } else {
            pausePump(notReady, true, true);
        }
        return false;
    }
    const CampaignSendPolicy::Verdict verdict =
        m_sendPolicy.checkAccountPolicy(m_senderChoice.accountId(), m_state.activeCampaignId());
    if (verdict.allowed)
        return true;
    const QString &reason = verdict.reason;
    if (perRow) {
        // Another account is chosen for the row.
        m_senderChoice.drop();
        return true;
    }
    // The reason's prefix separates a passing obstacle from a lasting one. "WAIT:" is five
    // characters, so mid(5) turns "WAIT:quiet hours" into "quiet hours" for display. A reason
    // without the prefix pauses the campaign further down.
    if (reason.startsWith(QLatin1String("WAIT:"))) {
        const QString shown = reason.mid(5);
        m_state.setStatusText(shown);
        emit m_state.stateChanged();
        // The policy's own wait is used from 1 ms upwards; without one the account's minimum delay
        // applies, raised to at least a second so that a waiting campaign does not spin. A wait of
        // 300 gives 300, while a wait of 0 with a minimum delay of 400 gives 1000.
        const int delay = verdict.waitMs >= 1 ? verdict.waitMs : qMax(1000, minDelayMs(m_senderChoice.accountId()));
        qInfo().noquote() << "[CampaignQueue] waiting for fixed account eligibility; retry_ms=" << delay
                          << "account_id=" << m_senderChoice.accountId() << "reason=" << shown;
        arm(delay);
        return false;
    }
    pausePump(reason.isEmpty() ? QStringLiteral("ارسال با سیاست اتصال متوقف شد") : reason, true, true);
    return false;
}

// On success it also points m_send at the row, and the functions that skip, fail or settle a row
// work from those ids, not from the PumpRow. On false the run has been paused, armed for a later
// retry or passed to the completion check.
bool CampaignPump::pickNextRow(PumpRow *row)
{
    // The next due row: pending, or retry once its time has come; never a suppressed contact
    // or one that left the campaign's audience.
    const QString dueLimit = m_context.now();
    {
        QSqlQuery pick(m_context.db);
        // Retry times are compared as text, so next_retry_at has to be stored in the format that
        // now() returns. Rows go by id, not by due time: with row 4 waiting for a retry and row 5
        // pending, row 5 is taken now, but once row 4 is due it goes ahead of row 6.
        if (!BotSql::run(pick,
                         QStringLiteral("SELECT %1 FROM campaign_queue q JOIN campaign_contacts c ON c.id=q.contact_id "
                                        "WHERE q.campaign_id=? AND q.status IN ('pending','retry') AND "
                                        "(q.status='pending' OR q.next_retry_at='' OR q.next_retry_at<=?) AND "
                                        "c.suppressed=0 AND EXISTS(SELECT 1 FROM campaign_audience_members am WHERE "
                                        "am.campaign_id=q.campaign_id AND am.contact_id=c.id AND am.enabled=1) "
                                        "ORDER BY q.id LIMIT 1")
                             .arg(kPumpRowColumns),
                         {m_state.activeCampaignId(), dueLimit})) {
            // A failed read is no empty queue: it must not complete the campaign.
            pausePump(QStringLiteral("خطای پایگاه داده؛ ارسال متوقف شد"), false, false);
            return false;
        }
        // next() returns false both at the end of the result and on an error while stepping.
        // stepFailed tells them apart, so that a read error is not taken for a finished queue.
        if (!pick.next()) {
            if (BotSql::stepFailed(pick)) {
                pausePump(QStringLiteral("خطای پایگاه داده؛ ارسال متوقف شد"), false, false);
                return false;
            }
            // Closes the read before pumpNothingDue runs its own query and perhaps the completion
            // check on the same connection.
            pick.finish();
            // The same instant is handed on, not a fresh one. If a retry came due between two
            // readings of the clock, this query would have missed it as too early and the next
            // would miss it as already past, and the campaign could look complete with a row still
            // waiting.
            pumpNothingDue(dueLimit);
            return false;
        }
        *row = rowOf(pick);
    }
    // Clears what the previous row left behind. settleRefusedPersonalStart judges by the accepted
    // flag and the request id whether a message may have left, so stale values would make a new
    // row look as if it had been handed over.
    SequentialSend &d = m_send;
    d.currentQueueId = row->id;
    d.currentContactId = row->contactId;
    d.currentAttemptId = 0;
    d.currentRequestId.clear();
    d.personalSendRequestId.clear();
    d.personalSendAccepted = false;
    d.personalRequestInFlight = false;
    return true;
}

// Three results are kept apart: a recipient messaged recently is skipped, one who was not goes on,
// and a check that failed pauses the campaign, so an unreadable history does not pass for
// permission to send.
bool CampaignPump::passFrequencyCap(const PumpRow &row)
{
    const Result<bool> capped = m_sendPolicy.recentlyMessaged(m_state.activeCampaignId(), row.contactId);
    if (capped.value()) {
        // A successful skip arms the next tick itself. When it fails nothing is armed, and the
        // pause turns what would be a silent standstill into a state the operator can see.
        if (!skipByFrequencyCap(
                QStringLiteral("گیرنده در بازه تعیین\u200cشده Frequency Cap قبلاً پیام دریافت کرده است.")))
            pausePump(QStringLiteral("ثبت رد گیرنده به\u200cدلیل Frequency Cap ناموفق بود؛ کمپین متوقف شد."), true,
                      true);
        return false;
    }
    if (!capped.ok()) {
        pausePump(capped.error(), true, true);
        return false;
    }
    return true;
}

// Gives the row a sender when none is set. Having no sender ends in one of three ways: wait and
// try again, fail this recipient alone, or pause the campaign. They are tested in that order.
bool CampaignPump::chooseSenderFor(PumpRow *row)
{
    QString reason;
    int waitMs = 0;
    if (!m_senderChoice.selectSenderAccount(row->id, m_state.activeCampaignId(), &reason, &waitMs)) {
        if (reason.startsWith(QLatin1String("WAIT:"))) {
            const QString shown = reason.mid(5);
            m_state.setStatusText(shown);
            // A wait without a usable length falls back to five seconds. The row has not been
            // changed, so the later tick picks it up again.
            const int delay = waitMs >= 1 ? waitMs : 5000;
            qInfo().noquote() << "[CampaignQueue] pending recipients remain queued; automatic resume scheduled; "
                                 "retry_ms="
                              << delay << "campaign_id=" << m_state.activeCampaignId() << "reason=" << shown;
            emit m_state.stateChanged();
            arm(delay);
            return false;
        }
        // An exclusion exists for this row when requeueForAlternativeRoute has put it back after a
        // refusal. Say account 7 refused the destination and no other account is eligible: the
        // problem is this recipient's, so the row fails and the queue moves on. Without an
        // exclusion the shortage would meet the following rows too, and the campaign pauses.
        if (m_senderChoice.routeExcluded(row->id)) {
            failUnroutableRecipient(QStringLiteral("برای این گیرنده هیچ مسیر جایگزین واجد شرایطی پیدا نشد؛ این "
                                                   "گیرنده بدون توقف کمپین رد شد."));
            return false;
        }
        pausePump(reason.isEmpty() ? QStringLiteral("هیچ اتصال واجد شرایطی برای ادامه صف وجود ندارد") : reason, true,
                  true);
        return false;
    }
    // The choice may have written the row's account and destination: it is read again.
    QSqlQuery again(m_context.db);
    // The status is tested again, so a row that is no longer pending or due for retry is not sent
    // from the old copy. A failed read and a vanished row both stop the run without writing to the
    // campaign.
    if (!BotSql::run(again,
                     QStringLiteral("SELECT %1 FROM campaign_queue q WHERE q.id=? AND q.status IN ('pending','retry')")
                         .arg(kPumpRowColumns),
                     {row->id}) ||
        !again.next()) {
        pausePump(QStringLiteral("خواندن صف پس از تخصیص اتصال ناموفق بود"), false, false);
        return false;
    }
    *row = rowOf(again);
    return true;
}

// Settles where the row goes and on which account. A row without an account is assigned to the
// current sender here; a row that has one must already belong to that sender. The outputs are
// written only on success.
bool CampaignPump::routeRow(const PumpRow &row, QString *destinationOut, qint64 *endpointOut, bool *personalSender)
{
    QString destination = row.deliveryChatId.trimmed();
    qint64 endpointId = row.endpointId;
    qint64 rowAccount = row.accountId;
    const qint64 sender = m_senderChoice.accountId();
    const QString senderProvider = m_sendPolicy.accountProviderType(sender);
    const bool botSender = senderProvider == kPumpBotProvider;
    // Account 0 on the row is what lets the sender be written into it. A row prepared for another
    // account skips this block and is caught by the comparison at the end.
    if (rowAccount == 0 && sender > 0) {
        const CampaignSenderChoice::Endpoint endpoint = m_senderChoice.newestEndpoint(row.contactId, sender, botSender);
        endpointId = endpoint.id;
        if (botSender) {
            QString own = row.deliveryChatId.trimmed();
            QSqlQuery contact(m_context.db);
            if (BotSql::run(contact, QStringLiteral("SELECT chat_id FROM campaign_contacts WHERE id=?"),
                            {row.contactId}) &&
                contact.next())
                own = contact.value(0).toString().trimmed();
            // For a bot the contact's own chat id comes first if it has the form of a bot chat id;
            // otherwise the chat id of the newest endpoint is used. If the contact cannot be read,
            // the id stored on the row takes the contact's place in this test.
            destination = CampaignSendPolicy::isBotChatId(own) ? own : endpoint.chatId;
            if (destination.isEmpty() || !CampaignSendPolicy::isBotChatId(destination))
                endpointId = 0;
        } else {
            destination = endpoint.chatId;
        }
        // A personal account needs a known endpoint for the contact, whereas a bot can also reach
        // the contact through the chat id stored with it.
        const bool personalWithoutEndpoint = senderProvider == kPumpPersonalProvider && endpoint.id == 0;
        // The order of the conditions matters: the update is the last operand, so a row without a
        // usable destination is not assigned. During a tick the assignment shares the transaction
        // with the attempt, so the two are stored or lost together.
        if (destination.isEmpty() || personalWithoutEndpoint ||
            !m_context.exec(
                QStringLiteral("UPDATE campaign_queue SET account_id=?,endpoint_id=?,delivery_chat_id=? WHERE "
                               "id=? AND status IN ('pending','retry')"),
                {sender, endpointId, destination, row.id})) {
            pausePump(QStringLiteral("تخصیص اتصال به گیرنده ناموفق بود؛ ارسال متوقف شد"), true, true);
            return false;
        }
        rowAccount = sender;
    }
    // A row stored for account 7 while account 9 is the sender stops here and is not sent from 9,
    // whose chat ids may mean something else. Pausing leaves the row as it is for the operator to
    // sort out.
    if (rowAccount <= 0 || rowAccount != sender || destination.isEmpty()) {
        pausePump(QStringLiteral("اتصال فعال با اتصال ثبت\u200cشده در صف یکسان نیست یا مقصد معتبر نیست"), true, true);
        return false;
    }
    *destinationOut = destination;
    *endpointOut = endpointId;
    *personalSender = senderProvider == kPumpPersonalProvider;
    return true;
}

bool CampaignPump::startAttempt(const PumpRow &row, qint64 endpointId, const QString &destination)
{
    // The attempt is stored before anything leaves: a request never goes out for a row whose
    // start was not committed.
    SequentialSend &d = m_send;
    d.currentDeliveryChatId = destination;
    // A new id per attempt is what ties an answer to this send. takeBotAnswer and takeFileAnswer
    // compare it, so a late answer to an earlier attempt on the same row does not settle this one.
    d.currentRequestId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    qint64 attemptId = 0;
    QString startError;
    if (!CampaignAttemptStart::begin(m_context, row.id, row.contactId, m_state.activeCampaignId(),
                                     m_senderChoice.accountId(), endpointId, destination, d.currentRequestId,
                                     &attemptId, &startError)) {
        attemptNotStored(startError);
        return false;
    }
    // Set after the start has succeeded, because the attempt id is what persistOutcome later uses
    // to find the record to settle, and the in-flight mark blocks further ticks until that
    // happens.
    d.currentAttemptId = attemptId;
    d.sendInFlight = true;
    return true;
}

// Serves two callers: a start that failed outright, where the in-flight mark was not set yet, and
// a tick whose commit failed after the mark was set. Clearing all three values covers both. No
// outcome is written, because there is no stored attempt to settle.
void CampaignPump::attemptNotStored(const QString &error)
{
    SequentialSend &d = m_send;
    d.sendInFlight = false;
    d.currentRequestId.clear();
    d.currentAttemptId = 0;
    qCritical().noquote() << "[CampaignQueue] Atomic start transition failed; no network request was submitted:"
                          << error;
    m_state.pauseAfterDeliveryIssue(
        QStringLiteral("ثبت اتمیک شروع تلاش ارسال ناموفق بود؛ هیچ درخواستی ارسال نشد و صف بدون "
                       "تغییر باقی ماند. %1")
            .arg(error));
}

// Runs after the commit, so the row is already marked as being sent. A return without a request
// must therefore settle the row, through preflightFailed or settleRefusedPersonalStart, or it
// would stay in that state with no answer to come.
void CampaignPump::sendRow(const PumpRow &row, bool personalSender, const QString &destination)
{
    // Ends the in-flight state but leaves the queue, contact and attempt ids in place, since
    // failSendPreflight stores the failure through them.
    const auto preflightFailed = [this](const QString &message, const QString &code) {
        m_send.sendInFlight = false;
        m_send.currentRequestId.clear();
        failSendPreflight(message, code);
    };
    if (personalSender) {
        if (row.message.trimmed().isEmpty()) {
            preflightFailed(QStringLiteral("متن پیام کمپین برای حساب شخصی خالی است؛ هیچ درخواستی ارسال نشد."),
                            QStringLiteral("personal_preflight_failed"));
            return;
        }
        // A false answer does not mean that nothing was sent. How far the request got is left in
        // m_send, and settleRefusedPersonalStart reads it from there.
        if (!sendPersonalCampaignMessage(row.id, m_state.activeCampaignId(), m_senderChoice.accountId(), destination,
                                         row.message))
            settleRefusedPersonalStart();
        return;
    }
    RiriroVez *client = m_senderChoice.client();
    // The client is fetched anew after the start was stored, so its absence fails the attempt with
    // a recorded reason and does not become a null access.
    if (!client) {
        preflightFailed(QStringLiteral("Bot API پیش از ارسال در دسترس نبود؛ هیچ درخواستی به شبکه تحویل نشد."),
                        QStringLiteral("delivery_preflight_failed"));
        return;
    }
    if (row.mediaType.isEmpty()) {
        if (row.message.trimmed().isEmpty()) {
            preflightFailed(QStringLiteral("متن پیام کمپین خالی است؛ هیچ درخواستی ارسال نشد."),
                            QStringLiteral("delivery_preflight_failed"));
            return;
        }
        // The method name and the request id are both tested in takeBotAnswer; a different method
        // here would leave its answer unclaimed and the pump waiting.
        client->callApiWithId(QStringLiteral("sendMessage"),
                              {{QStringLiteral("chat_id"), destination}, {QStringLiteral("text"), row.message}},
                              m_send.currentRequestId);
        return;
    }
    if (!readableFile(row.mediaPath.trimmed()) || !CampaignSend::acceptedMediaType(row.mediaType)) {
        preflightFailed(
            QStringLiteral("پیش\u200cبررسی فایل رسانه ناموفق بود؛ فایل، دسترسی خواندن یا نوع فایل معتبر نیست و "
                           "هیچ درخواستی ارسال نشد."),
            QStringLiteral("media_preflight_failed"));
        return;
    }
    // An empty caption is replaced by the campaign's message text. An empty message is no error
    // for media, unlike for a text row, because the file itself is the content.
    client->sendFileWithRequestId(destination, row.mediaPath, row.mediaType,
                                  row.caption.isEmpty() ? row.message : row.caption, m_send.currentRequestId);
}

void CampaignPump::pumpNothingDue(const QString &dueLimit)
{
    QSqlQuery next(m_context.db);
    // Repeats the filters of pickNextRow on suppression and audience. Without them the retry of a
    // suppressed contact would keep the campaign waiting for a row that can no longer be picked.
    if (!BotSql::run(
            next,
            QStringLiteral("SELECT MIN(q.next_retry_at) FROM campaign_queue q JOIN campaign_contacts c ON "
                           "c.id=q.contact_id WHERE q.campaign_id=? AND q.status='retry' AND q.next_retry_at>? "
                           "AND c.suppressed=0 AND EXISTS(SELECT 1 FROM campaign_audience_members am WHERE "
                           "am.campaign_id=q.campaign_id AND am.contact_id=c.id AND am.enabled=1)"),
            {m_state.activeCampaignId(), dueLimit}) ||
        !next.next()) {
        pausePump(QStringLiteral("خواندن زمان تلاش مجدد ناموفق بود؛ کمپین متوقف شد"), true, true);
        return;
    }
    // MIN over no rows still returns one row, holding NULL. It reads as an empty text and an
    // invalid time, so "no retry ahead" leads to the completion check, not to the error branch
    // above.
    const QDateTime at = AccountTime::parseIso(next.value(0).toString());
    next.finish();
    if (at.isValid()) {
        m_state.setStatusText(QStringLiteral("تلاش مجدد بعدی در زمان تعیین\u200cشده انجام می\u200cشود"));
        emit m_state.stateChanged();
        // The wait is held between one second and one day, which also keeps the cast to int in
        // range. A retry due in 300 ms waits 1000 ms; one due in three days wakes the pump after a
        // day, which finds nothing due and arms again.
        arm(int(qBound(qint64(1000), at.toMSecsSinceEpoch() - m_context.nowMs(), qint64(86400000))));
        return;
    }
    m_completion.checkCampaignCompletion();
}

// Sorts out a personal send that sendPersonalCampaignMessage answered with false. The row's stored
// status and the marks in m_send together tell a message that did not leave from one that may
// have, and the second kind must not be repeated.
void CampaignPump::settleRefusedPersonalStart()
{
    SequentialSend &d = m_send;
    d.sendInFlight = false;
    d.currentRequestId.clear();
    QString status;
    {
        QSqlQuery row(m_context.db);
        if (BotSql::run(row, QStringLiteral("SELECT status FROM campaign_queue WHERE id=?"), {d.currentQueueId}) &&
            row.next())
            status = row.value(0).toString();
    }
    bool storageFault = false;
    if (status == QLatin1String("sending") && d.personalSendRequestId.isEmpty()) {
        // Nothing reached the outbox: the row fails, and a fault every row would meet pauses.
        const QString error = d.personalSendError.isEmpty() ? QStringLiteral("آغاز ارسال کمپین در حساب شخصی ناموفق بود")
                                                            : d.personalSendError;
        // Recognised partly by the wording of the error, so these fragments have to follow the
        // texts produced on the sending side. A storage fault also blocks the re-arming at the
        // end, since the next row would run into it too.
        storageFault = d.personalSendStorageFault || error.contains(QStringLiteral("ثبت صف ارسال کمپین")) ||
                       error.contains(QStringLiteral("آماده\u200cسازی ثبت صف ارسال")) ||
                       error.contains(QStringLiteral("SQLite")) || error.contains(QStringLiteral("پایگاه داده"));
        const bool unreachable =
            error.contains(QStringLiteral("آغاز نشد")) || error.contains(QStringLiteral("متصل و آماده نیست"));
        // The failure is stored before the pause is chosen, so the cause shown to the operator
        // goes with a settled row. If storing fails, that comes first: the row is still marked as
        // being sent and the message says so.
        if (!persistOutcome(QStringLiteral("failed"), QString(), error, QStringLiteral("personal_delivery_failed"),
                            error, QString())) {
            m_state.pauseAfterDeliveryIssue(
                QStringLiteral("ثبت نتیجه خطای پیش از ارسال حساب شخصی ناموفق بود؛ ردیف برای بازیابی "
                               "ایمن در حالت sending باقی ماند. %1")
                    .arg(error));
        } else if (storageFault) {
            qCritical().noquote() << "[CampaignQueue] Paused after personal outbox storage failure:" << error;
            m_state.pauseAfterDeliveryIssue(
                QStringLiteral("ثبت صف ارسال حساب شخصی در پایگاه داده ناموفق بود؛ کمپین متوقف شد و "
                               "سایر مخاطبان در صف باقی ماندند. %1")
                    .arg(error));
        } else if (unreachable) {
            m_state.pauseAfterDeliveryIssue(
                QStringLiteral("Bridge یا اتصال حساب شخصی پیش از ارسال پاسخگو نبود؛ کمپین برای "
                               "جلوگیری از خطای تکراری متوقف شد. %1")
                    .arg(error));
        }
    } else if (status == QLatin1String("uncertain") || d.personalSendAccepted || !d.personalSendRequestId.isEmpty()) {
        // The request may have reached the bridge: it is never sent again without the operator.
        d.personalRequestInFlight = false;
        emit personalResultSettled();
        // Still "sending" means that the attempt to store the uncertain state inside
        // sendPersonalCampaignMessage did not succeed. It is tried once more here, and the pause
        // text depends on whether it worked this time.
        if (status == QLatin1String("sending")) {
            const QString text =
                QStringLiteral("درخواست حساب شخصی پذیرفته شد اما ثبت شناسه پیگیری ناموفق بود؛ نتیجه باید "
                               "دستی بررسی شود.");
            m_state.pauseAfterDeliveryIssue(
                persistPersonalUncertain(text)
                    ? QStringLiteral("Bridge درخواست را پذیرفت اما شناسه پیگیری ثبت نشد؛ نتیجه نامشخص "
                                     "است و کمپین برای جلوگیری از ارسال تکراری متوقف شد.")
                    : QStringLiteral("ثبت نتیجه نامشخص حساب شخصی ناموفق بود؛ ردیف برای بازیابی ایمن "
                                     "محفوظ ماند و کمپین متوقف شد."));
        } else {
            m_state.pauseAfterDeliveryIssue(
                QStringLiteral("وضعیت ارسال حساب شخصی نامشخص شد؛ برای جلوگیری از ارسال تکراری کمپین "
                               "متوقف شد"));
        }
        d.personalSendAccepted = false;
        d.personalSendRequestId.clear();
    }
    // Reached from all branches above. A failure with no shared cause leaves the run active and
    // the queue goes on: after a second with a new sender when one is chosen per row, otherwise
    // after the account's own delay.
    if (!m_state.running()) {
        m_senderChoice.drop();
    } else if (!m_state.paused() && !storageFault) {
        if (m_senderChoice.chosenPerRow() && m_state.senders()) {
            m_senderChoice.drop();
            arm(1000);
        } else {
            arm(minDelayMs(m_senderChoice.accountId()));
        }
    }
    emit m_state.dataChanged();
    emit m_state.stateChanged();
}

bool CampaignPump::skipByFrequencyCap(const QString &reasonIn)
{
    SequentialSend &d = m_send;
    if (d.currentQueueId < 1 || m_state.activeCampaignId() < 1)
        return false;
    const QString reason = reasonIn.trimmed().isEmpty()
                               ? QStringLiteral("این گیرنده در بازه Frequency Cap قبلاً پیام دریافت کرده و از این نوبت "
                                                "کمپین رد شد.")
                               : reasonIn.trimmed();
    // Empties the assignment along with setting the status, so a skipped row shows no account that
    // it was not sent from. The status condition keeps a row that has moved on from being
    // overwritten.
    if (!m_context.exec(
            QStringLiteral("UPDATE campaign_queue SET status='skipped',last_error=?,next_retry_at='',account_id=0,"
                           "endpoint_id=0,delivery_chat_id='' WHERE id=? AND campaign_id=? AND status IN "
                           "('pending','retry')"),
            {reason, d.currentQueueId, m_state.activeCampaignId()}) ||
        !CampaignAudit::write(m_context, m_state.activeCampaignId(), d.currentContactId,
                              QStringLiteral("frequency_cap_skipped"),
                              QStringLiteral("queue_id=%1;%2").arg(d.currentQueueId).arg(reason)))
        return false;
    qInfo().noquote() << QStringLiteral("[CampaignFrequency] Recipient skipped by runtime cap queue=%1 contact=%2 "
                                        "campaign=%3")
                             .arg(d.currentQueueId)
                             .arg(d.currentContactId)
                             .arg(m_state.activeCampaignId());
    m_senderChoice.releaseRowSender();
    d.currentAttemptId = 0;
    d.currentRequestId.clear();
    d.sendInFlight = false;
    // No pacing delay, because nothing went out to the provider. A long run of capped recipients
    // is passed at one tick a row.
    arm(0);
    emit m_state.dataChanged();
    emit m_state.stateChanged();
    return true;
}

// Fails one recipient so that the rest of the queue can continue. It is meant for a row whose
// attempt has not started, hence the condition on pending or retry; a started one goes through
// persistOutcome.
bool CampaignPump::failUnroutableRecipient(const QString &reasonIn)
{
    SequentialSend &d = m_send;
    if (d.currentQueueId < 1 || m_state.activeCampaignId() < 1)
        return false;
    const QString reason =
        reasonIn.trimmed().isEmpty()
            ? QStringLiteral("هیچ مسیر معتبر و قابل\u200cاستفاده\u200cای برای این گیرنده وجود ندارد.")
            : reasonIn.trimmed();
    if (!m_context.exec(
            QStringLiteral("UPDATE campaign_queue SET status='failed',last_error=?,next_retry_at='' WHERE id=? AND "
                           "campaign_id=? AND status IN ('pending','retry')"),
            {reason, d.currentQueueId, m_state.activeCampaignId()}) ||
        !CampaignAudit::write(m_context, m_state.activeCampaignId(), d.currentContactId,
                              QStringLiteral("recipient_route_unavailable"), reason)) {
        // Left idle, the run would neither send nor pause: it pauses, as the frequency cap does.
        pausePump(QStringLiteral("ثبت رد گیرنده بدون مسیر ناموفق بود؛ کمپین متوقف شد."), true, true);
        return false;
    }
    qInfo().noquote() << QStringLiteral(
                             "[CampaignRoute] Recipient permanently skipped without pausing campaign queue=%1 "
                             "reason=%2")
                             .arg(d.currentQueueId)
                             .arg(reason);
    // The sender is dropped before the next tick, so the following row makes its own choice and is
    // not bound by the search made for this one.
    m_senderChoice.drop();
    arm(0);
    emit m_state.dataChanged();
    emit m_state.stateChanged();
    return true;
}

// Pauses whether or not the failure could be stored, because a missing client or file would
// probably meet the following rows too. The return value says only whether the outcome was stored.
bool CampaignPump::failSendPreflight(const QString &messageIn, const QString &errorCode)
{
    const QString message = messageIn.trimmed().isEmpty()
                                ? QStringLiteral("خطای پیش\u200cبررسی ارسال؛ درخواست به شبکه تحویل نشد.")
                                : messageIn.trimmed();
    if (persistOutcome(QStringLiteral("failed"), QString(), message, errorCode, message, QString())) {
        m_state.pauseAfterDeliveryIssue(
            QStringLiteral("پیش\u200cبررسی ارسال ناموفق بود؛ کمپین متوقف شد تا خطای مشترک اصلاح شود. %1").arg(message));
        return true;
    }
    m_state.pauseAfterDeliveryIssue(
        QStringLiteral("ثبت اتمیک خطای پیش\u200cبررسی ارسال ناموفق بود؛ ردیف برای بازیابی ایمن در "
                       "حالت sending باقی ماند. %1")
            .arg(message));
    return false;
}

// Puts a refused row back for another account. It expects that the outcome has just been stored as
// failed, which the update's condition tests. False means the row was not put back, and
// settleBotOutcome then pauses.
bool CampaignPump::requeueForAlternativeRoute(const QString &reason, qlonglong failedAccountId)
{
    const qint64 queueId = m_send.currentQueueId;
    if (queueId < 1 || m_state.activeCampaignId() < 1)
        return false;
    // Recorded before the row becomes pending again, so the next choice cannot give the same
    // account to this row and repeat the refusal.
    m_senderChoice.excludeRoute(queueId, failedAccountId);
    const QString why = reason.trimmed().isEmpty()
                            ? QStringLiteral("مسیر ارسال این اتصال برای گیرنده قابل استفاده نبود؛ گیرنده برای انتخاب "
                                             "اتصال جایگزین به صف برگشت.")
                            : reason.trimmed();
    // Account, endpoint and destination are emptied because they belong to the refused route. With
    // account 0 the row is open again to whichever sender is chosen next.
    if (!m_context.exec(QStringLiteral("UPDATE campaign_queue SET status='pending',account_id=0,endpoint_id=0,"
                                       "delivery_chat_id='',personal_request_id='',last_error=?,next_retry_at='' "
                                       "WHERE id=? AND campaign_id=? AND status='failed'"),
                        {why, queueId, m_state.activeCampaignId()}))
        return false;
    CampaignAudit::write(m_context, m_state.activeCampaignId(), m_send.currentContactId,
                         QStringLiteral("delivery_route_fallback"),
                         QStringLiteral("failed_account=%1;queue_id=%2;%3")
                             .arg(QString::number(failedAccountId), QString::number(queueId), why));
    qInfo().noquote() << QStringLiteral("[CampaignRoute] Bot route rejected; recipient requeued for alternative "
                                        "sender account=%1 queue=%2 reason=%3")
                             .arg(QString::number(failedAccountId), QString::number(queueId), why);
    m_senderChoice.drop();
    m_send.sendInFlight = false;
    m_send.currentRequestId.clear();
    m_send.currentAttemptId = 0;
    arm(0);
    emit m_state.dataChanged();
    emit m_state.stateChanged();
    return true;
}

// Adds the ids of the current send from m_send, so it has to be called while they still describe
// the row being settled. Callers clear the attempt id after this, not before.
bool CampaignPump::persistOutcome(const QString &status, const QString &messageId, const QString &error,
                                  const QString &auditAction, const QString &auditDetail, const QString &nextRetryAt)
{
    return m_outcomes.persistOutcome({m_state.activeCampaignId(), m_send.currentQueueId, m_send.currentAttemptId,
                                      m_send.currentContactId, m_send.currentRequestId},
                                     status, messageId, error, auditAction, auditDetail, nextRetryAt);
}

// Arms only while the run is active, so callers may pause or halt during settling and still end
// here without waking the queue again.
void CampaignPump::rearmAfterOutcome()
{
    if (m_state.running() && !m_state.paused())
        arm(minDelayMs(m_senderChoice.accountId()));
}

bool CampaignPump::takeBotAnswer(const QString &requestId, const QString &method, bool success, const QJsonObject &data,
                                 const QString &error)
{
    const SequentialSend &d = m_send;
    // False tells the caller that the answer belongs to someone else. An answer is taken only with
    // the id of the request in flight, for a text message, and not while a personal request is
    // pending.
    if (d.personalRequestInFlight || !d.sendInFlight || requestId.isEmpty() || requestId != d.currentRequestId ||
        method != QLatin1String("sendMessage"))
        return false;
    // Cleared before settling, so a repeated answer with the same id fails the test above and the
    // outcome is not counted twice.
    m_send.sendInFlight = false;
    m_send.currentRequestId.clear();
    const QString messageId = CampaignSend::messageIdOf(data);
    const QString errorText = error.isEmpty() ? QStringLiteral("خطای نامشخص API") : error;
    const QString chat = d.currentDeliveryChatId.trimmed();
    qInfo().noquote() << QStringLiteral("[CampaignDelivery] provider=%1 account=%2 queue=%3 chat=%4 success=%5 "
                                        "error=%6 message_id=%7")
                             .arg(m_sendPolicy.accountProviderType(m_senderChoice.accountId()))
                             .arg(m_senderChoice.accountId())
                             .arg(d.currentQueueId)
                             .arg(chat.isEmpty() ? QStringLiteral("<snapshot>") : chat,
                                  success ? QStringLiteral("true") : QStringLiteral("false"), errorText, messageId);
    settleBotOutcome(false, success, messageId, errorText);
    return true;
}

// The last argument has two meanings: with success it is the message id, otherwise the error. Thus
// true with "512" stores message id 512, while false with an empty text is stored with the default
// error wording.
bool CampaignPump::takeFileAnswer(const QString &requestId, bool success, const QString &messageIdOrError)
{
    const SequentialSend &d = m_send;
    if (!d.sendInFlight || d.currentQueueId < 1 || requestId.isEmpty() || requestId != d.currentRequestId)
        return false;
    m_send.sendInFlight = false;
    m_send.currentRequestId.clear();
    const QString errorText =
        messageIdOrError.trimmed().isEmpty() ? QStringLiteral("ارسال فایل ناموفق بود") : messageIdOrError;
    settleBotOutcome(true, success, success ? messageIdOrError : QString(), errorText);
    return true;
}

// Judges the answer, stores it, and only then changes counters, routes and the run state. A result
// that could not be stored halts the campaign before the rest of the program acts on it.
void CampaignPump::settleBotOutcome(bool media, bool success, const QString &messageId, const QString &errorText)
{
    // Copied first, because the steps below may release the sender or put the row back in the
    // queue, which changes m_send and the current account while these values are still needed.
    const qint64 queueId = m_send.currentQueueId;
    const qint64 accountId = m_senderChoice.accountId();
    const qint64 contactId = m_send.currentContactId;
    const QString chatTrimmed = m_send.currentDeliveryChatId.trimmed();
    const QString chat = chatTrimmed.isEmpty() ? QStringLiteral("<snapshot>") : chatTrimmed;
    const CampaignOutcomes::Judgement outcome = m_outcomes.judge(success, errorText, queueId, false);
    static const QHash<QString, QString> textActions{
        {QStringLiteral("sent"), QStringLiteral("message_sent")},
        {QStringLiteral("uncertain"), QStringLiteral("delivery_uncertain")},
        {QStringLiteral("failed"), QStringLiteral("delivery_failed")},
        {QStringLiteral("retry"), QStringLiteral("delivery_retry_scheduled")}};
    static const QHash<QString, QString> mediaActions{
        {QStringLiteral("sent"), QStringLiteral("media_sent")},
        {QStringLiteral("uncertain"), QStringLiteral("delivery_uncertain")},
        {QStringLiteral("failed"), QStringLiteral("media_failed")},
        {QStringLiteral("retry"), QStringLiteral("media_retry_scheduled")}};
    // The audit action follows from the judged status, and an uncertain delivery has the same
    // action for text and media. A status outside the table would give an empty action, so a new
    // one needs an entry in both tables.
    const QString action = (media ? mediaActions : textActions).value(outcome.status);
    // A success records the queue id, a retry the error with its time, such as
    // "timeout;next_retry_at=" followed by the stored time, and other results the bare error.
    const QString detail = success ? QString::number(queueId)
                           : outcome.status == QLatin1String("retry")
                               ? QStringLiteral("%1;next_retry_at=%2").arg(errorText, outcome.nextRetryAt)
                               : errorText;
    if (!persistOutcome(outcome.status, success ? messageId : QString(), success ? QString() : errorText, action,
                        detail, outcome.nextRetryAt)) {
        m_state.haltStored(m_state.activeCampaignId(),
                           media ? QStringLiteral("ثبت اتمیک نتیجه ارسال فایل ناموفق بود؛ کمپین متوقف شد و وضعیت برای "
                                                  "بررسی محفوظ ماند")
                                 : QStringLiteral("ثبت اتمیک نتیجه ارسال ناموفق بود؛ کمپین متوقف شد و وضعیت برای "
                                                  "بازیابی ایمن باقی ماند"));
        emit m_state.dataChanged();
        emit m_state.stateChanged();
        return;
    }
    const bool botAccount = m_sendPolicy.accountProviderType(accountId) == kPumpBotProvider;
    if (success) {
        // Routes are learned from text messages on bot accounts alone, both here and on a refusal,
        // so a media failure, which may be the file's fault, does not count against the
        // destination.
        if (!media && botAccount)
            m_routes.recordRouteSuccess(accountId, contactId, chat);
        m_sendPolicy.updatePolicyCounters(accountId);
        m_senderChoice.releaseRowSender();
    } else {
        // A refused route is this account's problem with this recipient only: with a sender
        // chosen per row another account gets the row; the campaign goes on.
        if (!media && botAccount && CampaignSend::namesInvalidInput(errorText)) {
            m_routes.recordRouteFailure(accountId, contactId, chat, errorText);
            // Returns before the safety check, so a refusal that sends the row to another account
            // does not trigger it. With a fixed sender there is no other route, and the refusal is
            // handled below as an ordinary failure.
            if (m_senderChoice.chosenPerRow()) {
                if (!requeueForAlternativeRoute(QStringLiteral("Bot API مسیر/مقصد را با INVALID_INPUT رد کرد؛ اتصال "
                                                               "دیگری باید برای همین گیرنده امتحان شود."),
                                                accountId))
                    m_state.pauseAfterDeliveryIssue(
                        QStringLiteral("تخصیص مسیر جایگزین پس از INVALID_INPUT ناموفق بود."));
                return;
            }
        }
        // False ends the settling with no new tick armed. It comes before the branches on the
        // error class, so none of them can keep the queue going once the safety check has said no.
        if (!m_safety.enforceCampaignSafety(m_state.activeCampaignId(), false)) {
            emit m_state.dataChanged();
            emit m_state.stateChanged();
            return;
        }
        if (media && outcome.errorClass == QLatin1String("local_preflight")) {
            m_state.pauseAfterDeliveryIssue(
                QStringLiteral("خطای محلی هنگام آماده\u200cسازی رسانه رخ داد؛ پس از ثبت تلاش ناموفق "
                               "کمپین متوقف شد تا همان خطا برای تمام گیرندگان تکرار نشود. %1")
                    .arg(errorText));
            return;
        }
        // A limit on one account does not stop the campaign: the account is set aside, the sender
        // released, and control falls through to the arming at the end.
        if (outcome.errorClass == QLatin1String("rate_limited")) {
            m_sendPolicy.isolateAccountRateLimit(m_state.senders(), accountId, errorText);
            m_senderChoice.releaseRowSender();
            m_state.setStatusText(QStringLiteral("محدودیت نرخ فقط روی اتصال جاری اعمال شد؛ سایر اتصالات مستقل ادامه "
                                                 "می\u200cدهند."));
        } else if (outcome.status == QLatin1String("uncertain") ||
                   outcome.errorClass == QLatin1String("account_auth")) {
            // Nothing whose delivery is in doubt is sent again, and a refused account would
            // only be refused again.
            const bool uncertain = outcome.status == QLatin1String("uncertain");
            QString text;
            if (media)
                text = uncertain ? QStringLiteral("نتیجه ارسال فایل نامشخص است؛ کمپین متوقف شد")
                                 : QStringLiteral("خطای دسترسی فایل یا توکن؛ کمپین متوقف شد");
            else
                text = uncertain
                           ? QStringLiteral("نتیجه درخواست نامشخص است؛ برای جلوگیری از ارسال تکراری کمپین متوقف شد")
                           : QStringLiteral("خطای دسترسی یا اعتبار توکن؛ کمپین متوقف شد");
            m_state.haltStored(m_state.activeCampaignId(), text);
            emit m_state.dataChanged();
            emit m_state.stateChanged();
            return;
        }
    }
    if (outcome.status == QLatin1String("retry"))
        m_state.setStatusText(media ? QStringLiteral("خطای موقت رسانه ثبت شد؛ تلاش مجدد با تأخیر زمان\u200cبندی شد.")
                                    : QStringLiteral("خطای موقت API ثبت شد؛ تلاش مجدد با تأخیر زمان\u200cبندی شد."));
    emit m_state.dataChanged();
    rearmAfterOutcome();
}

// Ties the outbox's request id to the queue row and to its attempt, all or nothing. It can open
// its own transaction because sendRow runs after the tick has committed.
bool CampaignPump::correlatePersonalRequest(qint64 queueId, qint64 campaignId, const QString &requestId)
{
    BotSql::ImmediateTransaction transaction(m_context.db);
    if (!transaction.begin()) {
        qWarning().noquote() << "[CampaignOutbox] Could not begin request correlation transaction:"
                             << transaction.errorText();
        return false;
    }
    // Any step that fails leaves the transaction to roll back as it goes out of scope.
    return m_context.exec(
               QStringLiteral("UPDATE campaign_queue SET personal_request_id=? WHERE id=? AND status='sending'"),
               {requestId, queueId}) &&
           m_context.changes() == 1 &&
           m_context.exec(QStringLiteral("UPDATE delivery_attempts SET request_id=? WHERE id=? AND queue_id=? AND "
                                         "status='sending'"),
                          {requestId, m_send.currentAttemptId, queueId}) &&
           m_context.changes() == 1 &&
           CampaignAudit::write(m_context, campaignId, m_send.currentContactId,
                                QStringLiteral("personal_request_correlated"), requestId) &&
           transaction.commit();
}

bool CampaignPump::persistPersonalUncertain(const QString &text)
{
    return persistOutcome(QStringLiteral("uncertain"), QString(), text, QStringLiteral("personal_delivery_uncertain"),
                          text, QString());
}

// True means that the request was accepted and its id stored; the send then stays in flight until
// pollPersonalResult learns the result. After false, the accepted flag and the request id tell
// whether it was refused or has already left.
bool CampaignPump::sendPersonalCampaignMessage(qint64 queueId, qint64 campaignId, qint64 accountId,
                                               const QString &chatId, const QString &text)
{
    SequentialSend &d = m_send;
    // Reset here because pickNextRow does not clear these two; otherwise a refusal without a text
    // could be explained by the error of an earlier row.
    d.personalSendError.clear();
    d.personalSendStorageFault = false;
    CampaignSenders *senders = m_state.senders();
    if (!senders || queueId < 1 || accountId < 1 || chatId.trimmed().isEmpty() || text.trimmed().isEmpty()) {
        d.personalSendError = QStringLiteral("اطلاعات لازم برای آغاز ارسال حساب شخصی کامل نیست.");
        return false;
    }
    const QJsonObject answer = senders->sendPersonalText(accountId, chatId, text);
    if (!answer.value(QStringLiteral("ok")).toBool()) {
        QString error = answer.value(QStringLiteral("error")).toString().trimmed();
        // The presence of the sql_error key is enough, whatever its value. The text fragments
        // catch storage and account lookup errors that come without it, so they depend on the
        // sender's wording.
        d.personalSendStorageFault = answer.contains(QStringLiteral("sql_error")) ||
                                     error.contains(QStringLiteral("آماده\u200cسازی بررسی حساب")) ||
                                     error.contains(QStringLiteral("آمادهسازی بررسی حساب")) ||
                                     error.contains(QStringLiteral("حساب متصل برای ارسال کمپین پیدا نشد"));
        if (error.isEmpty())
            error = QStringLiteral("آغاز ارسال کمپین در حساب شخصی ناموفق بود.");
        d.personalSendError = error;
        m_state.setStatusText(error);
        return false;
    }
    // Set before the id is looked at or stored. If one of those steps fails, the flag still shows
    // that the request was accepted, which separates a doubtful delivery from a refused one.
    d.personalSendAccepted = true;
    d.personalSendRequestId = answer.value(QStringLiteral("request_id")).toString().trimmed();
    d.personalRequestInFlight = true;
    if (d.personalSendRequestId.isEmpty()) {
        if (!persistPersonalUncertain(QStringLiteral("Bridge درخواست را پذیرفت اما شناسه پیگیری معتبر برنگرداند؛ "
                                                     "نتیجه باید بررسی شود.")))
            qCritical("[CampaignOutbox] Could not persist uncertain status after missing request id");
        d.personalRequestInFlight = false;
        return false;
    }
    if (correlatePersonalRequest(queueId, campaignId, d.personalSendRequestId)) {
        // Announced after the correlation is committed, so whoever starts polling on this signal
        // finds the request id already stored with the row.
        emit personalResultAwaited();
        return true;
    }
    // The request did leave: the pump sees that from the accepted flag and the request id.
    const QString uncorrelated = QStringLiteral("درخواست حساب شخصی به Bridge تحویل شد اما ثبت اتمیک شناسه پیگیری "
                                                "ناموفق بود؛ نتیجه باید دستی بررسی شود.");
    if (!persistPersonalUncertain(uncorrelated))
        qCritical("[CampaignOutbox] Failed to persist uncertain state after request-correlation failure");
    d.personalRequestInFlight = false;
    d.personalSendError = uncorrelated;
    return false;
}

void CampaignPump::handlePersonalOutcome(bool success, const QString &messageId, const QString &error, bool uncertain)
{
    SequentialSend &d = m_send;
    if (d.currentQueueId < 1)
        return;
    // The marks of the finished request are cleared before the signal goes out, so a listener that
    // asks awaitsPersonalResult gets false. The queue, attempt and contact ids remain, because
    // storing the outcome still needs them.
    d.personalRequestInFlight = false;
    d.sendInFlight = false;
    d.personalSendAccepted = false;
    d.personalSendRequestId.clear();
    d.currentRequestId.clear();
    emit personalResultSettled();
    const QString errorText = error.isEmpty() ? CampaignSend::personalUnknownText() : error;
    // Here the uncertain flag is passed along with the text, so a status that could not be
    // determined is judged as such and does not depend on how the error is worded.
    const CampaignOutcomes::Judgement outcome = m_outcomes.judge(success, errorText, d.currentQueueId, true, uncertain);
    static const QHash<QString, QString> actions{
        {QStringLiteral("sent"), QStringLiteral("personal_message_sent")},
        {QStringLiteral("uncertain"), QStringLiteral("personal_delivery_uncertain")},
        {QStringLiteral("failed"), QStringLiteral("personal_delivery_failed")},
        {QStringLiteral("retry"), QStringLiteral("personal_delivery_retry_scheduled")}};
    const QString detail = success ? QString::number(d.currentQueueId)
                           : outcome.status == QLatin1String("retry")
                               ? QStringLiteral("%1;next_retry_at=%2").arg(errorText, outcome.nextRetryAt)
                               : errorText;
    if (!persistOutcome(outcome.status, success ? messageId : QString(), success ? QString() : errorText,
                        actions.value(outcome.status), detail, outcome.nextRetryAt)) {
        m_state.haltStored(
            m_state.activeCampaignId(),
            QStringLiteral("ثبت اتمیک نتیجه ارسال حساب شخصی ناموفق بود؛ وضعیت برای بررسی دستی محفوظ ماند"));
        emit m_state.dataChanged();
        emit m_state.stateChanged();
        return;
    }
    if (!success) {
        // As with bot answers, a refusal by the safety check ends here without arming. The sender
        // is released first, so a later start does not inherit it.
        if (!m_safety.enforceCampaignSafety(m_state.activeCampaignId(), false)) {
            m_senderChoice.releaseRowSender();
            emit m_state.dataChanged();
            emit m_state.stateChanged();
            return;
        }
        if (outcome.errorClass == QLatin1String("rate_limited")) {
            m_sendPolicy.isolateAccountRateLimit(m_state.senders(), m_senderChoice.accountId(), errorText);
            m_state.setStatusText(
                QStringLiteral("این اتصال به\u200cدلیل محدودیت نرخ موقتاً کنار گذاشته شد؛ سایر اتصالات "
                               "کمپین ادامه می\u200cدهند."));
        } else if (outcome.errorClass == QLatin1String("delivery_unknown")) {
            // The halting branches do not return. The sender is still released below, and
            // rearmAfterOutcome finds the run stopped and arms nothing.
            m_state.haltStored(m_state.activeCampaignId(),
                               QStringLiteral("نتیجه ارسال نامشخص است؛ کمپین برای جلوگیری از تکرار متوقف شد"));
        } else if (outcome.errorClass == QLatin1String("account_auth")) {
            m_state.haltStored(m_state.activeCampaignId(),
                               QStringLiteral("خطای دسترسی یا اعتبار حساب؛ کمپین متوقف شد"));
        }
    } else {
        m_sendPolicy.updatePolicyCounters(m_senderChoice.accountId());
    }
    if (outcome.status == QLatin1String("retry"))
        m_state.setStatusText(QStringLiteral("خطای موقت حساب شخصی ثبت شد؛ تلاش مجدد زمان\u200cبندی شد."));
    // Comes after the counters and the rate limit, which both take the account from the current
    // choice; released earlier, they could be booked on no account.
    m_senderChoice.releaseRowSender();
    emit m_state.dataChanged();
    emit m_state.stateChanged();
    rearmAfterOutcome();
}

bool CampaignPump::awaitsPersonalResult() const
{
    return m_send.personalRequestInFlight && m_state.senders() && !m_send.personalSendRequestId.isEmpty();
}

// Asks for the result of the pending personal request and settles it when it is final. A status
// other than the ones tested, such as one for a request still queued, changes nothing, and the
// next poll asks again.
void CampaignPump::pollPersonalResult()
{
    if (!awaitsPersonalResult())
        return;
    const SequentialSend &d = m_send;
    const QJsonObject answer =
        m_state.senders()->personalSendStatus(m_senderChoice.accountId(), d.personalSendRequestId);
    const QString status = answer.value(QStringLiteral("status")).toString();
    // The message id is derived from the request id while the argument is built, before
    // handlePersonalOutcome clears that id. An empty status is treated like "unknown": no
    // information counts as a doubtful delivery, not as a failure that may be repeated.
    if (status == QLatin1String("sent"))
        handlePersonalOutcome(true, CampaignSend::personalMessageId(d.personalSendRequestId), QString(), false);
    else if (status == QLatin1String("failed"))
        handlePersonalOutcome(false, QString(), answer.value(QStringLiteral("error")).toString(), false);
    else if (status.isEmpty() || status == QLatin1String("unknown"))
        handlePersonalOutcome(false, QString(),
                              QStringLiteral("وضعیت درخواست ارسال حساب شخصی نامشخص است؛ برای جلوگیری از ارسال "
                                             "تکراری کمپین متوقف شد"),
                              true);
}

// Lets go of a request to the given contact so that the queue need not wait for its answer. A send
// to another contact is left alone, and no outcome is stored here.
void CampaignPump::forgetSendTo(qint64 contactId)
{
    if (!m_send.sendInFlight || m_send.currentContactId != contactId)
        return;
    // A late answer to the forgotten request no longer matches anything in flight.
    m_send.sendInFlight = false;
    m_send.currentRequestId.clear();
    if (m_state.sending())
        arm(0);
}

int CampaignPump::minDelayMs(qint64 accountId) const
{
    return m_sendPolicy.accountMinDelayMs(accountId, m_state.pacingMs());
}
