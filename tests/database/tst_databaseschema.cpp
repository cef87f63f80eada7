/*
 * Opens new, old, duplicate-ridden and locked database files with Database::initStorage and checks
 * the tables, columns, triggers and rows that result. Many tests let the Database go out of scope
 * first and then read the file by its path; where the behaviour of the connection itself matters,
 * they query through db.sqlDatabase(). Old files come from makeOldFile, which the tests alter
 * before the first opening. The optional shop step is played by a function whose input and results
 * are globals, reset by cleanup after each test.
 */
#include "base/clock.h"
#include "database/database.h"
#include "support/database/databasefixtures.h"
#include "support/testenvironment.h"

#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace DatabaseFixtures;

namespace {

// Checked for presence alone, so neither the order here nor further tables in the file matter.
const QStringList kCoreTables = {
    "audit_log",
    "auto_responses",
    "bot_state",
    "custom_commands",
    "giveaways",
    "group_members",
    "group_warning_counts",
    "groups",
    "known_users",
    "membership_status_history",
    "messages",
    "quiz_correct_answers",
    "message_sender_counts",
    "membership_member_summary",
    "quizzes",
    "required_channels",
    "scheduled_messages",
    "users",
    "warnings_log",
    "xp_cooldowns",
};

// The error that failingShopStep is to report. Empty means that the step succeeds.
QString g_shopFailure;
int g_shopCalls = 0;
// Noted inside the step and checked by the test afterwards, since a failed check in the step could
// not end the test function.
bool g_shopSawOpenConnection = false;

// Stands in for the shop's schema step: true lets the opening go on, false with a text in error
// makes initStorage fail.
bool failingShopStep(QSqlDatabase connection, QString *error)
{
    ++g_shopCalls;
    g_shopSawOpenConnection = connection.isOpen();
    if (g_shopFailure.isEmpty())
        return true;
    *error = g_shopFailure;
    return false;
}

} // namespace

// Each test works in a temporary folder of its own, so no test depends on the files of another.
class TestDatabaseSchema : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls this after each test function, failed ones included.
    void cleanup();

    void freshFileHasWholeSchema();
    void groupsColumnsInMigrationOrder();
    void secondRunChangesNothing();
    void oldFileGainsMissingColumns();
    void duplicateMessagesFromOlderBuilds();
    void emptyMessageIdIsNeverSkipped();
    void foreignKeysAreEnforced();
    void failedColumnAdditionRollsBackAll();
    void warningCountersFilledOnceFromHistory();
    void resetCounterStaysReset();
    void messageCountersFilledOnceFromMessages();
    void busyWriterDuringMigration();
    void busyWriterDoesNotBlockCurrentFile();
    void shopSchemaStep();
};

void TestDatabaseSchema::initTestCase()
{
    applyKorvaneApplicationNames();
    TimeScale::setFactor(0.01);
}

void TestDatabaseSchema::cleanup()
{
    // The step is set on the class, not on an object, so one left behind would also run in the
    // openings of later tests.
    Database::setShopSchemaStep(nullptr);
    g_shopFailure.clear();
    g_shopCalls = 0;
}

void TestDatabaseSchema::freshFileHasWholeSchema()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fresh.db"));
    {
        // The block closes the Database before the file is read by its path below.
        Database db;
        QVERIFY(db.initStorage(path));
    }
    // Names beginning with sqlite_ are reserved for the engine's own tables, such as
    // sqlite_sequence, and are left out.
    QStringList tables = rows(path, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' "
                                                   "AND name NOT LIKE 'sqlite_%' ORDER BY name"));
    // The bot-side queries may add tables and indexes of their own beside the core ones.
    for (const QString &table : kCoreTables)
        QVERIFY2(tables.contains(table), qPrintable(table));
    // The idx_ prefix leaves out the indexes SQLite makes by itself for keys and unique columns,
    // which are named sqlite_autoindex_.
    const QStringList indexes = rows(path, QStringLiteral("SELECT name FROM sqlite_master WHERE type='index' "
                                                          "AND name LIKE 'idx_%' ORDER BY name"));
    for (const char *index : {"idx_audit_chat", "idx_membership_history_chat_time", "idx_membership_history_lookup",
                              "idx_messages_chat", "idx_messages_unique", "idx_messages_user", "idx_messages_chat_time",
                              "idx_scheduled_pending_due", "idx_warnings_chat_user_time"})
        QVERIFY2(indexes.contains(QLatin1String(index)), index);
    // Unlike the tables and indexes, the triggers must match exactly. The query has no ORDER BY,
    // so the list also reflects the order in which they were created; adding or moving one means
    // changing it here.
    QCOMPARE(rows(path, QStringLiteral("SELECT name FROM sqlite_master WHERE type='trigger'")),
             QStringList({"trg_messages_prevent_duplicate", "trg_messages_count_insert", "trg_messages_count_delete",
                          "trg_messages_count_update", "trg_membership_slots_insert", "trg_membership_slots_delete",
                          "trg_membership_slots_update", "trg_member_summary_history_insert",
                          "trg_member_summary_history_delete", "trg_member_summary_history_update",
                          "trg_member_summary_user_insert", "trg_member_summary_user_delete",
                          "trg_member_summary_user_update", "trg_member_summary_member_insert",
                          "trg_member_summary_member_delete", "trg_member_summary_member_update"}));
    // Names and order both count. ALTER TABLE puts an added column at the end, so swapping two
    // additions in the migration changes this result.
    QCOMPARE(columns(path, QStringLiteral("users")),
             QStringList({"user_id", "first_name", "last_name", "title", "bio", "warn_count", "coins", "is_bot",
                          "created_at", "second_title", "avatar_url", "username", "xp", "level", "last_checkin",
                          "checkin_streak"}));
    QCOMPARE(columns(path, QStringLiteral("group_members")),
             QStringList({"chat_id", "user_id", "role", "muted_until", "joined_at", "rubika_status", "last_synced_at",
                          "role_before_mute", "role_before_ban"}));
    // Skips the first 13 columns and compares whatever follows, so the table must have exactly 15.
    QCOMPARE(columns(path, QStringLiteral("quizzes")).mid(13), QStringList({"selection_mode", "winner_count"}));
    // Defaults "now" are integer Unix seconds.
    QVERIFY(execute(path, {QStringLiteral("INSERT INTO groups(chat_id) VALUES ('g')")}));
    // typeof tells how the value is stored, and the comparison gives 1 when it lies within 120
    // seconds of now. A time kept as text would answer "text:" instead of "integer:", even if it
    // named the right moment.
    const QVariant created = value(path, QStringLiteral("SELECT typeof(created_at) || ':' || "
                                                        "(abs(created_at - strftime('%s','now')) < 120) "
                                                        "FROM groups"));
    QCOMPARE(created.toString(), QStringLiteral("integer:1"));
}

void TestDatabaseSchema::groupsColumnsInMigrationOrder()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fresh.db"));
    {
        Database db;
        QVERIFY(db.initStorage(path));
    }
    // The list is put together in three pieces: 7 leading columns, 21 locks and 35 further
    // columns, 63 in all.
    QStringList expected = {"chat_id", "title", "owner_id", "warn_limit", "warn_action", "rules", "welcome_text"};
    // Each word is a column name without its prefix: "link" stands for lock_link.
    for (const char *lock : {"link",   "english", "sticker", "photo", "video",      "music",   "voice",
                             "file",   "gif",     "forward", "emoji", "hashtag",    "phone",   "poll",
                             "number", "code",    "reply",   "edit",  "group_link", "mention", "text"})
        expected << QStringLiteral("lock_") + QLatin1String(lock);
    // In a fresh file created_at follows the locks, at index 28. In an old file it sits at index
    // 6, as oldFileGainsMissingColumns checks, because added columns go behind it.
    expected << "created_at"
             << "spokesperson_id"
             << "spokesperson_active"
             << "welcome_enabled"
             << "goodbye_enabled"
             << "goodbye_text"
             << "night_mode_enabled"
             << "night_start_hour"
             << "night_end_hour"
             << "service_messages_enabled"
             << "duplicate_enabled"
             << "duplicate_count"
             << "duplicate_window"
             << "suspicious_enabled"
             << "suspicious_count"
             << "suspicious_window"
             << "force_join_enabled"
             << "force_join_text"
             << "antiflood_enabled"
             << "antiflood_max"
             << "antiflood_window"
             << "antiflood_mute_duration"
             << "antiflood_action"
             << "antiforward_enabled"
             << "antilink_enabled"
             << "antilink_action"
             << "exempt_admins"
             << "daily_report_enabled"
             << "daily_report_hour"
             << "daily_report_minute"
             << "xp_enabled"
             << "xp_per_message"
             << "xp_cooldown"
             << "checkin_enabled"
             << "checkin_base_xp";
    QCOMPARE(columns(path, QStringLiteral("groups")), expected);
    QVERIFY(execute(path, {QStringLiteral("INSERT INTO groups(chat_id) VALUES ('g')")}));
    // The row was inserted with nothing but its chat_id, so the values shown are column defaults.
    // The fields of a row are joined with a bar: night_end_hour is 8 and checkin_base_xp is 100.
    QCOMPARE(rows(path, QStringLiteral("SELECT night_end_hour, antiflood_action, antilink_action, "
                                       "exempt_admins, daily_report_hour, checkin_base_xp FROM groups")),
             QStringList({"8|warn_then_mute|delete_warn|1|21|100"}));
}

void TestDatabaseSchema::secondRunChangesNothing()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("twice.db"));
    {
        Database db;
        QVERIFY(db.initStorage(path));
    }
    // Taken after the first opening, so the comparison catches an object that a further opening
    // adds, drops or defines differently.
    const QString first = schemaDump(path);
    {
        Database db;
        QVERIFY(db.initStorage(path));
    }
    QCOMPARE(schemaDump(path), first);
}

void TestDatabaseSchema::oldFileGainsMissingColumns()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.db"));
    QVERIFY(makeOldFile(path));
    // Makes sure the fixture really lacks the column; otherwise the test could pass without a
    // migration.
    QVERIFY(!columns(path, QStringLiteral("groups")).contains(QStringLiteral("welcome_text")));
    {
        Database db;
        QVERIFY(db.initStorage(path));
    }
    const QStringList groups = columns(path, QStringLiteral("groups"));
    // The creating statement's columns stay where the old build put them; welcome_text comes
    // in through its migration, right after welcome_enabled.
    QCOMPARE(groups.mid(0, 7),
             QStringList({"chat_id", "title", "owner_id", "warn_limit", "warn_action", "rules", "created_at"}));
    // If both columns were missing, this would compare -1 with 0 and still fail.
    QCOMPARE(groups.indexOf(QStringLiteral("welcome_text")), groups.indexOf(QStringLiteral("welcome_enabled")) + 1);
    // The row existed before the columns did. Its welcome_text reads as empty, while xp_enabled
    // takes the default 1.
    QCOMPARE(rows(path, QStringLiteral("SELECT title, welcome_text, xp_enabled FROM groups")),
             QStringList({"old group||1"}));
    QCOMPARE(marker(path), QStringLiteral("old-build"));
}

void TestDatabaseSchema::duplicateMessagesFromOlderBuilds()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dups.db"));
    QVERIFY(makeOldFile(path));
    // Two rows with the same chat and message id, put in before the first opening, so that a
    // unique index over the pair cannot be built.
    QVERIFY(execute(path, {QStringLiteral("INSERT INTO messages(chat_id, user_id, message_id) VALUES "
                                          "('c1', 'u1', 'm1'), ('c1', 'u2', 'm1')")}));
    Database db;
    // Has to be announced before initStorage. Qt Test also fails the test if the warning never
    // comes, so this checks that the duplicates were noticed.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^\\[Database\\] Could not create unique "
                                                           "messages index; legacy duplicates may exist:")));
    QVERIFY(db.initStorage(path));
    QSqlQuery query(db.sqlDatabase());
    // A plain INSERT that succeeds yet leaves the count at 2. With no unique index in this file,
    // the skipping rests on the trg_messages_prevent_duplicate trigger.
    QVERIFY2(query.exec(QStringLiteral("INSERT INTO messages(chat_id, user_id, message_id) VALUES "
                                       "('c1', 'u3', 'm1')")),
             qPrintable(query.lastError().text()));
    QVERIFY(query.exec(QStringLiteral("SELECT COUNT(*) FROM messages WHERE chat_id='c1' AND message_id='m1'")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toInt(), 2);
    // Another chat may use the same message id.
    QVERIFY(query.exec(QStringLiteral("INSERT INTO messages(chat_id, user_id, message_id) VALUES "
                                      "('c2', 'u3', 'm1')")));
    // A skipped insert succeeds too, so the success of exec says little; the affected row shows
    // that this one was stored.
    QCOMPARE(query.numRowsAffected(), 1);
}

void TestDatabaseSchema::emptyMessageIdIsNeverSkipped()
{
    // Declared before the Database, so it is destroyed after it, and the folder is removed once
    // the connection is gone.
    QTemporaryDir dir;
    Database db;
    QVERIFY(db.initStorage(dir.filePath(QStringLiteral("m.db"))));
    QSqlQuery query(db.sqlDatabase());
    // Each pass adds one row with an empty id and one with no id given. Three passes must leave 6
    // rows, so neither form counts as a duplicate.
    for (int i = 0; i < 3; ++i) {
        QVERIFY(query.exec(QStringLiteral("INSERT INTO messages(chat_id, user_id, message_id) VALUES "
                                          "('c1', 'u1', '')")));
        QVERIFY(query.exec(QStringLiteral("INSERT INTO messages(chat_id, user_id) VALUES ('c1', 'u1')")));
    }
    QVERIFY(query.exec(QStringLiteral("SELECT COUNT(*) FROM messages")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toInt(), 6);
    // A repeated non-empty pair is skipped without an error.
    QVERIFY(query.exec(QStringLiteral("INSERT INTO messages(chat_id, user_id, message_id) VALUES ('c1', 'u1', 'x')")));
    // The user differs, but chat and message id are the same, and those two alone decide: one row
    // remains.
    QVERIFY(query.exec(QStringLiteral("INSERT INTO messages(chat_id, user_id, message_id) VALUES ('c1', 'u2', 'x')")));
    QVERIFY(query.exec(QStringLiteral("SELECT COUNT(*) FROM messages WHERE message_id='x'")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toInt(), 1);
}

void TestDatabaseSchema::foreignKeysAreEnforced()
{
    QTemporaryDir dir;
    Database db;
    QVERIFY(db.initStorage(dir.filePath(QStringLiteral("fk.db"))));
    // SQLite enforces foreign keys per connection, and only where that is switched on. The check
    // therefore has to use the Database's own connection; another one to the same file could
    // behave differently.
    QSqlQuery query(db.sqlDatabase());
    QVERIFY(!query.exec(QStringLiteral("INSERT INTO group_members(chat_id, user_id) VALUES ('nogroup', 'u')")));
    QVERIFY(query.exec(QStringLiteral("INSERT INTO groups(chat_id) VALUES ('g')")));
    // The same kind of insert as the refused one, now with the group present, which shows that the
    // missing group was the reason.
    QVERIFY(query.exec(QStringLiteral("INSERT INTO group_members(chat_id, user_id) VALUES ('g', 'u')")));
    // The member row must go along with its group, so the count below is 0 without a delete of its
    // own.
    QVERIFY(query.exec(QStringLiteral("DELETE FROM groups WHERE chat_id='g'")));
    QVERIFY(query.exec(QStringLiteral("SELECT COUNT(*) FROM group_members")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toInt(), 0);
}

void TestDatabaseSchema::failedColumnAdditionRollsBackAll()
{
    // An old file whose quizzes is a view: the table step leaves it alone, and the last two
    // column additions cannot be made. None of the 48 may stay.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("view.db"));
    QVERIFY(makeOldFile(path));
    // CREATE TABLE IF NOT EXISTS passes over a name that a view already has, while ALTER TABLE
    // cannot add a column to a view. The opening thus gets as far as the column additions before
    // it fails.
    QVERIFY(execute(path, {QStringLiteral("CREATE VIEW quizzes AS SELECT 1 AS id, '' AS chat_id")}));
    const QStringList groupsBefore = columns(path, QStringLiteral("groups"));
    Database db;
    QSignalSpy errors(&db, &Database::errorOccurred);
    QVERIFY(!db.initStorage(path));
    QCOMPARE(errors.count(), 1);
    // Only the beginning is compared, as the database engine's own wording follows the colon.
    QVERIFY2(errors.at(0).at(0).toString().startsWith(
                 QStringLiteral("به‌روزرسانی ستون quizzes.selection_mode ناموفق بود: ")),
             qPrintable(errors.at(0).at(0).toString()));
    // The object is still in scope, so its connection is closed by hand before the file is read by
    // path.
    db.closeConnection();
    // The groups columns are added before those of quizzes, so finding the old list shows that
    // additions which had already succeeded were undone.
    QCOMPARE(columns(path, QStringLiteral("groups")), groupsBefore);
}

void TestDatabaseSchema::warningCountersFilledOnceFromHistory()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.db"));
    QVERIFY(makeOldFile(path));
    // The old file already holds two warnings for u1 in c1. This one belongs to another chat and
    // user, so the filling has to count each pair separately: 2 and 1.
    QVERIFY(execute(path, {QStringLiteral("INSERT INTO warnings_log(chat_id, user_id) VALUES ('c2', 'u9')")}));
    {
        Database db;
        QVERIFY(db.initStorage(path));
    }
    QCOMPARE(rows(path, QStringLiteral("SELECT chat_id, user_id, warn_count FROM group_warning_counts "
                                       "ORDER BY chat_id")),
             QStringList({"c1|u1|2", "c2|u9|1"}));
}

void TestDatabaseSchema::resetCounterStaysReset()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.db"));
    QVERIFY(makeOldFile(path));
    {
        Database db;
        QVERIFY(db.initStorage(path));
    }
    // The operator resets u1's warnings: the counter goes, the history stays.
    QVERIFY(execute(path, {QStringLiteral("DELETE FROM group_warning_counts WHERE chat_id='c1' AND user_id='u1'")}));
    {
        Database db;
        QVERIFY(db.initStorage(path));
    }
    // No counter beside two logged warnings: the two tables may differ after a reset, and opening
    // the file must not make them agree.
    QCOMPARE(value(path, QStringLiteral("SELECT COUNT(*) FROM group_warning_counts")).toInt(), 0);
    QCOMPARE(value(path, QStringLiteral("SELECT COUNT(*) FROM warnings_log")).toInt(), 2);
}

// A file of an older build has messages but no kept counts: the first opening counts them, the
// next ones leave the counts to the triggers.
void TestDatabaseSchema::messageCountersFilledOnceFromMessages()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.db"));
    QVERIFY(makeOldFile(path));
    // Three messages in c1, two of them by u1, and one by u1 in c2. The counts are kept per chat
    // and user, so u1 gets separate rows with 2 and 1.
    QVERIFY(execute(path, {QStringLiteral("INSERT INTO messages(chat_id, user_id, message_id) VALUES "
                                          "('c1', 'u1', 'a'), ('c1', 'u1', 'b'), ('c1', 'u2', 'c'), "
                                          "('c2', 'u1', 'd')")}));
    const QString counts = QStringLiteral("SELECT chat_id, user_id, message_count FROM message_sender_counts "
                                          "ORDER BY chat_id, user_id");
    // The second opening has to leave the counts alone; adding the messages up again would turn
    // c1|u1|2 into 4.
    for (int opening = 0; opening < 2; ++opening) {
        {
            Database db;
            QVERIFY(db.initStorage(path));
        }
        QCOMPARE(rows(path, counts), QStringList({"c1|u1|2", "c1|u2|1", "c2|u1|1"}));
    }
    // Written with no Database object open. Triggers are stored in the file, so the new sender is
    // counted all the same and the other counts stay as they were.
    QVERIFY(execute(path, {QStringLiteral("INSERT INTO messages(chat_id, user_id, message_id) VALUES "
                                          "('c2', 'u3', 'e')")}));
    QCOMPARE(rows(path, counts), QStringList({"c1|u1|2", "c1|u2|1", "c2|u1|1", "c2|u3|1"}));
}

void TestDatabaseSchema::busyWriterDuringMigration()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.db"));
    QVERIFY(makeOldFile(path));
    // The journal mode stays with the file. In WAL mode readers can work beside a writer, which
    // lets schemaDump read the file while the lock is held.
    QVERIFY(execute(path, {QStringLiteral("PRAGMA journal_mode=WAL")}));
    const QString before = schemaDump(path);
    {
        // Lives in this block, so the lock is gone before the second opening below.
        WriteLockHolder lock(path);
        QVERIFY(lock.isHolding());
        Database db;
        QSignalSpy errors(&db, &Database::errorOccurred);
        QVERIFY(!db.initStorage(path));
        QVERIFY(!errors.isEmpty());
        // The last error is examined, since the opening may report more than one. The word
        // "locked" comes from SQLite and tells a busy file from another failure.
        QVERIFY2(errors.last().at(0).toString().contains(QStringLiteral("locked")),
                 qPrintable(errors.last().at(0).toString()));
        db.closeConnection();
        // Compared while the other writer still holds the lock: a refused migration must not leave
        // part of its work behind.
        QCOMPARE(schemaDump(path), before);
    }
    // Once the other process lets go, the same file opens and is brought up to date.
    Database db;
    QVERIFY(db.initStorage(path));
    // This is the last of the groups columns in a fresh file, so its presence shows that the
    // additions to that table ran to their end.
    QVERIFY(columns(path, QStringLiteral("groups")).contains(QStringLiteral("checkin_base_xp")));
}

void TestDatabaseSchema::busyWriterDoesNotBlockCurrentFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("current.db"));
    QVERIFY(makeCurrentFile(path, QStringLiteral("m")));
    // Held until the test ends, unlike in busyWriterDuringMigration, so the opening has to succeed
    // beside it.
    WriteLockHolder lock(path);
    QVERIFY(lock.isHolding());
    // Opening an up-to-date file writes nothing, so another writer does not stop the start.
    Database db;
    QVERIFY(db.initStorage(path));
}

void TestDatabaseSchema::shopSchemaStep()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shop.db"));
    // Has to be set before the opening that is to run it.
    Database::setShopSchemaStep(&failingShopStep);
    {
        Database db;
        QVERIFY(db.initStorage(path));
        // The first opening runs with g_shopFailure empty, so the step succeeds. It must be called
        // exactly once, on a connection that is already open.
        QCOMPARE(g_shopCalls, 1);
        QVERIFY(g_shopSawOpenConnection);
    }
    // From here on the step reports this text, and the same file, which opened a moment ago, must
    // be refused.
    g_shopFailure = QStringLiteral("نسخه ناشناخته");
    Database db;
    QSignalSpy errors(&db, &Database::errorOccurred);
    QVERIFY(!db.initStorage(path));
    QCOMPARE(errors.count(), 1);
    // The step's own text has to arrive unchanged behind the fixed introduction.
    QCOMPARE(errors.at(0).at(0).toString(),
             QStringLiteral("راه‌اندازی ساختار فروشگاه ناموفق بود: ") + g_shopFailure);
    // The core tables stay.
    QCOMPARE(value(path, QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name='bot_state'")).toInt(), 1);
}

QTEST_GUILESS_MAIN(TestDatabaseSchema)
#include "tst_databaseschema.moc"
