// The login overlay against the real operator login, on a clock the tests move by hand.
#include "login/authmanager.h"
#include "platform/settingsstore.h"
#include "quicktestsetup.h"
#include "support/fakes.h"

#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(KorvanePlugin)

// What the QML cases ask for: a fresh operator login on an empty account, and the clock.
class LoginSupport : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString initialPassword READ initialPassword CONSTANT)

public:
    QString initialPassword() const { return QStringLiteral("first-Login-7"); }

    // A login as on a new installation: the stored account is wiped first.
    Q_INVOKABLE QObject *newManager()
    {
        auto settings = Platform::openUserSettings();
        settings->remove(QStringLiteral("Security/LocalAccount"));
        Platform::syncSettings(*settings);
        delete m_manager;
        m_manager = new AuthManager(&m_clock, initialPassword(), this);
        QQmlEngine::setObjectOwnership(m_manager, QQmlEngine::CppOwnership);
        return m_manager;
    }
    Q_INVOKABLE void advanceClock(int ms) { m_clock.advanceMs(ms); }

private:
    ManualClock m_clock;
    AuthManager *m_manager = nullptr;
};

class LoginOverlaySetup : public KorvaneQuickSetup
{
    Q_OBJECT

protected:
    void setUp() override
    {
        KorvaneQuickSetup::setUp();
        publish(QStringLiteral("LoginSupport"), &m_support);
    }

private:
    LoginSupport m_support;
};

QUICK_TEST_MAIN_WITH_SETUP(loginoverlay, LoginOverlaySetup)
#include "tst_loginoverlay.moc"
