#include "quicktestsetup.h"

#include "Korvane/types/korvanetypes.h"
#include "platform/mediabackend.h"
#include "shell/applicationcontroller.h"
#include "shell/calendarhelper.h"
#include "shell/translations.h"
#include "support/testenvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLocale>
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
#include <algorithm>

namespace {

constexpr int kFrameWaitMs = 5000;
constexpr int kIncubationWaitMs = 20000;

// Qt reports a polish loop only as a warning; while frames are drawn here it is caught on the way.
QMutex g_polishMutex;
QStringList *g_polishLoops = nullptr;
QtMessageHandler g_previousHandler = nullptr;

void notePolishLoops(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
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
    const QList<QQuickItem *> children = item->childItems();
    return std::any_of(children.cbegin(), children.cend(), [](const QQuickItem *child) { return loaderBusy(child); });
}

} // namespace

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
            QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
            window->update();
            return swapped.wait(kFrameWaitMs);
        };
        // Asynchronous Loaders load their components on the type loader's thread and make
        // their items between the window's frames, through its incubation controller.
        QQmlIncubationController *incubation = engine ? engine->incubationController() : nullptr;
        const auto busy = [window, engine, incubation] {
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
        for (int i = 0; i < frames && reason.isEmpty(); ++i) {
            if (!drawOne())
                reason = QStringLiteral("frame %1 of %2 was not drawn within %3 ms")
                             .arg(i + 1)
                             .arg(frames)
                             .arg(kFrameWaitMs);
        }
        qInstallMessageHandler(g_previousHandler);
        g_previousHandler = nullptr;
        {
            QMutexLocker lock(&g_polishMutex);
            g_polishLoops = nullptr;
        }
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
    if (renderFrames(item ? item->window() : nullptr, frames, &problem, item ? qmlEngine(item) : nullptr))
        return true;
    qWarning().noquote() << "[Frames]" << problem;
    return false;
}

UiTestSupport::UiTestSupport(TestEnvironment *environment, QObject *parent)
    : QObject(parent), m_environment(environment)
{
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
    QFile::remove(file);
    QDir().mkpath(file);
}

void UiTestSupport::repairSettingsStore()
{
    QDir(m_environment->settingsFile()).removeRecursively();
}

bool UiTestSupport::makeFolder(const QString &path) const
{
    return QDir().mkpath(path);
}

std::unique_ptr<QQmlPropertyMap> loginStandIn(const QString &username, bool authenticated)
{
    auto auth = std::make_unique<QQmlPropertyMap>();
    auth->insert(QStringLiteral("username"), username);
    auth->insert(QStringLiteral("authenticated"), authenticated);
    auth->insert(QStringLiteral("mustChangePassword"), false);
    auth->insert(QStringLiteral("passwordChangeRequested"), false);
    return auth;
}

void useTestSettingsFolder()
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

void prepareKorvaneQuickApplication()
{
    applyKorvaneApplicationNames();
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    QLocale::setDefault(QLocale(QLocale::Persian, QLocale::Iran));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    for (const char *path :
         {":/fonts/Vazirmatn-Regular.ttf", ":/fonts/Vazirmatn-Medium.ttf", ":/fonts/Vazirmatn-Bold.ttf"})
        QFontDatabase::addApplicationFont(QString::fromLatin1(path));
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
    setUp();
    // After the rig's own environment exists, so that the theme is read from its settings store.
    m_controller = std::make_unique<ApplicationController>();
    m_frames = std::make_unique<FrameProbe>();
}

void QuickTestRig::qmlEngineAvailable(QQmlEngine *engine)
{
    engine->addImportPath(QStringLiteral("qrc:/"));
    QQmlContext *context = engine->rootContext();
    context->setContextProperty(QStringLiteral("AppController"), m_controller.get());
    context->setContextProperty(QStringLiteral("Frames"), m_frames.get());
    for (const auto &[name, object] : std::as_const(m_published))
        context->setContextProperty(name, object);
}

void QuickTestRig::cleanupTestCase()
{
    if (m_singletons.database)
        DatabaseForeign::setInstance(nullptr);
    if (m_singletons.campaigns)
        CampaignsForeign::setInstance(nullptr);
    if (m_singletons.accounts)
        AccountsForeign::setInstance(nullptr);
    if (m_singletons.shop)
        ShopForeign::setInstance(nullptr);
    m_singletons = {};
    m_published.clear();
    // Newest first, as members of a class would go.
    while (!m_owned.empty())
        m_owned.pop_back();
    tearDown();
}

void QuickTestRig::publish(const QString &name, QObject *object)
{
    m_published.append({name, object});
}

void QuickTestRig::publishCalendar()
{
    if (!m_calendar)
        m_calendar = std::make_unique<CalendarHelper>();
    publish(QStringLiteral("calendarHelper"), m_calendar.get());
}

void QuickTestRig::publishSingletons(const ModuleSingletons &singletons)
{
    m_singletons = singletons;
    if (singletons.database)
        DatabaseForeign::setInstance(singletons.database);
    if (singletons.campaigns)
        CampaignsForeign::setInstance(singletons.campaigns);
    if (singletons.accounts)
        AccountsForeign::setInstance(singletons.accounts);
    if (singletons.shop)
        ShopForeign::setInstance(singletons.shop);
}

KorvaneQuickSetup::KorvaneQuickSetup() = default;
KorvaneQuickSetup::~KorvaneQuickSetup() = default;

void KorvaneQuickSetup::setUp()
{
    m_environment = std::make_unique<TestEnvironment>();
    publish(QStringLiteral("appAuth"), loginStandIn());
    publish(QStringLiteral("TestSupport"), std::make_unique<UiTestSupport>(m_environment.get()));
}
