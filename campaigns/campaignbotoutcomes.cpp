// The run's handlers of the Bot API client's answers to campaign sends: the one send in
// flight of the sequential pump and the sends of the concurrent lanes. Each answer is matched
// to its send, stored with its attempt and audit row, and then its class decides what happens
// to the route, the account and the campaign. Answers of other callers of the same client
// (the bot pages) are ignored without a word.
#include "campaignrun.h"

#include <QDebug>

namespace {

// Both text paths compare the answered method with this, so an answer to another method leaves the
// waiting send as it was.
const QString kSendMessage = QStringLiteral("sendMessage");
// Route results are recorded here only for accounts of this provider type, and only for text
// sends; the media paths leave the route records alone.
const QString kBotProvider = QStringLiteral("rubika_bot_api");

// The service writes the id of the sent message as a number or as text.
QString messageIdOf(const QJsonObject &data)
{
    // A missing key reads as an undefined value, which ends below as an empty string rather than
    // an error.
    const QJsonValue value = data.value(QStringLiteral("message_id"));
    // The number case has to come first, because toString() on a numeric JSON value gives an empty
    // string. The integer form keeps a large id free of an exponent: 123456789 becomes
    // "123456789".
    if (value.isDouble())
        return QString::number(value.toInteger());
    return value.toString();
}

// Matches the code anywhere in the text and in either case, so "invalid_input: chat_id" counts as
// well as the bare upper-case word.
bool namesInvalidInput(const QString &errorText)
{
    return errorText.toUpper().contains(QLatin1String("INVALID_INPUT"));
}

} // namespace

// ---- shared by the outcome handlers ----

void CampaignRun::haltForOutcome(QTimer &timer, bool stopSafety, qint64 campaignId, const QString &statusText)
{
    // Both flags change before the timer stops, and rearmAfterOutcome reads them, so a halted run
    // isn't started again by an outcome that is still being settled. The caller passes the timer
    // that drives its own kind of send.
    m_running = false;
    m_paused = true;
    timer.stop();
    // Callers pass true when a result couldn't be stored or the database failed, and false for a
    // delivery in doubt or a refused account, where the safety timer keeps running.
    if (stopSafety)
        m_safetyTimer.stop();
    // Without a campaign id there is no row to mark, yet the halt in memory above still holds.
    if (campaignId > 0)
        execSql(QStringLiteral("UPDATE campaigns SET status='paused' WHERE id=?"), {campaignId});
    setStatusText(statusText);
}

// A lane's answer can come after its run has ended or another campaign has become active. Such a
// lane is still settled, but it must not halt or requeue anything for the run now active.
bool CampaignRun::laneRunLive(const ConcurrentLane &lane) const
{
    return m_delivery.concurrentMode && lane.campaignId == m_activeCampaignId;
}

// Does nothing for a lane whose run is no longer live, so a late answer can't pause a different
// campaign.
void CampaignRun::haltForLane(const ConcurrentLane &lane, bool stopSafety, const QString &statusText)
{
    if (laneRunLive(lane))
        haltForOutcome(m_laneTimer, stopSafety, lane.campaignId, statusText);
}

// Searches the settling lanes by request id. A lane waits for one kind of answer at a time: with
// personal set, personalRequestId is compared on lanes awaiting a personal result, otherwise
// requestId on the lanes that aren't. The pointer leads into the container, so it is good only
// until settlingLanes changes.
ConcurrentLane *CampaignRun::settlingLaneFor(const QString &requestId, bool personal)
{
    // An empty id would otherwise match a busy lane that has no request id yet.
    if (requestId.isEmpty())
        return nullptr;
    for (ConcurrentLane &lane : m_delivery.settlingLanes) {
        if (lane.busy && (personal ? lane.awaitingPersonalResult && lane.personalRequestId == requestId
                                   : !lane.awaitingPersonalResult && lane.requestId == requestId))
            return &lane;
    }
    return nullptr;
}

// Call this only after the outcome handler has returned, since the handler works on a reference
// that may lie in this same container.
void CampaignRun::pruneSettledLanes()
{
    m_delivery.settlingLanes.removeIf([](const auto &entry) { return !entry.value().busy; });
}

// With a sender chosen per row, drops both the account and its client so that the next row starts
// without one; a fixed sender stays. Callers that still need the account id must copy it first, as
// settleSequentialBotOutcome does.
void CampaignRun::releaseRowSender()
{
    if (!m_delivery.senderChosenPerRow)
        return;
    m_delivery.senderAccountId = 0;
    setApi(nullptr);
}

// Schedules the next sequential send after the account's minimum delay, unless something during
// settling stopped or paused the run.
void CampaignRun::rearmAfterOutcome()
{
    if (m_running && !m_paused)
        m_pumpTimer.start(accountMinDelayMs(m_delivery.senderAccountId));
}

// Turns a stored failure into a retry by the same account, clearing the endpoint, chat, request id
// and retry time of the old attempt. It has to run after the outcome is stored: the condition on
// 'failed' leaves a row in another state untouched.
void CampaignRun::requeueRateLimitedRow(const ConcurrentLane &lane)
{
    execSql(QStringLiteral("UPDATE campaign_queue SET status='retry',account_id=?,endpoint_id=0,delivery_chat_id='',"
                           "personal_request_id='',next_retry_at='' WHERE id=? AND status='failed'"),
            {lane.accountId, lane.queueId});
}

// Frees a lane together with its index entries. An entry is removed only while it still points at
// this lane's account, so an id that now leads to another lane keeps its entry.
void CampaignRun::releaseLane(ConcurrentLane &lane)
{
    for (const QString &id : {lane.requestId, lane.personalRequestId}) {
        if (!id.isEmpty() && m_delivery.requestLaneIndex.value(id) == lane.accountId)
            m_delivery.requestLaneIndex.remove(id);
    }
    resetLane(lane);
}

// Guards the lane handlers against a second answer for an attempt whose outcome is already
// recorded: nothing is stored or counted again. True means the lane has been reset, so the caller
// must return without using its fields.
bool CampaignRun::dropDuplicateLaneOutcome(ConcurrentLane &lane)
{
    if (!attemptOutcomeState(lane))
        return false;
    qInfo().noquote() << QStringLiteral("[CampaignConcurrent] Duplicate delivery outcome ignored queue=%1 attempt=%2 "
                                        "account=%3")
                             .arg(lane.queueId)
                             .arg(lane.attemptId)
                             .arg(lane.accountId);
    releaseLane(lane);
    return true;
}

// Finds the lane waiting for this answer, first through the index and, when the id isn't indexed,
// among the settling lanes. Null sends the caller on to the check for the sequential send.
ConcurrentLane *CampaignRun::laneForBotAnswer(const QString &requestId)
{
    if (requestId.isEmpty())
        return nullptr;
    if (!m_delivery.requestLaneIndex.contains(requestId))
        return settlingLaneFor(requestId, false);
    const auto found = m_delivery.lanes.find(m_delivery.requestLaneIndex.value(requestId));
    if (found == m_delivery.lanes.end())
        return nullptr;
    ConcurrentLane &lane = found.value();
    // The index alone isn't proof: after a text result couldn't be stored the lane is reset while
    // its entry stays. The lane must still be busy with this very id and not be waiting for a
    // personal result instead.
    if (lane.requestId != requestId || !lane.busy || lane.awaitingPersonalResult)
        return nullptr;
    return &lane;
}

// ---- the sequential send ----

void CampaignRun::onApiResponse(const QString &requestId, const QString &method, bool success, const QJsonObject &data,
                                const QString &raw, const QString &error)
{
    Q_UNUSED(raw)
    if (ConcurrentLane *lane = laneForBotAnswer(requestId)) {
        handleConcurrentTextOutcome(*lane, method, success, data, error);
        // Pruning comes after the handler because the lane it settled may be an element of
        // settlingLanes.
        pruneSettledLanes();
        return;
    }
    // This is a reference, not a copy, so the fields read through d after the next lines show the
    // cleared state.
    const DeliveryRunState &d = m_delivery;
    if (d.personalRequestInFlight || !d.sendInFlight || requestId.isEmpty() || requestId != d.currentRequestId ||
        method != kSendMessage)
        return;
    // Both marks are cleared before settling, so a repeated answer with the same id fails the
    // check above and isn't settled twice.
    m_delivery.sendInFlight = false;
    m_delivery.currentRequestId.clear();
    const QString messageId = messageIdOf(data);
    const QString errorText = error.isEmpty() ? QStringLiteral("خطای نامشخص API") : error;
    const QString chat = d.currentDeliveryChatId.trimmed();
    qInfo().noquote() << QStringLiteral("[CampaignDelivery] provider=%1 account=%2 queue=%3 chat=%4 success=%5 "
                                        "error=%6 message_id=%7")
                             .arg(accountProviderType(d.senderAccountId))
                             .arg(d.senderAccountId)
                             .arg(d.currentQueueId)
                             .arg(chat.isEmpty() ? QStringLiteral("<snapshot>") : chat,
                                  success ? QStringLiteral("true") : QStringLiteral("false"), errorText, messageId);
    settleSequentialBotOutcome(false, success, messageId, errorText);
}

// The last argument has two meanings: the message id on success, the error text on failure. No
// method name comes with it, so the request id alone ties the answer to its send.
void CampaignRun::onFileSentTracked(const QString &requestId, bool success, const QString &messageIdOrError)
{
    if (ConcurrentLane *lane = laneForBotAnswer(requestId)) {
        handleConcurrentMediaOutcome(*lane, success, messageIdOrError);
        pruneSettledLanes();
        return;
    }
    const DeliveryRunState &d = m_delivery;
    if (!d.sendInFlight || d.currentQueueId < 1 || requestId.isEmpty() || requestId != d.currentRequestId)
        return;
    m_delivery.sendInFlight = false;
    m_delivery.currentRequestId.clear();
    // On success this can hold the message id; settling stores the text only when success is
    // false.
    const QString errorText =
        messageIdOrError.trimmed().isEmpty() ? QStringLiteral("ارسال فایل ناموفق بود") : messageIdOrError;
    settleSequentialBotOutcome(true, success, success ? messageIdOrError : QString(), errorText);
}

// Judges the answer, stores the result, and only then lets it affect routes, counters, accounts
// and the run. Branches that return early leave the pump timer unarmed here; those that reach the
// end arm it for the next row.
void CampaignRun::settleSequentialBotOutcome(bool media, bool success, const QString &messageId,
                                             const QString &errorText)
{
    // Copied at the start because releaseRowSender sets the sender account to zero while the steps
    // below still need to know who sent the row.
    const qint64 queueId = m_delivery.currentQueueId;
    const qint64 accountId = m_delivery.senderAccountId;
    const qint64 contactId = m_delivery.currentContactId;
    const QString chatTrimmed = m_delivery.currentDeliveryChatId.trimmed();
    const QString chat = chatTrimmed.isEmpty() ? QStringLiteral("<snapshot>") : chatTrimmed;
    const CampaignOutcomes::Judgement outcome = m_outcomes.judge(success, errorText, queueId, false);
    // Audit action by judged status. A status that isn't listed yields an empty action, so a new
    // status needs an entry in both tables.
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
    const QString action = (media ? mediaActions : textActions).value(outcome.status);
    // A success is filed with its queue id, such as "42"; a retry carries the error followed by
    // ";next_retry_at=" and the planned time; other failures carry the error alone.
    const QString detail = success ? QString::number(queueId)
                           : outcome.status == QLatin1String("retry")
                               ? QStringLiteral("%1;next_retry_at=%2").arg(errorText, outcome.nextRetryAt)
                               : errorText;
    if (!persistOutcome(outcome.status, success ? messageId : QString(), success ? QString() : errorText, action,
                        detail, outcome.nextRetryAt)) {
        // Without a stored result the run can't go on: the steps below, counters included, would
        // rest on an outcome the database doesn't have.
        haltForOutcome(m_pumpTimer, true, m_activeCampaignId,
                       media ? QStringLiteral("ثبت اتمیک نتیجه ارسال فایل ناموفق بود؛ کمپین متوقف شد و وضعیت برای "
                                              "بررسی محفوظ ماند")
                             : QStringLiteral("ثبت اتمیک نتیجه ارسال ناموفق بود؛ کمپین متوقف شد و وضعیت برای "
                                              "بازیابی ایمن باقی ماند"));
        emit dataChanged();
        emit stateChanged();
        return;
    }
    const bool botAccount = accountProviderType(accountId) == kBotProvider;
    if (success) {
        if (!media && botAccount)
            recordRouteSuccess(accountId, contactId, chat);
        // Only a confirmed send counts towards the account's policy, and the count is made before
        // the sender is released.
        updatePolicyCounters(accountId);
        releaseRowSender();
    } else {
        // A refused route is this account's problem with this recipient only: with a sender
        // chosen per row another account gets the row; the campaign goes on.
        if (!media && botAccount && namesInvalidInput(errorText)) {
            // The refusal is recorded before another account is sought. With a fixed sender there
            // is no other account to try, so control falls through to the safety check and the
            // error classes.
            recordRouteFailure(accountId, contactId, chat, errorText);
            if (m_delivery.senderChosenPerRow) {
                if (!requeueForAlternativeRoute(QStringLiteral("Bot API مسیر/مقصد را با INVALID_INPUT رد کرد؛ اتصال "
                                                               "دیگری باید برای همین گیرنده امتحان شود."),
                                                accountId))
                    pauseAfterDeliveryIssue(QStringLiteral("تخصیص مسیر جایگزین پس از INVALID_INPUT ناموفق بود."));
                return;
            }
        }
        // A false result ends the settling here: the views are told, and no next send is
        // scheduled.
        if (!enforceCampaignSafety(m_activeCampaignId, false)) {
            emit dataChanged();
            emit stateChanged();
            return;
        }
        // A local fault while preparing the file isn't tied to the recipient, so the run pauses
        // instead of spending the remaining rows on it.
        if (media && outcome.errorClass == QLatin1String("local_preflight")) {
            pauseAfterDeliveryIssue(
                QStringLiteral("خطای محلی هنگام آماده\u200cسازی رسانه رخ داد؛ پس از ثبت تلاش ناموفق "
                               "کمپین متوقف شد تا همان خطا برای تمام گیرندگان تکرار نشود. %1")
                    .arg(errorText));
            return;
        }
        // Only the account is set aside; control goes on to the end, where the run is armed again.
        if (outcome.errorClass == QLatin1String("rate_limited")) {
            isolateAccountRateLimit(accountId, errorText);
            releaseRowSender();
            setStatusText(QStringLiteral("محدودیت نرخ فقط روی اتصال جاری اعمال شد؛ سایر اتصالات مستقل ادامه "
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
            // Returning here skips the rearming below, so the campaign stays paused with this
            // text.
            haltForOutcome(m_pumpTimer, false, m_activeCampaignId, text);
            emit dataChanged();
            emit stateChanged();
            return;
        }
    }
    // Comes after the class handling, so a rate-limited outcome whose status is retry ends with
    // this text rather than the one set above.
    if (outcome.status == QLatin1String("retry"))
        setStatusText(media ? QStringLiteral("خطای موقت رسانه ثبت شد؛ تلاش مجدد با تأخیر زمان\u200cبندی شد.")
                            : QStringLiteral("خطای موقت API ثبت شد؛ تلاش مجدد با تأخیر زمان\u200cبندی شد."));
    emit dataChanged();
    rearmAfterOutcome();
}

// ---- the lanes ----

void CampaignRun::handleConcurrentTextOutcome(ConcurrentLane &lane, const QString &method, bool success,
                                              const QJsonObject &data, const QString &error)
{
    // Must come first: a duplicate releases the lane, and the checks below would then look at a
    // reset one.
    if (dropDuplicateLaneOutcome(lane))
        return;
    // An answer to another method leaves the lane busy, still waiting for its sendMessage result.
    if (!lane.busy || lane.queueId < 1 || method != kSendMessage)
        return;
    const QString errorText = error.trimmed().isEmpty() ? QStringLiteral("خطای نامشخص API") : error.trimmed();
    settleConcurrentBotOutcome(lane, false, success, messageIdOf(data), errorText);
}

void CampaignRun::handleConcurrentMediaOutcome(ConcurrentLane &lane, bool success, const QString &messageIdOrError)
{
    if (dropDuplicateLaneOutcome(lane))
        return;
    if (!lane.busy || lane.queueId < 1)
        return;
    const QString errorText =
        messageIdOrError.trimmed().isEmpty() ? QStringLiteral("ارسال فایل ناموفق بود") : messageIdOrError.trimmed();
    settleConcurrentBotOutcome(lane, true, success, success ? messageIdOrError : QString(), errorText);
}

// Stores the result, then runs at most one branch by its class, and finally frees the lane. The
// order of the branches matters: a refused route is handled before the general classes. Media
// skips the storage, INVALID_INPUT and account_auth branches, so such a failure is just stored
// unless its status is uncertain.
void CampaignRun::settleConcurrentBotOutcome(ConcurrentLane &lane, bool media, bool success, const QString &messageId,
                                             const QString &errorText)
{
    const CampaignOutcomes::Judgement outcome = m_outcomes.judge(success, errorText, lane.queueId, false);
    QString action;
    // Media has two actions only: uncertain and retry results are filed as
    // media_failed_concurrent, and the stored status tells them apart.
    if (media)
        action = success ? QStringLiteral("media_sent_concurrent") : QStringLiteral("media_failed_concurrent");
    else if (success)
        action = QStringLiteral("message_sent_concurrent");
    else if (outcome.status == QLatin1String("uncertain"))
        action = QStringLiteral("delivery_uncertain_concurrent");
    else if (outcome.status == QLatin1String("retry"))
        action = QStringLiteral("delivery_retry_scheduled_concurrent");
    else
        action = QStringLiteral("delivery_failed_concurrent");
    // A sent file is filed with its message id, a sent text with its queue id.
    const QString detail = !success ? errorText : media ? messageId.trimmed() : QString::number(lane.queueId);
    if (!persistConcurrentOutcome(lane, outcome.status, success ? messageId : QString(),
                                  success ? QString() : errorText, action, detail, outcome.nextRetryAt)) {
        haltForLane(lane, true,
                    media ? QStringLiteral("ثبت نتیجه ارسال رسانه همزمان ناموفق بود؛ کمپین متوقف شد.")
                          : QStringLiteral("ثبت نتیجه ارسال همزمان ناموفق بود؛ کمپین متوقف شد."));
        // Media doesn't return here; it goes on to the common end, where its request id leaves the
        // index and the lane is reset.
        if (!media) {
            // The row stays sending for review; its request id keeps pointing at the lane.
            resetLane(lane);
            return;
        }
    } else if (success) {
        if (!media && lane.providerType == kBotProvider)
            recordRouteSuccess(lane.accountId, lane.contactId, lane.chatId);
        updatePolicyCounters(lane.accountId);
    } else if (!media && outcome.errorClass == QLatin1String("storage_failure")) {
        haltForLane(lane, true,
                    QStringLiteral("خطای پایگاه داده در مسیر ارسال رخ داد؛ کمپین برای حفظ یکپارچگی متوقف شد."));
    } else if (!media && lane.providerType == kBotProvider && namesInvalidInput(errorText)) {
        recordRouteFailure(lane.accountId, lane.contactId, lane.chatId, errorText);
        // The exclusion is for the pair of row and account, so the account stays free to send
        // other rows.
        m_delivery.laneExclusions.insert(exclusionKey(lane.queueId, lane.accountId));
        qInfo().noquote() << QStringLiteral("[CampaignConcurrent][Partition] Bot route failed; queue remains owned "
                                            "account=%1 queue=%2")
                                 .arg(lane.accountId)
                                 .arg(lane.queueId);
    } else if (outcome.errorClass == QLatin1String("rate_limited")) {
        // Applied even when the lane's run is over, because the limit belongs to the account and
        // not to the campaign.
        isolateAccountRateLimit(lane.accountId, errorText);
        // A stopped run's row stays failed: the run sends nothing more.
        if (laneRunLive(lane))
            requeueRateLimitedRow(lane);
        qInfo().noquote() << QStringLiteral("[CampaignConcurrent][Partition] %1 account=%2 queue=%3")
                                 .arg(media ? QStringLiteral("Media rate limit isolated")
                                            : QStringLiteral("Rate limit isolated"))
                                 .arg(lane.accountId)
                                 .arg(lane.queueId);
    } else if (!media && outcome.errorClass == QLatin1String("account_auth")) {
        // Unlike the sequential path, which pauses the campaign on this class, a lane only
        // excludes its account from this row; the other lanes go on.
        m_delivery.laneExclusions.insert(exclusionKey(lane.queueId, lane.accountId));
        qInfo().noquote() << QStringLiteral("[CampaignConcurrent][Partition] Account auth failure isolated account=%1 "
                                            "queue=%2")
                                 .arg(lane.accountId)
                                 .arg(lane.queueId);
    } else if (outcome.status == QLatin1String("uncertain")) {
        // A row in doubt may have been delivered, so the live run is halted rather than risking a
        // second copy.
        haltForLane(lane, false,
                    media ? QStringLiteral("نتیجه ارسال رسانه نامشخص است؛ کمپین متوقف شد.")
                          : QStringLiteral("نتیجه یکی از ارسال\u200cهای همزمان نامشخص است؛ برای جلوگیری از ارسال "
                                           "تکراری کمپین متوقف شد."));
    }
    // The entry is removed while the lane still holds the id, before the reset.
    if (!lane.requestId.isEmpty())
        m_delivery.requestLaneIndex.remove(lane.requestId);
    resetLane(lane);
    emit dataChanged();
    emit stateChanged();
}
