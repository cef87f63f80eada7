#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QQmlPropertyMap>
#include <memory>
#include <vector>

class AccountManager;
class ApplicationController;
class CalendarHelper;
class CampaignManager;
class Database;
class QQmlEngine;
class QQuickItem;
class QQuickWindow;
class ShopService;
class TestEnvironment;

// What the QML test cases may ask of the test itself: a settings store that fails to write,
// and the folder where pictures of the interface go.
class UiTestSupport : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString screenshotDir READ screenshotDir CONSTANT)

public:
    explicit UiTestSupport(TestEnvironment *environment, QObject *parent = nullptr);

    QString screenshotDir() const;
    // Puts a folder where the settings file belongs, so that every write to it fails.
    Q_INVOKABLE void breakSettingsStore();
    Q_INVOKABLE void repairSettingsStore();
    // Makes a folder with its parents, for a case that needs files of its own in one.
    Q_INVOKABLE bool makeFolder(const QString &path) const;

private:
    TestEnvironment *m_environment;
};

// Lets a window draw `frames` frames, each asked for and waited for (at most 5 s each). Layouts
// run on polish, so a fault there (a layout that holds a deleted item, an item that polishes
// itself again on every frame) shows only when frames are drawn. With an engine, what the window
// loads asynchronously (a Loader's section) is first let finish, frames drawn meanwhile (at
// most 20 s), so that the frames counted are those of what was loaded. False, with the reason in
// `problem`, when a frame did not come, the engine did not finish or Qt reported a polish loop.
bool renderFrames(QQuickWindow *window, int frames = 2, QString *problem = nullptr, QQmlEngine *engine = nullptr);

// What a page test calls after each switch of a page, section or view: `Frames.rendered(item)`
// lets the item's window draw two frames and fails the case when that was not possible.
class FrameProbe : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // True after what the item's engine makes asynchronously is made and `frames` frames of the
    // item's window are drawn; false (and a warning with the reason) when the item is in no
    // window, a frame did not come, the engine did not finish or a polish loop was reported.
    Q_INVOKABLE bool rendered(QQuickItem *item, int frames = 2) const;
};

// The folder where pictures of the interface go (made when missing).
QString screenshotFolder();

// A stand-in for the operator login (`appAuth`): a property map with the login's values, which
// the cases may set.
std::unique_ptr<QQmlPropertyMap> loginStandIn(const QString &username = {}, bool authenticated = false);

// Names, locale, right-to-left layout, the Material style and the fonts, as the start-up sets them.
void prepareKorvaneQuickApplication();

// Points the default settings store, which the documents' Settings objects open, at the
// configuration folder of the newest test environment: Qt fixes that folder at its first use.
void useTestSettingsFolder();

// The module's singletons as a rig hands them to its engines; a null one stays unset.
struct ModuleSingletons
{
    Database *database = nullptr;
    CampaignManager *campaigns = nullptr;
    AccountManager *accounts = nullptr;
    ShopService *shop = nullptr;
};

// What every page test's set-up shares with the program's start-up: the application prepared
// the same way (also its media back end, chosen before the application exists), the real theme
// controller (AppController), the frame probe (Frames), the objects the page's documents reach
// by name, and the module's singletons. A rig makes its own back end in setUp() and
// publishes what its documents use; at the end what it handed out is taken back before its
// tearDown() runs, so that no engine meets an object that is gone.
class QuickTestRig : public QObject
{
    Q_OBJECT

public:
    ~QuickTestRig() override;

public slots:
    void applicationAvailable();
    void qmlEngineAvailable(QQmlEngine *engine);
    void cleanupTestCase();

protected:
    QuickTestRig();

    virtual void setUp() = 0;
    virtual void tearDown() {}

    // Every engine sees the object under the name; the rig keeps owning it.
    void publish(const QString &name, QObject *object);
    // The same for an object the rig hands over: it goes when the engines are done, before
    // tearDown(), as what a test's helper object reads is torn down there.
    template <typename T> T *publish(const QString &name, std::unique_ptr<T> object)
    {
        T *raw = object.get();
        m_owned.push_back(std::move(object));
        publish(name, raw);
        return raw;
    }
    // The calendar service the campaign and bot pages read dates through, as calendarHelper.
    void publishCalendar();
    void publishSingletons(const ModuleSingletons &singletons);

private:
    std::unique_ptr<ApplicationController> m_controller;
    std::unique_ptr<FrameProbe> m_frames;
    std::unique_ptr<CalendarHelper> m_calendar;
    QList<QPair<QString, QObject *>> m_published;
    std::vector<std::unique_ptr<QObject>> m_owned;
    ModuleSingletons m_singletons;
};

// Prepares a Qt Quick Test like the program's start-up does (names, locale, right-to-left,
// Material style, fonts), with a real theme controller on a private settings store and a
// stand-in for the operator login (`appAuth`, a property map whose values the tests set).
class KorvaneQuickSetup : public QuickTestRig
{
    Q_OBJECT

public:
    KorvaneQuickSetup();
    ~KorvaneQuickSetup() override;

protected:
    void setUp() override;

private:
    std::unique_ptr<TestEnvironment> m_environment;
};
