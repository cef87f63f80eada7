#include "korvanetypes.h"

#include <QPointer>
#include <QQmlEngine>

namespace {
QPointer<Database> s_database;
QPointer<ShopService> s_shop;
QPointer<CampaignManager> s_campaigns;
QPointer<AccountManager> s_accounts;
QPointer<BotSession> s_session;

// The engine takes the object of the start-up as it is and never deletes it.
template <typename T> T *handOut(const QPointer<T> &instance)
{
    T *object = instance.data();
    if (object)
        QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    return object;
}
} // namespace

void DatabaseForeign::setInstance(Database *database)
{
    s_database = database;
}

Database *DatabaseForeign::instance()
{
    return s_database.data();
}

Database *DatabaseForeign::create(QQmlEngine *, QJSEngine *)
{
    return handOut(s_database);
}

void ShopForeign::setInstance(ShopService *shop)
{
    s_shop = shop;
}

ShopService *ShopForeign::create(QQmlEngine *, QJSEngine *)
{
    return handOut(s_shop);
}

void CampaignsForeign::setInstance(CampaignManager *campaigns)
{
    s_campaigns = campaigns;
}

CampaignManager *CampaignsForeign::create(QQmlEngine *, QJSEngine *)
{
    return handOut(s_campaigns);
}

void AccountsForeign::setInstance(AccountManager *accounts)
{
    s_accounts = accounts;
}

AccountManager *AccountsForeign::create(QQmlEngine *, QJSEngine *)
{
    return handOut(s_accounts);
}

void BotSessionForeign::setInstance(BotSession *session)
{
    s_session = session;
}

BotSession *BotSessionForeign::create(QQmlEngine *, QJSEngine *)
{
    if (s_session)
        return handOut(s_session);
    // Owned by the engine that asked (JavaScript ownership, no parent), so it goes with it.
    return new BotSession(s_database.data(), s_shop.data());
}
