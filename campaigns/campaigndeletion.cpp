/*
 * Deletes a campaign together with the rows that depend on it, either under rules or
 * unconditionally. The guarded path opens a write transaction, checks the status and the queue,
 * then removes the rows and commits; the cascade path goes straight from the transaction to the
 * removal. Both share one removal routine, which relies on its caller's transaction to undo a
 * partial deletion.
 */
#include "campaigndeletion.h"

#include "campaignaudit.h"
#include "campaigncontext.h"
#include "database/botsupport.h"

#include <QSqlQuery>

namespace {

// Answers both a count above zero and a count that could not be read.
const QString kUnsettled =
    QStringLiteral("هنوز رکورد فعال در صف وجود دارد. ابتدا اجرای کمپین را متوقف و صف را تعیین\u200cتکلیف کنید.");
const QString kIncomplete = QStringLiteral("حذف کمپین کامل نشد و تغییرات بازگردانده شد.");

// The refusal for a status, or empty text when the status may be deleted.
QString statusRefusal(const QString &status, const QString &startedAt)
{
    if (status == QLatin1String("running"))
        return QStringLiteral("کمپین در حال ارسال است. ابتدا توقف کامل را انجام دهید.");
    if (status == QLatin1String("paused"))
        return QStringLiteral("کمپین متوقف موقت است و هنوز اجرای فعال دارد. ابتدا «توقف کامل» را انجام دهید.");
    if (status == QLatin1String("scheduled"))
        return QStringLiteral("کمپین زمان\u200cبندی فعال دارد. ابتدا زمان\u200cبندی را لغو کنید.");
    // An approved campaign is deletable only while it has no start time; the other deletable
    // statuses are accepted whatever their start time.
    if (status == QLatin1String("approved") && !startedAt.isEmpty())
        return QStringLiteral("این کمپین قبلاً اجرا شده است و حذف دائمی آن برای حفظ سوابق عملیاتی مجاز نیست.");
    // A list of what is allowed, so an unknown or newly added status is refused until it is named
    // here.
    static const QStringList deletable{QStringLiteral("draft"), QStringLiteral("approved"), QStringLiteral("stopped"),
                                       QStringLiteral("completed"), QStringLiteral("completed_with_failures")};
    if (!deletable.contains(status))
        return QStringLiteral("وضعیت فعلی کمپین برای حذف دائمی مجاز نیست.");
    return {};
}

} // namespace

Result<qint64> CampaignDeletion::unsettledRows(qint64 campaignId) const
{
    QSqlQuery query(m_context.db);
    // COUNT(*) gives one row even for an empty queue, so a missing row is a failed read and not
    // zero.
    if (!BotSql::run(query,
                     QStringLiteral("SELECT COUNT(*) FROM campaign_queue WHERE campaign_id=? "
                                    "AND status IN ('pending','retry','sending','uncertain')"),
                     {campaignId}) ||
        !query.next())
        return Result<qint64>::failed(BotSql::errorText(query));
    return query.value(0).toLongLong();
}

// Needs an open transaction, since a false may come after some tables were already emptied. A null
// auditDetail leaves no trace; an empty but non-null text would still write the audit row.
bool CampaignDeletion::removeRows(qint64 campaignId, const QString &auditDetail)
{
    const QVariantList id{campaignId};
    // The attempts go first because they are found through the queue rows' ids; with the queue
    // deleted earlier, the subquery would match nothing and they would stay behind. The chain ends
    // at the first statement that fails.
    const bool dependents =
        m_context.exec(QStringLiteral("DELETE FROM delivery_attempts WHERE queue_id IN "
                                      "(SELECT id FROM campaign_queue WHERE campaign_id=?)"),
                       id) &&
        m_context.exec(QStringLiteral("DELETE FROM campaign_queue WHERE campaign_id=?"), id) &&
        m_context.exec(QStringLiteral("DELETE FROM campaign_recovery_events WHERE campaign_id=?"), id) &&
        m_context.exec(QStringLiteral("DELETE FROM campaign_audience_members WHERE campaign_id=?"), id) &&
        m_context.exec(QStringLiteral("DELETE FROM campaign_connections WHERE campaign_id=?"), id);
    if (!dependents)
        return false;
    // Written under campaign id 0, so that it outlives the campaign's own audit rows.
    if (!auditDetail.isNull() &&
        !CampaignAudit::write(m_context, 0, 0, QStringLiteral("campaign_deleted_permanently"), auditDetail))
        return false;
    // Matches this campaign's own id only, so the row just written under id 0 stays.
    return m_context.exec(QStringLiteral("DELETE FROM campaign_audit WHERE campaign_id=?"), id) &&
           m_context.exec(QStringLiteral("DELETE FROM campaigns WHERE id=?"), id);
}

QJsonObject CampaignDeletion::deleteCampaign(qint64 campaignId)
{
    if (campaignId < 1 || !m_context.isOpen())
        return CampaignResult::failure(QStringLiteral("شناسه کمپین معتبر نیست."));

    // The rules are read inside the write transaction, so that what they allowed is still
    // what is deleted.
    BotSql::ImmediateTransaction transaction(m_context.db);
    // From here on, each refusal returns without a commit and leaves the ending of the transaction
    // to the object's scope. Only a failed start passes on the busy flag, which adds the
    // "database_busy" code to the answer.
    if (!transaction.begin())
        return CampaignResult::failure(QStringLiteral("شروع تراکنش حذف ناموفق بود."), transaction.busy());

    QSqlQuery row(m_context.db);
    // A failed read and a missing campaign give the same answer.
    if (!BotSql::run(row,
                     QStringLiteral("SELECT title,status,approved,started_at,finished_at FROM campaigns WHERE id=?"),
                     {campaignId}) ||
        !row.next())
        return CampaignResult::failure(QStringLiteral("کمپین پیدا نشد."));
    const QString title = row.value(0).toString();
    const QString status = row.value(1).toString();
    const int approved = row.value(2).toLongLong() != 0 ? 1 : 0;
    const QString startedAt = row.value(3).toString();
    // The values are already copied, so the read is closed before the same row is deleted.
    row.finish();

    const QString refusal = statusRefusal(status, startedAt);
    if (!refusal.isEmpty())
        return CampaignResult::failure(refusal);
    // A count that cannot be read refuses: rows of unknown delivery must never go unseen.
    const Result<qint64> unsettled = unsettledRows(campaignId);
    if (!unsettled.ok() || unsettled.value() > 0)
        return CampaignResult::failure(kUnsettled);

    // The audit row is stored under id 0, so the real id has to be in this text. Campaign 7 titled
    // "A", stopped and approved, gives "campaign_id=7;title=A;status=stopped;approved=1". All four
    // texts go into one arg() call, so a "%1" inside a title is not replaced.
    const QString detail = QStringLiteral("campaign_id=%1;title=%2;status=%3;approved=%4")
                               .arg(QString::number(campaignId), title, status, QString::number(approved));
    // The commit is tried only when every removal succeeded, and a failed commit is answered like
    // a failed removal.
    if (!removeRows(campaignId, detail) || !transaction.commit())
        return CampaignResult::failure(kIncomplete);
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("campaign_id"), campaignId},
            {QStringLiteral("title"), title},
            {QStringLiteral("status"), status},
            {QStringLiteral("message"), QStringLiteral("کمپین به\u200cصورت دائمی حذف شد.")}};
}

bool CampaignDeletion::deleteCascade(qint64 campaignId)
{
    // Id 0 must not get through: the removal would then delete the audit rows kept under 0 for
    // campaigns already deleted.
    if (campaignId < 1)
        return false;
    BotSql::ImmediateTransaction transaction(m_context.db);
    // Neither status nor queue is looked at, so the caller must know that the campaign may go. The
    // null text leaves out the audit row.
    return transaction.begin() && removeRows(campaignId, QString()) && transaction.commit();
}
