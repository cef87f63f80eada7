#include "support/testenvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

// The database's place in the start of the real program, run as a child process.
class TestDatabaseStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startCreatesDatabaseAndPublishesIt();
    void databaseThatCannotOpenEndsTheProgram_data();
    void databaseThatCannotOpenEndsTheProgram();

private:
    struct Run
    {
        int exitCode = -1000;
        QString errors;
    };
    static Run run(const TestEnvironment &env, const QStringList &extraEnv = {});
};

void TestDatabaseStartup::initTestCase()
{
    applyKorvaneApplicationNames();
}

TestDatabaseStartup::Run TestDatabaseStartup::run(const TestEnvironment &env, const QStringList &extraEnv)
{
    QProcess process;
    process.setEnvironment(env.processEnvironment() + extraEnv);
    process.setWorkingDirectory(env.root());
    process.start(QStringLiteral(KORVANE_APP_PATH), {});
    Run result;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitCode();
    result.errors = QString::fromUtf8(process.readAllStandardError());
    return result;
}

void TestDatabaseStartup::startCreatesDatabaseAndPublishesIt()
{
    TestEnvironment env;
    // A window document that ends the program as soon as the event loop runs.
    const QString document = env.root() + QStringLiteral("/quit.qml");
    QFile file(document);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("import QtQuick\nItem { Timer { interval: 0; running: true; onTriggered: Qt.exit(0) } }\n");
    file.close();
    const Run r = run(env, {QStringLiteral("KORVANE_QML_DOCUMENT=") + document});
    QVERIFY2(r.exitCode == 0, qPrintable(r.errors));
    QVERIFY2(r.errors.contains(QStringLiteral("[main] ✅ DB registered as QML singleton")), qPrintable(r.errors));
    const QString database = QDir(env.appDataDir()).filePath(QStringLiteral("nodrel.db"));
    QVERIFY(QFile::exists(database));
    QCOMPARE(QFileInfo(database).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
             QFileDevice::Permissions());
    QVERIFY(!QFile::exists(env.root() + QStringLiteral("/nodrel.db")));
}

void TestDatabaseStartup::databaseThatCannotOpenEndsTheProgram_data()
{
    // The log names the reason, not only the failure.
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("fatal");
    QTest::addColumn<QString>("reason");
    QTest::newRow("data folder is a file")
        << "folder"
        << QStringLiteral(
               "[main] FATAL: Database init failed: مسیر اختصاصی ذخیره‌سازی دیتابیس قابل ایجاد نیست.")
        << QStringLiteral(
               "[main] Database: مسیر اختصاصی ذخیره‌سازی دیتابیس قابل ایجاد نیست.");
    QTest::newRow("database is not sqlite")
        << "garbage"
        << QStringLiteral(
               "[main] FATAL: Database init failed: بازیابی امن فایل‌های باقیمانده از عملیات قبلی انجام نشد؛ فایل‌های بازیابی را حذف نکنید.")
        << QStringLiteral("file is not a database");
}

void TestDatabaseStartup::databaseThatCannotOpenEndsTheProgram()
{
    QFETCH(QString, damage);
    QFETCH(QString, fatal);
    QFETCH(QString, reason);
    TestEnvironment env;
    QByteArray kept;
    const QString database = QDir(env.appDataDir()).filePath(QStringLiteral("nodrel.db"));
    if (damage == QLatin1String("folder")) {
        QFile blocker(env.dataHome() + QStringLiteral("/Korvane"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
    } else {
        QVERIFY(QDir().mkpath(env.appDataDir()));
        QFile file(database);
        QVERIFY(file.open(QIODevice::WriteOnly));
        kept = QByteArray(4096, 'x');
        file.write(kept);
        file.close();
    }
    const Run r = run(env);
    QCOMPARE(r.exitCode, 255); // -1 as a process exit status
    QVERIFY2(r.errors.contains(fatal), qPrintable(r.errors));
    QVERIFY2(r.errors.contains(reason), qPrintable(r.errors));
    if (!kept.isEmpty()) {
        // The file the program could not trust is left as it was.
        QFile file(database);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), kept);
    }
}

QTEST_GUILESS_MAIN(TestDatabaseStartup)
#include "tst_databasestartup.moc"
