// The schedules: one-off schedules, the scheduler pass, the series, and what the start-up's
// recovery leaves to settle.
#include "campaignscheduler.h"

#include "base/clock.h"
#include "botapi/ririrovez.h"
#include "campaignapproval.h"
#include "campaignaudit.h"
#include "campaigncalendar.h"
#include "campaigncompletion.h"
#include "campaigncontext.h"
#include "campaigndeletion.h"
#include "campaignmeasures.h"
#include "campaignpump.h"
#include "campaignruncontrol.h"
#include "campaignrunstate.h"
#include "campaignsenderchoice.h"
#include "campaignsenders.h"
#include "database/botsupport.h"

#include <QDebug>
#include <QJsonArray>
#include <QSqlQuery>

namespace {

// The campaign is approved and neither scheduled nor started: the one state a schedule is set
// on. False also where the row cannot be read.
bool awaitsSchedule(const QSqlDatabase &db, qlonglong campaignId)
{
    QSqlQuery row(db);
    return BotSql::run(row, QStringLiteral("SELECT approved,status FROM campaigns WHERE id=?"), {campaignId}) &&
           row.next() && row.value(0).toInt() == 1 && row.value(1).toString() == QLatin1String("approved");
}

// The first column of every row, as ids; those read before a failure.
QList<qint64> campaignIds(const CampaignContext &context, const QString &sql, const QVariantList &values = {})
{
    QList<qint64> ids;
    QSqlQuery query(context.db);
    if (BotSql::run(query, sql, values)) {
        while (query.next())
            ids.append(query.value(0).toLongLong());
    }
    return ids;
}

} // namespace

// Ties the scheduler to its neighbours: a completed campaign leads to the next occurrence of its
// series, and a new client leads to a pass. `ready` is called by the public scheduling and
// cancelling methods before they touch a row, so it must hold a callable.
CampaignScheduler::CampaignScheduler(CampaignContext &context, CampaignRunState &state, Parts parts,
                                     std::function<bool()> ready, QObject *parent)
    : QObject(parent), m_context(context), m_state(state), m_approval(parts.approval), m_deletion(parts.deletion),
      m_control(parts.control), m_completion(parts.completion), m_senderChoice(parts.senderChoice), m_pump(parts.pump),
      m_ready(std::move(ready))
{
    // The timer is set up but not started; `afterInitialize` starts it once recovery is done, so
    // no timed pass runs before that.
    m_timer.setInterval(TimeScale::scaled(10000));
    connect(&m_timer, &QTimer::timeout, this, &CampaignScheduler::processScheduledCampaigns);
    connect(&m_completion, &CampaignCompletion::completed, this, &CampaignScheduler::scheduleNextRecurrence);
    connect(&m_senderChoice, &CampaignSenderChoice::clientChanged, this, &CampaignScheduler::clientAttached);
}

void CampaignScheduler::afterInitialize(const QList<qint64> &interrupted)
{
    // Recovery comes first because it can finish campaigns and schedule new occurrences, which the
    // pass queued below should already find.
    settleDrainedCampaigns(interrupted);
    if (!m_timer.isActive())
        m_timer.start();
    queueSchedulerPass();
}

void CampaignScheduler::clientAttached(RiriroVez *client)
{
    // A client going away cannot make a waiting campaign startable, so only an attached one is
    // worth a pass.
    if (client)
        queueSchedulerPass();
}

// Moves an approved campaign to scheduled. The start itself is left to a pass, which picks the row
// up once its time has come; false means nothing was scheduled.
bool CampaignScheduler::scheduleCampaign(qlonglong campaignId, const QString &isoDateTime)
{
    if (campaignId <= 0 || !m_ready())
        return false;
    const QDateTime start = CampaignCalendar::acceptStart(isoDateTime, m_context.nowMs(), false);
    if (!start.isValid())
        return false;
    if (!awaitsSchedule(m_context.db, campaignId))
        return false;
    // `examineDueCampaigns` compares this text with `m_context.now()` inside SQL, so both must
    // keep a form whose text order is the time order.
    const QString stored = CampaignCalendar::storedForm(start);
    // The conditions of `awaitsSchedule` are repeated in the statement, and one changed row is
    // demanded, so a campaign whose status changed since that look is not scheduled.
    if (!m_context.exec(
            QStringLiteral("UPDATE campaigns SET status='scheduled',scheduled_at=? WHERE id=? AND status='approved' "
                           "AND approved=1"),
            {stored, campaignId}) ||
        m_context.changes() != 1)
        return false;
    CampaignAudit::write(m_context, campaignId, 0, QStringLiteral("campaign_scheduled"), stored);
    m_state.setStatusText(QStringLiteral("کمپین برای زمان تعیین\u200cشده برنامه\u200cریزی شد"));
    emit m_state.dataChanged();
    // Without this a start time that is already due would wait for the next tick of the timer.
    queueSchedulerPass();
    return true;
}

// Returns a scheduled campaign to approved, so it can be scheduled again without a new approval.
// The recurrence columns are left alone; `cancelRecurringCampaign` is what ends a series.
bool CampaignScheduler::cancelScheduledCampaign(qlonglong campaignId)
{
    if (campaignId <= 0 || !m_ready())
        return false;
    if (!m_context.exec(
            QStringLiteral("UPDATE campaigns SET status='approved',scheduled_at='' WHERE id=? AND status='scheduled'"),
            {campaignId}) ||
        m_context.changes() != 1)
        return false;
    CampaignAudit::write(m_context, campaignId, 0, QStringLiteral("campaign_schedule_cancelled"), QString());
    m_state.setStatusText(QStringLiteral("زمان\u200cبندی کمپین لغو شد؛ کمپین همچنان تأییدشده است"));
    emit m_state.dataChanged();
    return true;
}

// Starts a scheduled campaign ahead of its time. It goes straight to `startCampaignInternal`,
// without the due check, the preview and the waiting logic of a pass, so a refused start simply
// returns false.
bool CampaignScheduler::startScheduledCampaignNow(qlonglong campaignId)
{
    if (campaignId < 1 || !m_ready())
        return false;
    QSqlQuery row(m_context.db);
    if (!BotSql::run(row, QStringLiteral("SELECT status,approved,scheduled_at FROM campaigns WHERE id=?"),
                     {campaignId}) ||
        !row.next() || row.value(0).toString() != QLatin1String("scheduled") || row.value(1).toInt() != 1)
        return false;
    // The planned time is kept before the start, so that the audit row can name it whatever the
    // start does to the column.
    const QString scheduledAt = row.value(2).toString();
    row.finish();
    if (!m_control.startCampaignInternal(campaignId, 5000, true))
        return false;
    CampaignAudit::write(m_context, campaignId, 0, QStringLiteral("scheduled_campaign_started_manually"), scheduledAt);
    m_state.setStatusText(QStringLiteral("کمپین زمان\u200cبندی\u200cشده به\u200cصورت دستی اجرا شد"));
    emit m_state.dataChanged();
    return true;
}

// Asks for a pass from the event loop instead of running it inside the caller. Several requests
// before the loop gets its turn lead to one pass.
void CampaignScheduler::queueSchedulerPass()
{
    if (m_passQueued)
        return;
    m_passQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the pass runs, so that a request made during it queues a further pass
        // instead of being swallowed.
        m_passQueued = false;
        processScheduledCampaigns();
    });
}

void CampaignScheduler::processScheduledCampaigns()
{
    // A start under way finishes first; its own changes decide what the next pass finds.
    if (m_control.starting() || m_state.running() || m_pump.send().sendInFlight || !m_context.isOpen())
        return;
    // A worker's long write holds the file: the pass would wait for it on the window's thread;
    // the next one runs once it is done. The pass takes the lock itself, without waiting, and
    // holds it for its reads and writes: a worker that began after a mere look would take it
    // first, and a write of the pass would then wait for that worker with the window stopped.
    BotSql::ImmediateTransaction pass(m_context.db);
    // A busy database costs nothing but a delay: the campaigns stay due, and the timer brings the
    // next try.
    if (!pass.beginWithoutWait())
        return;
    examineDueCampaigns();
    // The commit is reached on each way out of `examineDueCampaigns`, so audit rows for waiting
    // campaigns are stored as well as a start.
    if (!pass.commit()) {
        qWarning().noquote() << "[CampaignScheduler] The scheduler pass was not stored:" << pass.errorText();
        m_state.setStatusText(QStringLiteral("ثبت بررسی زمان\u200cبندی کمپین\u200cها ناموفق بود"));
    }
}

// Goes through the due campaigns, oldest first, and starts at most one. The others either keep
// their schedule, with the cause in the audit, or go back to approved when nobody is left to
// receive them. It runs inside the transaction of `processScheduledCampaigns`, which has to be
// open already.
void CampaignScheduler::examineDueCampaigns()
{
    // The batch is limited to ten to bound the work of one pass. Equal times are taken in id
    // order, which keeps the choice the same from pass to pass.
    QSqlQuery due(m_context.db);
    if (!BotSql::run(due,
                     QStringLiteral("SELECT id,scheduled_at FROM campaigns WHERE status='scheduled' AND approved=1 AND "
                                    "scheduled_at<>'' AND scheduled_at<=? ORDER BY scheduled_at,id LIMIT 10"),
                     {m_context.now()})) {
        m_state.setStatusText(QStringLiteral("خواندن زمان\u200cبندی کمپین\u200cها ناموفق بود"));
        return;
    }
    // The ids are copied and the query is closed before the loop, because the loop changes the
    // status and time that the query selects on.
    QList<QPair<qint64, QString>> candidates;
    while (due.next())
        candidates.append({due.value(0).toLongLong(), due.value(1).toString()});
    due.finish();
    // Recipients may exist while no route is ready: the campaign waits. With nobody left to
    // send to it goes back to approved.
    const auto waitOrReturn = [this](qint64 id, const QString &segment) {
        // Counts whoever is enabled, not suppressed and in the segment, without asking whether a
        // sender could reach them now. The segment is bound twice: the value `all` makes the first
        // comparison true for each row, and another value has to match the contact's own segment.
        QSqlQuery audience(m_context.db);
        const bool counted =
            BotSql::run(audience,
                        QStringLiteral("SELECT COUNT(*) FROM campaign_audience_members am JOIN campaign_contacts c ON "
                                       "c.id=am.contact_id WHERE am.campaign_id=? AND am.enabled=1 AND c.suppressed=0 "
                                       "AND (?='all' OR c.segment=?)"),
                        {id, segment, segment}) &&
            audience.next();
        const qint64 members = counted ? audience.value(0).toLongLong() : 0;
        audience.finish();
        // One such member is enough to keep the schedule, so the campaign is looked at again in
        // the next pass.
        if (members > 0) {
            CampaignAudit::write(
                m_context, id, 0, QStringLiteral("scheduled_campaign_waiting"),
                QStringLiteral("مخاطب واجد شرایط Audience موجود است اما مسیر ارسال در این لحظه آماده نیست؛ "
                               "زمان\u200cبندی حفظ شد."));
            m_state.setStatusText(
                QStringLiteral("مسیر ارسال کمپین زمان\u200cبندی\u200cشده فعلاً آماده نیست؛ زمان\u200cبندی حفظ شد"));
            return;
        }
        // The time is cleared along with the status, and the status condition leaves a campaign
        // that is no longer scheduled untouched.
        if (m_context.exec(QStringLiteral("UPDATE campaigns SET status='approved',scheduled_at='' WHERE id=? AND "
                                          "status='scheduled'"),
                           {id})) {
            CampaignAudit::write(m_context, id, 0, QStringLiteral("scheduled_campaign_not_started"),
                                 QStringLiteral("No eligible recipients at scheduled time"));
            emit m_state.dataChanged();
            m_state.setStatusText(
                QStringLiteral("کمپین زمان\u200cبندی\u200cشده گیرنده واجد شرایط ندارد؛ برای بررسی به حالت "
                               "تأییدشده برگشت"));
        }
    };
    for (const auto &[id, scheduledAt] : std::as_const(candidates)) {
        // Checked again for each candidate, since only one campaign may run and sending may have
        // begun since the pass started.
        if (m_state.running() || m_pump.send().sendInFlight)
            break;
        // Without a sender that may send now the start would be refused: the audience is not
        // scanned, which keeps the pass short on the user-interface thread.
        if (!m_senderChoice.readyFor(id)) {
            // No preview has been made on this path, so the segment is read here for the count in
            // `waitOrReturn`.
            QSqlQuery segment(m_context.db);
            const bool read =
                BotSql::run(segment, QStringLiteral("SELECT target_segment FROM campaigns WHERE id=?"), {id}) &&
                segment.next();
            const QString target = read ? segment.value(0).toString() : QStringLiteral("all");
            segment.finish();
            waitOrReturn(id, target);
            continue;
        }
        // The preview separates three cases: it failed (the schedule is kept), it found nobody
        // eligible (`waitOrReturn` decides between waiting and approved), or there is someone to
        // send to and the start is tried.
        const QJsonObject preview = m_approval.previewFor(id, true);
        if (!preview.value(QStringLiteral("ok")).toBool()) {
            CampaignAudit::write(m_context, id, 0, QStringLiteral("scheduled_campaign_waiting"),
                                 QStringLiteral("پیش\u200cبررسی زمان\u200cبندی ناموفق بود؛ زمان\u200cبندی حفظ شد: %1")
                                     .arg(preview.value(QStringLiteral("error")).toString()));
            m_state.setStatusText(
                QStringLiteral("پیش\u200cبررسی کمپین زمان\u200cبندی\u200cشده ناموفق بود؛ زمان\u200cبندی حفظ شد تا "
                               "بررسی بعدی"));
            continue;
        }
        if (preview.value(QStringLiteral("eligible")).toInteger() < 1) {
            waitOrReturn(id, preview.value(QStringLiteral("segment")).toString());
            continue;
        }
        // A refused start does not end the pass; the next due campaign gets its chance.
        if (!m_control.startCampaignInternal(id, 5000, true))
            continue;
        CampaignAudit::write(m_context, id, 0, QStringLiteral("scheduled_campaign_started"), scheduledAt);
        // One start is enough: the remaining candidates stay scheduled and are met by a pass after
        // this run has ended.
        break;
    }
}

// Makes an approved campaign the first occurrence of a series. All input is checked before the row
// is written, so a refusal leaves the campaign as it was. Later occurrences are not created here:
// `scheduleNextRecurrence` makes each one when its predecessor completes.
bool CampaignScheduler::scheduleRecurringCampaign(qlonglong campaignId, const QString &isoDateTime,
                                                  const QString &recurrenceType, int interval,
                                                  const QString &daysOfWeek, const QString &recurrenceEndIso)
{
    if (campaignId <= 0 || !m_ready())
        return false;
    const QString type = recurrenceType.trimmed().toLower();
    if (type != QLatin1String("daily") && type != QLatin1String("weekly") && type != QLatin1String("monthly"))
        return false;
    // An interval out of range is pulled in rather than refused: 0 becomes 1 and 1000 becomes 365.
    const int step = qBound(1, interval, 365);
    const QDateTime first = CampaignCalendar::acceptStart(isoDateTime, m_context.nowMs(), true);
    if (!first.isValid())
        return false;
    QDateTime end;
    // A blank end means a series without one. A given end must be readable and later than the
    // first start; an end equal to it is refused.
    if (!recurrenceEndIso.trimmed().isEmpty()) {
        end = CampaignCalendar::readEnd(recurrenceEndIso);
        if (!end.isValid() || end <= first)
            return false;
    }
    const QString days = daysOfWeek.trimmed();
    // A weekly series needs its days; for the other types the text is stored as given, even when
    // empty.
    if (type == QLatin1String("weekly") && days.isEmpty())
        return false;
    if (!awaitsSchedule(m_context.db, campaignId))
        return false;
    const QString firstText = CampaignCalendar::storedForm(first);
    const QString endText = end.isValid() ? CampaignCalendar::storedForm(end) : QString();
    // The first start is also stored as the anchor, which later occurrences copy unchanged. The
    // group id names the series: campaign 12 with group 0 gets group 12, while a campaign that
    // already belongs to a series keeps its group. The occurrence count begins at 0.
    if (!m_context.exec(
            QStringLiteral("UPDATE campaigns SET status='scheduled',scheduled_at=?,recurrence_enabled=1,"
                           "recurrence_type=?,recurrence_interval=?,recurrence_days=?,recurrence_end_at=?,"
                           "recurrence_anchor_at=?,recurrence_group_id=CASE WHEN recurrence_group_id=0 THEN id ELSE "
                           "recurrence_group_id END,recurrence_occurrence=0 WHERE id=? AND status='approved' AND "
                           "approved=1"),
            {firstText, type, step, days, endText, firstText, campaignId}))
        return false;
    // The last three texts go in through one `arg` call, which fills its places at once, so a
    // percent sign in `days` is not taken for a placeholder.
    CampaignAudit::write(m_context, campaignId, 0, QStringLiteral("campaign_recurring_scheduled"),
                         QStringLiteral("type=%1;interval=%2;days=%3;first=%4;end=%5")
                             .arg(type)
                             .arg(step)
                             .arg(days, firstText, endText.isEmpty() ? QStringLiteral("none") : endText));
    m_state.setStatusText(QStringLiteral("زمان\u200cبندی تکرارشونده ثبت شد"));
    emit m_state.dataChanged();
    queueSchedulerPass();
    return true;
}

// Ends the repetition in whatever status the campaign is. Only a scheduled one changes status,
// back to approved; a running one goes on, but `scheduleNextRecurrence` finds recurrence switched
// off when it completes. The group id and occurrence number stay, so the row still belongs to its
// series.
bool CampaignScheduler::cancelRecurringCampaign(qlonglong campaignId)
{
    if (campaignId <= 0 || !m_ready())
        return false;
    if (!m_context.exec(
            QStringLiteral("UPDATE campaigns SET recurrence_enabled=0,recurrence_type='once',recurrence_interval=1,"
                           "recurrence_days='',recurrence_end_at='',recurrence_anchor_at='',scheduled_at='',"
                           "status=CASE WHEN status='scheduled' THEN 'approved' ELSE status END WHERE id=?"),
            {campaignId}))
        return false;
    CampaignAudit::write(m_context, campaignId, 0, QStringLiteral("campaign_recurring_cancelled"), QString());
    m_state.setStatusText(QStringLiteral("تکرار کمپین لغو شد؛ اجرای فعلی در صورت فعال بودن متوقف نمی\u200cشود"));
    emit m_state.dataChanged();
    return true;
}

// Makes the successor of a completed occurrence and returns its id, or 0 when none was made. The
// campaign, its audience and its senders are copied as a draft in one transaction; the copy is
// then approved and only after that scheduled. A copy that fails one of the last two steps is
// deleted again.
qlonglong CampaignScheduler::scheduleNextRecurrence(qlonglong campaignId)
{
    QSqlQuery row(m_context.db);
    if (!BotSql::run(
            row,
            QStringLiteral("SELECT title,body,target_segment,template_name,media_type,media_path,media_caption,"
                           "connection_mode,frequency_cap_days,recurrence_enabled,recurrence_type,"
                           "recurrence_interval,recurrence_days,recurrence_end_at,recurrence_anchor_at,"
                           "recurrence_group_id,recurrence_occurrence FROM campaigns WHERE id=?"),
            {campaignId}) ||
        !row.next() || row.value(9).toInt() != 1)
        return 0;
    // Columns 0 to 8 are carried over in the order of the select. They are the first nine values
    // of the insert below, so the select, this loop and the insert must change together.
    QVariantList copied;
    for (int i = 0; i < 9; ++i)
        copied << row.value(i);
    const QString type = row.value(10).toString();
    const int step = qMax(1, row.value(11).toInt());
    const QString days = row.value(12).toString();
    const QString endText = row.value(13).toString();
    const QString anchorText = row.value(14).toString();
    // A row without a group id counts as the head of its own series, the same fallback that the
    // recovery queries use.
    const qint64 series = row.value(15).toLongLong() > 0 ? row.value(15).toLongLong() : campaignId;
    const int occurrence = row.value(16).toInt();
    row.finish();

    // Clones are always newer rows of the series, so any later row means this occurrence has
    // already made its successor (a retried and resumed occurrence completes twice).
    QSqlQuery later(m_context.db);
    if (!BotSql::run(later, QStringLiteral("SELECT COUNT(*) FROM campaigns WHERE recurrence_group_id=? AND id>?"),
                     {series, campaignId}) ||
        !later.next() || later.value(0).toLongLong() > 0)
        return 0;
    later.finish();

    const QDateTime end = endText.isEmpty() ? QDateTime() : CampaignCalendar::readEnd(endText);
    const QDateTime anchor = CampaignCalendar::readEnd(anchorText);
    // The date is worked out from the present moment and the anchor, not from the planned time of
    // the occurrence that just ended.
    const QDateTime next = CampaignCalendar::nextRecurrenceDate(
        QDateTime::fromMSecsSinceEpoch(m_context.nowMs(), Qt::UTC), type, step, days, anchor);
    // The end itself is still allowed: with an end at 10:00 a next date of 10:00 is made, and one
    // of 10:01 closes the series.
    if (!next.isValid() || (end.isValid() && next > end)) {
        m_context.exec(QStringLiteral("UPDATE campaigns SET recurrence_enabled=0,scheduled_at='' WHERE id=?"),
                       {campaignId});
        // This record also tells `settleDrainedCampaigns` that the series is over, so a later
        // start-up does not take the occurrence for one whose successor is missing.
        CampaignAudit::write(m_context, campaignId, 0, QStringLiteral("campaign_recurrence_finished"), QString());
        return 0;
    }
    const QString nextText = CampaignCalendar::storedForm(next);
    const QString now = m_context.now();
    qint64 clone = 0;
    {
        // Held in its own block so that the transaction object is gone before the approval begins
        // its work.
        BotSql::ImmediateTransaction transaction(m_context.db);
        if (!transaction.begin())
            return 0;
        // The three inserts stand or fall together: a copy without its audience or senders would
        // still count as a later row and block another attempt. The copy is an unapproved draft
        // that already carries its time, and a pass ignores it until its status is `scheduled`.
        const bool made =
            m_context.exec(
                QStringLiteral("INSERT INTO campaigns(title,body,target_segment,template_name,media_type,media_path,"
                               "media_caption,status,approved,connection_mode,frequency_cap_days,audience_initialized,"
                               "recurrence_enabled,recurrence_type,recurrence_interval,recurrence_days,"
                               "recurrence_end_at,recurrence_anchor_at,recurrence_group_id,recurrence_occurrence,"
                               "created_at,scheduled_at) VALUES(?,?,?,?,?,?,?,'draft',0,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
                copied +
                    QVariantList{1, 1, type, step, days, endText, anchorText, series, occurrence + 1, now, nextText},
                &clone) &&
            clone > 0 &&
            m_context.exec(
                QStringLiteral("INSERT INTO campaign_audience_members(campaign_id,contact_id,enabled,"
                               "selection_source,selected_at,updated_at) SELECT ?,contact_id,enabled,"
                               "selection_source,selected_at,? FROM campaign_audience_members WHERE campaign_id=?"),
                {clone, now, campaignId}) &&
            m_context.exec(
                QStringLiteral("INSERT INTO campaign_connections(campaign_id,account_id,enabled,created_at,"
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
        emit m_state.dataChanged();
    // The time is written again with the status, and one changed row is demanded, so an approval
    // that did not stick counts as a failure.
    const bool scheduled =
        approved &&
        m_context.exec(
            QStringLiteral("UPDATE campaigns SET status='scheduled',scheduled_at=? WHERE id=? AND approved=1"),
            {nextText, clone}) &&
        m_context.changes() == 1;
    if (!scheduled) {
        // A copy left behind would be found by the check for later rows above, and this occurrence
        // could then not get a successor.
        m_deletion.deleteCascade(clone);
        return 0;
    }
    // Written last, once the successor is really scheduled. Recovery reads this action as proof
    // that the occurrence was followed, so writing it earlier would hide a making that was cut
    // off.
    CampaignAudit::write(
        m_context, campaignId, 0, QStringLiteral("campaign_recurrence_next_scheduled"),
        QStringLiteral("next_campaign_id=%1;next=%2;occurrence=%3").arg(clone).arg(nextText).arg(occurrence + 1));
    return clone;
}

// Repairs two leftovers at start-up: paused campaigns with nothing more to send are finished, and
// completed occurrences without a successor get one. `interrupted` decides whether a campaign with
// uncertain rows is finished here or left paused.
void CampaignScheduler::settleDrainedCampaigns(const QList<qint64> &interrupted)
{
    // A run that ended between its last outcome and its own completion (a kill, a crash, an
    // older build) left a campaign paused with nothing to send, which no resume could finish.
    const QList<qint64> paused = campaignIds(
        m_context, QStringLiteral("SELECT id FROM campaigns WHERE status='paused' AND approved=1 ORDER BY id"));
    // A series whose occurrence ended while (or before) its next one was being made: no record
    // that it was made or that the series is over, and later rows only unfinished copies.
    const QList<qint64> unfollowed = campaignIds(
        m_context,
        QStringLiteral("SELECT c.id FROM campaigns c WHERE c.recurrence_enabled=1 AND c.status IN "
                       "('completed','completed_with_failures') AND NOT EXISTS(SELECT 1 FROM campaign_audit a WHERE "
                       "a.campaign_id=c.id AND a.action IN ('campaign_recurrence_next_scheduled',"
                       "'campaign_recurrence_finished')) AND NOT EXISTS(SELECT 1 FROM campaigns n WHERE "
                       "n.recurrence_group_id=(CASE WHEN c.recurrence_group_id>0 THEN c.recurrence_group_id ELSE c.id "
                       "END) AND n.id>c.id AND NOT (n.status IN ('draft','approved') AND "
                       "n.recurrence_occurrence=c.recurrence_occurrence+1 AND COALESCE(n.started_at,'')='')) ORDER BY "
                       "c.id"));
    // Both lists are read before a repair changes anything, so a campaign that the first loop
    // completes is not in the second list as well. With nothing to repair, the senders' clients
    // are not touched either.
    if (paused.isEmpty() && unfollowed.isEmpty())
        return;
    // The next occurrence of a series is approved against its senders, whose Bot API clients
    // the registry may not have made yet this early in the start-up.
    if (CampaignSenders *senders = m_state.senders()) {
        for (const QJsonValue &account : senders->accounts()) {
            if (account.toObject().value(QStringLiteral("provider_type")).toString() == QLatin1String("rubika_bot_api"))
                senders->botClient(account.toObject().value(QStringLiteral("id")).toInteger());
        }
    }
    for (const qint64 id : paused) {
        const auto tally = CampaignMeasures::queueCounts(m_context, id);
        // Campaigns whose counts cannot be read, whose queue is empty or which still have open
        // rows are left paused. A queue of 50 rows with none open goes on to the next check.
        if (!tally.ok() || tally.value().total == 0 || tally.value().open != 0)
            continue;
        // One already waiting for the review of its uncertain rows stays as it is.
        if (tally.value().uncertain > 0 && !interrupted.contains(id))
            continue;
        // A campaign that cannot be settled is only logged, and the loop goes on with the others.
        if (!m_completion.finishDrainedCampaign(id, tally.value(), QStringLiteral("recovery")))
            qWarning().noquote() << "[CampaignManager] recovery could not settle drained campaign" << id;
    }
    // For each of these the later rows of the series are known to be unfinished copies, because
    // the query above rules out an occurrence with a later row of another kind. That is why the
    // select below needs no status filter of its own.
    for (const qint64 id : unfollowed) {
        // The copy a cut-off making left behind never ran: it is made again whole.
        const QList<qint64> unfinished = campaignIds(
            m_context,
            QStringLiteral("SELECT n.id FROM campaigns c JOIN campaigns n ON n.recurrence_group_id=(CASE WHEN "
                           "c.recurrence_group_id>0 THEN c.recurrence_group_id ELSE c.id END) AND n.id>c.id "
                           "WHERE c.id=?"),
            {id});
        bool cleared = true;
        // The deletion stands before `cleared` in the condition, so each copy is tried even after
        // an earlier one has failed.
        for (const qint64 copy : unfinished)
            cleared = m_deletion.deleteCascade(copy) && cleared;
        // With a copy still there, `scheduleNextRecurrence` would see a later row and return 0, so
        // this occurrence is passed over.
        if (!cleared) {
            qWarning().noquote() << "[CampaignManager] recovery could not remove an unfinished occurrence of" << id;
            continue;
        }
        scheduleNextRecurrence(id);
    }
}
