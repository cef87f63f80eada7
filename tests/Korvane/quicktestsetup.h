#pragma once

// Tests: `tests/Korvane/` (Qt Quick Test, offscreen, with a real theme controller on a private
// settings store). `tst_uigallery` writes pictures of the controls in both palettes to
// `<build>/screenshots/`. Each page test's set-up is a `QuickTestRig` (`quicktestsetup.h`: the
// start-up's preparation, the theme controller, the objects its documents reach by name and the
// module's singletons, taken back before the rig's own back end goes); the campaign page's three
// share `campaignrig.h` (the campaign manager and registry on a real file, wired and published as
// each asks), and the window's pages share `pagerig.h` (the fake Bot API service as the cases
// script it, the database file with the registry and a campaign manager on it, and the main
// window's start-up objects). Every rig publishes `Frames`: after each switch of a page, section,
// view or popup, a case calls `Frames.rendered(item)` (through `showSection`, `showWorkspace`,
// `showTab` or `showConversation` of its base case), which lets the window finish what its
// asynchronous Loaders make and then draw two frames, and fails on a frame that does not come or a
// polish loop Qt reports. Layouts run on polish, so a fault there (a grid that still holds an item
// a Repeater deleted) shows only when a frame is drawn; `renderFrames` of the same header serves
// the C++ window tests.

#include <QJSValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <memory>
#include <vector>

class AccountManager;
class ApplicationController;
class AuthManager;
class CampaignManager;
class Database;
class QQmlEngine;
class QQuickItem;
class QQuickWindow;
class ShopService;
class StartupManager;
class TestEnvironment;
class WindowRequests;

// What the QML test cases may ask of the test itself: a settings store that fails to write,
// the folder where pictures of the interface go, and the operator signed in.
class UiTestSupport : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString screenshotDir READ screenshotDir CONSTANT)

public:
    UiTestSupport(TestEnvironment *environment, AuthManager *auth, QObject *parent = nullptr);

    QString screenshotDir() const;
    // Signs the operator in on the login's own path (the first time replacing the initial
    // password); true when signed in with no change due.
    Q_INVOKABLE bool signIn();
    // Puts a folder where the settings file belongs, so that every write to it fails.
    Q_INVOKABLE void breakSettingsStore();
    Q_INVOKABLE void repairSettingsStore();
    // Makes a folder with its parents, for a case that needs files of its own in one.
    Q_INVOKABLE bool makeFolder(const QString &path) const;

private:
    TestEnvironment *m_environment;
    AuthManager *m_auth;
    QString m_password;
};

// Signs in on the login's own path; the first time (initial password) the password becomes
// the second one, which `password` then holds.
bool signInForTest(AuthManager *auth, QString &password);
// The initial password of the logins that the rigs make.
inline constexpr const char *kTestLoginPassword = "Ui-test-pass-1";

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
    // Whether the whole item is drawn where the operator sees it: shown, inside its window and
    // inside every clipping item above it (a scrolling dialog body, a list).
    Q_INVOKABLE bool inView(QQuickItem *item) const;
    // Waits until `accepts` answers true for the value of the object's property, looking again
    // each time the property's change signal comes (a property without one is looked at every
    // few milliseconds), so that the wait ends with the change rather than at the next turn of
    // a poll; false when that did not happen within timeoutMs. A case still asserts the value
    // with tryCompare or tryVerify, which then find it at once.
    Q_INVOKABLE bool until(QObject *object, const QString &property, const QJSValue &accepts,
                           int timeoutMs = 5000) const;
};

// The folder where pictures of the interface go (made when missing).
QString screenshotFolder();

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
    AuthManager *auth = nullptr;
    StartupManager *startup = nullptr;
    WindowRequests *requests = nullptr;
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
    // After setUp() of the rig and of every rig over it.
    virtual void setUpFinished() {}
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
    // Registers the non-null ones as the module's singletons; each is unset again at the end.
    void publishSingletons(const ModuleSingletons &singletons);

private:
    std::unique_ptr<ApplicationController> m_controller;
    std::unique_ptr<FrameProbe> m_frames;
    QList<QPair<QString, QObject *>> m_published;
    std::vector<std::unique_ptr<QObject>> m_owned;
    ModuleSingletons m_singletons;
};

// Prepares a Qt Quick Test like the program's start-up does (names, locale, right-to-left,
// Material style, fonts), with a real theme controller on a private settings store, a real
// operator login (not signed in; TestSupport.signIn() signs in) and the autorun preferences.
class KorvaneQuickSetup : public QuickTestRig
{
    Q_OBJECT

public:
    KorvaneQuickSetup();
    ~KorvaneQuickSetup() override;

protected:
    void setUp() override;
    void setUpFinished() override;

private:
    std::unique_ptr<TestEnvironment> m_environment;
    std::unique_ptr<AuthManager> m_auth;
    std::unique_ptr<StartupManager> m_startup;
};
