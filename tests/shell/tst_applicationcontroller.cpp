/*
 * Checks the dark mode switch of ApplicationController: its starting value, the colours it
 * exposes, the signal it raises and the setting it stores. The tests build a TestEnvironment
 * before the controller, and where stored state matters they look at that environment's settings
 * path. Several of them depend on themeChanged arriving from the event loop rather than from
 * inside setDarkMode().
 */
#include "platform/settingsstore.h"
#include "shell/applicationcontroller.h"
#include "support/testenvironment.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

class TestApplicationController : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before each test function and each data row, so the names are set
    // before a controller is built.
    void init() { applyKorvaneApplicationNames(); }
    void freshInstallIsLight();
    // Paired with palette() by its name suffix; palette() runs once per row.
    void palette_data();
    void palette();
    void togglingTwiceEmitsOnce();
    void sameModeWritesNothing();
    void persistsAcrossRuns();
    void unwritableStoreKeepsMode();
};

void TestApplicationController::freshInstallIsLight()
{
    TestEnvironment env;
    ApplicationController controller;
    QVERIFY(!controller.darkMode());
    QCOMPARE(controller.background(), QColor("#F3F6FB"));
}

void TestApplicationController::palette_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("light");
    QTest::addColumn<QString>("dark");
    QTest::newRow("sidebarBg") << "sidebarBg"
                               << "#173B68"
                               << "#1a2638";
    QTest::newRow("card") << "card"
                          << "#ffffff"
                          << "#222d3e";
    QTest::newRow("textColor") << "textColor"
                               << "#0f172a"
                               << "#f1f5f9";
    QTest::newRow("muteLight") << "muteLight"
                               << "#fef3c7"
                               << "#46391f";
    QTest::newRow("placeholderTextColor") << "placeholderTextColor"
                                          << "#64748b"
                                          << "#aab6c5";
}

void TestApplicationController::palette()
{
    QFETCH(QString, property);
    QFETCH(QString, light);
    QFETCH(QString, dark);
    TestEnvironment env;
    ApplicationController controller;
    // The lookup goes by name through the meta-object. An unknown name gives an invalid colour and
    // fails the comparison, so the row strings must match the property names exactly.
    QCOMPARE(controller.property(qPrintable(property)).value<QColor>(), QColor(light));
    QVERIFY(controller.setDarkMode(true));
    QCOMPARE(controller.property(qPrintable(property)).value<QColor>(), QColor(dark));
}

void TestApplicationController::togglingTwiceEmitsOnce()
{
    TestEnvironment env;
    ApplicationController controller;
    QSignalSpy spy(&controller, &ApplicationController::themeChanged);
    QVERIFY(controller.setDarkMode(true));
    QVERIFY(controller.darkMode());
    QVERIFY(controller.setDarkMode(false));
    QCOMPARE(spy.count(), 0); // delivered on a later turn of the event loop
    // Going light, dark, light ends where it began, yet one signal is still expected: the two
    // changes share a single delivery.
    QVERIFY(spy.wait(1000));
    QCOMPARE(spy.count(), 1);
    QVERIFY(!controller.darkMode());
    QCOMPARE(Platform::openUserSettings()->value("Korvane/Appearance/darkMode").toBool(), false);
}

void TestApplicationController::sameModeWritesNothing()
{
    TestEnvironment env;
    ApplicationController controller;
    QSignalSpy spy(&controller, &ApplicationController::themeChanged);
    QVERIFY(controller.setDarkMode(false));
    // Gives a queued signal its chance to arrive; without this turn the zero count would prove
    // nothing.
    QCoreApplication::processEvents();
    QCOMPARE(spy.count(), 0);
    QVERIFY(!QFile::exists(env.settingsFile()));
}

void TestApplicationController::persistsAcrossRuns()
{
    TestEnvironment env;
    {
        // The inner scope destroys the first controller, so the second starts from stored state.
        ApplicationController controller;
        QVERIFY(controller.setDarkMode(true));
    }
    ApplicationController later;
    QVERIFY(later.darkMode());
}

void TestApplicationController::unwritableStoreKeepsMode()
{
    TestEnvironment env;
    ApplicationController controller;
    QDir().mkpath(env.settingsFile()); // the INI path is taken by a folder
    QSignalSpy spy(&controller, &ApplicationController::themeChanged);
    // Must be registered before the call that warns, and the text must match in full; the test
    // fails if the warning never comes.
    QTest::ignoreMessage(QtWarningMsg, "[Theme] Could not persist requested appearance; keeping current theme.");
    QVERIFY(!controller.setDarkMode(true));
    QVERIFY(!controller.darkMode());
    QCoreApplication::processEvents();
    QCOMPARE(spy.count(), 0);
}

QTEST_GUILESS_MAIN(TestApplicationController)
#include "tst_applicationcontroller.moc"
