/*
 * Turns the result of one campaign send into stored state. judge() sorts the error text into a
 * class and picks the row's next status, and for a transient error it reads the row's retry count
 * to find a due time. The two persist methods then move the queue row and its attempt out of
 * "sending" and write the audit entry in one transaction. Both updates require the old status
 * "sending", so when an update changes no row, storedState() is read to tell an outcome stored
 * earlier from a real failure.
 */
#include "campaignoutcomes.h"

#include "campaignaudit.h"
#include "campaigncontext.h"
#include "campaigndeliverystate.h"
#include "database/botsupport.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSqlQuery>

namespace {

// One error class and what selects it. The keywords are searched as substrings in upper-cased
// text, so a Latin keyword with a lower-case letter would never match.
struct ErrorGroup
{
    const char *errorClass;
    QStringList keywords;
    // Asked only after the group's keywords have missed; null where keywords are enough.
    bool (*alsoMatches)(QStringView text) = nullptr;
};

// The order of the groups is part of the rule, since the first match wins. "SERVER_ERROR: TIMEOUT"
// matches delivery_unknown before transient_retryable is reached, so a bot send that may have gone
// out becomes uncertain and is not repeated automatically.
const QList<ErrorGroup> &errorGroups()
{
    static const QList<ErrorGroup> groups{
        // The Persian keywords are matched with and without their zero-width non-joiner: the
        // texts of other parts are not all written with it.
        {"storage_failure",
         {"SQLITE", "DATABASE", QStringLiteral("پایگاه داده"), QStringLiteral("ثبت صف ارسال"),
          QStringLiteral("آماده\u200cسازی ثبت صف"), QStringLiteral("آمادهسازی ثبت صف")}},
        {"rate_limited", {"FLOOD", "RATE_LIMIT", "TOO_MANY", "RETRY_AFTER"}, CampaignAudit::holdsStatus429},
        // The service's refusal of a bot token, and the HTTP answers that refuse the caller, name
        // the account: before the transport words, since the client writes them as network errors.
        {"account_auth",
         {"UNAUTHORIZED", "ACCESS_DENIED", "FORBIDDEN", "INVALID_TOKEN", "BOT_TOKEN", "AUTH_EXPIRED", "INVALID_ACCESS",
          "HTTP_STATUS_401", "HTTP_STATUS_403"}},
        // An answer whose body cannot be read says nothing about whether the message went out.
        {"delivery_unknown",
         {"TIMEOUT", "NETWORK", "CONNECTION", "RESET", "UNKNOWN_ERROR", "EMPTY_RESPONSE", "NO_RESPONSE", "EOF",
          "INVALID_RESPONSE"}},
        {"local_preflight",
         {"FILE_ERROR", "LOCAL_FILE_ERROR", "INVALID_FILE", "FILE_NOT_FOUND", QStringLiteral("فایل انتخاب\u200cشده"),
          QStringLiteral("فایل انتخابشده"), QStringLiteral("قابل خواندن نیست"),
          QStringLiteral("شناسه مقصد وارد نشده")}},
        {"transient_retryable", {"TEMPORARY", "SERVER_ERROR", "INTERNAL_ERROR", "SERVICE_UNAVAILABLE", "HTTP_5"}},
    };
    return groups;
}

// Indexed by auto_retry_count before it is raised. The number of entries, the upper bound in
// nextAutoRetryAt() and the "<3" in queueUpdate() belong together and must change together.
constexpr qint64 kRetryDelaysMs[] = {30'000, 120'000, 600'000};

// The queue row's update for an outcome, always from "sending".
QString queueUpdate(const QString &status)
{
    // Clears the error and due time that an earlier retry may have left on the row.
    if (status == QLatin1String("sent"))
        return QStringLiteral("UPDATE campaign_queue SET status='sent',message_id=?,sent_at=?,last_error='',"
                              "next_retry_at='' WHERE id=? AND status='sending'");
    // The count is raised in the same statement that schedules the retry. With three retries used
    // the condition matches no row, and the caller sees an update that changed nothing.
    if (status == QLatin1String("retry"))
        return QStringLiteral("UPDATE campaign_queue SET status='retry',last_error=?,next_retry_at=?,"
                              "auto_retry_count=auto_retry_count+1 WHERE id=? AND status='sending' "
                              "AND auto_retry_count<3");
    // Serves failed and uncertain; the emptied next_retry_at leaves no due time behind.
    return QStringLiteral("UPDATE campaign_queue SET status=?,last_error=?,next_retry_at='' "
                          "WHERE id=? AND status='sending'");
}

// The values stand in the order of the placeholders in queueUpdate() for the same status. Each of
// the three forms has three placeholders, so a wrong order would still bind and write values into
// the wrong columns.
QVariantList queueValues(const QString &status, qint64 queueId, const QString &messageId, const QString &error,
                         const QString &nextRetryAt, const QString &now)
{
    if (status == QLatin1String("sent"))
        return {messageId, now, queueId};
    if (status == QLatin1String("retry"))
        return {error, nextRetryAt.trimmed(), queueId};
    return {status, error, queueId};
}

// A "retry" outcome closes its attempt as failed: the retry is a new attempt.
QString attemptStatusFor(const QString &status)
{
    return status == QLatin1String("retry") ? QStringLiteral("failed") : status;
}

} // namespace

// Removes addresses, trims, upper-cases, then takes the first group that matches. "Too_many
// requests" becomes "TOO_MANY REQUESTS" and gives rate_limited.
QString classifyDeliveryError(const QString &errorText)
{
    // The transport's detail quotes the request's address; its port and path are no error
    // words (a path such as /v3/x/429/ would read as the status).
    static const QRegularExpression address(QStringLiteral("[A-Za-z][A-Za-z0-9+.-]*://\\S*"));
    // An address is cut up to the next whitespace, so punctuation attached to it goes too, while
    // words after a space remain. replace() edits in place, hence the copy.
    const QString text = QString(errorText).replace(address, QString()).trimmed().toUpper();
    // Also reached when the text held nothing but an address: without words there is no evidence
    // that the message was refused.
    if (text.isEmpty())
        return QStringLiteral("delivery_unknown");
    for (const ErrorGroup &group : errorGroups()) {
        for (const QString &keyword : group.keywords) {
            if (text.contains(keyword))
                return QString::fromLatin1(group.errorClass);
        }
        if (group.alsoMatches && group.alsoMatches(text))
            return QString::fromLatin1(group.errorClass);
    }
    // The fallback for any wording no group knows. judge() makes it a failed send without
    // automatic retry, so a new temporary error needs a keyword above to be retried.
    return QStringLiteral("recipient_rejected");
}

// "retry" counts as settled because its current attempt is over, even though the row will be sent
// again. The comparison is exact; "sending", an empty status and any other word give false.
bool CampaignOutcomes::isSettledRow(const QString &status)
{
    static const QStringList settled{QStringLiteral("sent"),        QStringLiteral("failed"),
                                     QStringLiteral("retry"),       QStringLiteral("uncertain"),
                                     QStringLiteral("cancelled"),   QStringLiteral("skipped"),
                                     QStringLiteral("unsubscribed")};
    return settled.contains(status);
}

// Only reads the count; it is raised when the "retry" outcome is stored. With a count of 1 the
// result is now plus 120,000 ms. A failed query or a row no longer "sending" gives an empty
// string, which judge() treats as no retry left.
QString CampaignOutcomes::nextAutoRetryAt(qint64 queueId) const
{
    if (queueId < 1)
        return {};
    QSqlQuery query(m_context.db);
    if (!BotSql::run(query,
                     QStringLiteral("SELECT auto_retry_count FROM campaign_queue WHERE id=? AND status='sending'"),
                     {queueId}) ||
        !query.next())
        return {};
    const qint64 count = query.value(0).toLongLong();
    // Keeps the count inside the delay table; a count of 3 ends the automatic retries.
    if (count < 0 || count > 2)
        return {};
    return CampaignTime::isoUtc(m_context.nowMs() + kRetryDelaysMs[count]);
}

// Decides without writing; the status and retry time are meant to be handed on to a persist
// method. The checks run from certain to less certain: success, then uncertainty, then the error's
// class.
CampaignOutcomes::Judgement CampaignOutcomes::judge(bool success, const QString &errorText, qint64 queueId,
                                                    bool personal, bool uncertainFlag) const
{
    if (success)
        return {QString(), QStringLiteral("sent"), QString()};
    // For a personal send the flag outranks the error text, which is not even classified.
    if (personal && uncertainFlag)
        return {QStringLiteral("delivery_unknown"), QStringLiteral("uncertain"), QString()};
    const QString errorClass = classifyDeliveryError(errorText);
    // Only bot sends become uncertain by their text. A personal send with the same text and no
    // flag passes on to "failed" below.
    if (!personal && errorClass == QLatin1String("delivery_unknown"))
        return {errorClass, QStringLiteral("uncertain"), QString()};
    // "SERVER_ERROR" on a row with count 0 gives "retry" due in 30 s; with count 3 no time comes
    // back and the send ends as "failed", still with the transient class.
    if (errorClass == QLatin1String("transient_retryable")) {
        const QString retryAt = nextAutoRetryAt(queueId);
        if (!retryAt.isEmpty())
            return {errorClass, QStringLiteral("retry"), retryAt};
    }
    return {errorClass, QStringLiteral("failed"), QString()};
}

// Reads the row and its attempt together. The left join returns the row even when the attempt is
// not found or belongs to another row; its status is then empty. When the query fails or the row
// is not in this campaign, read stays false. It uses the same connection as the transactions, so
// inside one it sees their uncommitted updates.
CampaignOutcomes::Stored CampaignOutcomes::storedState(const Send &send) const
{
    Stored stored;
    QSqlQuery query(m_context.db);
    if (BotSql::run(query,
                    QStringLiteral("SELECT q.status,COALESCE(a.status,'') FROM campaign_queue q LEFT JOIN "
                                   "delivery_attempts a ON a.id=? AND a.queue_id=q.id WHERE q.id=? AND q.campaign_id=? "
                                   "LIMIT 1"),
                    {send.attemptId, send.queueId, send.campaignId}) &&
        query.next()) {
        stored.read = true;
        stored.rowStatus = query.value(0).toString().trimmed();
        stored.attemptStatus = query.value(1).toString().trimmed();
    }
    return stored;
}

bool CampaignOutcomes::attemptOutcomeState(const ConcurrentLane &lane) const
{
    if (!m_context.isOpen() || lane.queueId < 1 || lane.attemptId < 1)
        return false;
    // The request id stays empty because storedState() looks up by the other ids.
    const Stored stored = storedState({lane.campaignId, lane.queueId, lane.attemptId, lane.contactId, {}});
    return stored.read && isSettledRow(stored.rowStatus) && stored.attemptStatus != QLatin1String("sending");
}

// Checked before a transaction is opened. It accepts fewer statuses than isSettledRow():
// "cancelled", "skipped" and "unsubscribed" are settled, but no outcome of a send. A retry without
// a due time is refused, as the row would be stored with an empty next_retry_at.
bool CampaignOutcomes::validContext(const Send &send, const QString &status, const QString &nextRetryAt) const
{
    static const QStringList statuses{QStringLiteral("sent"), QStringLiteral("failed"), QStringLiteral("uncertain"),
                                      QStringLiteral("retry")};
    return m_context.isOpen() && send.queueId >= 1 && send.attemptId >= 1 && statuses.contains(status) &&
           (status != QLatin1String("retry") || !nextRetryAt.trimmed().isEmpty());
}

// Writes the queue row, then the attempt, then the audit entry. Each of the two updates must
// change exactly one row, otherwise both are rolled back.
bool CampaignOutcomes::persistOutcome(const Send &send, const QString &status, const QString &messageId,
                                      const QString &error, const QString &auditAction, const QString &auditDetail,
                                      const QString &nextRetryAt)
{
    if (!validContext(send, status, nextRetryAt)) {
        qCritical().noquote() << "[CampaignDelivery] Invalid persistence context"
                              << "queue=" << send.queueId << "attempt=" << send.attemptId << "status=" << status;
        return false;
    }
    BotSql::ImmediateTransaction transaction(m_context.db);
    if (!transaction.begin()) {
        qCritical().noquote() << "[CampaignDelivery] Could not begin outcome transaction:" << transaction.errorText();
        return false;
    }
    // Taken once, so a sent row's sent_at and its attempt's finished_at are equal.
    const QString now = m_context.now();
    // A write that changed nothing is either an outcome stored before or a failure.
    const auto staleOrFailed = [&](bool queueStep, const QSqlQuery &query) {
        // Read before the rollback. In the attempt step the row already shows the status this
        // transaction has just written, so there the attempt's own status decides the answer.
        const Stored stored = storedState(send);
        if (stored.bothSettled()) {
            qCritical().noquote() << QStringLiteral("[CampaignDelivery] %1 already committed; stale callback ignored "
                                                    "queue=%2 attempt=%3")
                                         .arg(queueStep ? QStringLiteral("Outcome") : QStringLiteral("Attempt outcome"))
                                         .arg(send.queueId)
                                         .arg(send.attemptId);
            transaction.rollback();
            return true;
        }
        if (queueStep)
            qCritical().noquote() << "[CampaignDelivery] Queue outcome update failed or stale row:"
                                  << BotSql::errorText(query) << "affected=" << query.numRowsAffected()
                                  << "queue=" << send.queueId;
        else
            qCritical().noquote() << "[CampaignDelivery] Attempt outcome update failed or stale row:"
                                  << BotSql::errorText(query) << "affected=" << query.numRowsAffected()
                                  << "attempt=" << send.attemptId;
        // Undoes the queue update too if the attempt step failed, so the row does not carry an
        // outcome its attempt lacks.
        transaction.rollback();
        return false;
    };

    QSqlQuery row(m_context.db);
    if (!BotSql::run(row, queueUpdate(status), queueValues(status, send.queueId, messageId, error, nextRetryAt, now)) ||
        row.numRowsAffected() != 1)
        return staleOrFailed(true, row);
    QSqlQuery attempt(m_context.db);
    // The queue_id condition keeps an attempt of another row from being closed. A retry is stored
    // here as "failed" with its error text.
    if (!BotSql::run(attempt,
                     QStringLiteral("UPDATE delivery_attempts SET status=?,error=?,finished_at=? "
                                    "WHERE id=? AND queue_id=? AND status='sending'"),
                     {attemptStatusFor(status), status == QLatin1String("sent") ? QString() : error, now,
                      send.attemptId, send.queueId}) ||
        attempt.numRowsAffected() != 1)
        return staleOrFailed(false, attempt);
    // Part of the same transaction, yet a failure is only logged: returning false here would give
    // up the outcome of a send that has already happened.
    if (!CampaignAudit::write(m_context, send.campaignId, send.contactId, auditAction, auditDetail))
        qWarning().noquote() << QStringLiteral("[CampaignDelivery] Audit write failed after outcome persistence; "
                                               "committing queue/attempt state. queue=%1 attempt=%2")
                                    .arg(send.queueId)
                                    .arg(send.attemptId);
    // Nothing counts as stored until this succeeds, so the caller must not take the outcome as
    // saved on false.
    if (!transaction.commit()) {
        qCritical().noquote() << "[CampaignDelivery] Outcome transaction commit failed:" << transaction.errorText();
        return false;
    }
    return true;
}

// Follows the order of persistOutcome() but is strict only about the queue row. Its early returns
// call no rollback(); they leave the open transaction to end with the scope of its object.
bool CampaignOutcomes::persistConcurrentOutcome(const ConcurrentLane &lane, const QString &status,
                                                const QString &messageId, const QString &error,
                                                const QString &auditAction, const QString &auditDetail,
                                                const QString &nextRetryAt)
{
    const Send send{lane.campaignId, lane.queueId, lane.attemptId, lane.contactId,
                    lane.personalRequestId.isEmpty() ? lane.requestId : lane.personalRequestId};
    if (!validContext(send, status, nextRetryAt))
        return false;
    BotSql::ImmediateTransaction transaction(m_context.db);
    if (!transaction.begin()) {
        qWarning().noquote() << QStringLiteral("[CampaignConcurrent] Outcome transaction begin failed queue=%1 "
                                               "attempt=%2 error=%3")
                                    .arg(send.queueId)
                                    .arg(send.attemptId)
                                    .arg(transaction.errorText());
        return false;
    }
    const QString now = m_context.now();
    QSqlQuery row(m_context.db);
    // A statement that fails outright returns false at once; only one that ran without changing a
    // row is compared with the stored state below.
    if (!BotSql::run(row, queueUpdate(status), queueValues(status, send.queueId, messageId, error, nextRetryAt, now))) {
        qWarning().noquote() << QStringLiteral("[CampaignConcurrent] Queue outcome UPDATE failed queue=%1 attempt=%2 "
                                               "target=%3 error=%4")
                                    .arg(send.queueId)
                                    .arg(send.attemptId)
                                    .arg(status, BotSql::errorText(row));
        return false;
    }
    if (row.numRowsAffected() != 1) {
        const Stored stored = storedState(send);
        // A repeated callback ends here: the row and the attempt both have an outcome, so nothing
        // was written, the commit merely closes the transaction, and the caller gets true.
        if (stored.bothSettled()) {
            if (!transaction.commit()) {
                qWarning().noquote() << QStringLiteral("[CampaignConcurrent] Idempotent queue outcome commit failed "
                                                       "queue=%1 error=%2")
                                            .arg(send.queueId)
                                            .arg(transaction.errorText());
                return false;
            }
            qInfo().noquote() << QStringLiteral("[CampaignConcurrent] Outcome already committed queue=%1 attempt=%2 "
                                                "status=%3")
                                     .arg(send.queueId)
                                     .arg(send.attemptId)
                                     .arg(stored.rowStatus);
            return true;
        }
        qWarning().noquote() << QStringLiteral(
                                    "[CampaignConcurrent] Queue outcome affected %1 rows queue=%2 attempt=%3 "
                                    "target=%4")
                                    .arg(row.numRowsAffected())
                                    .arg(send.queueId)
                                    .arg(send.attemptId)
                                    .arg(status);
        return false;
    }
    QSqlQuery attempt(m_context.db);
    // Unlike the update in persistOutcome(), this one also stores the message id, whatever the
    // status.
    if (!BotSql::run(attempt,
                     QStringLiteral("UPDATE delivery_attempts SET status=?,error=?,finished_at=?,message_id=? "
                                    "WHERE id=? AND queue_id=? AND status='sending'"),
                     {attemptStatusFor(status), status == QLatin1String("sent") ? QString() : error, now, messageId,
                      send.attemptId, send.queueId})) {
        // No return here: the queue row's update is still in the open transaction, and the commit
        // at the end stores it without the attempt's.
        qWarning().noquote() << QStringLiteral("[CampaignConcurrent] Delivery-attempt UPDATE failed after queue commit "
                                               "queue=%1 attempt=%2 error=%3; keeping queue=%4")
                                    .arg(send.queueId)
                                    .arg(send.attemptId)
                                    .arg(BotSql::errorText(attempt), status);
    } else if (attempt.numRowsAffected() != 1) {
        const Stored stored = storedState(send);
        // The row already shows its new status here, so this asks whether the attempt was closed
        // earlier. If it was, there is nothing to warn about.
        if (!stored.bothSettled())
            qWarning().noquote() << QStringLiteral("[CampaignConcurrent] Delivery-attempt UPDATE affected %1 rows "
                                                   "queue=%2 attempt=%3 queueStatus=%4 attemptStatus=%5; queue outcome "
                                                   "remains committed")
                                        .arg(attempt.numRowsAffected())
                                        .arg(send.queueId)
                                        .arg(send.attemptId)
                                        .arg(stored.rowStatus, stored.attemptStatus);
    }
    // Written even when the attempt's update did not succeed, since the queue row's outcome is
    // being kept.
    if (!CampaignAudit::write(m_context, send.campaignId, send.contactId, auditAction, auditDetail))
        qWarning().noquote() << QStringLiteral("[CampaignConcurrent] Audit write failed after delivery outcome was "
                                               "persisted; committing queue/attempt state. queue=%1 attempt=%2")
                                    .arg(send.queueId)
                                    .arg(send.attemptId);
    // The one point where the lane's outcome becomes permanent; on false the queue row's update is
    // not confirmed either.
    if (!transaction.commit()) {
        qWarning().noquote() << QStringLiteral("[CampaignConcurrent] Outcome final commit failed queue=%1 attempt=%2 "
                                               "error=%3")
                                    .arg(send.queueId)
                                    .arg(send.attemptId)
                                    .arg(transaction.errorText());
        return false;
    }
    qInfo().noquote() << QStringLiteral("[CampaignConcurrent] Outcome committed queue=%1 attempt=%2 status=%3 "
                                        "requestId=%4")
                             .arg(send.queueId)
                             .arg(send.attemptId)
                             .arg(status, send.requestId);
    return true;
}
