/*
 * Checks how XP turns into levels, how message awards and daily check-ins pay out and wait, and
 * how the two leaderboards choose their rows. No test shares a database with another: each opens
 * its own BotDatabase, whose arrow reaches the methods under test and whose dot reaches helpers
 * such as the clock, raw SQL and a lock held from outside. Cooldowns are passed by moving that
 * clock, so a test can land on the exact second where one ends. A slot with a matching _data slot
 * runs once per row of it.
 */
#include "support/database/botdatabase.h"

#include <QtTest>

class TestBotEngagement : public QObject
{
    Q_OBJECT

private slots:
    void levels_data();
    void levels();
    void progress();
    void xpNeverPassesTheCeiling();
    void addXpOfNothingWritesNothing();
    void messageXpCooldown();
    void messageXpRefusals_data();
    void messageXpRefusals();
    void busyWriteLock();
    void checkinRewards();
    void checkinCooldownAndStreak();
    void checkinIsSharedByGroups();
    void leaderboards();
};

// The rows sit on both sides of the level bounds. They fit a start of 50 * L * (L - 1) XP for
// level L: 100 for level 2, 300 for level 3 and 495000 for level 100, which is the last level
// however much XP follows. XP below zero counts as level 1.
void TestBotEngagement::levels_data()
{
    QTest::addColumn<int>("xp");
    QTest::addColumn<int>("level");
    QTest::newRow("99") << 99 << 1;
    QTest::newRow("100") << 100 << 2;
    QTest::newRow("299") << 299 << 2;
    QTest::newRow("300") << 300 << 3;
    QTest::newRow("one below the top") << 494999 << 99;
    QTest::newRow("top") << 495000 << 100;
    QTest::newRow("int max") << 2147483647 << 100;
    QTest::newRow("negative") << -5 << 1;
}

void TestBotEngagement::levels()
{
    QFETCH(int, xp);
    QFETCH(int, level);
    BotDatabase bot;
    QCOMPARE(bot->getLevelFromXp(xp), level);
}

void TestBotEngagement::progress()
{
    BotDatabase bot;
    // The user has no row yet; addXp makes one and returns the new total.
    QCOMPARE(bot->addXp("g", "u", 150), 150);
    // XP belongs to the user and not to the group, so asking through another group gives the same
    // total.
    QJsonObject info = bot->getXpInfo("other group", "u");
    QCOMPARE(info.value("level").toInt(), 2);
    QCOMPARE(info.value("xp_for_current_level").toInt(), 100);
    QCOMPARE(info.value("xp_for_next_level").toInt(), 300);
    QCOMPARE(info.value("xp_to_next_level").toInt(), 150);
    // Level 2 runs from 100 to 300 XP, so 150 is 50 of 200 points in, which is 25 percent.
    QCOMPARE(info.value("progress_percent").toInt(), 25);
    QCOMPARE(bot->getUser("u").value("level").toInt(), 2);

    // The total keeps growing past the 495000 of the top level. From there on nothing is left to
    // the next level and progress stays at 100 percent.
    QCOMPARE(bot->addXp("g", "u", 500000), 500150);
    info = bot->getXpInfo("g", "u");
    QCOMPARE(info.value("level").toInt(), 100);
    QCOMPARE(info.value("xp_to_next_level").toInt(), 0);
    QCOMPARE(info.value("progress_percent").toInt(), 100);
}

void TestBotEngagement::xpNeverPassesTheCeiling()
{
    BotDatabase bot;
    QVERIFY(bot->ensureUserExists("u"));
    // Only 47 points are left below the largest 32-bit value, so adding 100 must stop at
    // 2147483647 and not wrap to a negative total.
    QVERIFY(bot.exec("UPDATE users SET xp = 2147483600 WHERE user_id = 'u'"));
    QCOMPARE(bot->addXp("g", "u", 100), 2147483647);
    QCOMPARE(bot->getXp("g", "u"), 2147483647);
}

void TestBotEngagement::addXpOfNothingWritesNothing()
{
    BotDatabase bot;
    // Adding zero returns the present total, 0 for an unknown user, and must not create the user's
    // row. A blank user id is a failure instead and gives -1.
    QCOMPARE(bot->addXp("g", "u", 0), 0);
    QVERIFY(bot->getUser("u").isEmpty());
    QCOMPARE(bot->addXp("g", " ", 5), -1);
}

void TestBotEngagement::messageXpCooldown()
{
    BotDatabase bot;
    QJsonObject first = bot->awardMessageXp("g", "u", 95, 60);
    QCOMPARE(first.value("success").toBool(), true);
    QCOMPARE(first.value("awarded").toBool(), true);
    QCOMPARE(first.value("new_xp").toInt(), 95);
    QCOMPARE(first.value("level_up").toBool(), false);

    bot.clock().advanceSecs(30);
    const QJsonObject early = bot->awardMessageXp("g", "u", 95, 60);
    // Waiting is a normal answer, so success stays true and only awarded is false. Callers have to
    // look at both.
    QCOMPARE(early.value("success").toBool(), true);
    QCOMPARE(early.value("awarded").toBool(), false);
    QCOMPARE(early.value("reason").toString(), QString("cooldown"));
    QCOMPARE(early.value("remaining_seconds").toInt(), 30);
    QCOMPARE(bot->getXp("g", "u"), 95);

    // The cooldown is per group.
    const QJsonObject elsewhere = bot->awardMessageXp("g2", "u", 5, 60);
    // The XP total is shared although the cooldown is not: 95 from the first group plus 5 here
    // makes 100, the start of level 2.
    QCOMPARE(elsewhere.value("awarded").toBool(), true);
    QCOMPARE(elsewhere.value("level_up").toBool(), true);
    QCOMPARE(elsewhere.value("new_level").toInt(), 2);

    // Exactly 60 seconds have now passed since the first award, which is enough. The refused try
    // at 30 seconds did not start the wait again.
    bot.clock().advanceSecs(30);
    QCOMPARE(bot->awardMessageXp("g", "u", 5, 60).value("awarded").toBool(), true);
    // A cooldown of zero or less means no waiting, so these two awards pass without the clock
    // moving.
    QCOMPARE(bot->awardMessageXp("g", "u", 5, 0).value("awarded").toBool(), true);
    QCOMPARE(bot->awardMessageXp("g", "u", 5, -10).value("awarded").toBool(), true);
}

void TestBotEngagement::messageXpRefusals_data()
{
    QTest::addColumn<QString>("chat");
    QTest::addColumn<QString>("user");
    QTest::addColumn<int>("amount");
    QTest::newRow("blank chat") << " "
                                << "u" << 5;
    QTest::newRow("blank user") << "g"
                                << " " << 5;
    QTest::newRow("no xp") << "g"
                           << "u" << 0;
}

void TestBotEngagement::messageXpRefusals()
{
    QFETCH(QString, chat);
    QFETCH(QString, user);
    QFETCH(int, amount);
    BotDatabase bot;
    const QJsonObject result = bot->awardMessageXp(chat, user, amount, 60);
    QCOMPARE(result.value("success").toBool(), false);
    QCOMPARE(result.value("reason").toString(), QString("invalid_request"));
    // A refused request must not leave a cooldown behind.
    QCOMPARE(bot.scalar("SELECT COUNT(*) FROM xp_cooldowns").toInt(), 0);
}

void TestBotEngagement::busyWriteLock()
{
    BotDatabase bot;
    // The user is created before the lock is taken, since no write gets through afterwards.
    QVERIFY(bot->ensureUserExists("u"));
    QVERIFY(bot.lockFromAnotherProcess());
    const QJsonObject award = bot->awardMessageXp("g", "u", 5, 60);
    QCOMPARE(award.value("success").toBool(), false);
    QCOMPARE(award.value("reason").toString(), QString("database_busy"));
    const QJsonObject checkin = bot->doCheckin("g", "u", 100);
    QCOMPARE(checkin.value("success").toBool(), false);
    QCOMPARE(checkin.value("reason").toString(), QString("database_busy"));
    // addXp has no reason to hand back, so a busy database shows as -1.
    QCOMPARE(bot->addXp("g", "u", 5), -1);
    QVERIFY(bot.errors().count() >= 3);
    bot.releaseLock();
    // None of the refused writes left XP behind, and the award that follows shows that the failed
    // one started no cooldown.
    QCOMPARE(bot->getXp("g", "u"), 0);
    QCOMPARE(bot->awardMessageXp("g", "u", 5, 60).value("awarded").toBool(), true);
}

void TestBotEngagement::checkinRewards()
{
    {
        BotDatabase bot;
        // With a base of 100 the reward grows by 50 a day up to 350 on day 6, then is 500 from day
        // 7, where streak_bonus turns true. The eight days add up to 2350.
        const int expected[] = {100, 150, 200, 250, 300, 350, 500, 500};
        int total = 0;
        for (int day = 1; day <= 8; ++day) {
            const QJsonObject result = bot->doCheckin("g", "u", 100);
            QCOMPARE(result.value("success").toBool(), true);
            QCOMPARE(result.value("streak").toInt(), day);
            QCOMPARE(result.value("xp_awarded").toInt(), expected[day - 1]);
            QCOMPARE(result.value("streak_bonus").toBool(), day >= 7);
            total += expected[day - 1];
            QCOMPARE(result.value("new_xp").toInt(), total);
            // Exactly 24 hours later the next check-in is allowed and the streak goes on.
            bot.clock().advanceSecs(86400);
        }
    }
    // One database owns the main connection at a time: a second one opened beside the first
    // would take its connection away while the first still holds statements on it, and
    // SQLite could then never close the first file.
    BotDatabase other;
    // A reward of 0 falls back to 100, and one above 1000000 is cut down to it.
    QCOMPARE(other->doCheckin("g", "a", 0).value("xp_awarded").toInt(), 100);
    QCOMPARE(other->doCheckin("g", "b", 5000000).value("xp_awarded").toInt(), 1000000);
    // A blank user is reported as database_error here, while awardMessageXp calls it
    // invalid_request.
    QCOMPARE(other->doCheckin("g", " ", 100).value("reason").toString(), QString("database_error"));
}

void TestBotEngagement::checkinCooldownAndStreak()
{
    BotDatabase bot;
    QVERIFY(bot->doCheckin("g", "u", 100).value("success").toBool());
    // 23 hours and 59 minutes leave 60 seconds of the day's wait, given both as a total and split
    // into 0 hours and 1 minute.
    bot.clock().advanceSecs(23 * 3600 + 59 * 60);
    const QJsonObject early = bot->doCheckin("g", "u", 100);
    QCOMPARE(early.value("success").toBool(), false);
    QCOMPARE(early.value("reason").toString(), QString("cooldown"));
    QCOMPARE(early.value("remaining_seconds").toInt(), 60);
    QCOMPARE(early.value("remaining_hours").toInt(), 0);
    QCOMPARE(early.value("remaining_minutes").toInt(), 1);
    const QJsonObject info = bot->getCheckinInfo("g", "u");
    QCOMPARE(info.value("can_checkin").toBool(), false);
    QCOMPARE(info.value("remaining_seconds").toInt(), 60);

    // This brings the clock to exactly 48 hours after the first check-in, the last moment that
    // still continues the streak. One second more, as in the next step, starts it again at 1.
    bot.clock().advanceSecs(48 * 3600 - (23 * 3600 + 59 * 60));
    QCOMPARE(bot->doCheckin("g", "u", 100).value("streak").toInt(), 2);
    bot.clock().advanceSecs(48 * 3600 + 1);
    QCOMPARE(bot->doCheckin("g", "u", 100).value("streak").toInt(), 1);
    QCOMPARE(bot->getCheckinInfo("g", "fresh").value("can_checkin").toBool(), true);
}

void TestBotEngagement::checkinIsSharedByGroups()
{
    BotDatabase bot;
    QVERIFY(bot->doCheckin("g1", "u", 100).value("success").toBool());
    bot.clock().advanceSecs(3600);
    QCOMPARE(bot->doCheckin("g2", "u", 100).value("reason").toString(), QString("cooldown"));
}

void TestBotEngagement::leaderboards()
{
    BotDatabase bot;
    QVERIFY(bot->ensureUserExists("a", "Ali"));
    QVERIFY(bot->ensureUserExists("b", "Bita"));
    for (int i = 0; i < 3; ++i)
        QVERIFY(bot->recordMessage("g", "a", "text", QString("a%1").arg(i)));
    QVERIFY(bot->recordMessage("g", "b", "text", "b0"));
    // This sender gets no name and no XP: the activity list still shows the id with an empty first
    // name, while the XP list leaves it out.
    QVERIFY(bot->recordMessage("g", "ghost", "text", "c0"));
    QCOMPARE(bot->addXp("g", "b", 500), 500);
    QCOMPARE(bot->addXp("g", "a", 50), 50);
    QCOMPARE(bot->addXp("g", "outsider", 9000), 9000);
    QVERIFY(bot->setMemberRole("g", "a", "admin"));

    // A limit of 0 does not mean an empty list: all three senders come back.
    const QJsonArray active = bot->getTopActiveMembers("g", 0);
    QCOMPARE(active.size(), 3);
    QCOMPARE(active.at(0).toObject().value("user_id").toString(), QString("a"));
    QCOMPARE(active.at(0).toObject().value("message_count").toInt(), 3);
    QCOMPARE(active.at(0).toObject().value("role").toString(), QString("admin"));
    QCOMPARE(active.at(2).toObject().value("first_name").toString(), QString(""));
    QCOMPARE(bot->getTopActiveMembers("g", 1).size(), 1);

    // XP is the user's total, but only people who wrote in the group are listed.
    const QJsonArray xp = bot->getTopXpMembers("g");
    QCOMPARE(xp.size(), 2);
    QCOMPARE(xp.at(0).toObject().value("user_id").toString(), QString("b"));
    // 500 XP lies between 300 and 600, the starts of levels 3 and 4.
    QCOMPARE(xp.at(0).toObject().value("level").toInt(), 3);
    QCOMPARE(xp.at(1).toObject().value("role").toString(), QString("admin"));
}

// The tests need no window, so a plain core application is enough. The class with Q_OBJECT is
// defined in this .cpp, which is why its moc output is included after it.
QTEST_GUILESS_MAIN(TestBotEngagement)
#include "tst_botengagement.moc"
