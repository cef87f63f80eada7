#include "quicktestsetup.h"

#include "Korvane/types/korvanetypes.h"
#include "core/applicationcontroller.h"
#include "core/calendarhelper.h"
#include "core/translations.h"
#include "support/testenvironment.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLocale>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QSettings>
#include <QStandardPaths>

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

QuickTestRig::QuickTestRig() = default;
QuickTestRig::~QuickTestRig() = default;

void QuickTestRig::applicationAvailable()
{
    prepareKorvaneQuickApplication();
    setUp();
    // After the rig's own environment exists, so that the theme is read from its settings store.
    m_controller = std::make_unique<ApplicationController>();
}

void QuickTestRig::qmlEngineAvailable(QQmlEngine *engine)
{
    engine->addImportPath(QStringLiteral("qrc:/"));
    QQmlContext *context = engine->rootContext();
    context->setContextProperty(QStringLiteral("AppController"), m_controller.get());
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
