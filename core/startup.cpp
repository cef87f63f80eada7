#include "startup.h"

#include "Korvane/types/korvanetypes.h"
#include "accounts/accountmanager.h"
#include "applicationcontroller.h"
#include "authmanager.h"
#include "base/clock.h"
#include "botapi/botengine.h"
#include "botapi/lockmanager.h"
#include "botapi/ririrovez.h"
#include "calendarhelper.h"
#include "campaigns/campaignmanager.h"
#include "database/database.h"
#include "framewatch.h"
#include "members/fileexporter.h"
#include "members/memberlistmodel.h"
#include "moderation/commandhandler.h"
#include "platform/settingsstore.h"
#include "platform/traynotifier.h"
#include "shop/shopschema.h"
#include "shop/shopservice.h"
#include "singleinstance.h"
#include "startupmanager.h"
#include "testcontrol.h"
#include "traynotifications.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QIcon>
#include <QLocale>
#include <QMenu>
#include <QMetaObject>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QTranslator>
#include <QtQml/qqml.h>
#include <memory>

Q_IMPORT_QML_PLUGIN(KorvanePlugin)

namespace {

void loadFonts()
{
    const char *fonts[] = {":/fonts/Vazirmatn-Regular.ttf", ":/fonts/Vazirmatn-Medium.ttf",
                           ":/fonts/Vazirmatn-Bold.ttf"};
    for (const char *path : fonts) {
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(path));
        if (id < 0)
            qWarning().noquote() << "[main] ❌ Failed to load font:" << path;
        else
            qDebug().noquote() << "[main] ✅ Font loaded:" << QFontDatabase::applicationFontFamilies(id).join(", ");
    }
    QFont font;
    font.setFamilies({QStringLiteral("Vazirmatn"), QStringLiteral("Tahoma"), QStringLiteral("Segoe UI")});
    font.setPointSize(10);
    QApplication::setFont(font);
}

std::unique_ptr<QTranslator> loadTranslation()
{
    for (const char *path : {":/i18n/Korvane_fa_AF.qm", ":/i18n/Korvane_fa_IR.qm"}) {
        auto translator = std::make_unique<QTranslator>();
        if (translator->load(QString::fromLatin1(path))) {
            QCoreApplication::installTranslator(translator.get());
            qInfo().noquote() << "[main] Persian translation loaded:" << path;
            return translator;
        }
    }
    return nullptr;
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

void invokeQueued(QObject *root, const char *method)
{
    QMetaObject::invokeMethod(root, method, Qt::QueuedConnection);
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

} // namespace

int runKorvane(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const bool trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    if (trayAvailable)
        QApplication::setQuitOnLastWindowClosed(false);
    else
        qWarning("[main] System tray is not available; normal close/exit behavior will be used.");

    QElapsedTimer startupClock;
    startupClock.start();
    applyTimeScale();

    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    QLocale::setDefault(QLocale(QLocale::Persian, QLocale::Iran));
    QCoreApplication::setOrganizationName(QStringLiteral("Korvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Korvane"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Velmora"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.4"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("korvane.local"));

    // One copy per data folder: a later start asks the running one to show its window and
    // ends before it touches the settings or the database. The autorun start, which would
    // stay hidden, only tells it that it ran.
    SingleInstance instance(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    if (instance.claim() == SingleInstance::Claim::Running) {
        const bool show = !QCoreApplication::arguments().contains(QStringLiteral("--start-hidden"));
        if (instance.notifyRunning(show, 5000))
            qInfo(show ? "[main] Velmora is already running; asked it to show its window"
                       : "[main] Velmora is already running");
        else
            qWarning("[main] Velmora is already running, but it did not answer");
        return 0;
    }
    bool showRequested = false;
    const QMetaObject::Connection earlyShow =
        QObject::connect(&instance, &SingleInstance::showRequested, &app, [&showRequested] { showRequested = true; });

    // The settings hold password hashes: owner only, also when an older run left them open.
    Platform::restrictUserSettings(true);

    ApplicationController appController;
    StartupManager startupManager(trayAvailable, &app);
    qInfo().noquote().nospace() << "[main] Startup preferences: autoStart=" << startupManager.autoStartEnabled()
                                << " startHidden=" << startupManager.startHidden()
                                << " hideOnClose=" << startupManager.minimizeToTrayOnClose()
                                << " trayAvailable=" << startupManager.trayAvailable();

    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/app_brand.png")));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    loadFonts();
    std::unique_ptr<QTranslator> translator = loadTranslation();

    qmlRegisterType<RiriroVez>("Korvane", 1, 0, "RiriroVez");
    qmlRegisterType<BotEngine>("Korvane", 1, 0, "BotEngine");
    qmlRegisterType<LockManager>("Korvane", 1, 0, "LockManager");
    qmlRegisterType<CommandHandler>("Korvane", 1, 0, "CommandHandler");
    qmlRegisterType<MemberListModel>("Korvane", 1, 0, "MemberListModel");
    qmlRegisterType<FileExporter>("Korvane", 1, 0, "FileExporter");
    qDebug("[main] ✅ All C++ types registered for QML");

    // The database: the program cannot run without it. Its table creation brings the shop's
    // tables up to date at every opening and after a restore.
    Database::setShopSchemaStep(&Shop::ensureShopSchema);
    auto *database = new Database(&app);
    // Connected before the opening, so that the reason of a failed start (locked, not a
    // database, no permission) reaches the log; the window shows later messages itself.
    QString databaseFailure;
    const QMetaObject::Connection startFailures =
        QObject::connect(database, &Database::errorOccurred, &app, [&databaseFailure](const QString &message) {
            databaseFailure = message;
            qWarning().noquote() << "[main] Database:" << message;
        });
    const bool databaseReady = database->initStorage(QStringLiteral("nodrel.db"));
    QObject::disconnect(startFailures);
    if (!databaseReady) {
        if (databaseFailure.isEmpty())
            qCritical("[main] FATAL: Database init failed");
        else
            qCritical().noquote() << "[main] FATAL: Database init failed:" << databaseFailure;
        delete database;
        return -1;
    }
    qDebug().noquote() << "[main] ✅ Database initialized startupMs=" << startupClock.elapsed();
    DatabaseForeign::setInstance(database);
    qmlRegisterSingletonInstance("Korvane", 1, 0, "DB", database);
    qDebug("[main] ✅ DB registered as QML singleton");

    // The operator login; it outlives the window and goes with the tray objects at the end.
    AuthManager auth;

    // The shop service on the main connection; it gives the connection up around a restore.
    auto *shop = new ShopService(database->sqlDatabase(), &app);
    shop->attachAuthManager(&auth);
    ShopForeign::setInstance(shop);
    qmlRegisterSingletonInstance("Korvane", 1, 0, "Shop", shop);
    qDebug().noquote() << "[main] Shop service registered; schema:" << shop->healthJson()
                       << "startupMs=" << startupClock.elapsed();
    QObject::connect(database, &Database::databaseAboutToBeReplaced, shop,
                     [shop] { shop->setDatabase(QSqlDatabase()); });
    QObject::connect(database, &Database::databaseConnectionReplaced, shop,
                     [shop, database] { shop->setDatabase(database->sqlDatabase()); });

    // The campaign manager on the same connection; its schema is made by the deferred
    // initialisation once the event loop runs.
    auto *campaigns = new CampaignManager(database->sqlDatabase(), &app);
    CampaignsForeign::setInstance(campaigns);
    qmlRegisterSingletonInstance("Korvane", 1, 0, "Campaigns", campaigns);
    QObject::connect(database, &Database::databaseAboutToBeReplaced, campaigns,
                     [campaigns] { campaigns->replaceDatabase(QSqlDatabase()); });
    QObject::connect(database, &Database::databaseConnectionReplaced, campaigns,
                     [campaigns, database] { campaigns->replaceDatabase(database->sqlDatabase()); });

    // Tray menu and icon: always made; attached and shown only where a notification area exists.
    QMenu trayMenu;
    trayMenu.setLayoutDirection(Qt::RightToLeft);
    QAction *showAction = trayMenu.addAction(QStringLiteral("نمایش Velmora"));
    trayMenu.addSeparator();
    QAction *exitAction = trayMenu.addAction(QStringLiteral("خروج کامل از برنامه"));
    QSystemTrayIcon trayIcon(QApplication::windowIcon(), &app);
    trayIcon.setToolTip(QStringLiteral("Velmora — برای نمایش کلیک کنید"));
    if (trayAvailable) {
        trayIcon.setContextMenu(&trayMenu);
        trayIcon.show();
    }
    // The account registry on the same connection; the program cannot run without its schema.
    auto *accounts = new AccountManager(database, database->sqlDatabase(), &app);
    if (!accounts->ensureAccountSchema()) {
        qCritical("[main] Account registry initialization failed");
        delete accounts;
        delete campaigns;
        shop->shutdown();
        delete shop;
        delete database;
        return -1;
    }
    AccountsForeign::setInstance(accounts);
    qmlRegisterSingletonInstance("Korvane", 1, 0, "Accounts", accounts);
    qInfo().noquote() << "[main] AccountManager initialized startupMs=" << startupClock.elapsed();
    // A restore replaces the connection under every holder of a copy.
    QObject::connect(database, &Database::databaseAboutToBeReplaced, accounts,
                     [accounts] { accounts->reattachDatabase(QSqlDatabase()); });
    QObject::connect(database, &Database::databaseConnectionReplaced, accounts,
                     [accounts, database] { accounts->reattachDatabase(database->sqlDatabase()); });
    // The registry and the campaign manager know each other; the selected campaign account
    // gives the manager its context and that account's Bot API client.
    accounts->setCampaignManager(campaigns);
    campaigns->setAccountManager(accounts);
    const auto followCampaignAccount = [campaigns, accounts] {
        const qlonglong id = accounts->selectedCampaignAccountId();
        campaigns->setAccountContext(id);
        campaigns->setApi(accounts->apiForAccount(id));
    };
    campaigns->setAccountContext(accounts->selectedCampaignAccountId());
    if (accounts->selectedCampaignAccountId() > 0)
        campaigns->setApi(accounts->apiForAccount(accounts->selectedCampaignAccountId()));
    QObject::connect(accounts, &AccountManager::selectedCampaignAccountChanged, campaigns, followCampaignAccount);
    QTimer::singleShot(0, campaigns, [campaigns] {
        if (!campaigns->ensureInitialized())
            qWarning("[main] CampaignManager deferred initialization failed");
    });

    Platform::SystemTrayNotifier trayNotifier(&trayIcon);
    TrayNotifications notifications(&trayNotifier, Clock::system());
    Q_UNUSED(notifications);

    int exitCode = 0;
    {
        auto calendar = std::make_unique<CalendarHelper>();
        auto clipboard = std::make_unique<ClipboardHelper>();
        QQmlApplicationEngine engine;
        // The test of the whole program drives the window through it; made only when asked for.
        const std::unique_ptr<TestControl> control = TestControl::fromEnvironment();
        // The module lies at qrc:/Korvane; its documents in sub-folders import it by name.
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlContext *context = engine.rootContext();
        context->setContextProperty(QStringLiteral("calendarHelper"), calendar.get());
        context->setContextProperty(QStringLiteral("Clipboard"), clipboard.get());
        context->setContextProperty(QStringLiteral("appAuth"), &auth);
        context->setContextProperty(QStringLiteral("AppController"), &appController);
        context->setContextProperty(QStringLiteral("StartupManager"), &startupManager);

        QObject::connect(
            &engine, &QQmlApplicationEngine::objectCreationFailed, &app,
            [] {
                qCritical("[main] QML object creation failed");
                QCoreApplication::exit(-1);
            },
            Qt::QueuedConnection);

        engine.load(mainDocumentUrl());
        qInfo().noquote() << "[main] QML engine load finished startupMs=" << startupClock.elapsed();

        if (engine.rootObjects().isEmpty()) {
            qCritical("[main] No root objects");
            exitCode = -1;
        } else {
            QObject *root = engine.rootObjects().constFirst();
            root->setProperty("backgroundTrayEnabled", trayAvailable);
            if (auto *window = qobject_cast<QQuickWindow *>(root)) {
                new FrameWatch(window, startupClock, root);
                if (control)
                    control->attach(&engine, window);
            }
            // A later start's request to show the window; one that came while the window
            // was being made is carried out now.
            QObject::disconnect(earlyShow);
            QObject::connect(&instance, &SingleInstance::showRequested, root,
                             [root] { invokeQueued(root, "restoreFromTray"); });
            if (showRequested)
                invokeQueued(root, "restoreFromTray");
            if (trayAvailable) {
                QObject::connect(showAction, &QAction::triggered, root,
                                 [root] { invokeQueued(root, "restoreFromTray"); });
                QObject::connect(exitAction, &QAction::triggered, root,
                                 [root] { invokeQueued(root, "requestExitFromTray"); });
                QObject::connect(&trayIcon, &QSystemTrayIcon::activated, root,
                                 [root](QSystemTrayIcon::ActivationReason reason) {
                                     if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                                         invokeQueued(root, "restoreFromTray");
                                 });
            }
            // The audit reads the whole file on a worker thread of its own; the window never
            // waits for it.
            QObject::connect(
                database, &Database::integrityAuditFinished, &app,
                [](bool healthy) {
                    qInfo().noquote() << "[main] Database integrity audit complete healthy=" << healthy;
                },
                Qt::SingleShotConnection);
            QTimer::singleShot(1200, &app, [database, campaigns] {
                if (!campaigns->ensureInitialized())
                    qWarning("[main] Integrity audit: CampaignManager schema is not ready yet");
                database->startIntegrityAudit();
            });
            exitCode = app.exec();
        }
        // The engine (and with it the window) goes first, then the helpers it used.
    }
    delete accounts;
    delete campaigns;
    shop->shutdown();
    delete shop;
    delete database;
    return exitCode;
}
