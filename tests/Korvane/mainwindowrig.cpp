#include "mainwindowrig.h"

#include "Korvane/resourceimages.h"
#include "Korvane/types/korvanetypes.h"
#include "Korvane/types/pages.h"
#include "login/authmanager.h"
#include "session/botsession.h"
#include "shell/applicationcontroller.h"
#include "support/loginrounds.h"

#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqml.h>
#include <memory>

namespace {
// The singletons of the rig that is open; each engine asks once, at its first use.
MainWindowRig *s_rig = nullptr;
} // namespace

// The module brings its own types and the singletons DB, Campaigns and Accounts (the rig's
// database, and a campaign manager and the real account registry on it, handed over at each
// opening).
void MainWindowRig::registerTypes()
{
}

MainWindowRig::MainWindowRig(bool trayAvailable)
{
    // The settings object of the window opens the default store, whose folder Qt fixes at its
    // first use; point it at this test's configuration folder.
    useTestSettingsFolder();
    useTestDerivationRounds();
    m_controller = std::make_unique<ApplicationController>();
    m_backEnd = std::make_unique<WindowBackEnd>(trayAvailable);
}

MainWindowRig::~MainWindowRig()
{
    close();
}

bool MainWindowRig::open()
{
    s_rig = this;
    const ModuleSingletons singletons = m_backEnd->singletons();
    DatabaseForeign::setInstance(singletons.database);
    CampaignsForeign::setInstance(singletons.campaigns);
    AccountsForeign::setInstance(singletons.accounts);
    StartupManagerForeign::setInstance(singletons.startup);
    WindowRequestsForeign::setInstance(singletons.requests);
    m_auth = std::make_unique<AuthManager>(&m_clock, QString::fromLatin1(kPassword));
    AuthForeign::setInstance(m_auth.get());
    ApplicationControllerForeign::setInstance(m_controller.get());
    ClipboardForeign::setInstance(publishClipboard ? &m_clipboard : nullptr);
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:/"));
    // The pictures' providers, as the start-up gives the program's window engine.
    ResourceImages::addProviders(m_engine.get());
    m_engine->load(QUrl(QStringLiteral("qrc:/Korvane/main.qml")));
    if (m_engine->rootObjects().isEmpty())
        return false;
    m_window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().constFirst());
    if (!m_window)
        return false;
    return QTest::qWaitForWindowExposed(m_window);
}

void MainWindowRig::close()
{
    m_window = nullptr;
    m_engine.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_auth.reset();
}

QObject *MainWindowRig::item(const char *objectName) const
{
    return m_window ? m_window->findChild<QObject *>(QString::fromLatin1(objectName)) : nullptr;
}

QVariant MainWindowRig::property(const char *name) const
{
    return m_window->property(name);
}

void MainWindowRig::setProperty(const char *name, const QVariant &value) const
{
    m_window->setProperty(name, value);
}

BotSession *MainWindowRig::session() const
{
    return m_engine ? m_engine->singletonInstance<BotSession *>(qmlTypeId("Korvane", 1, 0, "BotSession")) : nullptr;
}

QObject *MainWindowRig::singleton(const char *name) const
{
    if (!m_engine)
        return nullptr;
    QQmlComponent probe(m_engine.get());
    probe.setData(
        QByteArray("import QtQml\nimport Korvane\nQtObject { readonly property QtObject held: ") + name + " }", QUrl());
    std::unique_ptr<QObject> holder(probe.create());
    return holder ? holder->property("held").value<QObject *>() : nullptr;
}

void MainWindowRig::buildPages()
{
    if (!m_auth->authenticated())
        signIn();
    QObject *navigation = item("pageNavigation");
    const int shown = navigation->property("currentPage").toInt();
    for (int page = Pages::Settings; page <= Pages::ApiTools; ++page)
        navigation->setProperty("currentPage", page);
    navigation->setProperty("currentPage", shown);
}

QVariant MainWindowRig::call(const char *function, const QVariantList &args) const
{
    return call(m_window, function, args);
}

QVariant MainWindowRig::call(QObject *target, const char *function, const QVariantList &args) const
{
    if (!target)
        return {};
    // QML functions take every declared parameter; missing ones arrive as undefined.
    const QMetaObject *meta = target->metaObject();
    int count = 0;
    for (int i = 0; i < meta->methodCount(); ++i)
        if (meta->method(i).name() == function)
            count = meta->method(i).parameterCount();
    QVariantList padded = args;
    while (padded.size() < count)
        padded.append(QVariant());
    QVariant result;
    QGenericArgument a[4];
    for (int i = 0; i < padded.size() && i < 4; ++i)
        a[i] = Q_ARG(QVariant, padded.at(i));
    QMetaObject::invokeMethod(target, function, Q_RETURN_ARG(QVariant, result), a[0], a[1], a[2], a[3]);
    return result;
}

void MainWindowRig::pressLogin() const
{
    QMetaObject::invokeMethod(item("loginButton"), "clicked");
}

bool MainWindowRig::signIn()
{
    item("usernameField")->setProperty("text", m_auth->username());
    item("passwordField")->setProperty("text", QString::fromLatin1(kPassword));
    pressLogin();
    if (m_auth->authenticated() && m_auth->mustChangePassword()) {
        // Changing to a password and back is refused, so the first run keeps a second one.
        const QString next = QStringLiteral("Window-test-pass-2");
        item("currentPasswordField")->setProperty("text", QString::fromLatin1(kPassword));
        item("newPasswordField")->setProperty("text", next);
        item("confirmPasswordField")->setProperty("text", next);
        pressLogin();
        if (m_auth->mustChangePassword())
            return false;
        m_auth->logout();
        QCoreApplication::processEvents();
        // Later runs of the same test sign in with the second password.
        item("usernameField")->setProperty("text", m_auth->username());
        item("passwordField")->setProperty("text", next);
        pressLogin();
    } else if (!m_auth->authenticated()) {
        item("passwordField")->setProperty("text", QStringLiteral("Window-test-pass-2"));
        pressLogin();
    }
    return m_auth->authenticated() && !m_auth->mustChangePassword();
}
