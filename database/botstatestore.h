#pragma once

#include "database/databasecontext.h"

#include <QString>

namespace Db {

// The bot's key-value state: the update offset, the token's fingerprint, the daily report
// dates.
class BotStateStore : public Part
{
public:
    // The update engine's keys: the offset of the next update to fetch, and the fingerprint of
    // the token whose updates the offset counts.
    static constexpr const char *kUpdateOffsetKey = "last_offset_id";
    static constexpr const char *kTokenFingerprintKey = "bot_token_fingerprint";

    explicit BotStateStore(Context &context) : Part(context) {}

    QString getBotState(const QString &key, const QString &defaultValue = QString());
    bool setBotState(const QString &key, const QString &value);
};

} // namespace Db
