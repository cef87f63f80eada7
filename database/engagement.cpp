// Experience points, levels, message XP with its per-group cooldown, and the daily check-in.
// XP, level and check-in state belong to the user and are shared by every group.

#include "engagement.h"

#include "botsupport.h"
#include "members.h"

#include <QDebug>
#include <sqlite3.h>

namespace Db {

namespace {

// levelForXp stops here; this level starts at 50 * 99 * 100 = 495000 XP, and XP beyond that no
// longer changes the level.
constexpr int kMaxLevel = 100;
// One day in seconds, the shortest time between two check-ins.
constexpr qint64 kCheckinGap = 86400;
// Two days in seconds; a longer pause than this starts the streak again at 1.
constexpr qint64 kStreakBreak = 172800;

// XP needed to reach a level.
qint64 levelThreshold(int level)
{
    // Going from level n to n + 1 costs 100 * n XP, so levels 1, 2, 3 and 4 start at 0, 100, 300
    // and 600.
    return 50LL * (level - 1) * level;
}

int levelForXp(qint64 xp)
{
    int level = 1;
    // Climbs one level at a time, at most 99 steps. With 250 XP the 100 of level 2 is reached and
    // the 300 of level 3 is not, so the answer is 2. Zero or negative XP stays at level 1.
    while (level < kMaxLevel && xp >= levelThreshold(level + 1))
        ++level;
    return level;
}

} // namespace

int Engagement::getLevelFromXp(int xp) const
{
    return levelForXp(xp);
}

int Engagement::getXp(const QString &chatId, const QString &userId)
{
    Q_UNUSED(chatId)
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (BotSql::run(query, QStringLiteral("SELECT xp FROM users WHERE user_id = ?"), {userId}) && query.next())
        return query.value(0).toInt();
    // A missing user and a failed query look the same as a user with no XP.
    return 0;
}

QJsonObject Engagement::getXpInfo(const QString &chatId, const QString &userId)
{
    // A negative stored value counts as 0, just as in the sum of applyXpDelta.
    const qint64 xp = qMax(0, getXp(chatId, userId));
    const int level = levelForXp(xp);
    const qint64 current = levelThreshold(level);
    const qint64 next = levelThreshold(level + 1);
    // At the top level nothing is left to earn, although xp_for_next_level still shows the
    // threshold that a level 101 would have.
    const qint64 toNext = level < kMaxLevel && next - xp > 0 ? next - xp : 0;
    // 100 * level is the width of the current level in XP. With 250 XP at level 2 this gives (250
    // - 100) * 100 / 200 = 75 percent.
    const qint64 progress =
        level >= kMaxLevel ? 100 : qBound<qint64>(0, (xp - current) * 100 / (100LL * level), qint64(100));
    return {{QStringLiteral("xp"), qint64(xp)},
            {QStringLiteral("level"), level},
            {QStringLiteral("xp_for_current_level"), current},
            {QStringLiteral("xp_for_next_level"), next},
            {QStringLiteral("xp_to_next_level"), toNext},
            {QStringLiteral("progress_percent"), progress}};
}

// change is filled only when the answer is true. On false the row may already hold the new XP,
// because the level is stored by a second statement, so the caller must not commit.
bool Engagement::applyXpDelta(const QString &userId, int amount, XpChange *change)
{
    // These refusals emit no errorOccurred, unlike the failures further down.
    if (userId.trimmed().isEmpty() || amount <= 0 || !m_db.isOpen())
        return false;
    BotSideState &state = botState();
    // The caller's write transaction holds the lock, so the sum is taken in the row itself and
    // the stored level is written again only when it changes: one statement for most awards.
    qint64 newXp = 0;
    // A NULL level is read as 0, which no computed level equals, so the first award to such a row
    // also stores its level.
    qint64 storedLevel = 0;
    {
        // A NULL or negative total starts from 0, and the sum is cut at the largest 32-bit int so
        // that it still fits XpChange::newXp.
        DirectStatement add =
            state.direct(m_db, "UPDATE users SET xp = MIN(MAX(COALESCE(xp, 0), 0) + ?1, 2147483647) WHERE user_id = ?2 "
                               "RETURNING xp, COALESCE(level, 0)");
        add.bind(1, qint64(amount));
        add.bind(2, userId);
        const int step = add.step();
        // With RETURNING an updated row comes back as SQLITE_ROW. SQLITE_DONE at the first step
        // therefore means that no row has this user_id, which is a failure here since nothing was
        // awarded.
        if (step != SQLITE_ROW) {
            emit errorOccurred(QStringLiteral("افزایش XP ناموفق بود: ") +
                               (step == SQLITE_DONE ? QStringLiteral("no row for the user") : add.errorText()));
            return false;
        }
        // Both columns are read before the next step, which ends their validity.
        newXp = sqlite3_column_int64(add.handle(), 0);
        storedLevel = sqlite3_column_int64(add.handle(), 1);
        // One user is one row, so this step has to finish the statement; a second row or an error
        // fails the award.
        if (add.step() != SQLITE_DONE) {
            emit errorOccurred(QStringLiteral("افزایش XP ناموفق بود: ") + add.errorText());
            return false;
        }
    }
    const int newLevel = levelForXp(newXp);
    if (storedLevel != newLevel) {
        DirectStatement store = state.direct(m_db, "UPDATE users SET level = ?1 WHERE user_id = ?2");
        store.bind(1, qint64(newLevel));
        store.bind(2, userId);
        if (store.step() != SQLITE_DONE) {
            emit errorOccurred(QStringLiteral("افزایش XP ناموفق بود: ") + store.errorText());
            return false;
        }
    }
    // The cast loses nothing, because the UPDATE already capped the sum.
    change->newXp = int(newXp);
    change->newLevel = newLevel;
    // At the cap the sum lost part of the amount; the level there is the top one either way.
    change->oldLevel = levelForXp(qMax<qint64>(0, newXp - amount));
    return true;
}

int Engagement::addXp(const QString &chatId, const QString &userId, int amount)
{
    // Nothing to add: the present total is returned without a transaction or a write.
    if (amount <= 0)
        return getXp(chatId, userId);
    // applyXpDelta only updates, so the user's row has to be there before it runs.
    if (userId.trimmed().isEmpty() || !m_db.isOpen() || !m_members.ensureUserExists(userId))
        return -1;
    BotSql::ImmediateTransaction transaction(m_db);
    if (!transaction.begin()) {
        emit errorOccurred(QStringLiteral("شروع تراکنش افزایش XP ناموفق بود: ") + transaction.errorText());
        return -1;
    }
    XpChange change;
    if (!applyXpDelta(userId, amount, &change)) {
        transaction.rollback();
        qWarning() << "[XP] Atomic reward failed:" << m_db.lastError().text();
        return -1;
    }
    if (!transaction.commit()) {
        emit errorOccurred(QStringLiteral("ثبت نهایی افزایش XP ناموفق بود: ") + transaction.errorText());
        return -1;
    }
    // A total from applyXpDelta is at least 1, which leaves -1 free to mean failure.
    return change.newXp;
}

QJsonObject Engagement::awardMessageXp(const QString &chatId, const QString &userId, int xpAmount, int cooldownSeconds,
                                       bool userStored)
{
    QJsonObject result{{QStringLiteral("success"), false}};
    // With userStored the lookup is skipped. Should the row be absent after all, applyXpDelta
    // finds nothing to update and the award ends as database_error.
    if (chatId.trimmed().isEmpty() || userId.trimmed().isEmpty() || xpAmount < 1 || !m_db.isOpen() ||
        !(userStored || m_members.ensureUserExists(userId))) {
        result.insert(QStringLiteral("reason"), QStringLiteral("invalid_request"));
        return result;
    }
    // A negative cooldown counts as none.
    const qint64 cooldown = qMax(0, cooldownSeconds);
    BotSql::ImmediateTransaction transaction(m_db, &botState());
    if (!transaction.begin()) {
        emit errorOccurred(QStringLiteral("شروع تراکنش Cooldown امتیاز پیام ناموفق بود: ") + transaction.errorText());
        result.insert(QStringLiteral("reason"), QStringLiteral("database_busy"));
        return result;
    }
    BotSideState &state = botState();
    // One reading of the clock serves the cooldown test, the stored time and the remaining
    // seconds, so they cannot disagree.
    const qint64 now = botNow();
    {
        // The award's time is stored only where the cool-down has passed (or none was set);
        // the row comes back only then.
        DirectStatement store =
            state.direct(m_db, "INSERT INTO xp_cooldowns (chat_id, user_id, last_awarded_at) VALUES (?1, ?2, ?3) "
                               "ON CONFLICT(chat_id, user_id) DO UPDATE SET last_awarded_at = excluded.last_awarded_at "
                               "WHERE xp_cooldowns.last_awarded_at <= 0 OR ?3 - xp_cooldowns.last_awarded_at >= ?4 "
                               "RETURNING 1");
        // A first message in the group inserts its row; a later one takes the conflict branch,
        // where the WHERE decides. With a cooldown of 60 and a last award at 1000, second 1059
        // returns no row and second 1060 stores the new time and returns one.
        store.bind(1, chatId);
        store.bind(2, userId);
        store.bind(3, now);
        store.bind(4, cooldown);
        const int step = store.step();
        if (step != SQLITE_ROW && step != SQLITE_DONE) {
            emit errorOccurred(QStringLiteral("ثبت Cooldown امتیاز پیام ناموفق بود: ") + store.errorText());
            result.insert(QStringLiteral("reason"), QStringLiteral("database_error"));
            return result;
        }
        // No row came back, so the cooldown still runs and nothing was stored. The last award's
        // time is read separately, only to tell how long is left.
        if (step == SQLITE_DONE) {
            transaction.rollback();
            // Kept when the row cannot be read; the remaining time is then the full cooldown.
            qint64 lastAwarded = now;
            DirectStatement read =
                state.direct(m_db, "SELECT last_awarded_at FROM xp_cooldowns WHERE chat_id = ?1 AND user_id = ?2");
            read.bind(1, chatId);
            read.bind(2, userId);
            if (read.step() == SQLITE_ROW)
                lastAwarded = sqlite3_column_int64(read.handle(), 0);
            // A running cooldown is a regular outcome, not an error: success is true and the
            // caller has to look at awarded.
            result.insert(QStringLiteral("success"), true);
            result.insert(QStringLiteral("awarded"), false);
            result.insert(QStringLiteral("reason"), QStringLiteral("cooldown"));
            result.insert(QStringLiteral("remaining_seconds"), qMax<qint64>(0, lastAwarded + cooldown - now));
            return result;
        }
        if (store.step() != SQLITE_DONE) {
            emit errorOccurred(QStringLiteral("ثبت Cooldown امتیاز پیام ناموفق بود: ") + store.errorText());
            result.insert(QStringLiteral("reason"), QStringLiteral("database_error"));
            return result;
        }
    }
    XpChange change;
    // The cooldown time and the XP share one transaction, so the commit below makes both permanent
    // together.
    if (!applyXpDelta(userId, xpAmount, &change)) {
        result.insert(QStringLiteral("reason"), QStringLiteral("database_error"));
        return result;
    }
    if (!transaction.commit()) {
        emit errorOccurred(QStringLiteral("ثبت نهایی XP پیام ناموفق بود: ") + transaction.errorText());
        result.insert(QStringLiteral("reason"), QStringLiteral("database_error"));
        return result;
    }
    result.insert(QStringLiteral("success"), true);
    result.insert(QStringLiteral("awarded"), true);
    result.insert(QStringLiteral("xp_awarded"), xpAmount);
    result.insert(QStringLiteral("new_xp"), change.newXp);
    result.insert(QStringLiteral("new_level"), change.newLevel);
    // Example: 90 XP plus 20 makes 110, which is level 1 before and level 2 after, hence a
    // level-up.
    result.insert(QStringLiteral("level_up"), change.oldLevel < change.newLevel);
    return result;
}

QJsonObject Engagement::doCheckin(const QString &chatId, const QString &userId, int baseXp)
{
    Q_UNUSED(chatId)
    QJsonObject result{{QStringLiteral("success"), false}};
    // Adds the reason to the result, whose success is still false, and returns a copy.
    const auto fail = [&result](const char *reason) {
        result.insert(QStringLiteral("reason"), QLatin1String(reason));
        return result;
    };
    if (userId.trimmed().isEmpty() || !m_db.isOpen() || !m_members.ensureUserExists(userId))
        return fail("database_error");

    // The check-in state is read inside the same transaction that writes it, so the reward is
    // computed from the row that gets updated.
    BotSql::ImmediateTransaction transaction(m_db);
    if (!transaction.begin()) {
        emit errorOccurred(QStringLiteral("شروع تراکنش چک‌این ناموفق بود: ") +
                           transaction.errorText());
        return fail("database_busy");
    }
    QSqlQuery read(m_db);
    read.setForwardOnly(true);
    if (!BotSql::run(read,
                     QStringLiteral("SELECT COALESCE(last_checkin, 0), COALESCE(checkin_streak, 0) "
                                    "FROM users WHERE user_id = ?"),
                     {userId}) ||
        !read.next()) {
        emit errorOccurred(QStringLiteral("خواندن وضعیت چک‌این ناموفق بود: ") +
                           BotSql::errorText(read));
        return fail("database_error");
    }
    const qint64 lastCheckin = read.value(0).toLongLong();
    const int storedStreak = read.value(1).toInt();
    // Ends the SELECT so that it holds no cursor on the row while the row is updated.
    read.finish();

    const qint64 now = botNow();
    // A last_checkin below 1 means that the user has never checked in and has nothing to wait for.
    if (lastCheckin >= 1 && now - lastCheckin < kCheckinGap) {
        transaction.rollback();
        // Example: 80000 seconds after the last check-in 6400 remain, told as 1 hour and 46
        // minutes. The minutes are what is left beside the full hours, and odd seconds are
        // dropped.
        const qint64 remaining = lastCheckin + kCheckinGap - now;
        result.insert(QStringLiteral("reason"), QStringLiteral("cooldown"));
        result.insert(QStringLiteral("remaining_seconds"), remaining);
        result.insert(QStringLiteral("remaining_hours"), remaining / 3600);
        result.insert(QStringLiteral("remaining_minutes"), (remaining % 3600) / 60);
        return result;
    }
    // The streak grows when the pause is between one and two days, both ends included; a pause of
    // exactly 172800 seconds still continues it.
    const int streak = (lastCheckin < 1 || now - lastCheckin > kStreakBreak) ? 1 : storedStreak + 1;
    // A base below 1 is replaced by 100, and a large one is cut at a million, which keeps the
    // reward far inside an int.
    const int base = baseXp < 1 ? 100 : qMin(baseXp, 1000000);
    // With a base of 100, days 1 to 6 give 100, 150, 200, 250, 300 and 350. From day 7 on the
    // reward is a flat 500, whatever the base.
    const int reward = streak >= 7 ? 500 : base + 50 * (streak - 1);

    QSqlQuery store(m_db);
    // The WHERE repeats the last_checkin read above, with NULL as 0 again. If the row no longer
    // holds it, no row is changed and the check-in fails instead of being rewarded twice.
    if (!BotSql::run(store,
                     QStringLiteral("UPDATE users SET last_checkin = ?, checkin_streak = ? "
                                    "WHERE user_id = ? AND COALESCE(last_checkin, 0) = ?"),
                     {now, streak, userId, lastCheckin}) ||
        store.numRowsAffected() != 1) {
        emit errorOccurred(QStringLiteral("ثبت وضعیت چک‌این ناموفق بود: ") +
                           BotSql::errorText(store));
        return fail("database_error");
    }
    XpChange change;
    // Runs before the commit, so that the new streak and its XP are stored together.
    if (!applyXpDelta(userId, reward, &change))
        return fail("database_error");
    if (!transaction.commit()) {
        emit errorOccurred(QStringLiteral("ثبت نهایی چک‌این ناموفق بود: ") +
                           transaction.errorText());
        return fail("database_error");
    }
    result.insert(QStringLiteral("success"), true);
    result.insert(QStringLiteral("xp_awarded"), reward);
    result.insert(QStringLiteral("new_xp"), change.newXp);
    result.insert(QStringLiteral("new_level"), change.newLevel);
    result.insert(QStringLiteral("level_up"), change.oldLevel < change.newLevel);
    result.insert(QStringLiteral("streak"), streak);
    // True under the same condition that selects the flat reward.
    result.insert(QStringLiteral("streak_bonus"), streak >= 7);
    return result;
}

QJsonObject Engagement::getCheckinInfo(const QString &chatId, const QString &userId)
{
    Q_UNUSED(chatId)
    m_members.ensureUserExists(userId);
    // These defaults stay when the row cannot be read; the answer is then that of a user who never
    // checked in and may do so now.
    qint64 lastCheckin = 0;
    int streak = 0;
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (BotSql::run(query,
                    QStringLiteral("SELECT COALESCE(last_checkin, 0), COALESCE(checkin_streak, 0) "
                                   "FROM users WHERE user_id = ?"),
                    {userId}) &&
        query.next()) {
        lastCheckin = query.value(0).toLongLong();
        streak = query.value(1).toInt();
    }
    const qint64 now = botNow();
    const qint64 remaining = qMax<qint64>(0, lastCheckin + kCheckinGap - now);
    // The streak is the stored one. After a pause of more than two days it still shows the old
    // number, until doCheckin starts again at 1.
    return {{QStringLiteral("last_checkin"), lastCheckin},
            {QStringLiteral("streak"), streak},
            {QStringLiteral("can_checkin"), !(lastCheckin != 0 && now - lastCheckin < kCheckinGap)},
            {QStringLiteral("remaining_seconds"), remaining},
            {QStringLiteral("remaining_hours"), remaining / 3600},
            {QStringLiteral("remaining_minutes"), (remaining % 3600) / 60}};
}

} // namespace Db
