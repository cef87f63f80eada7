/*
 * Checks how the bot database keeps scheduled messages, keyword responses and custom commands.
 * Each test builds its own BotDatabase, which reaches the database under test through its arrow
 * operator, lets the test move the clock, and reads single columns with scalar(). The schedule
 * tests add a row, wait on that clock until it is due where they need to, and then call
 * markScheduledSent. Its second argument is 0 for a row that is finished, or the next due time for
 * a row that repeats.
 */
#include "support/database/botdatabase.h"

#include <QtTest>

class TestBotSchedules : public QObject
{
    Q_OBJECT

private slots:
    void scheduledMessageLifecycle();
    void markingIsForDueRowsOnly();
    void repeatingRowStaysListed();
    void autoResponsesAndCommands();
};

void TestBotSchedules::scheduledMessageLifecycle()
{
    BotDatabase bot;
    // An empty recurrence is read back as "once", and the row is due 60 seconds ahead, so it is
    // not pending yet.
    const int id = bot->addScheduledMessage("g", "hello", bot.now() + 60, "", 0, "label");
    QVERIFY(id > 0);
    const QJsonArray listed = bot->getScheduledMessages("g");
    QCOMPARE(listed.size(), 1);
    QCOMPARE(listed.first().toObject().value("recurring_type").toString(), QString("once"));
    QCOMPARE(listed.first().toObject().value("status").toString(), QString("pending"));
    QVERIFY(bot->getPendingScheduledMessages().isEmpty());

    // The due time is inclusive: the clock now equals scheduled_at exactly and the row is listed.
    bot.clock().advanceSecs(60);
    QCOMPARE(bot->getPendingScheduledMessages().size(), 1);
    // The bot marks a row once the service accepted the post; until then it stays due.
    QVERIFY(bot->markScheduledSent(id, 0));
    // A finished row is no longer due, so marking it twice reports false the second time.
    QVERIFY(!bot->markScheduledSent(id, 0));
    QVERIFY(bot->getPendingScheduledMessages().isEmpty());
    // The sent row leaves the list but stays in the table, which is why last_sent_at can still be
    // read until the row is deleted.
    QVERIFY(bot->getScheduledMessages("g").isEmpty());
    QCOMPARE(bot.scalar("SELECT last_sent_at FROM scheduled_messages WHERE id = ?", {id}).toLongLong(), bot.now());

    QVERIFY(bot->deleteScheduledMessage(id));
    // Deleting an unknown id also returns true, so the result does not tell whether a row was
    // removed.
    QVERIFY(bot->deleteScheduledMessage(12345));
    QCOMPARE(bot.scalar("SELECT COUNT(*) FROM scheduled_messages").toInt(), 0);
}

void TestBotSchedules::markingIsForDueRowsOnly()
{
    BotDatabase bot;
    const int id = bot->addScheduledMessage("g", "later", bot.now() + 300, "daily", 0, "");
    // The row is due in 300 seconds. Both forms of the mark, the repeating one and the final one,
    // are refused and leave its status and time as they were.
    QVERIFY(!bot->markScheduledSent(id, bot.now() + 86400));
    QVERIFY(!bot->markScheduledSent(id, 0));
    QCOMPARE(bot.scalar("SELECT status FROM scheduled_messages WHERE id = ?", {id}).toString(), QString("pending"));
    QCOMPARE(bot.scalar("SELECT scheduled_at FROM scheduled_messages WHERE id = ?", {id}).toLongLong(),
             bot.now() + 300);
    QVERIFY(!bot->markScheduledSent(999, 0));
}

void TestBotSchedules::repeatingRowStaysListed()
{
    BotDatabase bot;
    // Scheduled for the present second, so it is due without moving the clock.
    const int id = bot->addScheduledMessage("g", "daily", bot.now(), "daily", 0, "");
    QCOMPARE(bot->getPendingScheduledMessages().size(), 1);
    // The next due time, one day of 86400 seconds ahead, re-arms the row: it leaves the pending
    // list but stays in the group's list.
    QVERIFY(bot->markScheduledSent(id, bot.now() + 86400));
    QVERIFY(bot->getPendingScheduledMessages().isEmpty());
    QCOMPARE(bot->getScheduledMessages("g").size(), 1);
    // Re-armed rows are not due, so a second mark for the same posting fails.
    QVERIFY(!bot->markScheduledSent(id, bot.now() + 2 * 86400));
}

void TestBotSchedules::autoResponsesAndCommands()
{
    BotDatabase bot;
    // The group does not exist yet; adding a rule for it creates its row as well.
    QVERIFY(bot->addAutoResponse("new group", "Salam", "Hi!", true));
    QVERIFY(!bot->getGroup("new group").isEmpty());
    // One second apart, the two rules do not share a clock time when their order is compared
    // below.
    bot.clock().advanceSecs(1);
    QVERIFY(bot->addAutoResponse("new group", "Salam", "Second", false));
    const QJsonArray responses = bot->getAutoResponses("new group");
    QCOMPARE(responses.size(), 2);
    QCOMPARE(responses.at(0).toObject().value("response").toString(), QString("Hi!"));
    QCOMPARE(responses.at(0).toObject().value("is_exact").toInt(), 1);
    QCOMPARE(responses.at(0).toObject().value("trigger_word").toString(), QString("Salam"));
    // The rules the pipeline matches against: the same rows in the same order.
    const QList<Database::AutoResponseRule> rules = bot->autoResponseRules("new group");
    QCOMPARE(rules.size(), 2);
    QCOMPARE(rules.at(0).response, QString("Hi!"));
    QVERIFY(rules.at(0).exact);
    QCOMPARE(rules.at(1).trigger, QString("Salam"));
    QCOMPARE(rules.at(1).response, QString("Second"));
    QVERIFY(!rules.at(1).exact);
    QVERIFY(bot->removeAutoResponse(responses.at(0).toObject().value("id").toInt()));
    QVERIFY(bot->removeAutoResponse(424242));
    QCOMPARE(bot->getAutoResponses("new group").size(), 1);
    QCOMPARE(bot->autoResponseRules("new group").size(), 1);
    QVERIFY(bot->autoResponseRules("other group").isEmpty());

    QVERIFY(bot->addCustomCommand("g", "/Rules", "Be kind", true));
    const QJsonArray commands = bot->getCustomCommands("g");
    QCOMPARE(commands.size(), 1);
    // The command comes back as it was given, with its slash and capital letter.
    QCOMPARE(commands.first().toObject().value("command").toString(), QString("/Rules"));
    QCOMPARE(commands.first().toObject().value("admin_only").toInt(), 1);
    QVERIFY(bot->removeCustomCommand(commands.first().toObject().value("id").toInt()));
    QVERIFY(bot->getCustomCommands("g").isEmpty());
}

QTEST_GUILESS_MAIN(TestBotSchedules)
#include "tst_botschedules.moc"
