#pragma once

#include "pagerig.h"
#include "shell/calendarhelper.h"
#include "support/fakes.h"
#include "windowstandins.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <memory>

class ApplicationController;
class AuthManager;
class BotSession;
class QQmlApplicationEngine;
class QQuickWindow;

// The real main window document on the real back end of the start-up (database, operator
// login, theme and autorun objects) in the current test environment.
class MainWindowRig
{
public:
    static constexpr const char *kPassword = "Window-test-pass-1";
    static void registerTypes();

    explicit MainWindowRig(bool trayAvailable = false);
    // Whether the rig registers a clipboard helper of its own, as the start-up does; without
    // one the engine makes its own.
    bool publishClipboard = true;
    ~MainWindowRig();

    // Loads the window; false when it has no root object.
    bool open();
    // Destroys the window (and its engine), as at the end of a run.
    void close();
    bool reopen()
    {
        close();
        return open();
    }

    QQuickWindow *window() const { return m_window; }
    QObject *item(const char *objectName) const;
    QVariant property(const char *name) const;
    void setProperty(const char *name, const QVariant &value) const;
    QVariant call(const char *function, const QVariantList &args = {}) const;
    // A function of one of the window's objects (a part found by item()).
    QVariant call(QObject *target, const char *function, const QVariantList &args = {}) const;
    // Shows every bot page once, as an operator going through them would, so that their
    // controls exist (a page is built when first shown), and goes back to the page shown before.
    // Signs in first when needed: the pages are made only after sign-in.
    void buildPages();

    // Signs in through the overlay; on the first run also replaces the initial password.
    bool signIn();

    AuthManager *auth() const { return m_auth.get(); }
    // The bot of the bot pages that the window's engine made (the rig registers none).
    BotSession *session() const;
    // The group the window works on (the SelectedGroup singleton).
    QObject *selectedGroup() const { return singleton("SelectedGroup"); }
    // A singleton of the module written in QML, as a document of the engine sees it.
    QObject *singleton(const char *name) const;
    Database *database() const { return m_backEnd->registry().database(); }
    StartupManager *startupManager() const { return m_backEnd->startup(); }
    ApplicationController *controller() const { return m_controller.get(); }
    AccountManager *accounts() const { return m_backEnd->registry().accounts(); }
    FakeCampaigns *campaigns() const { return m_backEnd->registry().campaigns(); }
    WindowRequests *requests() const { return m_backEnd->requests(); }
    ManualClock &clock() { return m_clock; }

private:
    void pressLogin() const;

    ManualClock m_clock;
    std::unique_ptr<ApplicationController> m_controller;
    ClipboardHelper m_clipboard;
    std::unique_ptr<AuthManager> m_auth;
    std::unique_ptr<WindowBackEnd> m_backEnd;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow *m_window = nullptr;
};
