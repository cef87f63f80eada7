#pragma once

// The C++ types the documents use (`RiriroVez`, `BotEngine`, `CommandHandler`, `LockManager`,
// `MemberListModel`, `KeyedRowModel`, `FileExporter`, the singletons `DB`, `Shop`, `Campaigns` and
// `Accounts`, `ApplicationController` as the type of `Theme.controller` and `AuthManager` as the
// login overlay's) are declared to the module in `Korvane/types/`, so the engine registers them
// on import and the QML tools know their members;
// moc describes their headers for the registrar in the target `korvane_ui_typeinfo`, which is built
// but never linked. The test `qmllint_Korvane` lints every document of the module with that type
// information and fails on an unknown property, a type error, or a method of those types read
// without a call (a singleton's methods only behind its own name, since a JSON answer may hold a
// field of the same name). Qt 6.4's tools know no 64-bit integer type, so the registry's selected
// ids are numbers (`double`) to QML. The start-up's objects reach the documents only as the
// module's singletons (`Auth`, `AppController`, `StartupManager`, `Clipboard`, `JalaliCalendar`,
// `WindowRequests`, `Exporter`, `DB`, `Shop`, `Campaigns`, `Accounts`, `BotSession`; `Theme` and
// `Toasts` are written in QML), never as context properties, so qmllint checks every use; the test
// rigs register their stand-ins the same way. The test `qml_wiring` fails on a context property, on
// a `typeof X === "undefined"` guard for a registered type and on the window's old untyped handles
// (`appRoot`, `external_`, `exported_`), and on a `main.qml` longer than the limit
// `tests/scripts/qmlwiring-pending.txt` gives (with the files that list still allows those handles
// in), and on a `property var` holding a page, a page's state or part, a controller, monitor, host,
// navigation, engine, manager, window or dialog set beyond those `tests/scripts/qmlwiring-seams.txt`
// still lists. Qt 6.4's qmllint cannot see ids across a
// component boundary, so it only reports unqualified names; `// qmllint disable type` marks the
// calls of `Qt.callLater`, which Qt 6.4 describes as a value.

// The C++ types of the module "Korvane" 1.0 as its documents see them. The classes live in their
// own libraries and know nothing of QML; these declarations put them into the module, so that
// the engine registers them on import and the QML tools (qmllint, the compiler) know every
// property, method and signal they offer.

#include "accounts/accountmanager.h"
#include "base/keyedrowmodel.h"
#include "botapi/botengine.h"
#include "botapi/lockmanager.h"
#include "botapi/ririrovez.h"
#include "campaigns/campaignmanager.h"
#include "database/database.h"
#include "login/authmanager.h"
#include "members/fileexporter.h"
#include "members/memberlistmodel.h"
#include "moderation/commandhandler.h"
#include "session/botsession.h"
#include "shell/applicationcontroller.h"
#include "shell/calendarhelper.h"
#include "shell/startupmanager.h"
#include "shell/windowrequests.h"
#include "shop/shopservice.h"

#include <QPointer>
#include <QQmlEngine>
#include <QtQml/qqml.h>

struct RiriroVezForeign
{
    Q_GADGET
    QML_FOREIGN(RiriroVez)
    QML_NAMED_ELEMENT(RiriroVez)
};

struct BotEngineForeign
{
    Q_GADGET
    QML_FOREIGN(BotEngine)
    QML_NAMED_ELEMENT(BotEngine)
};

struct CommandHandlerForeign
{
    Q_GADGET
    QML_FOREIGN(CommandHandler)
    QML_NAMED_ELEMENT(CommandHandler)
};

struct LockManagerForeign
{
    Q_GADGET
    QML_FOREIGN(LockManager)
    QML_NAMED_ELEMENT(LockManager)
};

struct MemberListModelForeign
{
    Q_GADGET
    QML_FOREIGN(MemberListModel)
    QML_NAMED_ELEMENT(MemberListModel)
};

struct KeyedRowModelForeign
{
    Q_GADGET
    QML_FOREIGN(KeyedRowModel)
    QML_NAMED_ELEMENT(KeyedRowModel)
};

// One object of the start-up per type, handed to every engine that asks for the singleton. The
// engine takes it as it is and never deletes it; with none set the singleton is null, or, where
// the type holds no state of its own, an object of the engine's own.
template <typename T> class StartupObject
{
public:
    static void set(T *object) { s_instance = object; }
    static T *get() { return s_instance.data(); }
    static T *handOut()
    {
        T *object = s_instance.data();
        if (object)
            QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
        return object;
    }
    // Owned by the engine that asked (JavaScript ownership, no parent), so it goes with it.
    static T *handOutOrMake()
    {
        if (T *object = handOut())
            return object;
        return new T;
    }

private:
    static inline QPointer<T> s_instance;
};

// The singleton DB: the database the start-up opened. Without one (a document loaded outside the
// program) DB is null.
struct DatabaseForeign
{
    Q_GADGET
    QML_FOREIGN(Database)
    QML_NAMED_ELEMENT(DB)
    QML_SINGLETON

public:
    static void setInstance(Database *database) { StartupObject<Database>::set(database); }
    static Database *instance() { return StartupObject<Database>::get(); }
    static Database *create(QQmlEngine *, QJSEngine *) { return StartupObject<Database>::handOut(); }
};

// The singleton Shop: the shop service of the start-up.
struct ShopForeign
{
    Q_GADGET
    QML_FOREIGN(ShopService)
    QML_NAMED_ELEMENT(Shop)
    QML_SINGLETON

public:
    static void setInstance(ShopService *shop) { StartupObject<ShopService>::set(shop); }
    static ShopService *create(QQmlEngine *, QJSEngine *) { return StartupObject<ShopService>::handOut(); }
};

// The singleton Campaigns: the campaign manager of the start-up.
struct CampaignsForeign
{
    Q_GADGET
    QML_FOREIGN(CampaignManager)
    QML_NAMED_ELEMENT(Campaigns)
    QML_SINGLETON

public:
    static void setInstance(CampaignManager *campaigns) { StartupObject<CampaignManager>::set(campaigns); }
    static CampaignManager *create(QQmlEngine *, QJSEngine *) { return StartupObject<CampaignManager>::handOut(); }
};

// The singleton Accounts: the account registry of the start-up.
struct AccountsForeign
{
    Q_GADGET
    QML_FOREIGN(AccountManager)
    QML_NAMED_ELEMENT(Accounts)
    QML_SINGLETON

public:
    static void setInstance(AccountManager *accounts) { StartupObject<AccountManager>::set(accounts); }
    static AccountManager *create(QQmlEngine *, QJSEngine *) { return StartupObject<AccountManager>::handOut(); }
};

// The singleton BotSession: the bot of the bot pages (client, engine, handler, member list) that
// the start-up made. A document loaded without one (the page tests) gets a session of its own on
// DB and Shop, which its engine owns.
struct BotSessionForeign
{
    Q_GADGET
    QML_FOREIGN(BotSession)
    QML_NAMED_ELEMENT(BotSession)
    QML_SINGLETON

public:
    static void setInstance(BotSession *session) { StartupObject<BotSession>::set(session); }
    static BotSession *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);
};

// The singleton Exporter: writes the members, warnings and reports the pages save. Its only state
// is the members export in flight; an engine without one of the start-up makes its own.
struct FileExporterForeign
{
    Q_GADGET
    QML_FOREIGN(FileExporter)
    QML_NAMED_ELEMENT(Exporter)
    QML_SINGLETON

public:
    static void setInstance(FileExporter *exporter) { StartupObject<FileExporter>::set(exporter); }
    static FileExporter *create(QQmlEngine *, QJSEngine *) { return StartupObject<FileExporter>::handOutOrMake(); }
};

// The singleton Auth: the operator login that guards the window.
struct AuthForeign
{
    Q_GADGET
    QML_FOREIGN(AuthManager)
    QML_NAMED_ELEMENT(Auth)
    QML_SINGLETON

public:
    static void setInstance(AuthManager *auth) { StartupObject<AuthManager>::set(auth); }
    static AuthManager *create(QQmlEngine *, QJSEngine *) { return StartupObject<AuthManager>::handOut(); }
};

// The operator login as a type, for the documents that are handed one: the login overlay holds
// the singleton Auth, its tests a login of their own. Only the start-up and the tests make one.
struct AuthManagerForeign
{
    Q_GADGET
    QML_FOREIGN(AuthManager)
    QML_NAMED_ELEMENT(AuthManager)
    QML_UNCREATABLE("The operator login is made by the start-up.")
};

// The singleton AppController: the theme controller (light or dark and the palette).
struct ApplicationControllerForeign
{
    Q_GADGET
    QML_FOREIGN(ApplicationController)
    QML_NAMED_ELEMENT(AppController)
    QML_SINGLETON

public:
    static void setInstance(ApplicationController *controller)
    {
        StartupObject<ApplicationController>::set(controller);
    }
    static ApplicationController *create(QQmlEngine *, QJSEngine *)
    {
        return StartupObject<ApplicationController>::handOut();
    }
};

// The singleton StartupManager: the background-execution preferences.
struct StartupManagerForeign
{
    Q_GADGET
    QML_FOREIGN(StartupManager)
    QML_NAMED_ELEMENT(StartupManager)
    QML_SINGLETON

public:
    static void setInstance(StartupManager *startup) { StartupObject<StartupManager>::set(startup); }
    static StartupManager *create(QQmlEngine *, QJSEngine *) { return StartupObject<StartupManager>::handOut(); }
};

// The singleton JalaliCalendar: dates in the Persian calendar. Stateless; an engine without one
// of the start-up makes its own.
struct CalendarForeign
{
    Q_GADGET
    QML_FOREIGN(CalendarHelper)
    QML_NAMED_ELEMENT(JalaliCalendar)
    QML_SINGLETON

public:
    static void setInstance(CalendarHelper *calendar) { StartupObject<CalendarHelper>::set(calendar); }
    static CalendarHelper *create(QQmlEngine *, QJSEngine *) { return StartupObject<CalendarHelper>::handOutOrMake(); }
};

// The singleton Clipboard: puts texts on the system clipboard. Stateless, made as above.
struct ClipboardForeign
{
    Q_GADGET
    QML_FOREIGN(ClipboardHelper)
    QML_NAMED_ELEMENT(Clipboard)
    QML_SINGLETON

public:
    static void setInstance(ClipboardHelper *clipboard) { StartupObject<ClipboardHelper>::set(clipboard); }
    static ClipboardHelper *create(QQmlEngine *, QJSEngine *)
    {
        return StartupObject<ClipboardHelper>::handOutOrMake();
    }
};

// The singleton WindowRequests: what the start-up asks of the window (show it, leave the
// program) and whether a notification area exists. An engine without one of the start-up makes
// its own, which nothing outside asks anything of.
struct WindowRequestsForeign
{
    Q_GADGET
    QML_FOREIGN(WindowRequests)
    QML_NAMED_ELEMENT(WindowRequests)
    QML_SINGLETON

public:
    static void setInstance(WindowRequests *requests) { StartupObject<WindowRequests>::set(requests); }
    static WindowRequests *create(QQmlEngine *, QJSEngine *) { return StartupObject<WindowRequests>::handOutOrMake(); }
};
