// The run's run control: start, pause, resume and emergency stop of a campaign, and the
// safety pause. They set the run state, the timers and the audit rows; the senders are driven
// only through the send seam (selectSenderAccount, startConcurrentLanes and the pump and lane
// timers), so the lanes plug in there.
#include "botapi/ririrovez.h"
#include "campaignapproval.h"
#include "campaignrun.h"
#include "campaignsafety.h"
#include "campaignsenders.h"
#include "database/botsupport.h"

#include <QJsonArray>
#include <QSqlQuery>
#include <algorithm>

namespace {

// Clears the flag when the start returns, whichever way.
struct StartGuard
{
    explicit StartGuard(bool &flag) : m_flag(flag) { m_flag = true; }
    ~StartGuard() { m_flag = false; }
    bool &m_flag;
};

} // namespace

QJsonObject CampaignRun::refuseRun(const QString &text, bool busy)
{
    setStatusText(text);
    emit stateChanged();
    return CampaignResult::failure(text, busy);
}

QJsonObject CampaignRun::runAnswer(qint64 campaignId, const QString &status, const QString &message)
{
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("campaign_id"), campaignId},
            {QStringLiteral("status"), status},
            {QStringLiteral("message"), message}};
}

void CampaignRun::haltActiveRun(const QString &statusText)
{
    m_running = false;
    m_paused = true;
    m_pumpTimer.stop();
    m_safetyTimer.stop();
    setStatusText(statusText);
    emit stateChanged();
}

// ---- start ----

bool CampaignRun::lanesNotStarted(qint64 campaignId, const QString &statusText)
{
    m_running = false;
    m_paused = true;
    m_safetyTimer.stop();
    execSql(QStringLiteral("UPDATE campaigns SET status='paused' WHERE id=? AND status='running'"), {campaignId});
    setStatusText(statusText);
    emit dataChanged();
    emit stateChanged();
    return false;
}

bool CampaignRun::senderReadyFor(qint64 campaignId)
{
    if (m_senders) {
        QString error;
        return selectSenderAccount(0, campaignId, &error);
    }
    // The sequential pump's fixed sender: a bot with its client; a personal account needs the
    // registry, which this mode lacks.
    const QString provider = m_delivery.senderAccountId > 0 && m_frame.isOpen()
                                 ? m_sendPolicy.accountProviderType(m_delivery.senderAccountId)
                                 : QString();
    auto *client = qobject_cast<RiriroVez *>(m_api.data());
    return provider == QLatin1String("rubika_bot_api") && client && !client->botToken().trimmed().isEmpty();
}

bool CampaignRun::startCampaign(qlonglong campaignId, int pacingMilliseconds)
{
    return startCampaignInternal(campaignId, pacingMilliseconds, false);
}

bool CampaignRun::startCampaignInternal(qlonglong campaignId, int pacingMilliseconds, bool allowScheduled)
{
    if (m_starting || m_running || m_delivery.sendInFlight || m_delivery.concurrentMode)
        return false;
    const StartGuard guard(m_starting);
    if (!m_approval.ensureCampaignAudience(campaignId).value(QStringLiteral("ok")).toBool())
        return false;
    QSqlQuery row(m_frame.db);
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
    row.finish();
    static const QStringList modes{QStringLiteral("pool"), QStringLiteral("selected"), QStringLiteral("bots"),
                                   QStringLiteral("users")};
    if (!modes.contains(mode) || !found || approved != 1)
        return false;
    // A paused campaign continues only through resume, with its uncertain-row and safety checks.
    if (status == QLatin1String("paused")) {
        m_starting = false;
        return resumeCampaign(campaignId);
    }
    if (status != QLatin1String("approved") && !(allowScheduled && status == QLatin1String("scheduled")))
        return false;

    m_delivery.senderChosenPerRow = m_senders != nullptr;
    m_delivery.routeExclusions.clear();
    if (m_delivery.senderChosenPerRow) {
        m_delivery.senderAccountId = 0;
        setApi(nullptr);
        QString error;
        if (!selectSenderAccount(0, campaignId, &error)) {
            setStatusText(error.isEmpty() ? QStringLiteral("هیچ اتصال مجاز و واجد شرایطی برای شروع کمپین پیدا نشد")
                                          : error);
            return false;
        }
        m_delivery.senderAccountId = 0;
        setApi(nullptr);
    } else if (!senderReadyFor(campaignId)) {
        return false;
    }

    QSqlQuery rows(m_frame.db);
    if (!BotSql::run(rows, QStringLiteral("SELECT COUNT(*) FROM campaign_queue WHERE campaign_id=?"), {campaignId}) ||
        !rows.next() || rows.value(0).toLongLong() < 1)
        return false;
    rows.finish();
    QSqlQuery sendable(m_frame.db);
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
        BotSql::ImmediateTransaction transaction(m_frame.db);
        if (!transaction.begin())
            return false;
        if (!execSql(QStringLiteral("UPDATE campaigns SET status='running',started_at=?,scheduled_at='' WHERE id=?"),
                     {m_frame.now(), campaignId}) ||
            !transaction.commit())
            return false;
    }
    m_activeCampaignId = campaignId;
    m_pacingMs = qBound(1000, pacingMilliseconds, 60000);
    m_running = true;
    m_paused = false;
    m_runningSinceMs = m_frame.nowMs();
    setStatusText(QStringLiteral("در حال ارسال؛ مخاطبان انتخاب\u200cشده با مقصد معتبر و رکورد یکتای کمپین"));
    emit dataChanged();
    emit stateChanged();
    m_safetyTimer.start();
    if (m_delivery.senderChosenPerRow && m_senders) {
        if (startConcurrentLanes(campaignId))
            return true;
        return lanesNotStarted(campaignId, QStringLiteral("اجرای همزمان اتصالات برای این کمپین راه\u200cاندازی نشد."));
    }
    m_pumpTimer.start(0);
    return true;
}

// ---- pause ----

void CampaignRun::pause()
{
    if (m_running && m_activeCampaignId > 0)
        pauseCampaign(m_activeCampaignId);
}

QJsonObject CampaignRun::pauseCampaign(qlonglong campaignId)
{
    if (campaignId < 1 || campaignId != m_activeCampaignId || !m_running)
        return CampaignResult::failure(QStringLiteral("این کمپین در حال ارسال نیست."));
    if (m_paused)
        return CampaignResult::failure(QStringLiteral("ارسال این کمپین هم\u200cاکنون متوقف است."));
    BotSql::ImmediateTransaction transaction(m_frame.db);
    if (!transaction.begin()) {
        return refuseRun(QStringLiteral("شروع تراکنش توقف کمپین ناموفق بود"), transaction.busy());
    }
    const bool stored =
        execSql(QStringLiteral("UPDATE campaigns SET status='paused' WHERE id=? AND status='running'"), {campaignId}) &&
        m_frame.changes() == 1 &&
        writeAudit(campaignId, 0, QStringLiteral("campaign_paused"), QStringLiteral("operator_pause")) &&
        transaction.commit();
    if (!stored) {
        transaction.rollback();
        return refuseRun(QStringLiteral("ثبت اتمیک توقف کمپین ناموفق بود"));
    }
    m_paused = true;
    m_pumpTimer.stop();
    m_laneTimer.stop();
    m_safetyTimer.stop();
    const QString text = QStringLiteral("ارسال متوقف شده است");
    setStatusText(text);
    emit dataChanged();
    emit stateChanged();
    return runAnswer(campaignId, QStringLiteral("paused"), text);
}

// ---- resume ----

void CampaignRun::resume()
{
    if (m_activeCampaignId > 0)
        resumeCampaign(m_activeCampaignId);
}

bool CampaignRun::resumeCampaign(qlonglong campaignId)
{
    // A lane whose send is still on its way does not hold the resume back: the lanes stay
    // through the pause, its answer is stored when it comes, and only idle lanes are dispatched.
    if (campaignId < 1 || m_delivery.sendInFlight)
        return false;
    if (m_running && (!m_paused || m_activeCampaignId != campaignId))
        return false;
    const auto refuse = [this](const QString &text) {
        setStatusText(text);
        emit stateChanged();
        return false;
    };
    QSqlQuery row(m_frame.db);
    if (!BotSql::run(row, QStringLiteral("SELECT approved,status FROM campaigns WHERE id=? LIMIT 1"), {campaignId}) ||
        !row.next() || row.value(0).toInt() != 1 || row.value(1).toString() != QLatin1String("paused"))
        return refuse(QStringLiteral("فقط کمپین تأییدشده و متوقف\u200cشده قابل ادامه است."));
    row.finish();
    m_activeCampaignId = campaignId;
    m_paused = true;

    const QString nothingLeft = QStringLiteral("در این کمپین مورد قابل ادامه\u200cای در صف باقی نمانده است.");
    const auto tally = CampaignMeasures::queueCounts(m_frame, campaignId);
    if (!tally.ok())
        return refuse(nothingLeft);
    if (tally.value().waiting < 1) {
        // A drained queue is the end of the campaign, whatever stopped its run before it saw so.
        if (tally.value().total > 0 && tally.value().open == 0) {
            if (tally.value().uncertain > 0)
                return refuse(QStringLiteral("ارسال متوقف است؛ یک یا چند نتیجه نامشخص باید دستی بررسی شود"));
            if (!finishDrainedCampaign(campaignId, tally.value(), QStringLiteral("resume")))
                return refuse(QStringLiteral("ثبت پایان کمپین ناموفق بود."));
            return false;
        }
        // Only sends still on their way: the run goes on and completes once they are stored.
        const bool lanesAwaited =
            m_delivery.concurrentMode && std::any_of(m_delivery.lanes.cbegin(), m_delivery.lanes.cend(),
                                                     [](const ConcurrentLane &lane) { return lane.busy; });
        if (!lanesAwaited)
            return refuse(nothingLeft);
    }
    const qint64 uncertainRows = tally.value().uncertain;

    if (m_senders) {
        m_delivery.senderChosenPerRow = true;
        m_delivery.senderAccountId = 0;
        setApi(nullptr);
        QString error;
        // An account that may send again later (its minimum delay, rest or hours) is no reason to
        // stay paused: the lanes wait for it by themselves.
        if (!selectSenderAccount(0, campaignId, &error) && !error.startsWith(QLatin1String("WAIT:")))
            return refuse(error.isEmpty() ? QStringLiteral("اتصال مناسبی برای ادامه کمپین پیدا نشد") : error);
        m_delivery.senderAccountId = 0;
        setApi(nullptr);
    } else {
        m_delivery.senderChosenPerRow = false;
        const QString provider =
            m_delivery.senderAccountId > 0 ? m_sendPolicy.accountProviderType(m_delivery.senderAccountId) : QString();
        if (provider == QLatin1String("rubika_bot_api")) {
            auto *client = qobject_cast<RiriroVez *>(m_api.data());
            if (!client || client->botToken().trimmed().isEmpty())
                return refuse(QStringLiteral("Bot API برای ادامه کمپین آماده نیست."));
        } else if (provider == QLatin1String("rubika_user_account")) {
            if (!m_sendPolicy.personalAccountLive(m_delivery.senderAccountId))
                return refuse(QStringLiteral("اتصال حساب شخصی برای ادامه کمپین آماده نیست."));
        } else {
            return refuse(QStringLiteral("مسیر ارسال این کمپین در دسترس نیست."));
        }
    }

    const QJsonObject safety = campaignSafetySnapshot(campaignId);
    if (!safety.value(QStringLiteral("ok")).toBool(true) || safety.value(QStringLiteral("risk")).toBool()) {
        const QJsonArray reasons = safety.value(QStringLiteral("reasons")).toArray();
        return refuse(QStringLiteral("ادامه کمپین مجاز نیست تا وضعیت ایمنی برطرف شود: %1")
                          .arg(reasons.isEmpty()
                                   ? QStringLiteral("ابتدا هشدارهای ایمنی کمپین را در مرکز ایمنی بررسی کنید.")
                                   : reasons.first().toString()));
    }

    BotSql::ImmediateTransaction transaction(m_frame.db);
    if (!transaction.begin())
        return refuse(QStringLiteral("شروع تراکنش ادامه کمپین ناموفق بود."));
    const bool stored =
        execSql(QStringLiteral("UPDATE campaigns SET status='running' WHERE id=? AND status='paused' AND "
                               "approved=1"),
                {campaignId}) &&
        m_frame.changes() == 1 &&
        writeAudit(campaignId, 0, QStringLiteral("campaign_resumed"),
                   QStringLiteral("resume_from_persisted_paused_state")) &&
        transaction.commit();
    if (!stored) {
        transaction.rollback();
        m_paused = true;
        return refuse(QStringLiteral("ثبت اتمیک ادامه کمپین ناموفق بود."));
    }
    m_running = true;
    m_paused = false;
    m_runningSinceMs = m_frame.nowMs();
    setStatusText(
        uncertainRows > 0
            ? QStringLiteral("ارسال موارد مستقل ادامه می\u200cیابد؛ نتایج نامشخص همچنان برای بررسی دستی محفوظ\u200cاند")
            : QStringLiteral(
                  "ارسال از صف باقیمانده ادامه می\u200cیابد؛ زمان\u200cبندی تلاش\u200cهای موقت حفظ شده است"));
    emit dataChanged();
    emit stateChanged();
    m_safetyTimer.start();
    if (!m_delivery.senderChosenPerRow || !m_senders) {
        m_pumpTimer.start(0);
        return true;
    }
    if (m_delivery.concurrentMode) {
        m_laneTimer.start();
        if (!m_personalPollTimer.isActive())
            m_personalPollTimer.start();
        return true;
    }
    if (startConcurrentLanes(campaignId, true))
        return true;
    return lanesNotStarted(campaignId, QStringLiteral("اجرای همزمان اتصالات برای ادامه کمپین راه\u200cاندازی نشد."));
}

// ---- emergency stop ----

void CampaignRun::emergencyStop()
{
    if (m_activeCampaignId > 0)
        emergencyStopCampaign(m_activeCampaignId);
}

QJsonObject CampaignRun::emergencyStopCampaign(qlonglong campaignId)
{
    if (campaignId < 1)
        return CampaignResult::failure(QStringLiteral("شناسه کمپین نامعتبر است."));
    QSqlQuery row(m_frame.db);
    QString status;
    if (BotSql::run(row, QStringLiteral("SELECT status FROM campaigns WHERE id=?"), {campaignId}) && row.next())
        status = row.value(0).toString();
    row.finish();
    const bool active = campaignId == m_activeCampaignId;
    // Only a campaign that runs or is paused stops; a paused one need not be the run in memory
    // (start-up recovery pauses runs without making them active).
    if (status != QLatin1String("running") && status != QLatin1String("paused"))
        return CampaignResult::failure(QStringLiteral("این کمپین در حال ارسال یا متوقف نیست."));
    if (!active && status == QLatin1String("running"))
        return CampaignResult::failure(QStringLiteral("این کمپین اجرای فعال این برنامه نیست."));
    if (!active || !m_delivery.concurrentMode)
        return stopSequential(campaignId, active);

    // The lanes' sends already handed to a client or the outbox keep their rows sending: their
    // answers are stored when they come, so a message the service took is never left uncertain
    // (and sent again by an operator who took it for lost). Any other sending row is uncertain.
    QStringList awaitedMarks;
    QVariantList awaited;
    for (const ConcurrentLane &lane : std::as_const(m_delivery.lanes)) {
        if (lane.busy && lane.queueId > 0 && lane.attemptId > 0 && lane.campaignId == campaignId) {
            awaitedMarks.append(QStringLiteral("?"));
            awaited.append(lane.queueId);
        }
    }
    const QString notAwaited =
        awaited.isEmpty() ? QString() : QStringLiteral(" AND id NOT IN (%1)").arg(awaitedMarks.join(QLatin1Char(',')));
    BotSql::ImmediateTransaction transaction(m_frame.db);
    if (!transaction.begin()) {
        return refuseRun(QStringLiteral("ثبت توقف اضطراری در پایگاه داده ناموفق بود"), transaction.busy());
    }
    const QString now = m_frame.now();
    const bool stored =
        execSql(
            QStringLiteral("UPDATE campaign_queue SET status='uncertain',last_error=? WHERE campaign_id=? AND "
                           "status='sending'%1")
                .arg(notAwaited),
            QVariantList{QStringLiteral("توقف اضطراری هنگام ارسال همزمان؛ نتیجه درخواست باید بررسی شود."), campaignId} +
                awaited) &&
        execSql(
            QStringLiteral("UPDATE delivery_attempts SET status='uncertain',error=?,finished_at=? WHERE "
                           "status='sending' AND queue_id IN (SELECT id FROM campaign_queue WHERE campaign_id=?%1)")
                .arg(notAwaited),
            QVariantList{QStringLiteral("توقف اضطراری هنگام ارسال همزمان؛ نتیجه باید بررسی شود."), now, campaignId} +
                awaited) &&
        execSql(QStringLiteral("UPDATE campaign_queue SET status='cancelled',last_error='توقف اضطراری کمپین توسط "
                               "اپراتور' WHERE campaign_id=? AND status IN ('pending','retry','leased')"),
                {campaignId}) &&
        execSql(QStringLiteral("UPDATE campaigns SET status='stopped' WHERE id=? AND status IN ('running','paused')"),
                {campaignId}) &&
        writeAudit(campaignId, 0, QStringLiteral("campaign_emergency_stopped"),
                   QStringLiteral("concurrent_lanes=%1").arg(m_delivery.lanes.size())) &&
        transaction.commit();
    if (!stored) {
        transaction.rollback();
        return refuseRun(QStringLiteral("ثبت توقف اضطراری ارسال همزمان ناموفق بود"));
    }
    m_laneTimer.stop();
    bool personalAwaited = false;
    for (const ConcurrentLane &lane : std::as_const(m_delivery.lanes)) {
        if (lane.busy && lane.queueId > 0 && lane.attemptId > 0 && lane.campaignId == campaignId)
            m_delivery.settlingLanes.insert(lane.attemptId, lane);
    }
    for (const ConcurrentLane &lane : std::as_const(m_delivery.settlingLanes))
        personalAwaited = personalAwaited || lane.awaitingPersonalResult;
    m_delivery.endConcurrentMode();
    if (!personalAwaited)
        m_personalPollTimer.stop();
    m_running = false;
    m_paused = false;
    const QString text = QStringLiteral("توقف اضطراری اعمال شد؛ نتایج ارسال\u200cهای همزمان محفوظ هستند");
    setStatusText(text);
    emit dataChanged();
    emit stateChanged();
    return runAnswer(campaignId, QStringLiteral("stopped"), text);
}

QJsonObject CampaignRun::stopSequential(qint64 campaignId, bool activeRun)
{
    BotSql::ImmediateTransaction transaction(m_frame.db);
    if (!transaction.begin()) {
        return refuseRun(QStringLiteral("ثبت توقف اضطراری در پایگاه داده ناموفق بود"), transaction.busy());
    }
    const bool inFlight = activeRun && m_delivery.sendInFlight;
    const QString now = m_frame.now();
    bool stored = true;
    if (inFlight)
        stored = execSql(QStringLiteral("UPDATE campaign_queue SET status='uncertain',last_error='توقف اضطراری هنگام "
                                        "درخواست؛ نتیجه باید در پنل روبیکا بررسی شود' WHERE id=? AND status='sending'"),
                         {m_delivery.currentQueueId}) &&
                 execSql(QStringLiteral("UPDATE delivery_attempts SET status='uncertain',error='توقف اضطراری هنگام "
                                        "درخواست؛ نتیجه باید بررسی شود',finished_at=? WHERE id=? AND status='sending'"),
                         {now, m_delivery.currentAttemptId});
    stored =
        stored &&
        execSql(QStringLiteral("UPDATE campaign_queue SET status='cancelled',last_error='توقف اضطراری کمپین توسط "
                               "اپراتور' WHERE campaign_id=? AND status IN ('pending','retry')"),
                {campaignId}) &&
        execSql(QStringLiteral("UPDATE campaigns SET status='stopped' WHERE id=? AND status IN ('running','paused')"),
                {campaignId}) &&
        writeAudit(campaignId, 0, QStringLiteral("campaign_emergency_stopped"),
                   QStringLiteral("pending_and_retry_cancelled;inflight_uncertain=%1").arg(inFlight ? 1 : 0)) &&
        transaction.commit();
    if (!stored) {
        transaction.rollback();
        return refuseRun(QStringLiteral("ثبت توقف اضطراری یا ممیزی آن ناموفق بود"));
    }
    const QString text = QStringLiteral("توقف اضطراری اعمال شد؛ نتیجه آخرین درخواست باید بررسی شود");
    if (activeRun) {
        m_pumpTimer.stop();
        m_safetyTimer.stop();
        m_personalPollTimer.stop();
        m_delivery.clearSequentialSend();
        m_running = false;
        m_paused = false;
    }
    setStatusText(text);
    emit dataChanged();
    emit stateChanged();
    return runAnswer(campaignId, QStringLiteral("stopped"), text);
}

// ---- safety ----

QJsonObject CampaignRun::campaignSafetySnapshot(qlonglong campaignId)
{
    return CampaignSafety::snapshot(m_frame, campaignId, campaignId == m_activeCampaignId ? m_runningSinceMs : 0);
}

bool CampaignRun::enforceCampaignSafety(qlonglong campaignId, bool operatorRequested)
{
    const QJsonObject snapshot = campaignSafetySnapshot(campaignId);
    const bool active = campaignId == m_activeCampaignId && campaignId > 0;
    if (!snapshot.value(QStringLiteral("ok")).toBool()) {
        if (active && m_running) {
            execSql(QStringLiteral("UPDATE campaigns SET status='paused' WHERE id=? AND status='running'"),
                    {campaignId});
            const QString error = snapshot.value(QStringLiteral("error")).toString();
            haltActiveRun(error.isEmpty() ? QStringLiteral("بررسی ایمنی کمپین ناموفق بود؛ کمپین برای احتیاط متوقف شد.")
                                          : error);
            emit dataChanged();
        }
        return false;
    }
    if (!snapshot.value(QStringLiteral("risk")).toBool())
        return true;
    if (!operatorRequested && !snapshot.value(QStringLiteral("autoPause")).toBool())
        return true;
    const QString reason = CampaignSafety::pauseReason(snapshot);
    const QString action = operatorRequested ? QStringLiteral("campaign_safety_manual_pause")
                                             : QStringLiteral("campaign_safety_auto_paused");
    BotSql::ImmediateTransaction transaction(m_frame.db);
    if (!transaction.begin()) {
        if (active)
            haltActiveRun(QStringLiteral("ثبت توقف ایمنی ناموفق بود؛ کمپین برای احتیاط متوقف شد."));
        return false;
    }
    const bool stored =
        execSql(QStringLiteral("UPDATE campaigns SET status='paused' WHERE id=? AND status='running'"), {campaignId}) &&
        writeAudit(campaignId, 0, action, reason) && transaction.commit();
    if (!stored) {
        transaction.rollback();
        if (active)
            haltActiveRun(QStringLiteral("ثبت هشدار ایمنی ناموفق بود؛ ارسال برای احتیاط متوقف شد."));
        return false;
    }
    if (active) {
        haltActiveRun(reason);
        emit dataChanged();
    }
    return false;
}

void CampaignRun::checkActiveCampaignSafety()
{
    if (m_running && !m_paused && m_activeCampaignId > 0)
        enforceCampaignSafety(m_activeCampaignId, false);
    else
        m_safetyTimer.stop();
}
