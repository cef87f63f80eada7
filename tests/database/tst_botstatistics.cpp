/*
 * Checks the figures the bot database computes: group and member totals, the most active members,
 * the seven-day chart, the daily report, and the list of groups that want that report. The tests
 * store messages and warnings through the database's methods, change rows with plain SQL where a
 * method would not do, and compare the results with known numbers or with a fresh count of the
 * messages table. The process time zone is set once before the tests, because the chart groups by
 * local days while the report counts from UTC midnight.
 */
#include "support/database/botdatabase.h"

#include <QSet>
#include <QSqlQuery>
#include <QTimeZone>
#include <QtTest>
#include <time.h>

namespace {

// Seconds of a local wall-clock time on the UTC+03:30 clock the test runs on.
qint64 tehran(int year, int month, int day, int hour, int minute)
{
    // The offset is 3.5 hours, 3.5 * 3600 = 12600 seconds. It must agree with the TZ value set in
    // initTestCase(), or the expected local days would be wrong.
    return QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone(12600)).toSecsSinceEpoch();
}

} // namespace

class TestBotStatistics : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void groupAndMemberFigures();
    void keptCountsFollowTheMessages_data();
    void keptCountsFollowTheMessages();
    void dailyChartUsesLocalDaysAndReportUtcDays();
    void chartOfNoDays();
    void dailyReport();
    void groupsWithTheReportOn();
};

void TestBotStatistics::initTestCase()
{
    // A POSIX TZ string gives the offset to add to local time to reach UTC, so the minus sign
    // means a zone ahead of UTC. tzset() makes the C library take up the new value.
    qputenv("TZ", "<+0330>-03:30");
    tzset();
}

void TestBotStatistics::groupAndMemberFigures()
{
    BotDatabase bot;
    QVERIFY(bot->recordMessage("g", "a", "text", "1"));
    QVERIFY(bot->recordMessage("g", "a", "text", "2"));
    QVERIFY(bot->recordMessage("g", "b", "media", "3"));
    QVERIFY(bot->setMemberRole("g", "b", "exempt"));
    // Three messages from the two senders a and b; the exempt role is held by b alone.
    const QJsonObject stats = bot->getGroupStats("g");
    QCOMPARE(stats.value("total_messages").toInt(), 3);
    QCOMPARE(stats.value("active_users").toInt(), 2);
    QCOMPARE(stats.value("exempt_count").toInt(), 1);

    // A user the group has not seen reads as zero counts and an empty title.
    const QJsonObject stranger = bot->getUserStats("g", "nobody");
    QCOMPARE(stranger.value("message_count").toInt(), 0);
    QCOMPARE(stranger.value("warn_count").toInt(), 0);
    QCOMPARE(stranger.value("title").toString(), QString(""));
    QCOMPARE(stranger.value("coins").toInt(), 0);
    QCOMPARE(bot->recordWarning("g", "a", "r", "m"), 1);
    // The title is set for the user without naming a group, yet it shows in the figures for this
    // group.
    QVERIFY(bot->updateUserSetting("a", "title", "Pro"));
    const QJsonObject member = bot->getUserStats("g", "a");
    QCOMPARE(member.value("message_count").toInt(), 2);
    QCOMPARE(member.value("warn_count").toInt(), 1);
    QCOMPARE(member.value("title").toString(), QString("Pro"));
}

// The totals and the most active members come from counts kept beside the messages; whatever
// happens to the messages, they agree with counting the messages themselves.
void TestBotStatistics::keptCountsFollowTheMessages_data()
{
    // Each row lists SQL that runs after the same starting messages: in group g three from a and
    // one each from b and d, and in group h one from a.
    QTest::addColumn<QStringList>("statements");
    QTest::newRow("nothing more") << QStringList{};
    QTest::newRow("a duplicate is not stored")
        << QStringList{"INSERT OR IGNORE INTO messages (chat_id, user_id, message_id) VALUES ('g', 'a', '1')"};
    QTest::newRow("one message deleted") << QStringList{"DELETE FROM messages WHERE message_id = '2'"};
    // The only message of b goes, so g falls from 5 messages and 3 senders to 4 and 2. A sender
    // whose count reaches zero must not stay among the active ones.
    QTest::newRow("a sender's last message deleted") << QStringList{"DELETE FROM messages WHERE user_id = 'b'"};
    QTest::newRow("every message deleted") << QStringList{"DELETE FROM messages"};
    // The total stays at 5, while b drops out and c comes in with one message.
    QTest::newRow("a message given to another sender")
        << QStringList{"UPDATE messages SET user_id = 'c' WHERE message_id = '3'"};
    // Both groups change: g keeps two messages of a, and h now has two.
    QTest::newRow("a message moved to another group")
        << QStringList{"UPDATE messages SET chat_id = 'h' WHERE message_id = '1'"};
    // Neither the group nor the sender changes here, so the counts must stay as they are.
    QTest::newRow("other columns changed")
        << QStringList{"UPDATE messages SET message_type = 'media', sent_at = sent_at + 5"};
    // The delete names no group, so h is left empty. In g, a starts again from one message after
    // having had three.
    QTest::newRow("deleted and sent again")
        << QStringList{"DELETE FROM messages WHERE user_id = 'a'",
                       "INSERT INTO messages (chat_id, user_id, message_id) VALUES ('g', 'a', '9')"};
}

// The statements go straight to SQL, past the methods of the database, so the kept counts must
// follow changes that no method announced.
void TestBotStatistics::keptCountsFollowTheMessages()
{
    QFETCH(QStringList, statements);
    BotDatabase bot;
    // The first element is spelled out as a pair so that the type of the list can be deduced; the
    // other braces are converted to it.
    for (const auto &[user, id] : {std::pair{"a", "1"}, {"a", "2"}, {"b", "3"}, {"a", "4"}, {"d", "5"}})
        QVERIFY(bot->recordMessage("g", user, "text", id));
    QVERIFY(bot->recordMessage("h", "a", "text", "6"));
    bot->recordMessage("g", "a", "text", "1"); // a duplicate: not stored, not counted
    for (const QString &statement : statements)
        QVERIFY2(bot.exec(statement), qPrintable(statement));

    for (const char *chat : {"g", "h"}) {
        const QJsonObject stats = bot->getGroupStats(chat);
        // The expected values are counted from the messages table itself, so no row of the data
        // needs numbers of its own.
        QCOMPARE(stats.value("total_messages").toInt(),
                 bot.scalar("SELECT COUNT(*) FROM messages WHERE chat_id = ?", {chat}).toInt());
        QCOMPARE(stats.value("active_users").toInt(),
                 bot.scalar("SELECT COUNT(DISTINCT user_id) FROM messages WHERE chat_id = ?", {chat}).toInt());
        QStringList counted;
        QSqlQuery bySender(bot->sqlDatabase());
        QVERIFY(bySender.prepare("SELECT user_id, COUNT(*) FROM messages WHERE chat_id = ? "
                                 "GROUP BY user_id ORDER BY COUNT(*) DESC, user_id"));
        bySender.addBindValue(QString::fromLatin1(chat));
        QVERIFY(bySender.exec());
        while (bySender.next())
            counted << bySender.value(0).toString() + "=" + bySender.value(1).toString();
        QStringList top;
        // The limit of 10 is above the number of senders in either group, so the list must be
        // complete.
        const QJsonArray members = bot->getTopActiveMembers(chat, 10);
        for (const QJsonValue &member : members)
            top << member["user_id"].toString() + "=" + QString::number(member["message_count"].toInt());
        // Equal counts come in no set order.
        QCOMPARE(QSet<QString>(top.cbegin(), top.cend()), QSet<QString>(counted.cbegin(), counted.cend()));
        // The set comparison above ignores order, so neighbours are compared here: a count may not
        // be larger than the one before it.
        for (qsizetype i = 1; i < members.size(); ++i)
            QVERIFY(members[i - 1]["message_count"].toInt() >= members[i]["message_count"].toInt());
    }
}

void TestBotStatistics::dailyChartUsesLocalDaysAndReportUtcDays()
{
    BotDatabase bot;
    // The clock is moved back and forth on purpose; what matters is the time stored with each
    // message. 00:30 local time on the 31st is still 21:00 UTC on the 30th.
    bot.clock().setMs(tehran(2025, 1, 31, 0, 30) * 1000);
    QVERIFY(bot->recordMessage("g", "a", "text", "early"));
    bot.clock().setMs(tehran(2025, 1, 29, 12, 0) * 1000);
    QVERIFY(bot->recordMessage("g", "a", "text", "older"));
    bot.clock().setMs(tehran(2025, 1, 31, 10, 0) * 1000);
    QVERIFY(bot->recordMessage("g", "a", "text", "late"));
    bot.clock().setMs(tehran(2025, 1, 31, 21, 0) * 1000);

    const QJsonArray chart = bot->getDailyMessageStats("g");
    // Seven days, oldest first, ending today: index 6 is the 31st, index 4 the 29th and index 0
    // the 25th.
    QCOMPARE(chart.size(), 7);
    const QJsonObject today = chart.last().toObject();
    QCOMPARE(today.value("date").toString(), QString("2025-01-31"));
    QCOMPARE(today.value("dayName").toString(), QString("جمعه"));
    // The messages of 00:30 and 10:00 both belong to this local day.
    QCOMPARE(today.value("count").toInt(), 2);
    QCOMPARE(chart.at(4).toObject().value("date").toString(), QString("2025-01-29"));
    QCOMPARE(chart.at(4).toObject().value("count").toInt(), 1);
    // A day without messages keeps its place with a zero. Grouping by UTC days would have put the
    // 00:30 message here.
    QCOMPARE(chart.at(5).toObject().value("count").toInt(), 0);
    QCOMPARE(chart.first().toObject().value("date").toString(), QString("2025-01-25"));

    // The report's day began at 03:30 local time (UTC midnight): the 00:30 message is not in it.
    QCOMPARE(bot->getDailyReport("g").value("messages_today").toInt(), 1);
}

void TestBotStatistics::chartOfNoDays()
{
    BotDatabase bot;
    // Zero or a negative number of days gives an empty chart, not the default week.
    QVERIFY(bot->getDailyMessageStats("g", 0).isEmpty());
    QVERIFY(bot->getDailyMessageStats("g", -3).isEmpty());
}

void TestBotStatistics::dailyReport()
{
    BotDatabase bot;
    QVERIFY(bot->ensureGroupExists("g", "Team"));
    QVERIFY(bot->updateGroupSetting("g", "owner_id", "boss"));
    QVERIFY(bot->ensureUserExists("a", "Ali"));
    // Counts of 4, 2, 1 and 1 make 8 messages from 4 senders, one sender more than the list of top
    // users holds.
    for (int i = 0; i < 4; ++i)
        QVERIFY(bot->recordMessage("g", "a", "text", QString("a%1").arg(i)));
    for (int i = 0; i < 2; ++i)
        QVERIFY(bot->recordMessage("g", "b", "text", QString("b%1").arg(i)));
    QVERIFY(bot->recordMessage("g", "c", "text", "c"));
    QVERIFY(bot->recordMessage("g", "d", "text", "d"));
    // Six warnings exceed the five that the report lists. The second between them gives each its
    // own time, so the newest, r5, must come first.
    for (int i = 0; i < 6; ++i) {
        QVERIFY(bot->recordWarning("g", "b", QString("r%1").arg(i), "m") > 0);
        bot.clock().advanceSecs(1);
    }
    QVERIFY(bot->setMemberBanState("g", "c", true));

    const QJsonObject report = bot->getDailyReport("g");
    QCOMPARE(report.value("messages_today").toInt(), 8);
    QCOMPARE(report.value("active_users_today").toInt(), 4);
    QCOMPARE(report.value("warnings_today").toInt(), 6);
    QCOMPARE(report.value("banned_total").toInt(), 1);
    const QJsonArray top = report.value("top_users_today").toArray();
    QCOMPARE(top.size(), 3);
    // The name comes from the user record made by ensureUserExists() above, not from the messages.
    QCOMPARE(top.first().toObject().value("first_name").toString(), QString("Ali"));
    QCOMPARE(top.first().toObject().value("count").toInt(), 4);
    const QJsonArray recent = report.value("recent_warnings").toArray();
    QCOMPARE(recent.size(), 5);
    QCOMPARE(recent.first().toObject().value("reason").toString(), QString("r5"));
    QCOMPARE(report.value("group_title").toString(), QString("Team"));
    QCOMPARE(report.value("owner_id").toString(), QString("boss"));

    // A group that does not exist still gets a report, with an empty title and an array for the
    // top users.
    const QJsonObject unknown = bot->getDailyReport("nothing");
    QCOMPARE(unknown.value("group_title").toString(), QString(""));
    QVERIFY(unknown.value("top_users_today").isArray());
}

void TestBotStatistics::groupsWithTheReportOn()
{
    BotDatabase bot;
    QVERIFY(bot->ensureGroupExists("owned"));
    QVERIFY(bot->ensureGroupExists("ownerless"));
    QVERIFY(bot->ensureGroupExists("off"));
    // This statement has no WHERE clause and switches the report on for all three groups, so it
    // must run before the one that switches "off" back. Afterwards "ownerless" lacks just an owner
    // and "off" lacks just the switch, so each tests one condition by itself.
    QVERIFY(bot.exec("UPDATE groups SET daily_report_enabled = 1, daily_report_hour = 8, "
                     "daily_report_minute = 15"));
    QVERIFY(bot.exec("UPDATE groups SET owner_id = 'o' WHERE chat_id IN ('owned', 'off')"));
    QVERIFY(bot.exec("UPDATE groups SET daily_report_enabled = 0 WHERE chat_id = 'off'"));
    const QJsonArray groups = bot->getGroupsWithReportEnabled();
    QCOMPARE(groups.size(), 1);
    const QJsonObject group = groups.first().toObject();
    QCOMPARE(group.value("chat_id").toString(), QString("owned"));
    QCOMPARE(group.value("hour").toInt(), 8);
    QCOMPARE(group.value("minute").toInt(), 15);
}

QTEST_GUILESS_MAIN(TestBotStatistics)
#include "tst_botstatistics.moc"
