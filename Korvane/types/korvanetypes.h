#pragma once

// The C++ types of the module "Korvane" 1.0 as its documents see them. The classes live in their
// own libraries and know nothing of QML; these declarations put them into the module, so that
// the engine registers them on import and the QML tools (qmllint, the compiler) know every
// property, method and signal they offer.

#include "accounts/accountmanager.h"
#include "botapi/botengine.h"
#include "botapi/lockmanager.h"
#include "botapi/ririrovez.h"
#include "campaigns/campaignmanager.h"
#include "database/database.h"
#include "members/fileexporter.h"
#include "members/memberlistmodel.h"
#include "moderation/commandhandler.h"
#include "session/botsession.h"
#include "shell/applicationcontroller.h"
#include "shop/shopservice.h"

#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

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

struct FileExporterForeign
{
    Q_GADGET
    QML_FOREIGN(FileExporter)
    QML_NAMED_ELEMENT(FileExporter)
};

// The theme controller of the start-up, which documents reach through the context property
// AppController; declared so that they can hold it in a property of its own type.
struct ApplicationControllerForeign
{
    Q_GADGET
    QML_FOREIGN(ApplicationController)
    QML_NAMED_ELEMENT(ApplicationController)
    QML_UNCREATABLE("The start-up makes the theme controller; documents use AppController.")
};

// The singleton DB: the database the start-up opened. Every engine gets that one object and
// never owns it; without one (a document loaded outside the program) DB is null.
struct DatabaseForeign
{
    Q_GADGET
    QML_FOREIGN(Database)
    QML_NAMED_ELEMENT(DB)
    QML_SINGLETON

public:
    static void setInstance(Database *database);
    static Database *instance();
    static Database *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);
};

// The singleton Shop: the shop service of the start-up, handed out the same way as DB.
struct ShopForeign
{
    Q_GADGET
    QML_FOREIGN(ShopService)
    QML_NAMED_ELEMENT(Shop)
    QML_SINGLETON

public:
    static void setInstance(ShopService *shop);
    static ShopService *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);
};

// The singleton Campaigns: the campaign manager of the start-up, handed out the same way as DB.
struct CampaignsForeign
{
    Q_GADGET
    QML_FOREIGN(CampaignManager)
    QML_NAMED_ELEMENT(Campaigns)
    QML_SINGLETON

public:
    static void setInstance(CampaignManager *campaigns);
    static CampaignManager *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);
};

// The singleton Accounts: the account registry of the start-up, handed out the same way as DB.
struct AccountsForeign
{
    Q_GADGET
    QML_FOREIGN(AccountManager)
    QML_NAMED_ELEMENT(Accounts)
    QML_SINGLETON

public:
    static void setInstance(AccountManager *accounts);
    static AccountManager *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);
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
    static void setInstance(BotSession *session);
    static BotSession *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);
};
