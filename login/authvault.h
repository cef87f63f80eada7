#pragma once

#include <QVariantMap>
#include <optional>

// A second home of the operator account, beside the data the login guards: with it, a settings
// file that was deleted or cut does not reopen the login with the initial password while the
// data is still there. The start-up gives the login one over the database.
class AuthVault
{
public:
    virtual ~AuthVault() = default;
    // The account's keys as last saved (as the settings hold them); empty when none were
    // saved; nothing when they cannot be read.
    virtual std::optional<QVariantMap> load() = 0;
    // Replaces the saved keys; false when they could not be saved.
    virtual bool save(const QVariantMap &values) = 0;
    // Whether there is data that the login guards; nothing when that cannot be read.
    virtual std::optional<bool> guardsData() = 0;
};
