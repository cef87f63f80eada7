/*
 * Opens account databases on real SQLite files through a fixture and checks what the manager makes
 * of them. Older builds are imitated by raw statements run before the first open, earlier runs by
 * opening, closing, inserting rows and opening again. A plain open() runs the schema itself, while
 * open(false) leaves ensureAccountSchema() to the test, which can then see its answer. Results are
 * read back by SQL or asked of the manager. The start-up tasks run from the event loop after
 * open() has returned, so their tests wait with the QTRY macros.
 */
#include "accountfixture.h"
#include "support/botapi/logcapture.h"
#include "support/database/databasefixtures.h"
#include "support/database/locktakenmidway.h"

#include <QSqlQuery>
#include <QtTest>

// The account schema on real files: a new file, a file of an older build, what every start
// repairs, and the deferred start-up tasks.
class TestAccountSchema : public QObject
{
    Q_OBJECT

private slots:
    void newFileHasEveryTableAndIndex();
    void connectionTakesTheRegistrySettings();
    void runsAgainWithoutChange();
    void olderTablesGainTheirColumns();
    void campaignQueueGainsAccountColumns();
    void unfinishedSendsBecomeUnknown();
    // Qt Test runs reconciliation() once for each row of the function with the same name plus
    // _data. The two names must stay in step, and so must the column names and the QFETCH lines.
    void reconciliation_data();
    void reconciliation();
    void closedDatabaseAnswersFalse();
    void failedStepChangesNothing();
    void storedSelectionsAreChecked_data();
    void storedSelectionsAreChecked();
    void deferredTasksRunOncePerManager();
    void staleSyncsAreRecovered();
    void searchIndexIsRebuiltWhenEmpty();
    void maintenanceWaitsOutAWorkerThatTookTheLockAfterTheLook_data();
    void maintenanceWaitsOutAWorkerThatTookTheLockAfterTheLook();
    void duplicateOutboxRequestsOnlyLog();
};

// The names are looked up one by one rather than compared as a whole list, so a table added to the
// schema goes unchecked until its name is added here.
void TestAccountSchema::newFileHasEveryTableAndIndex()
{
    AccountFixture f;
    QVERIFY(f.open());
    const QStringList tables = DatabaseFixtures::rows(
        f.databasePath(), QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"));
    // SQLite lists a full-text table with type 'table' too, together with the helper tables it
    // makes for it. Looking each name up lets those helpers pass, and QVERIFY2 prints the name
    // that is missing.
    for (const char *table :
         {"communication_accounts", "account_events", "communication_account_settings", "account_policies",
          "contact_endpoints", "personal_conversations", "personal_messages", "personal_message_reactions",
          "personal_message_fts", "personal_outbox", "personal_pending_reads", "personal_profiles",
          "personal_media_cache", "personal_contact_cache"})
        QVERIFY2(tables.contains(QString::fromLatin1(table)), table);
    const QStringList indexes =
        DatabaseFixtures::rows(f.databasePath(), QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index'"));
    QVERIFY(indexes.contains(QStringLiteral("idx_personal_media_cache_access")));
    // This is the index that duplicateOutboxRequestsOnlyLog() keeps from being built.
    QVERIFY(indexes.contains(QStringLiteral("idx_personal_outbox_request")));
    // Defaults of a bare insert.
    QVERIFY(f.execute({QStringLiteral("INSERT INTO communication_accounts (encrypted_credentials, updated_at) "
                                      "VALUES ('', '')")}));
    // The insert names neither of these six columns' values, so they come from the table's
    // defaults. rows() gives one string per row with the columns joined by '|', so the closing 0
    // is auto_connect.
    QCOMPARE(
        DatabaseFixtures::rows(f.databasePath(),
                               QStringLiteral("SELECT provider_type, status, transport_state, desired_state, "
                                              "personal_chats_sync_state, auto_connect FROM communication_accounts")),
        QStringList{QStringLiteral("rubika_bot_api|configured|offline|offline|never|0")});
    // Deleting an account cascades into its owned rows, and an endpoint restricts it.
    QVERIFY(f.execute({QStringLiteral("INSERT INTO personal_profiles (account_id, guid) VALUES (1, 'g')")}));
    QVERIFY(f.execute({QStringLiteral("PRAGMA foreign_keys = ON"),
                       QStringLiteral("DELETE FROM communication_accounts WHERE id = 1")}));
    QCOMPARE(f.value(QStringLiteral("SELECT COUNT(*) FROM personal_profiles")).toInt(), 0);
}

// Cache size, busy timeout and temp store belong to a connection, not to the file, so they are
// asked of the fixture's own connection. A second connection to the same file would show its own
// values.
void TestAccountSchema::connectionTakesTheRegistrySettings()
{
    AccountFixture f;
    QVERIFY(f.open());
    QSqlQuery q(f.database->sqlDatabase());
    QVERIFY(q.exec(QStringLiteral("PRAGMA cache_size")) && q.next());
    // A negative cache size counts KiB instead of pages: 32768 KiB are 32 MiB, whatever the page
    // size.
    QCOMPARE(q.value(0).toInt(), -32768);
    QVERIFY(q.exec(QStringLiteral("PRAGMA busy_timeout")) && q.next());
    // The timeout is in milliseconds, five seconds before scaling. The expected value passes
    // through TimeScale as well, so a run with stretched times still compares equal.
    QCOMPARE(q.value(0).toInt(), TimeScale::scaled(5000));
    QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
    // Unlike the other three settings, write-ahead logging is recorded in the file and stays with
    // it for later connections.
    QCOMPARE(q.value(0).toString(), QStringLiteral("wal"));
    QVERIFY(q.exec(QStringLiteral("PRAGMA temp_store")) && q.next());
    // 2 is SQLite's MEMORY setting: temporary tables and indexes are kept in memory rather than in
    // a file.
    QCOMPARE(q.value(0).toInt(), 2);
}

// Each schema step must find its own work already done and leave it alone. A step that added a
// column or an index without looking first would fail here or change the dump.
void TestAccountSchema::runsAgainWithoutChange()
{
    AccountFixture f;
    QVERIFY(f.open());
    const QString before = DatabaseFixtures::schemaDump(f.databasePath());
    // First repeat: the same manager on the same connection.
    QVERIFY(f.manager->ensureAccountSchema());
    f.close();
    // Second repeat: a new start on the finished file. The dump is compared after both, so a
    // change made by either one shows.
    QVERIFY(f.open());
    QCOMPARE(DatabaseFixtures::schemaDump(f.databasePath()), before);
}

void TestAccountSchema::olderTablesGainTheirColumns()
{
    AccountFixture f;
    // Tables as an older build made them: few columns, nullable, no foreign keys.
    QVERIFY(f.execute({
        QStringLiteral("CREATE TABLE communication_accounts (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, "
                       "provider_type TEXT, status TEXT, encrypted_credentials TEXT, updated_at TEXT)"),
        QStringLiteral("INSERT INTO communication_accounts (name, provider_type, status, encrypted_credentials, "
                       "updated_at) VALUES ('old', 'rubika_user_account', NULL, 'x', '')"),
        QStringLiteral("CREATE TABLE personal_outbox (id INTEGER PRIMARY KEY AUTOINCREMENT, account_id INTEGER, "
                       "chat_id TEXT, request_id TEXT, kind TEXT, status TEXT, last_error TEXT, "
                       "created_at INTEGER, updated_at INTEGER)"),
        QStringLiteral("INSERT INTO personal_outbox (account_id, chat_id, request_id, kind, status, last_error) "
                       "VALUES (1, 'c', 'r', 'text', 'sent', NULL)"),
        QStringLiteral("CREATE TABLE personal_message_reactions (account_id INTEGER NOT NULL, remote_chat_id TEXT "
                       "NOT NULL, message_id TEXT NOT NULL, reaction_id TEXT NOT NULL, reaction_count INTEGER, "
                       "updated_at INTEGER, PRIMARY KEY (account_id, remote_chat_id, message_id, reaction_id))"),
    }));
    QVERIFY(f.open());
    const QStringList accountColumns =
        DatabaseFixtures::columns(f.databasePath(), QStringLiteral("communication_accounts"));
    // None of these seven columns is in the CREATE TABLE above, so finding them means they were
    // added to the existing table.
    for (const char *column : {"auto_connect", "auth_state", "transport_state", "desired_state",
                               "personal_chats_sync_state", "personal_update_cursor", "created_at"})
        QVERIFY2(accountColumns.contains(QString::fromLatin1(column)), column);
    // The reactions table above already has its primary key and lacks just this column.
    QVERIFY(DatabaseFixtures::columns(f.databasePath(), QStringLiteral("personal_message_reactions"))
                .contains(QStringLiteral("mine")));
    QCOMPARE(f.value(QStringLiteral("SELECT last_error FROM personal_outbox")).toString(), QString(""));
    // A NULL value also converts to an empty string, so the comparison above would pass on an
    // unrepaired row. This check is what tells '' from NULL.
    QVERIFY(!f.value(QStringLiteral("SELECT last_error FROM personal_outbox")).isNull());
    // The old personal account with a NULL status is listed and reconciled.
    const QJsonArray list = f.manager->accounts();
    QCOMPARE(list.size(), 1);
    // A NULL status gives no sign of a login, so the account ends with the same auth_state that
    // reconciliation() expects for a configured one.
    QCOMPARE(list.at(0)[QStringLiteral("auth_state")].toString(), QStringLiteral("unknown"));
}

void TestAccountSchema::campaignQueueGainsAccountColumns()
{
    AccountFixture f;
    // The test makes this table itself, with a row already in it, because the columns must reach
    // rows queued before the upgrade.
    QVERIFY(f.execute({QStringLiteral("CREATE TABLE campaign_queue (id INTEGER PRIMARY KEY, campaign_id INTEGER)"),
                       QStringLiteral("INSERT INTO campaign_queue (campaign_id) VALUES (7)")}));
    QVERIFY(f.open());
    // In SQL, joining with NULL gives NULL. "0/0" therefore shows that the old row received zeros
    // in both columns, not just that the columns exist.
    QCOMPARE(f.value(QStringLiteral("SELECT account_id || '/' || endpoint_id FROM campaign_queue")).toString(),
             QStringLiteral("0/0"));
}

// A send that was pending when the program ended may or may not have reached the other side. The
// next start marks it unknown, in the outbox and in the messages, instead of leaving it to be sent
// again. Sends with a settled result keep it.
void TestAccountSchema::unfinishedSendsBecomeUnknown()
{
    AccountFixture f;
    QVERIFY(f.open());
    QVERIFY(f.execute({
        QStringLiteral("INSERT INTO communication_accounts (id, provider_type, encrypted_credentials, updated_at) "
                       "VALUES (3, 'rubika_user_account', '', '')"),
        QStringLiteral("INSERT INTO personal_outbox (account_id, chat_id, request_id, kind, status, created_at, "
                       "updated_at) VALUES (3, 'c', 'r1', 'text', 'pending', 1, 1), "
                       "(3, 'c', 'r2', 'text', 'sent', 1, 1)"),
        QStringLiteral("INSERT INTO personal_messages (account_id, remote_chat_id, message_id, delivery_status, "
                       "received_at) VALUES (3, 'c', 'm1', 'pending', ''), (3, 'c', 'm2', 'failed', '')"),
    }));
    // Closing and opening again stands for the restart. The rows had to go in after the first
    // open, which made their tables.
    f.close();
    QVERIFY(f.open());
    // r1 moves from updated_at 1 to the time of the fixture's clock. r2 keeps its 1, which shows
    // that the repair leaves settled rows untouched rather than rewriting them with the same
    // status.
    QCOMPARE(
        DatabaseFixtures::rows(
            f.databasePath(), QStringLiteral("SELECT request_id, status, updated_at FROM personal_outbox ORDER BY id")),
        (QStringList{QStringLiteral("r1|unknown|%1").arg(f.clock.nowSecs()), QStringLiteral("r2|sent|1")}));
    QCOMPARE(
        f.value(QStringLiteral("SELECT last_error FROM personal_outbox WHERE request_id = 'r1'")).toString(),
        QStringLiteral("بازیابی پس از راه\u200cاندازی مجدد؛ برای جلوگیری از ارسال تکراری نیاز به تصمیم جدید دارد."));
    QCOMPARE(DatabaseFixtures::rows(f.databasePath(),
                                    QStringLiteral("SELECT delivery_status FROM personal_messages ORDER BY id")),
             (QStringList{QStringLiteral("unknown"), QStringLiteral("failed")}));
}

// The rows follow a few rules. The transport is offline after a start, and the desired state
// follows auto_connect: 1 gives online, 0 gives offline. With auto_connect 1 the status, error and
// auth step stay, and auth_state is derived from them. With 0, a status that needs a live session
// falls back to configured, and its error and auth step are cleared. The two error statuses stay
// as they are.
void TestAccountSchema::reconciliation_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("authStep");
    QTest::addColumn<int>("autoConnect");
    QTest::addColumn<QString>("expected"); // status|auth_state|transport|desired|last_error|auth_step

    // The two empty fields at the end are the cleared error and auth step: the body stores 'e' as
    // last_error for each row, and here it is gone.
    QTest::newRow("verified, manual") << "verified"
                                      << "" << 0 << "configured|unknown|offline|offline||";
    QTest::newRow("verified, auto") << "verified"
                                    << "" << 1 << "verified|authenticated|offline|online|e|";
    QTest::newRow("checking, manual") << "checking"
                                      << "" << 0 << "configured|unknown|offline|offline||";
    QTest::newRow("code awaited, manual") << "awaiting_code"
                                          << "code" << 0 << "configured|unknown|offline|offline||";
    // Status and auto_connect equal those of the next row. The auth step alone decides between
    // awaiting_2fa and awaiting_code.
    QTest::newRow("password awaited, auto")
        << "awaiting_code"
        << "password" << 1 << "awaiting_code|awaiting_2fa|offline|online|e|password";
    QTest::newRow("code awaited, auto") << "awaiting_code"
                                        << "code" << 1 << "awaiting_code|awaiting_code|offline|online|e|code";
    QTest::newRow("reconnecting, auto") << "reconnecting"
                                        << "" << 1 << "reconnecting|authenticated|offline|online|e|";
    QTest::newRow("stopping, manual") << "stopping"
                                      << "" << 0 << "configured|unknown|offline|offline||";
    // Manual accounts keep a failure: the status and 'e' survive although auto_connect is 0, so
    // the reason can still be shown after a restart.
    QTest::newRow("credentials expired") << "credential_error"
                                         << "" << 0 << "credential_error|expired|offline|offline|e|";
    QTest::newRow("error") << "error"
                           << "" << 0 << "error|error|offline|offline|e|";
    // auto_connect 1 sets the wish to be online but proves no login, so auth_state remains
    // unknown.
    QTest::newRow("configured") << "configured"
                                << "" << 1 << "configured|unknown|offline|online|e|";
}

void TestAccountSchema::reconciliation()
{
    QFETCH(QString, status);
    QFETCH(QString, authStep);
    QFETCH(int, autoConnect);
    QFETCH(QString, expected);
    AccountFixture f;
    QVERIFY(f.open());
    // The stored transport_state is 'connected', which no row expects, so a run that skipped the
    // account would fail on each row. The first arg() call fills %1 and %2 together, the second
    // fills %3.
    QVERIFY(f.execute(
        {QStringLiteral(
             "INSERT INTO communication_accounts (id, provider_type, status, auth_step, auth_hint, auto_connect, "
             "last_error, transport_state, encrypted_credentials, updated_at) "
             "VALUES (5, 'rubika_user_account', '%1', '%2', 'h', %3, 'e', 'connected', '', '')")
             .arg(status, authStep)
             .arg(autoConnect)}));
    // The same manager has already run the schema once in open(). The repair of accounts must
    // therefore belong to each run, not just to the first.
    QVERIFY(f.manager->ensureAccountSchema());
    // One NULL among the six columns would make the whole joined text NULL, so the comparison also
    // requires that all of them hold a value.
    QCOMPARE(f.value(QStringLiteral("SELECT status || '|' || auth_state || '|' || transport_state || '|' || "
                                    "desired_state || '|' || last_error || '|' || auth_step "
                                    "FROM communication_accounts WHERE id = 5"))
                 .toString(),
             expected);
}

void TestAccountSchema::closedDatabaseAnswersFalse()
{
    AccountFixture f;
    QVERIFY(f.open(false));
    // A default-constructed QSqlDatabase is an invalid connection. The manager has to answer with
    // false and an empty list instead of running statements on it.
    f.manager->reattachDatabase(QSqlDatabase());
    QVERIFY(!f.manager->ensureAccountSchema());
    QCOMPARE(f.manager->accounts(), QJsonArray());
}

// The schema run has to be a single transaction. SQLite rolls back CREATE TABLE like other writes,
// so tables made before the failing step vanish with it and the next start meets the file as it
// was.
void TestAccountSchema::failedStepChangesNothing()
{
    AccountFixture f;
    // A view where an indexed table must go: the index fails, and nothing of the run stays.
    QVERIFY(f.execute({QStringLiteral("CREATE VIEW personal_contact_cache AS SELECT 1 AS account_id, '' AS phone")}));
    // open() would run the schema itself. Leaving that out makes the failing run the test's own
    // call, whose answer can be checked.
    QVERIFY(f.open(false));
    QVERIFY(!f.manager->ensureAccountSchema());
    QVERIFY(
        !DatabaseFixtures::rows(f.databasePath(), QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"))
             .contains(QStringLiteral("communication_accounts")));
}

// A stored selection counts when the whole text is a number and names an existing account of the
// right kind. Otherwise the manager reports 0, meaning no selection.
void TestAccountSchema::storedSelectionsAreChecked_data()
{
    QTest::addColumn<QString>("campaignValue");
    QTest::addColumn<QString>("personalValue");
    QTest::addColumn<qlonglong>("campaign");
    QTest::addColumn<qlonglong>("personal");
    // Account 1 is a bot, 2 a personal account.
    QTest::newRow("both valid") << "1"
                                << "2" << 1LL << 2LL;
    // Both ids exist, but 2 is no bot and 1 is no personal account, so existence alone is not
    // enough.
    QTest::newRow("kinds swapped") << "2"
                                   << "1" << 0LL << 0LL;
    QTest::newRow("unknown ids") << "9"
                                 << "9" << 0LL << 0LL;
    // "1x" begins with the id of the bot. A conversion that stops at the first non-digit, as
    // SQLite's CAST does, would read 1 and accept it.
    QTest::newRow("not numbers") << "1x"
                                 << "two" << 0LL << 0LL;
    QTest::newRow("negative") << "-1"
                              << "-2" << 0LL << 0LL;
}

void TestAccountSchema::storedSelectionsAreChecked()
{
    QFETCH(QString, campaignValue);
    QFETCH(QString, personalValue);
    QFETCH(qlonglong, campaign);
    QFETCH(qlonglong, personal);
    AccountFixture f;
    QVERIFY(f.open());
    // The settings insert names no columns, so it relies on the table having exactly two, key
    // before value. A third column would make this statement fail.
    QVERIFY(f.execute({
        QStringLiteral("INSERT INTO communication_accounts (id, provider_type, encrypted_credentials, updated_at) "
                       "VALUES (1, 'rubika_bot_api', '', ''), (2, 'rubika_user_account', '', '')"),
        QStringLiteral("INSERT INTO communication_account_settings VALUES ('campaign_account_id', '%1'), "
                       "('personal_account_id', '%2')")
            .arg(campaignValue, personalValue),
    }));
    // The first manager was opened before these rows existed. Opening again makes the selections
    // come from the file.
    f.close();
    QVERIFY(f.open());
    QCOMPARE(f.manager->selectedCampaignAccountId(), campaign);
    QCOMPARE(f.manager->selectedPersonalAccountId(), personal);
}

void TestAccountSchema::deferredTasksRunOncePerManager()
{
    AccountFixture f;
    QVERIFY(f.open());
    // This leaves a file with a finished schema and no accounts, so the manager opened next has
    // not run its schema yet and the accounts can be added before it does.
    f.close();
    QVERIFY(f.open(false));
    // The ids go in as 4, 2, 3, and account 3 doesn't connect by itself. The single restore below
    // must then carry 2 and 4, in ascending order.
    QVERIFY(f.execute({QStringLiteral(
        "INSERT INTO communication_accounts (id, provider_type, auto_connect, encrypted_credentials, updated_at) "
        "VALUES (4, 'rubika_user_account', 1, '', ''), (2, 'rubika_user_account', 1, '', ''), "
        "(3, 'rubika_user_account', 0, '', '')")}));
    QVERIFY(f.manager->ensureAccountSchema());
    QTRY_COMPARE(f.bridge.restores.size(), 1);
    QCOMPARE(f.bridge.restores.first(), (QList<qint64>{2, 4}));
    // The two counts after this one are compared without waiting, so those tasks must have run by
    // the time the periodic work starts.
    QTRY_COMPARE(f.bridge.periodicStarts, 1);
    QCOMPARE(f.bridge.pendingReadRetries, 1);
    QCOMPARE(f.bridge.backfills, 1);
    // A second run neither restores again (still scheduled) nor re-arms the once-only shots.
    QVERIFY(f.manager->ensureAccountSchema());
    // The flag stays set after the restore has run, and that is what keeps a second schema run
    // from arming another.
    QVERIFY(f.manager->sessionRestoreScheduled());
    // A replaced database clears the restore flag: the accounts are restored again. The
    // restore is the last shot such a run arms, so once it came the others had their turn.
    f.manager->reattachDatabase(f.database->sqlDatabase());
    // The test calls no ensureAccountSchema() after the reattachment: reattachDatabase() brings
    // the second restore about by itself.
    QTRY_COMPARE(f.bridge.restores.size(), 2);
    QCOMPARE(f.bridge.stopAllCalls, 1);
    // These three still stand at 1 after the change of database: they are tied to the manager's
    // lifetime, while the restore is tied to the database.
    QCOMPARE(f.bridge.periodicStarts, 1);
    QCOMPARE(f.bridge.pendingReadRetries, 1);
    QCOMPARE(f.bridge.backfills, 1);
}

// A sync still marked as running at start belongs to a program that has ended, unless it began
// moments ago. Stale ones become errors with a retry time, so they can be tried again instead of
// staying in 'syncing'.
void TestAccountSchema::staleSyncsAreRecovered()
{
    AccountFixture f;
    QVERIFY(f.open());
    f.close();
    const qint64 now = f.clock.nowSecs();
    // For accounts, a start time of 0 counts as stale, 181 seconds is too old and 30 seconds is
    // still fresh. For conversations, 500 seconds is too old and 10 is fresh, but a start time of
    // 0 is left alone: the two tables treat a missing stamp in opposite ways.
    QVERIFY(f.execute({
        QStringLiteral("INSERT INTO communication_accounts (id, provider_type, personal_chats_sync_state, "
                       "personal_chats_sync_started_at, encrypted_credentials, updated_at) VALUES "
                       "(1, 'rubika_user_account', 'syncing', 0, '', ''), "
                       "(2, 'rubika_user_account', 'syncing', %1, '', ''), "
                       "(3, 'rubika_user_account', 'syncing', %2, '', '')")
            .arg(now - 181)
            .arg(now - 30),
        QStringLiteral("INSERT INTO personal_conversations (account_id, chat_id, sync_state, sync_started_at) "
                       "VALUES (1, 'old', 'syncing', %1), (1, 'fresh', 'syncing', %2), (1, 'unstamped', 'syncing', 0)")
            .arg(now - 500)
            .arg(now - 10),
    }));
    QVERIFY(f.open());
    // The recovery is a deferred task, so the test waits for one repaired row. The comparisons
    // after it don't wait, so the accounts must have been repaired by then too.
    QTRY_COMPARE(
        f.value(QStringLiteral("SELECT sync_state FROM personal_conversations WHERE chat_id = 'old'")).toString(),
        QStringLiteral("error"));
    // The retry is due five seconds after the recovery, by the fixture's clock. Account 3 keeps
    // its state and a retry time of 0.
    QCOMPARE(DatabaseFixtures::rows(f.databasePath(),
                                    QStringLiteral("SELECT id, personal_chats_sync_state, personal_chats_sync_retry_at "
                                                   "FROM communication_accounts ORDER BY id")),
             (QStringList{QStringLiteral("1|error|%1").arg(now + 5), QStringLiteral("2|error|%1").arg(now + 5),
                          QStringLiteral("3|syncing|0")}));
    // Only 'old' changes. The other two end in an empty sync_error and keep updated_at 0, so they
    // were not written at all.
    QCOMPARE(
        DatabaseFixtures::rows(f.databasePath(),
                               QStringLiteral("SELECT chat_id, sync_state, sync_retry_at, updated_at, sync_error "
                                              "FROM personal_conversations ORDER BY chat_id")),
        (QStringList{QStringLiteral("fresh|syncing|0|0|"),
                     QStringLiteral("old|error|%1|%2|همگام\u200cسازی تاریخچه پس از راه\u200cاندازی مجدد بازیابی شد.")
                         .arg(now + 5)
                         .arg(now),
                     QStringLiteral("unstamped|syncing|0|0|")}));
}

void TestAccountSchema::searchIndexIsRebuiltWhenEmpty()
{
    AccountFixture f;
    QVERIFY(f.open());
    f.close();
    // The messages cover three cases: text with a sender, neither of them, and a sender without
    // text.
    QVERIFY(f.execute({
        QStringLiteral("INSERT INTO communication_accounts (id, provider_type, encrypted_credentials, updated_at) "
                       "VALUES (1, 'rubika_user_account', '', '')"),
        QStringLiteral("INSERT INTO personal_messages (account_id, remote_chat_id, message_id, text, sender_name, "
                       "received_at) VALUES (1, 'c', 'm1', 'سلام دنیا', 'علی', ''), (1, 'c', 'm2', '', '', ''), "
                       "(1, 'c', 'm3', '', 'رضا', '')"),
    }));
    QVERIFY(f.open());
    // m1 and m3 are indexed. m2 has nothing to search for and gets no entry, so three messages
    // give a count of 2.
    QTRY_COMPARE(f.value(QStringLiteral("SELECT COUNT(*) FROM personal_message_fts")).toInt(), 2);
    // The word searched for is the second of m1's text, so the match comes from the words and not
    // from the whole string. The index refers to the message by its row id, 1, not by its
    // message_id 'm1'.
    QCOMPARE(f.value(QStringLiteral("SELECT message_db_id FROM personal_message_fts "
                                    "WHERE personal_message_fts MATCH 'دنیا'"))
                 .toString(),
             QStringLiteral("1"));
}

void TestAccountSchema::maintenanceWaitsOutAWorkerThatTookTheLockAfterTheLook_data()
{
    QTest::addColumn<QStringList>("seed");
    // The start of the manager's statement at which the other connection takes the write lock. It
    // must match the manager's SQL text: after a rewording there, the lock is not tried and the
    // wait for tried() runs out.
    QTest::addColumn<QByteArray>("firstWrite");
    QTest::addColumn<QString>("check");
    QTest::addColumn<QString>("expected");
    QTest::newRow("stale sync recovered")
        << QStringList{QStringLiteral(
               "INSERT INTO communication_accounts (id, provider_type, personal_chats_sync_state, "
               "personal_chats_sync_started_at, encrypted_credentials, updated_at) VALUES "
               "(1, 'rubika_user_account', 'syncing', 0, '', '')")}
        << QByteArray("UPDATE communication_accounts SET personal_chats_sync_state")
        << QStringLiteral("SELECT personal_chats_sync_state FROM communication_accounts WHERE id = 1")
        << QStringLiteral("error");
    // Here the lock is taken at a read, the count over the index, so the rebuild that follows
    // meets a database that is already locked.
    QTest::newRow("search index rebuilt")
        << QStringList{QStringLiteral("INSERT INTO communication_accounts (id, provider_type, encrypted_credentials, "
                                      "updated_at) VALUES (1, 'rubika_user_account', '', '')"),
                       QStringLiteral("INSERT INTO personal_messages (account_id, remote_chat_id, message_id, text, "
                                      "sender_name, received_at) VALUES (1, 'c', 'm1', 'سلام دنیا', 'علی', '')")}
        << QByteArray("SELECT COUNT(*) FROM personal_message_fts")
        << QStringLiteral("SELECT COUNT(*) FROM personal_message_fts") << QStringLiteral("1");
}

void TestAccountSchema::maintenanceWaitsOutAWorkerThatTookTheLockAfterTheLook()
{
    QFETCH(QStringList, seed);
    QFETCH(QByteArray, firstWrite);
    QFETCH(QString, check);
    QFETCH(QString, expected);
    AccountFixture f;
    QVERIFY(f.open());
    f.close();
    // The seed goes in while the manager is closed, so the next open arms the tasks with work
    // waiting for them.
    QVERIFY(f.execute(seed));
    QVERIFY(f.open());
    // The watcher has to be in place between open(), which arms the tasks, and the first turn of
    // the event loop, which runs them. The wait on tried() below gives that first turn, so nothing
    // that turns the loop may come before it.
    LockTakenMidway midway(f.databasePath(), firstWrite);
    QVERIFY(midway.watch(f.database->sqlDatabase()));
    QTRY_VERIFY(midway.tried());
    // The shot has returned to the event loop: what it wrote while the lock was taken is lost
    // unless it waits for its turn again.
    QVERIFY(midway.commit());
    // The first attempt met the lock, so this value can only come from a later one. It is waited
    // for because that attempt needs turns of the event loop as well.
    QTRY_COMPARE(f.value(check).toString(), expected);
}

// Two rows with the same account and request id stop the unique index from being built. Unlike the
// failure in failedStepChangesNothing(), this one must not fail the start: open() succeeds and the
// log tells of it.
void TestAccountSchema::duplicateOutboxRequestsOnlyLog()
{
    AccountFixture f;
    QVERIFY(f.execute({
        QStringLiteral(
            "CREATE TABLE personal_outbox (id INTEGER PRIMARY KEY AUTOINCREMENT, account_id INTEGER, "
            "chat_id TEXT, request_id TEXT, kind TEXT, status TEXT, created_at INTEGER, updated_at INTEGER)"),
        QStringLiteral("INSERT INTO personal_outbox (account_id, chat_id, request_id, kind, status) VALUES "
                       "(1, 'c', 'same', 'text', 'sent'), (1, 'c', 'same', 'text', 'sent')"),
    }));
    // The capture begins before open(), which is when the line is written.
    LogCapture log;
    QVERIFY(f.open());
    QCOMPARE(
        log.linesContaining(QStringLiteral("[CampaignOutbox] Could not ensure personal_outbox request index")).size(),
        1);
}

// This main creates a QCoreApplication, which gives the deferred tasks an event loop without
// needing a display. The moc file is included because the class with Q_OBJECT is declared in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestAccountSchema)
#include "tst_accountschema.moc"
