/*
 * Records what an operator found out about a queue row and puts failed rows back to pending. Both
 * entry points open an immediate transaction, check the stored state inside it, change the rows,
 * write an audit entry and commit; a refusal rolls back, so the queue, the attempts and the audit
 * log change together or not at all. resolve handles one failed or uncertain row, while
 * retryFailed takes failed rows only. Neither starts a send: a released row waits as pending until
 * the campaign runs.
 */
#include "campaignresolution.h"

#include "campaignaudit.h"
#include "campaigncontext.h"
#include "database/botsupport.h"

#include <QSqlQuery>

namespace {

// These two texts are the values callers pass in; resolve compares them exactly, including case.
const QString kDelivered = QStringLiteral("delivered");
const QString kNotDelivered = QStringLiteral("confirm_not_delivered");

// A statement that must change exactly one row.
bool changedOne(const CampaignContext &context, const QString &sql, const QVariantList &values)
{
    QSqlQuery query(context.db);
    return BotSql::run(query, sql, values) && query.numRowsAffected() == 1;
}

} // namespace

// Goes from checks to writes in a fixed order: queue row, campaign, latest attempt, earlier
// delivery, then the rules for a resend. A finding of "delivered" skips the resend rules, since it
// cannot cause a second message. It then takes one of two paths, depending on whether the attempts
// already hold a delivery.
QJsonObject CampaignResolution::resolve(qint64 queueId, const QString &resolution, qint64 activeRunCampaignId) const
{
    if (queueId < 1 || (resolution != kDelivered && resolution != kNotDelivered))
        return CampaignResult::failure(QStringLiteral("درخواست تعیین نتیجه نامعتبر است."));
    // The write lock is taken before the first read, so the statuses checked below cannot be
    // changed by another connection before the updates run.
    BotSql::ImmediateTransaction transaction(m_context.db);
    if (!transaction.begin())
        return CampaignResult::failure(QStringLiteral("شروع تراکنش ناموفق بود."));
    // Every refusal rolls the whole change back.
    const auto refuse = [&transaction](const QString &text) {
        transaction.rollback();
        return CampaignResult::failure(text);
    };

    QSqlQuery row(m_context.db);
    // The left join keeps a queue row whose contact is gone, and COALESCE counts that contact as
    // suppressed. Such a row can still be marked delivered, but it cannot be released for another
    // send.
    if (!BotSql::run(row,
                     QStringLiteral("SELECT q.campaign_id,q.contact_id,q.status,COALESCE(c.suppressed,1),"
                                    "q.chat_id_snapshot FROM campaign_queue q LEFT JOIN campaign_contacts c "
                                    "ON c.id=q.contact_id WHERE q.id=? LIMIT 1"),
                     {queueId}) ||
        !row.next())
        return refuse(QStringLiteral("رکورد صف پیدا نشد."));
    const qint64 campaignId = row.value(0).toLongLong();
    const qint64 contactId = row.value(1).toLongLong();
    const QString previous = row.value(2).toString();
    const bool suppressed = row.value(3).toInt() != 0;
    const bool hasChat = !row.value(4).toString().trimmed().isEmpty();
    // Ends the read; the same query object runs an update further down.
    row.finish();
    // Only these two statuses are open to a finding. A second call for a row already set to sent
    // or pending stops here.
    if (previous != QLatin1String("failed") && previous != QLatin1String("uncertain"))
        return refuse(QStringLiteral("این رکورد دیگر در وضعیت قابل تعیین نتیجه نیست."));
    // Kept as a flag and not refused at once, because it matters only for "confirm_not_delivered".
    const bool resendAllowed = !suppressed && hasChat;

    QSqlQuery campaign(m_context.db);
    if (!BotSql::run(campaign, QStringLiteral("SELECT status FROM campaigns WHERE id=? LIMIT 1"), {campaignId}) ||
        !campaign.next())
        return refuse(QStringLiteral("وضعیت کمپین برای تعیین نتیجه قابل خواندن نیست."));
    const QString campaignStatus = campaign.value(0).toString().trimmed();
    campaign.finish();

    // The highest attempt_no wins, and the higher id breaks a tie: with attempts 1, 2 and 2, the
    // later-inserted 2 is taken. A row without any attempt is refused, as there would be nothing
    // to attach the finding to.
    QSqlQuery latest(m_context.db);
    if (!BotSql::run(
            latest,
            QStringLiteral("SELECT id,trim(status) FROM delivery_attempts WHERE queue_id=? ORDER BY attempt_no "
                           "DESC,id DESC LIMIT 1"),
            {queueId}) ||
        !latest.next())
        return refuse(QStringLiteral("سابقه تلاش ارسال برای این رکورد پیدا نشد؛ رسیدگی دستی متوقف شد."));
    const qint64 latestId = latest.value(0).toLongLong();
    const QString latestStatus = latest.value(1).toString();
    latest.finish();

    // Id of the newest attempt recorded as delivered. A value above 0 blocks a resend and sends a
    // "delivered" finding down the idempotent path.
    qint64 deliveredId = 0;
    QSqlQuery delivered(m_context.db);
    if (BotSql::run(delivered,
                    QStringLiteral("SELECT id FROM delivery_attempts WHERE queue_id=? AND status IN "
                                   "('sent','confirmed_delivered','manually_confirmed_delivered') ORDER BY id DESC "
                                   "LIMIT 1"),
                    {queueId}) &&
        delivered.next())
        deliveredId = delivered.value(0).toLongLong();
    delivered.finish();

    const QString now = m_context.now();
    // These four checks guard against a duplicate message. A running campaign could pick up the
    // pending row at once, a recorded delivery means the recipient has the message, an attempt in
    // sending or retry may still go out, and a suppressed contact or blank chat id must not be
    // sent to.
    if (resolution == kNotDelivered) {
        if (campaignStatus == QLatin1String("running"))
            return refuse(QStringLiteral("برای جلوگیری از ورود همزمان retry دستی، ابتدا کمپین را متوقف کنید."));
        if (deliveredId > 0)
            return refuse(QStringLiteral("برای این گیرنده یک تلاش قبلی قبلاً به\u200cعنوان تحویل\u200cشده ثبت شده است؛ "
                                         "ارسال مجدد برای جلوگیری از duplicate مسدود شد."));
        if (latestStatus == QLatin1String("sending") || latestStatus == QLatin1String("retry"))
            return refuse(QStringLiteral("این رکورد هنوز یک تلاش فعال/زمان\u200cبندی\u200cشده دارد و فعلاً قابل retry "
                                         "دستی نیست."));
        if (!resendAllowed)
            return refuse(QStringLiteral("ارسال مجدد مجاز نیست؛ مخاطب باید مسدود نباشد و مقصد معتبر داشته باشد."));
    }

    QJsonObject result{{QStringLiteral("ok"), true}, {QStringLiteral("resolution"), resolution}};
    if (resolution == kDelivered && deliveredId > 0) {
        // The history already holds the delivery: only the row is brought in line with it.
        if (!BotSql::run(
                row,
                QStringLiteral("UPDATE campaign_queue SET status='sent',sent_at=CASE WHEN sent_at<>'' THEN "
                               "sent_at ELSE ? END,last_error=? WHERE id=? AND status IN ('failed','uncertain')"),
                {now, QStringLiteral("تحویل قبلاً در سابقه تلاش ثبت شده بود؛ وضعیت Queue اصلاح شد."), queueId}))
            return refuse(QStringLiteral("اصلاح وضعیت تحویل ناموفق بود."));
        QSqlQuery attempt(m_context.db);
        // Closes the latest attempt only if it is still open to doubt. With attempt 1 sent and
        // attempt 2 uncertain, attempt 2 is updated and the audit entry below names attempt 1.
        if (!BotSql::run(
                attempt,
                QStringLiteral("UPDATE delivery_attempts SET status='manually_confirmed_delivered',"
                               "finished_at=CASE WHEN finished_at<>'' THEN finished_at ELSE ? END WHERE id=? AND "
                               "status IN ('uncertain','failed')"),
                {now, latestId}))
            return refuse(QStringLiteral("ثبت نهایی سابقه تحویل ناموفق بود."));
        if (!CampaignAudit::write(m_context, campaignId, contactId,
                                  QStringLiteral("operator_confirmed_delivered_idempotent"),
                                  QStringLiteral("queue_id=%1;successful_attempt_id=%2").arg(queueId).arg(deliveredId)))
            return refuse(QStringLiteral("ثبت ممیزی اصلاح وضعیت تحویل ناموفق بود."));
        if (!transaction.commit())
            return CampaignResult::failure(QStringLiteral("ثبت نهایی نتیجه صف ناموفق بود."));
        // Tells the caller that the delivery was already on record before this call.
        result.insert(QStringLiteral("idempotent"), true);
        return result;
    }

    // The status guard in both statements repeats the earlier check, and changedOne turns a miss
    // into a refusal. Releasing the row also empties its account, endpoint, chat id, request id
    // and retry count, so the next attempt inherits no route or used-up retries from the one that
    // failed.
    const bool storedRow =
        resolution == kDelivered
            ? changedOne(m_context,
                         QStringLiteral("UPDATE campaign_queue SET status='sent',sent_at=?,last_error=? WHERE id=? AND "
                                        "status IN ('failed','uncertain')"),
                         {now, QStringLiteral("اپراتور تحویل پیام را در سوابق روبیکا تأیید کرد."), queueId})
            : changedOne(m_context,
                         QStringLiteral("UPDATE campaign_queue SET status='pending',last_error=?,next_retry_at='',"
                                        "account_id=0,endpoint_id=0,delivery_chat_id='',personal_request_id='',"
                                        "auto_retry_count=0 WHERE id=? AND status IN ('failed','uncertain')"),
                         {QStringLiteral("اپراتور پس از بررسی تأیید کرد پیام تحویل نشده است؛ ارسال مجدد مجاز شد و "
                                         "مسیر تلاش قبلی پاک شد."),
                          queueId});
    if (!storedRow)
        return refuse(QStringLiteral("ثبت نتیجه صف ناموفق بود."));
    QSqlQuery attempt(m_context.db);
    // Only the latest attempt takes the finding, and only from uncertain or failed; older attempts
    // keep their own results.
    if (!BotSql::run(attempt,
                     QStringLiteral("UPDATE delivery_attempts SET status=?,finished_at=? WHERE id=? AND status IN "
                                    "('uncertain','failed')"),
                     {resolution == kDelivered ? QStringLiteral("manually_confirmed_delivered")
                                               : QStringLiteral("confirmed_not_delivered"),
                      now, latestId}))
        return refuse(QStringLiteral("ثبت نتیجه تلاش ارسال ناموفق بود."));
    // The status from before the update goes into the entry, since the queue row no longer shows
    // it.
    if (!CampaignAudit::write(m_context, campaignId, contactId,
                              resolution == kDelivered ? QStringLiteral("operator_confirmed_delivered")
                                                       : QStringLiteral("operator_confirmed_not_delivered"),
                              QStringLiteral("queue_id=%1; previous_status=%2").arg(queueId).arg(previous)))
        return refuse(QStringLiteral("ثبت ممیزی نتیجه ناموفق بود."));
    // A released row waits for the operator to run the campaign again, not for the scheduler.
    if (resolution == kNotDelivered && activeRunCampaignId != campaignId) {
        // Clearing scheduled_at along with the status leaves no start time behind. A finished
        // campaign becomes paused too, as it has a pending row again.
        QSqlQuery pause(m_context.db);
        if (!BotSql::run(pause, QStringLiteral("UPDATE campaigns SET status='paused',scheduled_at='' WHERE id=?"),
                         {campaignId}))
            return refuse(QStringLiteral("بازگرداندن کمپین به حالت توقف ناموفق بود."));
    }
    if (!transaction.commit())
        return CampaignResult::failure(QStringLiteral("ثبت نهایی نتیجه صف ناموفق بود."));
    return result;
}

// Checks the campaign, collects the eligible rows, releases them one by one with an audit entry
// each, and pauses the campaign. One failed statement undoes the rows released before it.
QJsonObject CampaignResolution::retryFailed(qint64 campaignId, qint64 queueId) const
{
    BotSql::ImmediateTransaction transaction(m_context.db);
    if (!transaction.begin())
        return CampaignResult::failure(QStringLiteral("شروع تراکنش تلاش مجدد ناموفق بود."));
    const auto refuse = [&transaction](const QString &text) {
        transaction.rollback();
        return CampaignResult::failure(text);
    };
    QSqlQuery campaign(m_context.db);
    // A campaign that is not approved gets the same answer as one that does not exist.
    if (!BotSql::run(campaign, QStringLiteral("SELECT status FROM campaigns WHERE id=? AND approved=1 LIMIT 1"),
                     {campaignId}) ||
        !campaign.next())
        return refuse(QStringLiteral("کمپین تأییدشده پیدا نشد."));
    const QString status = campaign.value(0).toString();
    campaign.finish();
    if (status != QLatin1String("completed_with_failures") && status != QLatin1String("paused"))
        return refuse(QStringLiteral("تلاش مجدد فقط پس از پایان یا توقف کمپین امکان\u200cپذیر است."));

    QSqlQuery rows(m_context.db);
    // A row needs an existing, unsuppressed contact, an enabled place in the audience and a
    // destination: delivery_chat_id if it is not blank, else chat_id_snapshot. queueId is bound
    // twice: 0 makes the first test true and admits every row, while 42 leaves only row 42.
    if (!BotSql::run(rows,
                     QStringLiteral("SELECT q.id,q.contact_id FROM campaign_queue q JOIN campaign_contacts c ON "
                                    "c.id=q.contact_id WHERE q.campaign_id=? AND q.status='failed' AND c.suppressed=0 "
                                    "AND trim(CASE WHEN trim(q.delivery_chat_id)<>'' THEN q.delivery_chat_id ELSE "
                                    "q.chat_id_snapshot END)<>'' AND EXISTS(SELECT 1 FROM campaign_audience_members am "
                                    "WHERE am.campaign_id=q.campaign_id AND am.contact_id=q.contact_id AND "
                                    "am.enabled=1) AND (?=0 OR q.id=?) ORDER BY q.id"),
                     {campaignId, queueId, queueId}))
        return refuse(QStringLiteral("خواندن فهرست ارسال\u200cهای ناموفق ممکن نشد."));
    // The list is read to its end before the first update, because the loop below changes the
    // status this query filters on.
    QList<QPair<qint64, qint64>> eligible;
    while (rows.next())
        eligible.append({rows.value(0).toLongLong(), rows.value(1).toLongLong()});
    // next() returns false both at the end and on an error; without this test a partly read list
    // would pass for the whole one.
    if (BotSql::stepFailed(rows))
        return refuse(QStringLiteral("خواندن فهرست ارسال\u200cهای ناموفق ممکن نشد."));
    rows.finish();
    if (eligible.isEmpty())
        return refuse(queueId > 0 ? QStringLiteral("این مورد در وضعیت ناموفق قطعی و قابل تلاش مجدد نیست؛ موارد نامشخص "
                                                   "عمداً مستثنا هستند.")
                                  : QStringLiteral("ارسال ناموفق قطعی و واجد شرایطی برای تلاش مجدد وجود ندارد."));

    int queued = 0;
    for (const auto &[rowId, contactId] : std::as_const(eligible)) {
        QSqlQuery release(m_context.db);
        // Unlike a release through resolve, this keeps the row's account, endpoint and delivery
        // chat id. Only the retry time and the automatic retry count start afresh.
        if (!BotSql::run(
                release,
                QStringLiteral("UPDATE campaign_queue SET status='pending',last_error=?,next_retry_at='',"
                               "auto_retry_count=0 WHERE id=? AND campaign_id=? AND status='failed'"),
                {QStringLiteral("در صف تلاش مجدد قرار گرفت؛ سابقه تلاش قبلی حفظ شده است."), rowId, campaignId}))
            return refuse(QStringLiteral("آماده\u200cسازی یک یا چند مورد برای تلاش مجدد ناموفق بود."));
        // A row that did not change gets no audit entry and is left out of the count: three
        // eligible rows with one unchanged give queued = 2.
        if (release.numRowsAffected() != 1)
            continue;
        if (!CampaignAudit::write(
                m_context, campaignId, contactId, QStringLiteral("delivery_retry_queued"),
                QStringLiteral("queue_id=%1; source=failed_delivery; previous_attempts_preserved=1").arg(rowId)))
            return refuse(QStringLiteral("ثبت سابقه ممیزی تلاش مجدد ناموفق بود."));
        ++queued;
    }
    // Without a released row there is no reason to pause the campaign, so the call ends as a
    // refusal.
    if (queued == 0)
        return refuse(QStringLiteral("ثبت صف تلاش مجدد ناموفق بود."));
    // A campaign that ended with failures must leave that status, since it has pending rows again;
    // the empty scheduled_at leaves the start to the operator, as requires_start reports.
    QSqlQuery pause(m_context.db);
    if (!BotSql::run(pause, QStringLiteral("UPDATE campaigns SET status='paused',scheduled_at='' WHERE id=?"),
                     {campaignId}))
        return refuse(QStringLiteral("ثبت صف تلاش مجدد ناموفق بود."));
    if (!transaction.commit())
        return CampaignResult::failure(QStringLiteral("تأیید نهایی تلاش مجدد ناموفق بود."));
    return {
        {QStringLiteral("ok"), true},
        {QStringLiteral("queued"), queued},
        {QStringLiteral("campaign_id"), campaignId},
        {QStringLiteral("requires_start"), true},
        {QStringLiteral("message"), QStringLiteral("موارد ناموفق قطعی در صف قرار گرفتند؛ برای شروع تلاش مجدد، اجرای "
                                                   "کمپین را آغاز کنید.")}};
}
