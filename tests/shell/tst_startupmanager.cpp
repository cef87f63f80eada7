/*
 * Runs StartupManager against a private home. Each test makes its TestEnvironment first, puts
 * preferences, an autorun entry or a replacement store in place, and then constructs the manager,
 * which takes up what it finds there. Setters are judged by their return value, the status message
 * and, where it matters, the signal count and what was really stored. The autorun store is one
 * instance for the whole process, so a test that replaces it does so before constructing its
 * manager, and cleanup() puts the default back.
 */
#include "platform/autostart.h"
#include "platform/settingsstore.h"
#include "shell/startupmanager.h"
#include "support/testenvironment.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

namespace {

// An autorun store whose writes fail, or are accepted but never stored.
class BrokenAutostartStore : public Platform::AutostartStore
{
public:
    // FailWrites makes setValue() and remove() return false. ForgetWrites makes both return true
    // while the stored text stays as it was, so only a later value() call shows that nothing
    // changed.
    enum Mode { FailWrites, ForgetWrites };
    explicit BrokenAutostartStore(Mode mode) : m_mode(mode) {}
    bool supported() const override { return true; }
    // The name is ignored: whatever entry is asked for, the answer is the text the test put in
    // stored.
    QString value(const QString &) const override { return stored; }
    bool setValue(const QString &, const QString &command) override
    {
        // Success is reported with stored left untouched, so the caller has to read the entry back
        // to notice.
        if (m_mode == ForgetWrites)
            return true;
        Q_UNUSED(command);
        return false;
    }
    bool remove(const QString &) override { return m_mode == ForgetWrites; }
    // Not changed by setValue() or remove(). A test fills it before constructing the manager to
    // make autorun look registered already.
    QString stored;

private:
    Mode m_mode;
};

// The file the default store writes for the name Velmora. Tests look at it directly, past the
// store, to see what is on disk.
QString entryFile(const TestEnvironment &env)
{
    return env.configHome() + "/autostart/Velmora.desktop";
}

// Call it after the TestEnvironment is made and before the manager is constructed, so that the
// manager finds these values when it starts.
void writePreferences(bool startHidden, bool minimize)
{
    auto settings = Platform::openUserSettings();
    settings->setValue("BackgroundExecution/startHidden", startHidden);
    settings->setValue("BackgroundExecution/minimizeToTrayOnClose", minimize);
    // Writes the values out now instead of leaving that to a later moment, so the manager's own
    // settings object can read them.
    settings->sync();
}

// Makes the settings store fail on write: the INI path is taken by a folder.
void breakSettingsStore(const TestEnvironment &env)
{
    // A file already at this path would keep mkpath() from making the folder, so it has to go
    // first. If there is none, remove() just returns false.
    QFile::remove(env.settingsFile());
    QDir().mkpath(env.settingsFile());
}

} // namespace

class TestStartupManager : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before each test function and each data row, so the names are in place
    // before any settings are opened.
    void init() { applyKorvaneApplicationNames(); }
    // Also runs when a failed QVERIFY has left the test early. The replacement stores live on the
    // stack of their test, so without this the shared instance would point to a destroyed object
    // when the next test starts.
    void cleanup() { Platform::AutostartStore::setInstance(nullptr); }

    void freshInstall();
    void startHiddenForLaunch_data();
    void startHiddenForLaunch();
    void statusAtStart_data();
    void statusAtStart();
    void blankEntryIsNotRegistered();
    void enableAndDisableWritesEntry();
    void startHiddenRewritesCommand();
    void startHiddenWithAutorunOffTouchesOnlyPreference();
    void reapplyingSameStateRewrites();
    void failedWrite();
    void unconfirmedWrite();
    void failedRewriteRestoresStartHidden();
    void unwritablePreferences();
    void minimizeToTray();
};

// With no settings and no entry, both autorun and hidden start are off, but closing to the tray is
// on: a missing minimizeToTrayOnClose counts as true.
void TestStartupManager::freshInstall()
{
    TestEnvironment env;
    StartupManager manager(true, QStringList{"app"});
    QVERIFY(manager.supported());
    QVERIFY(manager.trayAvailable());
    QVERIFY(!manager.autoStartEnabled());
    QVERIFY(!manager.startHidden());
    QVERIFY(manager.minimizeToTrayOnClose());
    QVERIFY(!manager.startHiddenForCurrentLaunch());
    QCOMPARE(manager.statusMessage(), QStringLiteral("اجرای خودکار با ورود به ویندوز غیرفعال است."));
}

// A launch is hidden only when the autorun entry, the preference, the tray and the option are all
// there. The first row has all four and each of the next four rows takes one away. The last row
// shows that the option is compared with its exact capitals.
void TestStartupManager::startHiddenForLaunch_data()
{
    QTest::addColumn<bool>("autorun");
    QTest::addColumn<bool>("startHidden");
    QTest::addColumn<bool>("tray");
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("hidden");
    QTest::newRow("all four") << true << true << true << "--start-hidden" << true;
    QTest::newRow("autorun off") << false << true << true << "--start-hidden" << false;
    QTest::newRow("start hidden off") << true << false << true << "--start-hidden" << false;
    QTest::newRow("no tray") << true << true << false << "--start-hidden" << false;
    QTest::newRow("no option") << true << true << true << "" << false;
    QTest::newRow("other capitals") << true << true << true << "--Start-Hidden" << false;
}

void TestStartupManager::startHiddenForLaunch()
{
    QFETCH(bool, autorun);
    QFETCH(bool, startHidden);
    QFETCH(bool, tray);
    QFETCH(QString, option);
    QFETCH(bool, hidden);
    TestEnvironment env;
    writePreferences(startHidden, true);
    // The entry holds no --start-hidden, yet the first row still expects a hidden start: the
    // option is looked for in the arguments of this launch, not in the registered command.
    if (autorun)
        QVERIFY(Platform::AutostartStore::instance()->setValue("Velmora", "\"/bin/app\""));
    QStringList args{"app"};
    // An empty option means no extra argument at all, not an empty one.
    if (!option.isEmpty())
        args << option;
    StartupManager manager(tray, args);
    QCOMPARE(manager.startHiddenForCurrentLaunch(), hidden);
}

// The tray warning takes precedence over the plain on and off texts, but only when hidden start is
// wanted: the second row has no tray either and still gets the off text.
void TestStartupManager::statusAtStart_data()
{
    QTest::addColumn<bool>("autorun");
    QTest::addColumn<bool>("startHidden");
    QTest::addColumn<bool>("tray");
    QTest::addColumn<QString>("status");
    const QString on = QStringLiteral("اجرای خودکار با ورود به ویندوز فعال است.");
    const QString off = QStringLiteral("اجرای خودکار با ورود به ویندوز غیرفعال است.");
    QTest::newRow("on with tray") << true << true << true << on;
    QTest::newRow("off without tray, shown") << false << false << false << off;
    QTest::newRow("hidden without tray")
        << true << true << false
        << QStringLiteral(
               "ناحیه اعلان ویندوز در دسترس نیست؛ برنامه برای جلوگیری از پنهان ماندن، عادی باز می‌شود.");
}

void TestStartupManager::statusAtStart()
{
    QFETCH(bool, autorun);
    QFETCH(bool, startHidden);
    QFETCH(bool, tray);
    QFETCH(QString, status);
    TestEnvironment env;
    writePreferences(startHidden, true);
    if (autorun)
        QVERIFY(Platform::AutostartStore::instance()->setValue("Velmora", "\"/bin/app\""));
    // The arguments carry no --start-hidden, so the tray warning of the third row comes from the
    // stored state and the missing tray, not from how the program was launched.
    StartupManager manager(tray, QStringList{"app"});
    QCOMPARE(manager.statusMessage(), status);
}

// An entry can exist and still not count: a command of nothing but spaces starts no program, so
// autorun is reported as off.
void TestStartupManager::blankEntryIsNotRegistered()
{
    TestEnvironment env;
    QVERIFY(Platform::AutostartStore::instance()->setValue("Velmora", "   "));
    StartupManager manager(true, QStringList{"app"});
    QVERIFY(!manager.autoStartEnabled());
}

void TestStartupManager::enableAndDisableWritesEntry()
{
    TestEnvironment env;
    StartupManager manager(true, QStringList{"app"});
    QSignalSpy changed(&manager, &StartupManager::autoStartEnabledChanged);
    QVERIFY(manager.setAutoStartEnabled(true));
    QVERIFY(manager.autoStartEnabled());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(manager.statusMessage(), QStringLiteral("Velmora برای اجرای خودکار هنگام ورود به حساب ویندوز ثبت شد."));
    // Hidden start is off by default, so the command is the program path alone. The quotes keep a
    // path with spaces together as one argument.
    const QString expected = '"' + QCoreApplication::applicationFilePath() + '"';
    QCOMPARE(Platform::AutostartStore::instance()->value("Velmora"), expected);
    QFile entry(entryFile(env));
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QByteArray text = entry.readAll();
    QVERIFY(text.startsWith("[Desktop Entry]\n"));
    // The line breaks on both sides pin the whole line: nothing may follow the closing quote, so
    // an added option would fail here.
    QVERIFY(text.contains("\nExec=" + expected.toUtf8() + "\n"));
    entry.close();

    QVERIFY(manager.setAutoStartEnabled(false));
    QVERIFY(!manager.autoStartEnabled());
    // Switching off removes the file itself; an entry with an empty command would not pass.
    QVERIFY(!QFile::exists(entryFile(env)));
    QCOMPARE(manager.statusMessage(), QStringLiteral("اجرای خودکار Velmora هنگام ورود به ویندوز غیرفعال شد."));
}

// The hidden start option is part of the registered command, so changing the preference while
// autorun is on must also rewrite the entry. The test goes from hidden to shown and back, and
// checks the end of the command each time.
void TestStartupManager::startHiddenRewritesCommand()
{
    TestEnvironment env;
    writePreferences(true, true);
    StartupManager manager(true, QStringList{"app"});
    QVERIFY(manager.setAutoStartEnabled(true));
    auto *store = Platform::AutostartStore::instance();
    QVERIFY(store->value("Velmora").endsWith("\" --start-hidden"));
    QVERIFY(manager.setStartHidden(false));
    // The closing quote of the path is the last character again, which shows that the option is
    // gone.
    QVERIFY(store->value("Velmora").endsWith('"'));
    QCOMPARE(manager.statusMessage(), QStringLiteral("شروع خودکار در حالت نمایش پنجره انجام خواهد شد."));
    QVERIFY(manager.setStartHidden(true));
    QVERIFY(store->value("Velmora").endsWith(" --start-hidden"));
    QCOMPARE(manager.statusMessage(), QStringLiteral("شروع مخفی در ناحیه اعلان برای اجرای خودکار فعال شد."));
}

void TestStartupManager::startHiddenWithAutorunOffTouchesOnlyPreference()
{
    TestEnvironment env;
    StartupManager manager(true, QStringList{"app"});
    QSignalSpy changed(&manager, &StartupManager::startHiddenChanged);
    QVERIFY(manager.setStartHidden(true));
    QCOMPARE(changed.count(), 1);
    QVERIFY(!QFile::exists(entryFile(env)));
    // Read through settings opened anew, so the value has left the manager's own fields.
    QCOMPARE(Platform::openUserSettings()->value("BackgroundExecution/startHidden").toBool(), true);
    // The same value again: nothing happens.
    QVERIFY(manager.setStartHidden(true));
    QCOMPARE(changed.count(), 1);
}

// Unlike setStartHidden(), which does nothing for an unchanged value, switching autorun on writes
// the entry even if the manager already holds it as on. That is how a lost entry is restored.
void TestStartupManager::reapplyingSameStateRewrites()
{
    TestEnvironment env;
    StartupManager manager(true, QStringList{"app"});
    QVERIFY(manager.setAutoStartEnabled(true));
    QFile::remove(entryFile(env)); // removed behind the program's back
    QVERIFY(manager.setAutoStartEnabled(true));
    QVERIFY(QFile::exists(entryFile(env)));
    QCOMPARE(manager.statusMessage(), QStringLiteral("Velmora برای اجرای خودکار هنگام ورود به حساب ویندوز ثبت شد."));
}

void TestStartupManager::failedWrite()
{
    TestEnvironment env;
    BrokenAutostartStore store(BrokenAutostartStore::FailWrites);
    Platform::AutostartStore::setInstance(&store);
    StartupManager manager(true, QStringList{"app"});
    QSignalSpy changed(&manager, &StartupManager::autoStartEnabledChanged);
    QVERIFY(!manager.setAutoStartEnabled(true));
    QVERIFY(!manager.autoStartEnabled());
    // The signal comes once although the value is false before and after, so a switch in the
    // window that has already moved can read the real state again.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(manager.statusMessage(),
             QStringLiteral("ثبت تنظیم شروع خودکار در رجیستری ویندوز ناموفق بود. دسترسی حساب ویندوز را بررسی کنید."));
}

// The store says the write succeeded, so the failure can come only from reading the entry back and
// finding it missing. It has its own message, apart from that of a refused write.
void TestStartupManager::unconfirmedWrite()
{
    TestEnvironment env;
    BrokenAutostartStore store(BrokenAutostartStore::ForgetWrites);
    Platform::AutostartStore::setInstance(&store);
    StartupManager manager(true, QStringList{"app"});
    QVERIFY(!manager.setAutoStartEnabled(true));
    QVERIFY(!manager.autoStartEnabled());
    QCOMPARE(manager.statusMessage(), QStringLiteral("ویندوز تغییر شروع خودکار را تأیید نکرد."));
}

void TestStartupManager::failedRewriteRestoresStartHidden()
{
    TestEnvironment env;
    BrokenAutostartStore store(BrokenAutostartStore::FailWrites);
    // Has to be set before the manager is constructed, so that it starts with autorun on and
    // setStartHidden() must rewrite the command.
    store.stored = "\"/bin/app\"";
    Platform::AutostartStore::setInstance(&store);
    StartupManager manager(true, QStringList{"app"});
    QVERIFY(manager.autoStartEnabled());
    QSignalSpy changed(&manager, &StartupManager::startHiddenChanged);
    QVERIFY(!manager.setStartHidden(true));
    QVERIFY(!manager.startHidden());
    // One signal for the whole failed attempt, not one for the change and another for taking it
    // back.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(Platform::openUserSettings()->value("BackgroundExecution/startHidden").toBool(), false);
    QVERIFY(manager.statusMessage().startsWith(QStringLiteral("ثبت تنظیم شروع خودکار")));
}

void TestStartupManager::unwritablePreferences()
{
    TestEnvironment env;
    StartupManager manager(true, QStringList{"app"});
    // The manager is constructed first, while the settings can still be read; only its later
    // writes meet the folder.
    breakSettingsStore(env);
    // Must stand before the call that warns. It covers one message and fails the test if that
    // message never comes, so it is repeated for the second setter.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[StartupManager\\] Failed to persist preference"));
    QVERIFY(!manager.setStartHidden(true));
    QVERIFY(!manager.startHidden());
    QCOMPARE(manager.statusMessage(),
             QStringLiteral("ذخیره تنظیم شروع مخفی ناموفق بود. دسترسی نوشتن تنظیمات برنامه را بررسی کنید."));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[StartupManager\\] Failed to persist preference"));
    QVERIFY(!manager.setMinimizeToTrayOnClose(false));
    // The value from before the failed save is kept: true here, the default, just as startHidden
    // stayed false above.
    QVERIFY(manager.minimizeToTrayOnClose());
    QCOMPARE(manager.statusMessage(),
             QStringLiteral("ذخیره تنظیم بستن پنجره ناموفق بود. دسترسی نوشتن تنظیمات برنامه را بررسی کنید."));
}

void TestStartupManager::minimizeToTray()
{
    TestEnvironment env;
    {
        StartupManager manager(true, QStringList{"app"});
        QVERIFY(manager.setMinimizeToTrayOnClose(false));
        QCOMPARE(manager.statusMessage(),
                 QStringLiteral(
                     "با بستن پنجره، تأیید خروج کامل نمایش داده می‌شود."));
        QVERIFY(manager.setMinimizeToTrayOnClose(true));
        QCOMPARE(
            manager.statusMessage(),
            QStringLiteral("با بستن پنجره، Velmora در ناحیه اعلان باقی می‌ماند."));
        // Ends on false because the default is true: the later manager can read false only if it
        // was really stored.
        QVERIFY(manager.setMinimizeToTrayOnClose(false));
    }
    StartupManager later(true, QStringList{"app"});
    QVERIFY(!later.minimizeToTrayOnClose());
}

QTEST_GUILESS_MAIN(TestStartupManager)
#include "tst_startupmanager.moc"
