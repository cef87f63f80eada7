#pragma once

#include "database/databasecontext.h"

#include <QJsonObject>
#include <QString>

namespace Db {

class Members;

// What one award changed.
struct XpChange
{
    int newXp = 0;
    int newLevel = 1;
    int oldLevel = 1;
};

// Experience points, levels, message XP with its per-group cooldown, and the daily check-in.
// XP, level and check-in state belong to the user and are shared by every group.
class Engagement : public Part
{
public:
    explicit Engagement(Context &context, Members &members) : Part(context), m_members(members) {}

    int getLevelFromXp(int xp) const;
    int getXp(const QString &chatId, const QString &userId);
    QJsonObject getXpInfo(const QString &chatId, const QString &userId);
    int addXp(const QString &chatId, const QString &userId, int amount);
    QJsonObject doCheckin(const QString &chatId, const QString &userId, int baseXp);
    QJsonObject getCheckinInfo(const QString &chatId, const QString &userId);
    // userStored: the caller has just read the user's row, so that it is not looked up again.
    QJsonObject awardMessageXp(const QString &chatId, const QString &userId, int xpAmount, int cooldownSeconds,
                               bool userStored = false);
    // The XP step of every award; runs inside the caller's write transaction.
    bool applyXpDelta(const QString &userId, int amount, XpChange *change);

private:
    Members &m_members;
};

} // namespace Db
