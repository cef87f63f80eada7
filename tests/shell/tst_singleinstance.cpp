#include "support/startuprun.h"
#include "support/testenvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QSysInfo>
#include <QtTest>
#include <cerrno>
#include <csignal>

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
    void lockOfAnotherMachineIsTakenOver();
    void staleLockOfThisMachinesNameIsTakenOver_data();
    void staleLockOfThisMachinesNameIsTakenOver();
    void copyThatDoesNotAnswerIsNamed();
    void lockThatCannotBeTakenStopsTheStart_data();
    void lockThatCannotBeTakenStopsTheStart();

private:
    // The first copy, kept running; its log is gathered as it comes.
    struct Running
    {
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
    QObject::connect(&first->process, &QProcess::readyReadStandardError, &first->process,
                     [first] { first->log += QString::fromUtf8(first->process.readAllStandardError()); });
    first->process.start(program(), {});
}

void TestSingleInstance::stop(Running *first)
{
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
    QVERIFY(QFile::exists(env.appDataDir() + QStringLiteral("/Korvane.lock")));
    Running next;
    startFirst(env, &next);
    QTRY_VERIFY_WITH_TIMEOUT(next.log.contains(kFirstFrame), 60000);
    QVERIFY(!next.log.contains(QStringLiteral("already running")));
    stop(&next);
}

// A home moved to a new computer, or restored from a backup made while the program ran, brings
// a lock that names another machine: no process here holds it, so the start goes on and the
// lock becomes this copy's.
void TestSingleInstance::lockOfAnotherMachineIsTakenOver()
{
    TestEnvironment env;
    QVERIFY(QDir().mkpath(env.appDataDir()));
    const QString lock = env.appDataDir() + QStringLiteral("/Korvane.lock");
    QVERIFY(!env.writeFile(QDir(env.root()).relativeFilePath(lock), "4242\nappKorvane\nthe-old-computer\n").isEmpty());

    const StartupRun start = runStartup(env, startupProbePath());
    QVERIFY2(start.exitCode == 0, qPrintable(start.errors));
    QVERIFY2(!start.facts.isEmpty(), qPrintable(start.errors));
    QVERIFY(start.facts.value("windowVisible").toBool());
    QVERIFY(start.dialogs.isEmpty());
    QVERIFY2(!start.errors.contains(QStringLiteral("already running")), qPrintable(start.errors));
    QVERIFY2(start.errors.contains(QStringLiteral("names another machine; it is stale and taken over")),
             qPrintable(start.errors));
    // The copy held the lock as its own and gave it up as it ended.
    QVERIFY(!QFile::exists(lock));
}

void TestSingleInstance::staleLockOfThisMachinesNameIsTakenOver_data()
{
    QTest::addColumn<bool>("liveProcess");
    QTest::addColumn<bool>("thisMachine");
    QTest::addColumn<bool>("thisBoot");
    QTest::addColumn<bool>("finalLineBreak");
    QTest::newRow("process ended") << false << true << true << true;
    QTest::newRow("process ended, machine id of another machine") << false << false << true << true;
    QTest::newRow("process ended, another machine and boot") << false << false << false << true;
    QTest::newRow("process ended, another machine, no final line break") << false << false << true << false;
    QTest::newRow("a live process, machine id of another machine") << true << false << true << true;
    QTest::newRow("a live process, written before this machine last started") << true << true << false << true;
}

// A lock of this machine's name that no process of this boot holds: left by a crash before a
// reboot, brought back with a backup of the home, or written by another machine of the same name
// (a cloned or reinstalled system). No copy runs, so the start goes on and takes the lock over;
// a live copy's lock stays refused (copyThatDoesNotAnswerIsNamed, laterStartAsksTheFirstAndEnds).
void TestSingleInstance::staleLockOfThisMachinesNameIsTakenOver()
{
    QFETCH(bool, liveProcess);
    QFETCH(bool, thisMachine);
    QFETCH(bool, thisBoot);
    QFETCH(bool, finalLineBreak);
    qint64 pid = QCoreApplication::applicationPid();
    if (!liveProcess) {
        for (pid = 4242; ::kill(pid_t(pid), 0) == 0 || errno != ESRCH; ++pid) {
        }
    }
    const QByteArray machineId = thisMachine ? QSysInfo::machineUniqueId() : QByteArray(32, 'a');
    const QByteArray bootId = thisBoot ? QSysInfo::bootUniqueId() : QByteArray("00000000-1111-2222-3333-444444444444");
    QByteArray lockText = QByteArray::number(pid) + "\nappKorvane\n" + QSysInfo::machineHostName().toUtf8() + "\n" +
                          machineId + "\n" + bootId;
    if (finalLineBreak)
        lockText += '\n';
    TestEnvironment env;
    QVERIFY(QDir().mkpath(env.appDataDir()));
    const QString lock = env.appDataDir() + QStringLiteral("/Korvane.lock");
    QVERIFY(!env.writeFile(QDir(env.root()).relativeFilePath(lock), lockText).isEmpty());

    const StartupRun start = runStartup(env, startupProbePath());
    QVERIFY2(start.exitCode == 0, qPrintable(start.errors));
    QVERIFY2(start.dialogs.isEmpty(), qPrintable(start.errors));
    QVERIFY(start.facts.value("windowVisible").toBool());
    // QLockFile takes over a lock of this machine and an earlier boot, or of a process that has
    // ended, by itself; one that another machine of this name wrote it never does.
    if (!thisMachine)
        QVERIFY2(start.errors.contains(QStringLiteral("was written by another machine of this name; it is stale and "
                                                      "taken over")),
                 qPrintable(start.errors));
    QVERIFY(!QFile::exists(lock));
}

// A copy of this machine that holds the lock but does not answer (here: stopped) is not taken
// over, and the later start does not end silently either: it names the process in a window.
void TestSingleInstance::copyThatDoesNotAnswerIsNamed()
{
    TestEnvironment env;
    Running first;
    startFirst(env, &first);
    QTRY_VERIFY_WITH_TIMEOUT(first.log.contains(kFirstFrame), 60000);
    const qint64 pid = first.process.processId();
    QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);

    const StartupRun second = runStartup(env, startupProbePath());
    ::kill(pid_t(pid), SIGCONT);
    QCOMPARE(second.exitCode, 255); // -1 as a process exit status
    QVERIFY(second.facts.isEmpty());
    QVERIFY2(!second.errors.contains(QStringLiteral("[main] Startup preferences:")), qPrintable(second.errors));
    QCOMPARE(second.dialogs.size(), 1);
    const QJsonObject dialog = second.dialogs.first();
    QCOMPARE(dialog.value("name").toString(), QStringLiteral("startupFailure"));
    QCOMPARE(
        dialog.value("text").toString(),
        QStringLiteral(
            "Velmora اجرا نشد: نسخه دیگری از برنامه در حال اجراست، ولی پاسخ نمی‌دهد."));
    QVERIFY2(dialog.value("informativeText").toString().contains(QString::number(pid)),
             qPrintable(dialog.value("informativeText").toString()));
    QCOMPARE(first.process.state(), QProcess::Running);
    stop(&first);
}

void TestSingleInstance::lockThatCannotBeTakenStopsTheStart_data()
{
    QTest::addColumn<QString>("blocker");
    QTest::addColumn<QString>("reason");
    QTest::newRow("data folder is a file")
        << "folder" << QStringLiteral("پوشه داده‌های برنامه ساخته نمی‌شود.");
    QTest::newRow("lock is a folder")
        << "lockFolder" << QStringLiteral("به جای فایل قفل، پوشه‌ای با همین نام هست.");
    // Left by a copy that ended while it wrote it, or by something else: it names no process,
    // so nothing tells whether a copy still runs.
    QTest::newRow("lock names no process")
        << "garbage" << QStringLiteral("فایل قفل هست، ولی خوانده نمی‌شود؛");
}

// Without the lock a second copy could start beside this one and both would write the one
// database: the start stops with a window that says why and where, also for ever after, and
// never silently.
void TestSingleInstance::lockThatCannotBeTakenStopsTheStart()
{
    QFETCH(QString, blocker);
    QFETCH(QString, reason);
    TestEnvironment env;
    const QString lock = env.appDataDir() + QStringLiteral("/Korvane.lock");
    if (blocker == QLatin1String("folder")) {
        // A file where the data folder (or the folder above it) belongs.
        QVERIFY(QDir().mkpath(env.dataHome()));
        QFile file(env.dataHome() + QStringLiteral("/Korvane"));
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (blocker == QLatin1String("lockFolder")) {
        QVERIFY(QDir().mkpath(lock));
    } else {
        QVERIFY(QDir().mkpath(env.appDataDir()));
        QFile file(lock);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray bytes;
        for (int i = 0; i < 64; ++i)
            bytes.append(char((i * 97 + 13) % 256));
        file.write(bytes);
    }

    const StartupRun start = runStartup(env, startupProbePath());
    QCOMPARE(start.exitCode, 255); // -1 as a process exit status
    QVERIFY2(!start.errors.contains(QStringLiteral("already running")), qPrintable(start.errors));
    QVERIFY2(!start.errors.contains(QStringLiteral("[main] Startup preferences:")), qPrintable(start.errors));
    // No window of the program came up.
    QVERIFY(start.facts.isEmpty());
    const QList<QJsonObject> &dialogs = start.dialogs;
    QCOMPARE(dialogs.size(), 1);
    QCOMPARE(dialogs.first().value("name").toString(), QStringLiteral("startupFailure"));
    QCOMPARE(dialogs.first().value("text").toString(), QStringLiteral("Velmora اجرا نشد: فایل قفل برنامه گرفته نشد."));
    const QString details = dialogs.first().value("informativeText").toString();
    QVERIFY2(details.contains(QStringLiteral("علت: ") + reason), qPrintable(details));
    // The path reads left to right inside the right-to-left text, and in the program's font.
    QVERIFY2(details.contains(QStringLiteral("مسیر: \u2066") + QFileInfo(lock).absoluteFilePath() + QChar(0x2069)),
             qPrintable(details));
    QCOMPARE(dialogs.first().value("fontFamily").toString(), QStringLiteral("Vazirmatn"));
    // Nothing was opened or made.
    QVERIFY(!QFile::exists(env.appDataDir() + QStringLiteral("/nodrel.db")));
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
