/*
 * Prepares the application, singletons and helper objects that QML test files share, and gives
 * them back at the end. QuickTestRig runs setUp and then setUpFinished once the application
 * exists, offers the published objects to each new engine, and in cleanupTestCase lets go of them
 * before tearDown. FrameProbe lets tests wait for drawn frames, visible items and property values.
 * UiTestSupport signs in and breaks or repairs the settings store. The rig's environment must
 * exist before anything reads settings, which is why the login and theme objects are made after
 * setUp.
 */
#include "quicktestsetup.h"

#include "Korvane/resourceimages.h"
#include "Korvane/types/korvanetypes.h"
#include "login/authmanager.h"
#include "platform/mediabackend.h"
#include "shell/applicationcontroller.h"
#include "shell/monospacefont.h"
#include "shell/startupmanager.h"
#include "shell/translations.h"
#include "support/loginrounds.h"
#include "support/testenvironment.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QJSEngine>
#include <QLocale>
#include <QMetaProperty>
#include <QMutex>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlIncubationController>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <algorithm>

namespace {

// This limit applies to each single frame, while the next one covers the whole wait for loads. The
// longer one is checked only between frames, so a frame begun at 19,900 ms may still take its
// 5,000 ms and the wait ends near 24,900 ms.
constexpr int kFrameWaitMs = 5000;
constexpr int kIncubationWaitMs = 20000;

// Qt reports a polish loop only as a warning; while frames are drawn here it is caught on the way.
QMutex g_polishMutex;
// Points at a local list of renderFrames while it draws and is null otherwise. Messages can come
// from other threads, such as the render thread, so it is touched only under the mutex.
QStringList *g_polishLoops = nullptr;
QtMessageHandler g_previousHandler = nullptr;

void notePolishLoops(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        // The lock ends before the message is passed on. A previous handler that logged something
        // itself would otherwise come back here and block on the same mutex.
        QMutexLocker lock(&g_polishMutex);
        if (g_polishLoops && message.contains(QLatin1String("polish() loop")))
            g_polishLoops->append(message);
    }
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

// Whether a Loader below the item is still loading its component or making its item.
bool loaderBusy(const QQuickItem *item)
{
    // QQuickLoader::Status::Loading
    constexpr int kLoading = 2;
    if (item->inherits("QQuickLoader") && item->property("status").toInt() == kLoading)
        return true;
    // Searches the visual children depth first and stops at the first busy Loader.
    const QList<QQuickItem *> children = item->childItems();
    return std::any_of(children.cbegin(), children.cend(), [](const QQuickItem *child) { return loaderBusy(child); });
}

} // namespace

// Waits for asynchronous loads when an engine is given, then draws the wanted number of frames.
// The first failure ends the work and becomes the reason. A given problem string is written in
// either case and is empty on success.
bool renderFrames(QQuickWindow *window, int frames, QString *problem, QQmlEngine *engine)
{
    QString reason;
    if (!window) {
        reason = QStringLiteral("the item is in no window");
    } else {
        QStringList loops;
        {
            QMutexLocker lock(&g_polishMutex);
            g_polishLoops = &loops;
        }
        g_previousHandler = qInstallMessageHandler(notePolishLoops);
        const auto drawOne = [window] {
            // The spy has to listen before the update is requested, so that the swap belonging to
            // it is counted.
            QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
            window->update();
            return swapped.wait(kFrameWaitMs);
        };
        // Asynchronous Loaders load their components on the type loader's thread and make
        // their items between the window's frames, through its incubation controller.
        QQmlIncubationController *incubation = engine ? engine->incubationController() : nullptr;
        const auto busy = [window, engine, incubation] {
            // Both checks are needed: a Loader may still be fetching its component with nothing
            // incubating yet, and objects may incubate outside any Loader. Without an engine
            // nothing counts as busy.
            return engine &&
                   (loaderBusy(window->contentItem()) || (incubation && incubation->incubatingObjectCount() > 0));
        };
        QElapsedTimer waited;
        waited.start();
        while (busy() && reason.isEmpty()) {
            if (waited.elapsed() > kIncubationWaitMs)
                reason = QStringLiteral("asynchronous loads were still busy after %1 ms").arg(kIncubationWaitMs);
            else if (!drawOne())
                reason = QStringLiteral("a frame was not drawn within %1 ms while loads were busy").arg(kFrameWaitMs);
        }
        // Frames drawn during loading do not count towards the wanted number. With frames at 0 the
        // loads are still awaited, but no further frame is drawn.
        for (int i = 0; i < frames && reason.isEmpty(); ++i) {
            if (!drawOne())
                reason = QStringLiteral("frame %1 of %2 was not drawn within %3 ms")
                             .arg(i + 1)
                             .arg(frames)
                             .arg(kFrameWaitMs);
        }
        // The old handler returns before the list is withdrawn, since the list is a local of this
        // block and must not be reachable after it.
        qInstallMessageHandler(g_previousHandler);
        g_previousHandler = nullptr;
        {
            QMutexLocker lock(&g_polishMutex);
            g_polishLoops = nullptr;
        }
        // A loop is reported only if nothing failed earlier, and only the first one is named.
        if (reason.isEmpty() && !loops.isEmpty())
            reason = QStringLiteral("Qt reported a polish loop: ") + loops.first();
    }
    if (problem)
        *problem = reason;
    return reason.isEmpty();
}

bool FrameProbe::rendered(QQuickItem *item, int frames) const
{
    QString problem;
    // A null item leads to a null window, so it fails with the reason that the item is in no
    // window.
    if (renderFrames(item ? item->window() : nullptr, frames, &problem, item ? qmlEngine(item) : nullptr))
        return true;
    qWarning().noquote() << "[Frames]" << problem;
    return false;
}

bool FrameProbe::inView(QQuickItem *item) const
{
    if (!item || !item->window() || !item->isVisible() || item->width() <= 0 || item->height() <= 0)
        return false;
    // Half a pixel of slack for the rounding of mapped positions.
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).adjusted(0.5, 0.5, -0.5, -0.5);
    // With the slack, an item starting at x = -0.4 has its box at 0.1 and passes, while one at
    // -0.6 has it at -0.1 and fails.
    if (!QRectF(QPointF(0, 0), QSizeF(item->window()->size())).contains(box))
        return false;
    // Only ancestors that clip can hide part of the item, so it may reach outside the others.
    // Items drawn on top of it are not considered.
    for (QQuickItem *above = item->parentItem(); above; above = above->parentItem()) {
        if (above->clip() && !above->mapRectToScene(QRectF(0, 0, above->width(), above->height())).contains(box))
            return false;
    }
    return true;
}

bool FrameProbe::until(QObject *object, const QString &property, const QJSValue &accepts, int timeoutMs) const
{
    QJSEngine *engine = object ? qjsEngine(object) : nullptr;
    const int index = object ? object->metaObject()->indexOfProperty(property.toUtf8().constData()) : -1;
    // A missing object, an object without a script engine, an unknown property or a test that is
    // no function fails at once instead of using up the timeout.
    if (!engine || index < 0 || !accepts.isCallable())
        return false;
    const QMetaProperty meta = object->metaObject()->property(index);
    const auto accepted = [&] {
        const QJSValue answer = accepts.call({engine->toScriptValue(meta.read(object))});
        // An exception in the test function counts as not accepted, so the wait goes on.
        return !answer.isError() && answer.toBool();
    };
    // Without a notify signal there is nothing to wait on, so the value is polled.
    if (!meta.hasNotifySignal())
        return QTest::qWaitFor(accepted, timeoutMs);
    QSignalSpy changed(object, meta.notifySignal());
    QDeadlineTimer deadline(timeoutMs);
    while (!accepted()) {
        // One deadline covers all the waits. With 1000 ms, a change refused at 400 ms leaves 600
        // ms for the next. When time runs out, the value is read once more, which also catches a
        // change that sent no signal.
        const qint64 left = deadline.remainingTime();
        if (left <= 0 || !changed.wait(int(left)))
            return accepted();
    }
    return true;
}

UiTestSupport::UiTestSupport(TestEnvironment *environment, AuthManager *auth, QObject *parent)
    : QObject(parent), m_environment(environment), m_auth(auth), m_password(QString::fromLatin1(kTestLoginPassword))
{
}

bool UiTestSupport::signIn()
{
    // The password goes in by reference, so after the first sign-in has replaced it, later calls
    // use the new one.
    return signInForTest(m_auth, m_password);
}

bool signInForTest(AuthManager *auth, QString &password)
{
    static const QString kSecondPassword = QStringLiteral("Ui-test-pass-2");
    // An open session is kept as it is, which makes repeated calls harmless.
    if (auth->authenticated() && !auth->mustChangePassword())
        return true;
    if (!auth->authenticate(auth->username(), password))
        return false;
    if (auth->mustChangePassword()) {
        if (!auth->changePassword(password, kSecondPassword, kSecondPassword))
            return false;
        // The caller's password changes only once the login has accepted the new one, so after a
        // refused change it still matches the account.
        password = kSecondPassword;
        if (!auth->authenticated() && !auth->authenticate(auth->username(), password))
            return false;
    }
    return auth->authenticated() && !auth->mustChangePassword();
}

QString screenshotFolder()
{
    const QString dir = QStringLiteral(KORVANE_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    return dir;
}

QString UiTestSupport::screenshotDir() const
{
    return screenshotFolder();
}

void UiTestSupport::breakSettingsStore()
{
    const QString file = m_environment->settingsFile();
    // A folder in the file's place keeps the settings from being written there. The removed
    // content is not kept.
    QFile::remove(file);
    QDir().mkpath(file);
}

void UiTestSupport::repairSettingsStore()
{
    // Removes only a folder, so a regular settings file at that path stays. The store starts out
    // empty after a break.
    QDir(m_environment->settingsFile()).removeRecursively();
}

bool UiTestSupport::makeFolder(const QString &path) const
{
    return QDir().mkpath(path);
}

void useTestSettingsFolder()
{
    // The folder is looked up at the time of the call, so a later environment needs another call.
    // Settings objects that already exist keep their path.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

void prepareKorvaneQuickApplication()
{
    applyKorvaneApplicationNames();
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    QLocale::setDefault(QLocale(QLocale::Persian, QLocale::Iran));
    // Qt Quick Controls takes the style only before its first controls are loaded, so this must
    // come before any engine loads a document.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    for (const char *path :
         {":/fonts/Vazirmatn-Regular.ttf", ":/fonts/Vazirmatn-Medium.ttf", ":/fonts/Vazirmatn-Bold.ttf"})
        QFontDatabase::addApplicationFont(QString::fromLatin1(path));
    joinPersianInMonospace();
    // Once per process, for as long as it runs, as in the program.
    static const Translations translations;
}

// Before the application exists, as the program's start-up chooses it.
QuickTestRig::QuickTestRig()
{
    Platform::selectMediaBackend();
}

QuickTestRig::~QuickTestRig() = default;

void QuickTestRig::applicationAvailable()
{
    prepareKorvaneQuickApplication();
    // Before any rig makes its login: sign-ins here cost a fraction of the program's derivation.
    useTestDerivationRounds();
    // A derived rig makes its environment and objects here. What depends on the final environment
    // belongs in setUpFinished.
    setUp();
    setUpFinished();
    // After the rig's own environment exists, so that the theme is read from its settings store.
    m_controller = std::make_unique<ApplicationController>();
    ApplicationControllerForeign::setInstance(m_controller.get());
    m_frames = std::make_unique<FrameProbe>();
}

void QuickTestRig::qmlEngineAvailable(QQmlEngine *engine)
{
    engine->addImportPath(QStringLiteral("qrc:/"));
    // Quick Test makes an engine for every test file, and the module's plugin gives its pictures'
    // providers to the first of a process only; the program's window is its first.
    ResourceImages::addProviders(engine);
    QQmlContext *context = engine->rootContext();
    context->setContextProperty(QStringLiteral("Frames"), m_frames.get());
    // Every engine gets the same objects, so state left by one test file is seen by the next.
    for (const auto &[name, object] : std::as_const(m_published))
        context->setContextProperty(name, object);
}

void QuickTestRig::cleanupTestCase()
{
    // Only singletons that were published through this rig are withdrawn, and this happens before
    // their objects are destroyed.
    if (m_singletons.database)
        DatabaseForeign::setInstance(nullptr);
    if (m_singletons.campaigns)
        CampaignsForeign::setInstance(nullptr);
    if (m_singletons.accounts)
        AccountsForeign::setInstance(nullptr);
    if (m_singletons.shop)
        ShopForeign::setInstance(nullptr);
    if (m_singletons.auth)
        AuthForeign::setInstance(nullptr);
    if (m_singletons.startup)
        StartupManagerForeign::setInstance(nullptr);
    if (m_singletons.requests)
        WindowRequestsForeign::setInstance(nullptr);
    m_singletons = {};
    m_published.clear();
    // Newest first, as members of a class would go.
    while (!m_owned.empty())
        m_owned.pop_back();
    // Comes last because published helpers may point at objects the rig destroys here.
    tearDown();
}

void QuickTestRig::publish(const QString &name, QObject *object)
{
    // The list holds a plain pointer, so the object must live until cleanupTestCase. Engines made
    // before this call do not get the name.
    m_published.append({name, object});
}

void QuickTestRig::publishSingletons(const ModuleSingletons &singletons)
{
    // A later call adds to what an earlier one published (a rig over KorvaneQuickSetup's).
    const auto take = [](auto *given, auto *&kept, auto setInstance) {
        // Null means not given and never clears anything: after a call with a database, a call
        // with only a login keeps both.
        if (!given)
            return;
        kept = given;
        setInstance(given);
    };
    take(singletons.database, m_singletons.database, &DatabaseForeign::setInstance);
    take(singletons.campaigns, m_singletons.campaigns, &CampaignsForeign::setInstance);
    take(singletons.accounts, m_singletons.accounts, &AccountsForeign::setInstance);
    take(singletons.shop, m_singletons.shop, &ShopForeign::setInstance);
    take(singletons.auth, m_singletons.auth, &AuthForeign::setInstance);
    take(singletons.startup, m_singletons.startup, &StartupManagerForeign::setInstance);
    take(singletons.requests, m_singletons.requests, &WindowRequestsForeign::setInstance);
}

KorvaneQuickSetup::KorvaneQuickSetup() = default;
KorvaneQuickSetup::~KorvaneQuickSetup() = default;

void KorvaneQuickSetup::setUp()
{
    m_environment = std::make_unique<TestEnvironment>();
}

void KorvaneQuickSetup::setUpFinished()
{
    // The login keeps its account in the settings store, so it is made in the last environment
    // a rig over this one made.
    useTestSettingsFolder();
    // The initial password is the one UiTestSupport starts with, so its first sign-in matches.
    m_auth = std::make_unique<AuthManager>(nullptr, QString::fromLatin1(kTestLoginPassword));
    m_startup = std::make_unique<StartupManager>(false, QStringList{});
    publishSingletons({.auth = m_auth.get(), .startup = m_startup.get()});
    // Made last because it takes pointers to both the environment and the login.
    publish(QStringLiteral("TestSupport"), std::make_unique<UiTestSupport>(m_environment.get(), m_auth.get()));
}
