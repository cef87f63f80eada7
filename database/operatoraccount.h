#pragma once

#include "database/databasecontext.h"

#include <QVariantMap>
#include <optional>

namespace Db {

// A copy of the operator login's keys (password and recovery-code hashes, user name, forced
// change) beside the data the login guards, so that a lost or cut settings file alone cannot
// reopen the login with the initial password. The keys are stored as the settings hold them.
class OperatorAccount : public Part
{
public:
    // The table of the copy, made at its first store.
    static constexpr const char *kCreateTable =
        "CREATE TABLE IF NOT EXISTS operator_account (key TEXT PRIMARY KEY, value TEXT NOT NULL DEFAULT '')";

    explicit OperatorAccount(Context &context) : Part(context) {}

    // The operator login's keys as last stored here: empty when there are none; nothing when
    // they cannot be read.
    std::optional<QVariantMap> operatorAccountCopy() const;
    // Replaces the stored keys in one transaction; false when they could not be written.
    bool storeOperatorAccountCopy(const QVariantMap &values);
    // Whether the file holds the operator's data (accounts, groups, the shop, campaigns);
    // nothing when that cannot be read.
    std::optional<bool> holdsGuardedData() const;
};

} // namespace Db
