/*
 * Runs the campaign tables' schema step against real SQLite files: new ones, ones made to look
 * older, ones a crash left behind, locked ones and backups being restored. A test typically opens
 * a CampaignFixture, closes it, changes the file over a separate connection and opens it again,
 * because opening is what runs the schema step. Results are read back as rows of text, as names in
 * sqlite_master or as query plans. Two tests run the manager in a child process that is killed
 * while committing, and then check that the file shows nothing of the unfinished transaction.
 */
#include "accounts/accountschema.h"
#include "campaignfixture.h"
#include "campaigns/campaignaudit.h"
#include "campaigns/campaigncontext.h"
#include "campaigns/campaigneligibility.h"
#include "campaigns/campaignschema.h"
#include "support/database/databasefixtures.h"

#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

namespace {

// The closed file at path changed back to what an older build left, by the statements given.
bool madeOlder(const QString &path, const QStringList &statements)
{
    // Stays true only while each step succeeds. After the first failure the && below skips the
    // remaining statements, so the caller learns of it through one false.
    bool done = true;
    {
        // The connection has a name of its own, so it cannot replace the one the fixture uses. The
        // inner block ends the life of db and the query before removeDatabase(), which Qt
        // requires: a connection removed while a handle still refers to it gives a warning and
        // leaves that handle unusable.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("older"));
        db.setDatabaseName(path);
        done = db.open();
        QSqlQuery older(db);
        for (const QString &statement : statements)
            done = done && older.exec(statement);
        // Releases the statement before the connection closes, so that no read or write is still
        // pending on the file.
        older.finish();
        db.close();
    }
    // The name must be free again, because a test may call this helper more than once in the same
    // process.
    QSqlDatabase::removeDatabase(QStringLiteral("older"));
    return done;
}

// Kept in the order of SQLite's ORDER BY name, since the test compares the list position by
// position. An underscore sorts before a letter, so campaign_templates comes before campaigns. A
// new campaign table has to be entered here at its sorted place.
const QStringList kTables{"bot_route_registry",
                          "campaign_account_sent_counts",
                          "campaign_audience_members",
                          "campaign_audit",
                          "campaign_connections",
                          "campaign_contact_group_members",
                          "campaign_contact_groups",
                          "campaign_contacts",
                          "campaign_group_selections",
                          "campaign_import_jobs",
                          "campaign_queue",
                          "campaign_recovery_events",
                          "campaign_templates",
                          "campaigns",
                          "delivery_attempts"};

// The manager in a child process, stopped inside the commit of its transaction and killed.
bool killAtCommit(const QStringList &arguments)
{
    // The arguments are the database path, the operation and whatever that operation needs. The
    // result is true only if the child said it had reached its commit; a child that could not
    // start, finished its work first or stayed silent gives false.
    QProcess child;
    // Only the child's error output goes straight to the test's own. Its standard output stays
    // readable here, because the two progress words arrive on it.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(campaignChildProgram(), arguments);
    if (!child.waitForStarted())
        return false;
    QByteArray output;
    // Output is collected over several reads because a word may arrive in pieces. "finished" ends
    // the loop too, so a child that ran past its commit does not make the test wait for the
    // timeout.
    while (!output.contains("committing") && !output.contains("finished")) {
        // Thirty seconds without any output, or a child that has exited, ends the waiting. The
        // word is then missing and the function returns false.
        if (!child.waitForReadyRead(30000))
            break;
        output += child.readAllStandardOutput();
    }
    // Decided before the kill, from what the child had reported up to then.
    const bool stopped = output.contains("committing");
    child.kill();
    // The process has to be gone before the caller opens the file, since its locks last as long as
    // it does.
    child.waitForFinished(30000);
    return stopped;
}

} // namespace

// Qt Test runs the private slots in the order of their declaration and treats a slot ending in
// _data as the table of rows for the slot named before that ending. Each test builds its own
// CampaignFixture, so no database is carried from one to the next.
class TestCampaignSchema : public QObject
{
    Q_OBJECT

private slots:
    void newFileGetsEveryTableAndIndex();
    void secondRunChangesNothing();
    void capIndexesHoldOnlySentRows();
    void endpointLookupReadsTheIndexAlone();
    void audienceScanFindsContactsById();
    void legacyFileGainsColumnsWithDefaults();
    void columnInOtherLetterCaseCountsAsPresent();
    void emptyChatIdsComeFromActiveEndpoints();
    void failedMigrationLeavesNothingBehind();
    void failedIndexKeepsInitialisation();
    void crashedRunIsRecoveredAtStart();
    void killInsideRecoveryKeepsTheFileWhole();
    void killInsideDeletionKeepsTheCampaign();
    void lockedFileFailsInitialisation();
    void restoreComparesTheWholeSchema_data();
    void restoreComparesTheWholeSchema();
};

// A file that did not exist before must come out with the full set of tables, the named indexes
// and the column defaults. The defaults are checked by inserting a campaign without giving a
// single value.
void TestCampaignSchema::newFileGetsEveryTableAndIndex()
{
    CampaignFixture f;
    QVERIFY(f.open());
    // The exact list is compared, so a campaign table too many fails as well as one missing. The
    // two names in the IN list do not begin with "campaign" and have to be asked for separately.
    QCOMPARE(f.rows(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND (name LIKE 'campaign%' "
                                   "OR name IN ('delivery_attempts','bot_route_registry')) ORDER BY name")),
             kTables);
    // Twelve names are asked for and twelve must be found; with one index missing the count is 11.
    // Indexes outside this list do not affect the result.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name IN ("
                                     "'idx_campaign_contacts_phone','idx_campaign_contacts_chat',"
                                     "'idx_campaign_queue_campaign_status','idx_campaign_queue_campaign_assignment',"
                                     "'idx_campaign_queue_contact','idx_campaign_audience_campaign_enabled',"
                                     "'idx_campaign_connections_enabled','idx_delivery_attempts_queue_attempt',"
                                     "'idx_campaign_audit_campaign_created','idx_campaign_groups_members_contact',"
                                     "'idx_campaign_groups_members_group','idx_bot_route_registry_contact')"))
                 .toInt(),
             12);
    // Every column is NOT NULL with the defaults of the tables.
    QVERIFY(f.exec(QStringLiteral("INSERT INTO campaigns DEFAULT VALUES")));
    // rows() gives one string per row with the columns joined by a bar. Read in the order of the
    // SELECT, the text means status draft, segment all, mode pool, recurrence once with interval 1
    // and occurrence 1, automatic pause on, and the limits 3, 50, 5 and 30.
    QCOMPARE(f.rows(QStringLiteral("SELECT status,target_segment,connection_mode,recurrence_type,recurrence_interval,"
                                   "recurrence_occurrence,safety_auto_pause,safety_max_uncertain,"
                                   "safety_max_failed_percent,safety_max_rate_events,safety_max_stall_minutes "
                                   "FROM campaigns")),
             QStringList{"draft|all|pool|once|1|1|1|3|50|5|30"});
    // A default applies only to a column left out of the INSERT. An explicit NULL is still refused
    // by NOT NULL.
    QVERIFY(!f.exec(QStringLiteral("INSERT INTO campaign_contacts(name) VALUES(NULL)")));
}

// The frequency cap's indexes hold the sent rows only, so that an approval's new rows are
// written to none of them; a file with the earlier indexes of every row gets them in their
// place, and the cap's probes and the audience's look at recent recipients read from them alone.
void TestCampaignSchema::capIndexesHoldOnlySentRows()
{
    // The first opening builds the current schema. The file is closed before the older indexes are
    // put in, so the second opening finds them as it would in a file from an earlier build.
    CampaignFixture f;
    QVERIFY(f.open());
    f.close();
    QVERIFY(
        madeOlder(f.databasePath(),
                  {"DROP INDEX idx_campaign_queue_sent_recipient", "DROP INDEX idx_campaign_queue_sent_chat",
                   "CREATE INDEX idx_campaign_queue_recipient_sent ON campaign_queue(recipient_key, status, sent_at)",
                   "CREATE INDEX idx_campaign_queue_chat_sent ON campaign_queue(chat_id_snapshot, status, sent_at)"}));
    // Opening again runs the schema step, which has to drop the two earlier indexes and create the
    // two that replace them.
    QVERIFY(f.open());
    // All four names are asked for, so this shows both halves of the exchange: the new pair exists
    // and the earlier pair is gone.
    QCOMPARE(
        f.rows(QStringLiteral("SELECT name FROM sqlite_master WHERE type='index' AND name IN ("
                              "'idx_campaign_queue_recipient_sent','idx_campaign_queue_chat_sent',"
                              "'idx_campaign_queue_sent_recipient','idx_campaign_queue_sent_chat') ORDER BY name")),
        QStringList({"idx_campaign_queue_sent_chat", "idx_campaign_queue_sent_recipient"}));
    // One pending row without a sending time and one sent row, so the sent-only index has a row to
    // leave out and a row to hold.
    QVERIFY(f.exec(QStringLiteral("INSERT INTO campaign_queue(campaign_id,contact_id,status,recipient_key,"
                                  "chat_id_snapshot,sent_at) VALUES(1,1,'pending','phone:+1','u0a',''),"
                                  "(1,2,'sent','phone:+2','u0b','2026-01-01T00:00:00Z')")));
    // INDEXED BY makes SQLite refuse the statement if that index cannot serve it. The WHERE has to
    // repeat status='sent', because a partial index is usable only when the query implies the
    // index's own condition.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_queue INDEXED BY idx_campaign_queue_sent_chat "
                                     "WHERE status='sent'"))
                 .toInt(),
             1);
    // Joins all steps of a plan into one text to search in. EXPLAIN QUERY PLAN does not run the
    // statement, so the literals in it need not match any row.
    const auto plan = [&f](const QString &sql) {
        return f.rows(QStringLiteral("EXPLAIN QUERY PLAN ") + sql).join(QLatin1Char(' '));
    };
    const QString probes = plan(QStringLiteral(
        "SELECT EXISTS(SELECT 1 FROM campaign_queue WHERE recipient_key='phone:+2' AND status='sent' AND "
        "sent_at>='2025') OR EXISTS(SELECT 1 FROM campaign_queue WHERE chat_id_snapshot='u0b' AND status='sent' "
        "AND sent_at>='2025')"));
    // "COVERING" in the plan means the index alone answered and no table row was fetched. A probe
    // that came to need a column outside the index would lose the word and fail here.
    QVERIFY2(probes.contains(QStringLiteral("COVERING INDEX idx_campaign_queue_sent_recipient")), qPrintable(probes));
    QVERIFY2(probes.contains(QStringLiteral("COVERING INDEX idx_campaign_queue_sent_chat")), qPrintable(probes));
    // This read returns contact_id and recipient_key besides the chat id, so the chat index must
    // carry them too if it is to stay covering. Adding a column to the read means adding it to the
    // index.
    const QString recent = plan(
        QStringLiteral("SELECT contact_id,recipient_key,chat_id_snapshot FROM campaign_queue WHERE status='sent' AND "
                       "sent_at>='2025' AND (recipient_key<>'' OR chat_id_snapshot<>'' OR contact_id>0)"));
    QVERIFY2(recent.contains(QStringLiteral("COVERING INDEX idx_campaign_queue_sent_chat")), qPrintable(recent));
}

// Each contact's newest usable endpoint is judged and read from one index, without a row of the
// table; a file with the earlier index of the ids alone gets it in its place.
void TestCampaignSchema::endpointLookupReadsTheIndexAlone()
{
    // Follows the same course as the test of the cap's indexes: build, close, put the earlier
    // index in place, open again and look at what the schema step made of it.
    CampaignFixture f;
    QVERIFY(f.open());
    f.close();
    QVERIFY(madeOlder(f.databasePath(),
                      {"DROP INDEX idx_contact_endpoints_contact_usable",
                       "CREATE INDEX idx_contact_endpoints_contact_newest ON contact_endpoints(contact_id, id)"}));
    QVERIFY(f.open());
    // The name pattern leaves out the indexes SQLite makes by itself for UNIQUE and PRIMARY KEY,
    // whose names begin with sqlite_autoindex.
    QCOMPARE(f.rows(QStringLiteral("SELECT name FROM sqlite_master WHERE type='index' AND tbl_name='contact_endpoints' "
                                   "AND name LIKE 'idx_%' ORDER BY name")),
             QStringList({"idx_contact_endpoints_account_chat", "idx_contact_endpoints_contact_usable"}));
    // Pool mode with two bot accounts and one other account gives the expression both kinds of
    // route to deal with.
    CampaignEligibility::Campaign campaign;
    campaign.mode = QStringLiteral("pool");
    CampaignEligibility::Routes routes;
    routes.bots = {1, 2};
    routes.others = {3};
    // chatExpression() puts the values for its placeholders into this list. The list must go to
    // the query together with the text, as their number depends on the routes.
    QVariantList values;
    const QString chat = CampaignEligibility::chatExpression(campaign, routes, &values);
    const QString plan =
        f.rows(QStringLiteral("EXPLAIN QUERY PLAN SELECT c.id,%1 FROM campaign_contacts c").arg(chat), values)
            .join(QLatin1Char(' '));
    // The text in brackets shows that the index is searched by contact, once for each contact row,
    // and not read from end to end.
    QVERIFY2(plan.contains(QStringLiteral("COVERING INDEX idx_contact_endpoints_contact_usable (contact_id=?)")),
             qPrintable(plan));
}

// The audience of a campaign that selected the whole contact book, in a file whose statistics
// say so: the scan reads the audience's index once, in contact order, and finds each contact by
// its id, with no search of the audience for every contact of the book and no sort.
void TestCampaignSchema::audienceScanFindsContactsById()
{
    CampaignFixture f;
    QVERIFY(f.open());
    const qint64 campaign = f.addDraft(QStringLiteral("Hi {name}"));
    QVERIFY(campaign > 0);
    // Makes 2000 contacts in one statement by counting up in a recursive query. For i=7 the row
    // has the name c7, the phone +989127 and the chat id u0c7. Their number matters, since it is
    // what the statistics will tell the planner.
    QVERIFY(f.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<2000) "
                                  "INSERT INTO campaign_contacts(name,phone,phone_canonical,chat_id,segment) "
                                  "SELECT 'c'||i,'+98912'||i,'+98912'||i,'u0c'||i,'all' FROM n")));
    // Takes every contact as an enabled member. This is the case in which scanning the contacts
    // and looking up the audience for each could look just as cheap to the planner.
    QVERIFY(f.exec(QStringLiteral("INSERT INTO campaign_audience_members(campaign_id,contact_id,enabled,"
                                  "selection_source) SELECT ?,id,1,'bulk_operator' FROM campaign_contacts"),
                   {campaign}));
    // Stores the row counts the planner estimates with. Without them it goes by built-in guesses,
    // and the plan would say nothing about a file of this size.
    QVERIFY(f.exec(QStringLiteral("ANALYZE")));
    CampaignEligibility::Campaign pool;
    pool.mode = QStringLiteral("pool");
    CampaignEligibility::Routes routes;
    routes.bots = {1, 2};
    QVariantList values;
    const QString chat = CampaignEligibility::chatExpression(pool, routes, &values);
    // Values are bound by position. Those of the chat expression are already in the list and come
    // first, followed by the campaign and by the segment, which the statement takes twice.
    values << campaign << QStringLiteral("all") << QStringLiteral("all");
    const QStringList plan =
        f.rows(QStringLiteral("EXPLAIN QUERY PLAN ") + CampaignEligibility::audienceSql(chat), values);
    const QString joined = plan.join(QLatin1Char(' '));
    // The audience is the outer loop: one search narrowed by campaign and enabled flag, answered
    // from the index alone.
    QVERIFY2(joined.contains(QStringLiteral("SEARCH am USING COVERING INDEX idx_campaign_audience_campaign_enabled "
                                            "(campaign_id=? AND enabled=?)")),
             qPrintable(joined));
    // Each contact is then fetched by its rowid, the cheapest lookup SQLite has.
    QVERIFY2(joined.contains(QStringLiteral("SEARCH c USING INTEGER PRIMARY KEY (rowid=?)")), qPrintable(joined));
    // The check is wider than the alias c: it also catches a full scan of a table whose name
    // begins with that letter, such as the campaign tables.
    QVERIFY2(!joined.contains(QStringLiteral("SCAN c")), qPrintable(joined));
    // SQLite reports a temporary B-tree when it has to sort or group rows itself. Its absence
    // shows that the order comes from the index.
    QVERIFY2(!joined.contains(QStringLiteral("TEMP B-TREE")), qPrintable(joined));
}

// The schema step must be repeatable, as it runs at each opening. The dump is taken after the
// first run and compared after two more, one by opening the file and one by a direct call.
void TestCampaignSchema::secondRunChangesNothing()
{
    CampaignFixture f;
    QVERIFY(f.open());
    f.close();
    const QString before = DatabaseFixtures::schemaDump(f.databasePath());
    QVERIFY(f.open());
    // Calling initialize() on a manager that is already initialised still does the work again;
    // emptyChatIdsComeFromActiveEndpoints relies on that as well.
    QVERIFY(f.manager->initialize());
    QCOMPARE(DatabaseFixtures::schemaDump(f.databasePath()), before);
}

// The older file is written before the first opening, so the schema step has to extend tables that
// already hold rows instead of creating them.
void TestCampaignSchema::legacyFileGainsColumnsWithDefaults()
{
    CampaignFixture f;
    QVERIFY(CampaignFixture::makeLegacyFile(f.databasePath()));
    QVERIFY(f.open());
    // The old row keeps its title and takes the defaults of the added columns. The two bars after
    // the title enclose an empty scheduled_at, and the 0 after pool is a frequency cap that is
    // off.
    QCOMPARE(f.rows(QStringLiteral("SELECT title,scheduled_at,connection_mode,frequency_cap_days,recurrence_type,"
                                   "recurrence_interval,recurrence_occurrence,safety_auto_pause,safety_max_uncertain,"
                                   "safety_max_failed_percent,safety_max_rate_events,safety_max_stall_minutes "
                                   "FROM campaigns")),
             QStringList{"Old campaign||pool|0|once|1|1|1|3|50|5|30"});
    // Reads the column names from the file by its path, so it sees what was committed and not what
    // the manager believes.
    const QStringList queue = DatabaseFixtures::columns(f.databasePath(), QStringLiteral("campaign_queue"));
    for (const char *column : {"account_id", "assigned_account_id", "endpoint_id", "delivery_chat_id",
                               "personal_request_id", "next_retry_at", "auto_retry_count", "recipient_key"})
        QVERIFY2(queue.contains(QLatin1String(column)), column);
    QCOMPARE(queue.count(QStringLiteral("assigned_account_id")), 1);
    QVERIFY(DatabaseFixtures::columns(f.databasePath(), QStringLiteral("campaign_audit"))
                .contains(QStringLiteral("rate_limit_event")));
    QVERIFY(DatabaseFixtures::columns(f.databasePath(), QStringLiteral("campaign_import_jobs"))
                .contains(QStringLiteral("cancelled_at")));
    QVERIFY(DatabaseFixtures::columns(f.databasePath(), QStringLiteral("delivery_attempts"))
                .contains(QStringLiteral("request_id")));
    // The NULL chat id of the older file is repaired, the queue row kept.
    QCOMPARE(f.rows(QStringLiteral("SELECT chat_id,source_key,campaign_enabled FROM campaign_contacts")),
             QStringList{"||0"});
    // Bringing the file up to date must not reset delivery history: a row already sent has to stay
    // sent.
    QCOMPARE(f.scalar(QStringLiteral("SELECT status FROM campaign_queue")).toString(), QStringLiteral("sent"));
}

// SQLite ignores letter case in column names, so adding scheduled_at next to Scheduled_At would
// fail as a duplicate. The check for an existing column must ignore case too, or such a file could
// not be opened.
void TestCampaignSchema::columnInOtherLetterCaseCountsAsPresent()
{
    CampaignFixture f;
    QVERIFY(DatabaseFixtures::execute(
        f.databasePath(), {QStringLiteral("CREATE TABLE campaigns (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                          "title TEXT NOT NULL DEFAULT '', status TEXT NOT NULL DEFAULT 'draft', "
                                          "Scheduled_At TEXT NOT NULL DEFAULT '')")}));
    QVERIFY(f.open());
    const QStringList columns = DatabaseFixtures::columns(f.databasePath(), QStringLiteral("campaigns"));
    // The filter ignores case, so a count of 1 means that the old spelling was accepted and no
    // second column was added.
    QCOMPARE(columns.filter(QStringLiteral("scheduled_at"), Qt::CaseInsensitive).size(), 1);
    // Built by hand from the open database and the fixture's clock, so that ensureColumn() can be
    // called without the manager. It is asked in a third spelling and must succeed with nothing to
    // add.
    CampaignContext context{f.database->sqlDatabase(), &f.clock};
    QVERIFY(CampaignSchema::ensureColumn(context, "campaigns", "SCHEDULED_AT", "TEXT NOT NULL DEFAULT ''"));
}

void TestCampaignSchema::emptyChatIdsComeFromActiveEndpoints()
{
    CampaignFixture f;
    QVERIFY(f.open());
    const qint64 account = f.addAccount(QStringLiteral("rubika_user_account"), QStringLiteral("Personal"));
    QVERIFY(account > 0);
    // Three contacts without a chat id: Ali gets several endpoints, Reza one with an empty chat id
    // and Mina none. The fourth contact already has a chat id of its own, which must win over its
    // endpoint.
    QVERIFY(f.exec(QStringLiteral("INSERT INTO campaign_contacts(id,name) VALUES(1,'Ali'),(2,'Reza'),(3,'Mina')")));
    QVERIFY(f.exec(QStringLiteral("INSERT INTO campaign_contacts(id,name,chat_id) VALUES(4,'Kept','own-chat')")));
    // Ali's endpoint 10 has the lowest id at first but is inactive, so it must be passed over. The
    // remaining choice is between 11 and 12.
    QVERIFY(f.exec(QStringLiteral("INSERT INTO contact_endpoints(id,contact_id,account_id,remote_chat_id,status) VALUES"
                                  "(10,1,?,'inactive-chat','inactive'),(11,1,?,'second',"
                                  "'active'),(12,1,?,'third','active'),(13,2,?,'','active'),(14,4,?,'other','active')"),
                   {account, account, account, account, account}));
    // The endpoint with the lower id wins among the active ones.
    QVERIFY(f.exec(QStringLiteral("UPDATE contact_endpoints SET id=9 WHERE id=12")));
    // The contacts were added after the fixture had opened, so the step has to run once more to
    // fill in their chat ids.
    QVERIFY(f.manager->initialize());
    // After the change of id Ali's active endpoints are 9 and 11, and 9 gives "third". Reza and
    // Mina stay empty, and the fourth contact keeps own-chat.
    QCOMPARE(f.rows(QStringLiteral("SELECT id,chat_id FROM campaign_contacts ORDER BY id")),
             (QStringList{"1|third", "2|", "3|", "4|own-chat"}));
}

void TestCampaignSchema::failedMigrationLeavesNothingBehind()
{
    CampaignFixture f;
    // An older file whose campaigns is a view: the first column migration cannot alter it.
    QVERIFY(DatabaseFixtures::execute(f.databasePath(),
                                      {QStringLiteral("CREATE VIEW campaigns AS SELECT 1 AS id, 'x' AS title")}));
    // Opens the database without initialising the manager, so that the expected warning can be
    // announced before the call that logs it.
    QVERIFY(f.open(false));
    // ignoreMessage() also expects the message: Qt Test fails the test if the warning does not
    // come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("column migration failed"));
    QVERIFY(!f.manager->initialize());
    QVERIFY(!f.manager->isInitialized());
    // The contacts table must not be there either. A failed step leaves no part of the campaign
    // schema in the file.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name='campaign_contacts'")).toInt(), 0);
    // A manager that is not initialised must not have its scheduler ticking, and a read from it
    // gives an empty list.
    QVERIFY(!f.manager->run().scheduler().timer().isActive());
    QCOMPARE(f.manager->campaigns(), QJsonArray());
}

// Tables and indexes share one set of names in SQLite, so a table called
// idx_campaign_contacts_phone makes the creation of that index fail. A missing index costs speed
// but no data, which is why it only warns, where a failed column stops the whole step.
void TestCampaignSchema::failedIndexKeepsInitialisation()
{
    CampaignFixture f;
    QVERIFY(DatabaseFixtures::execute(f.databasePath(),
                                      {QStringLiteral("CREATE TABLE idx_campaign_contacts_phone (x INTEGER)")}));
    QVERIFY(f.open(false));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("index creation warning"));
    QVERIFY(f.manager->initialize());
    // One index that fails must not keep the others from being made.
    QCOMPARE(
        f.scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name='idx_campaign_contacts_chat'")).toInt(),
        1);
}

// Reopening a file left by an interrupted run must settle each unfinished row without losing the
// knowledge that a message may have gone out. The fixture writes that state, and the second
// opening recovers it.
void TestCampaignSchema::crashedRunIsRecoveredAtStart()
{
    CampaignFixture f;
    QVERIFY(f.open());
    QVERIFY(f.makeCrashedRun());
    f.close();
    QVERIFY(f.open());
    QCOMPARE(f.rows(QStringLiteral("SELECT id,status FROM campaigns ORDER BY id")),
             (QStringList{"1|paused", "2|paused"}));
    // Rows 1 and 2 become uncertain, not pending, because their messages may have been delivered;
    // row 1 also keeps account 7. Rows 3 and 4 return to pending with their assigned accounts 7
    // and 8. Row 4 shows that an earlier error text is not overwritten, and row 5 that a sent row
    // is left alone.
    QCOMPARE(f.rows(QStringLiteral("SELECT id,status,last_error,account_id,endpoint_id,delivery_chat_id,"
                                   "personal_request_id,assigned_account_id FROM campaign_queue ORDER BY id")),
             (QStringList{"1|uncertain|ارسال هنگام خروج برنامه در وضعیت نامشخص باقی مانده است.|7|0|||0",
                          "2|uncertain|ارسال هنگام خروج برنامه در وضعیت نامشخص باقی مانده است.|0|0|||0",
                          "3|pending|تخصیص اتصال پس از راه\u200cاندازی بازیابی شد.|0|0|||7",
                          "4|pending|earlier text|0|0|||8", "5|sent||0|0|||0"}));
    // The fixture's clock stands still unless a test moves it, so the time the recovery wrote can
    // be compared exactly.
    const QString stamp = CampaignTime::isoUtc(f.clock.nowMs());
    // Only the open attempt is closed with the recovery's time. The second had finished before and
    // keeps its own time.
    QCOMPARE(f.rows(QStringLiteral("SELECT id,status,error,finished_at FROM delivery_attempts ORDER BY id")),
             (QStringList{"1|uncertain|درخواست هنگام خروج برنامه در وضعیت نامشخص باقی مانده است.|" + stamp,
                          "2|sent||2025-01-01T10:00:30.000Z"}));
    QCOMPARE(
        f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_queue WHERE status IN ('sending','leased')")).toInt(),
        0);
    // The one row the recovery writes: what it found of the campaign that was running.
    QCOMPARE(f.rows(QStringLiteral("SELECT campaign_id,action FROM campaign_audit")),
             QStringList{QStringLiteral("1|campaign_recovered_after_interruption")});
    // The scheduler runs after a successful start even though both campaigns are paused.
    QVERIFY(f.manager->run().scheduler().timer().isActive());
}

// The recovery is one transaction, so a process that dies while committing it must leave the
// crashed state as it was, ready for the next start to recover in full.
void TestCampaignSchema::killInsideRecoveryKeepsTheFileWhole()
{
    CampaignFixture f;
    QVERIFY(f.open());
    QVERIFY(f.makeCrashedRun());
    f.close();
    // Taken while no manager has the file open, and by a plain read, since opening the fixture
    // would itself run the recovery.
    const QString crashed =
        DatabaseFixtures::rows(f.databasePath(), QStringLiteral("SELECT id,status,last_error FROM campaign_queue "
                                                                "ORDER BY id"))
            .join(QLatin1Char('\n'));
    QVERIFY(killAtCommit({f.databasePath(), QStringLiteral("initialize")}));
    // Nothing of the killed transaction is visible: the rows are as the crashed run left them.
    QCOMPARE(DatabaseFixtures::rows(f.databasePath(),
                                    QStringLiteral("SELECT id,status,last_error FROM campaign_queue ORDER BY id"))
                 .join(QLatin1Char('\n')),
             crashed);
    // The campaign's own status belongs to the same transaction and must not have changed ahead of
    // the queue rows.
    QCOMPARE(
        DatabaseFixtures::value(f.databasePath(), QStringLiteral("SELECT status FROM campaigns WHERE id=1")).toString(),
        QStringLiteral("running"));
    // The next start recovers everything.
    QVERIFY(f.open());
    QCOMPARE(
        f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_queue WHERE status IN ('sending','leased')")).toInt(),
        0);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM delivery_attempts WHERE status='sending'")).toInt(), 0);
    QCOMPARE(f.scalar(QStringLiteral("SELECT status FROM campaigns WHERE id=1")).toString(), QStringLiteral("paused"));
    // SQLite answers with the single row "ok" when it finds no damage to the file's structure.
    QCOMPARE(f.scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
}

// A deletion touches the campaign, its queue, the delivery attempts and the audit. Killed while
// committing, it must leave all of them.
void TestCampaignSchema::killInsideDeletionKeepsTheCampaign()
{
    CampaignFixture f;
    QVERIFY(f.open());
    const qint64 id = f.addCampaign(QStringLiteral("completed"), QStringLiteral("Done"));
    const qint64 row = f.addQueueRow(id, QStringLiteral("sent"));
    // An attempt is tied to its queue row and not to the campaign, so the deletion has to reach it
    // through the queue.
    QVERIFY(f.exec(QStringLiteral("INSERT INTO delivery_attempts(queue_id,status) VALUES(?,'sent')"), {row}));
    QVERIFY(
        CampaignAudit::write(f.manager->context(), id, 0, QStringLiteral("campaign_created"), QStringLiteral("Done")));
    // The parent lets go of the file, so the child works on it alone.
    f.close();
    QVERIFY(killAtCommit({f.databasePath(), QStringLiteral("delete"), QString::number(id)}));
    QVERIFY(f.open());
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaigns WHERE id=?"), {id}).toInt(), 1);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM campaign_queue WHERE campaign_id=?"), {id}).toInt(), 1);
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM delivery_attempts")).toInt(), 1);
    // Only the entry written above may be there. An entry from the killed deletion would show that
    // part of its transaction had survived.
    QCOMPARE(f.rows(QStringLiteral("SELECT campaign_id,action FROM campaign_audit")),
             QStringList{QString::number(id) + "|campaign_created"});
    // Deleted for real afterwards, in one piece.
    QVERIFY(f.manager->deleteCampaign(id).value("ok").toBool());
    // No attempt is left once the deletion goes through, so none points to a queue row that no
    // longer exists.
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM delivery_attempts")).toInt(), 0);
}

// A file that another connection is writing to cannot be initialised at that moment. The failure
// must not be final: the manager stays uninitialised and tries again at its next use.
void TestCampaignSchema::lockedFileFailsInitialisation()
{
    CampaignFixture f;
    QVERIFY(f.open(false));
    // Without this the start of the transaction could wait for the lock; with a timeout of 0 it
    // fails at once.
    QVERIFY(f.exec(QStringLiteral("PRAGMA busy_timeout = 0")));
    WriteLockHolder holder(f.databasePath());
    // Makes sure the lock is really held, as the refusal below would otherwise have no cause.
    QVERIFY(holder.isHolding());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("initialize failed to start transaction"));
    QVERIFY(!f.manager->ensureInitialized());
    QVERIFY(!f.manager->isInitialized());
    holder.release();
    // The next operation tries again.
    QCOMPARE(f.manager->campaigns(), QJsonArray());
    // The read above was enough to initialise the manager; no separate call was made.
    QVERIFY(f.manager->isInitialized());
}

void TestCampaignSchema::restoreComparesTheWholeSchema_data()
{
    // "older" chooses how the backup is made, "statements" are then run on it, and "refusal" is
    // the exact message expected. An empty refusal means that the restore must succeed.
    QTest::addColumn<bool>("older");
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("a backup of the program") << false << QStringList() << QString();
    QTest::newRow("a file of older builds") << true << QStringList() << QString();
    // The program makes triggers of its own on this table, so what counts is not that a trigger
    // exists but that the program does not make this one. The message has to name it.
    QTest::newRow("a trigger on the send queue")
        << false
        << QStringList({"CREATE TRIGGER phishing AFTER INSERT ON campaign_queue BEGIN "
                        "UPDATE campaigns SET title = 'click here' WHERE id = NEW.campaign_id; END"})
        << QStringLiteral("بازیابی انجام نشد: فایل پشتیبان تریگر «phishing» دارد که این برنامه آن را "
                          "نمی\u200cسازد. دیتابیس فعلی تغییری نکرد.");
    // A view holds no data, but it is still an object the program does not make, and so it is
    // refused like the trigger.
    QTest::newRow("a view over the contacts")
        << false << QStringList({"CREATE VIEW phones AS SELECT * FROM campaign_contacts"})
        << QStringLiteral("بازیابی انجام نشد: فایل پشتیبان نمای «phones» دارد که این برنامه آن را "
                          "نمی\u200cسازد. دیتابیس فعلی تغییری نکرد.");
    // An older build's index, which the schema step drops: the file restores without it.
    QTest::newRow("an index an older build made")
        << false
        << QStringList({"CREATE INDEX idx_campaign_queue_chat_sent ON campaign_queue(chat_id_snapshot, sent_at)"})
        << QString();
}

// What a restore compares a backup with is the whole program's schema: the account registry's
// and the campaign manager's tables too, installed for the restore as the start-up does.
void TestCampaignSchema::restoreComparesTheWholeSchema()
{
    QFETCH(bool, older);
    QFETCH(QStringList, statements);
    QFETCH(QString, refusal);
    // The steps are a setting of the whole Database class and not of one object, so they are
    // installed before the fixture opens.
    Database::setLaterSchemaSteps({&AccountSchema::ensureNow, &CampaignSchema::applyAlone});
    // A failed QVERIFY returns from the function at once. The guard clears the steps on that path
    // too, so they do not reach the tests that follow.
    const auto uninstall = qScopeGuard([] { Database::setLaterSchemaSteps({}); });
    CampaignFixture f;
    QVERIFY(f.open());
    // The title tells the two files apart: the copy says "backup", and the live row is renamed to
    // "live" after the copy is made.
    const qint64 campaign = f.addCampaign("draft", "backup");
    const QString backup = f.env.root() + "/backup.db";
    if (older) {
        // The core tables and the campaign tables as older builds left them.
        QVERIFY(DatabaseFixtures::makeOldFile(backup));
        QVERIFY(CampaignFixture::makeLegacyFile(backup));
        QVERIFY(DatabaseFixtures::execute(backup, {"UPDATE campaigns SET title = 'backup'"}));
    } else {
        QVERIFY(f.database->backupDatabase(backup));
    }
    QString error;
    // Run on the backup before it is restored; an empty list changes nothing.
    QVERIFY2(DatabaseFixtures::execute(backup, statements, &error), qPrintable(error));
    QVERIFY(f.exec("UPDATE campaigns SET title = 'live' WHERE id = ?", {campaign}));
    CampaignManager *manager = f.manager.get();
    Database *database = f.database.get();
    // The manager gives up its handle before the file is replaced. A handle kept open would go on
    // referring to the connection being taken away.
    QObject::connect(database, &Database::databaseAboutToBeReplaced, manager,
                     [manager] { manager->replaceDatabase(QSqlDatabase()); });
    // Once the new connection is there the manager gets it, which also lets the queries below read
    // the restored file.
    QObject::connect(database, &Database::databaseConnectionReplaced, manager,
                     [manager, database] { manager->replaceDatabase(database->sqlDatabase()); });
    QSignalSpy errors(database, &Database::errorOccurred);
    // Only a refused restore logs this warning. Announcing it in the other rows would fail them,
    // as the message would never come.
    if (!refusal.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[Database\\] Restore refused: "));
    const bool restored = database->restoreDatabase(backup);
    if (refusal.isEmpty()) {
        // The last reported error becomes the failure text, so a restore that fails unexpectedly
        // says why.
        QVERIFY2(restored, qPrintable(errors.isEmpty() ? QString() : errors.last().at(0).toString()));
        // For the older file this also needs its campaign to have the same id as the one in the
        // live database.
        QCOMPARE(f.scalar("SELECT title FROM campaigns WHERE id = ?", {campaign}).toString(), QStringLiteral("backup"));
        // The row with the older index carries it into the restore, and the schema step must have
        // removed it by now.
        QCOMPARE(f.scalar("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_campaign_queue_chat_sent'").toInt(), 0);
        return;
    }
    QVERIFY(!restored);
    // One refusal gives one error signal, carrying the full message for the user.
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), refusal);
    // The live title shows that the data was not replaced, and the count below that neither object
    // found its way into the live schema.
    QCOMPARE(f.scalar("SELECT title FROM campaigns WHERE id = ?", {campaign}).toString(), QStringLiteral("live"));
    QCOMPARE(f.scalar("SELECT COUNT(*) FROM sqlite_master WHERE type IN ('trigger', 'view') AND name IN "
                      "('phishing', 'phones')")
                 .toInt(),
             0);
}

// Gives the program a main() with a core application only, so the tests run without a display. The
// .moc file has to be included because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestCampaignSchema)
#include "tst_campaignschema.moc"
