#pragma once

#include "database/databasecontext.h"

#include <QJsonArray>
#include <QString>

namespace Db {

// The two leaderboards of a group: most messages and most XP.
class Leaderboards : public Part
{
public:
    explicit Leaderboards(Context &context) : Part(context) {}

    QJsonArray getTopActiveMembers(const QString &chatId, int limit = 10);
    QJsonArray getTopXpMembers(const QString &chatId, int limit = 10);
};

} // namespace Db
