/*
 * Runs the timed group jobs (scheduled messages, daily report, giveaway and quiz draws) against a
 * real database and a fake Bot API server, with a clock that the tests set by hand. A test stores
 * something due, moves the clock past its time and lets the event loop turn until the job's timer
 * has acted; signals, sent texts, log lines and database rows then show the outcome. To prove that
 * nothing happens, the tests count finished job runs with jobRan() instead of sleeping. Failures
 * are made with queued server replies, refusing triggers or a write lock held elsewhere.
 */
#include "moderationharness.h"
#include "support/database/locktakenmidway.h"

#include <QSignalSpy>

namespace {

const QString kGroup = QStringLiteral("g0moderated");

// Built in UTC so that the expected seconds are the same in whatever time zone the tests run. The
// harness clock takes milliseconds, which is why callers multiply the result by 1000 before
// setMs().
qint64 utcSecs(int y, int m, int d, int h, int min, int s = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s), Qt::UTC).toSecsSinceEpoch();
}

// The group asks for its daily report, the clock at the given moment.
bool reportingGroup(ModerationHarness &h, qint64 atMs)
{
    // The clock is set before the settings are written, and no event loop turns in between, so the
    // job cannot see the group with the report switched on at a wrong hour.
    h.base.clock().setMs(atMs);
    return h.base->ensureGroupExists(kGroup) && h.base->updateGroupSetting(kGroup, "daily_report_enabled", 1) &&
           h.base->updateGroupSetting(kGroup, "owner_id", "u0owner");
}

// Waits for the job's timer to run `passes` more times: what the job has not done in those runs
// it is not going to do. A job whose timer does not run fails the wait instead of passing it.
bool jobRan(ModerationHarness &h, const char *job, int passes, int intervalMs)
{
    // The spy starts with the call, so runs that finished earlier do not count towards the passes
    // asked for.
    QSignalSpy runs(h.handler, &CommandHandler::timedJobRan);
    const auto ran = [&] {
        // One signal serves all timed jobs and carries the job's name as its first argument;
        // without this filter the runs of a faster job would end the wait too early.
        return std::count_if(runs.cbegin(), runs.cend(), [job](const QList<QVariant> &run) {
                   return run.first().toString() == QLatin1String(job);
               }) >= passes;
    };
    // The wait grows with the number of passes and has ten seconds of slack on top for a loaded
    // machine. A false result means too few runs were seen, hence the QVERIFY around the calls.
    return QTest::qWaitFor(ran, TimeScale::scaled(intervalMs) * passes + 10000);
}

} // namespace

// Every test that needs the program builds its own ModerationHarness, so rows, queued replies,
// triggers and clock settings of one test do not reach the next. The slots ending in _data feed
// the rows of the test with the same name.
class TestModerationJobs : public QObject
{
    Q_OBJECT

private slots:
    void nextScheduledAt_data();
    void nextScheduledAt();
    void reportDateJalali_data();
    void reportDateJalali();
    void monthlyMessageAtMonthEnd();
    void scheduledMessageKeptUntilTheServiceTakesIt();
    void scheduledSendOfUnknownOutcomeIsNotRepeated();
    void dailyReportCarriesJalaliDate();
    void dailyReportRecordedOnlyWhenSent();
    void dailyReportOfUnknownOutcomeIsNotRepeated();
    void failedGiveawayDrawIsRetriedQuietly();
    void giveawayWithoutParticipantsIsCancelled();
    void failedQuizDrawIsRetriedQuietly();
    void aJobWaitsForAWorkersWriteLock();
    void aJobHoldsTheLockFromItsLookToItsWrites();
};

// The rows fix two rules of the next due time: it lies after now, however many periods were
// missed, and it keeps the time of day of the stored moment. A job that was down for days thus
// sends one message, not one per missed day.
void TestModerationJobs::nextScheduledAt_data()
{
    QTest::addColumn<qint64>("stored");
    QTest::addColumn<QString>("type");
    QTest::addColumn<qint64>("now");
    QTest::addColumn<qint64>("next");
    // A message of type "once" has no next time, which is told by 0. The cast matters: the column
    // is qint64, and Qt Test rejects a plain int there.
    QTest::newRow("once") << utcSecs(2026, 1, 1, 8, 0) << "once" << utcSecs(2026, 1, 1, 8, 0, 5) << qint64(0);
    // Due on 1 January at 08:00 and looked at on the 4th at 09:00: that day's 08:00 has passed as
    // well, so the next one is the 5th at 08:00.
    QTest::newRow("daily three days late")
        << utcSecs(2026, 1, 1, 8, 0) << "daily" << utcSecs(2026, 1, 4, 9, 0) << utcSecs(2026, 1, 5, 8, 0);
    // Here it is 07:00 on the 4th, so 08:00 of the same day is still ahead and is taken, although
    // six years of days were missed.
    QTest::newRow("daily years late") << utcSecs(2020, 1, 1, 8, 0) << "daily" << utcSecs(2026, 1, 4, 7, 0)
                                      << utcSecs(2026, 1, 4, 8, 0);
    QTest::newRow("weekly") << utcSecs(2026, 1, 1, 8, 0) << "weekly" << utcSecs(2026, 1, 1, 8, 0, 1)
                            << utcSecs(2026, 1, 8, 8, 0);
    // February has no 31st, so the day is cut to the month's last one, the 28th, and to the 29th
    // in the leap year of the next row.
    QTest::newRow("monthly 31 January") << utcSecs(2026, 1, 31, 10, 0) << "monthly" << utcSecs(2026, 1, 31, 10, 1)
                                        << utcSecs(2026, 2, 28, 10, 0);
    QTest::newRow("monthly leap February")
        << utcSecs(2028, 1, 31, 10, 0) << "monthly" << utcSecs(2028, 1, 31, 10, 1) << utcSecs(2028, 2, 29, 10, 0);
    // The day is counted from the stored 31st and not from a shortened month on the way: going
    // through 28 February step by step would end on 28 May instead of 31 May.
    QTest::newRow("monthly months late") << utcSecs(2026, 1, 31, 10, 0) << "monthly" << utcSecs(2026, 5, 2, 0, 0)
                                         << utcSecs(2026, 5, 31, 10, 0);
}

void TestModerationJobs::nextScheduledAt()
{
    QFETCH(qint64, stored);
    QFETCH(QString, type);
    QFETCH(qint64, now);
    QFETCH(qint64, next);
    QCOMPARE(CommandHandler::nextScheduledAt(stored, type, now), next);
}

// The rows sit on both sides of the Persian new year: 20 March 2025 is the 30th day of the last
// month, because 1403 is a leap year, and one day later 1404 begins. The function gives Latin
// digits; the Persian ones appear in the sent text, as dailyReportCarriesJalaliDate shows.
void TestModerationJobs::reportDateJalali_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("jalali");
    QTest::newRow("14 December 2026") << QDate(2026, 12, 14) << QStringLiteral("23 آذر 1405");
    QTest::newRow("nowruz 1404") << QDate(2025, 3, 21) << QStringLiteral("1 فروردین 1404");
    QTest::newRow("last day of 1403") << QDate(2025, 3, 20) << QStringLiteral("30 اسفند 1403");
}

void TestModerationJobs::reportDateJalali()
{
    QFETCH(QDate, date);
    QFETCH(QString, jalali);
    QCOMPARE(CommandHandler::reportDateJalali(date), jalali);
}

// Follows one monthly message through two sends. The next time is worked out from the stored one,
// so once the row says 28 February the original 31st is gone and March gets the 28th, too.
void TestModerationJobs::monthlyMessageAtMonthEnd()
{
    ModerationHarness h;
    // Twenty seconds after the due time, so the first run of the job finds the message due. The
    // test clock then stays there until it is set again.
    h.base.clock().setMs(utcSecs(2026, 1, 31, 10, 0, 20) * 1000);
    const int id =
        h.base->addScheduledMessage(kGroup, "Monthly 1 news", utcSecs(2026, 1, 31, 10, 0), "monthly", 0, "news");
    QVERIFY(id > 0);
    // The job runs from a timer, so nothing can be sent before the QTRY below turns the event
    // loop; attaching the spy after adding the message misses nothing.
    QSignalSpy sent(h.handler, &CommandHandler::scheduledMessageSent);
    QTRY_COMPARE(sent.size(), 1);
    QCOMPARE(sent.first(), QList<QVariant>({id, kGroup}));
    // The text was stored with a Latin 1 and leaves with a Persian one: digits are converted on
    // the way out.
    QCOMPARE(h.sentTexts(kGroup), QStringList{QStringLiteral("Monthly ۱ news")});
    // Read without waiting: by the time the signal has been seen, the row must already carry its
    // next time, or the following run would find the same message due again.
    QCOMPARE(h.base.scalar("SELECT scheduled_at FROM scheduled_messages WHERE id = ?", {id}).toLongLong(),
             utcSecs(2026, 2, 28, 10, 0));
    QCOMPARE(h.base.scalar("SELECT status FROM scheduled_messages WHERE id = ?", {id}).toString(),
             QStringLiteral("pending"));
    QCOMPARE(h.logTexts("SCHEDULED"),
             QStringList{QStringLiteral("ارسال پیام زمان‌بندی‌شده ثبت شد [news]")});

    // From the end of February it continues on the 28th.
    h.base.clock().setMs(utcSecs(2026, 2, 28, 10, 0, 5) * 1000);
    QTRY_COMPARE(sent.size(), 2);
    QCOMPARE(h.base.scalar("SELECT scheduled_at FROM scheduled_messages WHERE id = ?", {id}).toLongLong(),
             utcSecs(2026, 3, 28, 10, 0));
    QCOMPARE(h.sentTexts(kGroup).size(), 2);
}

// Takes one message through three states of the service: no token, a refusal, then acceptance. The
// row stays "pending" until the send was taken, and it is this status that makes the next run try
// again.
void TestModerationJobs::scheduledMessageKeptUntilTheServiceTakesIt()
{
    ModerationHarness h;
    // Five seconds in the past, so the message is due from the first run on and a missing send
    // cannot be blamed on the time.
    const qint64 due = h.base.now() - 5;
    const int id = h.base->addScheduledMessage(kGroup, "once only", due, "once", 0, "x");
    QSignalSpy sent(h.handler, &CommandHandler::scheduledMessageSent);

    // Without a token nothing leaves and the message stays due.
    h.api->setBotToken(QString());
    QVERIFY(jobRan(h, TimedGroupJobs::kScheduledJob, 3, CommandHandler::kScheduledIntervalMs));
    QCOMPARE(h.base.scalar("SELECT status FROM scheduled_messages WHERE id = ?", {id}).toString(),
             QStringLiteral("pending"));

    // A refused send leaves it due as well; it goes out once the service takes it.
    h.server.queueReply("sendMessage", FakeBotApiReply::serviceError("SERVER_ERROR"));
    h.api->setBotToken(ModerationHarness::kToken);
    QTRY_COMPARE(h.server.requestCount("sendMessage"), 1);
    QCOMPARE(h.base.scalar("SELECT status FROM scheduled_messages WHERE id = ?", {id}).toString(),
             QStringLiteral("pending"));
    QVERIFY(sent.isEmpty());
    QTRY_COMPARE(sent.size(), 1);
    QCOMPARE(h.base.scalar("SELECT status FROM scheduled_messages WHERE id = ?", {id}).toString(),
             QStringLiteral("sent"));
    // Two more runs after the send: the total of two requests is the refused one and the accepted
    // one, so a "once" message is not posted a second time.
    QVERIFY(jobRan(h, TimedGroupJobs::kScheduledJob, 2, CommandHandler::kScheduledIntervalMs));
    QCOMPARE(h.server.requestCount("sendMessage"), 2);

    // An empty text is closed without a send.
    const int empty = h.base->addScheduledMessage(kGroup, QString(), due, "daily", 0, "y");
    QTRY_COMPARE(h.base.scalar("SELECT status FROM scheduled_messages WHERE id = ?", {empty}).toString(),
                 QStringLiteral("sent"));
    // Although its type is "daily", the empty message ends as "sent" instead of moving to the next
    // day, and the request count stays where it was.
    QCOMPARE(h.server.requestCount("sendMessage"), 2);
}

// The group may have the message when the connection broke after the send went out: the job
// moves on as after a send, and says so, instead of posting it again.
void TestModerationJobs::scheduledSendOfUnknownOutcomeIsNotRepeated()
{
    ModerationHarness h;
    const qint64 due = h.base.now() - 5;
    // Queued before the message is added, so the broken connection meets its very first send.
    h.server.queueReply("sendMessage", FakeBotApiReply::dropConnection());
    const int id = h.base->addScheduledMessage(kGroup, "every day", due, "daily", 0, "x");
    // A later due time is the sign that the job moved on. The status stays "pending" since a daily
    // message has further sends ahead.
    QTRY_VERIFY(h.base.scalar("SELECT scheduled_at FROM scheduled_messages WHERE id = ?", {id}).toLongLong() > due);
    QCOMPARE(h.base.scalar("SELECT status FROM scheduled_messages WHERE id = ?", {id}).toString(),
             QStringLiteral("pending"));
    QCOMPARE(
        h.logTexts("SCHEDULED"),
        QStringList{QStringLiteral(
            "نتیجه ارسال پیام زمان‌بندی‌شده نامشخص است و برای جلوگیری از "
            "ارسال تکراری دوباره فرستاده نمی‌شود [x]")});

    // Later runs send what is due then, and the lost one never again.
    const int later = h.base->addScheduledMessage(kGroup, "once more", due, "once", 0, "y");
    QTRY_COMPARE(h.base.scalar("SELECT status FROM scheduled_messages WHERE id = ?", {later}).toString(),
                 QStringLiteral("sent"));
    // "every day" is listed once: the server did get the request before the connection broke, and
    // neither the job nor the client below it sent it again.
    QCOMPARE(h.sentTexts(kGroup), (QStringList{QStringLiteral("every day"), QStringLiteral("once more")}));
}

// Checks the whole report text. Two messages of one user give two messages and one active member.
// Alice appears by her stored name, while the warned user has none, so the id is cut to its first
// ten characters with dots after it. The empty reason is replaced by a fixed phrase, and the
// digits, even the one inside the id, are Persian.
void TestModerationJobs::dailyReportCarriesJalaliDate()
{
    ModerationHarness h;
    QVERIFY(reportingGroup(h, utcSecs(2026, 12, 14, 20, 59, 10) * 1000));
    QVERIFY(h.base->recordMessage(kGroup, "u0alice", "text", "m1"));
    QVERIFY(h.base->recordMessage(kGroup, "u0alice", "text", "m2"));
    QVERIFY(h.base->ensureUserExists("u0alice", "Alice"));
    QVERIFY(h.base->recordWarning(kGroup, "u0bob_has_a_long_id", QString(), "bot") > 0);
    QSignalSpy reported(h.handler, &CommandHandler::dailyReportSent);
    QTRY_COMPARE(reported.size(), 1);
    QCOMPARE(
        h.sentTexts(kGroup),
        QStringList{QStringLiteral(
            "📊 **گزارش روزانه گروه**\n\n📅 تاریخ: ۲۳ آذر ۱۴۰۵\n\n📝 پیام‌های امروز: **۲**\n👥 اعضای فعال: **۱**\n"
            "⚠️ اخطارهای امروز: **۱**\n🚫 بن‌شده‌های کل: **۰**\n\n🏆 **فعالترین اعضای امروز:**\n🥇 Alice — ۲ پیام\n"
            "\n⚠️ **آخرین اخطارها:**\n• u۰bob_has_... — بدون دلیل\n\n━━━━━━━━━━━━━━━\n🤖 گزارش خودکار ربات")});
    // The state that stops a second report holds the Gregorian date in ISO form, not the Jalali
    // date shown to the group.
    QCOMPARE(h.base->getBotState("last_report_date_" + kGroup), QStringLiteral("2026-12-14"));

    // Once per local date.
    h.base.clock().advanceSecs(60);
    QVERIFY(jobRan(h, TimedGroupJobs::kDailyReportJob, 2, CommandHandler::kDailyReportIntervalMs));
    QCOMPARE(h.sentTexts(kGroup).size(), 1);
}

// The date is written after the service took the report, not when the job tries. The refused first
// send leaves the state empty, the next run sends again, and the single log line shows that the
// refusal itself is not logged as a report.
void TestModerationJobs::dailyReportRecordedOnlyWhenSent()
{
    ModerationHarness h;
    QVERIFY(reportingGroup(h, utcSecs(2026, 6, 1, 21, 0, 0) * 1000));
    h.server.queueReply("sendMessage", FakeBotApiReply::serviceError("SERVER_ERROR"));
    QSignalSpy reported(h.handler, &CommandHandler::dailyReportSent);
    QTRY_COMPARE(h.server.requestCount("sendMessage"), 1);
    QCOMPARE(h.base->getBotState("last_report_date_" + kGroup), QString());
    QTRY_COMPARE(reported.size(), 1);
    QCOMPARE(h.server.requestCount("sendMessage"), 2);
    QCOMPARE(h.base->getBotState("last_report_date_" + kGroup), QStringLiteral("2026-06-01"));
    QCOMPARE(h.logTexts("DAILY_REPORT"), QStringList{QStringLiteral("گزارش روزانه ارسال شد.")});
}

// Unlike a refusal, a broken connection counts as done for the day: the date is recorded and the
// log says that the outcome is unknown. A second report in the group would be worse than a
// possibly missing one.
void TestModerationJobs::dailyReportOfUnknownOutcomeIsNotRepeated()
{
    ModerationHarness h;
    QVERIFY(reportingGroup(h, utcSecs(2026, 6, 1, 21, 0, 0) * 1000));
    h.server.queueReply("sendMessage", FakeBotApiReply::dropConnection());
    QTRY_COMPARE(h.base->getBotState("last_report_date_" + kGroup), QStringLiteral("2026-06-01"));
    QCOMPARE(h.logTexts("DAILY_REPORT"),
             QStringList{QStringLiteral("نتیجه ارسال گزارش روزانه نامشخص است و برای جلوگیری از ارسال تکراری "
                                        "امروز دوباره فرستاده نمی‌شود.")});

    // The next day's report is the next one the group gets.
    QSignalSpy reported(h.handler, &CommandHandler::dailyReportSent);
    h.base.clock().advanceSecs(86400);
    QTRY_COMPARE(reported.size(), 1);
    // The lost report of the first day and the one of the second; a repeat of the first would make
    // three.
    QCOMPARE(h.sentTexts(kGroup).size(), 2);
}

// Four people take part for three prizes, so a full set of winners is possible. While the draw
// cannot be stored the group must hear nothing, since a later run may draw other winners.
void TestModerationJobs::failedGiveawayDrawIsRetriedQuietly()
{
    ModerationHarness h;
    const int id = h.base->createGiveaway(kGroup, "Prize draw", "Book", 60, 3);
    for (const QString &user : {"u0a", "u0b", "u0c", "u0d"})
        QVERIFY(h.base->joinGiveaway(id, user, user.mid(2).toUpper()).value("success").toBool());
    QSignalSpy drawn(h.handler, &CommandHandler::giveawayDrawn);
    // The draw's write fails (a job meeting a worker's write lock waits for it instead, below).
    QVERIFY(h.base.exec("CREATE TRIGGER refuse_draw BEFORE UPDATE ON giveaways BEGIN "
                        "SELECT RAISE(ABORT, 'refused'); END"));
    // One second past the giveaway's 60.
    h.base.clock().advanceSecs(61);
    QVERIFY(jobRan(h, TimedGroupJobs::kGiveawayJob, 4, CommandHandler::kGiveawayIntervalMs));
    QVERIFY(h.sentTexts(kGroup).isEmpty());
    QVERIFY(drawn.isEmpty());
    QVERIFY(h.base.exec("DROP TRIGGER refuse_draw"));
    QTRY_COMPARE(drawn.size(), 1);
    QTRY_COMPARE(h.sentTexts(kGroup).size(), 1);
    const QStringList texts = h.sentTexts(kGroup);
    // Which three of the four win is not fixed by the test, so the text is checked around the
    // names: its start, the second and third medal, and its end.
    QVERIFY(texts.first().startsWith(QStringLiteral(
        "🎉 **قرعه‌کشی به پایان رسید!**\n\n📌 Prize draw\n🎁 جایزه: Book\n\n🏆 **برندگان:**\n🥇 ")));
    QVERIFY(texts.first().contains(QStringLiteral("\n🥈 ")));
    QVERIFY(texts.first().contains(QStringLiteral("\n🥉 ")));
    QVERIFY(texts.first().endsWith(QStringLiteral("\n\n🎊 تبریک به برندگان!")));
    QCOMPARE(h.logTexts("GIVEAWAY"),
             QStringList{QStringLiteral("قرعه‌کشی انجام شد: Prize draw → 3 برنده")});
}

// With nobody to draw from, the giveaway is closed with a notice. The three further runs show that
// the closing was stored, as an open row would bring the notice again.
void TestModerationJobs::giveawayWithoutParticipantsIsCancelled()
{
    ModerationHarness h;
    h.base->createGiveaway(kGroup, "Empty", "Pen", 10, 1);
    h.base.clock().advanceSecs(11);
    QTRY_COMPARE(h.sentTexts(kGroup).size(), 1);
    QCOMPARE(
        h.sentTexts(kGroup).first(),
        QStringLiteral(
            "🎁 **قرعه‌کشی لغو شد**\n\n📌 Empty\n❌ هیچ شرکتکنندهای وجود نداشت."));
    QVERIFY(jobRan(h, TimedGroupJobs::kGiveawayJob, 3, CommandHandler::kGiveawayIntervalMs));
    QCOMPARE(h.sentTexts(kGroup).size(), 1);
}

// Two quizzes run out in the same moment: one with a right answer, one without. Both draws fail at
// the trigger and neither chat hears of it; once the trigger is gone, the first is announced with
// its winner and the second as expired, each in its own group.
void TestModerationJobs::failedQuizDrawIsRetriedQuietly()
{
    ModerationHarness h;
    const int quiz =
        h.base->createQuiz(kGroup, "Capital", "Capital of Iran?", "Tehran", QString(), 20, 30, "random", 3);
    QVERIFY(h.base->checkQuizAnswer(kGroup, "u0a", "Ali", "Tehran").value("correct").toBool());
    const int silent = h.base->createQuiz("g0othergroup", "Silent", "Q?", "A", QString(), 0, 30);
    QSignalSpy answered(h.handler, &CommandHandler::quizAnswered);
    QSignalSpy expired(h.handler, &CommandHandler::quizExpired);
    QVERIFY(h.base.exec("CREATE TRIGGER refuse_draw BEFORE UPDATE ON quizzes BEGIN "
                        "SELECT RAISE(ABORT, 'refused'); END"));
    h.base.clock().advanceSecs(31);
    QVERIFY(jobRan(h, TimedGroupJobs::kQuizJob, 4, CommandHandler::kQuizIntervalMs));
    QVERIFY(answered.isEmpty());
    QVERIFY(expired.isEmpty());
    // Counts sends to both groups, so it also covers the silent quiz.
    QCOMPARE(h.server.requestCount("sendMessage"), 0);
    QVERIFY(h.base.exec("DROP TRIGGER refuse_draw"));
    QTRY_COMPARE(answered.size(), 1);
    QTRY_COMPARE(expired.size(), 1);
    QCOMPARE(answered.first(), QList<QVariant>({quiz, kGroup}));
    QCOMPARE(expired.first(), QList<QVariant>({silent, "g0othergroup"}));
    QTRY_COMPARE(
        h.sentTexts(kGroup),
        QStringList{QStringLiteral(
            "🎉 **مسابقه به پایان رسید!**\n\n📌 Capital\n✅ جواب درست: **Tehran**\n\n🏆 **برنده:** Ali\n\n💎 +۲۰ XP برای هر برنده\n")});
    QTRY_COMPARE(h.sentTexts("g0othergroup"),
                 QStringList{QStringLiteral(
                     "⏰ **زمان مسابقه تمام شد!**\n\n📌 Silent\n❌ هیچکس جواب درست را نفرستاد.\n\n✅ جواب درست: **A**")});
}

// A job whose time comes while a worker holds the write lock (a select-all of a large book, an
// approval) waits for it instead of holding the window's thread in SQLite's busy handler for the
// worker's whole transaction; once the lock is free it runs, and its draw is announced.
void TestModerationJobs::aJobWaitsForAWorkersWriteLock()
{
    ModerationHarness h;
    h.base->createGiveaway(kGroup, "Held", "Pen", 10, 1);
    h.base.clock().advanceSecs(11);
    QSignalSpy runs(h.handler, &CommandHandler::timedJobRan);
    // Taken before the event loop turns, so the job cannot have drawn already when it meets the
    // lock.
    QVERIFY(h.base.lockFromAnotherProcess());
    QTRY_VERIFY(h.handler->timedJobsWaiting() > 0);
    QVERIFY(h.sentTexts(kGroup).isEmpty());
    // Reading works while the write lock is held elsewhere; the row must still be untouched.
    QCOMPARE(h.base.scalar("SELECT status FROM giveaways WHERE title = 'Held'").toString(), QStringLiteral("active"));

    h.base.releaseLock();
    QTRY_COMPARE(h.sentTexts(kGroup).size(), 1);
    QVERIFY(h.sentTexts(kGroup).first().contains(QStringLiteral("📌 Held")));
    // The giveaway has no participants, so "cancelled" is the stored result of its draw.
    QCOMPARE(h.base.scalar("SELECT status FROM giveaways WHERE title = 'Held'").toString(),
             QStringLiteral("cancelled"));
    QTRY_COMPARE(h.handler->timedJobsWaiting(), 0);
    QVERIFY(!runs.isEmpty());
}

// A worker that takes the file's write lock after the jobs' turn found it free, as the job looks
// for what is due and before its draw: the job holds the lock itself by then, so the draw is
// done and announced in the run that found it due.
void TestModerationJobs::aJobHoldsTheLockFromItsLookToItsWrites()
{
    ModerationHarness h;
    h.base->createGiveaway(kGroup, "Held", "Pen", 10, 1);
    h.base.clock().advanceSecs(11);
    // Given the start of the job's own query for running giveaways, the helper tries for the write
    // lock just when that statement is run, between the look and the write.
    LockTakenMidway midway(h.base.path(), "SELECT * FROM giveaways WHERE status = 'active'");
    QVERIFY(midway.watch(h.base->sqlDatabase()));
    QSignalSpy runs(h.handler, &CommandHandler::timedJobRan);
    QTRY_VERIFY(midway.tried());
    QTRY_VERIFY(runs.contains(QList<QVariant>{QString::fromLatin1(TimedGroupJobs::kGiveawayJob)}));
    QVERIFY(midway.commit());
    // Read without a wait: the run has been reported, so the result has to be there already and
    // not come from a later run.
    QCOMPARE(h.base.scalar("SELECT status FROM giveaways WHERE title = 'Held'").toString(),
             QStringLiteral("cancelled"));
    QTRY_COMPARE(h.sentTexts(kGroup).size(), 1);
    QVERIFY(h.sentTexts(kGroup).first().contains(QStringLiteral("📌 Held")));
}

// Starts a QCoreApplication, which is enough here: the timers, sockets and signals need an event
// loop but no windows.
QTEST_GUILESS_MAIN(TestModerationJobs)
#include "tst_moderationjobs.moc"
