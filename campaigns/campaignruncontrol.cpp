// The run control: start, pause, resume and emergency stop of a campaign.
#include "campaignruncontrol.h"

#include "campaignapproval.h"
#include "campaignaudit.h"
#include "campaigncompletion.h"
#include "campaigncontext.h"
#include "campaignlanes.h"
#include "campaignmeasures.h"
#include "campaignpersonalsends.h"
#include "campaignpump.h"
#include "campaignrunstate.h"
#include "campaignsafetywatch.h"
#include "campaignsenderchoice.h"
#include "campaignsendpolicy.h"
#include "database/botsupport.h"

#include <QJsonArray>
#include <QSqlQuery>

namespace {

// Clears the flag when the start returns, whichever way.
struct StartGuard
{
    explicit StartGuard(bool &flag) : m_flag(flag) { m_flag = true; }
    ~StartGuard() { m_flag = false; }
    // A reference to the control's own m_starting, so the guard must not outlive the control.
    bool &m_flag;
};

} // namespace

CampaignRunControl::CampaignRunControl(CampaignContext &context, CampaignRunState &state, Parts parts)
    : m_context(context), m_state(state), m_approval(parts.approval), m_sendPolicy(parts.sendPolicy),
      m_senderChoice(parts.senderChoice), m_pump(parts.pump), m_lanes(parts.lanes),
      m_personalSends(parts.personalSends), m_safety(parts.safety), m_completion(parts.completion)
{
}

// Asks all three sources, because a pump send or the lanes can still be there when the state no
// longer counts as running. While one of them says yes, no start is accepted and the fixed sender
// stays as it is.
bool CampaignRunControl::busy() const
{
    return m_state.running() || m_pump.send().sendInFlight || m_lanes.concurrentMode();
}

// Does nothing while busy, so the sender of a run cannot change between two of its rows. The
// caller is not told that the choice was ignored.
void CampaignRunControl::setAccountContext(qlonglong accountId)
{
    if (!busy())
        m_senderChoice.setFixedSender(accountId);
}

// The pump is stopped only once the lanes have taken over the queue; on false it is left as it
// was. A start passes acceptWaits false and a resume passes true.
bool CampaignRunControl::startLanes(qint64 campaignId, bool acceptWaits)
{
    if (!m_lanes.startConcurrentLanes(campaignId, acceptWaits))
        return false;
    m_pump.stop();
    return true;
}

// Gives the same text to the status line and to the caller's answer. After a failed begin() the
// callers pass transaction.busy(), so that a locked database can be told apart from other
// failures.
QJsonObject CampaignRunControl::refuseRun(const QString &text, bool busy)
{
    m_state.setStatusText(text);
    emit m_state.stateChanged();
    return CampaignResult::failure(text, busy);
}

QJsonObject CampaignRunControl::runAnswer(qint64 campaignId, const QString &status, const QString &message)
{
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("campaign_id"), campaignId},
            {QStringLiteral("status"), status},
            {QStringLiteral("message"), message}};
}

// Takes back a run whose 'running' status was already committed: the state is halted and the
// campaign becomes paused, so a later start or resume can pick it up. The status='running'
// condition leaves a campaign alone that has meanwhile moved to another status. Returns false so
// that callers can return it directly.
bool CampaignRunControl::lanesNotStarted(qint64 campaignId, const QString &statusText)
{
    m_state.halt();
    m_context.exec(QStringLiteral("UPDATE campaigns SET status='paused' WHERE id=? AND status='running'"),
                   {campaignId});
    m_state.setStatusText(statusText);
    emit m_state.dataChanged();
    emit m_state.stateChanged();
    return false;
}

// Passes allowScheduled as false, so a campaign that waits for its schedule is not started by this
// call.
bool CampaignRunControl::startCampaign(qlonglong campaignId, int pacingMilliseconds)
{
    return startCampaignInternal(campaignId, pacingMilliseconds, false);
}

// Checks come first and writes later: audience, mode and approval, a usable sender, a sendable
// queue, then the stored status, the run state, and last the lanes or the pump. For an approved or
// scheduled campaign, a false before the commit leaves its status as it was, while a false after
// it comes from lanesNotStarted, which has made it paused.
bool CampaignRunControl::startCampaignInternal(qlonglong campaignId, int pacingMilliseconds, bool allowScheduled)
{
    // m_starting refuses a second start that comes in while this one is still at its checks, when
    // busy() need not show it yet.
    if (m_starting || busy())
        return false;
    const StartGuard guard(m_starting);
    if (!m_approval.ensureCampaignAudience(campaignId).value(QStringLiteral("ok")).toBool())
        return false;
    QSqlQuery row(m_context.db);
    QString mode = QStringLiteral("pool");
    int approved = 0;
    QString status;
    bool found = false;
    if (BotSql::run(row, QStringLiteral("SELECT connection_mode,approved,status FROM campaigns WHERE id=?"),
                    {campaignId}) &&
        row.next()) {
        found = true;
        mode = row.value(0).toString().trimmed().toLower();
        approved = row.value(1).toInt();
        status = row.value(2).toString();
    }
    // Closes the SELECT, so no read stays open on the connection while the resume or the
    // transaction below writes.
    row.finish();
    static const QStringList modes{QStringLiteral("pool"), QStringLiteral("selected"), QStringLiteral("bots"),
                                   QStringLiteral("users")};
    // A campaign that is missing or could not be read still has mode "pool" and approved 0 from
    // the initial values, so the other two tests have to catch it.
    if (!modes.contains(mode) || !found || approved != 1)
        return false;
    // A paused campaign continues only through resume, with its uncertain-row and safety checks.
    if (status == QLatin1String("paused")) {
        // The start ends here and the resume takes over. The pacing given to the start is not
        // handed on, as resumeCampaign begins sending without one.
        m_starting = false;
        return resumeCampaign(campaignId);
    }
    // "approved" passes for every caller and "scheduled" only with allowScheduled. Any other
    // status is refused, so a campaign in "stopped" cannot be started again from here.
    if (status != QLatin1String("approved") && !(allowScheduled && status == QLatin1String("scheduled")))
        return false;

    // Whether there are senders decides between a sender per row and one fixed sender; the
    // connection mode read above plays no part in it.
    m_senderChoice.setPerRow(m_state.senders() != nullptr);
    m_senderChoice.clearRouteExclusions();
    if (m_senderChoice.chosenPerRow()) {
        m_senderChoice.drop();
        QString error;
        // A trial choice, made only to learn whether some account can send for this campaign, and
        // dropped again so that it leaves no sender behind. Any error refuses the start, also one
        // that begins with "WAIT:", which a resume accepts.
        if (!m_senderChoice.selectSenderAccount(0, campaignId, &error)) {
            m_state.setStatusText(
                error.isEmpty() ? QStringLiteral("هیچ اتصال مجاز و واجد شرایطی برای شروع کمپین پیدا نشد") : error);
            return false;
        }
        m_senderChoice.drop();
    } else if (!m_senderChoice.readyFor(campaignId)) {
        return false;
    }

    QSqlQuery rows(m_context.db);
    if (!BotSql::run(rows, QStringLiteral("SELECT COUNT(*) FROM campaign_queue WHERE campaign_id=?"), {campaignId}) ||
        !rows.next() || rows.value(0).toLongLong() < 1)
        return false;
    rows.finish();
    // Stricter than the count above: a row counts only when it is pending or due for retry and its
    // contact is neither suppressed nor disabled in the campaign's audience. With 100 queued rows
    // whose contacts are all suppressed, the first count gives 100 and this one 0, and the start
    // is refused.
    QSqlQuery sendable(m_context.db);
    if (!BotSql::run(
            sendable,
            QStringLiteral("SELECT COUNT(*) FROM campaign_queue q JOIN campaign_contacts c ON c.id=q.contact_id "
                           "WHERE q.campaign_id=? AND q.status IN ('pending','retry') AND c.suppressed=0 AND "
                           "EXISTS(SELECT 1 FROM campaign_audience_members am WHERE am.campaign_id=q.campaign_id "
                           "AND am.contact_id=c.id AND am.enabled=1)"),
            {campaignId}) ||
        !sendable.next() || sendable.value(0).toLongLong() < 1)
        return false;
    sendable.finish();

    {
        // The block ends the transaction object's life before the signals, the lanes and the pump
        // below, which may need transactions of their own.
        BotSql::ImmediateTransaction transaction(m_context.db);
        if (!transaction.begin())
            return false;
        if (!m_context.exec(
                QStringLiteral("UPDATE campaigns SET status='running',started_at=?,scheduled_at='' WHERE id=?"),
                {m_context.now(), campaignId}) ||
            !transaction.commit())
            return false;
    }
    // The state changes only after the commit, so a failed write never leaves a run in memory that
    // the database does not know.
    m_state.beginSending(campaignId, pacingMilliseconds);
    m_state.setStatusText(QStringLiteral("در حال ارسال؛ مخاطبان انتخاب\u200cشده با مقصد معتبر و رکورد یکتای کمپین"));
    emit m_state.dataChanged();
    emit m_state.stateChanged();
    m_safety.watch();
    // The status is already stored as running, so a failure from here on needs lanesNotStarted and
    // not a plain false.
    if (m_senderChoice.chosenPerRow() && m_state.senders()) {
        if (startLanes(campaignId, false))
            return true;
        return lanesNotStarted(campaignId, QStringLiteral("اجرای همزمان اتصالات برای این کمپین راه\u200cاندازی نشد."));
    }
    m_pump.arm(0);
    return true;
}

void CampaignRunControl::pause()
{
    if (m_state.running() && m_state.activeCampaignId() > 0)
        pauseCampaign(m_state.activeCampaignId());
}

// Pauses only the active run, first in the database and then in memory. Neither the pump nor the
// lanes are stopped here, and no queue row is touched, so a send on its way keeps its row and
// attempt.
QJsonObject CampaignRunControl::pauseCampaign(qlonglong campaignId)
{
    if (campaignId < 1 || campaignId != m_state.activeCampaignId() || !m_state.running())
        return CampaignResult::failure(QStringLiteral("این کمپین در حال ارسال نیست."));
    if (m_state.paused())
        return CampaignResult::failure(QStringLiteral("ارسال این کمپین هم\u200cاکنون متوقف است."));
    BotSql::ImmediateTransaction transaction(m_context.db);
    if (!transaction.begin()) {
        return refuseRun(QStringLiteral("شروع تراکنش توقف کمپین ناموفق بود"), transaction.busy());
    }
    // The order of the chain matters: changes() must be read straight after the UPDATE, before the
    // audit row is written. A count of 0 means the stored status was no longer 'running', and then
    // nothing is audited. The commit comes last, so any earlier failure ends in the rollback
    // below.
    const bool stored =
        m_context.exec(QStringLiteral("UPDATE campaigns SET status='paused' WHERE id=? AND status='running'"),
                       {campaignId}) &&
        m_context.changes() == 1 &&
        CampaignAudit::write(m_context, campaignId, 0, QStringLiteral("campaign_paused"),
                             QStringLiteral("operator_pause")) &&
        transaction.commit();
    if (!stored) {
        transaction.rollback();
        return refuseRun(QStringLiteral("ثبت اتمیک توقف کمپین ناموفق بود"));
    }
    // Reached only with the pause stored; after a failed write the run is still unpaused in memory
    // and goes on.
    m_state.pause();
    const QString text = QStringLiteral("ارسال متوقف شده است");
    m_state.setStatusText(text);
    emit m_state.dataChanged();
    emit m_state.stateChanged();
    return runAnswer(campaignId, QStringLiteral("paused"), text);
}

void CampaignRunControl::resume()
{
    if (m_state.activeCampaignId() > 0)
        resumeCampaign(m_state.activeCampaignId());
}

// Continues a paused campaign, also one this program did not have in memory. It checks the stored
// status, the queue, the sender and the safety snapshot before it writes 'running' and sets the
// lanes or the pump going. True means that sending goes on; false covers refusals and also a
// campaign that turned out to be drained and was finished here.
bool CampaignRunControl::resumeCampaign(qlonglong campaignId)
{
    // A lane whose send is still on its way does not hold the resume back: the lanes stay
    // through the pause, its answer is stored when it comes, and only idle lanes are dispatched.
    if (campaignId < 1 || m_pump.send().sendInFlight)
        return false;
    // With campaign 7 active and paused, a resume of 7 passes and one of 8 is refused. With 7
    // active and not paused both are refused, and with no run in memory either may pass.
    if (m_state.running() && (!m_state.paused() || m_state.activeCampaignId() != campaignId))
        return false;
    const auto refuse = [this](const QString &text) {
        m_state.setStatusText(text);
        emit m_state.stateChanged();
        return false;
    };
    QSqlQuery row(m_context.db);
    if (!BotSql::run(row, QStringLiteral("SELECT approved,status FROM campaigns WHERE id=? LIMIT 1"), {campaignId}) ||
        !row.next() || row.value(0).toInt() != 1 || row.value(1).toString() != QLatin1String("paused"))
        return refuse(QStringLiteral("فقط کمپین تأییدشده و متوقف\u200cشده قابل ادامه است."));
    row.finish();
    // Made active and paused before the remaining checks, so after a refusal resume() and
    // emergencyStop(), which take no id, still reach this campaign.
    m_state.setActiveCampaign(campaignId);
    m_state.pause();

    const QString nothingLeft = QStringLiteral("در این کمپین مورد قابل ادامه\u200cای در صف باقی نمانده است.");
    const auto tally = CampaignMeasures::queueCounts(m_context, campaignId);
    // A queue that could not be counted is refused here, before the branch below could take it for
    // a drained one and finish the campaign.
    if (!tally.ok())
        return refuse(nothingLeft);
    // No row waits to be sent. With 50 rows in total, none open and none uncertain, the campaign
    // is finished; with 2 uncertain it stays paused for the operator; with 3 still open it goes on
    // only if a lane is busy. An empty queue without a busy lane is refused as having nothing
    // left.
    if (tally.value().waiting < 1) {
        // A drained queue is the end of the campaign, whatever stopped its run before it saw so.
        if (tally.value().total > 0 && tally.value().open == 0) {
            if (tally.value().uncertain > 0)
                return refuse(QStringLiteral("ارسال متوقف است؛ یک یا چند نتیجه نامشخص باید دستی بررسی شود"));
            if (!m_completion.finishDrainedCampaign(campaignId, tally.value(), QStringLiteral("resume")))
                return refuse(QStringLiteral("ثبت پایان کمپین ناموفق بود."));
            // Nothing failed, but no run was started either, so the answer is false.
            return false;
        }
        // Only sends still on their way: the run goes on and completes once they are stored.
        const bool lanesAwaited = m_lanes.concurrentMode() && m_lanes.anyBusy();
        if (!lanesAwaited)
            return refuse(nothingLeft);
    }
    // Used only to choose the status text below. The resume does not change uncertain rows or put
    // them back in the queue.
    const qint64 uncertainRows = tally.value().uncertain;

    if (m_state.senders()) {
        m_senderChoice.setPerRow(true);
        m_senderChoice.drop();
        QString error;
        // An account that may send again later (its minimum delay, rest or hours) is no reason to
        // stay paused: the lanes wait for it by themselves.
        if (!m_senderChoice.selectSenderAccount(0, campaignId, &error) && !error.startsWith(QLatin1String("WAIT:")))
            return refuse(error.isEmpty() ? QStringLiteral("اتصال مناسبی برای ادامه کمپین پیدا نشد") : error);
        m_senderChoice.drop();
    } else {
        // Without senders the whole campaign depends on the one fixed account, so that account
        // must be ready now, by the test that belongs to its provider. Without an account the
        // provider stays empty and the last branch refuses.
        m_senderChoice.setPerRow(false);
        const qint64 sender = m_senderChoice.accountId();
        const QString provider = sender > 0 ? m_sendPolicy.accountProviderType(sender) : QString();
        if (provider == QLatin1String("rubika_bot_api")) {
            if (!m_senderChoice.clientReady())
                return refuse(QStringLiteral("Bot API برای ادامه کمپین آماده نیست."));
        } else if (provider == QLatin1String("rubika_user_account")) {
            if (!m_sendPolicy.personalAccountLive(sender))
                return refuse(QStringLiteral("اتصال حساب شخصی برای ادامه کمپین آماده نیست."));
        } else {
            return refuse(QStringLiteral("مسیر ارسال این کمپین در دسترس نیست."));
        }
    }

    const QJsonObject safety = m_safety.campaignSafetySnapshot(campaignId);
    // A snapshot without "ok" counts as ok and one without "risk" as free of risk; an explicit ok
    // false or risk true refuses. Of several reasons only the first is shown.
    if (!safety.value(QStringLiteral("ok")).toBool(true) || safety.value(QStringLiteral("risk")).toBool()) {
        const QJsonArray reasons = safety.value(QStringLiteral("reasons")).toArray();
        return refuse(QStringLiteral("ادامه کمپین مجاز نیست تا وضعیت ایمنی برطرف شود: %1")
                          .arg(reasons.isEmpty()
                                   ? QStringLiteral("ابتدا هشدارهای ایمنی کمپین را در مرکز ایمنی بررسی کنید.")
                                   : reasons.first().toString()));
    }

    // Begun only after the checks, so the write lock is held for just the status change and its
    // audit row.
    BotSql::ImmediateTransaction transaction(m_context.db);
    if (!transaction.begin())
        return refuse(QStringLiteral("شروع تراکنش ادامه کمپین ناموفق بود."));
    // Paused and approved are tested again in the UPDATE because the earlier read was made before
    // the transaction began. If either has changed since, no row matches, changes() is not 1 and
    // the resume is rolled back.
    const bool stored =
        m_context.exec(QStringLiteral("UPDATE campaigns SET status='running' WHERE id=? AND status='paused' AND "
                                      "approved=1"),
                       {campaignId}) &&
        m_context.changes() == 1 &&
        CampaignAudit::write(m_context, campaignId, 0, QStringLiteral("campaign_resumed"),
                             QStringLiteral("resume_from_persisted_paused_state")) &&
        transaction.commit();
    if (!stored) {
        transaction.rollback();
        m_state.pause();
        return refuse(QStringLiteral("ثبت اتمیک ادامه کمپین ناموفق بود."));
    }
    m_state.beginSending(campaignId);
    m_state.setStatusText(
        uncertainRows > 0
            ? QStringLiteral("ارسال موارد مستقل ادامه می\u200cیابد؛ نتایج نامشخص همچنان برای بررسی دستی محفوظ\u200cاند")
            : QStringLiteral(
                  "ارسال از صف باقیمانده ادامه می\u200cیابد؛ زمان\u200cبندی تلاش\u200cهای موقت حفظ شده است"));
    emit m_state.dataChanged();
    emit m_state.stateChanged();
    m_safety.watch();
    if (!m_senderChoice.chosenPerRow() || !m_state.senders()) {
        m_pump.arm(0);
        return true;
    }
    // Lanes that were kept through the pause go on with the sends they hold. New lanes are started
    // only when there are none, for instance when the campaign was paused by the start-up
    // recovery.
    if (m_lanes.concurrentMode()) {
        m_lanes.resume();
        return true;
    }
    // acceptWaits is true here to match the "WAIT:" errors let through above: accounts that can
    // send later are enough to resume.
    if (startLanes(campaignId, true))
        return true;
    return lanesNotStarted(campaignId, QStringLiteral("اجرای همزمان اتصالات برای ادامه کمپین راه\u200cاندازی نشد."));
}

void CampaignRunControl::emergencyStop()
{
    if (m_state.activeCampaignId() > 0)
        emergencyStopCampaign(m_state.activeCampaignId());
}

// Ends a running or paused campaign for good: waiting rows are cancelled and the status becomes
// stopped, which neither a start nor a resume accepts. With lanes, sends already handed over keep
// their rows for their answers; the other cases go to stopSequential. A status that could not be
// read stays empty and is refused like any other wrong one.
QJsonObject CampaignRunControl::emergencyStopCampaign(qlonglong campaignId)
{
    if (campaignId < 1)
        return CampaignResult::failure(QStringLiteral("شناسه کمپین نامعتبر است."));
    QSqlQuery row(m_context.db);
    QString status;
    if (BotSql::run(row, QStringLiteral("SELECT status FROM campaigns WHERE id=?"), {campaignId}) && row.next())
        status = row.value(0).toString();
    row.finish();
    const bool active = campaignId == m_state.activeCampaignId();
    // Only a campaign that runs or is paused stops; a paused one need not be the run in memory
    // (start-up recovery pauses runs without making them active).
    if (status != QLatin1String("running") && status != QLatin1String("paused"))
        return CampaignResult::failure(QStringLiteral("این کمپین در حال ارسال یا متوقف نیست."));
    // The database says running but the run is not the one in memory, so this program knows
    // nothing of its sends in flight and leaves it alone.
    if (!active && status == QLatin1String("running"))
        return CampaignResult::failure(QStringLiteral("این کمپین اجرای فعال این برنامه نیست."));
    // A paused campaign that is not the active one also goes this way, with active false, so that
    // only its database rows are changed.
    if (!active || !m_lanes.concurrentMode())
        return stopSequential(campaignId, active);

    // The lanes' sends already handed to a client or the outbox keep their rows sending: their
    // answers are stored when they come, so a message the service took is never left uncertain
    // (and sent again by an operator who took it for lost). Any other sending row is uncertain.
    QStringList awaitedMarks;
    QVariantList awaited;
    for (const ConcurrentLane &lane : std::as_const(m_lanes.state().lanes)) {
        // A row is awaited only when its lane is busy for this campaign with both a row and an
        // open attempt; without these there is no answer to wait for.
        if (lane.busy && lane.queueId > 0 && lane.attemptId > 0 && lane.campaignId == campaignId) {
            awaitedMarks.append(QStringLiteral("?"));
            awaited.append(lane.queueId);
        }
    }
    // For lanes that hold rows 11 and 14 this gives " AND id NOT IN (?,?)", and with none it is
    // empty. The fragment must stay the last condition with placeholders in both statements below,
    // because the awaited ids are appended after their other values. In the second it sits inside
    // the subselect, where id is also the queue row's.
    const QString notAwaited =
        awaited.isEmpty() ? QString() : QStringLiteral(" AND id NOT IN (%1)").arg(awaitedMarks.join(QLatin1Char(',')));
    BotSql::ImmediateTransaction transaction(m_context.db);
    if (!transaction.begin()) {
        return refuseRun(QStringLiteral("ثبت توقف اضطراری در پایگاه داده ناموفق بود"), transaction.busy());
    }
    const QString now = m_context.now();
    // All or nothing: sends that are not awaited become uncertain in the queue and in their
    // attempts, then the waiting rows are cancelled and the campaign is stopped. Leased rows are
    // cancelled with the waiting ones, since a lane opens the attempt only when the row turns to
    // sending. The number of changed rows is not checked, because having none in a group is
    // normal.
    const bool stored =
        m_context.exec(
            QStringLiteral("UPDATE campaign_queue SET status='uncertain',last_error=? WHERE campaign_id=? AND "
                           "status='sending'%1")
                .arg(notAwaited),
            QVariantList{QStringLiteral("توقف اضطراری هنگام ارسال همزمان؛ نتیجه درخواست باید بررسی شود."), campaignId} +
                awaited) &&
        m_context.exec(
            QStringLiteral("UPDATE delivery_attempts SET status='uncertain',error=?,finished_at=? WHERE "
                           "status='sending' AND queue_id IN (SELECT id FROM campaign_queue WHERE campaign_id=?%1)")
                .arg(notAwaited),
            QVariantList{QStringLiteral("توقف اضطراری هنگام ارسال همزمان؛ نتیجه باید بررسی شود."), now, campaignId} +
                awaited) &&
        m_context.exec(
            QStringLiteral("UPDATE campaign_queue SET status='cancelled',last_error='توقف اضطراری کمپین توسط "
                           "اپراتور' WHERE campaign_id=? AND status IN ('pending','retry','leased')"),
            {campaignId}) &&
        m_context.exec(
            QStringLiteral("UPDATE campaigns SET status='stopped' WHERE id=? AND status IN ('running','paused')"),
            {campaignId}) &&
        CampaignAudit::write(m_context, campaignId, 0, QStringLiteral("campaign_emergency_stopped"),
                             QStringLiteral("concurrent_lanes=%1").arg(m_lanes.state().lanes.size())) &&
        transaction.commit();
    if (!stored) {
        transaction.rollback();
        return refuseRun(QStringLiteral("ثبت توقف اضطراری ارسال همزمان ناموفق بود"));
    }
    // While sends are awaited the outbox has to be polled further, or the results of personal
    // accounts would not be collected. Polling stops only when nothing is awaited.
    if (!m_lanes.stopKeepingAwaited(campaignId))
        m_personalSends.stopPolling();
    m_state.end(false);
    const QString text = QStringLiteral("توقف اضطراری اعمال شد؛ نتایج ارسال\u200cهای همزمان محفوظ هستند");
    m_state.setStatusText(text);
    emit m_state.dataChanged();
    emit m_state.stateChanged();
    return runAnswer(campaignId, QStringLiteral("stopped"), text);
}

// The stop without lanes. The pump's send in flight is not awaited: its row and attempt are stored
// as uncertain and the pump then forgets it. With activeRun false only the database is changed, so
// another campaign that is running in memory keeps its timers and its send.
QJsonObject CampaignRunControl::stopSequential(qint64 campaignId, bool activeRun)
{
    BotSql::ImmediateTransaction transaction(m_context.db);
    if (!transaction.begin()) {
        return refuseRun(QStringLiteral("ثبت توقف اضطراری در پایگاه داده ناموفق بود"), transaction.busy());
    }
    // activeRun is needed because the pump's send may belong to another campaign. Stopping the
    // paused campaign 8 while 7 is sending would otherwise mark the row of 7 as uncertain.
    const bool inFlight = activeRun && m_pump.send().sendInFlight;
    const QString now = m_context.now();
    bool stored = true;
    // The status='sending' conditions keep an outcome that has already been stored from being
    // overwritten.
    if (inFlight)
        stored = m_context.exec(
                     QStringLiteral("UPDATE campaign_queue SET status='uncertain',last_error='توقف اضطراری هنگام "
                                    "درخواست؛ نتیجه باید در پنل روبیکا بررسی شود' WHERE id=? AND status='sending'"),
                     {m_pump.send().currentQueueId}) &&
                 m_context.exec(
                     QStringLiteral("UPDATE delivery_attempts SET status='uncertain',error='توقف اضطراری هنگام "
                                    "درخواست؛ نتیجه باید بررسی شود',finished_at=? WHERE id=? AND status='sending'"),
                     {now, m_pump.send().currentAttemptId});
    // Starts from the result so far, so a failure in the send's two updates skips everything else,
    // the commit included.
    stored = stored &&
             m_context.exec(
                 QStringLiteral("UPDATE campaign_queue SET status='cancelled',last_error='توقف اضطراری کمپین توسط "
                                "اپراتور' WHERE campaign_id=? AND status IN ('pending','retry')"),
                 {campaignId}) &&
             m_context.exec(
                 QStringLiteral("UPDATE campaigns SET status='stopped' WHERE id=? AND status IN ('running','paused')"),
                 {campaignId}) &&
             CampaignAudit::write(
                 m_context, campaignId, 0, QStringLiteral("campaign_emergency_stopped"),
                 QStringLiteral("pending_and_retry_cancelled;inflight_uncertain=%1").arg(inFlight ? 1 : 0)) &&
             transaction.commit();
    if (!stored) {
        transaction.rollback();
        return refuseRun(QStringLiteral("ثبت توقف اضطراری یا ممیزی آن ناموفق بود"));
    }
    const QString text = QStringLiteral("توقف اضطراری اعمال شد؛ نتیجه آخرین درخواست باید بررسی شود");
    // Taken down only after the commit: if the stop could not be stored, the run in memory stays
    // as it was and the operator can try again. The pump's send is cleared here because its row
    // and attempt ids were still needed for the updates above.
    if (activeRun) {
        m_pump.stop();
        m_safety.stop();
        m_personalSends.stopPolling();
        m_pump.send().clear();
        m_state.end(false);
    }
    m_state.setStatusText(text);
    emit m_state.dataChanged();
    emit m_state.stateChanged();
    return runAnswer(campaignId, QStringLiteral("stopped"), text);
}
