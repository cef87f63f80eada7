#include "startup.h"

#include "Korvane/brandimages.h"
#include "Korvane/resourceimages.h"
#include "Korvane/types/korvanetypes.h"
#include "Korvane/types/pages.h"
#include "accounts/accountmanager.h"
#include "accounts/accountschema.h"
#include "base/clock.h"
#include "campaigns/campaignmanager.h"
#include "campaigns/campaignschema.h"
#include "database/database.h"
#include "database/walcheckpointer.h"
#include "databaseauthvault.h"
#include "framewatch.h"
#include "login/authcrypto.h"
#include "login/authmanager.h"
#include "platform/dataprotection.h"
#include "platform/mediabackend.h"
#include "platform/settingsformat.h"
#include "platform/settingsstore.h"
#include "platform/traynotifier.h"
#include "session/botsession.h"
#include "shell/applicationcontroller.h"
#include "shell/calendarhelper.h"
#include "shell/monospacefont.h"
#include "shell/singleinstance.h"
#include "shell/startupmanager.h"
#include "shell/translations.h"
#include "shell/traynotifications.h"
#include "shell/windowrequests.h"
#include "shop/shopschema.h"
#include "shop/shopservice.h"
#include "startupfailure.h"
#include "tirsana/security/threadstate.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QIcon>
#include <QImage>
#include <QLibraryInfo>
#include <QLocale>
#include <QMenu>
#include <QMetaObject>
#include <QPixmap>
#include <QQmlAbstractUrlInterceptor>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQmlFileSelector>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QResource>
#include <QSet>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QtQml/qqml.h>
#include <atomic>
#include <condition_variable>
#include <dlfcn.h>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

Q_IMPORT_QML_PLUGIN(KorvanePlugin)

namespace {

// The modules the login's documents import.
constexpr const char *kLoginModules[] = {"QtQuick",
                                         "QtQuick.Window",
                                         "QtQuick.Layouts",
                                         "QtQuick.Controls",
                                         "QtQuick.Controls.Material",
                                         "QtQuick.Controls.Material.impl",
                                         "Qt.labs.settings"};

// The program's fonts, the QML modules of the login and the brand mark's images, read on two
// workers from the very start, and the crypto library made ready there: the font configuration's
// first reading, the modules' loading and type registration (the Material style checks its fonts
// then), the brand mark's decoding and the random source's first draw take longer than
// the database's opening, which this thread does meanwhile. The modules' plugin libraries are
// loaded by the images' worker while the other one reads the fonts, so that the registration
// after them finds them bound. apply() waits for them and gives the icon to the application,
// once (the font is the application's before the workers start); it runs before the first window
// of the start (a message window too) and before anything of the main window is made.
class StartupResources
{
public:
    StartupResources() : m_modules([this] { readFontsAndModules(); }), m_images([this] { readImages(); })
    {
        setBeforeStartupMessage([this] { apply(); });
    }

    ~StartupResources()
    {
        setBeforeStartupMessage({});
        // A start that ends before its window (another copy runs) does not register the modules.
        m_ending = true;
        join();
    }

    // Once the modules' engine exists: the process's first engine makes the registrations that
    // every engine after it takes for made, so the window's engine is made only after it (and may
    // be made while the modules register, beside them).
    void awaitModulesEngine()
    {
        std::unique_lock lock(m_engineMutex);
        m_engineMadeChange.wait(lock, [this] { return m_engineMade; });
    }

    void apply()
    {
        if (!m_modules.joinable())
            return;
        join();
        // The brand mark as the window's icon, from its small copies (the large mark would take
        // tens of milliseconds to decode).
        QIcon icon;
        for (const QImage &image : std::as_const(m_brandImages))
            icon.addPixmap(QPixmap::fromImage(image));
        QApplication::setWindowIcon(icon);
    }

private:
    void join()
    {
        if (m_modules.joinable())
            m_modules.join();
        if (m_images.joinable())
            m_images.join();
    }

    // On the workers: the font database, the QML type registry and image readers may be used from
    // any thread; the application's font and icon are set on the interface thread.
    void readFontsAndModules()
    {
        for (const char *path :
             {":/fonts/Vazirmatn-Regular.ttf", ":/fonts/Vazirmatn-Medium.ttf", ":/fonts/Vazirmatn-Bold.ttf"}) {
            const int id = addResourceFont(QString::fromLatin1(path));
            if (id < 0)
                qWarning().noquote() << "[main] ❌ Failed to load font:" << path;
            else
                qDebug().noquote() << "[main] ✅ Font loaded:" << QFontDatabase::applicationFontFamilies(id).join(", ");
        }
        // After the fonts: an application font added later would have the font database read again.
        if (!m_ending)
            registerLoginModules();
    }

    // A font file that the resources keep uncompressed is read where it lies in the program; the
    // font database would otherwise keep a copy of it for the program's life.
    static int addResourceFont(const QString &path)
    {
        const QResource resource(path);
        if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression)
            return QFontDatabase::addApplicationFontFromData(
                QByteArray::fromRawData(reinterpret_cast<const char *>(resource.data()), resource.size()));
        return QFontDatabase::addApplicationFont(path);
    }

    // The plugins and types of the modules the login imports are the process's, not an engine's:
    // an engine of this thread that only resolves those imports leaves them registered, and the
    // window's engine finds them so (its loader thread would do the same while this thread waits).
    void registerLoginModules()
    {
        QQmlEngine engine;
        {
            const std::lock_guard lock(m_engineMutex);
            m_engineMade = true;
        }
        m_engineMadeChange.notify_all();
        QQmlComponent imports(&engine);
        QByteArray document;
        for (const char *module : kLoginModules)
            document += QByteArray("import ") + module + '\n';
        imports.setData(document + "QtObject {}\n", QUrl());
        if (imports.isError())
            qWarning().noquote() << "[main] The window's modules could not be made ready:" << imports.errorString();
    }

    void readImages()
    {
        // The random source's first draw loads the crypto library's configuration and providers;
        // the login draws its first key as soon as the database is open.
        AuthCrypto::randomBytes(1);
        // Then the modules' plugin libraries, which the other worker loads after the fonts: the
        // dynamic linker binds each library once for the process, here beside the fonts.
        if (!m_ending)
            loadModulePlugins();
        // The rasters decoded here are the ones the window's brand pictures are scaled from.
        for (const int side : {256, 64}) {
            const QImage image = BrandImages::raster(side);
            if (image.isNull())
                qWarning().noquote() << "[main] The brand mark could not be read at" << side << "px";
            else
                m_brandImages.append(image);
        }
    }

    // The plugin libraries of the login's modules and of the modules they import, as their qmldir
    // files name them; a plugin marked optional is one the engine does without.
    static void loadModulePlugins()
    {
        const QString root = QLibraryInfo::path(QLibraryInfo::QmlImportsPath);
        QStringList pending;
        for (const char *module : kLoginModules)
            pending.append(QString::fromLatin1(module));
        QSet<QString> seen;
        while (!pending.isEmpty()) {
            const QString module = pending.takeLast();
            if (seen.contains(module))
                continue;
            seen.insert(module);
            const QString folder = root + u'/' + QString(module).replace(u'.', u'/');
            QFile qmldir(folder + QStringLiteral("/qmldir"));
            if (!qmldir.open(QIODevice::ReadOnly))
                continue;
            while (!qmldir.atEnd()) {
                QList<QByteArray> words = qmldir.readLine().simplified().split(' ');
                // An optional plugin is one the engine skips where the module's library is linked
                // in already; it is small and adds nothing then, so it is loaded all the same.
                if (words.size() >= 3 && words[0] == "optional" && words[1] == "plugin")
                    words.removeFirst();
                if (words.size() < 2)
                    continue;
                if (words[0] == "plugin")
                    dlopen(QFile::encodeName(folder + QStringLiteral("/lib") + QString::fromUtf8(words[1]) +
                                             QStringLiteral(".so"))
                               .constData(),
                           RTLD_LAZY);
                else if (words[0] == "import" || words[0] == "depends")
                    pending.append(QString::fromUtf8(words[1]));
            }
        }
    }

    QList<QImage> m_brandImages;
    std::atomic<bool> m_ending{false};
    std::mutex m_engineMutex;
    std::condition_variable m_engineMadeChange;
    bool m_engineMade = false;
    std::thread m_modules;
    std::thread m_images;
};

// A face is matched in the font configuration (about 2 M instructions) when a text first lays out
// in it, once per thread: font engines are the thread's own. Matched on the interface thread
// while the modules' worker registers the types, the login's texts find them made.
void matchLoginFaces()
{
    for (const QFont &face : loginFaces())
        (void)QFontMetricsF(face).height();
}

// The window document of the module; KORVANE_QML_DOCUMENT names another one (tests of the
// start-up's failure paths use it).
QUrl mainDocumentUrl()
{
    const QString override = qEnvironmentVariable("KORVANE_QML_DOCUMENT");
    if (!override.isEmpty())
        return QUrl::fromUserInput(override, QDir::currentPath(), QUrl::AssumeLocalFile);
    return QUrl(QStringLiteral("qrc:/Korvane/main.qml"));
}

// What every value the program reads from its settings file may be; anything else is dropped
// at the start, so that its default applies (a window millions of pixels wide cannot be drawn).
QList<Platform::SettingBound> settingBounds()
{
    constexpr qint64 kMaxWindowSide = 16384;
    return {
        {QStringLiteral("BackgroundExecution/startHidden"), true},
        {QStringLiteral("BackgroundExecution/minimizeToTrayOnClose"), true},
        {QStringLiteral("Korvane/Appearance/darkMode"), true},
        {QStringLiteral("Korvane/windowWidth"), false, 1024, kMaxWindowSide},
        {QStringLiteral("Korvane/windowHeight"), false, 680, kMaxWindowSide},
        {QStringLiteral("Korvane/windowX"), false, -kMaxWindowSide, kMaxWindowSide},
        {QStringLiteral("Korvane/windowY"), false, -kMaxWindowSide, kMaxWindowSide},
        {QStringLiteral("Korvane/currentTab"), false, Pages::Settings, Pages::last},
        {QStringLiteral("Korvane/compactSidebar"), true},
        {QStringLiteral("Korvane/presetUndoReportsScheduleEnabled"), true},
        {QStringLiteral("Korvane/presetUndoReportsIntervalHours"), false, 1, 168},
        {QStringLiteral("Security/LocalAccount/mustChangePassword"), true},
    };
}

// The settings file is checked before anything reads it. False when the start cannot go on.
bool checkSettingsFile()
{
    const Platform::SettingsCheck check = Platform::checkUserSettings(settingBounds());
    if (check.readable)
        return true;
    if (check.asidePath.isEmpty()) {
        showStartupFailure(
            {QStringLiteral(
                 "فایل تنظیمات برنامه خوانده نمی‌شود و کنار گذاشته هم نشد."),
             check.reason, Platform::userSettingsPath(),
             QStringLiteral(
                 "اگر این فایل یا پوشه را خودتان گذاشته‌اید، اجازه خواندن و نوشتن را به کاربر "
                 "خودتان بدهید؛ وگرنه آن را به جای دیگری ببرید تا برنامه فایل تازه‌ای بسازد، و "
                 "برنامه را دوباره باز کنید.")});
        return false;
    }
    showStartupNotice(
        {QStringLiteral("فایل تنظیمات برنامه خوانده نشد و کنار گذاشته شد."), check.reason, check.asidePath,
         QStringLiteral(
             "برنامه با فایل تنظیمات تازه ادامه می‌دهد؛ نسخه خراب بی‌تغییر در همین مسیر "
             "مانده است. رمز ورود و کد بازیابی شما از نسخه‌ای که کنار دیتابیس نگه داشته "
             "شده برمی‌گردد؛ تنظیمات پنجره و شروع خودکار را دوباره انجام دهید.")});
    return true;
}

// The database cannot serve the program: the window names the file and the reason.
void showDatabaseFailure(const QString &reason, const QString &path)
{
    const bool fileThere = !path.isEmpty() && QFileInfo(path).isFile();
    showStartupFailure(
        {QStringLiteral("دیتابیس برنامه باز نشد و Velmora نمی‌تواند اجرا شود."),
         reason.isEmpty() ? QStringLiteral("علت دیگری گزارش نشد.") : reason,
         path.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) : path,
         fileThere
             ? QStringLiteral(
                   "فایل دست‌نخورده مانده است. می‌توانید یک نسخه پشتیبان سالم را به جای آن "
                   "بگذارید، یا این فایل را (با فایل‌های nodrel.db-wal و nodrel.db-shm کنارش، اگر هست) به جای "
                   "دیگری ببرید تا برنامه در اجرای بعدی دیتابیس تازه‌ای بسازد. اگر فایل فقط خواندنی است، "
                   "اجازه نوشتن را به کاربر خودتان برگردانید.")
             : QStringLiteral(
                   "پوشه داده‌های برنامه باید پوشه‌ای باشد که بتوان در آن نوشت، و به جای "
                   "فایل دیتابیس نباید پوشه‌ای باشد.")});
}

// KORVANE_TIME_SCALE shortens the program's long timers by a factor (0 < factor <= 1), as the
// tests of its parts do in process, for the tests that run the whole program.
void applyTimeScale()
{
    bool ok = false;
    const double factor = qEnvironmentVariable("KORVANE_TIME_SCALE").toDouble(&ok);
    if (!ok || factor <= 0 || factor > 1)
        return;
    TimeScale::setFactor(factor);
    qWarning().noquote() << "[main] Timers run at a time scale of" << factor << "(KORVANE_TIME_SCALE)";
}

// Layout, locale, the names the settings store is found by, and its format.
void setApplicationIdentity()
{
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    QLocale::setDefault(QLocale(QLocale::Persian, QLocale::Iran));
    QCoreApplication::setOrganizationName(QStringLiteral("Korvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Korvane"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Velmora"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.4"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("korvane.local"));
    // The window's settings object opens the store in the default format: the same file in
    // the format the rest of the program reads and writes it with.
    QSettings::setDefaultFormat(Platform::settingsFormat());
}

// One copy per data folder: a later start asks the running one to show its window and ends
// before it touches the settings or the database. The autorun start, which would stay hidden,
// only tells it that it ran. Answers the exit code when this start ends here.
std::optional<int> claimSingleInstance(SingleInstance &instance)
{
    const SingleInstance::Claim claim = instance.claim();
    if (claim == SingleInstance::Claim::Failed) {
        // Without the lock a second copy could start beside this one on the same database.
        showStartupFailure(
            {QStringLiteral("Velmora اجرا نشد: فایل قفل برنامه گرفته نشد."), instance.failureReason(),
             instance.lockPath(),
             QStringLiteral(
                 "اگر Velmora در حال اجرا نیست، این فایل یا پوشه را حذف یا جابه‌جا کنید و "
                 "برنامه را دوباره باز کنید. دو نسخه هم‌زمان روی یک دیتابیس، هر پیام را "
                 "دو بار می‌فرستند.")});
        return -1;
    }
    if (claim != SingleInstance::Claim::Running)
        return std::nullopt;
    const bool show = !QCoreApplication::arguments().contains(QStringLiteral("--start-hidden"));
    if (instance.notifyRunning(show, 5000)) {
        qInfo(show ? "[main] Velmora is already running; asked it to show its window"
                   : "[main] Velmora is already running");
        return 0;
    }
    qWarning("[main] Velmora is already running, but it did not answer");
    // A live copy of the program on this machine holds the lock: it is not taken over, since two
    // copies on one database send every message twice. The operator learns which process it is,
    // instead of a start that shows nothing.
    showStartupFailure(
        {QStringLiteral(
             "Velmora اجرا نشد: نسخه دیگری از برنامه در حال اجراست، ولی پاسخ نمی‌دهد."),
         QStringLiteral("فرایند %1 فایل قفل برنامه را در اختیار دارد و به درخواست نمایش پنجره پاسخ نداد.")
             .arg(instance.holderPid()),
         instance.lockPath(),
         QStringLiteral(
             "اگر پنجره Velmora را نمی‌بینید، فرایند %1 را ببندید و برنامه را دوباره باز کنید. "
             "تا آن نسخه در حال اجراست، نسخه دوم باز نمی‌شود تا هیچ پیامی دو بار فرستاده نشود.")
             .arg(instance.holderPid())});
    return -1;
}

void logStartupPreferences(const StartupManager &startupManager)
{
    qInfo().noquote().nospace() << "[main] Startup preferences: autoStart=" << startupManager.autoStartEnabled()
                                << " startHidden=" << startupManager.startHidden()
                                << " hideOnClose=" << startupManager.minimizeToTrayOnClose()
                                << " trayAvailable=" << startupManager.trayAvailable();
}

// Secrets sealed with a key that is not here (a damaged key file, a database of another user)
// are named now, before a page shows them empty; so is what an unclean end cut from the log.
void showDatabaseNotices(Database &database)
{
    const QString unreadable = database.checkProtectedValues();
    if (!unreadable.isEmpty())
        showStartupNotice(
            {QStringLiteral(
                 "برخی داده‌های رمزشده در این سیستم خوانده نمی‌شوند."),
             unreadable, Platform::UserKeyDataProtection::defaultKeyPath(),
             QStringLiteral("اگر نسخه سالم فایل کلید را دارید، آن را در همین مسیر بگذارید و برنامه "
                            "را دوباره باز کنید؛ وگرنه این مقدارها را در صفحه خودشان دوباره وارد "
                            "کنید.")});
    // A log cut short or damaged by the unclean end of the last run: what it could not give
    // back is named with the copy kept of it, instead of being lost without a word.
    if (database.keptLogPath().isEmpty())
        return;
    const Db::LogSurvey &log = database.keptLogSurvey();
    showStartupNotice(
        {QStringLiteral(
             "برنامه دفعه قبل درست بسته نشد و بخشی از آخرین تغییرات ثبت‌شده در "
             "دیتابیس بازیابی نشد."),
         log.headerSound
             ? QStringLiteral(
                   "فایل nodrel.db-wal ناقص یا آسیب‌دیده بود: از %1 قاب نوشته‌شده، "
                   "%2 قاب بازخوانی شد.")
                   .arg(log.framesWritten)
                   .arg(log.framesReplayed)
             : QStringLiteral(
                   "سرآغاز فایل nodrel.db-wal آسیب‌دیده بود و هیچ قابی از آن بازخوانی نشد."),
         database.keptLogPath(),
         QStringLiteral(
             "رونوشتی از این فایل (و فایل nodrel.db-shm کنارش) در همین مسیر نگه داشته شد. "
             "برنامه با داده‌های سالم دیتابیس ادامه می‌دهد؛ آخرین کارهای پیش از بسته شدن "
             "(مخاطبان، پیام‌ها، تنظیمات) را بررسی کنید یا یک نسخه پشتیبان را بازیابی کنید.")});
}

// The database: the program cannot run without it. Answers nullptr when it did not open, after
// the window that names the file and the reason.
Database *openDatabase(QApplication &app, bool lastEndUnclean, const QElapsedTimer &startupClock)
{
    // The shop's tables are brought up to date after the login's first frame, with the services
    // (ServicesStart); from then on every opening (a restore) runs their step with the core's.
    // What the account registry and the campaign manager make on the same connection: a restore
    // compares a backup with the whole of it.
    Database::setLaterSchemaSteps({&AccountSchema::ensureNow, &CampaignSchema::applyAlone});
    auto *database = new Database(&app);
    // Connected before the opening, so that the reason of a failed start (locked, not a
    // database, no permission) reaches the log; the window shows later messages itself.
    QString databaseFailure;
    const QMetaObject::Connection startFailures =
        QObject::connect(database, &Database::errorOccurred, &app, [&databaseFailure](const QString &message) {
            databaseFailure = message;
            qWarning().noquote() << "[main] Database:" << message;
        });
    database->setLastEndUnclean(lastEndUnclean);
    const bool databaseReady = database->initStorage(QStringLiteral("nodrel.db"));
    QObject::disconnect(startFailures);
    if (!databaseReady) {
        if (databaseFailure.isEmpty())
            qCritical("[main] FATAL: Database init failed");
        else
            qCritical().noquote() << "[main] FATAL: Database init failed:" << databaseFailure;
        const QString path = database->databasePath();
        delete database;
        showDatabaseFailure(databaseFailure, path);
        return nullptr;
    }
    qDebug().noquote() << "[main] ✅ Database initialized startupMs=" << startupClock.elapsed();
    showDatabaseNotices(*database);
    DatabaseForeign::setInstance(database);
    qDebug("[main] ✅ DB registered as QML singleton");
    return database;
}

// Tray menu and icon: always made; attached and shown only where a notification area exists.
struct Tray
{
    Tray(QApplication &app, bool available) : icon(QApplication::windowIcon(), &app)
    {
        menu.setLayoutDirection(Qt::RightToLeft);
        showAction = menu.addAction(QStringLiteral("نمایش Velmora"));
        menu.addSeparator();
        exitAction = menu.addAction(QStringLiteral("خروج کامل از برنامه"));
        icon.setToolTip(QStringLiteral("Velmora — برای نمایش کلیک کنید"));
        if (available) {
            icon.setContextMenu(&menu);
            icon.show();
        }
    }

    // The window's answers to the menu and to a click on the icon.
    void connectTo(WindowRequests &requests)
    {
        QObject::connect(showAction, &QAction::triggered, &requests, &WindowRequests::requestShow);
        QObject::connect(exitAction, &QAction::triggered, &requests, &WindowRequests::requestExit);
        QObject::connect(&icon, &QSystemTrayIcon::activated, &requests,
                         [&requests](QSystemTrayIcon::ActivationReason reason) {
                             if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                                 requests.requestShow();
                         });
    }

    QMenu menu;
    QAction *showAction = nullptr;
    QAction *exitAction = nullptr;
    QSystemTrayIcon icon;
};

// The long-lived services on the main connection, made in this order and deleted in the reverse
// one; each gives the connection up around a restore.
struct Services
{
    Database *database = nullptr;
    ShopService *shop = nullptr;
    CampaignManager *campaigns = nullptr;
    AccountManager *accounts = nullptr;
    std::unique_ptr<BotSession> botSession;

    // The shop's tables, made or brought up to date on the main connection; false (after the
    // window that says so, in place of the login) when they could not be. Later openings of the
    // file (a restore) run the same step with the core schema.
    bool makeShopSchema(QWindow *login)
    {
        QString error;
        if (!Shop::ensureShopSchema(database->sqlDatabase(), &error)) {
            const QString reason =
                QStringLiteral("راه‌اندازی ساختار فروشگاه ناموفق بود: ") + error;
            qCritical().noquote() << "[main] FATAL: Database init failed:" << reason;
            if (login)
                login->hide();
            showDatabaseFailure(reason, database->databasePath());
            return false;
        }
        Database::setShopSchemaStep(&Shop::ensureShopSchema);
        return true;
    }

    void makeShop(QApplication &app, AuthManager &auth, const QElapsedTimer &startupClock)
    {
        shop = new ShopService(database->sqlDatabase(), &app);
        shop->attachAuthManager(&auth);
        ShopForeign::setInstance(shop);
        qDebug().noquote() << "[main] Shop service ready; schema:" << shop->healthJson()
                           << "startupMs=" << startupClock.elapsed();
        QObject::connect(database, &Database::databaseAboutToBeReplaced, shop,
                         [shop = shop] { shop->setDatabase(QSqlDatabase()); });
        QObject::connect(database, &Database::databaseConnectionReplaced, shop,
                         [shop = shop, database = database] { shop->setDatabase(database->sqlDatabase()); });
    }

    // The campaign manager on the same connection; its schema is made by the deferred
    // initialisation once the event loop runs.
    void makeCampaigns(QApplication &app)
    {
        campaigns = new CampaignManager(database->sqlDatabase(), &app);
        CampaignsForeign::setInstance(campaigns);
        QObject::connect(database, &Database::databaseAboutToBeReplaced, campaigns,
                         [campaigns = campaigns] { campaigns->replaceDatabase(QSqlDatabase()); });
        QObject::connect(
            database, &Database::databaseConnectionReplaced, campaigns,
            [campaigns = campaigns, database = database] { campaigns->replaceDatabase(database->sqlDatabase()); });
        // The campaign workers commit on connections of their own, whose commits do not wake the
        // log's checkpointer: their ends do.
        const auto wakeCheckpointer = [database = database] {
            if (WalCheckpointer *checkpointer = database->walCheckpointer())
                checkpointer->noteCommit();
        };
        QObject::connect(campaigns, &CampaignManager::approvalFinished, database, wakeCheckpointer);
        QObject::connect(campaigns, &CampaignManager::contactWorkFinished, database, wakeCheckpointer);
    }

    // The account registry on the same connection; the program cannot run without its schema.
    // False (after the window that says so, in place of the login) when it could not be made.
    bool makeAccounts(QApplication &app, const QElapsedTimer &startupClock, QWindow *login)
    {
        accounts = new AccountManager(database, database->sqlDatabase(), &app);
        if (!accounts->ensureAccountSchema()) {
            qCritical("[main] Account registry initialization failed");
            // The failure window takes the login's place: nobody signs in to a program that ends.
            if (login)
                login->hide();
            showDatabaseFailure(QStringLiteral("ساختار حساب‌ها در دیتابیس آماده نشد: ") +
                                    accounts->schemaError(),
                                database->databasePath());
            return false;
        }
        AccountsForeign::setInstance(accounts);
        qInfo().noquote() << "[main] AccountManager initialized startupMs=" << startupClock.elapsed();
        // A restore replaces the connection under every holder of a copy.
        QObject::connect(database, &Database::databaseAboutToBeReplaced, accounts,
                         [accounts = accounts] { accounts->reattachDatabase(QSqlDatabase()); });
        QObject::connect(
            database, &Database::databaseConnectionReplaced, accounts,
            [accounts = accounts, database = database] { accounts->reattachDatabase(database->sqlDatabase()); });
        return true;
    }

    // The registry and the campaign manager know each other; the selected campaign account
    // gives the manager its context and that account's Bot API client.
    void introduceAccountsAndCampaigns()
    {
        accounts->setCampaignManager(campaigns);
        campaigns->setAccountManager(accounts);
        const auto followCampaignAccount = [campaigns = campaigns, accounts = accounts] {
            const qlonglong id = accounts->selectedCampaignAccountId();
            campaigns->setAccountContext(id);
            campaigns->setApi(accounts->apiForAccount(id));
        };
        campaigns->setAccountContext(accounts->selectedCampaignAccountId());
        if (accounts->selectedCampaignAccountId() > 0)
            campaigns->setApi(accounts->apiForAccount(accounts->selectedCampaignAccountId()));
        QObject::connect(accounts, &AccountManager::selectedCampaignAccountChanged, campaigns, followCampaignAccount);
        QTimer::singleShot(0, campaigns, [campaigns = campaigns] {
            if (!campaigns->ensureInitialized())
                qWarning("[main] CampaignManager deferred initialization failed");
        });
    }

    // The bot of the bot pages on the main connection, with the shop bot in its private chats.
    void makeBotSession()
    {
        botSession = std::make_unique<BotSession>(database, shop);
        BotSessionForeign::setInstance(botSession.get());
    }

    void tearDown()
    {
        if (botSession) {
            BotSessionForeign::setInstance(nullptr);
            botSession.reset();
        }
        delete accounts;
        delete campaigns;
        if (shop)
            shop->shutdown();
        delete shop;
        delete database;
        *this = {};
    }
};

// What the window shares with the start-up, named for runWindow.
struct WindowInputs
{
    QApplication &app;
    const StartupExtensionFactory &extension;
    std::unique_ptr<QQmlApplicationEngine> &engine;
    Services &services;
    AuthManager &auth;
    ApplicationController &appController;
    StartupManager &startupManager;
    SingleInstance &instance;
    QMetaObject::Connection earlyShow;
    const bool &showRequested;
    Tray &tray;
    bool trayAvailable;
    const QElapsedTimer &startupClock;
};

// After the window is loaded: the later starts' requests to show it and the tray's actions.
void connectLoadedWindow(const WindowInputs &in, WindowRequests &windowRequests)
{
    // A later start's request to show the window; one that came while the window was being
    // made is carried out now.
    QObject::disconnect(in.earlyShow);
    QObject::connect(&in.instance, &SingleInstance::showRequested, &windowRequests, &WindowRequests::requestShow);
    if (in.showRequested)
        windowRequests.requestShow();
    if (in.trayAvailable)
        in.tray.connectTo(windowRequests);
}

// Once the services exist: the integrity check 1.2 s on.
void armIntegrityCheck(const WindowInputs &in)
{
    // The check runs on a worker thread of its own at the lowest priority; the window never
    // waits for it. An ordinary start runs SQLite's quick check only; the whole audit runs after
    // an unclean end and once a week.
    Database *database = in.services.database;
    CampaignManager *campaigns = in.services.campaigns;
    QObject::connect(
        database, &Database::integrityAuditFinished, &in.app,
        [database](bool healthy) {
            if (database->lastAuditFull())
                qInfo().noquote() << "[main] Database integrity audit complete healthy=" << healthy;
            else
                qInfo().noquote() << "[main] Database quick check complete healthy=" << healthy;
        },
        Qt::SingleShotConnection);
    QTimer::singleShot(1200, &in.app, [database, campaigns] {
        if (!campaigns->ensureInitialized())
            qWarning("[main] Integrity audit: CampaignManager schema is not ready yet");
        database->startStartupAudit();
    });
}

// The start's second half: the shop's tables, the services behind the login and their wiring,
// made once the login's first frame is drawn (at once for a window that starts hidden, within a
// second for one that is not on the screen), or earlier when a sign-in or the window asks for
// them. Made in one go on the interface thread, so that whatever the operator did meanwhile is
// handled once they are there. A failed shop or account schema ends the run with -1 after its
// failure window, which takes the login's place.
class ServicesStart
{
public:
    ServicesStart(const WindowInputs &in, WindowRequests &requests, QQuickWindow *window, std::function<void()> made)
        : m_in(in), m_requests(requests), m_window(window), m_made(std::move(made))
    {
    }

    // After the window's first frame; a hidden window draws none.
    void arm()
    {
        m_requests.setServicesHandler([this] { finish(); });
        m_in.auth.setBeforeSignIn([this] { return finish(); });
        if (m_window && m_window->isVisible()) {
            // Queued: the frame is swapped on the render thread where there is one.
            m_afterFrame = QObject::connect(
                m_window, &QQuickWindow::frameSwapped, &m_in.app, [this] { finish(); },
                static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
            // A window that is not on the screen (minimised, hidden again) draws nothing: the
            // services, whose schedules and connections run without a window, do not wait for it.
            m_unseen.setInterval(1000);
            QObject::connect(&m_unseen, &QTimer::timeout, &m_in.app, [this] {
                if (!m_window->isExposed())
                    finish();
            });
            m_unseen.start();
        } else {
            QTimer::singleShot(0, &m_in.app, [this] { finish(); });
        }
    }

    ~ServicesStart()
    {
        QObject::disconnect(m_afterFrame);
        m_in.auth.setBeforeSignIn({});
        m_requests.setServicesHandler({});
    }

    // False when the start failed (the program ends).
    bool finish()
    {
        if (m_state != State::Pending)
            return m_state != State::Failed;
        m_state = State::Making;
        m_unseen.stop();
        // The monospace texts are on the pages, which come after the first frame and the sign-in.
        joinPersianInMonospace();
        // The initial password of a new installation is derived beside the services, on a core
        // the first frame no longer needs.
        m_in.auth.deriveInitialPassword();
        Services &services = m_in.services;
        if (!services.makeShopSchema(m_window)) {
            m_state = State::Failed;
            QCoreApplication::exit(-1);
            return false;
        }
        services.makeShop(m_in.app, m_in.auth, m_in.startupClock);
        services.makeCampaigns(m_in.app);
        if (!services.makeAccounts(m_in.app, m_in.startupClock, m_window)) {
            m_state = State::Failed;
            QCoreApplication::exit(-1);
            return false;
        }
        services.introduceAccountsAndCampaigns();
        services.makeBotSession();
        armIntegrityCheck(m_in);
        m_state = State::Made;
        qInfo().noquote() << "[main] Services ready startupMs=" << m_in.startupClock.elapsed();
        m_requests.setServicesReady(true);
        m_made();
        return true;
    }

private:
    enum class State { Pending, Making, Made, Failed };
    const WindowInputs &m_in;
    WindowRequests &m_requests;
    QQuickWindow *m_window;
    std::function<void()> m_made;
    QMetaObject::Connection m_afterFrame;
    QTimer m_unseen;
    State m_state = State::Pending;
};

// The window's engine. The application engine comes with a file selector, which looks for a
// variant of every document, script and image it loads in "+selector" folders beside it; the
// module has none, and the look-ups made a good part of the loader thread's work on the login.
// The engine makes its selector (with Qt's own translations) only on its first load, or when
// asked for it: asked here, so that there is one to take away before the window's document loads.
std::unique_ptr<QQmlApplicationEngine> makeWindowEngine()
{
    auto engine = std::make_unique<QQmlApplicationEngine>();
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    QQmlFileSelector::get(engine.get());
    QT_WARNING_POP
    for (QQmlAbstractUrlInterceptor *interceptor : engine->urlInterceptors())
        engine->removeUrlInterceptor(interceptor);
    // The style's mark of a checked box, read from its file, would have every image format plugin
    // loaded before the login's first frame.
    ResourceImages::readStylePicturesThroughProvider(engine.get());
    // The module's pictures' providers, which its plugin gives only to the first engine of a
    // process that imports the module.
    ResourceImages::addProviders(engine.get());
    return engine;
}

// The QML engine and the window: made, run until the event loop ends, and gone (with the
// helpers the window used) before this returns the exit code. The window's first document is
// the login; the services and the rest of the window follow its first frame.
int runWindow(const WindowInputs &in)
{
    auto calendar = std::make_unique<CalendarHelper>();
    auto clipboard = std::make_unique<ClipboardHelper>();
    auto exporter = std::make_unique<FileExporter>();
    WindowRequests windowRequests;
    // Made earlier, while the modules registered; it goes before the helpers above.
    const std::unique_ptr<QQmlApplicationEngine> windowEngine = std::move(in.engine);
    QQmlApplicationEngine &engine = *windowEngine;
    // Only a program built for a test adds anything here; the operator's program adds nothing.
    const std::unique_ptr<StartupExtension> added = in.extension ? in.extension() : nullptr;
    // The module lies at qrc:/Korvane; its documents in sub-folders import it by name.
    engine.addImportPath(QStringLiteral("qrc:/"));
    // What the window asks of the start-up, and what the start-up asks of it, as singletons.
    CalendarForeign::setInstance(calendar.get());
    ClipboardForeign::setInstance(clipboard.get());
    FileExporterForeign::setInstance(exporter.get());
    AuthForeign::setInstance(&in.auth);
    ApplicationControllerForeign::setInstance(&in.appController);
    StartupManagerForeign::setInstance(&in.startupManager);
    windowRequests.setBackgroundTrayEnabled(in.trayAvailable);
    windowRequests.setServicesReady(false);
    WindowRequestsForeign::setInstance(&windowRequests);

    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &in.app,
        [] {
            qCritical("[main] QML object creation failed");
            QCoreApplication::exit(-1);
        },
        Qt::QueuedConnection);

    QElapsedTimer loadClock;
    loadClock.start();
    engine.load(mainDocumentUrl());
    qInfo().noquote() << "[main] QML engine load finished startupMs=" << in.startupClock.elapsed()
                      << "loadMs=" << loadClock.elapsed();

    if (engine.rootObjects().isEmpty()) {
        qCritical("[main] No root objects");
        return -1;
    }
    QObject *root = engine.rootObjects().constFirst();
    auto *window = qobject_cast<QQuickWindow *>(root);
    if (window) {
        new FrameWatch(window, in.startupClock, root);
        if (added)
            added->loginLoaded(&engine, window);
    }
    connectLoadedWindow(in, windowRequests);
    ServicesStart services(in, windowRequests, window, [&added, &engine, window] {
        if (added && window)
            added->windowLoaded(&engine, window);
    });
    services.arm();
    // On return the engine (and with it the window) goes first, then the helpers it used.
    return in.app.exec();
}

} // namespace

QList<QFont> loginFaces()
{
    // Pixel size and weight of every text that the login and the title bar lay out.
    constexpr struct
    {
        int pixels;
        bool bold;
    } kFaces[] = {{10, false}, {11, false}, {12, false}, {12, true}, {13, false},
                  {13, true},  {19, false}, {21, false}, {23, true}, {25, true}};
    QList<QFont> faces;
    for (const auto &face : kFaces) {
        QFont font = QGuiApplication::font();
        font.setFamily(QStringLiteral("Vazirmatn"));
        font.setPixelSize(face.pixels);
        font.setBold(face.bold);
        faces.append(font);
    }
    return faces;
}

int runKorvane(int argc, char *argv[], const StartupExtensionFactory &extension)
{
    tirsana::security::leaveStateToProcessEnd();
    const QByteArray mediaBackend = Platform::selectMediaBackend();
    QApplication app(argc, argv);
    const bool trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    if (trayAvailable)
        QApplication::setQuitOnLastWindowClosed(false);
    else
        qWarning("[main] System tray is not available; normal close/exit behavior will be used.");

    QElapsedTimer startupClock;
    startupClock.start();
    qInfo().noquote() << "[main] Media back end:" << QString::fromLatin1(mediaBackend);
    applyTimeScale();
    setApplicationIdentity();
    // Before the workers: the style is chosen when its module's types are registered.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    // The style asks for its own families (Roboto, else Noto) when it registers and keeps them only
    // where they are installed; named after the program's font, the question finds that font
    // instead of having the font configuration sort every installed font for a fallback.
    for (const QString &family : {QStringLiteral("Roboto"), QStringLiteral("Noto")})
        QFont::insertSubstitution(family, QStringLiteral("Vazirmatn"));
    // The program's font is the application's before the workers start: the style copies the
    // application's font into the fonts of its controls when it registers, and a control made
    // apart from the window (a dialog's standard buttons, its title, before they are placed) is
    // laid out in those. The families are found once the workers have read them. Before any
    // window of the start, its messages are written in the program's font too.
    QFont font;
    font.setFamilies({QStringLiteral("Vazirmatn"), QStringLiteral("Tahoma"), QStringLiteral("Segoe UI")});
    font.setPointSize(10);
    QApplication::setFont(font);
    StartupResources resources;

    SingleInstance instance(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    if (const std::optional<int> ended = claimSingleInstance(instance))
        return *ended;
    bool showRequested = false;
    const QMetaObject::Connection earlyShow =
        QObject::connect(&instance, &SingleInstance::showRequested, &app, [&showRequested] { showRequested = true; });

    if (!checkSettingsFile())
        return -1;
    // The settings hold password hashes: owner only, also when an older run left them open.
    Platform::restrictUserSettings(true);

    ApplicationController appController;
    StartupManager startupManager(trayAvailable, &app);
    logStartupPreferences(startupManager);
    const Translations translations;

    Services services;
    services.database = openDatabase(app, instance.lastRunLeftItsLock(), startupClock);
    if (!services.database)
        return -1;

    // The operator login; it outlives the window and goes with the tray objects at the end. Its
    // account is kept beside the data too, so that the settings file alone cannot reset it. The
    // initial password of a new installation is derived on a worker after the window's first
    // frame, with the services; a sign-in typed before it is ready waits for it.
    DatabaseAuthVault authVault(services.database);
    AuthManager auth(&authVault, AuthAccount::InitialHash::WhenAsked);
    QObject::connect(services.database, &Database::databaseConnectionReplaced, &auth, [&auth] { auth.saveToVault(); });
    // Whatever ends the run, the initial password is stored while its vault is there.
    const auto tearDown = [&services, &auth] {
        auth.finishInitialPassword();
        services.tearDown();
    };

    // The window's engine is made while the modules' worker registers them, which apply() waits for;
    // so are the login's faces.
    resources.awaitModulesEngine();
    std::unique_ptr<QQmlApplicationEngine> engine = makeWindowEngine();
    matchLoginFaces();
    resources.apply();
    Tray tray(app, trayAvailable);
    Platform::SystemTrayNotifier trayNotifier(&tray.icon);
    TrayNotifications notifications(&trayNotifier, Clock::system());
    Q_UNUSED(notifications);

    const int exitCode = runWindow({app, extension, engine, services, auth, appController, startupManager, instance,
                                    earlyShow, showRequested, tray, trayAvailable, startupClock});
    tearDown();
    return exitCode;
}
