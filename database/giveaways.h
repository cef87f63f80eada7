#pragma once

// Giveaway joins are rows of `giveaway_participants` while the giveaway runs; readers still see
// `participants` as the usual JSON array text, and the draw or a cancel writes it into the row.

#include "database/databasecontext.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace Db {

// Giveaways: creating, joining, drawing and cancelling prize draws of a group.
class Giveaways : public Part
{
public:
    explicit Giveaways(Context &context) : Part(context) {}

    int createGiveaway(const QString &chatId, const QString &title, const QString &prize, int durationSeconds,
                       int winnerCount);
    QJsonObject getActiveGiveaway(const QString &chatId);
    QJsonObject joinGiveaway(int giveawayId, const QString &userId, const QString &userName);
    QJsonArray getExpiredGiveaways();
    QJsonArray drawGiveaway(int giveawayId);
    bool cancelGiveaway(int giveawayId);
    // The status of one giveaway ("active", "drawn", "cancelled"); empty when there is no such
    // row or the query fails. Lets the moderation bot tell a draw without participants (which
    // cancels the giveaway) from a draw that failed and left it active.
    QString giveawayStatus(int giveawayId);
};

} // namespace Db
