/*
 * Checks the integrity audit of Database: what it finds, how it reports, and what damage does to
 * later writes. The table-driven tests create a fresh file, run seed statements on it while it is
 * closed, open it again and compare the audit's verdict. runIntegrityAudit answers within the
 * call, while startIntegrityAudit reports through signals once the event loop turns; both fill the
 * same healthy flag, summary and details. Expected log lines are announced with
 * QTest::ignoreMessage before the audit logs them, and an announced line that does not come fails
 * the test.
 */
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

const QString kBankIncomplete =
    QStringLiteral("اطلاعات کارتبهکارت فروشگاه ناقص است؛ نام بانک، شماره کارت و نام صاحب کارت باید کامل باشند.");

// Builds the finding expected for blank values in a NOT NULL text column without a default. The
// two-string arg fills %1 and %2 in one pass and leaves %3 for the count.
QString emptyText(const QString &table, const QString &column, int count)
{
    return QStringLiteral(
               "%1.%2 دارای %3 مقدار خالی است؛ ستون NOT NULL بدون مقدار پیش‌فرض دارد.")
        .arg(table, column)
        .arg(count);
}

// Builds the finding expected for NULLs in a NOT NULL column. SQLite refuses such rows on insert,
// so a seed has to store them first and change the declared schema afterwards.
QString nullText(const QString &table, const QString &column, int count)
{
    return QStringLiteral("%1.%2 دارای %3 مقدار NULL است، در حالی که ستون NOT NULL است.").arg(table, column).arg(count);
}

// Every column besides the id has a default, so a row needs to name only the columns its case is
// about. The default store name is not blank and causes no finding of its own.
const QString kStoreProfile =
    QStringLiteral("CREATE TABLE shop_store_profile (id INTEGER PRIMARY KEY, store_name TEXT DEFAULT 'فروشگاه', "
                   "bank_name TEXT DEFAULT '', card_number TEXT DEFAULT '', card_holder TEXT DEFAULT '', "
                   "sheba_number TEXT DEFAULT '')");

// An index that no longer matches its table: damage SQLite's own check finds.
const QStringList kDamagedIndex{"CREATE TABLE pairs (a, b)", "CREATE INDEX pairs_a ON pairs(a)",
                                "INSERT INTO pairs VALUES (1, 2), (3, 4)", "PRAGMA writable_schema = ON",
                                "UPDATE sqlite_master SET sql='CREATE INDEX pairs_a ON pairs(b)' WHERE name='pairs_a'"};

// A file of this build with the seed run on it after the start, as damage would come in a
// running program (a damaged file would not pass the start-up check); open again in db.
bool openWithSeed(Database &db, const QString &path, const QStringList &seed, QString *error)
{
    // A failure here returns without touching error, so the caller's QVERIFY2 then prints an empty
    // reason.
    if (!db.initStorage(path))
        return false;
    // The seed runs on a connection of its own, by path. openConnection then reads the edited
    // schema afresh, without the start-up check that initStorage would make.
    db.closeConnection();
    return execute(path, seed, error) && db.openConnection();
}

} // namespace

class TestIntegrityAudit : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once before the other tests, so the application names are set before the
    // first Database is made.
    void initTestCase();
    void healthyFile();
    void closedConnection();
    void findings_data();
    void findings();
    void repeatedRunsReplaceTheResult();
    void auditAnswersAtOnceAndReportsLater();
    void auditSeesTheMainConnectionsCommits();
    void restoreOrCloseStopsARunningAudit_data();
    void restoreOrCloseStopsARunningAudit();
    void damagedFileIsNotWrittenOn_data();
    void damagedFileIsNotWrittenOn();
};

void TestIntegrityAudit::initTestCase()
{
    applyKorvaneApplicationNames();
}

void TestIntegrityAudit::healthyFile()
{
    QTemporaryDir dir;
    Database db;
    QVERIFY(db.initStorage(dir.filePath(QStringLiteral("a.db"))));
    QSignalSpy changed(&db, &Database::integrityChanged);
    QTest::ignoreMessage(QtInfoMsg, "[Database][IntegrityAudit] OK");
    QVERIFY(db.runIntegrityAudit());
    // The signal has already come when the synchronous call returns, and it comes once per run.
    QCOMPARE(changed.count(), 1);
    QVERIFY(db.integrityHealthy());
    QCOMPARE(db.integritySummary(), QStringLiteral("پایگاه داده سالم است."));
    QCOMPARE(db.integrityDetails(), QStringLiteral("هیچ ناسازگاری ساختاری یا دادهٔ الزامی ناقص شناسایی نشد."));
}

void TestIntegrityAudit::closedConnection()
{
    Database db;
    QSignalSpy changed(&db, &Database::integrityChanged);
    // The flag is true before any audit has run, so on its own it does not tell an unchecked file
    // from a healthy one; the summary is still empty then.
    QVERIFY(db.integrityHealthy());
    QVERIFY(!db.runIntegrityAudit());
    // A run that cannot start still counts as a result: it emits the signal, clears the healthy
    // flag and fills both texts.
    QCOMPARE(changed.count(), 1);
    QVERIFY(!db.integrityHealthy());
    QCOMPARE(db.integritySummary(), QStringLiteral("پایگاه داده باز نیست."));
    QCOMPARE(db.integrityDetails(), QStringLiteral("اتصال SQLite برای بررسی سلامت پایگاه داده در دسترس نیست."));
}

void TestIntegrityAudit::findings_data()
{
    QTest::addColumn<QStringList>("seed");
    QTest::addColumn<QStringList>("expected");

    // One filled field is enough to make the bank details count as begun. The sheba number alone
    // therefore asks for the bank name, the card number and the holder.
    QTest::newRow("bank details with only sheba")
        << QStringList{kStoreProfile, "INSERT INTO shop_store_profile(id, sheba_number) VALUES (1, 'IR0600')"}
        << QStringList{kBankIncomplete};
    // Bank details are optional as a whole: with all of them empty there is nothing to complete.
    QTest::newRow("bank details all empty")
        << QStringList{kStoreProfile, "INSERT INTO shop_store_profile(id) VALUES (1)"} << QStringList{};
    // The sheba number may stay empty once the other three are filled. Those three only have to be
    // present; their form is not judged.
    QTest::newRow("card complete, no sheba")
        << QStringList{kStoreProfile, "INSERT INTO shop_store_profile(id, bank_name, card_number, card_holder) "
                                      "VALUES (1, 'dpapi:v1:AAA', 'dpapi:v1:BBB', 'dpapi:v1:CCC')"}
        << QStringList{};
    // The audit reads the profile with id 1. The same half-filled row under that id would be
    // incomplete.
    QTest::newRow("bank profile of another id is not read")
        << QStringList{kStoreProfile, "INSERT INTO shop_store_profile(id, card_number) VALUES (2, '6037')"}
        << QStringList{};
    // Two spaces count as empty, so the text is judged without its surrounding blanks.
    QTest::newRow("empty store name")
        << QStringList{kStoreProfile, "INSERT INTO shop_store_profile(id, store_name) VALUES (1, '  ')"}
        << QStringList{QStringLiteral(
               "دادهٔ الزامی shop_store_profile.store_name خالی است؛ ابتدا آن را در رابط کاربری کامل کنید.")};

    QStringList foreignKeys{"CREATE TABLE parent (id INTEGER PRIMARY KEY)",
                            "CREATE TABLE child (id INTEGER PRIMARY KEY, parent_id INTEGER REFERENCES parent(id))"};
    // The parent table stays empty, so the ids 1000 to 1024 all point at nothing.
    for (int i = 0; i < 25; ++i)
        foreignKeys << QStringLiteral("INSERT INTO child(parent_id) VALUES (%1)").arg(1000 + i);
    // The count stops at 20, so 25 broken rows are reported as 20, in a single finding.
    QTest::newRow("25 foreign-key violations")
        << foreignKeys << QStringList{QStringLiteral("20 خطای Foreign Key در پایگاه داده شناسایی شد.")};

    // Of the four rows, the first has no chat_id and the second no phone, which makes 2. The third
    // has both, and the fourth lacks both but is not enabled.
    QTest::newRow("unreachable campaign contacts")
        << QStringList{"CREATE TABLE campaign_contacts (id INTEGER PRIMARY KEY, phone TEXT, chat_id TEXT, "
                       "campaign_enabled INTEGER DEFAULT 1)",
                       "INSERT INTO campaign_contacts(phone, chat_id, campaign_enabled) VALUES "
                       "('09120000000', '', 1), (NULL, 'c1', 1), ('09120000001', 'c2', 1), ('', '', 0)"}
        << QStringList{QStringLiteral("2 مخاطب فعال کمپین فاقد phone یا chat_id معتبر است.")};

    // The seed creates no table here: quizzes is there from initStorage. The title is a single
    // space, which counts as empty.
    QTest::newRow("empty required text of a core table")
        << QStringList{"INSERT INTO quizzes(chat_id, title, question, answer, ends_at) VALUES "
                       "('c1', ' ', 'q', 'a', 0)"}
        << QStringList{emptyText("quizzes", "title", 1)};

    // The table is called we"ird and its column na"me. Inside a quoted SQL name a double quote is
    // written twice, while the finding shows the plain name.
    QTest::newRow("names that need quoting") << QStringList{"CREATE TABLE \"we\"\"ird\" (\"na\"\"me\" TEXT NOT NULL)",
                                                            "INSERT INTO \"we\"\"ird\" VALUES ('')"}
                                             << QStringList{emptyText("we\"ird", "na\"me", 1)};

    // NULLs under a NOT NULL declared afterwards: three findings from one damage.
    QTest::newRow("nulls in a not-null column")
        << QStringList{"CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT)",
                       "INSERT INTO notes(body) VALUES (NULL), (NULL), ('x')", "PRAGMA writable_schema = ON",
                       "UPDATE sqlite_master SET sql='CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT NOT NULL)' "
                       "WHERE name='notes'"}
        << QStringList{QStringLiteral("SQLite integrity_check: NULL value in notes.body"), nullText("notes", "body", 2),
                       emptyText("notes", "body", 2)};

    // The index was filled from column a with 1 and 3, but its rewritten definition names column
    // b, which holds 2 and 4. SQLite looks for row 1 under 2 and does not find it.
    QTest::newRow("damaged index") << kDamagedIndex
                                   << QStringList{
                                          QStringLiteral("SQLite integrity_check: row 1 missing from index pairs_a")};
}

void TestIntegrityAudit::findings()
{
    QFETCH(QStringList, seed);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.db"));
    Database db;
    QString error;
    QVERIFY2(openWithSeed(db, path, seed, &error), qPrintable(error));
    QSignalSpy changed(&db, &Database::integrityChanged);
    if (!expected.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[Database\\]\\[IntegrityAudit\\] ")));
    else
        QTest::ignoreMessage(QtInfoMsg, "[Database][IntegrityAudit] OK");
    const bool healthy = db.runIntegrityAudit();
    QCOMPARE(changed.count(), 1);
    // The return value and the healthy flag must give the same verdict, and a single finding is
    // enough to make both false.
    QCOMPARE(healthy, expected.isEmpty());
    QCOMPARE(db.integrityHealthy(), expected.isEmpty());
    if (expected.isEmpty())
        return;
    // The summary counts findings, not affected rows: the 25 foreign-key violations make one.
    QCOMPARE(db.integritySummary(),
             QStringLiteral("%1 مورد نیاز به بررسی در پایگاه داده شناسایی شد.").arg(expected.size()));
    // The findings are joined by a line break and a bullet, with no bullet before the first. Their
    // order is compared too: for the NULL rows SQLite's own message comes first, then the NULL
    // count, then the empty count, which takes in the same two NULLs.
    QCOMPARE(db.integrityDetails().split(QStringLiteral("\n• ")), expected);
}

void TestIntegrityAudit::repeatedRunsReplaceTheResult()
{
    QTemporaryDir dir;
    Database db;
    QVERIFY(db.initStorage(dir.filePath(QStringLiteral("a.db"))));
    QTest::ignoreMessage(QtInfoMsg, "[Database][IntegrityAudit] OK");
    QVERIFY(db.runIntegrityAudit());
    db.closeConnection();
    // With the connection closed the earlier healthy result must not stand; the run replaces it
    // with a failure.
    QVERIFY(!db.runIntegrityAudit());
    QVERIFY(db.openConnection());
    // Each ignoreMessage covers one message, so the second healthy run needs its own.
    QTest::ignoreMessage(QtInfoMsg, "[Database][IntegrityAudit] OK");
    QVERIFY(db.runIntegrityAudit());
    QCOMPARE(db.integritySummary(), QStringLiteral("پایگاه داده سالم است."));
}

// The window starts the audit and goes on drawing: the checks run on a worker thread, and the
// result arrives through the same properties and signal.
void TestIntegrityAudit::auditAnswersAtOnceAndReportsLater()
{
    QTemporaryDir dir;
    Database db;
    QVERIFY(db.initStorage(dir.filePath(QStringLiteral("a.db"))));
    QSignalSpy changed(&db, &Database::integrityChanged);
    QSignalSpy finished(&db, &Database::integrityAuditFinished);
    QSignalSpy running(&db, &Database::integrityAuditRunningChanged);
    QTest::ignoreMessage(QtInfoMsg, "[Database][IntegrityAudit] OK");
    QVERIFY(db.startIntegrityAudit());
    // Nothing is reported before the event loop turns, however fast the checks are.
    QVERIFY(db.integrityAuditRunning());
    QCOMPARE(changed.count(), 0);
    // A second request while it runs joins it.
    QVERIFY(db.startIntegrityAudit());
    // Waiting turns the event loop, which lets the worker's result be delivered. The wait ends
    // with the signal, or fails after 30 seconds.
    QVERIFY(finished.wait(30000));
    QCOMPARE(changed.count(), 1);
    // Two requests were made and one result comes, which shows that the second joined the first
    // instead of queuing another audit.
    QCOMPARE(finished.count(), 1);
    // The signal's first argument is the verdict, true for a healthy file.
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QVERIFY(!db.integrityAuditRunning());
    // One change when the audit starts and one when it ends; the joined request adds none.
    QCOMPARE(running.count(), 2);
    QCOMPARE(db.integritySummary(), QStringLiteral("پایگاه داده سالم است."));
}

// The audit's own connection reads what the main connection committed, the log included.
void TestIntegrityAudit::auditSeesTheMainConnectionsCommits()
{
    QTemporaryDir dir;
    Database db;
    QVERIFY(db.initStorage(dir.filePath(QStringLiteral("a.db"))));
    QSqlQuery query(db.sqlDatabase());
    QVERIFY(query.exec(
        QStringLiteral("CREATE TABLE campaign_contacts (campaign_enabled INTEGER, phone TEXT, chat_id TEXT)")));
    // An enabled contact with an empty chat_id is the only finding in this file. An audit that
    // missed this commit would call the file healthy.
    QVERIFY(query.exec(QStringLiteral("INSERT INTO campaign_contacts VALUES (1, '0912', '')")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[Database\\]\\[IntegrityAudit\\] ")));
    QSignalSpy finished(&db, &Database::integrityAuditFinished);
    QVERIFY(db.startIntegrityAudit());
    QVERIFY(finished.wait(30000));
    QVERIFY(!db.integrityHealthy());
    QCOMPARE(db.integrityDetails(), QStringLiteral("1 مخاطب فعال کمپین فاقد phone یا chat_id معتبر است."));
}

void TestIntegrityAudit::restoreOrCloseStopsARunningAudit_data()
{
    QTest::addColumn<QString>("interruption");
    QTest::newRow("restore") << "restore";
    QTest::newRow("close") << "close";
}

// A restore or a close stops a running audit first: the restore's checkpoint is not turned
// away by the audit's reads, and no result of the previous file is reported afterwards.
void TestIntegrityAudit::restoreOrCloseStopsARunningAudit()
{
    QFETCH(QString, interruption);
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("backup.db"));
    // The backup carries its own marker text, by which the restored file is recognised below.
    QVERIFY(makeCurrentFile(source, QStringLiteral("backup")));
    Database db;
    QVERIFY(db.initStorage(dir.filePath(QStringLiteral("a.db"))));
    // A file that takes the checks a while: many rows in a table with NOT NULL text columns.
    QSqlQuery query(db.sqlDatabase());
    QVERIFY(query.exec(QStringLiteral("CREATE TABLE wide (a TEXT NOT NULL, b TEXT NOT NULL, c TEXT NOT NULL)")));
    // The recursive query counts i from 1 to 200000, and 40 random bytes give 80 hex digits, so
    // column c alone holds 16 million characters for the audit to read.
    QVERIFY(
        query.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200000) "
                                  "INSERT INTO wide SELECT 'a' || i, 'b' || i, hex(randomblob(40)) FROM n")));
    QSignalSpy changed(&db, &Database::integrityChanged);
    QVERIFY(db.startIntegrityAudit());
    // Both interruptions must log this line, so it is announced before the branch.
    QTest::ignoreMessage(QtInfoMsg, "[Database][IntegrityAudit] stopped");
    if (interruption == QLatin1String("restore")) {
        QVERIFY(db.restoreDatabase(source));
        QCOMPARE(marker(db.databasePath()), QStringLiteral("backup"));
    } else {
        db.closeConnection();
    }
    // The event loop has not turned since the start, so the audit was ended within the restore or
    // close call itself.
    QVERIFY(!db.integrityAuditRunning());
    // Whatever the stopped audit had found stays unreported.
    QCoreApplication::processEvents();
    // Delivers what the worker may still have posted, so that a late result would be counted by
    // the spy on the next line.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(changed.count(), 0);
    // A healthy flag with an empty summary is the state before any audit: the stopped run left no
    // trace in it.
    QVERIFY(db.integrityHealthy());
    QCOMPARE(db.integritySummary(), QString());
}

void TestIntegrityAudit::damagedFileIsNotWrittenOn_data()
{
    QTest::addColumn<QStringList>("seed");
    QTest::addColumn<bool>("damaged");
    QTest::newRow("index out of step with its table") << kDamagedIndex << true;
    // Data the operator has to complete is a finding, not damage: the file stays writable.
    QTest::newRow("contact without a phone")
        << QStringList{"CREATE TABLE campaign_contacts (campaign_enabled INTEGER, phone TEXT, chat_id TEXT)",
                       "INSERT INTO campaign_contacts VALUES (1, '', '5')"}
        << false;
}

// Writing on a file SQLite finds damaged could spread the damage and be taken for a success:
// from the audit on nothing more is written, a copy of the file is kept for the operator, and a
// restored backup lifts the hold.
void TestIntegrityAudit::damagedFileIsNotWrittenOn()
{
    QFETCH(QStringList, seed);
    QFETCH(bool, damaged);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.db"));
    const QString backup = dir.filePath(QStringLiteral("backup.db"));
    QVERIFY(makeCurrentFile(backup, QStringLiteral("backup")));
    Database db;
    QString error;
    QVERIFY2(openWithSeed(db, path, seed, &error), qPrintable(error));
    QSignalSpy changed(&db, &Database::integrityChanged);
    // A damaged file logs two warnings. The narrow pattern is announced first because the wide one
    // below matches either message and could be used up by the damage line.
    if (damaged)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                               "^\\[Database\\]\\[IntegrityAudit\\] The file is damaged")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[Database\\]\\[IntegrityAudit\\] ")));
    // Both rows are unhealthy; fileDamaged is what tells damage from data that still has to be
    // completed.
    QVERIFY(!db.runIntegrityAudit());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(db.fileDamaged(), damaged);

    QSqlQuery query(db.sqlDatabase());
    // The hold covers schema statements on the main connection too: the same CREATE TABLE passes
    // on the merely incomplete file and fails on the damaged one.
    QCOMPARE(query.exec(QStringLiteral("CREATE TABLE later (a)")), !damaged);
    if (!damaged) {
        // No copy is made for a file that stays writable.
        QVERIFY(db.damagedCopyPath().isEmpty());
        return;
    }
    // Read before the restore, which clears damagedCopyPath; the path is needed again at the end.
    const QString copy = db.damagedCopyPath();
    // The copy's name starts with the full path of the database, so it lies beside it.
    QVERIFY(copy.startsWith(path));
    QVERIFY(QFileInfo::exists(copy));
    // The refused statement left the file as it was, so the copy and the file still have the same
    // length.
    QCOMPARE(QFile(copy).size(), QFile(path).size());

    QVERIFY(db.restoreDatabase(backup));
    QVERIFY(!db.fileDamaged());
    QVERIFY(db.damagedCopyPath().isEmpty());
    // A new query takes the connection as it stands after the restore; the one above was made
    // before it. The statement refused earlier must now succeed.
    QSqlQuery after(db.sqlDatabase());
    QVERIFY2(after.exec(QStringLiteral("CREATE TABLE later (a)")), qPrintable(after.lastError().text()));
    // The copy stays where the operator was told it is.
    QVERIFY(QFileInfo::exists(copy));
}

QTEST_GUILESS_MAIN(TestIntegrityAudit)
#include "tst_integrityaudit.moc"
