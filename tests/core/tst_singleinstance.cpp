/*
 * Checks the single-instance lock by starting the built program as child processes that share one
 * private home. A first copy runs until it logs its first frame; then either a second copy is
 * started beside it, or it is killed and another takes its place. The verdicts come from the exit
 * code and from the stderr logs of both copies, so the expected texts must match the program's log
 * lines.
 */
#include "support/testenvironment.h"

#include <QFile>
#include <QProcess>
#include <QtTest>

// Two copies on one database would both poll the bot and both drain the campaign queue. The
// real program is started twice in one private home.
class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void laterStartAsksTheFirstAndEnds_data();
    void laterStartAsksTheFirstAndEnds();
    void lockOfAnEndedCopyIsTakenOver();

private:
    // The first copy, kept running; its log is gathered as it comes.
    struct Running
    {
        // Destroying a QProcess kills its child, so a check that fails and returns early leaves no
        // copy running. The tests declare this after the environment, so the child ends before its
        // home goes.
        QProcess process;
        QString log;
    };
    static void startFirst(const TestEnvironment &env, Running *first);
    static void stop(Running *first);
};

namespace {

QString program()
{
    return QStringLiteral(KORVANE_BINARY_DIR "/appKorvane");
}

// Just the fixed start of the line, since the number of milliseconds differs from run to run.
const QString kFirstFrame = QStringLiteral("[main] First frame startupMs=");

} // namespace

void TestSingleInstance::initTestCase()
{
    applyKorvaneApplicationNames();
}

void TestSingleInstance::startFirst(const TestEnvironment &env, Running *first)
{
    first->process.setEnvironment(env.processEnvironment());
    first->process.setWorkingDirectory(env.root());
    // The lambda keeps the raw pointer, so the Running object must stay where it is while the
    // child lives. The log grows when the event loop runs, which the QTRY macros see to.
    QObject::connect(&first->process, &QProcess::readyReadStandardError, &first->process,
                     [first] { first->log += QString::fromUtf8(first->process.readAllStandardError()); });
    first->process.start(program(), {});
}

void TestSingleInstance::stop(Running *first)
{
    // A kill gives the program no chance to tidy up, which is what leaves the lock file behind for
    // the takeover test. Waiting afterwards makes sure the process is gone before another copy
    // starts.
    first->process.kill();
    first->process.waitForFinished();
}

void TestSingleInstance::laterStartAsksTheFirstAndEnds_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("secondSays");
    QTest::addColumn<QString>("firstSays");
    QTest::newRow("start from the icon") << QStringList()
                                         << "[main] Velmora is already running; asked it to show its window"
                                         << "[main] Another start asked to show the window";
    // This second-copy text is also the beginning of the one in the row above, so what the first
    // copy logs is what tells the two cases apart.
    QTest::newRow("autorun start stays hidden") << QStringList{"--start-hidden"} << "[main] Velmora is already running"
                                                << "[main] Another start was turned away";
}

void TestSingleInstance::laterStartAsksTheFirstAndEnds()
{
    QFETCH(QStringList, args);
    QFETCH(QString, secondSays);
    QFETCH(QString, firstSays);
    TestEnvironment env;
    Running first;
    startFirst(env, &first);
    // The first frame shows that the first copy is fully up; starting the second sooner would let
    // the two race for the lock.
    QTRY_VERIFY_WITH_TIMEOUT(first.log.contains(kFirstFrame), 60000);

    QProcess second;
    second.setEnvironment(env.processEnvironment());
    second.setWorkingDirectory(env.root());
    second.start(program(), args);
    QVERIFY(second.waitForFinished(60000));
    const QString secondLog = QString::fromUtf8(second.readAllStandardError());
    QCOMPARE(second.exitCode(), 0);
    QVERIFY2(secondLog.contains(secondSays), qPrintable(secondLog));
    // It ended before it read its preferences or opened the database.
    QVERIFY2(!secondLog.contains(QStringLiteral("[main] Startup preferences:")), qPrintable(secondLog));
    QVERIFY(!secondLog.contains(kFirstFrame));
    QTRY_VERIFY_WITH_TIMEOUT(first.log.contains(firstSays), 30000);
    if (args.isEmpty())
        QVERIFY(!first.log.contains(QStringLiteral("[main] Another start was turned away")));
    QCOMPARE(first.process.state(), QProcess::Running);
    stop(&first);
}

// A copy that was killed leaves its lock file; the next start sees that its process has ended.
void TestSingleInstance::lockOfAnEndedCopyIsTakenOver()
{
    TestEnvironment env;
    {
        Running killed;
        startFirst(env, &killed);
        QTRY_VERIFY_WITH_TIMEOUT(killed.log.contains(kFirstFrame), 60000);
        stop(&killed);
    }
    // Without the leftover file the rest of the test would pass as a plain first start and prove
    // nothing.
    QVERIFY(QFile::exists(env.appDataDir() + QStringLiteral("/Korvane.lock")));
    Running next;
    startFirst(env, &next);
    QTRY_VERIFY_WITH_TIMEOUT(next.log.contains(kFirstFrame), 60000);
    QVERIFY(!next.log.contains(QStringLiteral("already running")));
    stop(&next);
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
