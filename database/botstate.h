#pragma once

#include "database/databasecontext.h"

#include <QString>

namespace Db {

// The bot's key-value state: the update offset, the token's fingerprint, the daily report
// dates.
class BotStateStore : public Part
{
public:
    explicit BotStateStore(Context &context) : Part(context) {}

    QString getBotState(const QString &key, const QString &defaultValue = QString());
    bool setBotState(const QString &key, const QString &value);
};

} // namespace Db
