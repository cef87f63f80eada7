#include "support/startuprun.h"
#include "support/testenvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPasswordDigestor>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>
#include <sys/stat.h>

// Runs the real start-up sequence as a child process in a private home folder.
class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void buildsTheWindow();
    void firstFrameIsTheLoginAlone_data();
    void firstFrameIsTheLoginAlone();
    void startHiddenWithoutTrayOpensNormally();
    void darkModeSwitchesAndPersists();
    void signInAtTheFirstSightOfTheLogin_data();
    void signInAtTheFirstSightOfTheLogin();
    void timeScaleFromTheEnvironment_data();
    void timeScaleFromTheEnvironment();
    void noRootObjectEndsWithMinusOne();
    void schemaFailureEndsWithMinusOne_data();
    void schemaFailureEndsWithMinusOne();
    void unreadableSettingsFileIsKeptAside_data();
    void unreadableSettingsFileIsKeptAside();
    void storedValuesAreBounded();
    void settingsTheOperatorCanPutRightStopTheStart_data();
    void settingsTheOperatorCanPutRightStopTheStart();
    void unreadableProtectedValuesAreNamed_data();
    void unreadableProtectedValuesAreNamed();
    void logCutByAnUncleanEndIsKeptAndNamed_data();
    void logCutByAnUncleanEndIsKeptAndNamed();
    void wholeAuditOnlyAfterAnUncleanEndOrAWeek_data();
    void wholeAuditOnlyAfterAnUncleanEndOrAWeek();

private:
    using Run = StartupRun;
    static Run run(const TestEnvironment &env, const QString &program, const QStringList &args = {},
                   const QStringList &extraEnv = {})
    {
        return runStartup(env, program, args, extraEnv);
    }
};

static QString probe()
{
    return QCoreApplication::applicationDirPath() + "/startup_probe";
}

void TestStartup::buildsTheWindow()
{
    TestEnvironment env;
    const Run r = run(env, probe());
    QVERIFY2(r.exitCode == 0, qPrintable(r.summary()));
    QCOMPARE(r.facts.value("layoutDirection").toString(), QStringLiteral("rtl"));
    QCOMPARE(r.facts.value("style").toString(), QStringLiteral("Material"));
    QCOMPARE(r.facts.value("locale").toString(), QStringLiteral("fa_IR"));
    QCOMPARE(r.facts.value("organization").toString(), QStringLiteral("Korvane"));
    QCOMPARE(r.facts.value("application").toString(), QStringLiteral("Korvane"));
    QCOMPARE(r.facts.value("displayName").toString(), QStringLiteral("Velmora"));
    QCOMPARE(r.facts.value("version").toString(), QStringLiteral("1.0.4"));
    QCOMPARE(r.facts.value("fontFamilies").toArray(), (QJsonArray{"Vazirmatn", "Tahoma", "Segoe UI"}));
    QCOMPARE(r.facts.value("fontPointSize").toInt(), 10);
    // A control that has no window to take its font from (a dialog's standard buttons and its
    // title while they are made) is written in the program's face too.
    QCOMPARE(r.facts.value("detachedFaces").toArray(), (QJsonArray{"Vazirmatn", "Vazirmatn"}));
    // The brand mark's small copies are the window's icon.
    QCOMPARE(r.facts.value("windowIconSides").toArray(), (QJsonArray{64, 256}));
    QVERIFY(r.facts.value("windowVisible").toBool());
    // The phone-number library (with the libraries behind it, megabytes of memory) waits for the
    // first number read.
    QVERIFY(!r.facts.value("phoneLibraryLoaded").toBool(true));
    // Offscreen there is no notification area: closing the window quits.
    QVERIFY(!r.facts.value("backgroundTrayEnabled").toBool());
    QCOMPARE(r.facts.value("singletons").toArray(), (QJsonArray{true, true, true, true, true, true, true}));
    QCOMPARE(r.facts.value("contextProperties").toArray(), (QJsonArray{false, false, false, false, false}));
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
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "startup-campaigns");
        db.setDatabaseName(env.dataHome() + "/Korvane/Korvane/nodrel.db");
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name IN "
                       "('campaigns','campaign_queue','campaign_audit','delivery_attempts')"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 4);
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

void TestStartup::firstFrameIsTheLoginAlone_data()
{
    QTest::addColumn<QStringList>("settings"); // key=value lines written before the start
    QTest::addColumn<bool>("earlierStart");
    QTest::newRow("first start") << QStringList() << false;
    QTest::newRow("later start") << QStringList() << true;
    // The campaign page builds at once when it is shown: not before the operator is in.
    QTest::newRow("remembered campaign page") << QStringList{"Korvane/currentTab=14"} << true;
    QTest::newRow("dark palette, compact sidebar")
        << QStringList{"Korvane/Appearance/darkMode=true", "Korvane/compactSidebar=true"} << true;
}

// The window's first frame draws the sign-in form and nothing of the shell, the toolbar or the
// window's other parts; the services behind the login and those parts are made after it, and
// the image formats its pictures are not in are not loaded for it.
void TestStartup::firstFrameIsTheLoginAlone()
{
    QFETCH(QStringList, settings);
    QFETCH(bool, earlierStart);
    TestEnvironment env;
    if (earlierStart) {
        const Run earlier = run(env, probe());
        QVERIFY2(earlier.exitCode == 0, qPrintable(earlier.errors));
    }
    {
        QSettings stored(env.settingsFile(), QSettings::IniFormat);
        for (const QString &line : settings)
            stored.setValue(line.section(u'=', 0, 0), line.section(u'=', 1));
    }
    const Run r = run(env, probe());
    QVERIFY2(r.exitCode == 0, qPrintable(r.summary()));
    const QJsonObject frame = r.facts.value("firstFrame").toObject();
    QCOMPARE(frame.value("login").toArray(),
             (QJsonArray{"authOverlay", "loginCard", "usernameField", "passwordField", "loginButton"}));
    QCOMPARE(frame.value("made").toArray(), QJsonArray());
    // The faces the first frame writes in are those the start-up matched before the document,
    // none more and none in vain.
    QCOMPARE(frame.value("faces").toArray(), r.facts.value("loginFaces").toArray());
    // Its pictures are read by their own formats' readers: no other image format plugin (and no
    // library behind one) is loaded for them.
    for (const QJsonValue &plugin : frame.value("imagePlugins").toArray())
        QVERIFY2(plugin.toString() == QLatin1String("libqsvg.so"), qPrintable(plugin.toString()));
    // The services were made after the window's document, and the window's parts with them.
    const qsizetype loaded = r.errors.indexOf("[main] QML engine load finished");
    const qsizetype services = r.errors.indexOf("[main] Services ready");
    QVERIFY2(loaded >= 0 && services > loaded, qPrintable(r.summary()));
    QVERIFY(r.errors.indexOf("[main] AccountManager initialized") > loaded);
    QCOMPARE(r.facts.value("campaignsStatus").toString(), QStringLiteral("آماده"));
}

void TestStartup::startHiddenWithoutTrayOpensNormally()
{
    TestEnvironment env;
    QSettings settings(env.settingsFile(), QSettings::IniFormat);
    settings.setValue("BackgroundExecution/startHidden", true);
    settings.sync();
    QDir().mkpath(env.configHome() + "/autostart");
    QFile entry(env.configHome() + "/autostart/Velmora.desktop");
    QVERIFY(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nExec=\"/x/appKorvane\" --start-hidden\n");
    entry.close();
    const Run r = run(env, probe(), {"--start-hidden"});
    QVERIFY2(r.exitCode == 0, qPrintable(r.summary()));
    QVERIFY(r.errors.contains("autoStart=true startHidden=true"));
    QVERIFY(r.facts.value("windowVisible").toBool());
}

void TestStartup::darkModeSwitchesAndPersists()
{
    TestEnvironment env;
    Run r = run(env, probe(), {}, {"KORVANE_PROBE_ACTION=dark"});
    QVERIFY2(r.exitCode == 0, qPrintable(r.summary()));
    QVERIFY(r.facts.value("darkMode").toBool());
    QCOMPARE(r.facts.value("windowColor").toString(), QStringLiteral("#171f2e"));
    QSettings settings(env.settingsFile(), QSettings::IniFormat);
    QCOMPARE(settings.value("Korvane/Appearance/darkMode").toBool(), true);

    r = run(env, probe());
    QVERIFY(r.facts.value("darkMode").toBool());
    QCOMPARE(r.facts.value("windowColor").toString(), QStringLiteral("#171f2e"));
}

// The first start derives the initial password beside the making of the window: a sign-in typed
// as soon as the login shows is judged as ever, and the next start finds the password stored.
void TestStartup::signInAtTheFirstSightOfTheLogin_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("initial password") << "admin" << QStringLiteral(KORVANE_INITIAL_PASSWORD) << true;
    QTest::newRow("wrong password") << "admin" << QStringLiteral(KORVANE_INITIAL_PASSWORD "x") << false;
    QTest::newRow("other name") << "operator" << QStringLiteral(KORVANE_INITIAL_PASSWORD) << false;
}

void TestStartup::signInAtTheFirstSightOfTheLogin()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, accepted);
    TestEnvironment env;
    const QStringList action = {"KORVANE_PROBE_ACTION=signin", "KORVANE_PROBE_USER=" + user,
                                "KORVANE_PROBE_PASSWORD=" + password};
    Run r = run(env, probe(), {}, action);
    QVERIFY2(r.exitCode == 0, qPrintable(r.summary()));
    QCOMPARE(r.facts.value("signedIn").toBool(), accepted);
    QVERIFY(r.facts.value("mustChangePassword").toBool());
    QCOMPARE(r.facts.value("lastError").toString().isEmpty(), accepted);
    if (accepted) {
        // The program derives at its full rounds: the stored hash is what another implementation
        // of PBKDF2-HMAC-SHA256 makes of the initial password at 310,000 rounds.
        QSettings stored(env.settingsFile(), QSettings::IniFormat);
        const QByteArray salt = QByteArray::fromBase64(stored.value("Security/LocalAccount/salt").toByteArray());
        QCOMPARE(
            stored.value("Security/LocalAccount/passwordHash").toByteArray(),
            QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, KORVANE_INITIAL_PASSWORD, salt, 310000, 32)
                .toBase64());
    }

    r = run(env, probe(), {},
            {"KORVANE_PROBE_ACTION=signin", "KORVANE_PROBE_USER=admin",
             "KORVANE_PROBE_PASSWORD=" + QStringLiteral(KORVANE_INITIAL_PASSWORD)});
    QVERIFY2(r.exitCode == 0, qPrintable(r.summary()));
    QVERIFY(r.facts.value("signedIn").toBool());
    QVERIFY2(!r.errors.contains("hash or salt is missing"), qPrintable(r.summary()));
    // The pages' Persian in monospace texts is drawn joined, in the program's font, where the
    // monospace family is not installed.
    if (!r.facts.value("monospaceInstalled").toBool())
        QVERIFY2(r.facts.value("monospaceFaces").toVariant().toStringList().contains("Vazirmatn", Qt::CaseInsensitive),
                 qPrintable(r.summary()));
}

void TestStartup::timeScaleFromTheEnvironment_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<double>("factor");
    QTest::addColumn<bool>("taken"); // and logged

    QTest::newRow("a tenth") << "0.1" << 0.1 << true;
    QTest::newRow("one") << "1" << 1.0 << true;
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
    QVERIFY2(r.exitCode == 0, qPrintable(r.summary()));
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
    const Run r = run(env, QStringLiteral(KORVANE_BINARY_DIR "/appKorvane"), {}, {"KORVANE_QML_DOCUMENT=" + broken});
    QCOMPARE(r.exitCode, 255); // -1 as a process exit status
    QVERIFY(r.errors.contains("[main] No root objects"));
}

void TestStartup::schemaFailureEndsWithMinusOne_data()
{
    QTest::addColumn<QString>("fixture"); // run on the file before the start
    QTest::addColumn<QString>("logged");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QStringList>("extraEnv");
    const QStringList signIn{"KORVANE_PROBE_ACTION=signin", "KORVANE_PROBE_USER=admin",
                             "KORVANE_PROBE_PASSWORD=" + QStringLiteral(KORVANE_INITIAL_PASSWORD)};
    // personal_contact_cache as a view: the core schema opens the file, the account schema
    // cannot index it.
    const QString accounts = "CREATE VIEW personal_contact_cache AS SELECT 1 AS account_id, '' AS phone";
    const QString accountLog = "[main] Account registry initialization failed";
    const QString accountReason =
        QStringLiteral("علت: ساختار حساب‌ها در دیتابیس آماده نشد: ");
    // The shop's profile as a view: its first row cannot be written.
    const QString shop = "CREATE VIEW shop_store_profile AS SELECT 1 AS id";
    const QString shopLog = "[main] FATAL: Database init failed:";
    const QString shopReason =
        QStringLiteral("علت: راه‌اندازی ساختار فروشگاه ناموفق بود: ");
    QTest::newRow("accounts, after the first frame") << accounts << accountLog << accountReason << QStringList();
    // The sign-in waits for the services, whose failure ends the start as it would without it.
    QTest::newRow("accounts, sign-in typed at once") << accounts << accountLog << accountReason << signIn;
    QTest::newRow("shop, after the first frame") << shop << shopLog << shopReason << QStringList();
    QTest::newRow("shop, sign-in typed at once") << shop << shopLog << shopReason << signIn;
}

// A schema made after the login's first frame that cannot be made ends the start with its
// failure window in place of the login, and the file as it was.
void TestStartup::schemaFailureEndsWithMinusOne()
{
    QFETCH(QString, fixture);
    QFETCH(QString, logged);
    QFETCH(QString, reason);
    QFETCH(QStringList, extraEnv);
    TestEnvironment env;
    const QString folder = env.dataHome() + "/Korvane/Korvane";
    QVERIFY(QDir().mkpath(folder));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "startup-fixture");
        db.setDatabaseName(folder + "/nodrel.db");
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(fixture));
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase("startup-fixture");
    const Run r = run(env, probe(), {}, extraEnv);
    QCOMPARE(r.exitCode, 255);
    QVERIFY2(r.errors.contains(logged), qPrintable(r.summary()));
    QVERIFY(!r.errors.contains("[main] Services ready"));
    // The operator sees why, with the file, instead of a start that shows nothing; the failure
    // window takes the place of the login, which nobody can use any more.
    QCOMPARE(r.dialogs.size(), 1);
    QCOMPARE(r.dialogs.first().value("name").toString(), QStringLiteral("startupFailure"));
    QVERIFY(!r.dialogs.first().value("mainWindowShown").toBool());
    const QString details = r.dialogs.first().value("informativeText").toString();
    QVERIFY2(details.contains(reason), qPrintable(details));
    QVERIFY2(details.contains(folder + "/nodrel.db"), qPrintable(details));
}

void TestStartup::unreadableSettingsFileIsKeptAside_data()
{
    QTest::addColumn<QByteArray>("content");
    QByteArray random(64 * 1024, Qt::Uninitialized);
    for (char &byte : random)
        byte = char(QRandomGenerator::global()->bounded(256));
    QTest::newRow("64 KiB of random bytes") << random;
    QTest::newRow("text that is no settings") << QByteArray("this is not\na settings file\n");
    QTest::newRow("a NUL inside") << QByteArray("[Security]\nLocalAccount\\salt=ab") + '\0' + QByteArray("cd\n");
}

// A settings file that is no settings file is moved aside untouched, the operator is told where
// it went, and the start goes on with a new file: the login works again.
void TestStartup::unreadableSettingsFileIsKeptAside()
{
    QFETCH(QByteArray, content);
    TestEnvironment env;
    QVERIFY(QDir().mkpath(env.configHome() + "/Korvane"));
    QVERIFY(!env.writeFile(QStringLiteral("config/Korvane/Korvane.conf"), content).isEmpty());
    const Run r = run(env, probe());
    QVERIFY2(r.exitCode == 0, qPrintable(r.summary()));
    QCOMPARE(r.dialogs.size(), 1);
    const QJsonObject notice = r.dialogs.first();
    QCOMPARE(notice.value("name").toString(), QStringLiteral("startupNotice"));
    QVERIFY(notice.value("rightToLeft").toBool());
    QCOMPARE(notice.value("text").toString(), QStringLiteral("فایل تنظیمات برنامه خوانده نشد و کنار گذاشته شد."));
    const QStringList aside =
        QDir(env.configHome() + "/Korvane").entryList({QStringLiteral("Korvane.conf.unreadable-*")}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    QVERIFY2(notice.value("informativeText").toString().contains(aside.first()),
             qPrintable(notice.value("informativeText").toString()));
    QFile kept(env.configHome() + "/Korvane/" + aside.first());
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), content);
    // The new file is the program's own, and holds a login the operator can use.
    QSettings settings(env.settingsFile(), QSettings::IniFormat);
    QCOMPARE(settings.value("Security/LocalAccount/passwordScheme").toString(), QStringLiteral("pbkdf2-sha256-v1"));
    QVERIFY(!r.errors.contains("could not be written"));
    QVERIFY(r.facts.value("windowVisible").toBool());
}

// Values the program never writes are dropped at the start, so that their defaults apply.
void TestStartup::storedValuesAreBounded()
{
    TestEnvironment env;
    {
        QSettings settings(env.settingsFile(), QSettings::IniFormat);
        settings.setValue("BackgroundExecution/startHidden", 2);
        settings.setValue("BackgroundExecution/minimizeToTrayOnClose", "sometimes");
        settings.setValue("Korvane/windowWidth", 999999999);
        settings.setValue("Korvane/windowHeight", -5);
        settings.setValue("Korvane/currentTab", "x");
        settings.sync();
    }
    const Run r = run(env, probe());
    QVERIFY2(r.exitCode == 0, qPrintable(r.summary()));
    QVERIFY(r.dialogs.isEmpty());
    QVERIFY2(r.errors.contains("[main] Startup preferences: autoStart=false startHidden=false hideOnClose=true"),
             qPrintable(r.summary()));
    QCOMPARE(r.facts.value("windowWidth").toInt(), 1200);
    QCOMPARE(r.facts.value("windowHeight").toInt(), 900);
    QSettings settings(env.settingsFile(), QSettings::IniFormat);
    QVERIFY(!settings.contains("BackgroundExecution/startHidden"));
    QVERIFY(settings.value("Korvane/windowWidth").toInt() < 20000);
}

void TestStartup::settingsTheOperatorCanPutRightStopTheStart_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("reason");
    QTest::newRow("folder in the file's place")
        << "folder"
        << QStringLiteral("به جای فایل تنظیمات، پوشه‌ای با همین نام هست.");
    QTest::newRow("file the user may not read")
        << "mode000" << QStringLiteral("این کاربر اجازه خواندن فایل تنظیمات را ندارد.");
}

// A folder where the settings file belongs, or a settings file of mode 000, is no damaged file:
// the start stops with a window that names the real cause, and leaves it where it is (moved
// aside, the file's login would be lost; gone on with, the login could not be kept).
void TestStartup::settingsTheOperatorCanPutRightStopTheStart()
{
    QFETCH(QString, fixture);
    QFETCH(QString, reason);
    TestEnvironment env;
    const QString settings = env.settingsFile();
    QVERIFY(QDir().mkpath(QFileInfo(settings).absolutePath()));
    if (fixture == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(settings));
    } else {
        QVERIFY(!env.writeFile(QStringLiteral("config/Korvane/Korvane.conf"), "[Korvane]\ndarkMode=true\n").isEmpty());
        QVERIFY(QFile::setPermissions(settings, QFileDevice::Permissions()));
    }
    QVERIFY(handHomeToUnprivilegedUser(env));
    const Run r = runStartupUnprivileged(env, probe());
    QCOMPARE(r.exitCode, 255); // -1 as a process exit status
    QVERIFY(r.facts.isEmpty());
    QCOMPARE(r.dialogs.size(), 1);
    QCOMPARE(r.dialogs.first().value("name").toString(), QStringLiteral("startupFailure"));
    const QString details = r.dialogs.first().value("informativeText").toString();
    QVERIFY2(details.contains(QStringLiteral("علت: ") + reason), qPrintable(details));
    QVERIFY2(details.contains(settings), qPrintable(details));
    QCOMPARE(QFileInfo(settings).isDir(), fixture == QLatin1String("folder"));
    QVERIFY(QFileInfo::exists(settings));
    QVERIFY(QDir(QFileInfo(settings).absolutePath())
                .entryList({QStringLiteral("Korvane.conf.unreadable-*")}, QDir::AllEntries)
                .isEmpty());
}

void TestStartup::unreadableProtectedValuesAreNamed_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::newRow("empty key file") << QByteArray();
    QTest::newRow("key file of 10 bytes") << QByteArray("0123456789");
}

// Values sealed with a key file that is damaged now are named at the start, with the key file,
// and kept as they are.
void TestStartup::unreadableProtectedValuesAreNamed()
{
    QFETCH(QByteArray, key);
    TestEnvironment env;
    Run r = run(env, probe());
    QVERIFY2(r.exitCode == 0, qPrintable(r.summary()));
    const QString database = env.dataHome() + "/Korvane/Korvane/nodrel.db";
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "startup-sealed");
        db.setDatabaseName(database);
        QVERIFY(db.open());
        QSqlQuery q(db);
        // A value in the protected form, sealed with whatever key: none opens with a damaged one.
        QVERIFY(q.prepare("INSERT INTO communication_accounts(name, provider_type, encrypted_credentials, updated_at) "
                          "VALUES('Sales bot', 'rubika_bot_api', ?, '')"));
        q.addBindValue(QString::fromLatin1("dpapi:v1:" + (QByteArray("KVP1") + QByteArray(40, '\x5a')).toBase64()));
        QVERIFY(q.exec());
        q = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase("startup-sealed");
    const QString keyFile = env.writeFile(QStringLiteral("config/Korvane/data-protection.key"), key);
    QVERIFY(!keyFile.isEmpty());

    r = run(env, probe());
    QVERIFY2(r.exitCode == 0, qPrintable(r.summary()));
    QCOMPARE(r.dialogs.size(), 1);
    const QString text = r.dialogs.first().value("informativeText").toString();
    QVERIFY2(text.contains(QStringLiteral("توکن ربات «Sales bot»")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("فایل کلید حفاظت داده خراب است")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("data-protection.key")), qPrintable(text));
    QVERIFY(r.facts.value("windowVisible").toBool());
    // Neither the key nor the value was replaced.
    QFile file(keyFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), key);
}

namespace {

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

int modeOf(const QString &path)
{
    struct stat status
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 0777) : -1;
}

constexpr int kContacts = 300;

// The first column of the statement's first row on a connection of its own; -1 when it fails.
int scalarOn(const QString &database, const QString &sql)
{
    int value = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "startup-scalar");
        db.setDatabaseName(database);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(sql) && q.next())
                value = q.value(0).toInt();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("startup-scalar");
    return value;
}

int contactsIn(const QString &database)
{
    return scalarOn(database, "SELECT COUNT(*) FROM bot_state WHERE key LIKE 'contact_%'");
}

// What a program killed right after its commits leaves behind: the file as it was before them,
// and the log and index holding the commits. Made by writing them in ten transactions on a
// connection that never checkpoints, and copying the three files while it is still open.
struct CrashedFiles
{
    QByteArray database;
    QByteArray log;
    QByteArray index;
    int pageSize = 0;
};

bool crashAfterCommits(const QString &database, CrashedFiles *files)
{
    files->database = bytesOf(database);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "startup-crash");
        db.setDatabaseName(database);
        if (db.open()) {
            QSqlQuery q(db);
            ok = q.exec("PRAGMA wal_autocheckpoint = 0") && q.exec("PRAGMA journal_mode = WAL") && q.next() &&
                 q.value(0).toString() == "wal" && q.exec("PRAGMA page_size") && q.next();
            files->pageSize = ok ? q.value(0).toInt() : 0;
            for (int t = 0; ok && t < 10; ++t) {
                ok = db.transaction();
                q.prepare("INSERT INTO bot_state(key, value) VALUES (?, ?)");
                for (int i = 0; ok && i < kContacts / 10; ++i) {
                    q.addBindValue(QStringLiteral("contact_%1").arg(t * kContacts / 10 + i));
                    // A contact's row, long enough that the ten commits fill many pages.
                    q.addBindValue(QStringLiteral("+98912%1 ").arg(t * 100 + i, 7, 10, QLatin1Char('0')).repeated(40));
                    ok = q.exec();
                }
                ok = ok && db.commit();
            }
            q = QSqlQuery();
            files->log = bytesOf(database + "-wal");
            files->index = bytesOf(database + "-shm");
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("startup-crash");
    return ok && !files->log.isEmpty() && !files->index.isEmpty() && bytesOf(database + "-wal").isEmpty();
}

} // namespace

void TestStartup::logCutByAnUncleanEndIsKeptAndNamed_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("withIndex");
    QTest::addColumn<bool>("dropped");
    QTest::newRow("whole log") << "none" << true << false;
    QTest::newRow("cut inside a frame") << "cutInFrame" << true << true;
    QTest::newRow("cut inside a frame, no index") << "cutInFrame" << false << true;
    QTest::newRow("cut between two frames") << "cutAtFrame" << true << true;
    QTest::newRow("a damaged frame in the middle") << "flip" << true << true;
    QTest::newRow("a damaged frame in the middle, no index") << "flip" << false << true;
}

// The log beside a sound file holds the last commits of a run that was killed. Cut or damaged, the
// replay drops those commits: the start keeps the log and its index aside (the owner's alone) and
// says so in a window with the copy's path; a whole log leaves nothing behind and loses nothing.
void TestStartup::logCutByAnUncleanEndIsKeptAndNamed()
{
    QFETCH(QString, damage);
    QFETCH(bool, withIndex);
    QFETCH(bool, dropped);
    TestEnvironment env;
    Run r = run(env, probe());
    QVERIFY2(r.exitCode == 0, qPrintable(r.summary()));
    const QString folder = env.dataHome() + "/Korvane/Korvane";
    const QString database = folder + "/nodrel.db";
    CrashedFiles crashed;
    QVERIFY(crashAfterCommits(database, &crashed));
    const qint64 frameBytes = 24 + crashed.pageSize;
    const qint64 frames = (crashed.log.size() - 32) / frameBytes;
    QVERIFY2(frames > 20, qPrintable(QString::number(frames)));
    QByteArray log = crashed.log;
    if (damage == "cutInFrame")
        log.truncate(32 + frames / 2 * frameBytes + 700);
    else if (damage == "cutAtFrame")
        log.truncate(32 + frames / 2 * frameBytes);
    else if (damage == "flip")
        log[32 + frames / 3 * frameBytes + 24 + 100] = char(log.at(32 + frames / 3 * frameBytes + 24 + 100) ^ 0x5a);
    QVERIFY(writeBytes(database, crashed.database));
    QVERIFY(writeBytes(database + "-wal", log));
    if (withIndex)
        QVERIFY(writeBytes(database + "-shm", crashed.index));
    else
        QVERIFY(!QFile::exists(database + "-shm") || QFile::remove(database + "-shm"));

    r = run(env, probe());
    QVERIFY2(r.exitCode == 0, qPrintable(r.summary()));
    QVERIFY(r.facts.value("windowVisible").toBool());
    const QStringList kept = QDir(folder).entryList({"nodrel.db.unclean-*"}, QDir::Files, QDir::Name);
    const int contacts = contactsIn(database);
    if (!dropped) {
        QVERIFY2(r.dialogs.isEmpty(), qPrintable(r.summary()));
        QVERIFY2(kept.isEmpty(), qPrintable(kept.join(", ")));
        QCOMPARE(contacts, kContacts);
        return;
    }
    QVERIFY2(contacts < kContacts, qPrintable(QString::number(contacts)));
    QVERIFY2(r.dialogs.size() == 1, qPrintable(r.summary()));
    const QJsonObject dialog = r.dialogs.first();
    QCOMPARE(dialog.value("name").toString(), QStringLiteral("startupNotice"));
    QVERIFY2(dialog.value("text").toString().contains(QStringLiteral(
                 "بخشی از آخرین تغییرات ثبت‌شده در دیتابیس بازیابی نشد")),
             qPrintable(dialog.value("text").toString()));
    // The log's copy, and beside it the index's under the same name.
    QCOMPARE(kept.size(), withIndex ? 2 : 1);
    const QString walCopy = folder + "/" + kept.filter(QRegularExpression("-wal$")).value(0);
    QVERIFY2(walCopy.endsWith("-wal"), qPrintable(kept.join(", ")));
    const QString details = dialog.value("informativeText").toString();
    QVERIFY2(details.contains(QChar(0x2066) + walCopy + QChar(0x2069)), qPrintable(details));
    // The copy is the log as the unclean end left it, and no other user may read it.
    QCOMPARE(bytesOf(walCopy), log);
    QCOMPARE(modeOf(walCopy), 0600);
    if (withIndex) {
        const QString indexCopy = walCopy.chopped(4) + "-shm";
        QCOMPARE(bytesOf(indexCopy), crashed.index);
        QCOMPARE(modeOf(indexCopy), 0600);
    }
}

void TestStartup::wholeAuditOnlyAfterAnUncleanEndOrAWeek_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("whole");
    QTest::newRow("after a clean end") << "clean" << false;
    QTest::newRow("after the program was killed") << "killed" << true;
    QTest::newRow("a week after the last whole audit") << "week" << true;
}

// The whole audit reads every row of every table (a minute for a large file): an ordinary start
// runs SQLite's quick check alone, and the whole audit runs after an unclean end and once a week.
void TestStartup::wholeAuditOnlyAfterAnUncleanEndOrAWeek()
{
    QFETCH(QString, before);
    QFETCH(bool, whole);
    TestEnvironment env;
    const QString program = QStringLiteral(KORVANE_BINARY_DIR "/appKorvane");
    const auto start = [&env, &program](QProcess &process, QString &log) {
        process.setEnvironment(env.processEnvironment());
        process.setWorkingDirectory(env.root());
        QObject::connect(&process, &QProcess::readyReadStandardError, &process,
                         [&process, &log] { log += QString::fromUtf8(process.readAllStandardError()); });
        process.start(program, {});
    };
    const QString done = QStringLiteral("[main] Database integrity audit complete healthy=");
    const QString quickDone = QStringLiteral("[main] Database quick check complete healthy=");
    // The first start on a new file.
    const Run first = run(env, probe());
    QVERIFY2(first.exitCode == 0, qPrintable(first.errors));
    if (before == "killed") {
        QProcess killed;
        QString log;
        start(killed, log);
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(quickDone) || log.contains(done), 60000);
        killed.kill();
        QVERIFY(killed.waitForFinished(30000));
    } else if (before == "week") {
        QCOMPARE(scalarOn(env.dataHome() + "/Korvane/Korvane/nodrel.db",
                          "INSERT OR REPLACE INTO bot_state(key, value) VALUES ('integrity_full_audit_at', "
                          "CAST(strftime('%s','now') AS INTEGER) - 8 * 86400) RETURNING 1"),
                 1);
    }

    QProcess next;
    QString log;
    start(next, log);
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(quickDone) || log.contains(done), 60000);
    next.kill();
    next.waitForFinished(30000);
    QVERIFY2(log.contains(whole ? done : quickDone), qPrintable(log));
    QVERIFY2(log.contains(whole ? "[Database][IntegrityAudit] OK" : "[Database][IntegrityAudit] quick check OK"),
             qPrintable(log));
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
