// The run's campaign sends over personal accounts. The account registry's outbox stores the
// send and hands it to the bridge; the request id it answers is tied to the queue row and its
// attempt, and the outcome comes back by polling the outbox (sequential pump and lanes) or by
// the registry's delivery signal (lanes). A send whose outcome can no longer be followed is
// uncertain: it is never sent again without the operator.
#include "campaignrun.h"
#include "campaignsenders.h"
#include "database/botsupport.h"

#include <QDebug>

namespace {

const QString kPersonalUnknown = QStringLiteral("نتیجه ارسال حساب شخصی نامشخص است");

QString personalMessageId(const QString &requestId)
{
    return QStringLiteral("personal:%1").arg(requestId);
}

} // namespace

bool CampaignRun::correlatePersonalRequest(qint64 queueId, qint64 campaignId, const QString &requestId)
{
    BotSql::ImmediateTransaction transaction(m_frame.db);
    if (!transaction.begin()) {
        qWarning().noquote() << "[CampaignOutbox] Could not begin request correlation transaction:"
                             << transaction.errorText();
        return false;
    }
    // Any step that fails leaves the transaction to roll back as it goes out of scope.
    return execSql(QStringLiteral("UPDATE campaign_queue SET personal_request_id=? WHERE id=? AND status='sending'"),
                   {requestId, queueId}) &&
           m_frame.changes() == 1 &&
           execSql(QStringLiteral("UPDATE delivery_attempts SET request_id=? WHERE id=? AND queue_id=? AND "
                                  "status='sending'"),
                   {requestId, m_delivery.currentAttemptId, queueId}) &&
           m_frame.changes() == 1 &&
           writeAudit(campaignId, m_delivery.currentContactId, QStringLiteral("personal_request_correlated"),
                      requestId) &&
           transaction.commit();
}

bool CampaignRun::persistPersonalUncertain(const QString &text)
{
    return persistOutcome(QStringLiteral("uncertain"), QString(), text, QStringLiteral("personal_delivery_uncertain"),
                          text, QString());
}

bool CampaignRun::sendPersonalCampaignMessage(qint64 queueId, qint64 campaignId, qint64 accountId,
                                              const QString &chatId, const QString &text)
{
    DeliveryRunState &d = m_delivery;
    d.personalSendError.clear();
    d.personalSendStorageFault = false;
    CampaignSenders *senders = m_senders;
    if (!senders || queueId < 1 || accountId < 1 || chatId.trimmed().isEmpty() || text.trimmed().isEmpty()) {
        d.personalSendError = QStringLiteral("اطلاعات لازم برای آغاز ارسال حساب شخصی کامل نیست.");
        return false;
    }
    const QJsonObject answer = senders->sendPersonalText(accountId, chatId, text);
    if (!answer.value(QStringLiteral("ok")).toBool()) {
        QString error = answer.value(QStringLiteral("error")).toString().trimmed();
        d.personalSendStorageFault = answer.contains(QStringLiteral("sql_error")) ||
                                     error.contains(QStringLiteral("آماده\u200cسازی بررسی حساب")) ||
                                     error.contains(QStringLiteral("آمادهسازی بررسی حساب")) ||
                                     error.contains(QStringLiteral("حساب متصل برای ارسال کمپین پیدا نشد"));
        if (error.isEmpty())
            error = QStringLiteral("آغاز ارسال کمپین در حساب شخصی ناموفق بود.");
        d.personalSendError = error;
        setStatusText(error);
        return false;
    }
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
        m_personalPollTimer.start();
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

bool CampaignRun::pollLanePersonalResult(ConcurrentLane &lane)
{
    CampaignSenders *senders = m_senders;
    const QString requestId = lane.personalRequestId;
    const QJsonObject answer = senders ? senders->personalSendStatus(lane.accountId, requestId)
                                       : QJsonObject{{QStringLiteral("status"), QStringLiteral("unknown")}};
    const QString status = answer.value(QStringLiteral("status")).toString();
    if (status == QLatin1String("pending"))
        return true;
    if (status == QLatin1String("sent"))
        handleConcurrentPersonalOutcome(lane, true, personalMessageId(requestId), QString(), false);
    else if (status == QLatin1String("failed"))
        handleConcurrentPersonalOutcome(lane, false, QString(), answer.value(QStringLiteral("error")).toString(),
                                        false);
    else
        handleConcurrentPersonalOutcome(lane, false, QString(), QStringLiteral("وضعیت درخواست حساب شخصی نامشخص است."),
                                        true);
    return false;
}

void CampaignRun::pollPersonalCampaignRequest()
{
    CampaignSenders *senders = m_senders;
    DeliveryRunState &d = m_delivery;
    // A stopped run's personal sends are followed to their result whatever runs now.
    bool settling = false;
    const QList<qint64> attempts = d.settlingLanes.keys();
    for (const qint64 attempt : attempts) {
        auto lane = d.settlingLanes.find(attempt);
        if (lane != d.settlingLanes.end() && lane->busy && lane->awaitingPersonalResult &&
            !lane->personalRequestId.isEmpty())
            settling = pollLanePersonalResult(lane.value()) || settling;
    }
    pruneSettledLanes();
    if (!d.concurrentMode) {
        if (!d.personalRequestInFlight || !senders || d.personalSendRequestId.isEmpty()) {
            if (!settling)
                m_personalPollTimer.stop();
            return;
        }
        const QJsonObject answer = senders->personalSendStatus(d.senderAccountId, d.personalSendRequestId);
        const QString status = answer.value(QStringLiteral("status")).toString();
        if (status == QLatin1String("sent"))
            handlePersonalOutcome(true, personalMessageId(d.personalSendRequestId), QString(), false);
        else if (status == QLatin1String("failed"))
            handlePersonalOutcome(false, QString(), answer.value(QStringLiteral("error")).toString(), false);
        else if (status.isEmpty() || status == QLatin1String("unknown"))
            handlePersonalOutcome(false, QString(),
                                  QStringLiteral("وضعیت درخواست ارسال حساب شخصی نامشخص است؛ برای جلوگیری از ارسال "
                                                 "تکراری کمپین متوقف شد"),
                                  true);
        return;
    }
    bool awaited = false;
    const QList<qint64> accounts = d.lanes.keys();
    for (const qint64 accountId : accounts) {
        auto found = d.lanes.find(accountId);
        if (found == d.lanes.end() || !found->awaitingPersonalResult || found->personalRequestId.isEmpty())
            continue;
        awaited = true;
        // The handler may pause the run; the lane itself stays in the hash.
        pollLanePersonalResult(found.value());
    }
    if (!awaited && !d.personalRequestInFlight && !settling)
        m_personalPollTimer.stop();
}

void CampaignRun::handlePersonalOutcome(bool success, const QString &messageId, const QString &error, bool uncertain)
{
    DeliveryRunState &d = m_delivery;
    if (d.currentQueueId < 1)
        return;
    d.personalRequestInFlight = false;
    d.sendInFlight = false;
    d.personalSendAccepted = false;
    d.personalSendRequestId.clear();
    d.currentRequestId.clear();
    m_personalPollTimer.stop();
    const QString errorText = error.isEmpty() ? kPersonalUnknown : error;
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
        haltForOutcome(m_pumpTimer, true, m_activeCampaignId,
                       QStringLiteral("ثبت اتمیک نتیجه ارسال حساب شخصی ناموفق بود؛ وضعیت برای بررسی دستی محفوظ ماند"));
        emit dataChanged();
        emit stateChanged();
        return;
    }
    if (!success) {
        if (!enforceCampaignSafety(m_activeCampaignId, false)) {
            releaseRowSender();
            emit dataChanged();
            emit stateChanged();
            return;
        }
        if (outcome.errorClass == QLatin1String("rate_limited")) {
            isolateAccountRateLimit(d.senderAccountId, errorText);
            setStatusText(QStringLiteral("این اتصال به\u200cدلیل محدودیت نرخ موقتاً کنار گذاشته شد؛ سایر اتصالات "
                                         "کمپین ادامه می\u200cدهند."));
        } else if (outcome.errorClass == QLatin1String("delivery_unknown")) {
            haltForOutcome(m_pumpTimer, false, m_activeCampaignId,
                           QStringLiteral("نتیجه ارسال نامشخص است؛ کمپین برای جلوگیری از تکرار متوقف شد"));
        } else if (outcome.errorClass == QLatin1String("account_auth")) {
            haltForOutcome(m_pumpTimer, false, m_activeCampaignId,
                           QStringLiteral("خطای دسترسی یا اعتبار حساب؛ کمپین متوقف شد"));
        }
    } else {
        updatePolicyCounters(d.senderAccountId);
    }
    if (outcome.status == QLatin1String("retry"))
        setStatusText(QStringLiteral("خطای موقت حساب شخصی ثبت شد؛ تلاش مجدد زمان\u200cبندی شد."));
    releaseRowSender();
    emit dataChanged();
    emit stateChanged();
    rearmAfterOutcome();
}

void CampaignRun::handleConcurrentPersonalOutcome(ConcurrentLane &lane, bool success, const QString &messageId,
                                                  const QString &error, bool uncertain)
{
    if (dropDuplicateLaneOutcome(lane))
        return;
    if (!lane.busy || lane.queueId < 1)
        return;
    const QString errorText = error.isEmpty() ? kPersonalUnknown : error;
    const CampaignOutcomes::Judgement outcome = m_outcomes.judge(success, errorText, lane.queueId, true, uncertain);
    const QString action = success ? QStringLiteral("personal_message_sent_concurrent")
                                   : QStringLiteral("personal_delivery_failed_concurrent");
    const QString detail = success ? QString::number(lane.queueId) : errorText;
    if (!persistConcurrentOutcome(lane, outcome.status, success ? messageId : QString(),
                                  success ? QString() : errorText, action, detail, outcome.nextRetryAt)) {
        haltForLane(lane, true, QStringLiteral("ثبت نتیجه ارسال شخصی همزمان ناموفق بود؛ وضعیت برای بررسی محفوظ ماند."));
    } else if (success) {
        updatePolicyCounters(lane.accountId);
    } else if (outcome.errorClass == QLatin1String("storage_failure")) {
        haltForLane(lane, true, QStringLiteral("خطای پایگاه داده در صف حساب شخصی رخ داد؛ کمپین متوقف شد."));
    } else if (outcome.errorClass == QLatin1String("rate_limited")) {
        isolateAccountRateLimit(lane.accountId, errorText);
        if (laneRunLive(lane))
            requeueRateLimitedRow(lane);
        qInfo().noquote() << QStringLiteral("[CampaignConcurrent][Partition] Personal rate limit isolated account=%1 "
                                            "queue=%2")
                                 .arg(lane.accountId)
                                 .arg(lane.queueId);
    } else if (outcome.errorClass == QLatin1String("account_auth")) {
        m_delivery.laneExclusions.insert(exclusionKey(lane.queueId, lane.accountId));
        qInfo().noquote() << QStringLiteral("[CampaignConcurrent][Partition] Personal auth failure isolated account=%1 "
                                            "queue=%2")
                                 .arg(lane.accountId)
                                 .arg(lane.queueId);
    } else if (outcome.errorClass == QLatin1String("delivery_unknown")) {
        haltForLane(lane, false, QStringLiteral("نتیجه ارسال حساب شخصی نامشخص است؛ کمپین متوقف شد."));
    }
    releaseLane(lane);
    emit dataChanged();
    emit stateChanged();
}

void CampaignRun::onPersonalDeliveryResult(qlonglong accountId, const QString &requestIdIn, bool success,
                                           const QString &messageId, const QString &error)
{
    const QString requestId = requestIdIn.trimmed();
    if (requestId.isEmpty())
        return;
    DeliveryRunState &d = m_delivery;
    const qint64 laneAccount = d.requestLaneIndex.value(requestId, accountId);
    ConcurrentLane *lane = nullptr;
    if (auto found = d.lanes.find(laneAccount); found != d.lanes.end()) {
        lane = &found.value();
    } else {
        for (auto it = d.lanes.begin(); it != d.lanes.end(); ++it) {
            if (it->awaitingPersonalResult && it->personalRequestId == requestId) {
                lane = &it.value();
                break;
            }
        }
    }
    if (!lane || !lane->awaitingPersonalResult || lane->personalRequestId != requestId) {
        if (ConcurrentLane *settling = settlingLaneFor(requestId, true))
            lane = settling;
    }
    // The sequential pump has no lanes: its row is settled by the poll alone.
    if (!lane) {
        qInfo().noquote() << QStringLiteral("[CampaignConcurrent] Personal ACK received but no matching lane remains "
                                            "request=%1 account=%2")
                                 .arg(requestId)
                                 .arg(accountId);
        return;
    }
    if (!lane->awaitingPersonalResult || lane->personalRequestId != requestId || lane->queueId < 1) {
        qInfo().noquote() << QStringLiteral("[CampaignConcurrent] Ignored stale personal ACK request=%1 queue=%2 "
                                            "account=%3")
                                 .arg(requestId)
                                 .arg(lane->queueId)
                                 .arg(lane->accountId);
        return;
    }
    qInfo().noquote() << QStringLiteral("[CampaignConcurrent] Personal ACK matched request=%1 queue=%2 account=%3 "
                                        "success=%4")
                             .arg(requestId)
                             .arg(lane->queueId)
                             .arg(lane->accountId)
                             .arg(success ? QStringLiteral("1") : QStringLiteral("0"));
    if (success)
        handleConcurrentPersonalOutcome(
            *lane, true, messageId.trimmed().isEmpty() ? personalMessageId(requestId) : messageId.trimmed(), QString(),
            false);
    else
        handleConcurrentPersonalOutcome(
            *lane, false, QString(),
            error.trimmed().isEmpty() ? QStringLiteral("ارسال حساب شخصی ناموفق بود.") : error.trimmed(), false);
    pruneSettledLanes();
}
