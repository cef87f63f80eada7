/*
 * Starts the program, or a probe executable that reports what it built, and judges the start-up
 * from outside. The tests prepare settings, files or a database in a private home, call run(), and
 * compare the exit code, the JSON facts on stdout and the log on stderr. Settings and database
 * files carry state between the test and its child processes, so they are flushed or closed before
 * a child needs them.
 */
#include "support/testenvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

// Runs the real start-up sequence as a child process in a private home folder.
class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void buildsTheWindow();
    void startHiddenWithoutTrayOpensNormally();
    void darkModeSwitchesAndPersists();
    void timeScaleFromTheEnvironment_data();
    void timeScaleFromTheEnvironment();
    void noRootObjectEndsWithMinusOne();
    void accountSchemaFailureEndsWithMinusOne();

private:
    struct Run
    {
        // An ordinary exit status, or -1000 when run() had to kill the child.
        int exitCode = 0;
        QJsonObject facts;
        QString errors;
    };
    Run run(const TestEnvironment &env, const QString &program, const QStringList &args = {},
            const QStringList &extraEnv = {});
};

// Waits for the child to end and then reads its output in one go. The extra variables are appended
// to those of the private environment. Of the stdout lines that start with '{' the last one
// supplies the facts; other output is skipped, and the facts stay empty if no such line came.
TestStartup::Run TestStartup::run(const TestEnvironment &env, const QString &program, const QStringList &args,
                                  const QStringList &extraEnv)
{
    QProcess process;
    process.setEnvironment(env.processEnvironment() + extraEnv);
    process.start(program, args);
    Run result;
    // A bound, not a wait: a start takes seconds, but well over a minute in a sanitized build.
    if (!process.waitForFinished(300000)) {
        process.kill();
        process.waitForFinished();
        // Outside the range of a normal exit status, so a timeout cannot pass for a result of the
        // program. The facts and errors stay empty in that case.
        result.exitCode = -1000;
        return result;
    }
    result.exitCode = process.exitCode();
    result.errors = QString::fromUtf8(process.readAllStandardError());
    const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    for (const QByteArray &line : lines)
        if (line.startsWith('{'))
            result.facts = QJsonDocument::fromJson(line).object();
    return result;
}

static QString probe()
{
    return QCoreApplication::applicationDirPath() + "/startup_probe";
}

void TestStartup::buildsTheWindow()
{
    TestEnvironment env;
    const Run r = run(env, probe());
    QVERIFY2(r.exitCode == 0, qPrintable(r.errors));
    QCOMPARE(r.facts.value("layoutDirection").toString(), QStringLiteral("rtl"));
    QCOMPARE(r.facts.value("style").toString(), QStringLiteral("Material"));
    QCOMPARE(r.facts.value("locale").toString(), QStringLiteral("fa_IR"));
    QCOMPARE(r.facts.value("organization").toString(), QStringLiteral("Korvane"));
    QCOMPARE(r.facts.value("application").toString(), QStringLiteral("Korvane"));
    QCOMPARE(r.facts.value("displayName").toString(), QStringLiteral("Velmora"));
    QCOMPARE(r.facts.value("version").toString(), QStringLiteral("1.0.4"));
    QCOMPARE(r.facts.value("fontFamilies").toArray(), (QJsonArray{"Vazirmatn", "Tahoma", "Segoe UI"}));
    QCOMPARE(r.facts.value("fontPointSize").toInt(), 10);
    QVERIFY(r.facts.value("windowVisible").toBool());
    // Offscreen there is no notification area: closing the window quits.
    QVERIFY(!r.facts.value("backgroundTrayEnabled").toBool());
    QCOMPARE(r.facts.value("contextProperties").toArray(), (QJsonArray{true, true, true}));
    QVERIFY(r.errors.contains("[main] System tray is not available; normal close/exit behavior will be used."));
    QVERIFY(r.errors.contains(
        "[main] Startup preferences: autoStart=false startHidden=false hideOnClose=true trayAvailable=false"));
    QVERIFY(!r.errors.contains("Failed to load font"));
    QVERIFY(r.errors.contains("[main] AccountManager initialized startupMs="));
    // The campaign manager is the module's singleton Campaigns, its schema made on the file.
    QCOMPARE(r.facts.value("campaignsStatus").toString(), QStringLiteral("آماده"));
    QVERIFY(r.facts.value("campaignsReady").toBool());
    QVERIFY(!r.errors.contains("CampaignManager deferred initialization failed"));
    {
        // A named connection leaves the default one alone. The block ends the life of the database
        // and query objects before removeDatabase(), which warns if the connection is still in
        // use.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "startup-campaigns");
        db.setDatabaseName(env.dataHome() + "/Korvane/Korvane/nodrel.db");
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name IN "
                       "('campaigns','campaign_queue','campaign_audit','delivery_attempts')"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 4);
        // Replacing the query drops its prepared statement, which would otherwise still hold the
        // connection at close().
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase("startup-campaigns");
    // The settings (password hashes among them) are the owner's alone.
    const auto userBits = QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
    QCOMPARE(QFile::permissions(QFileInfo(env.settingsFile()).absolutePath()) & ~userBits,
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(QFile::permissions(env.settingsFile()) & ~userBits, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void TestStartup::startHiddenWithoutTrayOpensNormally()
{
    TestEnvironment env;
    QSettings settings(env.settingsFile(), QSettings::IniFormat);
    settings.setValue("BackgroundExecution/startHidden", true);
    // The child reads the file, not this object's memory, so the value has to be on disk before it
    // starts.
    settings.sync();
    QDir().mkpath(env.configHome() + "/autostart");
    QFile entry(env.configHome() + "/autostart/Velmora.desktop");
    // The desktop entry is what makes the child report autoStart=true. The stored setting and the
    // argument both ask for a hidden start too, so a visible window can only come from the missing
    // tray.
    QVERIFY(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nExec=\"/x/appKorvane\" --start-hidden\n");
    entry.close();
    const Run r = run(env, probe(), {"--start-hidden"});
    QVERIFY2(r.exitCode == 0, qPrintable(r.errors));
    QVERIFY(r.errors.contains("autoStart=true startHidden=true"));
    QVERIFY(r.facts.value("windowVisible").toBool());
}

void TestStartup::darkModeSwitchesAndPersists()
{
    TestEnvironment env;
    // The variable makes the probe switch to dark mode in this run. The second run gets no such
    // variable, so its dark colours can only come from the stored settings.
    Run r = run(env, probe(), {}, {"KORVANE_PROBE_ACTION=dark"});
    QVERIFY2(r.exitCode == 0, qPrintable(r.errors));
    QVERIFY(r.facts.value("darkMode").toBool());
    QCOMPARE(r.facts.value("windowColor").toString(), QStringLiteral("#171f2e"));
    QSettings settings(env.settingsFile(), QSettings::IniFormat);
    QCOMPARE(settings.value("Korvane/Appearance/darkMode").toBool(), true);

    r = run(env, probe());
    QVERIFY(r.facts.value("darkMode").toBool());
    QCOMPARE(r.facts.value("windowColor").toString(), QStringLiteral("#171f2e"));
}

void TestStartup::timeScaleFromTheEnvironment_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<double>("factor");
    // The ignored values leave the factor at 1.0, just as a valid "1" does, so the log line is
    // what tells these rows apart.
    QTest::addColumn<bool>("taken"); // and logged

    QTest::newRow("a tenth") << "0.1" << 0.1 << true;
    QTest::newRow("one") << "1" << 1.0 << true;
    // The two ends of the range differ: 0 is refused, while 1 in the row above is accepted and
    // logged.
    QTest::newRow("zero is ignored") << "0" << 1.0 << false;
    QTest::newRow("above one is ignored") << "2" << 1.0 << false;
    QTest::newRow("not a number is ignored") << "fast" << 1.0 << false;
}

// The whole program's timers run faster only when KORVANE_TIME_SCALE asks for a factor in (0, 1].
void TestStartup::timeScaleFromTheEnvironment()
{
    QFETCH(QString, value);
    QFETCH(double, factor);
    QFETCH(bool, taken);
    TestEnvironment env;
    const Run r = run(env, probe(), {}, {QStringLiteral("KORVANE_TIME_SCALE=") + value});
    QVERIFY2(r.exitCode == 0, qPrintable(r.errors));
    QCOMPARE(r.facts.value("timeScale").toDouble(), factor);
    QCOMPARE(r.errors.contains("(KORVANE_TIME_SCALE)"), taken);
}

void TestStartup::noRootObjectEndsWithMinusOne()
{
    TestEnvironment env;
    const QString broken = env.root() + "/broken.qml";
    QFile file(broken);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("import QtQuick\nItem { this is not qml }\n");
    file.close();
    // The real program runs here, not the probe, because its own exit status is under test. The
    // document variable points it at the file that cannot be parsed, so no root object is created.
    const Run r = run(env, QStringLiteral(KORVANE_BINARY_DIR "/appKorvane"), {}, {"KORVANE_QML_DOCUMENT=" + broken});
    QCOMPARE(r.exitCode, 255); // -1 as a process exit status
    QVERIFY(r.errors.contains("[main] No root objects"));
}

void TestStartup::accountSchemaFailureEndsWithMinusOne()
{
    TestEnvironment env;
    // A database whose personal_contact_cache is a view: the core schema opens it, the account
    // schema cannot index it.
    const QString folder = env.dataHome() + "/Korvane/Korvane";
    // SQLite creates a missing database file but not the folders above it.
    QVERIFY(QDir().mkpath(folder));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "startup-fixture");
        db.setDatabaseName(folder + "/nodrel.db");
        QVERIFY(db.open());
        QSqlQuery q(db);
        // The view has the table's name, so creating the table if it is absent finds the name
        // taken, and SQLite refuses an index on a view.
        QVERIFY(q.exec("CREATE VIEW personal_contact_cache AS SELECT 1 AS account_id, '' AS phone"));
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase("startup-fixture");
    const Run r = run(env, QStringLiteral(KORVANE_BINARY_DIR "/appKorvane"));
    QCOMPARE(r.exitCode, 255);
    QVERIFY(r.errors.contains("[main] Account registry initialization failed"));
    // The failure has to end the program before the QML engine has loaded.
    QVERIFY(!r.errors.contains("QML engine load finished"));
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
