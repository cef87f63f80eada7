/*
 * Runs a restore in a helper process that can be told to stop or fail at a numbered file step,
 * then opens what is left in this process and checks which database survived. A clean run in
 * initTestCase records the file steps, and the data functions turn their positions into rows. Each
 * row prepares a fresh home, lets runRestore drive the helper and read its output, and hands the
 * result to startAgain. That answers with the marker "old" or "new", or with a phrase naming what
 * went wrong, so one string comparison covers the whole check.
 */
#include "base/clock.h"
#include "database/database.h"
#include "support/database/databasefixtures.h"
#include "support/database/faultydatabasefiles.h"
#include "support/testenvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QtTest>

using namespace DatabaseFixtures;

// A restore is stopped, as by a power cut, right before or right after each of its file
// steps, in a process of its own. Starting again must find the previous or the restored
// database whole, never neither, and nothing that blocks the next restore.
class TestDatabaseRestoreCrash : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test runs this after initTestCase and before the rows, so the clean list of steps is
    // filled by then.
    void stopAtEachStep_data();
    void stopAtEachStep();
    void stopWhileRollingBack_data();
    void stopWhileRollingBack();

private:
    // The defaults describe a helper that did not finish: -1 matches neither the 0 of a completed
    // run nor a marker of success.
    struct Run
    {
        int exitCode = -1;
        // The file steps in the order they were printed. A step's position here is the number that
        // crashAt and failAt refer to.
        QStringList operations;
        bool restored = false;
    };
    // Prepares a fresh home with the live database ("old") and a backup ("new").
    static bool prepare(const TestEnvironment &env, QString *backup);
    // A crashAt or failAt of -1 leaves that fault out, as the clean run does with both.
    static Run runRestore(const TestEnvironment &env, const QString &backup, int crashAt, bool after, int failAt);
    // Starts again in this process and answers the marker of the database it opens.
    static QString startAgain(const TestEnvironment &env, const QString &backup);

    QStringList m_cleanOperations;
};

void TestDatabaseRestoreCrash::initTestCase()
{
    applyKorvaneApplicationNames();
    TimeScale::setFactor(0.01);
    TestEnvironment env;
    QString backup;
    QVERIFY(prepare(env, &backup));
    const Run clean = runRestore(env, backup, -1, false, -1);
    // Exit code 0 does not by itself mean a restore took place, since runs with a failing step end
    // with 0 as well. The restored flag is checked for that reason.
    QCOMPARE(clean.exitCode, 0);
    QVERIFY(clean.restored);
    m_cleanOperations = clean.operations;
    // Guards the data functions, which would otherwise make few rows or none from a short list and
    // let the tests pass on little.
    QVERIFY2(m_cleanOperations.size() >= 5, qPrintable(m_cleanOperations.join("\n")));
}

// The path in backup is set before the files are made, so it counts only when the answer is true.
bool TestDatabaseRestoreCrash::prepare(const TestEnvironment &env, QString *backup)
{
    if (!QDir().mkpath(env.appDataDir()))
        return false;
    *backup = env.root() + QStringLiteral("/chosen-backup.db");
    return makeCurrentFile(QDir(env.appDataDir()).filePath(QStringLiteral("nodrel.db")), QStringLiteral("old")) &&
           makeCurrentFile(*backup, QStringLiteral("new"));
}

TestDatabaseRestoreCrash::Run TestDatabaseRestoreCrash::runRestore(const TestEnvironment &env, const QString &backup,
                                                                   int crashAt, bool after, int failAt)
{
    QProcess process;
    process.setEnvironment(env.processEnvironment());
    process.setWorkingDirectory(env.root());
    // Keeps warnings on the error channel out of the lines parsed below.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(databaseHelperProgram(),
                  {QStringLiteral("restore"), backup, QString::number(crashAt),
                   after ? QStringLiteral("1") : QStringLiteral("0"), QString::number(failAt)});
    Run run;
    // Also false when the helper could not be started. The default Run goes back and fails the
    // caller's exit code check.
    if (!process.waitForFinished(60000)) {
        process.kill();
        return run;
    }
    run.exitCode = process.exitCode();
    const QStringList lines =
        QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Whatever is not one of the two result words counts as a file step, so a further line printed
    // by the helper would shift the step numbers.
    for (const QString &line : lines) {
        if (line == QLatin1String("restored"))
            run.restored = true;
        else if (line != QLatin1String("refused"))
            run.operations << line;
    }
    return run;
}

QString TestDatabaseRestoreCrash::startAgain(const TestEnvironment &env, const QString &backup)
{
    Q_UNUSED(env);
    Database db;
    if (!db.initStorage(QStringLiteral("nodrel.db")))
        return QStringLiteral("start failed");
    QString marker;
    {
        // The block ends the query before restoreDatabase below replaces the file under this
        // connection. If the query finds nothing, the marker stays empty and matches neither "old"
        // nor "new".
        QSqlQuery query(db.sqlDatabase());
        if (query.exec(QStringLiteral("SELECT value FROM bot_state WHERE key='fixture_marker'")) && query.next())
            marker = query.value(0).toString();
    }
    if (!Database::validateDatabaseFile(db.databasePath()))
        return QStringLiteral("damaged");
    const QString dir = QFileInfo(db.databasePath()).absolutePath();
    for (const QString &leftover :
         {QStringLiteral("/nodrel.db.pre-restore"), QStringLiteral("/nodrel.db.restore-staging")}) {
        if (QFile::exists(dir + leftover))
            return QStringLiteral("leftover ") + leftover;
    }
    // Nothing stands in the way of the next restore.
    if (!db.restoreDatabase(backup))
        return QStringLiteral("next restore refused");
    // Read before the second restore, so it still tells what the start found; that restore would
    // turn "old" into "new".
    return marker;
}

void TestDatabaseRestoreCrash::stopAtEachStep_data()
{
    QTest::addColumn<int>("crashAt");
    QTest::addColumn<bool>("after");
    QTest::addColumn<QString>("expected");
    // The rename that puts the new file in place decides which marker is expected. A missing step
    // gives -1, which the check below rejects.
    const int swap = int(m_cleanOperations.indexOf(QStringLiteral("rename nodrel.db.restore-staging -> nodrel.db")));
    QVERIFY(swap > 0);
    for (int i = 0; i < m_cleanOperations.size(); ++i) {
        for (const bool after : {false, true}) {
            // With the swap at position 3, stopping before 3 expects "old", while stopping after 3
            // or before 4 expects "new".
            const bool swapped = i > swap || (i == swap && after);
            QTest::addRow("%s %d: %s", after ? "after" : "before", i, qPrintable(m_cleanOperations.at(i)))
                << i << after << (swapped ? QStringLiteral("new") : QStringLiteral("old"));
        }
    }
}

void TestDatabaseRestoreCrash::stopAtEachStep()
{
    QFETCH(int, crashAt);
    QFETCH(bool, after);
    QFETCH(QString, expected);
    TestEnvironment env;
    QString backup;
    QVERIFY(prepare(env, &backup));
    const Run run = runRestore(env, backup, crashAt, after, -1);
    // Shows that the helper really stopped at the step; a run that went through would end with 0
    // and prove nothing.
    QCOMPARE(run.exitCode, FaultyDatabaseFiles::kCrashExitCode);
    QCOMPARE(startAgain(env, backup), expected);
}

void TestDatabaseRestoreCrash::stopWhileRollingBack_data()
{
    QTest::addColumn<int>("failAt");
    QTest::addColumn<int>("crashAt");
    QString backup;
    for (int failAt = 0; failAt < m_cleanOperations.size(); ++failAt) {
        // How far a restore with this failure gets, rollback included.
        TestEnvironment probe;
        QVERIFY(prepare(probe, &backup));
        // A failure adds rollback steps that the clean list lacks, so each failing position is
        // first run without a stop to learn its own list.
        const Run failed = runRestore(probe, backup, -1, false, failAt);
        QCOMPARE(failed.exitCode, 0);
        // Starts behind the failed step. With failAt 2 and five steps printed, the rows stop
        // before 3 and before 4; if nothing follows the failure, there is no row.
        for (int crashAt = failAt + 1; crashAt < failed.operations.size(); ++crashAt) {
            QTest::addRow("fail %d (%s), stop before %d (%s)", failAt, qPrintable(failed.operations.at(failAt)),
                          crashAt, qPrintable(failed.operations.at(crashAt)))
                << failAt << crashAt;
        }
    }
}

void TestDatabaseRestoreCrash::stopWhileRollingBack()
{
    QFETCH(int, failAt);
    QFETCH(int, crashAt);
    TestEnvironment env;
    QString backup;
    QVERIFY(prepare(env, &backup));
    const Run run = runRestore(env, backup, crashAt, false, failAt);
    QCOMPARE(run.exitCode, FaultyDatabaseFiles::kCrashExitCode);
    const QString outcome = startAgain(env, backup);
    // Either marker will do here, unlike in stopAtEachStep. Other answers, such as "damaged", fail
    // and are printed.
    QVERIFY2(outcome == QLatin1String("old") || outcome == QLatin1String("new"), qPrintable(outcome));
}

QTEST_GUILESS_MAIN(TestDatabaseRestoreCrash)
#include "tst_databaserestorecrash.moc"
