/*
 * Checks that a group's settings can be exported to a JSON object and imported back. Each test
 * builds its own BotDatabase, so no rows carry over from one to the next. Whether an import wrote
 * something is judged by comparing getGroup with its earlier result or with known values. Bad
 * input runs from a data table through one shared body, and the last test lets the database itself
 * refuse a write, to show that an import is all or nothing.
 */
#include "support/database/botdatabase.h"

#include <QJsonDocument>
#include <QtTest>

namespace {

// Text that does not parse, or whose top level is not an object, gives an empty object, so a typo
// in a literal would act like an import without settings.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

} // namespace

class TestGroupSettingsBackup : public QObject
{
    Q_OBJECT

private slots:
    void exportAndImportRoundTrip();
    void importMergesOnlyWhatItCarries();
    // Qt Test runs the function with the _data suffix first and then calls refusedImports once for
    // each row it added.
    void refusedImports_data();
    void refusedImports();
    void importCreatesTheGroup();
    void failedImportWritesNothing();
};

void TestGroupSettingsBackup::exportAndImportRoundTrip()
{
    BotDatabase bot;
    // A group that has no row and an id made of blanks both export as an empty object.
    QVERIFY(bot->exportGroupSettings("g").isEmpty());
    QVERIFY(bot->exportGroupSettings("  ").isEmpty());
    QVERIFY(bot->ensureGroupExists("g", "Team"));
    QVERIFY(bot->updateGroupSetting("g", "rules", "be kind"));
    QVERIFY(bot->setLock("g", "photo", true));
    // The fixed clock makes the export time exact: 1738346645123 ms after the epoch is
    // 18:04:05.123 UTC on 31 January 2025.
    bot.clock().setMs(1738346645123);
    const QJsonObject backup = bot->exportGroupSettings("g");
    QCOMPARE(backup.value("backup_type").toString(), QString("korvane.group_settings"));
    QCOMPARE(backup.value("schema_version").toInt(), 2);
    QCOMPARE(backup.value("exported_at_utc").toString(), QString("2025-01-31T18:04:05.123Z"));
    // Only the photo lock was set, yet 21 entries come out, so the export also carries the locks
    // that are off.
    QCOMPARE(backup.value("locks").toObject().size(), 21);
    QCOMPARE(backup.value("locks").toObject().value("lock_photo").toInt(), 1);
    // Nothing above sets a warn limit, so 3 is the value a new group starts with.
    QCOMPARE(backup.value("warn_limit").toInt(), 3);

    const QJsonObject before = bot->getGroup("g");
    // The group has not changed since the export, so importing it must leave the row equal in
    // every field getGroup returns.
    QVERIFY(bot->importGroupSettings("g", backup));
    QCOMPARE(bot->getGroup("g"), before);
}

void TestGroupSettingsBackup::importMergesOnlyWhatItCarries()
{
    BotDatabase bot;
    QVERIFY(bot->ensureGroupExists("g", "Team"));
    QVERIFY(bot->setLock("g", "video", true));
    // Neither backup_type nor schema_version is given here: both may be absent. Only lock_link is
    // named, so lock_video must keep its 1.
    QVERIFY(bot->importGroupSettings("g", json(R"({"rules": "new rules", "locks": {"lock_link": 1}})")));
    const QJsonObject group = bot->getGroup("g");
    QCOMPARE(group.value("rules").toString(), QString("new rules"));
    QCOMPARE(group.value("title").toString(), QString("Team"));
    QCOMPARE(group.value("lock_link").toInt(), 1);
    QCOMPARE(group.value("lock_video").toInt(), 1);
    // Version 1 is taken as well as 2, and 100 is the highest warn limit allowed; 101 is among the
    // refused rows.
    QVERIFY(bot->importGroupSettings("g", json(R"({"schema_version": 1, "warn_limit": 100})")));
}

void TestGroupSettingsBackup::refusedImports_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::newRow("empty object") << QByteArray("{}");
    // Rows that pair a valid rules text with one bad part show that the bad part refuses the whole
    // import, instead of being skipped while the rest is written.
    QTest::newRow("other backup type") << QByteArray(R"({"backup_type": "other", "rules": "x"})");
    QTest::newRow("schema 3") << QByteArray(R"({"schema_version": 3, "rules": "x"})");
    QTest::newRow("schema 0") << QByteArray(R"({"schema_version": 0, "rules": "x"})");
    QTest::newRow("schema 1.5") << QByteArray(R"({"schema_version": 1.5, "rules": "x"})");
    QTest::newRow("schema as text") << QByteArray(R"({"schema_version": "2", "rules": "x"})");
    QTest::newRow("null text") << QByteArray(R"({"rules": null})");
    QTest::newRow("number as text field") << QByteArray(R"({"title": 5})");
    QTest::newRow("warn limit 0") << QByteArray(R"({"warn_limit": 0})");
    QTest::newRow("warn limit 101") << QByteArray(R"({"warn_limit": 101})");
    QTest::newRow("warn limit fraction") << QByteArray(R"({"warn_limit": 2.5})");
    QTest::newRow("spokesperson 2") << QByteArray(R"({"spokesperson_active": 2})");
    QTest::newRow("lock without prefix") << QByteArray(R"({"rules": "x", "locks": {"link": 1}})");
    QTest::newRow("lock in capitals") << QByteArray(R"({"rules": "x", "locks": {"lock_Link": 1}})");
    QTest::newRow("lock as boolean") << QByteArray(R"({"rules": "x", "locks": {"lock_link": true}})");
    QTest::newRow("lock value 2") << QByteArray(R"({"rules": "x", "locks": {"lock_link": 2}})");
    QTest::newRow("locks as array") << QByteArray(R"({"rules": "x", "locks": [1]})");
    // Nothing is malformed here, but there is nothing to write either, and that counts as a
    // refusal.
    QTest::newRow("empty locks only") << QByteArray(R"({"locks": {}})");
    QTest::newRow("only ignored keys") << QByteArray(R"({"chat_id": "other", "exported_at_utc": "x"})");
    QTest::newRow("unknown setting only") << QByteArray(R"({"owner": "x", "created_at": 5})");
}

void TestGroupSettingsBackup::refusedImports()
{
    QFETCH(QByteArray, settings);
    BotDatabase bot;
    QVERIFY(bot->ensureGroupExists("g", "Team"));
    const QJsonObject before = bot->getGroup("g");
    QVERIFY(!bot->importGroupSettings("g", QJsonDocument::fromJson(settings).object()));
    QCOMPARE(bot->getGroup("g"), before);
    // The same input for a group without a row: the refusal must come before a row is made for it.
    QVERIFY(!bot->importGroupSettings("fresh", QJsonDocument::fromJson(settings).object()));
    QVERIFY(bot->getGroup("fresh").isEmpty());
    // Bad input is answered by the return value alone; an error is recorded when the database
    // fails, as in failedImportWritesNothing.
    QCOMPARE(bot.errors().count(), 0);
}

void TestGroupSettingsBackup::importCreatesTheGroup()
{
    BotDatabase bot;
    // Another group's owner id travels as a value; the chat id of the file does not.
    QVERIFY(bot->importGroupSettings("target", json(R"({"chat_id": "source", "owner_id": "o1", "title": "T"})")));
    QCOMPARE(bot->getGroup("target").value("owner_id").toString(), QString("o1"));
    QVERIFY(bot->getGroup("source").isEmpty());
    // The settings are valid here, so it is the blank group id that is refused.
    QVERIFY(!bot->importGroupSettings("  ", json(R"({"title": "T"})")));
}

void TestGroupSettingsBackup::failedImportWritesNothing()
{
    BotDatabase bot;
    QVERIFY(bot->ensureGroupExists("g", "Team"));
    // A lock write that the database refuses, after the fields were written.
    QVERIFY(bot.exec("CREATE TRIGGER refuse_lock BEFORE UPDATE OF lock_text ON groups "
                     "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    QVERIFY(!bot->importGroupSettings("g", json(R"({"title": "Changed", "rules": "r", "locks": {"lock_text": 1}})")));
    // The old title and the empty rules show that the fields written before the refused lock were
    // rolled back.
    QCOMPARE(bot->getGroup("g").value("title").toString(), QString("Team"));
    QCOMPARE(bot->getGroup("g").value("rules").toString(), QString(""));
    QCOMPARE(bot.errors().count(), 1);
    QVERIFY(bot.errors().first().at(0).toString().startsWith(
        "بازیابی قفل‌های گروه ناموفق بود: "));

    // The group row made by a failed import into a new chat goes too.
    QVERIFY(!bot->importGroupSettings("new", json(R"({"locks": {"lock_text": 1}})")));
    // The trigger watches updates only, so inserting the row passes and the lock's update fails;
    // the empty result shows that the insert was undone with it.
    QVERIFY(bot->getGroup("new").isEmpty());
}

QTEST_GUILESS_MAIN(TestGroupSettingsBackup)
#include "tst_groupsettingsbackup.moc"
