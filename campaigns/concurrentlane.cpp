// A lane's turn (gate, own wait, lease, attempt, send request) with its pacing, and the
// outcome of its send, bot or personal.
#include "concurrentlane.h"

#include "botapi/ririrovez.h"
#include "campaignaudit.h"
#include "campaigncontext.h"
#include "campaigndeliverystate.h"
#include "campaignoutcomes.h"
#include "campaignroutes.h"
#include "campaignrunstate.h"
#include "campaignsenders.h"
#include "campaignsendpolicy.h"
#include "database/botsupport.h"
#include "database/statementrows.h"

#include <QDebug>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QStringBuilder>
#include <QUuid>
#include <algorithm>
#include <optional>
#include <sqlite3.h>

namespace {

// The two values providerType is compared with. claim and send treat a lane that is not personal
// as a bot lane.
const QString kConcurrentBot = QStringLiteral("rubika_bot_api");
const QString kConcurrentPersonal = QStringLiteral("rubika_user_account");

// A condition on contact_endpoints without a table alias. It belongs inside a subquery whose
// innermost table is contact_endpoints, as in botDestination, where the unqualified names resolve
// to that table and not to the outer join.
const QString kBotEndpoint = QStringLiteral("status='active' AND remote_chat_id<>'' AND %1")
                                 .arg(CampaignSendPolicy::botChatSql(QStringLiteral("remote_chat_id")));

// A lane's read of its next due rows: the pending rows and the due retries, each read in id
// order along the (campaign, owner, status, id) index up to the limit, side by side in one
// statement (one statement over both statuses would sort every open row of the account on each
// lease). Made once for each kind of lane, as the lanes read them at every tick.
const QString &candidateSql(bool personal)
{
    static const auto make = [](bool personal) {
        // Limits the read to rows the account has a chance of reaching. The bot form accepts an
        // active endpoint of this account or a usable chat id on the contact, and so has one more
        // placeholder, for the account id, than the personal form; readCandidates binds it only
        // for bots.
        const QString reach =
            personal ? CampaignSendPolicy::personalChatSql(QStringLiteral("COALESCE(c.chat_id,'')"))
                     : QStringLiteral("(EXISTS(SELECT 1 FROM contact_endpoints e WHERE e.contact_id=q.contact_id AND "
                                      "e.account_id=? AND e.status='active' AND e.remote_chat_id<>'' AND %1) OR %2)")
                           .arg(CampaignSendPolicy::botChatSql(QStringLiteral("e.remote_chat_id")),
                                CampaignSendPolicy::botChatSql(QStringLiteral("COALESCE(c.chat_id,'')")));
        // One half of the read. Its placeholders come in the order campaign, account, lower id
        // bound, retry time (retry half only), account again (bot only) and limit, which
        // readCandidates must follow. The columns are read there by position, so a change in their
        // order has to be made in both places. The outer SELECT is needed because SQLite takes no
        // ORDER BY or LIMIT directly inside an arm of a UNION.
        const auto part = [&reach](const QString &status) {
            return QStringLiteral("SELECT * FROM (SELECT "
                                  "q.id,q.contact_id,trim(q.delivery_chat_id),trim(COALESCE(c.chat_id,'')),"
                                  "q.message_snapshot,q.media_type_snapshot,q.media_path_snapshot,"
                                  "q.media_caption_snapshot FROM campaign_queue q JOIN campaign_contacts c "
                                  "ON "
                                  "c.id=q.contact_id WHERE q.campaign_id=? AND q.assigned_account_id=? AND "
                                  "q.id>? AND %1 AND c.suppressed=0 AND EXISTS(SELECT 1 FROM "
                                  "campaign_audience_members am WHERE am.campaign_id=q.campaign_id AND "
                                  "am.contact_id=q.contact_id AND am.enabled=1) AND %2 ORDER BY q.id LIMIT ?)")
                .arg(status, reach);
        };
        // A row has one status, so the two halves cannot return the same row and UNION ALL needs
        // no duplicate check. A retry row with an empty next_retry_at is due at once, which
        // requeueRateLimitedRow relies on.
        return part(QStringLiteral("q.status='pending'")) + QStringLiteral(" UNION ALL ") +
               part(QStringLiteral("q.status='retry' AND (q.next_retry_at='' OR q.next_retry_at<=?)"));
    };
    static const QString statements[2] = {make(false), make(true)};
    return statements[personal ? 1 : 0];
}

} // namespace

// Clears what belongs to one message. The account, campaign, provider and nextSendAtMs are left
// alone, so the lane stays tied to its account and the wait set by pace still holds for the next
// message.
void ConcurrentLane::reset()
{
    busy = false;
    awaitingPersonalResult = false;
    queueId = 0;
    attemptId = 0;
    contactId = 0;
    endpointId = 0;
    requestId.clear();
    personalRequestId.clear();
    chatId.clear();
    text.clear();
    mediaType.clear();
    mediaPath.clear();
    caption.clear();
}

void resetLane(ConcurrentLane &lane)
{
    lane.reset();
}

// One turn of the lane. None means there is nothing to do now and the turn simply ends; Failed
// means a row was found but its attempt could not be stored, and failClaim then puts the row back
// and pauses the run.
void ConcurrentLane::dispatchLane(LaneParts &parts)
{
    QString error;
    switch (claim(parts, &error)) {
    case Claim::Claimed:
        send(parts);
        break;
    case Claim::Failed:
        failClaim(parts, error);
        break;
    case Claim::None:
        break;
    }
}

// Sets the earliest time of the lane's next send, using the delay already gathered in
// claimedDelays when the account is there and asking the send policy otherwise. With the clock at
// 100000 ms and a delay of 5000 ms, nextSendAtMs becomes 105000 and claim returns None until the
// clock reaches that value.
void ConcurrentLane::pace(LaneParts &parts)
{
    const auto known = parts.claimedDelays.constFind(accountId);
    const qint64 delayMs = known != parts.claimedDelays.constEnd()
                               ? known.value()
                               : parts.sendPolicy.accountMinDelayMs(accountId, parts.state.pacingMs());
    nextSendAtMs = parts.context.nowMs() + delayMs;
    if (delayMs > 0)
        qInfo().noquote() << QStringLiteral(
                                 "[CampaignConcurrent][Pacing] account=%1 min_delay=%2s next_send_after_ms=%3")
                                 .arg(accountId)
                                 .arg(delayMs / 1000)
                                 .arg(nextSendAtMs);
}

// Takes the next row and records the start of its attempt. After Claimed the row is stored as
// sending, attemptId and requestId are set and the lane is busy, which is the state send expects.
// The gates come before the lease, so a lane held back by one of them takes no row.
ConcurrentLane::Claim ConcurrentLane::claim(LaneParts &parts, QString *error)
{
    if (!parts.state.running() || parts.state.paused() || busy || accountId <= 0)
        return Claim::None;
    if (!parts.sendPolicy.checkAccountPolicy(accountId, campaignId).allowed)
        return Claim::None;
    if (parts.context.nowMs() < nextSendAtMs)
        return Claim::None;
    // A personal lane needs its account live, and a bot lane needs an api object with a token that
    // is not blank. Testing this before the lease keeps a disconnected account from using up an
    // attempt.
    if (providerType == kConcurrentPersonal) {
        if (!parts.sendPolicy.personalAccountLive(accountId))
            return Claim::None;
    } else if (!api || api->botToken().trimmed().isEmpty()) {
        return Claim::None;
    }
    if (!leaseNextQueueRow(parts))
        return Claim::None;

    // The id is made before the attempt because it is stored with it, and later it is the key by
    // which an answer finds its way back to this lane.
    requestId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    error->clear();
    if (!beginConcurrentAttempt(parts, queueId, contactId, campaignId, accountId, endpointId, chatId, requestId,
                                &attemptId, error))
        return Claim::Failed;
    // Set only once the attempt is stored. From here further claims return None until an outcome
    // resets the lane.
    busy = true;
    parts.lanes.requestLaneIndex.insert(requestId, accountId);
    return Claim::Claimed;
}

// Puts the row back to pending and pauses the run. The status condition leaves a row alone that is
// already sending or settled. The error is taken by value so that an empty one, as when the row's
// update matched nothing, can be replaced by a general text.
void ConcurrentLane::failClaim(LaneParts &parts, QString error)
{
    if (error.isEmpty())
        error = QStringLiteral("ثبت شروع تلاش ارسال ناموفق بود.");
    // A row the tick's transaction took without a lease is due again once its step is undone.
    parts.context.exec(QStringLiteral("UPDATE campaign_queue SET "
                                      "status='pending',account_id=0,endpoint_id=0,delivery_chat_id='',"
                                      "last_error=? WHERE id=? AND status IN ('leased','pending','retry')"),
                       {error, queueId});
    queueId = 0;
    requestId.clear();
    parts.state.pauseAfterDeliveryIssue(QStringLiteral("ثبت اتمیک شروع ارسال همزمان ناموفق بود؛ کمپین متوقف شد."));
}

// Hands the claimed message to the personal outbox or to the bot API. The attempt is already
// stored at this point, so even a refusal made here goes through the outcome handler; otherwise
// the row would stay in sending and the lane busy.
void ConcurrentLane::send(LaneParts &parts)
{
    const bool personal = providerType == kConcurrentPersonal;
    // Each settle below is the lane's outcome: the handler stores it and resets the lane, and may
    // end the run with it, so nothing of the lane is touched after it.
    const auto refuse = [this, &parts](const QString &why) {
        handleConcurrentTextOutcome(parts, QStringLiteral("sendMessage"), false, QJsonObject(), why);
    };

    if (personal) {
        // A personal send is tracked by the outbox's request id instead.
        parts.lanes.requestLaneIndex.remove(requestId);
        if (text.trimmed().isEmpty())
            return refuse(QStringLiteral("متن پیام کمپین برای حساب شخصی خالی است؛ درخواست ارسال نشد."));
        if (!mediaType.trimmed().isEmpty())
            return refuse(QStringLiteral("ارسال رسانه با حساب شخصی در اجرای همزمان پشتیبانی نمی\u200cشود."));
        CampaignSenders *senders = parts.state.senders();
        if (!senders)
            return refuse(QStringLiteral("AccountManager برای ارسال حساب شخصی در دسترس نیست."));
        // Placed after the local checks and before the request: a message refused for its content
        // costs no waiting time, while a request the outbox turns down still counts for the
        // spacing.
        pace(parts);
        const QJsonObject answer = senders->sendPersonalText(accountId, chatId, text);
        if (!answer.value(QStringLiteral("ok")).toBool()) {
            const QString why = answer.value(QStringLiteral("error")).toString().trimmed();
            return refuse(why.isEmpty() ? QStringLiteral("آغاز ارسال حساب شخصی ناموفق بود.") : why);
        }
        personalRequestId = answer.value(QStringLiteral("request_id")).toString().trimmed();
        // The request was accepted, so the message may still go out. It is therefore settled as
        // uncertain and not as a plain failure.
        if (personalRequestId.isEmpty())
            return handleConcurrentPersonalOutcome(
                parts, false, QString(), QStringLiteral("Bridge درخواست را پذیرفت اما شناسه پیگیری برنگرداند."), true);
        // From here the outbox's id identifies the send, so it is written to the row and it
        // replaces, on the attempt, the id made in claim. The status conditions keep a row or
        // attempt that has already been settled unchanged.
        parts.context.exec(
            QStringLiteral("UPDATE campaign_queue SET personal_request_id=? WHERE id=? AND campaign_id=? AND "
                           "status='sending'"),
            {personalRequestId, queueId, campaignId});
        parts.context.exec(QStringLiteral("UPDATE delivery_attempts SET request_id=? WHERE id=? AND "
                                          "queue_id=? AND status='sending'"),
                           {personalRequestId, attemptId, queueId});
        // The lane stays busy without a result. It is settled later, when pollPersonalResult sees
        // a status other than pending.
        awaitingPersonalResult = true;
        busy = true;
        parts.lanes.requestLaneIndex.insert(personalRequestId, accountId);
        parts.personalResultAwaited();
        return;
    }

    if (!api)
        return refuse(QStringLiteral("Bot API این اتصال دیگر در دسترس نیست."));
    // An empty media type means a text message. The request id goes along with the call, so that
    // the answer can be matched to this lane through requestLaneIndex.
    if (mediaType.isEmpty()) {
        if (text.trimmed().isEmpty())
            return refuse(QStringLiteral("متن پیام کمپین خالی است؛ درخواست ارسال نشد."));
        pace(parts);
        api->callApiWithId(QStringLiteral("sendMessage"),
                           {{QStringLiteral("chat_id"), chatId}, {QStringLiteral("text"), text}}, requestId);
        return;
    }
    // The file is looked at again at the moment of sending, as it may have been moved or deleted
    // since the row was queued. A failed check settles the attempt without a request and without
    // pacing.
    const QFileInfo file(mediaPath);
    if (mediaPath.trimmed().isEmpty() || !file.exists() || !file.isFile() || !file.isReadable() ||
        !CampaignSend::acceptedMediaType(mediaType))
        return refuse(QStringLiteral("پیش\u200cبررسی فایل رسانه ناموفق بود؛ فایل قابل استفاده نیست."));
    pace(parts);
    // The message text serves as the caption when the row has none of its own.
    api->sendFileWithRequestId(chatId, mediaPath, mediaType, caption.isEmpty() ? text : caption, requestId);
}

// Fills rows with at most limit due rows whose id is above afterId, lowest id first. True with an
// empty list means nothing is due; false means the read itself failed, and the caller then ends
// its search.
bool ConcurrentLane::readCandidates(LaneParts &parts, qint64 afterId, int limit, QList<Candidate> *rows) const
{
    // The pending rows and the due retries are read side by side, each in id order, and merged.
    rows->clear();
    const bool personal = providerType == kConcurrentPersonal;
    const QString now = parts.context.now();
    QVariantList values;
    // Builds the values in the order in which candidateSql places its question marks, pending half
    // first. A bot lane binds 5 + 6 = 11 values and a personal lane 4 + 5 = 9.
    for (const bool retry : {false, true}) {
        values << campaignId << accountId << afterId;
        if (retry)
            values.append(now);
        if (!personal)
            values.append(accountId);
        values.append(limit);
    }
    // Stepped on SQLite's own handle, without a QVariant per value.
    sqlite3_stmt *candidates = parts.context.kept.handle(parts.context.db, candidateSql(personal));
    if (!candidates)
        return false;
    // SQLite numbers its parameters from 1.
    int index = 1;
    for (const QVariant &value : std::as_const(values))
        StatementRows::bind(candidates, index++, value);
    const StatementRow row(candidates);
    int code = SQLITE_ROW;
    while ((code = sqlite3_step(candidates)) == SQLITE_ROW)
        rows->append(
            {row.whole(0), row.whole(1), row.text(2), row.text(3), row.text(4), row.text(5), row.text(6), row.text(7)});
    // The statement is kept for the next tick, so it is reset on failure as well as on success.
    // Without the reset it could hold its read open, and without clearing it would keep the old
    // values bound.
    sqlite3_reset(candidates);
    sqlite3_clear_bindings(candidates);
    if (code != SQLITE_DONE)
        return false;
    // Each half brings its own lowest ids, up to twice the limit together, so sorting and cutting
    // gives exactly the lowest due ids. With a limit of 2, pending rows 3 and 9 and retries 4 and
    // 5 give 3 and 4. No due row of this read is left out below the last id returned, which lets
    // the caller continue from that id.
    std::sort(rows->begin(), rows->end(), [](const Candidate &x, const Candidate &y) { return x.id < y.id; });
    if (rows->size() > limit)
        rows->resize(limit);
    return true;
}

// Checks the frequency cap for the row's contact. Skipped means the row was closed and the search
// can go on, and Free means it may be leased. A check that fails is not taken as Free: it pauses
// the run and returns Failed, because sending without an answer could break the cap.
ConcurrentLane::Capped ConcurrentLane::skipCappedRow(LaneParts &parts, const Candidate &row) const
{
    const Result<bool> capped = parts.sendPolicy.recentlyMessaged(campaignId, row.contactId);
    if (capped.value()) {
        if (!parts.context.exec(QStringLiteral("UPDATE campaign_queue SET "
                                               "status='skipped',last_error=?,next_retry_at='',"
                                               "delivery_chat_id='',account_id=0,endpoint_id=0 WHERE id=? "
                                               "AND status IN "
                                               "('pending','retry')"),
                                {QStringLiteral("گیرنده در بازه Frequency Cap قبلاً پیام دریافت کرده است."), row.id}))
            return Capped::Failed;
        CampaignAudit::write(parts.context, campaignId, row.contactId,
                             QStringLiteral("recipient_skipped_frequency_cap"), QString::number(row.id));
        return Capped::Skipped;
    }
    if (!capped.ok()) {
        parts.state.pauseAfterDeliveryIssue(capped.error());
        return Capped::Failed;
    }
    return Capped::Free;
}

// Takes the row for this account. The update applies only while the row is still pending or retry,
// so of two takers just one changes it; the other sees 0 changed rows, gets false and moves on to
// its next candidate.
bool ConcurrentLane::leaseRow(LaneParts &parts, qint64 rowId) const
{
    // Inside the tick's transaction nothing else can take the row before its attempt, written
    // in the same transaction: it goes from due to sending in one step.
    if (parts.tickTransaction)
        return true;
    int leased = 0;
    return parts.context.execKept(QStringLiteral("UPDATE campaign_queue SET status='leased',account_id=?,endpoint_id=0,"
                                                 "delivery_chat_id='',personal_request_id='' WHERE id=? AND "
                                                 "campaign_id=? AND "
                                                 "status IN ('pending','retry')"),
                                  {accountId, rowId, campaignId}, &leased) &&
           leased == 1;
}

// The contact's own chat id comes first and the newest active endpoint of the account second. The
// endpoint id is reported whenever one was found, even if the contact's chat id is the one used;
// without one, the caller's 0 stays. An empty result means there is nowhere to send.
QString ConcurrentLane::personalDestination(LaneParts &parts, const Candidate &row, qint64 *endpoint) const
{
    QString endpointChat;
    QSqlQuery *read = parts.context.runKept(QStringLiteral("SELECT id,remote_chat_id FROM contact_endpoints "
                                                           "WHERE contact_id=? AND "
                                                           "account_id=? AND status='active' AND "
                                                           "remote_chat_id<>'' ORDER BY id DESC "
                                                           "LIMIT 1"),
                                            {row.contactId, accountId});
    if (read && read->next()) {
        *endpoint = read->value(0).toLongLong();
        endpointChat = read->value(1).toString().trimmed();
    }
    // Ends the kept query's read now, as it would otherwise stay open until its next use.
    if (read)
        read->finish();
    return !row.contactChat.isEmpty() ? row.contactChat : endpointChat;
}

// Tries the account's endpoint, then the contact's chat id, then the chat the row used earlier,
// and returns the first that is a bot chat id and not blocked. An empty result makes the caller
// fail the row.
QString ConcurrentLane::botDestination(LaneParts &parts, const Candidate &row, qint64 *endpoint) const
{
    // The newest usable endpoint of the account and its routes to the contact that are out of
    // use (none, most often: then no list is made), in one read stepped on SQLite's own handle;
    // a failed read finds neither. The endpoint is joined by the id its subquery finds: joined
    // as a subquery of its own, it was copied into a table at every read.
    static const QString routes =
        QStringLiteral("SELECT e.id,e.remote_chat_id,(SELECT CASE WHEN COUNT(*)>0 THEN "
                       "json_group_array(json_array(r.chat_id,r.blocked_until)) END FROM bot_route_registry r "
                       "WHERE r.account_id=? AND r.contact_id=? AND r.status='unavailable') FROM (SELECT 1) LEFT "
                       "JOIN contact_endpoints e ON e.id=(SELECT id FROM contact_endpoints WHERE contact_id=? AND "
                       "account_id=? AND %1 ORDER BY id DESC LIMIT 1)")
            .arg(kBotEndpoint);
    QString endpointChat;
    QJsonArray unavailable;
    if (sqlite3_stmt *read = parts.context.kept.handle(parts.context.db, routes)) {
        int index = 1;
        // The first two values belong to the subquery on the route registry, the last two to the
        // one on endpoints, which names the contact before the account.
        for (const qint64 value : {accountId, row.contactId, row.contactId, accountId})
            sqlite3_bind_int64(read, index++, value);
        // The query starts from a single constant row and uses a LEFT JOIN, so it gives a row even
        // when the account has no endpoint for this contact. The blocked routes are still needed
        // then, to judge the other chat ids.
        if (sqlite3_step(read) == SQLITE_ROW) {
            const StatementRow found(read);
            *endpoint = found.integer(0);
            endpointChat = found.text(1).trimmed();
            if (found.type(2) != SQLITE_NULL)
                unavailable = QJsonDocument::fromJson(found.utf8(2).toByteArray()).array();
        }
        sqlite3_reset(read);
        sqlite3_clear_bindings(read);
    }
    const qint64 nowMs = parts.context.nowMs();
    // Each stored route is a pair of chat id and blocked-until value. Being listed as unavailable
    // is not enough to rule a chat out: the block must also still hold at nowMs, which is read
    // once so that the candidates are judged at the same moment.
    const auto usable = [&](const QString &chat) {
        if (!CampaignSendPolicy::isBotChatId(chat))
            return false;
        const QString trimmed = chat.trimmed();
        for (const QJsonValue &route : std::as_const(unavailable)) {
            const QJsonArray stored = route.toArray();
            if (stored.at(0).toString() == trimmed &&
                CampaignRoutes::blockedAt(QStringLiteral("unavailable"), stored.at(1).toString(), nowMs))
                return false;
        }
        return true;
    };
    if (usable(endpointChat))
        return endpointChat;
    // The contact's own chat id, then the row's earlier one, without an endpoint.
    *endpoint = 0;
    for (const QString &chat : {row.contactChat, row.previousChat}) {
        if (usable(chat))
            return chat;
    }
    return {};
}

// Closes a row for which no destination was found. The expected status depends on how leaseRow
// took it: inside the tick's transaction the row was never marked leased and is still pending or
// retry, so a test for leased alone would match nothing there.
void ConcurrentLane::failUnroutableRow(LaneParts &parts, const Candidate &row) const
{
    parts.context.exec(
        QStringLiteral("UPDATE campaign_queue SET status='failed',account_id=?,endpoint_id=0,"
                       "delivery_chat_id='',last_error=?,next_retry_at='' WHERE id=? AND "
                       "status IN %1")
            .arg(parts.tickTransaction ? QStringLiteral("('pending','retry')") : QStringLiteral("('leased')")),
        {accountId, QStringLiteral("برای اتصال اختصاص\u200cیافته مقصد فعالی وجود ندارد."), row.id});
    // The key joins row and account, so the exclusion holds back this lane only for this row.
    parts.lanes.laneExclusions.insert(exclusionKey(row.id, accountId));
    CampaignAudit::write(
        parts.context, campaignId, row.contactId, QStringLiteral("recipient_route_unavailable"),
        QStringLiteral("account=%1;queue=%2;reason=no_active_endpoint_for_assigned_lane").arg(accountId).arg(row.id));
}

// Copies the row into the lane, because the list of candidates is gone by the time an answer
// arrives. The attempt and request ids start empty and are filled in by claim; the lane is not
// busy yet.
void ConcurrentLane::holdRow(const Candidate &row, qint64 endpoint, const QString &destination)
{
    queueId = row.id;
    attemptId = 0;
    contactId = row.contactId;
    endpointId = endpoint;
    chatId = destination;
    text = row.text;
    mediaType = row.mediaType;
    mediaPath = row.mediaPath;
    caption = row.caption;
    requestId.clear();
    personalRequestId.clear();
}

// Walks the due rows in id order until one can be sent. Rows that are excluded, capped, taken by
// another or without a destination are passed over; a failed read or cap check ends the search. On
// true the lane holds the row and its destination, but no attempt exists yet.
bool ConcurrentLane::leaseNextQueueRow(LaneParts &parts)
{
    if (accountId < 1 || campaignId < 1)
        return false;
    // The first candidate is nearly always the row to claim, so it is read first and the rest
    // of the fifty only when needed.
    constexpr int kFirstPage = 1;
    constexpr int kCandidates = 50;
    QList<Candidate> rows;
    qint64 afterId = 0;
    // The passes read 1 and then up to 49 rows, so one call looks at 50 at most. If the first read
    // gives row 12 and it is excluded, the second starts above 12.
    for (const int limit : {kFirstPage, kCandidates - kFirstPage}) {
        if (!readCandidates(parts, afterId, limit, &rows))
            return false;
        for (const Candidate &row : std::as_const(rows)) {
            if (parts.lanes.laneExclusions.contains(exclusionKey(row.id, accountId)))
                continue;
            const Capped capped = skipCappedRow(parts, row);
            if (capped == Capped::Failed)
                return false;
            // A row that was closed by the cap or lost to another taker is no reason to stop; the
            // next candidate may still be free.
            if (capped == Capped::Skipped || !leaseRow(parts, row.id))
                continue;
            qint64 endpoint = 0;
            const QString destination = providerType == kConcurrentPersonal ? personalDestination(parts, row, &endpoint)
                                                                            : botDestination(parts, row, &endpoint);
            if (destination.isEmpty()) {
                failUnroutableRow(parts, row);
                continue;
            }
            holdRow(row, endpoint, destination);
            return true;
        }
        // A page that is not full means no due rows are left beyond it. This also catches the
        // empty page, for which rows.last() below would not be valid.
        if (rows.size() < limit)
            break;
        afterId = rows.last().id;
    }
    return false;
}

// Stores the start of a send as one unit: the row goes to sending, an attempt is inserted and an
// audit entry is written. If a step fails, none of them may remain, since an attempt without a
// sending row, or the reverse, could not be settled later. The parameters hide the lane's fields
// of the same names.
bool ConcurrentLane::beginConcurrentAttempt(LaneParts &parts, qint64 queueId, qint64 contactId, qint64 campaignId,
                                            qint64 accountId, qint64 endpointId, const QString &chatId,
                                            const QString &requestId, qint64 *attemptId, QString *error)
{
    qint64 attempt = 0;
    QString why;
    // Every exit goes through here, so the outputs are set on each path: the new attempt's id on
    // success, 0 otherwise, together with the reason.
    const auto answer = [&](bool ok) {
        if (attemptId)
            *attemptId = ok ? attempt : 0;
        if (error)
            *error = why;
        return ok;
    };
    if (!parts.context.isOpen() || queueId <= 0 || contactId <= 0 || campaignId <= 0 || accountId <= 0 ||
        requestId.trimmed().isEmpty() || chatId.trimmed().isEmpty()) {
        why = QStringLiteral("پارامترهای شروع تلاش ارسال معتبر نیستند.");
        return answer(false);
    }
    // Inside the tick's transaction a failed step undoes the whole tick (CampaignLanes::
    // dispatchDueLanes), so the attempt needs no savepoint of its own: a savepoint made every
    // page the attempt wrote be copied aside first.
    std::optional<BotSql::ImmediateTransaction> transaction;
    if (!parts.tickTransaction) {
        transaction.emplace(parts.context.db);
        if (!transaction->begin()) {
            why = transaction->errorText();
            return answer(false);
        }
    }
    // Does nothing inside the tick's transaction, where the false result has to lead the caller to
    // undo the work.
    const auto undo = [&transaction] {
        if (transaction)
            transaction->rollback();
    };
    // The row is leased, or due when the tick's transaction took it without a lease (the
    // statuses as ORs: an IN list of three is made into a table at every run).
    static const QString toSending[2] = {
        QStringLiteral("UPDATE campaign_queue SET status='sending',attempts=attempts+1,account_id=?,"
                       "endpoint_id=?,delivery_chat_id=?,personal_request_id='',last_error='',"
                       "next_retry_at='' WHERE id=? AND campaign_id=? AND contact_id=? AND "
                       "status='leased'"),
        QStringLiteral("UPDATE campaign_queue SET status='sending',attempts=attempts+1,account_id=?,"
                       "endpoint_id=?,delivery_chat_id=?,personal_request_id='',last_error='',"
                       "next_retry_at='' WHERE id=? AND campaign_id=? AND contact_id=? AND "
                       "(status='leased' OR status='pending' OR status='retry')")};
    int changed = 0;
    // Exactly one row must change. None changes when the row has meanwhile left the expected
    // status or belongs to another campaign or contact; no request may be sent for it then.
    if (!parts.context.execKept(toSending[parts.tickTransaction ? 1 : 0],
                                {accountId, endpointId, chatId.trimmed(), queueId, campaignId, contactId}, &changed,
                                nullptr, &why) ||
        changed != 1) {
        undo();
        return answer(false);
    }
    // Must follow the update, because it copies the attempt number and chat id from the row just
    // changed. A row that had 2 attempts now says 3, and the new attempt gets number 3.
    if (!parts.context.execKept(
            QStringLiteral("INSERT INTO delivery_attempts(queue_id,attempt_no,account_id,endpoint_id,"
                           "chat_id_snapshot,status,request_id,started_at) SELECT id,attempts,account_id,?,"
                           "delivery_chat_id,'sending',?,? FROM campaign_queue WHERE id=? AND campaign_id=? "
                           "AND "
                           "status='sending'"),
            {endpointId, requestId, parts.context.now(), queueId, campaignId}, &changed, &attempt, &why) ||
        changed != 1) {
        undo();
        return answer(false);
    }
    if (attempt <= 0) {
        why = QStringLiteral("شناسه تلاش معتبر نبود.");
        undo();
        return answer(false);
    }
    // Put together in one allocation: four arg() calls, each scanning and copying the text again,
    // cost as much as a statement of the tick.
    const QString detail = QLatin1String("queue_id=") % QString::number(queueId) % QLatin1String(";attempt_id=") %
                           QString::number(attempt) % QLatin1String(";account_id=") % QString::number(accountId) %
                           QLatin1String(";request_id=") % requestId % QLatin1String(";concurrent=1");
    // The audit entry is part of the unit: if it cannot be written, the attempt is undone and
    // nothing is sent.
    if (!CampaignAudit::write(parts.context, campaignId, contactId, QStringLiteral("delivery_attempt_started"),
                              detail)) {
        why = QStringLiteral("ثبت حسابرسی شروع تلاش ناموفق بود.");
        undo();
        attempt = 0;
        return answer(false);
    }
    if (transaction && !transaction->commit()) {
        why = transaction->errorText();
        attempt = 0;
        return answer(false);
    }
    return answer(true);
}

// An answer can arrive after its run has ended or another campaign has become active. This tells
// whether the lane still belongs to the current concurrent run.
bool ConcurrentLane::runLive(LaneParts &parts) const
{
    return parts.lanes.concurrentMode && campaignId == parts.state.activeCampaignId();
}

// Stops the run only if it is the lane's own, so that a late answer from an earlier campaign
// cannot stop the present one.
void ConcurrentLane::halt(LaneParts &parts, const QString &statusText)
{
    if (runLive(parts))
        parts.state.haltStored(campaignId, statusText);
}

// Expects the outcome to have been stored as failed already. The assigned account is not changed,
// so the row stays with this account, and with next_retry_at empty it is due again at once; when
// it is really sent depends on the gates in claim.
void ConcurrentLane::requeueRateLimitedRow(LaneParts &parts)
{
    parts.context.exec(
        QStringLiteral("UPDATE campaign_queue SET status='retry',account_id=?,endpoint_id=0,delivery_chat_id='',"
                       "personal_request_id='',next_retry_at='' WHERE id=? AND status='failed'"),
        {accountId, queueId});
}

// Frees the lane and its entries in requestLaneIndex. An id is removed only while it still points
// to this account, and the reset comes last because it clears the ids the loop reads.
void ConcurrentLane::release(LaneParts &parts)
{
    for (const QString &id : {requestId, personalRequestId}) {
        if (!id.isEmpty() && parts.lanes.requestLaneIndex.value(id) == accountId)
            parts.lanes.requestLaneIndex.remove(id);
    }
    reset();
}

// For an attempt whose outcome is already recorded, frees the lane and returns true. The outcome
// handlers call it first, so a second answer for one attempt neither counts twice nor changes the
// row again.
bool ConcurrentLane::dropDuplicateOutcome(LaneParts &parts)
{
    if (!parts.outcomes.attemptOutcomeState(*this))
        return false;
    qInfo().noquote() << QStringLiteral("[CampaignConcurrent] Duplicate delivery outcome ignored queue=%1 attempt=%2 "
                                        "account=%3")
                             .arg(queueId)
                             .arg(attemptId)
                             .arg(accountId);
    release(parts);
    return true;
}

// Takes the bot API's answer to a text message and also the refusals made in send. Those pass
// sendMessage as the method even for media, and so get through the check below.
void ConcurrentLane::handleConcurrentTextOutcome(LaneParts &parts, const QString &method, bool success,
                                                 const QJsonObject &data, const QString &error)
{
    if (dropDuplicateOutcome(parts))
        return;
    // Answers to other API methods, and answers reaching a lane that holds no message, must not
    // settle anything.
    if (!busy || queueId < 1 || method != QLatin1String("sendMessage"))
        return;
    const QString errorText = error.trimmed().isEmpty() ? QStringLiteral("خطای نامشخص API") : error.trimmed();
    settleBotOutcome(parts, false, success, CampaignSend::messageIdOf(data), errorText);
}

// The last argument has two meanings: the message id on success, the error text on failure.
void ConcurrentLane::handleConcurrentMediaOutcome(LaneParts &parts, bool success, const QString &messageIdOrError)
{
    if (dropDuplicateOutcome(parts))
        return;
    if (!busy || queueId < 1)
        return;
    const QString errorText =
        messageIdOrError.trimmed().isEmpty() ? QStringLiteral("ارسال فایل ناموفق بود") : messageIdOrError.trimmed();
    settleBotOutcome(parts, true, success, success ? messageIdOrError : QString(), errorText);
}

// Settles a bot send in a fixed order: judge the result, store it, act on the kind of failure,
// then free the lane. Acting comes after storing because the steps build on the stored status;
// requeueRateLimitedRow, for one, looks for a failed row.
void ConcurrentLane::settleBotOutcome(LaneParts &parts, bool media, bool success, const QString &messageId,
                                      const QString &errorText)
{
    const CampaignOutcomes::Judgement outcome = parts.outcomes.judge(success, errorText, queueId, false);
    QString action;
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
    const QString detail = !success ? errorText : media ? messageId.trimmed() : QString::number(queueId);
    if (!parts.outcomes.persistConcurrentOutcome(*this, outcome.status, success ? messageId : QString(),
                                                 success ? QString() : errorText, action, detail,
                                                 outcome.nextRetryAt)) {
        halt(parts, media ? QStringLiteral("ثبت نتیجه ارسال رسانه همزمان ناموفق بود؛ کمپین متوقف شد.")
                          : QStringLiteral("ثبت نتیجه ارسال همزمان ناموفق بود؛ کمپین متوقف شد."));
        if (!media) {
            // The row stays sending for review; its request id keeps pointing at the
            reset();
            return;
        }
    } else if (success) {
        // Route results are recorded for text sends of a bot lane only, as a media success does
        // not reach this call. The policy counters below are updated for both kinds.
        if (!media && providerType == kConcurrentBot)
            parts.routes.recordRouteSuccess(accountId, contactId, chatId);
        parts.sendPolicy.updatePolicyCounters(accountId);
    } else if (!media && outcome.errorClass == QLatin1String("storage_failure")) {
        halt(parts, QStringLiteral("خطای پایگاه داده در مسیر ارسال رخ داد؛ کمپین برای حفظ یکپارچگی متوقف شد."));
    } else if (!media && providerType == kConcurrentBot && CampaignSend::namesInvalidInput(errorText)) {
        // The error points at the chat id and not at the account. The failure is recorded for this
        // route and the row is excluded for this account, so the lane goes on with other contacts
        // and the run is not stopped.
        parts.routes.recordRouteFailure(accountId, contactId, chatId, errorText);
        parts.lanes.laneExclusions.insert(exclusionKey(queueId, accountId));
        qInfo().noquote() << QStringLiteral("[CampaignConcurrent][Partition] Bot route failed; queue remains owned "
                                            "account=%1 queue=%2")
                                 .arg(accountId)
                                 .arg(queueId);
    } else if (outcome.errorClass == QLatin1String("rate_limited")) {
        // A rate limit concerns one account, so that account is isolated while the other lanes
        // keep sending.
        parts.sendPolicy.isolateAccountRateLimit(parts.state.senders(), accountId, errorText);
        // A stopped run's row stays failed: the run sends nothing more.
        if (runLive(parts))
            requeueRateLimitedRow(parts);
        qInfo().noquote() << QStringLiteral("[CampaignConcurrent][Partition] %1 account=%2 queue=%3")
                                 .arg(media ? QStringLiteral("Media rate limit isolated")
                                            : QStringLiteral("Rate limit isolated"))
                                 .arg(accountId)
                                 .arg(queueId);
    } else if (!media && outcome.errorClass == QLatin1String("account_auth")) {
        // Keeps the lane from taking the same row again after its account was refused. The run
        // itself goes on.
        parts.lanes.laneExclusions.insert(exclusionKey(queueId, accountId));
        qInfo().noquote() << QStringLiteral("[CampaignConcurrent][Partition] Account auth failure isolated account=%1 "
                                            "queue=%2")
                                 .arg(accountId)
                                 .arg(queueId);
    } else if (outcome.status == QLatin1String("uncertain")) {
        // Reached only when no more specific error class matched above. The message may have been
        // delivered, so the run stops before anything is sent a second time.
        halt(parts, media ? QStringLiteral("نتیجه ارسال رسانه نامشخص است؛ کمپین متوقف شد.")
                          : QStringLiteral("نتیجه یکی از ارسال\u200cهای همزمان نامشخص است؛ برای جلوگیری از ارسال "
                                           "تکراری کمپین متوقف شد."));
    }
    // Has to come before the reset, which empties requestId.
    if (!requestId.isEmpty())
        parts.lanes.requestLaneIndex.remove(requestId);
    reset();
    // Sent after the reset, so that whoever reacts to the signals finds the lane already free.
    emit parts.state.dataChanged();
    emit parts.state.stateChanged();
}

// Asks the outbox how the awaited send stands. True means it is still pending and should be asked
// about again; on false the result has been passed to the outcome handler and the waiting is over.
bool ConcurrentLane::pollPersonalResult(LaneParts &parts)
{
    CampaignSenders *senders = parts.state.senders();
    // A copy, because the outcome handler resets the lane and with it personalRequestId.
    const QString requestId = personalRequestId;
    // Without senders there is nobody to ask, so the status counts as unknown and the send is
    // settled as uncertain below instead of waiting without end.
    const QJsonObject answer = senders ? senders->personalSendStatus(accountId, requestId)
                                       : QJsonObject{{QStringLiteral("status"), QStringLiteral("unknown")}};
    const QString status = answer.value(QStringLiteral("status")).toString();
    if (status == QLatin1String("pending"))
        return true;
    // Only sent and failed are taken as definite. Another status, or an answer with no status at
    // all, goes to the last branch as uncertain, since the message may have reached the contact.
    if (status == QLatin1String("sent"))
        handleConcurrentPersonalOutcome(parts, true, CampaignSend::personalMessageId(requestId), QString(), false);
    else if (status == QLatin1String("failed"))
        handleConcurrentPersonalOutcome(parts, false, QString(), answer.value(QStringLiteral("error")).toString(),
                                        false);
    else
        handleConcurrentPersonalOutcome(parts, false, QString(), QStringLiteral("وضعیت درخواست حساب شخصی نامشخص است."),
                                        true);
    return false;
}

// The personal counterpart of settleBotOutcome, with the same order of judging, storing, acting
// and freeing the lane. It records no bot routes. The uncertain flag carries what the caller knows
// about the request, which the error text alone might not show.
void ConcurrentLane::handleConcurrentPersonalOutcome(LaneParts &parts, bool success, const QString &messageId,
                                                     const QString &error, bool uncertain)
{
    if (dropDuplicateOutcome(parts))
        return;
    if (!busy || queueId < 1)
        return;
    const QString errorText = error.isEmpty() ? CampaignSend::personalUnknownText() : error;
    const CampaignOutcomes::Judgement outcome = parts.outcomes.judge(success, errorText, queueId, true, uncertain);
    const QString action = success ? QStringLiteral("personal_message_sent_concurrent")
                                   : QStringLiteral("personal_delivery_failed_concurrent");
    const QString detail = success ? QString::number(queueId) : errorText;
    // The effects below run only if the result was stored. If it was not, the run is halted, and
    // the lane is still freed at the end.
    if (!parts.outcomes.persistConcurrentOutcome(*this, outcome.status, success ? messageId : QString(),
                                                 success ? QString() : errorText, action, detail,
                                                 outcome.nextRetryAt)) {
        halt(parts, QStringLiteral("ثبت نتیجه ارسال شخصی همزمان ناموفق بود؛ وضعیت برای بررسی محفوظ ماند."));
    } else if (success) {
        parts.sendPolicy.updatePolicyCounters(accountId);
    } else if (outcome.errorClass == QLatin1String("storage_failure")) {
        halt(parts, QStringLiteral("خطای پایگاه داده در صف حساب شخصی رخ داد؛ کمپین متوقف شد."));
    } else if (outcome.errorClass == QLatin1String("rate_limited")) {
        parts.sendPolicy.isolateAccountRateLimit(parts.state.senders(), accountId, errorText);
        // Only a run that is still current gets the row back for another try; otherwise it keeps
        // its failed status.
        if (runLive(parts))
            requeueRateLimitedRow(parts);
        qInfo().noquote() << QStringLiteral("[CampaignConcurrent][Partition] Personal rate limit isolated account=%1 "
                                            "queue=%2")
                                 .arg(accountId)
                                 .arg(queueId);
    } else if (outcome.errorClass == QLatin1String("account_auth")) {
        // Excludes the row for this account only, so the same refusal is not met again at the next
        // lease while other lanes continue.
        parts.lanes.laneExclusions.insert(exclusionKey(queueId, accountId));
        qInfo().noquote() << QStringLiteral("[CampaignConcurrent][Partition] Personal auth failure isolated account=%1 "
                                            "queue=%2")
                                 .arg(accountId)
                                 .arg(queueId);
    } else if (outcome.errorClass == QLatin1String("delivery_unknown")) {
        // It is not known whether the contact received the message, so the run stops instead of
        // going on to a possible second delivery.
        halt(parts, QStringLiteral("نتیجه ارسال حساب شخصی نامشخص است؛ کمپین متوقف شد."));
    }
    // Removes the lane's ids from the index, including the outbox id that send added, before the
    // signals are sent.
    release(parts);
    emit parts.state.dataChanged();
    emit parts.state.stateChanged();
}
