/*
 * Writes campaign drafts and reads campaigns back as JSON for a list and an editor. Creating and
 * editing trim and check their input first, then open an immediate transaction, change the row,
 * write the audit entry and commit; a failure on the way returns before the commit. The shorter
 * edit fetches the stored media and hands everything to the full edit, so the rules live in one
 * place. Cloning reads its source inside the same transaction that writes the copy. The list also
 * works out for each campaign whether deletion would be allowed and why.
 */
#include "campaignrecords.h"

#include "campaignaudit.h"
#include "campaigncontext.h"
#include "campaigntemplates.h"
#include "database/botsupport.h"

#include <QDebug>
#include <QFileInfo>
#include <QSqlQuery>

namespace {

// Shared by both edit functions. It covers a missing campaign, one that is past draft or approved,
// and a statement that failed, so the text does not tell these cases apart.
const QString kDraftOnly = QStringLiteral("فقط پیش\u200cنویس تأییدنشده قابل ویرایش است.");

// Tests for emptiness only; create and updateDraftRich trim first, so a segment of blanks is also
// stored as "all".
QString segmentOrAll(const QString &segment)
{
    return segment.isEmpty() ? QStringLiteral("all") : segment;
}

// The second test turns away directories, which exist as paths but cannot be sent as media.
bool fileExists(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

// Media type and path: both empty, or a known type with an existing file.
bool mediaAcceptable(const QString &type, const QString &path)
{
    // Exactly one of the two being empty is refused: "Image" without a path, or a path without a
    // type.
    if (type.isEmpty() != path.isEmpty())
        return false;
    // From here both are empty or both are set, so an empty type means a campaign without media
    // and the file check is skipped.
    return type.isEmpty() || (CampaignRecords::isMediaType(type) && fileExists(path));
}

// The reason is filled in for allowed deletions too, so the list has a text to show either way.
struct DeleteHint
{
    bool allowed;
    QString reason;
};

// Judges by status first and by queue and start time second; it deletes nothing itself. The order
// of the tests matters, since the first match decides. activeQueue is the count that list() takes
// of pending, retry, sending and uncertain rows.
DeleteHint deleteHint(const QString &status, bool approved, const QString &startedAt, qint64 activeQueue)
{
    // A draft is answered before the queue count is looked at.
    if (status == QLatin1String("draft"))
        return {true, QStringLiteral("پیش\u200cنویس آماده حذف است.")};
    // Applies only while no start time is recorded. An approved campaign that has one passes this
    // test by and ends at the refusal further down that protects its history.
    if (status == QLatin1String("approved") && startedAt.isEmpty())
        return activeQueue > 0 ? DeleteHint{false, QStringLiteral("ابتدا باید رکوردهای فعال صف تعیین\u200cتکلیف شوند.")}
                               : DeleteHint{true, QStringLiteral("کمپین تأییدشده اما اجرانشده آماده حذف است.")};
    // Ended campaigns can go once nothing is active: stopped with 3 uncertain rows is refused,
    // stopped with 0 is allowed.
    if (status == QLatin1String("stopped") || status == QLatin1String("completed") ||
        status == QLatin1String("completed_with_failures"))
        return activeQueue > 0
                   ? DeleteHint{false,
                                QStringLiteral("هنوز رکورد فعال در صف وجود دارد؛ ابتدا صف را تعیین\u200cتکلیف کنید.")}
                   : DeleteHint{true, QStringLiteral("کمپین برای حذف دائمی آماده است.")};
    // Scheduled, running and paused are refused whatever the queue holds, and each reason names
    // the step the operator has to take first.
    if (status == QLatin1String("scheduled"))
        return {false, QStringLiteral("ابتدا زمان\u200cبندی کمپین را لغو کنید.")};
    if (status == QLatin1String("running"))
        return {false, QStringLiteral("کمپین در حال اجراست؛ ابتدا توقف کامل را انجام دهید.")};
    if (status == QLatin1String("paused"))
        return {false, QStringLiteral("کمپین در حالت توقف موقت است؛ ابتدا توقف کامل را انجام دهید.")};
    // Reached only by a status not settled above, such as "approved" with a start time.
    if (!startedAt.isEmpty() && approved)
        return {false, QStringLiteral("این کمپین قبلاً اجرا شده است و برای حفظ سوابق عملیاتی حذف آن مجاز نیست.")};
    // An unknown status is refused, so a newly introduced one cannot be deleted until it gets a
    // branch here.
    return {false, QStringLiteral("حذف این کمپین در وضعیت فعلی مجاز نیست.")};
}

} // namespace

bool CampaignRecords::isMediaType(const QString &type)
{
    // Built once, on the first call, and shared by later ones.
    static const QStringList types{QStringLiteral("Image"), QStringLiteral("Video"), QStringLiteral("Music"),
                                   QStringLiteral("Voice"), QStringLiteral("Gif"),   QStringLiteral("File")};
    // Case counts, so "image" is refused where "Image" is accepted.
    return types.contains(type, Qt::CaseSensitive);
}

// Refuses an empty title, unacceptable media or an unknown template, but accepts an empty body.
// All refusals look alike to the caller: the result is 0.
qint64 CampaignRecords::create(const QString &title, const QString &body, const QString &segment,
                               const QString &mediaType, const QString &mediaPath, const QString &caption,
                               const QString &templateName)
{
    // Trimming comes before the checks so that a title of blanks counts as empty, and the trimmed
    // text is what gets stored.
    const QString t = title.trimmed(), b = body.trimmed(), s = segment.trimmed(), type = mediaType.trimmed(),
                  path = mediaPath.trimmed(), c = caption.trimmed(), name = templateName.trimmed();
    if (t.isEmpty() || !mediaAcceptable(type, path))
        return 0;
    if (!name.isEmpty()) {
        // A lookup that fails is treated like an unknown template, so no draft is made with a name
        // that could not be confirmed.
        const Result<bool> known = m_templates.exists(name);
        if (!known.ok() || !known.value())
            return 0;
    }
    BotSql::ImmediateTransaction transaction(m_context.db);
    if (!transaction.begin())
        return 0;
    qint64 id = 0;
    // The chain runs from left to right: the insert yields the id, the audit entry needs that id,
    // and the commit is reached only if both worked. The fixed values between the placeholders
    // make the row an unapproved draft in "pool" mode with a frequency cap of 0.
    if (!m_context.exec(QStringLiteral("INSERT INTO campaigns(title,body,target_segment,template_name,media_type,"
                                       "media_path,media_caption,status,approved,connection_mode,frequency_cap_days,"
                                       "audience_initialized,created_at) VALUES(?,?,?,?,?,?,?,'draft',0,'pool',0,1,?)"),
                        {t, b, segmentOrAll(s), name, type, path, c, m_context.now()}, &id) ||
        id < 1 || !CampaignAudit::write(m_context, id, 0, QStringLiteral("campaign_created"), t) ||
        !transaction.commit())
        return 0;
    return id;
}

// Applies the same media rules as create, but test by test, so that each refusal has its own
// message.
QJsonObject CampaignRecords::updateDraftRich(qint64 campaignId, const QString &title, const QString &body,
                                             const QString &segment, const QString &templateName,
                                             const QString &mediaType, const QString &mediaPath, const QString &caption)
{
    const QString t = title.trimmed(), b = body.trimmed(), s = segment.trimmed(), type = mediaType.trimmed(),
                  path = mediaPath.trimmed(), c = caption.trimmed(), name = templateName.trimmed();
    if (campaignId < 1 || t.isEmpty())
        return CampaignResult::failure(QStringLiteral("شناسه و عنوان کمپین الزامی است."));
    // After this test type and path are both set or both empty, which lets the next two look at
    // one of them each.
    if (type.isEmpty() != path.isEmpty())
        return CampaignResult::failure(QStringLiteral("نوع و مسیر رسانه باید هم\u200cزمان تعیین شوند."));
    if (!type.isEmpty() && !isMediaType(type))
        return CampaignResult::failure(QStringLiteral("نوع رسانه معتبر نیست."));
    if (!path.isEmpty() && !fileExists(path))
        return CampaignResult::failure(QStringLiteral("فایل رسانه پیدا نشد."));
    if (!name.isEmpty()) {
        const Result<bool> known = m_templates.exists(name);
        if (!known.ok() || !known.value())
            return CampaignResult::failure(QStringLiteral("قالب انتخاب\u200cشده پیدا نشد."));
    }
    BotSql::ImmediateTransaction transaction(m_context.db);
    // The busy flag is passed along with this failure only, which sets trouble at the begin apart
    // from the other refusals.
    if (!transaction.begin())
        return CampaignResult::failure(QStringLiteral("شروع تراکنش ویرایش کمپین ناموفق بود."), transaction.busy());
    // The draft condition is part of the UPDATE, so the state is judged at the moment of writing
    // and not from an earlier read. Exactly one changed row proves that the campaign existed and
    // was still an unapproved draft. The count is taken before the audit entry is written, as it
    // must belong to this update.
    if (!m_context.exec(QStringLiteral("UPDATE campaigns SET title=?,body=?,target_segment=?,template_name=?,"
                                       "media_type=?,media_path=?,media_caption=? "
                                       "WHERE id=? AND status='draft' AND approved=0"),
                        {t, b, segmentOrAll(s), name, type, path, c, campaignId}) ||
        m_context.changes() != 1)
        return CampaignResult::failure(kDraftOnly);
    // Gives for example "media=Image;title=Sale", or "media=;title=Sale" without media. Both
    // values go into one arg call, so a "%2" inside a value is not taken for a placeholder.
    if (!CampaignAudit::write(m_context, campaignId, 0, QStringLiteral("campaign_draft_updated"),
                              QStringLiteral("media=%1;title=%2").arg(type, t)) ||
        !transaction.commit())
        return CampaignResult::failure(QStringLiteral("ثبت ویرایش کمپین یا ممیزی ناموفق بود."));
    return {{QStringLiteral("ok"), true}, {QStringLiteral("id"), campaignId}};
}

// Edits the text fields and keeps the stored media. The media passes through the checks of
// updateDraftRich again, so a draft whose file has since disappeared from disk is refused here as
// well.
QJsonObject CampaignRecords::updateDraft(qint64 campaignId, const QString &title, const QString &body,
                                         const QString &segment, const QString &templateName)
{
    QSqlQuery media(m_context.db);
    if (!BotSql::run(media,
                     QStringLiteral("SELECT media_type,media_path,media_caption FROM campaigns "
                                    "WHERE id=? AND status='draft' AND approved=0"),
                     {campaignId}) ||
        !media.next())
        return CampaignResult::failure(kDraftOnly);
    const QString type = media.value(0).toString(), path = media.value(1).toString(),
                  caption = media.value(2).toString();
    // Ends the read so that its statement is no longer active when updateDraftRich begins its
    // write transaction. The draft state may change in between, which the condition in that
    // function's UPDATE catches.
    media.finish();
    return updateDraftRich(campaignId, title, body, segment, templateName, type, path, caption);
}

// Accepts a source in any status. Schedule and recurrence settings are not copied, and the media
// file is not checked again.
qint64 CampaignRecords::clone(qint64 campaignId)
{
    if (campaignId < 1)
        return 0;
    // Begun before the source is read, so that the campaign, its connections and its audience are
    // copied from one consistent state.
    BotSql::ImmediateTransaction transaction(m_context.db);
    if (!transaction.begin())
        return 0;
    QSqlQuery source(m_context.db);
    if (!BotSql::run(source,
                     QStringLiteral("SELECT title,body,target_segment,template_name,media_type,media_path,"
                                    "media_caption,connection_mode,frequency_cap_days FROM campaigns WHERE id=?"),
                     {campaignId}) ||
        !source.next())
        return 0;
    QVariantList values;
    values << source.value(0).toString() + QStringLiteral(" — کپی");
    // Columns 1 to 8 run from body to frequency_cap_days. With the new title before them and the
    // time after them they make the ten values the INSERT binds, in its order.
    for (int column = 1; column <= 8; ++column)
        values << source.value(column);
    // Closes the read before the writes start on the same connection.
    source.finish();
    // Taken once, so the campaign and its copied rows carry the same time.
    const QString now = m_context.now();
    values << now;
    qint64 id = 0;
    if (!m_context.exec(QStringLiteral("INSERT INTO campaigns(title,body,target_segment,template_name,media_type,"
                                       "media_path,media_caption,status,approved,connection_mode,frequency_cap_days,"
                                       "audience_initialized,created_at) VALUES(?,?,?,?,?,?,?,'draft',0,?,?,1,?)"),
                        values, &id) ||
        id < 1)
        return 0;
    // Copies the rows inside the database, binding the new id, the time twice and then the source
    // id. Each enabled flag is kept, so a connection or contact switched off in the source stays
    // off in the copy. The audit entry belongs to the new campaign and names the source.
    if (!m_context.exec(QStringLiteral("INSERT INTO campaign_connections(campaign_id,account_id,enabled,created_at,"
                                       "updated_at) SELECT ?,account_id,enabled,?,? FROM campaign_connections "
                                       "WHERE campaign_id=?"),
                        {id, now, now, campaignId}) ||
        !m_context.exec(QStringLiteral("INSERT INTO campaign_audience_members(campaign_id,contact_id,enabled,"
                                       "selection_source,selected_at,updated_at) SELECT ?,contact_id,enabled,"
                                       "'cloned_campaign',?,? FROM campaign_audience_members WHERE campaign_id=?"),
                        {id, now, now, campaignId}) ||
        !CampaignAudit::write(m_context, id, 0, QStringLiteral("campaign_cloned"),
                              QStringLiteral("source_campaign=%1").arg(campaignId)) ||
        !transaction.commit())
        return 0;
    return id;
}

// Reads every campaign with one statement, including a subquery that counts its active queue rows.
// Uncertain rows count as active, so an ended campaign with unreviewed sends is shown as not
// deletable.
QJsonArray CampaignRecords::list() const
{
    QJsonArray campaigns;
    QSqlQuery query(m_context.db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral(
            "SELECT c.id,c.title,c.target_segment,c.status,c.approved,c.created_at,c.scheduled_at,c.connection_mode,"
            "c.frequency_cap_days,c.recurrence_enabled,c.recurrence_type,c.recurrence_interval,c.recurrence_days,"
            "c.recurrence_end_at,c.recurrence_group_id,c.recurrence_occurrence,c.started_at,"
            "(SELECT COUNT(*) FROM campaign_queue cq WHERE cq.campaign_id=c.id "
            "AND cq.status IN ('pending','retry','sending','uncertain')) FROM campaigns c ORDER BY c.id DESC"))) {
        qWarning().noquote() << "[CampaignManager] campaigns query failed:" << BotSql::errorText(query);
        return campaigns;
    }
    while (query.next()) {
        // These values are taken out first because the delete hint or the Jalali conversion needs
        // them as well as the JSON. The indexes follow the SELECT list, with the active count last
        // at 17.
        const QString status = query.value(3).toString();
        const bool approved = query.value(4).toInt() == 1;
        const QString createdAt = query.value(5).toString(), scheduledAt = query.value(6).toString(),
                      endAt = query.value(13).toString(), startedAt = query.value(16).toString();
        const qint64 activeQueue = query.value(17).toLongLong();
        const DeleteHint hint = deleteHint(status, approved, startedAt, activeQueue);
        campaigns.append(QJsonObject{
            {QStringLiteral("id"), query.value(0).toLongLong()},
            {QStringLiteral("title"), query.value(1).toString()},
            {QStringLiteral("segment"), query.value(2).toString()},
            {QStringLiteral("status"), status},
            {QStringLiteral("approved"), approved},
            {QStringLiteral("created_at"), createdAt},
            {QStringLiteral("created_at_jalali"), CampaignTime::toJalaliText(createdAt)},
            {QStringLiteral("scheduled_at"), scheduledAt},
            {QStringLiteral("scheduled_at_jalali"), CampaignTime::toJalaliText(scheduledAt)},
            {QStringLiteral("connection_mode"), query.value(7).toString()},
            {QStringLiteral("frequency_cap_days"), query.value(8).toInt()},
            {QStringLiteral("recurrence_enabled"), query.value(9).toInt()},
            {QStringLiteral("recurrence_type"), query.value(10).toString()},
            {QStringLiteral("recurrence_interval"), query.value(11).toInt()},
            {QStringLiteral("recurrence_days"), query.value(12).toString()},
            {QStringLiteral("recurrence_end_at"), endAt},
            {QStringLiteral("recurrence_end_at_jalali"), CampaignTime::toJalaliText(endAt)},
            {QStringLiteral("recurrence_group_id"), query.value(14).toLongLong()},
            {QStringLiteral("recurrence_occurrence"), query.value(15).toInt()},
            {QStringLiteral("delete_allowed"), hint.allowed},
            {QStringLiteral("delete_reason"), hint.reason},
            {QStringLiteral("active_queue"), activeQueue},
        });
    }
    // next() returns false both at the end and on an error, so the two are told apart here. The
    // error is logged, and the campaigns read before it are still returned.
    if (BotSql::stepFailed(query))
        qWarning().noquote() << "[CampaignManager] campaigns query failed:" << BotSql::errorText(query);
    return campaigns;
}

// Unlike the list it carries body, template and media, which an editor needs, and leaves out the
// delete hint. An unknown id and a failed read give the same failure.
QJsonObject CampaignRecords::details(qint64 campaignId) const
{
    QSqlQuery query(m_context.db);
    if (!BotSql::run(query,
                     QStringLiteral("SELECT id,title,body,target_segment,template_name,media_type,media_path,"
                                    "media_caption,status,approved,connection_mode,frequency_cap_days,"
                                    "recurrence_enabled,recurrence_type,recurrence_interval,recurrence_days,"
                                    "recurrence_end_at,scheduled_at FROM campaigns WHERE id=?"),
                     {campaignId}) ||
        !query.next())
        return CampaignResult::failure(QStringLiteral("کمپین پیدا نشد."));
    // Read ahead because each is published twice, as stored and as Jalali text.
    const QString endAt = query.value(16).toString(), scheduledAt = query.value(17).toString();
    return {
        {QStringLiteral("ok"), true},
        {QStringLiteral("id"), query.value(0).toLongLong()},
        {QStringLiteral("title"), query.value(1).toString()},
        {QStringLiteral("body"), query.value(2).toString()},
        {QStringLiteral("segment"), query.value(3).toString()},
        {QStringLiteral("template_name"), query.value(4).toString()},
        {QStringLiteral("media_type"), query.value(5).toString()},
        {QStringLiteral("media_path"), query.value(6).toString()},
        {QStringLiteral("media_caption"), query.value(7).toString()},
        {QStringLiteral("status"), query.value(8).toString()},
        {QStringLiteral("approved"), query.value(9).toInt() == 1},
        {QStringLiteral("connection_mode"), query.value(10).toString()},
        {QStringLiteral("frequency_cap_days"), query.value(11).toInt()},
        {QStringLiteral("recurrence_enabled"), query.value(12).toInt()},
        {QStringLiteral("recurrence_type"), query.value(13).toString()},
        {QStringLiteral("recurrence_interval"), query.value(14).toInt()},
        {QStringLiteral("recurrence_days"), query.value(15).toString()},
        {QStringLiteral("recurrence_end_at"), endAt},
        {QStringLiteral("recurrence_end_at_jalali"), CampaignTime::toJalaliText(endAt)},
        {QStringLiteral("scheduled_at"), scheduledAt},
        {QStringLiteral("scheduled_at_jalali"), CampaignTime::toJalaliText(scheduledAt)},
    };
}
