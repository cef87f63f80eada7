/*
 * Checks the rules that decide whether an account may send for a campaign now, how long it must
 * wait otherwise, and whether a recipient was messaged too recently. The tests write policies,
 * queue rows and contacts straight into the fixture's database, set its clock where the time of
 * day matters, and ask the manager's CampaignSendPolicy. Verdicts are compared down to the Persian
 * text and the milliseconds. Counters are followed through sends, rests, day changes and restarts,
 * and the rules for chat ids and phone numbers are compared value by value.
 */
#include "campaignfixture.h"
#include "campaigns/campaignphone.h"

#include <QtTest>

namespace {

// A local moment in the fixture's zone.
qint64 localMs(QTime at)
{
    // The local zone is looked up at the moment of the call, so a test that counts on a certain
    // zone must have its ZoneSwitch in place first. In Asia/Tehran, three and a half hours ahead
    // of UTC, 12:00 on this day is 08:30 UTC.
    return QDateTime(QDate(2025, 12, 6), at, Qt::LocalTime).toMSecsSinceEpoch();
}

// Uses the program's own conversion, so times written by a test and times written by the program
// compare as equal text.
QString iso(qint64 ms)
{
    return CampaignTime::isoUtc(ms);
}

const QString kWaitTail = QStringLiteral("؛ ادامه خودکار صف حدود %1 ثانیه دیگر انجام می\u200cشود.");

// Turns the short code of a data row into the full message expected from the gate. Messages
// beginning with WAIT: stand for a block that passes by itself; those without it belong to
// refusals whose expected wait is 0.
QString reasonFor(const QString &code, int waitMs)
{
    // Rounds up to whole seconds, so a started second is not reported as zero: 30000 ms gives 30,
    // and 300 ms would give 1. A wait of 0 stays 0.
    const QString seconds = QString::number((waitMs + 999) / 1000);
    if (code == QLatin1String("none"))
        return QStringLiteral("سیاست ارسال برای این اتصال تعریف نشده است.");
    if (code == QLatin1String("disabled"))
        return QStringLiteral("این اتصال برای ارسال غیرفعال است.");
    // Carries the WAIT: mark but no length of time, unlike the three waits further down.
    if (code == QLatin1String("ratelimit"))
        return QStringLiteral("WAIT:این اتصال به\u200cدلیل Rate Limit موقتاً در استراحت است.");
    if (code == QLatin1String("daily"))
        return QStringLiteral("ظرفیت روزانه این اتصال تکمیل شده است.");
    if (code == QLatin1String("campaign"))
        return QStringLiteral("ظرفیت این اتصال برای این کمپین تکمیل شده است.");
    if (code == QLatin1String("window"))
        return QStringLiteral("WAIT:خارج از ساعت فعالیت تعیین\u200cشده برای این اتصال است") + kWaitTail.arg(seconds);
    if (code == QLatin1String("rest"))
        return QStringLiteral("WAIT:اتصال در زمان استراحت تنظیم\u200cشده است") + kWaitTail.arg(seconds);
    if (code == QLatin1String("delay"))
        return QStringLiteral("WAIT:فاصله حداقلی بین پیام\u200cها هنوز کامل نشده است") + kWaitTail.arg(seconds);
    // An unknown or empty code gives an empty text, the same as an account that may send.
    return {};
}

} // namespace

// Each slot ending in _data fills the table for the slot named before that ending, and Qt Test
// calls that slot once per row. Every call builds its own fixture, so counters and policies do not
// carry over between rows.
class TestCampaignSendPolicy : public QObject
{
    Q_OBJECT

private slots:
    void gate_data();
    void gate();
    void campaignCapacityFollowsTheQueue_data();
    void campaignCapacityFollowsTheQueue();
    void accountZeroPassesWithoutAQuery();
    void dailyCountRollsOverForEveryReader();
    void countersCountAndRest_data();
    void countersCountAndRest();
    void minimumDelayAndProvider();
    void accountsForAConnectionMode_data();
    void accountsForAConnectionMode();
    void botChatIdsAndRecipientKeys_data();
    void botChatIdsAndRecipientKeys();
    void canonicalPhones_data();
    void canonicalPhones();
    void frequencyCap_data();
    void frequencyCap();
    void frequencyCapLookupFailureIsNotPermission();
    void rateLimitIsIsolatedThroughTheRegistry();
};

// Each row describes one account's policy and one moment. Where several rules apply at once, the
// expected code shows which of them the gate names.
void TestCampaignSendPolicy::gate_data()
{
    // Offsets in seconds from now; "" leaves the column at its default.
    QTest::addColumn<bool>("hasPolicy");
    QTest::addColumn<int>("enabled");
    QTest::addColumn<int>("daily");
    QTest::addColumn<int>("campaignCapacity");
    QTest::addColumn<int>("minDelay");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("sentToday");
    QTest::addColumn<QString>("lastSent");  // seconds before now, or "yesterday"
    QTest::addColumn<QString>("restUntil"); // seconds after now
    QTest::addColumn<QString>("rateLimit"); // seconds after now
    QTest::addColumn<int>("sentRows");      // rows of this campaign sent by the account
    QTest::addColumn<QTime>("at");          // local time of day
    QTest::addColumn<QString>("reason");    // code of the expected reason, "" = allowed
    QTest::addColumn<int>("waitMs");

    // Most rows use noon, well inside the default window, so that only the rule they are about can
    // block.
    const QTime noon(12, 0);
    // An account without a policy row is refused, not treated as unlimited. The numbers in this
    // row are never written.
    QTest::newRow("no policy row") << false << 1 << 60 << 60 << 0 << "00:00"
                                   << "23:59" << 0 << ""
                                   << ""
                                   << "" << 0 << noon << "none" << 0;
    // Only 1 means enabled; another value that is not zero does not count as on.
    QTest::newRow("enabled 2") << true << 2 << 60 << 60 << 0 << "00:00"
                               << "23:59" << 0 << ""
                               << ""
                               << "" << 0 << noon << "disabled" << 0;
    // The daily count is full at 60 of 60 as well, but the rate limit is named first. That way the
    // verdict carries a wait of 5 seconds and not a flat refusal.
    QTest::newRow("rate limit before capacity") << true << 1 << 60 << 60 << 0 << "00:00"
                                                << "23:59" << 60 << "10"
                                                << ""
                                                << "5" << 0 << noon << "ratelimit" << 5000;
    // 30 hours are 108000 seconds, but the wait is cut to one day, 86400000 ms.
    QTest::newRow("rate limit 30 hours") << true << 1 << 60 << 60 << 0 << "00:00"
                                         << "23:59" << 0 << ""
                                         << ""
                                         << "108000" << 0 << noon << "ratelimit" << 86'400'000;
    // The last send was exactly 24 hours ago, on another local day, so the stored 60 no longer
    // counts. The minimum delay of 60 seconds has long passed too.
    QTest::newRow("60 sent yesterday") << true << 1 << 60 << 60 << 60 << "00:00"
                                       << "23:59" << 60 << "yesterday"
                                       << ""
                                       << "" << 0 << noon << "" << 0;
    // 7200 seconds before noon is 10:00 on the same day, so the 60 still count and the capacity is
    // used up. No wait is given.
    QTest::newRow("60 sent today") << true << 1 << 60 << 60 << 0 << "00:00"
                                   << "23:59" << 60 << "7200"
                                   << ""
                                   << "" << 0 << noon << "daily" << 0;
    // A daily capacity of 0 means no limit, so 500 sends today do not block.
    QTest::newRow("unlimited daily") << true << 1 << 0 << 60 << 0 << "00:00"
                                     << "23:59" << 500 << "7200"
                                     << ""
                                     << "" << 0 << noon << "" << 0;
    // Two sent rows of this campaign meet a capacity of 2. The limit is reached when the count
    // equals it, not only when it is passed.
    QTest::newRow("campaign capacity") << true << 1 << 60 << 2 << 0 << "00:00"
                                       << "23:59" << 0 << ""
                                       << ""
                                       << "" << 2 << noon << "campaign" << 0;
    // The default window ends at 23:59, so 23:59:30 lies outside it. It opens again at midnight,
    // 30 seconds later.
    QTest::newRow("after the default window") << true << 1 << 60 << 60 << 0 << "00:00"
                                              << "23:59" << 0 << ""
                                              << ""
                                              << "" << 0 << QTime(23, 59, 30) << "window" << 30'000;
    // The end of the window still belongs to it: 23:59:00 may send, while the row above is blocked
    // half a minute later.
    QTest::newRow("window end is inside") << true << 1 << 60 << 60 << 0 << "00:00"
                                          << "23:59" << 0 << ""
                                          << ""
                                          << "" << 0 << QTime(23, 59) << "" << 0;
    // A start later than the end makes a window across midnight, so 23:00 lies inside 22:00 to
    // 06:00.
    QTest::newRow("night window at 23:00") << true << 1 << 60 << 60 << 0 << "22:00"
                                           << "06:00" << 0 << ""
                                           << ""
                                           << "" << 0 << QTime(23, 0) << "" << 0;
    // The other side of midnight: 05:59 is before the end and also inside.
    QTest::newRow("night window at 05:59") << true << 1 << 60 << 60 << 0 << "22:00"
                                           << "06:00" << 0 << ""
                                           << ""
                                           << "" << 0 << QTime(5, 59) << "" << 0;
    // At noon the night window is shut until 22:00. Ten hours are 36000000 ms.
    QTest::newRow("night window at noon") << true << 1 << 60 << 60 << 0 << "22:00"
                                          << "06:00" << 0 << ""
                                          << ""
                                          << "" << 0 << noon << "window" << 36'000'000;
    // Before a window of the same day the wait runs to its start: from 08:00 to 09:00 is 3600000
    // ms.
    QTest::newRow("morning window before it") << true << 1 << 60 << 60 << 0 << "09:00"
                                              << "17:00" << 0 << ""
                                              << ""
                                              << "" << 0 << QTime(8, 0) << "window" << 3'600'000;
    // Equal bounds make a window that is open only at that very moment. They do not mean the whole
    // day.
    QTest::newRow("equal bounds at the moment") << true << 1 << 60 << 60 << 0 << "08:00"
                                                << "08:00" << 0 << ""
                                                << ""
                                                << "" << 0 << QTime(8, 0) << "" << 0;
    // One second after it the next opening is 08:00 tomorrow, 86399 seconds away.
    QTest::newRow("equal bounds a second later") << true << 1 << 60 << 60 << 0 << "08:00"
                                                 << "08:00" << 0 << ""
                                                 << ""
                                                 << "" << 0 << QTime(8, 0, 1) << "window" << 86'399'000;
    // If 8:00 were read as 08:00, the account would be shut at 03:00. It may send, so a bound that
    // is not written as two digits, a colon and two digits leaves no window at all.
    QTest::newRow("one-digit hour means no window") << true << 1 << 60 << 60 << 0 << "8:00"
                                                    << "09:00" << 0 << ""
                                                    << ""
                                                    << "" << 0 << QTime(3, 0) << "" << 0;
    // Bounds that are no time of day leave the account without a window, whatever the other.
    for (const char *bound : {"24:00", "09:60", "09-00", "09:0a", "09:00 ", "\u06F0\u06F9:\u06F0\u06F0"})
        QTest::newRow(qPrintable(QStringLiteral("no time of day: %1").arg(QString::fromUtf8(bound))))
            << true << 1 << 60 << 60 << 0 << QString::fromUtf8(bound) << "17:00" << 0 << ""
            << ""
            << "" << 0 << QTime(3, 0) << "" << 0;
    // 40 of the 60 seconds of delay have passed and 20 remain, while the rest lasts 600 more. The
    // longer wait is named.
    QTest::newRow("rest beats minimum delay") << true << 1 << 60 << 60 << 60 << "00:00"
                                              << "23:59" << 1 << "40"
                                              << "600"
                                              << "" << 0 << noon << "rest" << 600'000;
    // The window opens again in 30 seconds, but the whole delay of 3600 seconds is still ahead.
    // The longer one is named, so the queue does not wake up only to be stopped again.
    QTest::newRow("delay beats the window on length") << true << 1 << 60 << 60 << 3600 << "00:00"
                                                      << "23:59" << 1 << "0"
                                                      << ""
                                                      << "" << 0 << QTime(23, 59, 30) << "delay" << 3'600'000;
    // 300 ms of the one second remain, yet the expected wait is 1000 ms: a remaining delay is not
    // reported as less than a second.
    QTest::newRow("short remaining delay") << true << 1 << 60 << 60 << 1 << "00:00"
                                           << "23:59" << 1 << "0.7"
                                           << ""
                                           << "" << 0 << noon << "delay" << 1000;
    // 61 seconds have passed of a delay of 60, so nothing is left to wait for.
    QTest::newRow("delay over") << true << 1 << 60 << 60 << 60 << "00:00"
                                << "23:59" << 1 << "61"
                                << ""
                                << "" << 0 << noon << "" << 0;
}

// Writes the account, its policy and its sent rows, asks the gate once by separate reads, and asks
// again from the reads kept for a tick. Both answers must agree in each field.
void TestCampaignSendPolicy::gate()
{
    QFETCH(bool, hasPolicy);
    QFETCH(int, enabled);
    QFETCH(int, daily);
    QFETCH(int, campaignCapacity);
    QFETCH(int, minDelay);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(int, sentToday);
    QFETCH(QString, lastSent);
    QFETCH(QString, restUntil);
    QFETCH(QString, rateLimit);
    QFETCH(int, sentRows);
    QFETCH(QTime, at);
    QFETCH(QString, reason);
    QFETCH(int, waitMs);
    // Declared before the fixture, so the zone is set before the first local time is worked out
    // and stays set until the fixture is gone.
    ZoneSwitch zone("Asia/Tehran");
    CampaignFixture f;
    QVERIFY(f.open());
    const qint64 now = localMs(at);
    // The policy takes its "now" from this clock, so all offsets of the row are exact and do not
    // depend on how long the test runs.
    f.clock.setMs(now);
    const qint64 account = f.addAccount(QStringLiteral("rubika_bot_api"), QStringLiteral("Bot"));
    const qint64 campaign = f.addCampaign(QStringLiteral("running"));
    // The sent rows are written to the queue directly. Each has its own contact, and all belong to
    // the account under test.
    for (int i = 0; i < sentRows; ++i)
        QVERIFY(f.exec(QStringLiteral("INSERT INTO campaign_queue(campaign_id,contact_id,status,account_id) "
                                      "VALUES(?,?,'sent',?)"),
                       {campaign, i + 1, account}));
    if (hasPolicy) {
        // Turns an offset of the row into a stored time. With sign -1 an offset of "10" becomes
        // ten seconds before now, and with sign 1 ten seconds after; "0.7" gives 700 ms. An empty
        // offset gives an empty text, and "yesterday" goes back exactly 24 hours. Inside this
        // block the lambda hides the time of day of the same name.
        const auto at = [&](const QString &offset, int sign) -> QString {
            if (offset.isEmpty())
                return {};
            if (offset == QLatin1String("yesterday"))
                return iso(now - 86'400'000);
            return iso(now + sign * qint64(offset.toDouble() * 1000));
        };
        QVERIFY(
            f.exec(QStringLiteral("INSERT INTO account_policies(account_id,enabled,daily_capacity,campaign_capacity,"
                                  "min_delay_seconds,active_from,active_to,sent_today,last_sent_at,rest_until,"
                                  "rate_limit_until) VALUES(?,?,?,?,?,?,?,?,?,?,?)"),
                   {account, enabled, daily, campaignCapacity, minDelay, from, to, sentToday, at(lastSent, -1),
                    at(restUntil, 1), at(rateLimit, 1)}));
    }
    const CampaignSendPolicy &policy = f.manager->run().sendPolicy();
    const CampaignSendPolicy::Verdict verdict = policy.checkAccountPolicy(account, campaign);
    // The empty reason code stands for "allowed", so the verdict's flag is worked out from it and
    // needs no column of its own.
    QCOMPARE(verdict.allowed, reason.isEmpty());
    QCOMPARE(verdict.waitMs, waitMs);
    // An account that may send must have no reason text at all.
    QCOMPARE(verdict.reason, reason.isEmpty() ? QString() : reasonFor(reason, waitMs));

    // The lanes' tick reads every lane's policy, provider and sent count in one statement: the
    // gate answers the same from that read.
    const int delay = policy.accountMinDelayMs(account, 4321);
    // Opened only after the plain answers were taken, so those could not have come from the kept
    // reads. It lasts until the end of the function and covers all the calls below.
    CampaignSendPolicy::ReadScope reads(policy);
    // Reads what the gate needs for the listed accounts in advance; here the list holds the one
    // account.
    policy.keepAccountReads(campaign, QStringLiteral("pool"), {account});
    const CampaignSendPolicy::Verdict kept = policy.checkAccountPolicy(account, campaign);
    QCOMPARE(kept.allowed, verdict.allowed);
    QCOMPARE(kept.waitMs, verdict.waitMs);
    QCOMPARE(kept.reason, verdict.reason);
    // 4321 is the pacing handed in as a fallback, an unusual number on purpose: in the row without
    // a policy it shows that both ways fall back to the same value.
    QCOMPARE(policy.accountMinDelayMs(account, 4321), delay);
    QCOMPARE(policy.accountProviderType(account), QStringLiteral("rubika_bot_api"));
}

// The campaign capacity counts the account's sent rows as they are kept while the queue
// changes: sends, a retry sent again, a resolution to failed, a row moved to another account,
// a deletion, rows written as sent, a restart, and a file of an older build that had sent
// rows before the count was kept. %1 is the campaign, %2 the account, %3 another account.
void TestCampaignSendPolicy::campaignCapacityFollowsTheQueue_data()
{
    // "changes" are statements run in order on four pending rows, "restart" closes and opens the
    // file afterwards, and "sent" is the count expected in the end.
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<bool>("restart");
    QTest::addColumn<int>("sent");
    // Used by several rows as their starting point: three of the four rows are sent by the
    // account, which fills its capacity of 3.
    const QString sendThree =
        QStringLiteral("UPDATE campaign_queue SET status='sent',account_id=%2 WHERE id IN (1,2,3)");
    QTest::newRow("nothing sent") << QStringList() << false << 0;
    QTest::newRow("three sends fill it") << QStringList{sendThree} << false << 3;
    // The row becomes sent, leaves that state for a retry, is sent again and is then updated while
    // still sent. The count goes 1, 0, 1 and stays 1, because an update that leaves status and
    // account as they were must not add another.
    QTest::newRow("a retry sent again counts once")
        << QStringList{"UPDATE campaign_queue SET status='sending',account_id=%2 WHERE id=1",
                       "UPDATE campaign_queue SET status='sent' WHERE id=1",
                       "UPDATE campaign_queue SET status='retry' WHERE id=1",
                       "UPDATE campaign_queue SET status='sent' WHERE id=1",
                       "UPDATE campaign_queue SET attempts=attempts+1,status='sent' WHERE id=1"}
        << false << 1;
    // Three sends less the one now failed leave 2, so the account has room again.
    QTest::newRow("a send resolved as failed")
        << QStringList{sendThree, "UPDATE campaign_queue SET status='failed' WHERE id=3"} << false << 2;
    // The move takes one from this account and gives it to the other. Only the 2 left here are
    // checked.
    QTest::newRow("a send moved to another account")
        << QStringList{sendThree, "UPDATE campaign_queue SET account_id=%3 WHERE id=3"} << false << 2;
    // Removing a sent row has to lower the count as well, or the account would stay full because
    // of rows that are gone.
    QTest::newRow("a sent row deleted") << QStringList{sendThree, "DELETE FROM campaign_queue WHERE id=2"} << false
                                        << 2;
    // With all rows gone the count must be 0, and the last check of the test demands that no entry
    // with 0 remains.
    QTest::newRow("every sent row deleted") << QStringList{sendThree, "DELETE FROM campaign_queue"} << false << 0;
    // Status, account and campaign change in one statement. The sends must be counted for the new
    // campaign and leave this one at 0.
    QTest::newRow("sends of another campaign")
        << QStringList{"UPDATE campaign_queue SET status='sent',account_id=%2,campaign_id=%1+1 WHERE id IN (1,2,3)"}
        << false << 0;
    // Rows can enter the queue already sent. Two belong to the account and the third to the other
    // one.
    QTest::newRow("rows written as sent")
        << QStringList{"INSERT INTO campaign_queue(campaign_id,contact_id,status,account_id) VALUES(%1,7,'sent',%2),"
                       "(%1,8,'sent',%2),(%1,9,'sent',%3)"}
        << false << 2;
    // The count must survive closing and opening without being added a second time.
    QTest::newRow("paused and started again") << QStringList{sendThree} << true << 3;
    // Removes the count and its three triggers, then changes the queue with nothing keeping count.
    // The triggers have to go along with the table, since they would fail without it. Opening
    // again must work out 3 - 1 = 2 from the queue rows themselves.
    QTest::newRow("a file from before the kept count")
        << QStringList{"DROP TABLE campaign_account_sent_counts",
                       "DROP TRIGGER trg_campaign_queue_sent_insert",
                       "DROP TRIGGER trg_campaign_queue_sent_update",
                       "DROP TRIGGER trg_campaign_queue_sent_delete",
                       sendThree,
                       "UPDATE campaign_queue SET status='failed' WHERE id=1"}
        << true << 2;
}

// Compares the kept count with a fresh count of the queue after each series of changes, and then
// checks that the gate acts on it.
void TestCampaignSendPolicy::campaignCapacityFollowsTheQueue()
{
    QFETCH(QStringList, changes);
    QFETCH(bool, restart);
    QFETCH(int, sent);
    CampaignFixture f;
    QVERIFY(f.open());
    const qint64 account = f.addAccount(QStringLiteral("rubika_bot_api"), QStringLiteral("Bot"));
    const qint64 other = f.addAccount(QStringLiteral("rubika_bot_api"), QStringLiteral("Other"));
    const qint64 campaign = f.addCampaign(QStringLiteral("running"));
    // The statements name rows by the ids 1 to 4, so the ids handed out must be the same as the
    // contact numbers.
    for (int contact = 1; contact <= 4; ++contact)
        QVERIFY(f.addQueueRow(campaign, QStringLiteral("pending"), contact) == contact);
    // Daily limit and minimum delay are off and the window covers the day, which leaves the
    // campaign capacity of 3 as the rule being tested.
    QVERIFY(f.exec(QStringLiteral("INSERT INTO account_policies(account_id,enabled,daily_capacity,campaign_capacity,"
                                  "min_delay_seconds,active_from,active_to) VALUES(?,1,0,3,0,'00:00','23:59')"),
                   {account}));
    // replace() changes the string it is called on, so each statement is copied first. A text such
    // as %1+1 becomes a sum that SQLite works out.
    for (const QString &change : std::as_const(changes))
        QVERIFY(f.exec(QString(change)
                           .replace(QLatin1String("%1"), QString::number(campaign))
                           .replace(QLatin1String("%2"), QString::number(account))
                           .replace(QLatin1String("%3"), QString::number(other))));
    if (restart) {
        f.close();
        QVERIFY(f.open());
    }
    // The plain count of the queue rows is the measure; the kept count below has to give the same
    // number.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_queue WHERE campaign_id=? AND account_id=? AND "
                                     "status='sent'"),
                      {campaign, account})
                 .toInt(),
             sent);
    // A pair that never sent has no entry, so a missing row is read as 0.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COALESCE((SELECT sent_count FROM campaign_account_sent_counts WHERE "
                                     "campaign_id=? AND account_id=?),0)"),
                      {campaign, account})
                 .toInt(),
             sent);
    const CampaignSendPolicy::Verdict verdict = f.run().sendPolicy().checkAccountPolicy(account, campaign);
    // Below 3 the account may send and gives no reason; at 3 it is refused with one.
    QCOMPARE(verdict.allowed, sent < 3);
    QCOMPARE(verdict.reason.isEmpty(), sent < 3);
    // An entry is removed when it falls to zero. One that stayed, or went below, would mean a
    // change was taken off twice or not cleaned up.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_account_sent_counts WHERE sent_count<=0")).toInt(),
             0);
}

void TestCampaignSendPolicy::accountZeroPassesWithoutAQuery()
{
    CampaignFixture f;
    QVERIFY(f.open());
    // Without any table the gate still lets "no account" through.
    f.manager->replaceDatabase(QSqlDatabase());
    // The database handle is empty by now, so an answer that needed a query could not come out as
    // allowed.
    const CampaignSendPolicy::Verdict verdict = f.manager->run().sendPolicy().checkAccountPolicy(0, 1);
    QVERIFY(verdict.allowed);
    QCOMPARE(verdict.reason, QString());
    QCOMPARE(verdict.waitMs, 0);
    // Without an account the delay is 100 ms; the 5000 handed in is not used.
    QCOMPARE(f.manager->run().sendPolicy().accountMinDelayMs(0, 5000), 100);
}

// Whoever reads today's count must see 0 once a new local day has begun, although the stored 60
// changes only with the next send. The gate and three listings are asked in turn.
void TestCampaignSendPolicy::dailyCountRollsOverForEveryReader()
{
    ZoneSwitch zone("Asia/Tehran");
    CampaignFixture f;
    QVERIFY(f.open());
    // Ten minutes past midnight in Tehran is still the evening before in UTC. A day counted in UTC
    // would not have changed yet, and the account would be taken as full.
    f.clock.setMs(localMs(QTime(0, 10)));
    const qint64 account = f.addAccount(QStringLiteral("rubika_bot_api"), QStringLiteral("Bot"));
    // Capacity reached at 23:50 the local day before.
    QVERIFY(f.exec(QStringLiteral("INSERT INTO account_policies(account_id,daily_capacity,min_delay_seconds,sent_today,"
                                  "messages_since_rest,last_sent_at) VALUES(?,60,0,60,7,?)"),
                   {account, iso(localMs(QTime(0, 10)) - 20 * 60'000)}));
    const qint64 campaign = f.addCampaign(QStringLiteral("running"));
    // 60 of 60 are stored, yet the account may send because its last send was yesterday.
    QVERIFY(f.manager->run().sendPolicy().checkAccountPolicy(account, campaign).allowed);
    QCOMPARE(f.manager->campaignConnections(0).at(0).toObject().value("sent_today").toInt(), 0);
    QCOMPARE(f.accounts->accountPolicy(account).value("sent_today").toInt(), 0);
    bool found = false;
    // The list holds the accounts in an order the test does not rely on, so the entry is searched
    // for by its id.
    for (const QJsonValue &entry : f.accounts->accounts()) {
        if (entry.toObject().value("id").toInteger() == account) {
            QCOMPARE(entry.toObject().value("policy_sent_today").toInt(), 0);
            found = true;
        }
    }
    // Without this flag a list lacking the account would pass, since the loop would then compare
    // nothing.
    QVERIFY(found);
    // The next send starts the new day's count.
    f.manager->run().sendPolicy().updatePolicyCounters(account);
    // Both counters start again at 1: 60 does not become 61, nor 7 become 8.
    QCOMPARE(f.rows(QStringLiteral("SELECT sent_today,messages_since_rest,last_sent_at FROM account_policies")),
             QStringList{"1|1|" + iso(f.clock.nowMs())});
    QCOMPARE(f.manager->campaignConnections(0).at(0).toObject().value("sent_today").toInt(), 1);
}

// Covers when a send brings on a rest. The last column is the number of messages since the last
// rest as it stands after the send.
void TestCampaignSendPolicy::countersCountAndRest_data()
{
    QTest::addColumn<int>("restAfter");
    QTest::addColumn<int>("restSeconds");
    QTest::addColumn<int>("sinceRest");
    QTest::addColumn<bool>("rests");
    QTest::addColumn<int>("sinceRestAfter");
    // The send raises 19 to 20 and meets the threshold. The rest begins and the counter goes back
    // to 0.
    QTest::newRow("threshold reached") << 20 << 900 << 19 << true << 0;
    QTest::newRow("below the threshold") << 20 << 900 << 5 << false << 6;
    // The threshold is passed, but a rest of 0 seconds is no rest, so the counter simply runs on
    // to 21.
    QTest::newRow("no rest length") << 20 << 0 << 20 << false << 21;
    // A threshold of 0 turns rests off whatever their length, and the counter moves from 40 to 41.
    QTest::newRow("rests disabled") << 0 << 900 << 40 << false << 41;
}

void TestCampaignSendPolicy::countersCountAndRest()
{
    QFETCH(int, restAfter);
    QFETCH(int, restSeconds);
    QFETCH(int, sinceRest);
    QFETCH(bool, rests);
    QFETCH(int, sinceRestAfter);
    CampaignFixture f;
    QVERIFY(f.open());
    const qint64 account = f.addAccount(QStringLiteral("rubika_bot_api"), QStringLiteral("Bot"));
    // The row starts with three sends today, the last a minute ago, and with a rest that ended a
    // second ago. That finished rest must not be left standing.
    QVERIFY(f.exec(
        QStringLiteral("INSERT INTO account_policies(account_id,rest_after_messages,rest_duration_seconds,"
                       "sent_today,messages_since_rest,last_sent_at,rest_until) VALUES(?,?,?,3,?,?,?)"),
        {account, restAfter, restSeconds, sinceRest, iso(f.clock.nowMs() - 60'000), iso(f.clock.nowMs() - 1000)}));
    f.manager->run().sendPolicy().updatePolicyCounters(account);
    const QString now = iso(f.clock.nowMs());
    // For the first data row the text is 4, 0, now, now plus 900 seconds and now again. Without a
    // new rest the fourth part is empty, so the old end of rest is cleared by the send. %2 appears
    // twice because the sending time and the time of the update are the same moment.
    QCOMPARE(f.rows(QStringLiteral("SELECT sent_today,messages_since_rest,last_sent_at,rest_until,updated_at "
                                   "FROM account_policies")),
             QStringList{QStringLiteral("4|%1|%2|%3|%2")
                             .arg(QString::number(sinceRestAfter), now,
                                  rests ? iso(f.clock.nowMs() + restSeconds * 1000LL) : QString())});
}

void TestCampaignSendPolicy::minimumDelayAndProvider()
{
    CampaignFixture f;
    QVERIFY(f.open());
    // Stored with spaces and capitals to show that the provider's name is tidied when it is read.
    const qint64 bot = f.addAccount(QStringLiteral(" Rubika_Bot_API "), QStringLiteral("Bot"));
    const qint64 bare = f.addAccount(QStringLiteral("rubika_user_account"), QStringLiteral("User"));
    QVERIFY(
        f.exec(QStringLiteral("INSERT INTO account_policies(account_id,min_delay_seconds) VALUES(?,100000)"), {bot}));
    // 100000 seconds is more than a day, and the delay is cut to 86400000 ms. The run's pacing has
    // no say here, because the account has a policy.
    QCOMPARE(f.manager->run().sendPolicy().accountMinDelayMs(bot, f.manager->run().state().pacingMs()), 86'400'000);
    // Without a policy row the run's pacing applies.
    QCOMPARE(f.manager->run().sendPolicy().accountMinDelayMs(bare, f.manager->run().state().pacingMs()), 5000);
    // The name comes back trimmed and in small letters, which lets other code compare it directly.
    // An unknown account and account 0 give an empty name and no error.
    QCOMPARE(f.manager->run().sendPolicy().accountProviderType(bot), QStringLiteral("rubika_bot_api"));
    QCOMPARE(f.manager->run().sendPolicy().accountProviderType(999), QString());
    QCOMPARE(f.manager->run().sendPolicy().accountProviderType(0), QString());
}

// Covers each connection mode with both kinds of account, and adds the odd inputs: an empty mode,
// a mode with spaces and capitals, an unknown mode and an unknown provider.
void TestCampaignSendPolicy::accountsForAConnectionMode_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("provider");
    QTest::addColumn<int>("connection"); // -1 none, else its enabled flag
    QTest::addColumn<bool>("allowed");
    QTest::newRow("pool, bot") << "pool"
                               << "rubika_bot_api" << -1 << true;
    // An empty mode acts like pool and takes personal accounts too.
    QTest::newRow("empty mode, user") << ""
                                      << "rubika_user_account" << -1 << true;
    QTest::newRow("bots, user") << "bots"
                                << "rubika_user_account" << -1 << false;
    // The mode is compared without its outer spaces and without regard to letter case.
    QTest::newRow("bots, bot") << " BOTS "
                               << "rubika_bot_api" << -1 << true;
    QTest::newRow("users, user") << "users"
                                 << "rubika_user_account" << -1 << true;
    QTest::newRow("users, bot") << "users"
                                << "rubika_bot_api" << -1 << false;
    // With "selected" the account needs a connection row of its own. No row means not selected.
    QTest::newRow("selected without row") << "selected"
                                          << "rubika_bot_api" << -1 << false;
    // A row alone is not enough, it must also be enabled.
    QTest::newRow("selected, disabled row") << "selected"
                                            << "rubika_bot_api" << 0 << false;
    QTest::newRow("selected, enabled row") << "selected"
                                           << "rubika_user_account" << 1 << true;
    // A mode that is not known lets nobody through; it does not fall back to pool.
    QTest::newRow("unknown mode") << "fast"
                                  << "rubika_bot_api" << -1 << false;
    // Even pool accepts only the two Rubika kinds of account.
    QTest::newRow("other provider") << "pool"
                                    << "telegram" << -1 << false;
}

void TestCampaignSendPolicy::accountsForAConnectionMode()
{
    QFETCH(QString, mode);
    QFETCH(QString, provider);
    QFETCH(int, connection);
    QFETCH(bool, allowed);
    CampaignFixture f;
    QVERIFY(f.open());
    const qint64 account = f.addAccount(provider, QStringLiteral("A"));
    const qint64 campaign = f.addCampaign(QStringLiteral("draft"));
    // Without a WHERE this reaches every campaign, and the file holds just the one.
    QVERIFY(f.exec(QStringLiteral("UPDATE campaigns SET connection_mode=?"), {mode}));
    // -1 leaves the connection row out, so "no row" and "a disabled row" are two separate cases.
    if (connection >= 0)
        QVERIFY(f.exec(QStringLiteral("INSERT INTO campaign_connections(campaign_id,account_id,enabled) VALUES(?,?,?)"),
                       {campaign, account, connection}));
    QCOMPARE(f.manager->run().sendPolicy().isAccountAllowedForCampaign(campaign, account), allowed);
    // Campaign 0 and a campaign that does not exist are refused, even in the rows where the
    // account would be allowed.
    QVERIFY(!f.manager->run().sendPolicy().isAccountAllowedForCampaign(0, account));
    QVERIFY(!f.manager->run().sendPolicy().isAccountAllowedForCampaign(campaign + 1, account));
}

// Each row gives a chat id and a phone, whether a bot and a personal account can write to that
// chat id, and the key by which the recipient is recognised across contacts.
void TestCampaignSendPolicy::botChatIdsAndRecipientKeys_data()
{
    QTest::addColumn<QString>("chatId");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<bool>("botChat");
    QTest::addColumn<bool>("personalChat");
    QTest::addColumn<QString>("key");
    // A valid phone decides the key even when a chat id is present, so two contacts with the same
    // number count as one recipient.
    QTest::newRow("phone wins") << "u0ABC"
                                << "0912 123 4567" << true << true << "phone:+989121234567";
    // 12345 is no valid phone, so the chat id is used, without its spaces and in small letters.
    QTest::newRow("invalid phone, chat id") << " u0ABC "
                                            << "12345" << true << true << "chat:u0abc";
    QTest::newRow("group id") << "g0XYZ"
                              << "" << true << true << "chat:g0xyz";
    QTest::newRow("channel id") << "c0Q"
                                << "" << true << true << "chat:c0q";
    // The test for a bot's chat minds letter case and the key does not: U0ABC is no bot chat but
    // has the same key as u0abc.
    QTest::newRow("upper-case prefix") << "U0ABC"
                                       << "" << false << true << "chat:u0abc";
    // A chat of this form can be written to by a bot but not by a personal account; the next row
    // is the reverse.
    QTest::newRow("a bot's private chat") << "b0bot"
                                          << "" << true << false << "chat:b0bot";
    QTest::newRow("service id") << "s0svc"
                                << "" << false << true << "chat:s0svc";
    QTest::newRow("user name") << "@alice"
                               << "" << false << true << "chat:@alice";
    // Spaces alone count as empty: neither kind of account can write to it, and the empty key
    // names no recipient.
    QTest::newRow("nothing") << "  "
                             << "" << false << false << "";
    // The two characters of the prefix are enough; nothing needs to follow them.
    QTest::newRow("prefix alone") << "u0"
                                  << "" << true << true << "chat:u0";
    QTest::newRow("half a prefix") << "u"
                                   << "" << false << true << "chat:u";
    // The 0 is part of the prefix, so u1 does not make a bot's chat.
    QTest::newRow("digit after the prefix's") << "u1ABC"
                                              << "" << false << true << "chat:u1abc";
    // Leading spaces are dropped before the prefix is looked at.
    QTest::newRow("spaces before a bot's chat") << "  b0bot"
                                                << "" << true << false << "chat:b0bot";
}

void TestCampaignSendPolicy::botChatIdsAndRecipientKeys()
{
    QFETCH(QString, chatId);
    QFETCH(QString, phone);
    QFETCH(bool, botChat);
    QFETCH(bool, personalChat);
    QFETCH(QString, key);
    QCOMPARE(CampaignSendPolicy::isBotChatId(chatId), botChat);
    QCOMPARE(CampaignSendPolicy::isPersonalChatId(chatId), personalChat);
    QCOMPARE(CampaignSendPolicy::recipientKey(chatId, phone), key);
    // The statements' test of a bot's chat says the same.
    CampaignFixture f;
    QVERIFY(f.open());
    // botChatSql() gives the same rule as an SQL expression over a named column. The small inner
    // SELECT supplies a column called chat without needing a table. A change to the rule in C++
    // must be made in the SQL too, or this comparison fails.
    QCOMPARE(f.scalar(QStringLiteral("SELECT %1 FROM (SELECT ? AS chat)")
                          .arg(CampaignSendPolicy::botChatSql(QStringLiteral("chat"))),
                      {chatId})
                 .toInt(),
             botChat ? 1 : 0);
}

// "canonical" is the number in international form, and "matchKey" its last ten digits. Both are
// empty if the input is no usable number.
void TestCampaignSendPolicy::canonicalPhones_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("canonical");
    QTest::addColumn<QString>("matchKey");
    // The leading 0 is replaced by +98, and the spaces are dropped.
    QTest::newRow("09 in groups") << "0912 123 4567"
                                  << "+989121234567"
                                  << "9121234567";
    // Persian digits are turned into ASCII digits before anything else is judged, and the
    // Arabic-Indic ones further down likewise.
    QTest::newRow("persian digits") << QStringLiteral("۰۹۱۲۱۲۳۴۵۶۷") << "+989121234567"
                                    << "9121234567";
    // 00 stands for the plus sign, and brackets and dashes do not count. 0098 is therefore read as
    // +98.
    QTest::newRow("(00 98) with dashes") << "(00 98) 912-123-4567"
                                         << "+989121234567"
                                         << "9121234567";
    QTest::newRow("98 prefix") << "98 9121234567"
                               << "+989121234567"
                               << "9121234567";
    // Ten digits without a leading 0 are taken as a national number and get +98.
    QTest::newRow("ten digits") << "9121234567"
                                << "+989121234567"
                                << "9121234567";
    // A number with another country code keeps it. The match key drops it all the same, as it
    // holds only the last ten of the eleven digits.
    QTest::newRow("+1") << "+1 415 555 0100"
                        << "+14155550100"
                        << "4155550100";
    QTest::newRow("00 44") << "00 44 20 7946 0958"
                           << "+442079460958"
                           << "2079460958";
    // Landlines follow the same rule as mobiles: the 0 of 021 gives way to +98.
    QTest::newRow("021 landline") << "021-8888-7777"
                                  << "+982188887777"
                                  << "2188887777";
    // One digit short of a full national number, so it is rejected and not completed.
    QTest::newRow("nine digits") << "912 123 456"
                                 << ""
                                 << "";
    QTest::newRow("dots") << "0912.123.4567"
                          << "+989121234567"
                          << "9121234567";
    QTest::newRow("arabic-indic") << QStringLiteral("٠٩١٢١٢٣٤٥٦٧") << "+989121234567"
                                  << "9121234567";
    // A lone trunk zero is no number, so no recipient is named by "+98".
    QTest::newRow("lone zero") << "0"
                               << ""
                               << "";
    QTest::newRow("no digits") << "phone"
                               << ""
                               << "";
}

void TestCampaignSendPolicy::canonicalPhones()
{
    QFETCH(QString, input);
    QFETCH(QString, canonical);
    QFETCH(QString, matchKey);
    QCOMPARE(CampaignPhone::normalizeCampaignPhone(input), canonical);
    QCOMPARE(CampaignPhone::phoneMatchKey(input), matchKey);
}

// "match" says by which single mark the earlier row points to the recipient: the contact id, the
// phone key or the chat id. Each must be enough by itself to hold the message back.
void TestCampaignSendPolicy::frequencyCap_data()
{
    QTest::addColumn<int>("capDays");
    QTest::addColumn<QString>("match"); // how the earlier row names the recipient
    QTest::addColumn<int>("daysAgo");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("held");
    // The earlier message went to the same contact only yesterday, but a cap of 0 days holds
    // nobody back.
    QTest::newRow("no cap") << 0 << "contact" << 1 << "sent" << false;
    QTest::newRow("same phone, other contact and campaign") << 7 << "key" << 6 << "sent" << true;
    QTest::newRow("same contact") << 7 << "contact" << 6 << "sent" << true;
    QTest::newRow("same chat id") << 7 << "chat" << 2 << "sent" << true;
    // Eight days is past the cap of seven, so the same phone may be messaged again.
    QTest::newRow("outside the window") << 7 << "key" << 8 << "sent" << false;
    // Only rows that were sent count; a failed try the day before does not hold the recipient
    // back.
    QTest::newRow("not sent") << 7 << "contact" << 1 << "failed" << false;
    QTest::newRow("someone else") << 7 << "other" << 1 << "sent" << false;
}

void TestCampaignSendPolicy::frequencyCap()
{
    QFETCH(int, capDays);
    QFETCH(QString, match);
    QFETCH(int, daysAgo);
    QFETCH(QString, status);
    QFETCH(bool, held);
    CampaignFixture f;
    QVERIFY(f.open());
    QVERIFY(f.exec(QStringLiteral("INSERT INTO campaign_contacts(id,name,phone,chat_id) VALUES"
                                  "(1,'Sara','+989121234567','u0sara'),(2,'Old','','')")));
    // The earlier message belongs to another campaign than the one being asked about, so a cap
    // that looked only at its own campaign would fail.
    const qint64 earlier = f.addCampaign(QStringLiteral("completed"));
    const qint64 campaign = f.addCampaign(QStringLiteral("running"));
    QVERIFY(f.exec(QStringLiteral("UPDATE campaigns SET frequency_cap_days=? WHERE id=?"), {capDays, campaign}));
    // Contact 1 is used only in the rows about the contact id. Otherwise the earlier row names
    // contact 2, and key and chat id are fillers unless the row is about them, so no second mark
    // can match by accident.
    const qint64 contact = match == QLatin1String("contact") ? 1 : 2;
    const QString key =
        match == QLatin1String("key") ? QStringLiteral("phone:+989121234567") : QStringLiteral("chat:x");
    const QString chat = match == QLatin1String("chat") ? QStringLiteral("u0sara") : QStringLiteral("u0other");
    // The LL suffix makes the product 64 bits wide. Six days are 518400000 ms, which an int would
    // still hold, but from 25 days on it would overflow.
    QVERIFY(f.exec(QStringLiteral("INSERT INTO campaign_queue(campaign_id,contact_id,status,recipient_key,"
                                  "chat_id_snapshot,sent_at) VALUES(?,?,?,?,?,?)"),
                   {earlier, contact, status, key, chat, iso(f.clock.nowMs() - daysAgo * 86'400'000LL)}));
    const Result<bool> capped = f.manager->run().sendPolicy().recentlyMessaged(campaign, 1);
    // The result is checked for failure first, since its value means something only when the
    // lookup worked.
    QVERIFY(capped.ok());
    QCOMPARE(capped.value(), held);
}

// A failed lookup also carries the value false, the same as "not messaged recently". Callers must
// therefore ask ok() before value(), or an unreadable history would let the message go out.
void TestCampaignSendPolicy::frequencyCapLookupFailureIsNotPermission()
{
    CampaignFixture f;
    QVERIFY(f.open());
    const qint64 campaign = f.addCampaign(QStringLiteral("running"));
    // No campaign has this id, so the cap itself cannot be read.
    const Result<bool> unread = f.manager->run().sendPolicy().recentlyMessaged(campaign + 5, 1);
    QVERIFY(!unread.ok() && !unread.value());
    QCOMPARE(unread.error(), QStringLiteral("خواندن تنظیم Frequency Cap کمپین ناموفق بود."));
    // A cap has to be set so that the lookup goes on to the queue, where the second failure is to
    // happen.
    QVERIFY(f.exec(QStringLiteral("UPDATE campaigns SET frequency_cap_days=3")));
    // With the table renamed, the query on the queue fails while the campaign's cap can still be
    // read. This gives the second error text and not the first.
    QVERIFY(f.exec(QStringLiteral("ALTER TABLE campaign_queue RENAME TO campaign_queue_gone")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[CampaignFrequency\\] Runtime cap lookup failed:"));
    const Result<bool> failed = f.manager->run().sendPolicy().recentlyMessaged(campaign, 1);
    QVERIFY(!failed.ok() && !failed.value());
    QCOMPARE(failed.error(), QStringLiteral("بررسی سابقه ارسال برای Frequency Cap ناموفق بود."));
}

void TestCampaignSendPolicy::rateLimitIsIsolatedThroughTheRegistry()
{
    CampaignFixture f;
    QVERIFY(f.open());
    const qint64 account = f.addAccount(QStringLiteral("rubika_bot_api"), QStringLiteral("Bot"));
    const qint64 campaign = f.addCampaign(QStringLiteral("running"));
    // No minimum delay, so the wait measured at the end can only come from the cooldown of 120
    // seconds.
    QVERIFY(
        f.exec(QStringLiteral("INSERT INTO account_policies(account_id,min_delay_seconds,rate_limit_cooldown_seconds) "
                              "VALUES(?,0,120)"),
               {account}));
    // Without a registry nothing is recorded.
    CampaignRun &run = f.manager->run();
    // The policy records a rate limit through the account registry, and the manager has not been
    // given one yet. The call must then do nothing, and the account stays free to send.
    run.sendPolicy().isolateAccountRateLimit(run.state().senders(), account, QStringLiteral("HTTP_STATUS_429"));
    QVERIFY(run.sendPolicy().checkAccountPolicy(account, campaign).allowed);
    // From here on the same call reaches the registry, which stores the block where the gate reads
    // it.
    f.manager->setAccountManager(f.accounts.get());
    // The note is logged at info level and only once the registry is there. Announced earlier, it
    // would not have come with the first call.
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("\\[Campaign\\] Account rate-limit isolated"));
    run.sendPolicy().isolateAccountRateLimit(run.state().senders(), account, QStringLiteral("HTTP_STATUS_429"));
    const CampaignSendPolicy::Verdict blocked = run.sendPolicy().checkAccountPolicy(account, campaign);
    QVERIFY(!blocked.allowed);
    // 120 seconds from the account's own policy are 120000 ms. The fixture's clock has not moved
    // since the block was set, so the whole length remains.
    QCOMPARE(blocked.waitMs, 120'000);
}

// A core application is enough for these tests, and the .moc file below holds the meta-object code
// for the class declared in this source file.
QTEST_GUILESS_MAIN(TestCampaignSendPolicy)
#include "tst_campaignsendpolicy.moc"
