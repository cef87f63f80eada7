/*
 * Runs four timed jobs for groups: daily reports, scheduled messages, and the drawing of expired
 * giveaways and expired quizzes. A timer only puts its job in a queue; runDueJobs works the queue
 * off one job at a time, normally inside a write transaction, and steps back while the write lock
 * is held elsewhere. Draws are made and announced within their run. Reports and scheduled messages
 * are merely sent there: two maps keep their request ids until handleSendAnswer receives the
 * answer and records the outcome in the database.
 */
#include "moderation/timedgroupjobs.h"

#include "base/clock.h"
#include "base/jalali.h"
#include "botapi/ririrovez.h"
#include "botapi/ririrovezresult.h"
#include "database/botsupport.h"
#include "database/database.h"

#include <QDateTime>
#include <QDebug>
#include <QTimer>
#include <QUuid>

namespace {

// The prefixes tell handleSendAnswer which map an id belongs to, and whether the answer concerns
// this class at all. Neither may be the beginning of the other, or the first test there would
// claim both kinds.
const QString kScheduledPrefix = QStringLiteral("scheduled-");
const QString kReportPrefix = QStringLiteral("daily-report-");

// place counts from 0. From the fourth place on, extended chooses between one common medal and an
// empty string.
QString medal(int place, bool extended)
{
    static const QStringList medals{QStringLiteral("🥇"), QStringLiteral("🥈"), QStringLiteral("🥉")};
    if (place < medals.size())
        return medals.at(place);
    return extended ? QStringLiteral("🎖") : QString();
}

// The random UUID keeps sends that are under way together apart, so an answer finds its own entry,
// and a late answer to a forgotten send cannot be taken for that of a newer one.
QString newRequestId(const QString &prefix)
{
    return prefix + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

// The write turn gets a test for whether someone else holds the write lock; without a database it
// says no, so nothing has to wait. The test keeps a reference to the context, which must therefore
// outlive this object.
TimedGroupJobs::TimedGroupJobs(ModerationContext &context)
    : ModerationPart(context),
      m_writeTurn([&context] { return context.db && BotSql::writeLockHeldElsewhere(context.db->sqlDatabase()); })
{
    const auto makeJobTimer = [this](int intervalMs, Job job, const char *name) {
        auto *timer = new QTimer(this);
        timer->setInterval(TimeScale::scaled(intervalMs));
        connect(timer, &QTimer::timeout, this, [this, job, name] {
            // A job that is still queued is not queued again, so a timer that fires several times
            // while the lock is held elsewhere leaves one run and no backlog. The name is compared
            // by address, which works because a timer passes the same pointer at each tick.
            const QPair<Job, const char *> due(job, name);
            if (!m_dueJobs.contains(due))
                m_dueJobs.append(due);
            runDueJobs();
        });
        timer->start();
        return timer;
    };
    m_dailyReportTimer = makeJobTimer(kDailyReportIntervalMs, &TimedGroupJobs::checkDailyReports, kDailyReportJob);
    m_scheduledMessageTimer =
        makeJobTimer(kScheduledIntervalMs, &TimedGroupJobs::checkScheduledMessages, kScheduledJob);
    m_giveawayTimer = makeJobTimer(kGiveawayIntervalMs, &TimedGroupJobs::checkExpiredGiveaways, kGiveawayJob);
    m_quizTimer = makeJobTimer(kQuizIntervalMs, &TimedGroupJobs::checkExpiredQuizzes, kQuizJob);
}

// Works the queue off in order of arrival until it is empty or the write lock is held elsewhere.
// In that case it returns with the queue untouched and hands itself to the write turn as the call
// to make later. A job leaves the queue only after the question of the lock is settled, so waiting
// loses none.
void TimedGroupJobs::runDueJobs()
{
    while (!m_dueJobs.isEmpty()) {
        if (m_writeTurn.mustWait([this] { runDueJobs(); }))
            return;
        // The job holds the write lock from its look for what is due to its last write: it is
        // taken without waiting, since a worker may begin between the turn's look and the job's
        // writes, and a job that finds it taken waits its turn again, first.
        BotSql::ImmediateTransaction held(m_context.db ? m_context.db->sqlDatabase() : QSqlDatabase());
        // A lock that is busy sends the job back to waiting. When there is no transaction for
        // another reason, the job below still runs, and its writes then stand on their own without
        // a common commit.
        const bool holding = m_context.db && held.beginWithoutWait();
        if (!holding && held.busy()) {
            m_writeTurn.waitAgain(this, [this] { runDueJobs(); });
            return;
        }
        // Removed before it runs, so that a tick arriving during the job counts as a new run and
        // is not swallowed by the duplicate test.
        const QPair<Job, const char *> due = m_dueJobs.takeFirst();
        (this->*due.first)();
        // A failed commit is logged and the loop goes on. timedJobRan is emitted in either case,
        // so it tells that the job ran and not that its writes were kept.
        if (holding && !held.commit())
            emit m_context.logMessage(
                QStringLiteral("ERROR"),
                QStringLiteral("ثبت نتیجه کار زمان‌بندی‌شده ناموفق بود: ") +
                    held.errorText());
        emit m_context.timedJobRan(QLatin1String(due.second));
    }
}

// Answers to the forgotten requests are still claimed by their prefix in handleSendAnswer but
// record nothing. The checks for sends under way no longer see them either, so a later run may
// send the same report or message again.
void TimedGroupJobs::forgetSends()
{
    m_scheduledSends.clear();
    m_reportSends.clear();
}

QString TimedGroupJobs::reportDateJalali(const QDate &localDate)
{
    static const QStringList jalaliMonthNames{
        QStringLiteral("فروردین"), QStringLiteral("اردیبهشت"), QStringLiteral("خرداد"), QStringLiteral("تیر"),
        QStringLiteral("مرداد"),   QStringLiteral("شهریور"),   QStringLiteral("مهر"),   QStringLiteral("آبان"),
        QStringLiteral("آذر"),     QStringLiteral("دی"),       QStringLiteral("بهمن"),  QStringLiteral("اسفند")};
    int jy = 0, jm = 0, jd = 0;
    // Jalali months count from 1 and the list from 0, hence jm - 1 below; value() gives an empty
    // name for an index outside the list. As an example, 20 March 2024 gives jy 1403, jm 1, jd 1,
    // and so the first month name between 1 and 1403.
    Jalali::fromGregorian(localDate.year(), localDate.month(), localDate.day(), &jy, &jm, &jd);
    return QString::number(jd) + QLatin1Char(' ') + jalaliMonthNames.value(jm - 1) + QLatin1Char(' ') +
           QString::number(jy);
}

// Returns the next due time in seconds, later than now, or 0 for a message that does not repeat.
// Days and months are added to the local date and time, so a message set for 09:00 stays at 09:00
// when daylight saving time changes, which adding 86400 seconds per day would not keep.
qint64 TimedGroupJobs::nextScheduledAt(qint64 scheduledAt, const QString &recurringType, qint64 now)
{
    const QDateTime stored = QDateTime::fromSecsSinceEpoch(scheduledAt).toLocalTime();
    if (recurringType == QLatin1String("daily") || recurringType == QLatin1String("weekly")) {
        const int step = recurringType == QLatin1String("daily") ? 1 : 7;
        // Jump close to now first so that a message missed for years does not loop per day.
        const qint64 behindDays = (now - scheduledAt) / 86400;
        // Starts one step before the last whole step that has passed and lets the loop walk the
        // rest, which leaves room for days of 23 or 25 hours. A daily message 10 days and one hour
        // late has behindDays 10 and k 9; the loop goes from day 9 over day 10 to day 11. qMax
        // keeps at least one step when little was missed.
        qint64 k = qMax<qint64>(1, (behindDays / step) - 1);
        QDateTime next = stored.addDays(k * step);
        // A time equal to now counts as passed too; returned as it is, it would make the message
        // due again at once.
        while (next.toSecsSinceEpoch() <= now)
            next = next.addDays(step);
        return next.toSecsSinceEpoch();
    }
    if (recurringType == QLatin1String("monthly")) {
        // Counted from the stored time each step, so that the 31st stays the month's last day
        // within one advance.
        for (int k = 1;; ++k) {
            // addMonths falls back to the last day of a shorter month: from 31 January, k = 1
            // gives the end of February and k = 2 gives 31 March. Adding a month to the previous
            // result would stay on the 28th or 29th.
            const QDateTime next = stored.addMonths(k);
            if (next.toSecsSinceEpoch() > now)
                return next.toSecsSinceEpoch();
        }
    }
    // Any other type, the empty one included, has no next time.
    return 0;
}

// Sends the report to groups whose set time is close to the present local time. The window is
// wider than one minute, so a group can be met more than once in it; the stored date and the check
// for a send under way keep that from producing a second report.
void TimedGroupJobs::checkDailyReports()
{
    Database *db = m_context.db;
    RiriroVez *api = m_context.api;
    if (!db || !api)
        return;
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(m_context.clock()->nowMs()).toLocalTime();
    const QString today = now.date().toString(QStringLiteral("yyyy-MM-dd"));
    const QString jalaliDate = reportDateJalali(now.date());
    for (const QJsonValue &value : db->getGroupsWithReportEnabled()) {
        const QJsonObject entry = value.toObject();
        const QString chatId = entry.value(QStringLiteral("chat_id")).toString();
        // Minutes from the set time to now: set to 21:30, the clock at 21:31 gives (21 - 21) * 60
        // + 31 - 30 = 1. Differences of -1, 0 and 1 pass, here the minutes 21:29 to 21:31, so a
        // tick that comes slightly early or late still counts.
        const int diff = (now.time().hour() - entry.value(QStringLiteral("hour")).toInt()) * 60 + now.time().minute() -
                         entry.value(QStringLiteral("minute")).toInt();
        if (qAbs(diff) > 1)
            continue;
        // handleSendAnswer writes this date, not the present method, so a report that failed can
        // be tried again while the window lasts.
        if (db->getBotState(QStringLiteral("last_report_date_") + chatId) == today)
            continue;
        // Covers the time between the send and its answer, when the stored date does not show
        // today's report yet.
        const bool inFlight = std::any_of(m_reportSends.cbegin(), m_reportSends.cend(),
                                          [&chatId](const PendingReportSend &send) { return send.chatId == chatId; });
        if (inFlight)
            continue;

        const QJsonObject report = db->getDailyReport(chatId);
        const auto number = [&report](const char *key) {
            return QString::number(report.value(QLatin1String(key)).toInt());
        };
        QString text = QStringLiteral("📊 **گزارش روزانه گروه**\n\n📅 تاریخ: ") + jalaliDate +
                       QStringLiteral("\n\n📝 پیام‌های امروز: **") + number("messages_today") +
                       QStringLiteral("**\n👥 اعضای فعال: **") + number("active_users_today") +
                       QStringLiteral("**\n⚠️ اخطارهای امروز: **") + number("warnings_today") +
                       QStringLiteral("**\n🚫 بن‌شده‌های کل: **") + number("banned_total") +
                       QStringLiteral("**\n");
        const QJsonArray top = report.value(QStringLiteral("top_users_today")).toArray();
        if (!top.isEmpty()) {
            text += QStringLiteral("\n🏆 **فعالترین اعضای امروز:**\n");
            for (int i = 0; i < top.size(); ++i) {
                const QJsonObject member = top.at(i).toObject();
                QString name = member.value(QStringLiteral("first_name")).toString();
                // The name falls back from first name to username to the first ten characters of
                // the user id.
                if (name.isEmpty())
                    name = member.value(QStringLiteral("username")).toString();
                if (name.isEmpty())
                    name = member.value(QStringLiteral("user_id")).toString().left(10);
                text += medal(i, false) + QLatin1Char(' ') + name + QStringLiteral(" — ") +
                        QString::number(member.value(QStringLiteral("count")).toInt()) + QStringLiteral(" پیام\n");
            }
        }
        const QJsonArray warnings = report.value(QStringLiteral("recent_warnings")).toArray();
        if (!warnings.isEmpty()) {
            text += QStringLiteral("\n⚠️ **آخرین اخطارها:**\n");
            // Lists at most three warnings from the front of the array, in the order the report
            // delivers them.
            for (int i = 0; i < qMin<int>(3, warnings.size()); ++i) {
                const QJsonObject warning = warnings.at(i).toObject();
                QString reason = warning.value(QStringLiteral("reason")).toString();
                if (reason.isEmpty())
                    reason = QStringLiteral("بدون دلیل");
                text += QStringLiteral("• ") + warning.value(QStringLiteral("user_id")).toString().left(10) +
                        QStringLiteral("... — ") + reason + QLatin1Char('\n');
            }
        }
        text +=
            QStringLiteral("\n━━━━━━━━━━━━━━━\n🤖 گزارش خودکار ربات");

        // The day counts as reported only once the service has taken the message.
        const QString requestId = newRequestId(kReportPrefix);
        // Registered before the call, so an answer finds its entry however soon it comes. The date
        // is kept with it because the answer may arrive after midnight and must still mark the day
        // the report was made for.
        m_reportSends.insert(requestId, {chatId, today});
        api->callApiWithId(QStringLiteral("sendMessage"),
                           QJsonObject{{QStringLiteral("chat_id"), chatId}, {QStringLiteral("text"), text}}, requestId);
    }
}

void TimedGroupJobs::checkScheduledMessages()
{
    Database *db = m_context.db;
    RiriroVez *api = m_context.api;
    if (!db || !api)
        return;
    for (const QJsonValue &value : db->getPendingScheduledMessages()) {
        const QJsonObject entry = value.toObject();
        const int id = entry.value(QStringLiteral("id")).toInt();
        const QString chatId = entry.value(QStringLiteral("chat_id")).toString();
        const QString text = entry.value(QStringLiteral("text")).toString();
        if (chatId.isEmpty() || text.isEmpty()) {
            // A row without a chat or a text cannot be sent. It is closed with no next time, even
            // if it was recurring, since otherwise it would stay pending and come up again in
            // later runs.
            db->markScheduledSent(id, 0);
            continue;
        }
        // The row remains pending until its answer is handled, so another tick may read it again.
        // Looking for its id among the open sends keeps a slow answer from causing a second post.
        const bool inFlight = std::any_of(m_scheduledSends.cbegin(), m_scheduledSends.cend(),
                                          [id](const PendingScheduledSend &send) { return send.id == id; });
        if (inFlight)
            continue;
        // The row is moved on (or closed) only when the service has taken the message; a failed
        // send leaves it due for the next run.
        const QString requestId = newRequestId(kScheduledPrefix);
        // Holds what handleSendAnswer needs to move the row on without reading it again. The time
        // is read as a double because toInt is limited to 32 bits; whole seconds fit a double
        // exactly.
        m_scheduledSends.insert(requestId, {id, chatId, entry.value(QStringLiteral("label")).toString(),
                                            qint64(entry.value(QStringLiteral("scheduled_at")).toDouble()),
                                            entry.value(QStringLiteral("recurring_type")).toString()});
        api->callApiWithId(QStringLiteral("sendMessage"),
                           QJsonObject{{QStringLiteral("chat_id"), chatId}, {QStringLiteral("text"), text}}, requestId);
    }
}

// Returns whether the id belongs to this class: true for both prefixes, even when nothing is
// recorded, and false for other ids. A clear failure leaves the message or the day open, a success
// is recorded, logged and signalled, and an uncertain outcome is recorded and logged but gets no
// signal of having been sent.
bool TimedGroupJobs::handleSendAnswer(const QString &requestId, bool success, const QString &error)
{
    if (requestId.startsWith(kScheduledPrefix)) {
        if (!m_scheduledSends.contains(requestId))
            return true;
        // Taking the entry out ends the state of being under way, so after a clear failure the
        // next run can pick the row up again.
        const PendingScheduledSend send = m_scheduledSends.take(requestId);
        // A send whose answer did not come may have reached the group: it is moved on like a
        // sent one, so that the next run does not post it a second time.
        const bool uncertain = !success && BotApiResult::mayHaveArrived(error);
        if (!success && !uncertain) {
            qWarning().noquote() << "[CommandHandler] Scheduled message not sent; kept due:"
                                 << m_context.redacted(error);
            return true;
        }
        Database *db = m_context.db;
        // The next time is counted from the stored due time and not from the answer, so delays do
        // not add up: a daily message due at 09:00 and answered at 09:05 is next due at 09:00
        // tomorrow. The log line and the signal below depend on the row having been marked.
        if (db && db->markScheduledSent(send.id,
                                        nextScheduledAt(send.scheduledAt, send.recurringType, m_context.nowSecs()))) {
            if (uncertain) {
                qWarning().noquote() << "[CommandHandler] Scheduled message outcome unknown; not sent again:"
                                     << m_context.redacted(error);
                emit m_context.logMessage(
                    QStringLiteral("SCHEDULED"),
                    QStringLiteral(
                        "نتیجه ارسال پیام زمان‌بندی‌شده نامشخص است و برای جلوگیری از "
                        "ارسال تکراری دوباره فرستاده نمی‌شود [") +
                        send.label + QLatin1Char(']'));
                return true;
            }
            emit m_context.logMessage(QStringLiteral("SCHEDULED"),
                                      QStringLiteral("ارسال پیام زمان‌بندی‌شده ثبت شد [") +
                                          send.label + QLatin1Char(']'));
            emit m_context.scheduledMessageSent(send.id, send.chatId);
        }
        return true;
    }
    if (requestId.startsWith(kReportPrefix)) {
        if (!m_reportSends.contains(requestId))
            return true;
        // The date kept at sending is used from here on, not the present one.
        const PendingReportSend send = m_reportSends.take(requestId);
        const bool uncertain = !success && BotApiResult::mayHaveArrived(error);
        if (!success && !uncertain) {
            qWarning().noquote() << "[CommandHandler] Daily report not sent; retried within its minute:"
                                 << m_context.redacted(error);
            return true;
        }
        // A report whose answer did not come may be in the group: the day counts as reported.
        if (Database *db = m_context.db)
            db->setBotState(QStringLiteral("last_report_date_") + send.chatId, send.date);
        if (uncertain) {
            qWarning().noquote() << "[CommandHandler] Daily report outcome unknown; not sent again today:"
                                 << m_context.redacted(error);
            emit m_context.logMessage(
                QStringLiteral("DAILY_REPORT"),
                QStringLiteral("نتیجه ارسال گزارش روزانه نامشخص است و برای جلوگیری از "
                               "ارسال تکراری امروز دوباره فرستاده نمی‌شود."));
            return true;
        }
        emit m_context.logMessage(QStringLiteral("DAILY_REPORT"), QStringLiteral("گزارش روزانه ارسال شد."));
        emit m_context.dailyReportSent(send.chatId);
        return true;
    }
    return false;
}

// Draws and announces in the same run. The client is tested before any draw, so no giveaway is
// drawn while there is nothing to announce it with. giveawayDrawn is emitted for draws with
// winners; a cancelled giveaway only gets its message and a log line.
void TimedGroupJobs::checkExpiredGiveaways()
{
    Database *db = m_context.db;
    RiriroVez *api = m_context.api;
    if (!db || !api)
        return;
    for (const QJsonValue &value : db->getExpiredGiveaways()) {
        const QJsonObject giveaway = value.toObject();
        const int id = giveaway.value(QStringLiteral("id")).toInt();
        const QString chatId = giveaway.value(QStringLiteral("chat_id")).toString();
        const QString title = giveaway.value(QStringLiteral("title")).toString();
        const QJsonArray winners = db->drawGiveaway(id);
        if (winners.isEmpty()) {
            // An empty draw is either a giveaway nobody joined (the draw cancelled it) or a draw
            // that failed and left it active; only the first is announced.
            if (db->giveawayStatus(id) != QLatin1String("cancelled")) {
                qWarning() << "[Giveaway] Draw did not complete; retried on the next run, id" << id;
                continue;
            }
            m_context.sendText(chatId, QStringLiteral("🎁 **قرعه‌کشی لغو شد**\n\n📌 ") + title +
                                           QStringLiteral("\n❌ هیچ شرکتکنندهای وجود نداشت."));
            emit m_context.logMessage(QStringLiteral("GIVEAWAY"),
                                      QStringLiteral("قرعه‌کشی بدون شرکت‌کننده لغو شد."));
            continue;
        }
        QString text = QStringLiteral("🎉 **قرعه‌کشی به پایان رسید!**\n\n📌 ") + title +
                       QStringLiteral("\n🎁 جایزه: ") + giveaway.value(QStringLiteral("prize")).toString() +
                       QStringLiteral("\n\n🏆 **برندگان:**\n");
        for (int i = 0; i < winners.size(); ++i) {
            const QJsonObject winner = winners.at(i).toObject();
            QString name = winner.value(QStringLiteral("name")).toString();
            if (name.isEmpty())
                name = winner.value(QStringLiteral("user_id")).toString();
            // With extended set, the fourth and later winners get the common medal, so no line
            // starts bare; the daily report passes false and leaves them without one.
            text += medal(i, true) + QLatin1Char(' ') + name + QLatin1Char('\n');
        }
        text += QStringLiteral("\n🎊 تبریک به برندگان!");
        m_context.sendText(chatId, text);
        emit m_context.logMessage(QStringLiteral("GIVEAWAY"), QStringLiteral("قرعه‌کشی انجام شد: ") +
                                                                  title + QStringLiteral(" → ") +
                                                                  QString::number(winners.size()) +
                                                                  QStringLiteral(" برنده"));
        emit m_context.giveawayDrawn(id, chatId);
    }
}

// A quiz leaves this loop in one of three ways: a draw that failed is skipped without a message,
// one nobody answered ends with quizExpired, and one with winners ends with quizAnswered. The
// correct answer is shown to the group only in the last two cases, so a quiz that stays active
// does not give it away.
void TimedGroupJobs::checkExpiredQuizzes()
{
    Database *db = m_context.db;
    RiriroVez *api = m_context.api;
    if (!db || !api)
        return;
    for (const QJsonValue &value : db->getExpiredQuizzes()) {
        const QJsonObject quiz = value.toObject();
        const int id = quiz.value(QStringLiteral("id")).toInt();
        const QString chatId = quiz.value(QStringLiteral("chat_id")).toString();
        const QString title = quiz.value(QStringLiteral("title")).toString();
        const QString answer = quiz.value(QStringLiteral("answer")).toString();
        const QJsonObject result = db->drawQuizWinners(id);
        if (!result.value(QStringLiteral("success")).toBool()) {
            // Only "nobody answered" closes the quiz; a failed draw leaves it active for the next run.
            if (result.value(QStringLiteral("reason")).toString() != QLatin1String("no_answers")) {
                qWarning().noquote() << "[Quiz] Draw did not complete; retried on the next run:"
                                     << result.value(QStringLiteral("reason")).toString();
                continue;
            }
            m_context.sendText(chatId, QStringLiteral("⏰ **زمان مسابقه تمام شد!**\n\n📌 ") + title +
                                           QStringLiteral("\n❌ هیچکس جواب درست را نفرستاد.\n\n✅ جواب درست: **") +
                                           answer + QStringLiteral("**"));
            emit m_context.logMessage(QStringLiteral("QUIZ"), QStringLiteral("مسابقه بدون پاسخ منقضی شد."));
            emit m_context.quizExpired(id, chatId);
            continue;
        }
        const int totalWinners = result.value(QStringLiteral("total_winners")).toInt();
        const int totalCorrect = result.value(QStringLiteral("total_correct")).toInt();
        const int reward = result.value(QStringLiteral("xp_reward")).toInt();
        const QJsonArray winners = result.value(QStringLiteral("winners")).toArray();
        QString text = QStringLiteral("🎉 **مسابقه به پایان رسید!**\n\n📌 ") + title +
                       QStringLiteral("\n✅ جواب درست: **") + answer + QStringLiteral("**\n\n");
        if (totalWinners == 1) {
            text += QStringLiteral("🏆 **برنده:** ") +
                    winners.at(0).toObject().value(QStringLiteral("user_name")).toString() + QLatin1Char('\n');
        } else {
            text += QStringLiteral("🏆 **برندگان (") + QString::number(totalWinners) + QStringLiteral(" نفر):**\n");
            for (int i = 0; i < winners.size(); ++i) {
                const QJsonObject winner = winners.at(i).toObject();
                QString name = winner.value(QStringLiteral("user_name")).toString();
                if (name.isEmpty())
                    name = winner.value(QStringLiteral("user_id")).toString();
                text += medal(i, true) + QLatin1Char(' ') + name + QLatin1Char('\n');
            }
        }
        // A reward of 0, or one missing from the result, leaves the XP line out.
        if (reward > 0)
            text += QStringLiteral("\n💎 +") + QString::number(reward) + QStringLiteral(" XP برای هر برنده\n");
        // Explains why some correct answers did not win: 5 correct answers and 2 winners add this
        // line, while 2 and 2 do not.
        if (totalWinners < totalCorrect)
            text += QStringLiteral("\n📊 از بین ") + QString::number(totalCorrect) + QStringLiteral(" جواب درست، ") +
                    QString::number(totalWinners) + QStringLiteral(" برنده انتخاب شدند.");
        m_context.sendText(chatId, text);
        emit m_context.logMessage(QStringLiteral("QUIZ"),
                                  QStringLiteral("مسابقه انجام شد: ") + title + QStringLiteral(" → ") +
                                      QString::number(totalWinners) + QStringLiteral(" برنده از ") +
                                      QString::number(totalCorrect) + QStringLiteral(" جواب درست"));
        emit m_context.quizAnswered(id, chatId);
    }
}
