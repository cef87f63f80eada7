/*
 * Checks what may be written to a group's row and what a refused write leaves behind: settings,
 * locks, required channels and titles. Setting and lock names must match a fixed list exactly.
 * Some writes create a missing group, as setLock and addRequiredChannel do, while
 * updateGroupSetting and setForceJoinEnabled fail on one. Most tests therefore write through one
 * method and read the row back through another, getGroup above all.
 */
#include "database/locktypes.h"
#include "support/database/botdatabase.h"

#include <QtTest>

class TestBotGroups : public QObject
{
    Q_OBJECT

private slots:
    void refusedSettingNames_data();
    void refusedSettingNames();
    void settingOfUnknownGroupIsNotReportedAsSaved();
    void settingsAreStoredAsGiven();
    void setLockCreatesTheGroup();
    void lockNamesAreExact();
    void locksReadOnlyOneAsOn();
    void requiredChannels();
    void groupsAndTitles();
    void missingSettingColumnIsAdded();
};

// A column name cannot be bound as an SQL parameter, so the field has to be matched against known
// names before it enters a statement. Real columns such as chat_id are refused too, because they
// are not settings. The row named injection would otherwise set two columns in one UPDATE.
void TestBotGroups::refusedSettingNames_data()
{
    QTest::addColumn<QString>("field");
    QTest::newRow("created_at") << "created_at";
    QTest::newRow("chat_id") << "chat_id";
    QTest::newRow("not a lock") << "lock_banana";
    QTest::newRow("lock in capitals") << "LOCK_LINK";
    QTest::newRow("injection") << "title = 'x', owner_id";
    QTest::newRow("empty") << "";
}

void TestBotGroups::refusedSettingNames()
{
    QFETCH(QString, field);
    BotDatabase bot;
    QVERIFY(bot.isOpen());
    QVERIFY(bot->ensureGroupExists("g1", "Group"));
    // The whole row is kept for comparison, so a write that landed in some other column would show
    // as well.
    const QJsonObject before = bot->getGroup("g1");
    QVERIFY(!bot->updateGroupSetting("g1", field, "x"));
    QCOMPARE(bot->getGroup("g1"), before);
    // The field is a valid one here; it is the empty group id that is refused.
    QVERIFY(!bot->updateGroupSetting("", "rules", "x"));
}

void TestBotGroups::settingOfUnknownGroupIsNotReportedAsSaved()
{
    BotDatabase bot;
    // No row, nothing changed: the page must not tell the operator the setting was saved.
    QVERIFY(!bot->updateGroupSetting("nobody", "rules", "r"));
    QVERIFY(bot->getGroup("nobody").isEmpty());
    QVERIFY(!bot->setForceJoinEnabled("nobody", true));
    QVERIFY(bot->getGroup("nobody").isEmpty());
}

void TestBotGroups::settingsAreStoredAsGiven()
{
    BotDatabase bot;
    QVERIFY(bot->ensureGroupExists("g1"));
    QVERIFY(bot->updateGroupSetting("g1", "rules", "بدون تبلیغ"));
    QVERIFY(bot->updateGroupSetting("g1", "warn_limit", 5));
    // A lock can also be written as a setting, under its column name with the lock_ prefix, while
    // setLock takes the bare name.
    QVERIFY(bot->updateGroupSetting("g1", "lock_group_link", 1));
    QVERIFY(bot->setForceJoinText("g1", "join first"));
    QVERIFY(bot->setForceJoinEnabled("g1", true));
    const QJsonObject group = bot->getGroup("g1");
    QCOMPARE(group.value("rules").toString(), QString("بدون تبلیغ"));
    QCOMPARE(group.value("warn_limit").toInt(), 5);
    QCOMPARE(group.value("lock_group_link").toInt(), 1);
    QCOMPARE(group.value("force_join_text").toString(), QString("join first"));
    // The flag given as true is stored as the number 1.
    QCOMPARE(group.value("force_join_enabled").toInt(), 1);
    // Unchanged defaults of the schema.
    QCOMPARE(group.value("antiflood_action").toString(), QString("warn_then_mute"));
    QCOMPARE(group.value("xp_per_message").toInt(), 5);
}

void TestBotGroups::setLockCreatesTheGroup()
{
    BotDatabase bot;
    QVERIFY(bot->setLock("new", "sticker", true));
    const QJsonObject group = bot->getGroup("new");
    QCOMPARE(group.value("lock_sticker").toInt(), 1);
    // The row made by setLock carries the schema's defaults, here a limit of 3 warnings.
    QCOMPARE(group.value("warn_limit").toInt(), 3);
    QVERIFY(bot->getLock("new", "sticker"));
    QVERIFY(bot->setLock("new", "sticker", false));
    QVERIFY(!bot->getLock("new", "sticker"));
}

void TestBotGroups::lockNamesAreExact()
{
    BotDatabase bot;
    QVERIFY(!bot->setLock("g", "Sticker", true));
    QVERIFY(!bot->setLock("g", "", true));
    QVERIFY(!bot->setLock("", "sticker", true));
    // The refused names must not have created the group on the way.
    QVERIFY(bot->getGroup("g").isEmpty());
    QVERIFY(!bot->getLock("g", "anything"));
    // Each name of the lock table as it stands, and none of its near spellings.
    for (const QString &name : Locks::names()) {
        // For sticker these are STICKER, lock_sticker, sticker with a space after it, and sticke.
        // A new lock whose name is another lock's name plus one letter would make the shortened
        // spelling valid and fail this test.
        for (const QString &near : {name.toUpper(), "lock_" + name, name + " ", name.left(name.size() - 1)}) {
            QVERIFY2(!bot->setLock("g", near, true), qPrintable(near));
            QVERIFY2(!bot->getLock("g", near), qPrintable(near));
        }
        QVERIFY2(bot->setLock("g", name, true), qPrintable(name));
        QVERIFY2(bot->getLock("g", name), qPrintable(name));
    }
    // The two lists must agree in order as well as in content.
    QCOMPARE(Database::allowedLockNames(), Locks::names());
}

void TestBotGroups::locksReadOnlyOneAsOn()
{
    BotDatabase bot;
    // A group without a row still answers with one key per lock, each a real JSON false and not a
    // 0.
    const QJsonObject none = bot->getAllLocks("missing");
    QStringList keys;
    for (const QString &name : Locks::names()) {
        keys.append("lock_" + name);
        QCOMPARE(none.value("lock_" + name), QJsonValue(false));
    }
    // QJsonObject gives its keys sorted, so the expected ones are sorted to match.
    keys.sort();
    QCOMPARE(none.keys(), keys);

    QVERIFY(bot->ensureGroupExists("g"));
    // The 2 goes in by raw SQL to show that a lock is on at exactly 1, not at any value other than
    // zero.
    QVERIFY(bot.exec("UPDATE groups SET lock_photo = 2, lock_video = 1 WHERE chat_id = 'g'"));
    QVERIFY(!bot->getLock("g", "photo"));
    const QJsonObject locks = bot->getAllLocks("g");
    QCOMPARE(locks.value("lock_photo"), QJsonValue(false));
    QCOMPARE(locks.value("lock_video"), QJsonValue(true));
}

void TestBotGroups::requiredChannels()
{
    BotDatabase bot;
    QVERIFY(bot->addRequiredChannel("g", "c1", "One"));
    bot.clock().advanceSecs(10);
    QVERIFY(bot->addRequiredChannel("g", "c2", "Two"));
    bot.clock().advanceSecs(10);
    // Adding a channel again keeps one entry, takes the new title and moves it behind c2. The
    // steps of 10 seconds keep the times of adding apart.
    QVERIFY(bot->addRequiredChannel("g", "c1", "One again"));
    const QJsonArray channels = bot->getRequiredChannels("g");
    QCOMPARE(channels.size(), 2);
    QCOMPARE(channels.at(0).toObject().value("channel_chat_id").toString(), QString("c2"));
    QCOMPARE(channels.at(1).toObject().value("channel_chat_id").toString(), QString("c1"));
    QCOMPARE(channels.at(1).toObject().value("channel_title").toString(), QString("One again"));
    // Adding a channel created the group's row.
    QVERIFY(!bot->getGroup("g").isEmpty());

    // Removing a channel that is not there counts as success.
    QVERIFY(bot->removeRequiredChannel("g", "nothing"));
    QVERIFY(bot->removeRequiredChannel("g", "c2"));
    QCOMPARE(bot->getRequiredChannels("g").size(), 1);
}

void TestBotGroups::groupsAndTitles()
{
    BotDatabase bot;
    QVERIFY(bot->ensureGroupExists("g2", "Beta"));
    QVERIFY(bot->ensureGroupExists("g1", "Alpha"));
    // A group that exists keeps its title: ensureGroupExists fills in Alpha once and does not
    // rename it.
    QVERIFY(bot->ensureGroupExists("g1", "Renamed"));
    const QJsonArray groups = bot->getAllGroups();
    QCOMPARE(groups.size(), 2);
    // g1 is listed first although g2 was added before it.
    QCOMPARE(groups.at(0).toObject().value("title").toString(), QString("Alpha"));
    QVERIFY(bot->getGroup("absent").isEmpty());
}

void TestBotGroups::missingSettingColumnIsAdded()
{
    BotDatabase bot;
    QVERIFY(bot->ensureGroupExists("g"));
    // Shows that the schema has the column at first, so that its absence below comes from the DROP
    // alone.
    QVERIFY(bot->getGroup("g").contains("goodbye_text"));
    // A file whose groups table lost a setting column gains it on the first write.
    QVERIFY(bot.exec("ALTER TABLE groups DROP COLUMN goodbye_text"));
    QVERIFY(!bot->getGroup("g").contains("goodbye_text"));
    QVERIFY(bot->updateGroupSetting("g", "goodbye_text", "bye"));
    QCOMPARE(bot->getGroup("g").value("goodbye_text").toString(), QString("bye"));
}

QTEST_GUILESS_MAIN(TestBotGroups)
#include "tst_botgroups.moc"
