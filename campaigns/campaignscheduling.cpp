// The run's schedules: one-off start times, the scheduler pass that starts due campaigns, and
// the series of a recurring campaign, whose next occurrence is cloned, approved and scheduled
// when the previous one completes. The date arithmetic is CampaignCalendar's.
#include "botapi/ririrovez.h"
#include "campaignapproval.h"
#include "campaigncalendar.h"
#include "campaignrun.h"
#include "database/botsupport.h"

#include <QSqlQuery>
#include <QTimer>

namespace {

// The campaign is approved and neither scheduled nor started: the one state a schedule is set
// on. False also where the row cannot be read.
bool awaitsSchedule(const QSqlDatabase &db, qlonglong campaignId)
{
    // A failed query, a missing row, a wrong flag and a wrong status all end in false. The order
    // of the tests matters: values can be read only after next() has moved onto the row.
    QSqlQuery row(db);
    return BotSql::run(row, QStringLiteral("SELECT approved,status FROM campaigns WHERE id=?"), {campaignId}) &&
           row.next() && row.value(0).toInt() == 1 && row.value(1).toString() == QLatin1String("approved");
}

} // namespace

// ---- one-off schedules ----

bool CampaignRun::scheduleCampaign(qlonglong campaignId, const QString &isoDateTime)
{
    if (campaignId <= 0 || !ensureInitialized())
        return false;
    const QDateTime start = CampaignCalendar::acceptStart(isoDateTime, m_frame.nowMs(), false);
    if (!start.isValid())
        return false;
    // This read turns most wrong states away before anything is written. It reserves nothing, so
    // the UPDATE below tests the same state again.
    if (!awaitsSchedule(m_frame.db, campaignId))
        return false;
    // The scheduler pass compares this text with the current time's text inside SQL, so the stored
    // form has to sort in the order of time.
    const QString stored = CampaignCalendar::storedForm(start);
    // An UPDATE that matches no row still succeeds as a statement; only a change count of exactly
    // 1 proves that the schedule was set. The count belongs to the last change on the connection
    // and is read before the audit row is written.
    if (!execSql(
            QStringLiteral("UPDATE campaigns SET status='scheduled',scheduled_at=? WHERE id=? AND status='approved' "
                           "AND approved=1"),
            {stored, campaignId}) ||
        m_frame.changes() != 1)
        return false;
    writeAudit(campaignId, 0, QStringLiteral("campaign_scheduled"), stored);
    setStatusText(QStringLiteral("کمپین برای زمان تعیین\u200cشده برنامه\u200cریزی شد"));
    emit dataChanged();
    // A start time that is due by then is picked up without waiting for the timer, but only after
    // this call has returned to its caller.
    queueSchedulerPass();
    return true;
}

bool CampaignRun::cancelScheduledCampaign(qlonglong campaignId)
{
    if (campaignId <= 0 || !ensureInitialized())
        return false;
    // The status in the WHERE decides, with no read beforehand: a campaign that has already left
    // 'scheduled' matches no row and the call returns false. The approval stays, so a new schedule
    // needs no new one. The recurrence columns stay as well; cancelRecurringCampaign is what
    // resets those.
    if (!execSql(
            QStringLiteral("UPDATE campaigns SET status='approved',scheduled_at='' WHERE id=? AND status='scheduled'"),
            {campaignId}) ||
        m_frame.changes() != 1)
        return false;
    writeAudit(campaignId, 0, QStringLiteral("campaign_schedule_cancelled"), QString());
    setStatusText(QStringLiteral("زمان\u200cبندی کمپین لغو شد؛ کمپین همچنان تأییدشده است"));
    emit dataChanged();
    return true;
}

bool CampaignRun::startScheduledCampaignNow(qlonglong campaignId)
{
    if (campaignId < 1 || !ensureInitialized())
        return false;
    QSqlQuery row(m_frame.db);
    // The scheduled time is read but not compared with the clock, so a campaign may be started
    // long before it is due. Only its status and approval are required.
    if (!BotSql::run(row, QStringLiteral("SELECT status,approved,scheduled_at FROM campaigns WHERE id=?"),
                     {campaignId}) ||
        !row.next() || row.value(0).toString() != QLatin1String("scheduled") || row.value(1).toInt() != 1)
        return false;
    const QString scheduledAt = row.value(2).toString();
    // Closes the read, so that no SELECT is open on this connection while the start does its work.
    row.finish();
    if (!startCampaignInternal(campaignId, 5000, true))
        return false;
    writeAudit(campaignId, 0, QStringLiteral("scheduled_campaign_started_manually"), scheduledAt);
    setStatusText(QStringLiteral("کمپین زمان\u200cبندی\u200cشده به\u200cصورت دستی اجرا شد"));
    emit dataChanged();
    return true;
}

// ---- the scheduler pass ----

void CampaignRun::queueSchedulerPass()
{
    // Several changes within one turn of the event loop share a single pass.
    if (m_schedulerPassQueued)
        return;
    m_schedulerPassQueued = true;
    // With this object as the timer's context, the lambda is not run once the object is gone.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the pass runs: a change made during the pass can then queue another one,
        // where a flag still set would swallow the request.
        m_schedulerPassQueued = false;
        processScheduledCampaigns();
    });
}

// Takes the campaigns that are due, oldest first, and starts at most one. Each one passed over on
// the way either keeps its schedule for a later pass or goes back to approved.
void CampaignRun::processScheduledCampaigns()
{
    // A start under way finishes first; its own changes decide what the next pass finds.
    if (m_starting || m_running || m_delivery.sendInFlight || !m_frame.isOpen())
        return;
    // An empty scheduled_at sorts before every date and would count as due, hence the explicit
    // exclusion. Equal times are taken in id order, which keeps the choice the same from pass to
    // pass.
    QSqlQuery due(m_frame.db);
    if (!BotSql::run(due,
                     QStringLiteral("SELECT id,scheduled_at FROM campaigns WHERE status='scheduled' AND approved=1 AND "
                                    "scheduled_at<>'' AND scheduled_at<=? ORDER BY scheduled_at,id LIMIT 10"),
                     {m_frame.now()})) {
        setStatusText(QStringLiteral("خواندن زمان\u200cبندی کمپین\u200cها ناموفق بود"));
        return;
    }
    // The rows are copied out and the query closed first, because the loop below updates the same
    // table and may start a campaign.
    QList<QPair<qint64, QString>> candidates;
    while (due.next())
        candidates.append({due.value(0).toLongLong(), due.value(1).toString()});
    due.finish();
    // Recipients may exist while no route is ready: the campaign waits. With nobody left to
    // send to it goes back to approved.
    const auto waitOrReturn = [this](qint64 id, const QString &segment) {
        QSqlQuery audience(m_frame.db);
        // The segment is bound twice: once to test for 'all', which lets every contact through,
        // and once to match the contact's own segment. With 'vip' the first test is false and only
        // contacts of 'vip' are counted. Suppressed contacts and disabled members do not count.
        const bool counted =
            BotSql::run(audience,
                        QStringLiteral("SELECT COUNT(*) FROM campaign_audience_members am JOIN campaign_contacts c ON "
                                       "c.id=am.contact_id WHERE am.campaign_id=? AND am.enabled=1 AND c.suppressed=0 "
                                       "AND (?='all' OR c.segment=?)"),
                        {id, segment, segment}) &&
            audience.next();
        const qint64 members = counted ? audience.value(0).toLongLong() : 0;
        audience.finish();
        // The count says nothing about routes or senders. Status and scheduled_at are left as they
        // are, so the campaign is still due and a later pass examines it again.
        if (members > 0) {
            writeAudit(id, 0, QStringLiteral("scheduled_campaign_waiting"),
                       QStringLiteral("مخاطب واجد شرایط Audience موجود است اما مسیر ارسال در این لحظه آماده نیست؛ "
                                      "زمان\u200cبندی حفظ شد."));
            setStatusText(
                QStringLiteral("مسیر ارسال کمپین زمان\u200cبندی\u200cشده فعلاً آماده نیست؛ زمان\u200cبندی حفظ شد"));
            return;
        }
        // The start time is cleared together with the status, so the campaign does not start by
        // itself any more and has to be scheduled anew. The status test leaves alone a campaign
        // that has moved on meanwhile.
        if (execSql(QStringLiteral("UPDATE campaigns SET status='approved',scheduled_at='' WHERE id=? AND "
                                   "status='scheduled'"),
                    {id})) {
            writeAudit(id, 0, QStringLiteral("scheduled_campaign_not_started"),
                       QStringLiteral("No eligible recipients at scheduled time"));
            emit dataChanged();
            setStatusText(QStringLiteral("کمپین زمان\u200cبندی\u200cشده گیرنده واجد شرایط ندارد؛ برای بررسی به حالت "
                                         "تأییدشده برگشت"));
        }
    };
    for (const auto &[id, scheduledAt] : std::as_const(candidates)) {
        // The test at the top covers only the beginning of the pass; it is repeated here because
        // handling an earlier candidate may have changed these flags.
        if (m_running || m_delivery.sendInFlight)
            break;
        // Without a sender that may send now the start would be refused: the audience is not
        // scanned, which keeps the pass short on the user-interface thread.
        if (!senderReadyFor(id)) {
            QSqlQuery segment(m_frame.db);
            const bool read =
                BotSql::run(segment, QStringLiteral("SELECT target_segment FROM campaigns WHERE id=?"), {id}) &&
                segment.next();
            // A segment that cannot be read counts as 'all', the widest filter, so that doubt
            // leans towards keeping the schedule.
            const QString target = read ? segment.value(0).toString() : QStringLiteral("all");
            segment.finish();
            waitOrReturn(id, target);
            continue;
        }
        const QJsonObject preview = m_approval.previewFor(id, true);
        if (!preview.value(QStringLiteral("ok")).toBool()) {
            // A failed preview tells nothing about the audience, so the schedule is kept without
            // counting anybody.
            writeAudit(id, 0, QStringLiteral("scheduled_campaign_waiting"),
                       QStringLiteral("پیش\u200cبررسی زمان\u200cبندی ناموفق بود؛ زمان\u200cبندی حفظ شد: %1")
                           .arg(preview.value(QStringLiteral("error")).toString()));
            setStatusText(
                QStringLiteral("پیش\u200cبررسی کمپین زمان\u200cبندی\u200cشده ناموفق بود؛ زمان\u200cبندی حفظ شد تا "
                               "بررسی بعدی"));
            continue;
        }
        // Nobody eligible can mean an empty audience or members who cannot be reached just now;
        // waitOrReturn tells the two apart by its own count.
        if (preview.value(QStringLiteral("eligible")).toInteger() < 1) {
            waitOrReturn(id, preview.value(QStringLiteral("segment")).toString());
            continue;
        }
        // A refused start does not end the pass; the next due campaign gets its turn.
        if (!startCampaignInternal(id, 5000, true))
            continue;
        writeAudit(id, 0, QStringLiteral("scheduled_campaign_started"), scheduledAt);
        // One start per pass: the campaigns after this one keep their status and time, and are
        // found again by a later pass.
        break;
    }
}

// ---- series ----

bool CampaignRun::scheduleRecurringCampaign(qlonglong campaignId, const QString &isoDateTime,
                                            const QString &recurrenceType, int interval, const QString &daysOfWeek,
                                            const QString &recurrenceEndIso)
{
    if (campaignId <= 0 || !ensureInitialized())
        return false;
    // Normalised before it is checked and stored, so " Weekly " is kept as "weekly", the form the
    // comparisons here expect.
    const QString type = recurrenceType.trimmed().toLower();
    if (type != QLatin1String("daily") && type != QLatin1String("weekly") && type != QLatin1String("monthly"))
        return false;
    // Out-of-range intervals are clamped, not refused: 0 and -3 become 1, and 1000 becomes 365.
    const int step = qBound(1, interval, 365);
    const QDateTime first = CampaignCalendar::acceptStart(isoDateTime, m_frame.nowMs(), true);
    if (!first.isValid())
        return false;
    QDateTime end;
    // A blank end means a series without limit. The date then stays invalid, and is stored as an
    // empty text that scheduleNextRecurrence reads back as no end.
    if (!recurrenceEndIso.trimmed().isEmpty()) {
        end = CampaignCalendar::readEnd(recurrenceEndIso);
        // An end equal to the first start is refused too.
        if (!end.isValid() || end <= first)
            return false;
    }
    const QString days = daysOfWeek.trimmed();
    if (type == QLatin1String("weekly") && days.isEmpty())
        return false;
    if (!awaitsSchedule(m_frame.db, campaignId))
        return false;
    const QString firstText = CampaignCalendar::storedForm(first);
    const QString endText = end.isValid() ? CampaignCalendar::storedForm(end) : QString();
    // The first start is also stored as the anchor, which each clone inherits unchanged, so the
    // whole series is reckoned from one origin. A campaign without a group takes its own id as the
    // series id, while one that already belongs to a series keeps it. The occurrence number starts
    // at 0, so the first clone gets 1.
    if (!execSql(
            QStringLiteral("UPDATE campaigns SET status='scheduled',scheduled_at=?,recurrence_enabled=1,"
                           "recurrence_type=?,recurrence_interval=?,recurrence_days=?,recurrence_end_at=?,"
                           "recurrence_anchor_at=?,recurrence_group_id=CASE WHEN recurrence_group_id=0 THEN id ELSE "
                           "recurrence_group_id END,recurrence_occurrence=0 WHERE id=? AND status='approved' AND "
                           "approved=1"),
            {firstText, type, step, days, endText, firstText, campaignId}))
        return false;
    // The last three texts go in through one arg call, so a "%4" typed among the days is not taken
    // for a placeholder.
    writeAudit(campaignId, 0, QStringLiteral("campaign_recurring_scheduled"),
               QStringLiteral("type=%1;interval=%2;days=%3;first=%4;end=%5")
                   .arg(type)
                   .arg(step)
                   .arg(days, firstText, endText.isEmpty() ? QStringLiteral("none") : endText));
    setStatusText(QStringLiteral("زمان\u200cبندی تکرارشونده ثبت شد"));
    emit dataChanged();
    queueSchedulerPass();
    return true;
}

bool CampaignRun::cancelRecurringCampaign(qlonglong campaignId)
{
    if (campaignId <= 0 || !ensureInitialized())
        return false;
    // Only a campaign still waiting goes back to approved; a running one keeps its status. With
    // recurrence_enabled at 0, scheduleNextRecurrence returns early when that run completes, so no
    // successor is made. The series id remains on the row.
    if (!execSql(
            QStringLiteral("UPDATE campaigns SET recurrence_enabled=0,recurrence_type='once',recurrence_interval=1,"
                           "recurrence_days='',recurrence_end_at='',recurrence_anchor_at='',scheduled_at='',"
                           "status=CASE WHEN status='scheduled' THEN 'approved' ELSE status END WHERE id=?"),
            {campaignId}))
        return false;
    writeAudit(campaignId, 0, QStringLiteral("campaign_recurring_cancelled"), QString());
    setStatusText(QStringLiteral("تکرار کمپین لغو شد؛ اجرای فعلی در صورت فعال بودن متوقف نمی\u200cشود"));
    emit dataChanged();
    return true;
}

// Works in three steps: a draft clone with its audience and connections in one transaction, then
// its approval, then its schedule. If either of the last two fails, the clone is deleted again.
qlonglong CampaignRun::scheduleNextRecurrence(qlonglong campaignId)
{
    QSqlQuery row(m_frame.db);
    if (!BotSql::run(
            row,
            QStringLiteral("SELECT title,body,target_segment,template_name,media_type,media_path,media_caption,"
                           "connection_mode,frequency_cap_days,recurrence_enabled,recurrence_type,"
                           "recurrence_interval,recurrence_days,recurrence_end_at,recurrence_anchor_at,"
                           "recurrence_group_id,recurrence_occurrence FROM campaigns WHERE id=?"),
            {campaignId}) ||
        !row.next() || row.value(9).toInt() != 1)
        return 0;
    // The first nine columns of the SELECT fill the clone's first nine placeholders by position. A
    // column added to one statement has to be added at the same place in the other.
    QVariantList copied;
    for (int i = 0; i < 9; ++i)
        copied << row.value(i);
    const QString type = row.value(10).toString();
    const int step = qMax(1, row.value(11).toInt());
    const QString days = row.value(12).toString();
    const QString endText = row.value(13).toString();
    const QString anchorText = row.value(14).toString();
    // A row without a series id stands for its own series, the same rule scheduleRecurringCampaign
    // applies when it stores one.
    const qint64 series = row.value(15).toLongLong() > 0 ? row.value(15).toLongLong() : campaignId;
    const int occurrence = row.value(16).toInt();
    row.finish();

    // Clones are always newer rows of the series, so any later row means this occurrence has
    // already made its successor (a retried and resumed occurrence completes twice).
    QSqlQuery later(m_frame.db);
    // A count that cannot be read also ends here, since going on could make a second successor.
    if (!BotSql::run(later, QStringLiteral("SELECT COUNT(*) FROM campaigns WHERE recurrence_group_id=? AND id>?"),
                     {series, campaignId}) ||
        !later.next() || later.value(0).toLongLong() > 0)
        return 0;
    later.finish();

    const QDateTime end = endText.isEmpty() ? QDateTime() : CampaignCalendar::readEnd(endText);
    const QDateTime anchor = CampaignCalendar::readEnd(anchorText);
    // The date is sought from the current time, not from this occurrence's scheduled_at, which may
    // lie well behind when a run took long. The anchor carries the series' original start.
    const QDateTime next = CampaignCalendar::nextRecurrenceDate(
        QDateTime::fromMSecsSinceEpoch(m_frame.nowMs(), Qt::UTC), type, step, days, anchor);
    // An occurrence exactly at the end is still made. With an end of 10 March 09:00, a next date
    // of 10 March 09:00 goes ahead and one of 11 March finishes the series.
    if (!next.isValid() || (end.isValid() && next > end)) {
        // Switching the recurrence off makes a repeated call for this campaign stop at its first
        // check.
        execSql(QStringLiteral("UPDATE campaigns SET recurrence_enabled=0,scheduled_at='' WHERE id=?"), {campaignId});
        writeAudit(campaignId, 0, QStringLiteral("campaign_recurrence_finished"), QString());
        return 0;
    }
    const QString nextText = CampaignCalendar::storedForm(next);
    const QString now = m_frame.now();
    qint64 clone = 0;
    {
        // The braces end the transaction before the approval below begins.
        BotSql::ImmediateTransaction transaction(m_frame.db);
        if (!transaction.begin())
            return 0;
        // The chain stops at the first failure, so the commit is reached only after all three
        // inserts. The clone already carries its start time, but the scheduler pass ignores it
        // while it is an unapproved draft. Its audience counts as initialised because the members
        // are copied along, with their enabled flags.
        const bool made =
            execSql(
                QStringLiteral("INSERT INTO campaigns(title,body,target_segment,template_name,media_type,media_path,"
                               "media_caption,status,approved,connection_mode,frequency_cap_days,audience_initialized,"
                               "recurrence_enabled,recurrence_type,recurrence_interval,recurrence_days,"
                               "recurrence_end_at,recurrence_anchor_at,recurrence_group_id,recurrence_occurrence,"
                               "created_at,scheduled_at) VALUES(?,?,?,?,?,?,?,'draft',0,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
                copied +
                    QVariantList{1, 1, type, step, days, endText, anchorText, series, occurrence + 1, now, nextText},
                &clone) &&
            clone > 0 &&
            execSql(QStringLiteral("INSERT INTO campaign_audience_members(campaign_id,contact_id,enabled,"
                                   "selection_source,selected_at,updated_at) SELECT ?,contact_id,enabled,"
                                   "selection_source,selected_at,? FROM campaign_audience_members WHERE campaign_id=?"),
                    {clone, now, campaignId}) &&
            execSql(QStringLiteral("INSERT INTO campaign_connections(campaign_id,account_id,enabled,created_at,"
                                   "updated_at) SELECT ?,account_id,enabled,created_at,? FROM campaign_connections "
                                   "WHERE campaign_id=?"),
                    {clone, now, campaignId}) &&
            transaction.commit();
        if (!made)
            return 0;
    }
    // The occurrence starts later, so a sender that only has to wait (the minimum delay after
    // the send that just finished, its rest, its active hours) does not hold the approval back.
    const bool approved = m_approval.approveCampaignFor(clone, true, -1, true);
    if (approved)
        emit dataChanged();
    const bool scheduled =
        approved &&
        execSql(QStringLiteral("UPDATE campaigns SET status='scheduled',scheduled_at=? WHERE id=? AND approved=1"),
                {nextText, clone}) &&
        m_frame.changes() == 1;
    // The clone is already committed and has a higher id in the series. Left in place, it would
    // pass for a finished successor, and the check above would block every later attempt.
    if (!scheduled) {
        deleteCampaignCascade(clone);
        return 0;
    }
    // Recorded under the completed campaign and pointing to its successor: if campaign 12 with
    // occurrence 0 yields clone 13, the row of 12 names 13 and occurrence 1.
    writeAudit(
        campaignId, 0, QStringLiteral("campaign_recurrence_next_scheduled"),
        QStringLiteral("next_campaign_id=%1;next=%2;occurrence=%3").arg(clone).arg(nextText).arg(occurrence + 1));
    return clone;
}
