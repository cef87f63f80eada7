#pragma once

#include "database/database.h"
#include "login/authvault.h"

// The operator account's second home in the database file, next to the accounts, the shop and
// the campaigns it guards (and in every backup of it).
class DatabaseAuthVault : public AuthVault
{
public:
    explicit DatabaseAuthVault(Database *database) : m_database(database) {}

    std::optional<QVariantMap> load() override { return m_database->operatorAccountCopy(); }
    bool save(const QVariantMap &values) override { return m_database->storeOperatorAccountCopy(values); }
    std::optional<bool> guardsData() override { return m_database->holdsGuardedData(); }

private:
    Database *m_database;
};
