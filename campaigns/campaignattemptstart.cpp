// The stored start of one delivery attempt.
#include "campaignattemptstart.h"

#include "campaignaudit.h"
#include "campaigncontext.h"
#include "database/botsupport.h"

#include <QDebug>
#include <QSqlQuery>

namespace CampaignAttemptStart {

// Claims one waiting queue row and writes its attempt. The row update, the attempt and the audit
// entry share a transaction that only the last step commits, so a failed step leaves no attempt
// without its queue change.
bool begin(const CampaignContext &context, qint64 queueId, qint64 contactId, qint64 campaignId, qint64 accountId,
           qint64 endpointId, const QString &destination, const QString &requestId, qint64 *attemptId, QString *error)
{
    *attemptId = 0;
    error->clear();
    // endpointId is not among the values tested here, so a start with 0 for the endpoint passes
    // and is stored as given.
    if (!context.isOpen() || queueId <= 0 || contactId <= 0 || campaignId <= 0 || accountId <= 0 ||
        requestId.trimmed().isEmpty() || destination.trimmed().isEmpty()) {
        *error = QStringLiteral("پارامترهای شروع تلاش ارسال معتبر نیستند.");
        return false;
    }
    BotSql::ImmediateTransaction transaction(context.db);
    if (!transaction.begin()) {
        *error = transaction.errorText();
        qCritical().noquote() << "[CampaignDelivery] Could not begin start transaction:" << *error;
        return false;
    }
    QSqlQuery row(context.db);
    // The status condition makes this a claim: a second start of the same row finds it 'sending',
    // changes no row and fails. The counter rises here, before the attempt is written, and the
    // error and retry time left by an earlier attempt are cleared.
    if (!BotSql::run(row,
                     QStringLiteral("UPDATE campaign_queue SET status='sending',attempts=attempts+1,account_id=?,"
                                    "endpoint_id=?,delivery_chat_id=?,personal_request_id='',last_error='',"
                                    "next_retry_at='' WHERE id=? AND campaign_id=? AND contact_id=? AND status IN "
                                    "('pending','retry')"),
                     {accountId, endpointId, destination.trimmed(), queueId, campaignId, contactId}) ||
        row.numRowsAffected() != 1) {
        *error = BotSql::errorText(row);
        // An update that matches no row is no SQL error, so the driver's text can be empty and the
        // refusal needs words of its own.
        if (error->isEmpty())
            *error = QStringLiteral("ردیف صف دیگر در وضعیت pending/retry نیست.");
        qCritical().noquote() << "[CampaignDelivery] Atomic start queue transition failed:" << *error
                              << "affected=" << row.numRowsAffected() << "queue=" << queueId;
        return false;
    }
    QSqlQuery attempt(context.db);
    // Number, account and chat id are read back from the queue row, so this must follow the
    // update. A row that had attempts=2 holds 3 by now, and its history row gets attempt_no 3.
    if (!BotSql::run(
            attempt,
            QStringLiteral("INSERT INTO delivery_attempts(queue_id,attempt_no,account_id,endpoint_id,"
                           "chat_id_snapshot,status,request_id,started_at) SELECT id,attempts,account_id,?,"
                           "delivery_chat_id,'sending',?,? FROM campaign_queue WHERE id=? AND campaign_id=? AND "
                           "status='sending'"),
            {endpointId, requestId, context.now(), queueId, campaignId}) ||
        attempt.numRowsAffected() != 1) {
        *error = BotSql::errorText(attempt);
        if (error->isEmpty())
            *error = QStringLiteral("ایجاد سابقه تلاش دقیقاً یک ردیف ایجاد نکرد.");
        qCritical().noquote() << "[CampaignDelivery] Atomic start attempt insert failed:" << *error
                              << "affected=" << attempt.numRowsAffected() << "queue=" << queueId;
        return false;
    }
    // The audit entry names the attempt by this id, and the caller receives it.
    const qint64 id = attempt.lastInsertId().toLongLong();
    if (id <= 0) {
        *error = QStringLiteral("شناسه سابقه تلاش از SQLite دریافت نشد.");
        qCritical().noquote() << "[CampaignDelivery] Atomic start insert returned invalid attempt id" << queueId;
        return false;
    }
    // A start that cannot be audited does not count: returning here skips the commit.
    if (!CampaignAudit::write(context, campaignId, contactId, QStringLiteral("delivery_attempt_started"),
                              QStringLiteral("queue_id=%1;attempt_id=%2;account_id=%3;request_id=%4")
                                  .arg(queueId)
                                  .arg(id)
                                  .arg(accountId)
                                  .arg(requestId))) {
        *error = QStringLiteral("ثبت رویداد شروع تلاش در حسابرسی ناموفق بود.");
        qCritical("[CampaignDelivery] Start audit insert failed; rolling back queue and attempt");
        return false;
    }
    // The caller's attemptId stays 0 until this succeeds, so a false return never hands out the id
    // of an undone row.
    if (!transaction.commit()) {
        *error = transaction.errorText();
        qCritical().noquote() << "[CampaignDelivery] Start transaction commit failed:" << *error;
        return false;
    }
    *attemptId = id;
    return true;
}

} // namespace CampaignAttemptStart
