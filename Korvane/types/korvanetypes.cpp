#include "korvanetypes.h"

#include <QPointer>
#include <QQmlEngine>

namespace {
QPointer<Database> s_database;
QPointer<ShopService> s_shop;
QPointer<CampaignManager> s_campaigns;
QPointer<AccountManager> s_accounts;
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
    Database *database = s_database.data();
    if (database)
        QQmlEngine::setObjectOwnership(database, QQmlEngine::CppOwnership);
    return database;
}

void ShopForeign::setInstance(ShopService *shop)
{
    s_shop = shop;
}

ShopService *ShopForeign::create(QQmlEngine *, QJSEngine *)
{
    ShopService *shop = s_shop.data();
    if (shop)
        QQmlEngine::setObjectOwnership(shop, QQmlEngine::CppOwnership);
    return shop;
}

void CampaignsForeign::setInstance(CampaignManager *campaigns)
{
    s_campaigns = campaigns;
}

CampaignManager *CampaignsForeign::create(QQmlEngine *, QJSEngine *)
{
    CampaignManager *campaigns = s_campaigns.data();
    if (campaigns)
        QQmlEngine::setObjectOwnership(campaigns, QQmlEngine::CppOwnership);
    return campaigns;
}

void AccountsForeign::setInstance(AccountManager *accounts)
{
    s_accounts = accounts;
}

AccountManager *AccountsForeign::create(QQmlEngine *, QJSEngine *)
{
    AccountManager *accounts = s_accounts.data();
    if (accounts)
        QQmlEngine::setObjectOwnership(accounts, QQmlEngine::CppOwnership);
    return accounts;
}
