#include "quicktestsetup.h"

#include "core/applicationcontroller.h"
#include "support/testenvironment.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLocale>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>

UiTestSupport::UiTestSupport(TestEnvironment *environment, QObject *parent)
    : QObject(parent), m_environment(environment)
{
}

QString UiTestSupport::screenshotDir() const
{
    const QString dir = QStringLiteral(KORVANE_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    return dir;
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

KorvaneQuickSetup::KorvaneQuickSetup() = default;
KorvaneQuickSetup::~KorvaneQuickSetup() = default;

void prepareKorvaneQuickApplication()
{
    applyKorvaneApplicationNames();
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    QLocale::setDefault(QLocale(QLocale::Persian, QLocale::Iran));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    for (const char *path : {":/fonts/Vazirmatn-Regular.ttf", ":/fonts/Vazirmatn-Medium.ttf",
                             ":/fonts/Vazirmatn-Bold.ttf"})
        QFontDatabase::addApplicationFont(QString::fromLatin1(path));
}

void KorvaneQuickSetup::applicationAvailable()
{
    prepareKorvaneQuickApplication();
    m_environment = std::make_unique<TestEnvironment>();
    m_controller = std::make_unique<ApplicationController>();
    m_support = std::make_unique<UiTestSupport>(m_environment.get());
    m_auth = std::make_unique<QQmlPropertyMap>();
    m_auth->insert(QStringLiteral("username"), QString());
    m_auth->insert(QStringLiteral("authenticated"), false);
    m_auth->insert(QStringLiteral("mustChangePassword"), false);
    m_auth->insert(QStringLiteral("passwordChangeRequested"), false);
}

void KorvaneQuickSetup::qmlEngineAvailable(QQmlEngine *engine)
{
    engine->addImportPath(QStringLiteral("qrc:/"));
    QQmlContext *context = engine->rootContext();
    context->setContextProperty(QStringLiteral("AppController"), m_controller.get());
    context->setContextProperty(QStringLiteral("appAuth"), m_auth.get());
    context->setContextProperty(QStringLiteral("TestSupport"), m_support.get());
}
