// The run's lane dispatch: what one lane does when the pool tick hands it over. It checks
// that the lane may send now, claims the next row its account owns ('leased'), chooses the
// destination, opens the attempt in one transaction and hands the message to the account's
// Bot API client or the personal outbox. Refusals found after the attempt was opened are
// settled at once through the outcome handlers, so every opened attempt gets an outcome.
#include "botapi/ririrovez.h"
#include "campaignrun.h"
#include "campaignsenders.h"
#include "database/botsupport.h"

#include <QDebug>
#include <QFileInfo>
#include <QSqlQuery>
#include <QUuid>
#include <algorithm>

namespace {

// The provider type that sends through the personal outbox. A lane with another type is treated as
// a Bot API lane in both dispatchLane and leaseNextQueueRow.
const QString kPersonal = QStringLiteral("rubika_user_account");

// Used when a bot lane looks up its destination. The row selection in leaseNextQueueRow spells out
// the same test with the alias e; the two must stay alike, or a row could be selected for an
// endpoint that the lookup then does not find, and be marked failed.
const QString kBotEndpoint = QStringLiteral("status='active' AND remote_chat_id<>'' AND "
                                            "substr(remote_chat_id,1,2) IN ('u0','g0','c0')");

// The match is exact and case-sensitive: "Image" passes, "image" does not. dispatchLane refuses a
// row of another type before its file is handed to the client.
bool acceptedMediaType(const QString &type)
{
    static const QStringList types{QStringLiteral("Image"), QStringLiteral("Video"), QStringLiteral("Music"),
                                   QStringLiteral("Voice"), QStringLiteral("Gif"),   QStringLiteral("File")};
    return types.contains(type);
}

} // namespace

// Sets the earliest time of the lane's next send. dispatchLane calls it just before handing a
// message over, so the wait runs from the hand-over and not from the answer, and a message refused
// by the checks before it costs no wait. An account without a policy, or a failed read, gets no
// delay.
void CampaignRun::paceLane(ConcurrentLane &lane)
{
    int seconds = 0;
    QSqlQuery query(m_frame.db);
    if (BotSql::run(query, QStringLiteral("SELECT min_delay_seconds FROM account_policies WHERE account_id=? LIMIT 1"),
                    {lane.accountId}) &&
        query.next())
        seconds = qBound(0, query.value(0).toInt(), 86'400);
    lane.nextSendAtMs = m_frame.nowMs() + qint64(seconds) * 1000;
    if (seconds > 0)
        qInfo().noquote() << QStringLiteral(
                                 "[CampaignConcurrent][Pacing] account=%1 min_delay=%2s next_send_after_ms=%3")
                                 .arg(lane.accountId)
                                 .arg(seconds)
                                 .arg(lane.nextSendAtMs);
}

// The checks run before the lease, so a lane that may not send returns with no row to give back.
// After the lease the row is either put back as pending or carried into an opened attempt, and
// from then on each way out hands the message over or settles an outcome.
void CampaignRun::dispatchLane(ConcurrentLane &lane)
{
    if (!m_running || m_paused || lane.busy || lane.accountId <= 0)
        return;
    if (!checkAccountPolicy(lane.accountId, lane.campaignId))
        return;
    // A lane may send at exactly nextSendAtMs; only an earlier time holds it back, until a later
    // call.
    if (m_frame.nowMs() < lane.nextSendAtMs)
        return;
    const bool personal = lane.providerType == kPersonal;
    if (personal) {
        if (!m_sendPolicy.personalAccountLive(lane.accountId))
            return;
    } else if (!lane.api || lane.api->botToken().trimmed().isEmpty()) {
        return;
    }
    // From here the row is 'leased' to this account and the lane's fields describe it. False means
    // there is nothing to send now, or that a store failure stopped the search.
    if (!leaseNextQueueRow(lane))
        return;

    // A new id for each attempt. It is stored with the attempt, indexed to the lane and passed to
    // the Bot API client, which ties the later answer to this attempt.
    lane.requestId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString error;
    if (!beginConcurrentAttempt(lane.queueId, lane.contactId, lane.campaignId, lane.accountId, lane.endpointId,
                                lane.chatId, lane.requestId, &lane.attemptId, &error)) {
        // An update that matches no row is not an SQL error and may bring no text, so a general
        // message stands in for it in last_error.
        if (error.isEmpty())
            error = QStringLiteral("ثبت شروع تلاش ارسال ناموفق بود.");
        // A failed start sends nothing, so the row can go back to pending with its claim cleared.
        // The status test leaves the row alone if it is no longer 'leased'. The run is then
        // paused, since the store could not record a start.
        execSql(QStringLiteral("UPDATE campaign_queue SET "
                               "status='pending',account_id=0,endpoint_id=0,delivery_chat_id='',"
                               "last_error=? WHERE id=? AND status='leased'"),
                {error, lane.queueId});
        lane.queueId = 0;
        pauseAfterDeliveryIssue(QStringLiteral("ثبت اتمیک شروع ارسال همزمان ناموفق بود؛ کمپین متوقف شد."));
        return;
    }
    // Set only once the attempt is stored; the test at the top then keeps a further call from
    // leasing a second row for this lane.
    lane.busy = true;
    m_delivery.requestLaneIndex.insert(lane.requestId, lane.accountId);
    // Each settle below is the lane's outcome: the handler stores it and resets the lane, and may
    // end the run with it, so nothing of the lane is touched after it.
    const auto refuse = [this, &lane](const QString &why) {
        // Reports a failed sendMessage with an empty response, so a local refusal takes the same
        // path as a failed text send, including when the row carries media.
        handleConcurrentTextOutcome(lane, QStringLiteral("sendMessage"), false, QJsonObject(), why);
    };

    if (personal) {
        // A personal send is tracked by the outbox's request id instead.
        m_delivery.requestLaneIndex.remove(lane.requestId);
        // The text and media checks stand before the pacing and the outbox call, so a message that
        // cannot go out this way neither delays the lane nor reaches the outbox.
        if (lane.text.trimmed().isEmpty())
            return refuse(QStringLiteral("متن پیام کمپین برای حساب شخصی خالی است؛ درخواست ارسال نشد."));
        if (!lane.mediaType.trimmed().isEmpty())
            return refuse(QStringLiteral("ارسال رسانه با حساب شخصی در اجرای همزمان پشتیبانی نمی\u200cشود."));
        CampaignSenders *senders = m_senders;
        if (!senders)
            return refuse(QStringLiteral("AccountManager برای ارسال حساب شخصی در دسترس نیست."));
        paceLane(lane);
        const QJsonObject answer = senders->sendPersonalText(lane.accountId, lane.chatId, lane.text);
        if (!answer.value(QStringLiteral("ok")).toBool()) {
            const QString why = answer.value(QStringLiteral("error")).toString().trimmed();
            return refuse(why.isEmpty() ? QStringLiteral("آغاز ارسال حساب شخصی ناموفق بود.") : why);
        }
        lane.personalRequestId = answer.value(QStringLiteral("request_id")).toString().trimmed();
        // The outbox accepted the message but gave no id to follow it by. This goes to the
        // personal outcome handler and not through refuse, because the request was not turned
        // down.
        if (lane.personalRequestId.isEmpty())
            return handleConcurrentPersonalOutcome(
                lane, false, QString(), QStringLiteral("Bridge درخواست را پذیرفت اما شناسه پیگیری برنگرداند."), true);
        // The row and its attempt both take the outbox's id, replacing the empty id on the row and
        // the UUID on the attempt. The status tests keep either from being changed after it has
        // left 'sending'.
        execSql(QStringLiteral("UPDATE campaign_queue SET personal_request_id=? WHERE id=? AND campaign_id=? AND "
                               "status='sending'"),
                {lane.personalRequestId, lane.queueId, lane.campaignId});
        execSql(QStringLiteral("UPDATE delivery_attempts SET request_id=? WHERE id=? AND "
                               "queue_id=? AND status='sending'"),
                {lane.personalRequestId, lane.attemptId, lane.queueId});
        // The lane stays busy until the outbox reports. The index now leads from the outbox's id
        // to the account, and the poll timer is started only when idle, since starting a running
        // QTimer begins its interval again.
        lane.awaitingPersonalResult = true;
        lane.busy = true;
        m_delivery.requestLaneIndex.insert(lane.personalRequestId, lane.accountId);
        if (!m_personalPollTimer.isActive())
            m_personalPollTimer.start();
        return;
    }

    // The client was tested before the lease, but the lease and the opening of the attempt lie
    // between. The attempt is now open, so a plain return would leave it without an outcome.
    if (!lane.api)
        return refuse(QStringLiteral("Bot API این اتصال دیگر در دسترس نیست."));
    if (lane.mediaType.isEmpty()) {
        if (lane.text.trimmed().isEmpty())
            return refuse(QStringLiteral("متن پیام کمپین خالی است؛ درخواست ارسال نشد."));
        paceLane(lane);
        lane.api->callApiWithId(QStringLiteral("sendMessage"),
                                {{QStringLiteral("chat_id"), lane.chatId}, {QStringLiteral("text"), lane.text}},
                                lane.requestId);
        return;
    }
    // The path is a snapshot taken from the queue row, so the file may have been moved or deleted
    // since. It is checked here, at the moment of sending, and must be a readable regular file.
    const QFileInfo file(lane.mediaPath);
    if (lane.mediaPath.trimmed().isEmpty() || !file.exists() || !file.isFile() || !file.isReadable() ||
        !acceptedMediaType(lane.mediaType))
        return refuse(QStringLiteral("پیش\u200cبررسی فایل رسانه ناموفق بود؛ فایل قابل استفاده نیست."));
    paceLane(lane);
    // An empty caption falls back to the message text: text "Hello" with no caption sends the file
    // captioned "Hello". When a caption is present, the text is not passed along.
    lane.api->sendFileWithRequestId(lane.chatId, lane.mediaPath, lane.mediaType,
                                    lane.caption.isEmpty() ? lane.text : lane.caption, lane.requestId);
}

// Walks the account's open rows in id order until one can be claimed and has a destination. On the
// way, rows under the frequency cap become 'skipped' and rows without a route become 'failed'.
// True leaves the row 'leased' and the lane filled; false leaves the lane's fields as they were,
// whether the queue gave nothing, a statement failed or the run was paused.
bool CampaignRun::leaseNextQueueRow(ConcurrentLane &lane)
{
    if (lane.accountId < 1 || lane.campaignId < 1)
        return false;
    const bool personal = lane.providerType == kPersonal;
    const QString now = m_frame.now();
    // Keeps out rows with no possible destination before the limit is applied, so they do not use
    // up the candidates. A personal lane needs a chat id on the contact; a bot lane needs an
    // active endpoint of its own account or a contact chat id with one of the three prefixes.
    const QString reach =
        personal ? QStringLiteral("COALESCE(c.chat_id,'')<>''")
                 : QStringLiteral("(EXISTS(SELECT 1 FROM contact_endpoints e WHERE e.contact_id=q.contact_id AND "
                                  "e.account_id=? AND e.status='active' AND e.remote_chat_id<>'' AND "
                                  "substr(e.remote_chat_id,1,2) IN ('u0','g0','c0')) OR "
                                  "substr(trim(COALESCE(c.chat_id,'')),1,2) IN ('u0','g0','c0'))");
    struct Candidate
    {
        qint64 id, contactId;
        QString previousChat, contactChat, text, mediaType, mediaPath, caption;
    };
    // The pending rows and the due retries are read apart, each in id order along the
    // (campaign, owner, status, id) index, and merged: one statement over both statuses would
    // sort every open row of the account on each lease. The first few candidates nearly always
    // hold the row to claim, so they are read first and the rest of the fifty only when needed.
    const auto read = [&](qint64 afterId, int limit, QList<Candidate> *rows) {
        rows->clear();
        for (const bool retry : {false, true}) {
            // The values must follow the order of the question marks once %1 and %2 are filled in.
            // A retry read for a bot lane binds six: campaign, account, afterId, now, account,
            // limit. A pending read for a personal lane binds four: campaign, account, afterId,
            // limit.
            QVariantList values{lane.campaignId, lane.accountId, afterId};
            if (retry)
                values.append(now);
            if (!personal)
                values.append(lane.accountId);
            values.append(limit);
            QSqlQuery candidates(m_frame.db);
            if (!BotSql::run(candidates,
                             QStringLiteral("SELECT "
                                            "q.id,q.contact_id,trim(q.delivery_chat_id),trim(COALESCE(c.chat_id,'')),"
                                            "q.message_snapshot,q.media_type_snapshot,q.media_path_snapshot,"
                                            "q.media_caption_snapshot FROM campaign_queue q JOIN campaign_contacts c "
                                            "ON "
                                            "c.id=q.contact_id WHERE q.campaign_id=? AND q.assigned_account_id=? AND "
                                            "q.id>? AND %1 AND c.suppressed=0 AND EXISTS(SELECT 1 FROM "
                                            "campaign_audience_members am WHERE am.campaign_id=q.campaign_id AND "
                                            "am.contact_id=q.contact_id AND am.enabled=1) AND %2 ORDER BY q.id LIMIT ?")
                                 .arg(retry ? QStringLiteral("q.status='retry' AND (q.next_retry_at='' OR "
                                                             "q.next_retry_at<=?)")
                                            : QStringLiteral("q.status='pending'"),
                                      reach),
                             values))
                return false;
            while (candidates.next())
                rows->append({candidates.value(0).toLongLong(), candidates.value(1).toLongLong(),
                              candidates.value(2).toString(), candidates.value(3).toString(),
                              candidates.value(4).toString(), candidates.value(5).toString(),
                              candidates.value(6).toString(), candidates.value(7).toString()});
            // next() answers false both at the end and on an error. Without this test a broken
            // read would pass for a short page and end the search as if the queue had run out.
            if (BotSql::stepFailed(candidates))
                return false;
        }
        // Each status gives up to limit rows, so the lowest ids of both are surely among them.
        // With limit 4, pending 3, 7, 9, 12 and retry 5, 8 merge to 3, 5, 7, 8; rows 9 and 12 are
        // cut off and read again on the next page, after id 8.
        std::sort(rows->begin(), rows->end(), [](const Candidate &x, const Candidate &y) { return x.id < y.id; });
        if (rows->size() > limit)
            rows->resize(limit);
        return true;
    };
    constexpr int kFirstPage = 4;
    constexpr int kCandidates = 50;
    QList<Candidate> rows;
    qint64 afterId = 0;
    // Two pages at most, of 4 and then 46 rows. The second is read only when no row of a full
    // first page could be claimed.
    for (const int limit : {kFirstPage, kCandidates - kFirstPage}) {
        if (!read(afterId, limit, &rows))
            return false;
        for (const Candidate &row : std::as_const(rows)) {
            // Rows this account has been barred from are passed over without a write, so their
            // status stays as it is.
            if (m_delivery.laneExclusions.contains(exclusionKey(row.id, lane.accountId)))
                continue;
            QString capError;
            // Three answers: true means the contact was messaged too recently, false with an empty
            // capError means the row may go on, and false with a text means the question could not
            // be settled. In the last case the run is paused instead of risking a message inside
            // the cap.
            if (recentlyMessaged(lane.campaignId, row.contactId, &capError)) {
                // The row is closed before the search moves on, so later reads no longer select
                // it. If that write fails the search ends here.
                if (!execSql(QStringLiteral("UPDATE campaign_queue SET "
                                            "status='skipped',last_error=?,next_retry_at='',"
                                            "delivery_chat_id='',account_id=0,endpoint_id=0 WHERE id=? "
                                            "AND status IN "
                                            "('pending','retry')"),
                             {QStringLiteral("گیرنده در بازه Frequency Cap قبلاً پیام دریافت کرده است."), row.id}))
                    return false;
                writeAudit(lane.campaignId, row.contactId, QStringLiteral("recipient_skipped_frequency_cap"),
                           QString::number(row.id));
                continue;
            }
            if (!capError.isEmpty()) {
                pauseAfterDeliveryIssue(capError);
                return false;
            }
            // The claim itself. The status test in the update makes it take effect only on a row
            // that is still open, and changes() must be asked straight after it, before another
            // statement replaces the count. Anything but one changed row means no claim, and the
            // next candidate is tried.
            if (!execSql(QStringLiteral("UPDATE campaign_queue SET status='leased',account_id=?,endpoint_id=0,"
                                        "delivery_chat_id='',personal_request_id='' WHERE id=? AND "
                                        "campaign_id=? AND "
                                        "status IN ('pending','retry')"),
                         {lane.accountId, row.id, lane.campaignId}) ||
                m_frame.changes() != 1)
                continue;

            qint64 endpointId = 0;
            QString destination;
            if (personal) {
                QSqlQuery endpoint(m_frame.db);
                QString endpointChat;
                if (BotSql::run(endpoint,
                                QStringLiteral("SELECT id,remote_chat_id FROM contact_endpoints "
                                               "WHERE contact_id=? AND "
                                               "account_id=? AND status='active' AND "
                                               "remote_chat_id<>'' ORDER BY id DESC "
                                               "LIMIT 1"),
                                {row.contactId, lane.accountId}) &&
                    endpoint.next()) {
                    endpointId = endpoint.value(0).toLongLong();
                    endpointChat = endpoint.value(1).toString().trimmed();
                }
                // The contact's own chat id comes first. Because the selection compares the
                // untrimmed value, a chat id of spaces alone gets this far and is trimmed to
                // empty; only then is the endpoint's chat used.
                destination = !row.contactChat.isEmpty() ? row.contactChat : endpointChat;
            } else {
                QSqlQuery endpoint(m_frame.db);
                if (BotSql::run(endpoint,
                                QStringLiteral("SELECT id,remote_chat_id FROM contact_endpoints "
                                               "WHERE contact_id=? AND "
                                               "account_id=? AND %1 ORDER BY id DESC LIMIT 1")
                                    .arg(kBotEndpoint),
                                {row.contactId, lane.accountId}) &&
                    endpoint.next()) {
                    endpointId = endpoint.value(0).toLongLong();
                    const QString chat = endpoint.value(1).toString().trimmed();
                    // An endpoint whose chat is blocked for this account and contact leaves the
                    // destination empty, which lets the contact's chat id and then the row's
                    // previous one be tried.
                    if (isBotChatId(chat) && !botRouteBlocked(lane.accountId, row.contactId, chat))
                        destination = chat;
                }
                if (destination.isEmpty()) {
                    for (const QString &chat : {row.contactChat, row.previousChat}) {
                        if (isBotChatId(chat) && !botRouteBlocked(lane.accountId, row.contactId, chat)) {
                            destination = chat;
                            // This address did not come from the endpoint found above, so its id
                            // is cleared; otherwise the attempt would be recorded against an
                            // endpoint it did not use.
                            endpointId = 0;
                            break;
                        }
                    }
                }
            }
            // The row is already leased, so it has to be moved out of 'leased' here. The exclusion
            // also keeps this account off the row should it be opened again while the exclusion
            // stands.
            if (destination.isEmpty()) {
                execSql(
                    QStringLiteral("UPDATE campaign_queue SET status='failed',account_id=?,endpoint_id=0,"
                                   "delivery_chat_id='',last_error=?,next_retry_at='' WHERE id=? AND "
                                   "status='leased'"),
                    {lane.accountId, QStringLiteral("برای اتصال اختصاص\u200cیافته مقصد فعالی وجود ندارد."), row.id});
                m_delivery.laneExclusions.insert(exclusionKey(row.id, lane.accountId));
                writeAudit(lane.campaignId, row.contactId, QStringLiteral("recipient_route_unavailable"),
                           QStringLiteral("account=%1;queue=%2;reason=no_active_endpoint_for_assigned_lane")
                               .arg(lane.accountId)
                               .arg(row.id));
                continue;
            }
            // Filled only after the claim and the destination are both certain. The ids of the
            // previous attempt and its requests are cleared, so a late step cannot mistake them
            // for this row's.
            lane.queueId = row.id;
            lane.attemptId = 0;
            lane.contactId = row.contactId;
            lane.endpointId = endpointId;
            lane.chatId = destination;
            lane.text = row.text;
            lane.mediaType = row.mediaType;
            lane.mediaPath = row.mediaPath;
            lane.caption = row.caption;
            lane.requestId.clear();
            lane.personalRequestId.clear();
            return true;
        }
        // A short page means both statuses ran out, so there is nothing after it. Otherwise the
        // next page starts behind the last id kept after the merge.
        if (rows.size() < limit)
            break;
        afterId = rows.last().id;
    }
    return false;
}

// Moves the row from 'leased' to 'sending', stores the attempt and writes the audit row in one
// transaction, so a message is not handed over without a record of its start. On failure the
// caller still finds the row 'leased' and releases it.
bool CampaignRun::beginConcurrentAttempt(qint64 queueId, qint64 contactId, qint64 campaignId, qint64 accountId,
                                         qint64 endpointId, const QString &chatId, const QString &requestId,
                                         qint64 *attemptId, QString *error)
{
    qint64 attempt = 0;
    QString why;
    // Each return goes through here, so the outputs agree with the answer: the attempt id is 0
    // unless the start succeeded. Either pointer may be null.
    const auto answer = [&](bool ok) {
        if (attemptId)
            *attemptId = ok ? attempt : 0;
        if (error)
            *error = why;
        return ok;
    };
    if (!m_frame.isOpen() || queueId <= 0 || contactId <= 0 || campaignId <= 0 || accountId <= 0 ||
        requestId.trimmed().isEmpty() || chatId.trimmed().isEmpty()) {
        why = QStringLiteral("پارامترهای شروع تلاش ارسال معتبر نیستند.");
        return answer(false);
    }
    BotSql::ImmediateTransaction transaction(m_frame.db);
    if (!transaction.begin()) {
        why = transaction.errorText();
        return answer(false);
    }
    QSqlQuery row(m_frame.db);
    // Matching on id, campaign, contact and 'leased' together makes sure the row is still the one
    // this lane claimed; no match means the start is given up. The attempt counter must rise here,
    // before the insert below reads it.
    if (!BotSql::run(row,
                     QStringLiteral("UPDATE campaign_queue SET status='sending',attempts=attempts+1,account_id=?,"
                                    "endpoint_id=?,delivery_chat_id=?,personal_request_id='',last_error='',"
                                    "next_retry_at='' WHERE id=? AND campaign_id=? AND contact_id=? AND "
                                    "status='leased'"),
                     {accountId, endpointId, chatId.trimmed(), queueId, campaignId, contactId}) ||
        row.numRowsAffected() != 1) {
        why = BotSql::errorText(row);
        transaction.rollback();
        return answer(false);
    }
    QSqlQuery insert(m_frame.db);
    // Copies the number, account and chat from the row just updated, so the attempt cannot
    // disagree with it. A row with attempts 2 was raised to 3 above and gives attempt_no 3. The
    // insert must add exactly one row.
    if (!BotSql::run(insert,
                     QStringLiteral("INSERT INTO delivery_attempts(queue_id,attempt_no,account_id,endpoint_id,"
                                    "chat_id_snapshot,status,request_id,started_at) SELECT id,attempts,account_id,?,"
                                    "delivery_chat_id,'sending',?,? FROM campaign_queue WHERE id=? AND campaign_id=? "
                                    "AND "
                                    "status='sending'"),
                     {endpointId, requestId, m_frame.now(), queueId, campaignId}) ||
        insert.numRowsAffected() != 1) {
        why = BotSql::errorText(insert);
        transaction.rollback();
        return answer(false);
    }
    attempt = insert.lastInsertId().toLongLong();
    if (attempt <= 0) {
        why = QStringLiteral("شناسه تلاش معتبر نبود.");
        transaction.rollback();
        return answer(false);
    }
    // The audit row belongs to the same transaction: if it cannot be written, the counter, the
    // status and the attempt are rolled back with it.
    if (!writeAudit(campaignId, contactId, QStringLiteral("delivery_attempt_started"),
                    QStringLiteral("queue_id=%1;attempt_id=%2;account_id=%3;request_id=%4;concurrent=1")
                        .arg(queueId)
                        .arg(attempt)
                        .arg(accountId)
                        .arg(requestId))) {
        why = QStringLiteral("ثبت حسابرسی شروع تلاش ناموفق بود.");
        transaction.rollback();
        attempt = 0;
        return answer(false);
    }
    if (!transaction.commit()) {
        why = transaction.errorText();
        attempt = 0;
        return answer(false);
    }
    return answer(true);
}
