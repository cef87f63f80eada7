/*
 * Runs the database parts first on a bare Db::Context and then behind a Database object. The parts
 * hold no connection of their own: each is built on the context, Warnings also on its two
 * neighbours, and a test puts a connection into the context before the first call. closeContext
 * takes that connection out again, once nothing uses it. The last test drops a table that one call
 * needs and checks that the failure comes out of the Database object's own errorOccurred signal
 * with the expected text.
 */
#include "database/database.h"
#include "database/databasecontext.h"
#include "database/groups.h"
#include "database/members.h"
#include "database/schema.h"
#include "database/warnings.h"
#include "support/testenvironment.h"

#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

namespace {

// A connection of its own to a file, as the face opens its main one.
QSqlDatabase openFile(const QString &name, const QString &path)
{
    // Qt keeps connections in a process-wide registry under their name, and adding a name that is
    // in use replaces the earlier connection. Each caller therefore passes a name of its own.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    db.open();
    return db;
}

// Lets go of the context's connection as the face does before a swap.
void closeContext(Db::Context &context)
{
    // The name has to be read first, because once the handle is replaced below it no longer knows
    // it.
    const QString name = context.connection.connectionName();
    // Statements go before the connection: Qt complains about a connection still in use when
    // queries on it outlive its removal.
    context.bot.dropStatements();
    context.connection.close();
    // Assigning an empty handle gives up the context's reference, which removeDatabase needs gone
    // before it runs.
    context.connection = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

// Looks into the file through a separate connection, past the parts under test. A failed open or a
// missing table also answers false, so a negative answer means something only next to a positive
// one for the same file.
bool hasGroup(const QString &path, const QString &chatId)
{
    bool found = false;
    {
        // The inner block destroys the query and the handle before removeDatabase runs on their
        // name.
        QSqlDatabase db = openFile(QStringLiteral("parts_probe"), path);
        QSqlQuery query(db);
        query.prepare(QStringLiteral("SELECT 1 FROM groups WHERE chat_id = ?"));
        query.addBindValue(chatId);
        found = query.exec() && query.next();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("parts_probe"));
    return found;
}

} // namespace

// The database's parts without the face: each works on the shared context and the neighbours
// handed to it, and what a part reports reaches the face's errorOccurred.
class TestDatabaseParts : public QObject
{
    Q_OBJECT

private slots:
    void partsWorkOnTheContextAlone();
    void partsFollowTheContextsConnection();
    void everyPartsFailureReachesTheFace_data();
    void everyPartsFailureReachesTheFace();
};

void TestDatabaseParts::partsWorkOnTheContextAlone()
{
    TestEnvironment env;
    Db::Context context;
    context.connection = openFile(QStringLiteral("parts_alone"), env.root() + QStringLiteral("/alone.db"));
    {
        // This block ends the parts before closeContext takes their connection away.
        Db::Schema schema(context);
        Db::Groups groups(context);
        Db::Members members(context);
        Db::Warnings warnings(context, groups, members);
        QVERIFY(schema.createTables());
        // The answer is the running count for this chat and user, so the second warning gives 2
        // although its reason differs.
        QCOMPARE(warnings.recordWarning(QStringLiteral("g"), QStringLiteral("u"), QStringLiteral("spam"),
                                        QStringLiteral("mod")),
                 1);
        QCOMPARE(warnings.recordWarning(QStringLiteral("g"), QStringLiteral("u"), QStringLiteral("flood"),
                                        QStringLiteral("mod")),
                 2);
        // The warning made the group and the user through the neighbours.
        QVERIFY(!groups.getGroup(QStringLiteral("g")).isEmpty());
        QVERIFY(!members.getUser(QStringLiteral("u")).isEmpty());

        // With no Database object here, the spy listens to the part itself. One refused call must
        // report exactly once.
        QSignalSpy failures(&groups, &Db::Part::errorOccurred);
        QVERIFY(!groups.updateGroupSetting(QStringLiteral("g"), QStringLiteral("no_such_setting"), 1));
        QCOMPARE(failures.count(), 1);
    }
    closeContext(context);
}

// A restore gives the context a new connection: the parts built before it work on the new one.
void TestDatabaseParts::partsFollowTheContextsConnection()
{
    TestEnvironment env;
    const QString first = env.root() + QStringLiteral("/first.db");
    const QString second = env.root() + QStringLiteral("/second.db");
    Db::Context context;
    // Both parts are built while the context still has no connection, so neither can work from one
    // kept at construction; they have to look at the context on each call.
    Db::Schema schema(context);
    Db::Groups groups(context);

    context.connection = openFile(QStringLiteral("parts_first"), first);
    QVERIFY(schema.createTables());
    QVERIFY(groups.ensureGroupExists(QStringLiteral("on-first")));
    closeContext(context);

    context.connection = openFile(QStringLiteral("parts_second"), second);
    QVERIFY(schema.createTables());
    // An empty answer shows that groups reads the second file now; had it stayed on the first, the
    // group would be found.
    QVERIFY(groups.getGroup(QStringLiteral("on-first")).isEmpty());
    QVERIFY(groups.ensureGroupExists(QStringLiteral("on-second")));
    closeContext(context);

    // Both files are read after their connections are closed, so the answers come from what was
    // stored. The group found in the first file also gives weight to the next line, where the
    // other one must be missing.
    QVERIFY(hasGroup(first, QStringLiteral("on-first")));
    QVERIFY(!hasGroup(first, QStringLiteral("on-second")));
    QVERIFY(hasGroup(second, QStringLiteral("on-second")));
}

void TestDatabaseParts::everyPartsFailureReachesTheFace_data()
{
    // A table the call needs is taken away, so that the part's statement fails.
    QTest::addColumn<QString>("dropped");
    // A piece of the reported message, matched with contains. The row's name matters too, because
    // the test picks its call by it; a name without a branch makes no call and fails for want of a
    // signal.
    QTest::addColumn<QString>("told");
    // An empty table name means nothing is dropped. This row fails through an unknown setting
    // name, and the backups row through an empty path.
    QTest::newRow("groups") << QString() << QStringLiteral("ذخیره تنظیم");
    QTest::newRow("member roles") << QStringLiteral("group_members") << QStringLiteral("ثبت سکوت عضو ناموفق بود");
    QTest::newRow("membership status") << QStringLiteral("membership_status_history")
                                       << QStringLiteral("ثبت تاریخچه وضعیت عضویت ناموفق بود");
    QTest::newRow("warnings") << QStringLiteral("group_warning_counts")
                              << QStringLiteral("افزایش شمارنده اخطار گروه ناموفق بود");
    QTest::newRow("engagement") << QStringLiteral("xp_cooldowns") << QStringLiteral("ثبت Cooldown امتیاز پیام");
    // The same table as in the membership status row, but here it is missing for a read rather
    // than a write, and the message differs accordingly.
    QTest::newRow("membership analytics")
        << QStringLiteral("membership_status_history") << QStringLiteral("خواندن تاریخچه");
    QTest::newRow("backups") << QString() << QStringLiteral("مسیر فایل پشتیبان خالی است.");
}

void TestDatabaseParts::everyPartsFailureReachesTheFace()
{
    QFETCH(QString, dropped);
    QFETCH(QString, told);
    TestEnvironment env;
    Database db;
    QVERIFY(db.initStorage(env.root() + QStringLiteral("/face.db")));
    // The table is dropped after initStorage, which would otherwise create it again.
    if (!dropped.isEmpty()) {
        QSqlQuery drop(db.sqlDatabase());
        QVERIFY2(drop.exec(QStringLiteral("DROP TABLE %1").arg(dropped)), qPrintable(drop.lastError().text()));
    }
    // Attached after the setup, so the first signal recorded belongs to the call under test.
    QSignalSpy failures(&db, &Database::errorOccurred);
    const QString part = QString::fromLatin1(QTest::currentDataTag());
    if (part == QLatin1String("groups"))
        QVERIFY(!db.updateGroupSetting(QStringLiteral("g"), QStringLiteral("no_such_setting"), 1));
    else if (part == QLatin1String("member roles"))
        QVERIFY(!db.muteUser(QStringLiteral("g"), QStringLiteral("u"), 60));
    else if (part == QLatin1String("membership status"))
        QVERIFY(!db.setRubikaStatus(QStringLiteral("g"), QStringLiteral("u"), QStringLiteral("left")));
    else if (part == QLatin1String("warnings"))
        QCOMPARE(
            db.recordWarning(QStringLiteral("g"), QStringLiteral("u"), QStringLiteral("spam"), QStringLiteral("mod")),
            -1);
    else if (part == QLatin1String("engagement"))
        QVERIFY(!db.awardMessageXp(QStringLiteral("g"), QStringLiteral("u"), 5, 60)
                     .value(QStringLiteral("success"))
                     .toBool());
    else if (part == QLatin1String("membership analytics"))
        QVERIFY(db.getMembershipStatusHistory(QStringLiteral("g"), QStringLiteral("u")).isEmpty());
    else if (part == QLatin1String("backups"))
        QVERIFY(!db.backupDatabase(QString()));
    QVERIFY(!failures.isEmpty());
    // Only the first message is compared, so a call may report more than once.
    QVERIFY2(failures.first().first().toString().contains(told), qPrintable(failures.first().first().toString()));
}

QTEST_GUILESS_MAIN(TestDatabaseParts)
#include "tst_databaseparts.moc"
