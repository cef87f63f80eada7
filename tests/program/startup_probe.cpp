// The real start-up sequence with a probe that reports what it built (the modes of the
// database files among it), once the services behind the login are made, as one JSON line on
// standard output, with what the window's first frame held ("firstFrame": the login's parts it
// drew, any part of the shell, the toolbar or the window's other parts that was already made, and
// the image format plugins loaded by then).
// KORVANE_PROBE_ACTION=dark switches the theme through the published controller before
// reporting; KORVANE_PROBE_ACTION=signin signs in with KORVANE_PROBE_USER and
// KORVANE_PROBE_PASSWORD as soon as the window is there, before the services are made, as an
// operator who types at the first sight of the login, and reports the answer ("signedIn",
// "mustChangePassword", "lastError", "servicesReadyAtSignIn"). A message window of the start (a failure
// that ends it, a notice it goes on after) is reported as a line {"dialog": {...}} of its own
// and closed as the operator would close it ("mainWindowShown": the window stands beside it).
#include "base/clock.h"
#include "program/startup.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTimer>
#include <QtQml/qqml.h>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <utility>

namespace {

// What the first frame held, recorded while the render loop synchronises it with the items.
std::mutex g_firstFrameLock;
QJsonObject g_firstFrame;

// A face as family, pixel size (or point size) and weight.
QString faceName(const QFont &font)
{
    const QString size = font.pixelSize() > 0 ? QString::number(font.pixelSize()) + QStringLiteral("px")
                                              : QString::number(font.pointSizeF()) + QStringLiteral("pt");
    return QStringLiteral("%1 %2 %3").arg(QFontInfo(font).family(), size).arg(font.weight());
}

QJsonArray faceNames(const QList<QFont> &fonts)
{
    QStringList names;
    for (const QFont &font : fonts)
        names.append(faceName(font));
    names.sort();
    names.removeDuplicates();
    return QJsonArray::fromStringList(names);
}

// The fonts that an item and the items in it lay text out in: every text item measures its font,
// shown or not, with a text or without one (its height is then the font's).
void collectTextFonts(const QQuickItem *item, QList<QFont> *fonts)
{
    if (item->inherits("QQuickText") || item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"))
        fonts->append(item->property("font").value<QFont>());
    for (const QQuickItem *child : item->childItems())
        collectTextFonts(child, fonts);
}

// The image format plugins mapped into the process, by file name, sorted.
QJsonArray imageFormatPlugins()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    QStringList plugins;
    if (maps.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : maps.readAll().split('\n')) {
            const qsizetype at = line.indexOf("/imageformats/");
            if (at < 0)
                continue;
            const QString name = QString::fromLocal8Bit(line.mid(at + qsizetype(sizeof("/imageformats/")) - 1));
            if (!plugins.contains(name))
                plugins.append(name);
        }
    }
    plugins.sort();
    return QJsonArray::fromStringList(plugins);
}

void recordFirstFrame(QQuickWindow *window)
{
    QJsonArray login;
    for (const char *name : {"authOverlay", "loginCard", "usernameField", "passwordField", "loginButton"}) {
        auto *item = qobject_cast<QQuickItem *>(window->findChild<QObject *>(QLatin1String(name)));
        if (item && item->isVisible())
            login.append(QLatin1String(name));
    }
    // The shell's sidebar and pages, the toolbar, the window's parts (logic objects, toasts,
    // dialogs, shortcuts), the login's other forms, the window's resize strips: none of it is made
    // before the sign-in form is drawn.
    QJsonArray made;
    for (const char *name : {"sideBar", "toolbar", "statusBadge", "botToolCalls", "engineLog", "toastHost",
                             "confirmDialog", "exitConfirmDialog", "keyboardShortcuts", "memberLoaders", "recoveryForm",
                             "changeForm", "recoveryCodeField", "currentPasswordField", "leftStrip"}) {
        if (window->findChild<QObject *>(QLatin1String(name)))
            made.append(QLatin1String(name));
    }
    for (const char *loader : {"shell", "windowParts"}) {
        QObject *holder = window->findChild<QObject *>(QLatin1String(loader));
        if (holder && holder->property("item").value<QObject *>())
            made.append(QLatin1String(loader));
    }
    QList<QFont> texts;
    collectTextFonts(window->contentItem(), &texts);
    const std::lock_guard<std::mutex> lock(g_firstFrameLock);
    g_firstFrame = {
        {"login", login}, {"made", made}, {"faces", faceNames(texts)}, {"imagePlugins", imageFormatPlugins()}};
}

class FirstFrameProbe : public StartupExtension
{
public:
    void loginLoaded(QQmlEngine *, QQuickWindow *window) override
    {
        // Direct: with a render thread the items are read while the interface thread waits
        // for the synchronisation, the one moment at which they hold still for the frame.
        QObject::connect(
            window, &QQuickWindow::beforeSynchronizing, window, [window] { recordFirstFrame(window); },
            static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::SingleShotConnection));
    }
    void windowLoaded(QQmlEngine *, QQuickWindow *) override {}
};

// The module's singleton of that name in the engine, or null.
QObject *singleton(QQmlEngine *engine, const char *name)
{
    const int type = engine ? qmlTypeId("Korvane", 1, 0, name) : -1;
    return type < 0 ? nullptr : engine->singletonInstance<QObject *>(type);
}

QQuickWindow *mainWindow()
{
    for (QWindow *w : QGuiApplication::topLevelWindows())
        if (auto *quick = qobject_cast<QQuickWindow *>(w))
            return quick;
    return nullptr;
}

// The sides of the square images an icon holds, smallest first.
QJsonArray iconSides(const QIcon &icon)
{
    QList<int> sides;
    for (const QSize &size : icon.availableSizes())
        sides.append(size.width());
    std::sort(sides.begin(), sides.end());
    QJsonArray result;
    for (const int side : std::as_const(sides))
        result.append(side);
    return result;
}

// Whether the phone-number library is mapped into the process.
bool phoneLibraryLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libphonenumber");
}

void report(QQuickWindow *window, const QJsonObject &more = {})
{
    QQmlEngine *engine = qmlEngine(window);
    QObject *controller = singleton(engine, "AppController");
    QJsonObject facts{
        {"layoutDirection", QGuiApplication::layoutDirection() == Qt::RightToLeft ? "rtl" : "ltr"},
        {"style", QQuickStyle::name()},
        {"locale", QLocale().name()},
        {"organization", QCoreApplication::organizationName()},
        {"application", QCoreApplication::applicationName()},
        {"displayName", QGuiApplication::applicationDisplayName()},
        {"version", QCoreApplication::applicationVersion()},
        {"fontFamilies", QJsonArray::fromStringList(QGuiApplication::font().families())},
        {"fontPointSize", QGuiApplication::font().pointSize()},
        {"windowVisible", window->isVisible()},
        {"windowWidth", window->width()},
        {"windowHeight", window->height()},
        {"windowColor", window->color().name()},
        {"windowIconSides", iconSides(window->icon())},
        {"backgroundTrayEnabled", window->property("backgroundTrayEnabled").toBool()},
        {"darkMode", controller ? controller->property("darkMode").toBool() : false},
        {"timeScale", TimeScale::factor()},
        {"phoneLibraryLoaded", phoneLibraryLoaded()},
        // The pages' monospace family (Theme.logFontFamily) and the faces that stand in for it.
        {"monospaceInstalled", QFontDatabase::families().contains(QStringLiteral("Consolas"))},
        {"monospaceFaces", QJsonArray::fromStringList(QFont::substitutes(QStringLiteral("Consolas")))},
    };
    // The modes of the database and of the log and index SQLite made beside it, as octal text.
    QJsonObject modes;
    const QDir data(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    for (const char *name : {"nodrel.db", "nodrel.db-wal", "nodrel.db-shm"}) {
        struct stat status
        {
        };
        if (::stat(QFile::encodeName(data.filePath(QLatin1String(name))).constData(), &status) == 0)
            modes.insert(QLatin1String(name), QString::number(status.st_mode & 0777, 8));
    }
    facts.insert("databaseFileModes", modes);
    // What the start-up hands the window: the module's singletons, and no context properties.
    QJsonArray registered;
    for (const char *name :
         {"JalaliCalendar", "Clipboard", "StartupManager", "Auth", "AppController", "WindowRequests", "Exporter"})
        registered.append(singleton(engine, name) != nullptr);
    facts.insert("singletons", registered);
    QJsonArray published;
    for (const char *name : {"calendarHelper", "Clipboard", "StartupManager", "appAuth", "AppController"})
        published.append(engine && engine->rootContext()->contextProperty(name).isValid());
    facts.insert("contextProperties", published);
    // The campaign manager as the documents of the module reach it.
    QQmlComponent campaigns(engine);
    campaigns.setData("import QtQml\nimport Korvane\nQtObject {\n"
                      "property string status: Campaigns ? Campaigns.status : 'missing'\n"
                      "property bool ready: Campaigns ? Campaigns.ensureInitialized() : false }",
                      QUrl());
    std::unique_ptr<QObject> campaignsProbe(campaigns.create());
    facts.insert("campaignsStatus",
                 campaignsProbe ? campaignsProbe->property("status").toString() : campaigns.errorString());
    facts.insert("campaignsReady", campaignsProbe && campaignsProbe->property("ready").toBool());
    // The faces of a button and of a dialog's title made apart from the window, as a dialog's
    // standard buttons are before they are placed: what the style gives a control that has no
    // window to take its font from.
    QQmlComponent detached(engine);
    detached.setData("import QtQuick.Controls\nDialog {\n"
                     "property Button button: Button { text: 'OK' }\n"
                     "title: 'Title' }",
                     QUrl());
    std::unique_ptr<QObject> dialog(detached.create());
    QJsonArray detachedFaces;
    if (dialog) {
        for (QObject *control :
             {dialog->property("button").value<QObject *>(), dialog->property("header").value<QObject *>()})
            detachedFaces.append(control ? QFontInfo(control->property("font").value<QFont>()).family()
                                         : QStringLiteral("missing"));
    } else {
        detachedFaces.append(detached.errorString());
    }
    facts.insert("detachedFaces", detachedFaces);
    facts.insert("loginFaces", faceNames(loginFaces()));
    {
        const std::lock_guard<std::mutex> lock(g_firstFrameLock);
        facts.insert("firstFrame", g_firstFrame);
    }
    for (auto it = more.begin(); it != more.end(); ++it)
        facts.insert(it.key(), it.value());
    std::printf("%s\n", QJsonDocument(facts).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
    QCoreApplication::exit(0);
}

QMessageBox *startMessage()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
            return box;
    return nullptr;
}

void probe(int attempt)
{
    if (QMessageBox *box = startMessage()) {
        const QJsonObject dialog{{"name", box->objectName()},
                                 {"title", box->windowTitle()},
                                 {"text", box->text()},
                                 {"informativeText", box->informativeText()},
                                 {"rightToLeft", box->layoutDirection() == Qt::RightToLeft},
                                 {"fontFamily", QFontInfo(box->font()).family()},
                                 {"mainWindowShown", mainWindow() && mainWindow()->isVisible()}};
        std::printf("%s\n", QJsonDocument(QJsonObject{{"dialog", dialog}}).toJson(QJsonDocument::Compact).constData());
        std::fflush(stdout);
        box->done(QMessageBox::Close);
        // The start goes on after a notice: the window is looked for afresh.
        QTimer::singleShot(20, qApp, [] { probe(0); });
        return;
    }
    QQuickWindow *window = mainWindow();
    if (!window) {
        if (attempt > 50) {
            std::printf("{\"error\":\"no window\"}\n");
            QCoreApplication::exit(3);
            return;
        }
        QTimer::singleShot(20, qApp, [attempt] { probe(attempt + 1); });
        return;
    }
    QObject *requests = singleton(qmlEngine(window), "WindowRequests");
    const bool servicesReady = requests && requests->property("servicesReady").toBool();
    static std::optional<QJsonObject> signInAnswer;
    static bool signInTyped = false;
    if (qEnvironmentVariable("KORVANE_PROBE_ACTION") == QLatin1String("signin") && !signInTyped) {
        signInTyped = true;
        // A window the sign-in's wait brings up (a failed start) is answered meanwhile.
        QTimer::singleShot(20, qApp, [] { probe(0); });
        QObject *auth = singleton(qmlEngine(window), "Auth");
        bool signedIn = false;
        QMetaObject::invokeMethod(auth, "authenticate", Q_RETURN_ARG(bool, signedIn),
                                  Q_ARG(QString, qEnvironmentVariable("KORVANE_PROBE_USER")),
                                  Q_ARG(QString, qEnvironmentVariable("KORVANE_PROBE_PASSWORD")));
        signInAnswer = QJsonObject{{"signedIn", signedIn},
                                   {"mustChangePassword", auth->property("mustChangePassword").toBool()},
                                   {"lastError", auth->property("lastError").toString()},
                                   {"servicesReadyAtSignIn", servicesReady}};
    }
    // The report waits for the services (the start may still end with a failure window).
    if (!servicesReady) {
        QTimer::singleShot(20, qApp, [] { probe(0); });
        return;
    }
    if (qEnvironmentVariable("KORVANE_PROBE_ACTION") == QLatin1String("dark")) {
        QObject *controller = singleton(qmlEngine(window), "AppController");
        // themeChanged arrives on a later turn and the window's colour follows it: the report
        // waits for that change, or gives the colour it has after a bound that only a window
        // that never follows the theme reaches.
        auto reported = std::make_shared<bool>(false);
        auto reportOnce = [window, reported] {
            if (!std::exchange(*reported, true))
                report(window);
        };
        QObject::connect(window, &QQuickWindow::colorChanged, qApp, reportOnce, Qt::QueuedConnection);
        QTimer::singleShot(30000, qApp, reportOnce);
        QMetaObject::invokeMethod(controller, "setDarkMode", Q_ARG(bool, true));
        return;
    }
    if (signInAnswer) {
        report(window, *signInAnswer);
        return;
    }
    report(window);
}

void armProbe()
{
    QMetaObject::invokeMethod(
        qApp, [] { probe(0); }, Qt::QueuedConnection);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(armProbe)

int main(int argc, char *argv[])
{
    return runKorvane(argc, argv, [] { return std::make_unique<FirstFrameProbe>(); });
}
