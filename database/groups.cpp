// Groups, their settings by name, content locks and the channels a group requires.

#include "groups.h"

#include "botsupport.h"
#include "locktypes.h"

#include <QDebug>
#include <QJsonArray>
#include <QSqlRecord>

namespace Db {

namespace {

// Settings that may be changed by name, besides the lock columns.
const QStringList &settingFields()
{
    // These names are also the column names of the groups table. A name missing here, and not a
    // lock column, is refused by updateGroupSetting, so a new setting has to be listed before it
    // can be saved.
    static const QStringList fields = {QStringLiteral("title"),
                                       QStringLiteral("owner_id"),
                                       QStringLiteral("warn_limit"),
                                       QStringLiteral("warn_action"),
                                       QStringLiteral("rules"),
                                       QStringLiteral("spokesperson_id"),
                                       QStringLiteral("spokesperson_active"),
                                       QStringLiteral("force_join_enabled"),
                                       QStringLiteral("force_join_text"),
                                       QStringLiteral("welcome_enabled"),
                                       QStringLiteral("welcome_text"),
                                       QStringLiteral("goodbye_enabled"),
                                       QStringLiteral("goodbye_text"),
                                       QStringLiteral("night_mode_enabled"),
                                       QStringLiteral("night_start_hour"),
                                       QStringLiteral("night_end_hour"),
                                       QStringLiteral("service_messages_enabled"),
                                       QStringLiteral("duplicate_enabled"),
                                       QStringLiteral("duplicate_count"),
                                       QStringLiteral("duplicate_window"),
                                       QStringLiteral("suspicious_enabled"),
                                       QStringLiteral("suspicious_count"),
                                       QStringLiteral("suspicious_window"),
                                       QStringLiteral("antiflood_enabled"),
                                       QStringLiteral("antiflood_max"),
                                       QStringLiteral("antiflood_window"),
                                       QStringLiteral("antiflood_mute_duration"),
                                       QStringLiteral("antiflood_action"),
                                       QStringLiteral("antiforward_enabled"),
                                       QStringLiteral("antilink_enabled"),
                                       QStringLiteral("antilink_action"),
                                       QStringLiteral("exempt_admins"),
                                       QStringLiteral("daily_report_enabled"),
                                       QStringLiteral("daily_report_hour"),
                                       QStringLiteral("daily_report_minute"),
                                       QStringLiteral("xp_enabled"),
                                       QStringLiteral("xp_per_message"),
                                       QStringLiteral("xp_cooldown"),
                                       QStringLiteral("checkin_enabled"),
                                       QStringLiteral("checkin_base_xp")};
    return fields;
}

// Asked when updateGroupSetting has to create a missing column: "rules" becomes TEXT DEFAULT '',
// "xp_cooldown" becomes INTEGER DEFAULT 0. A new text setting belongs in this list as well as in
// settingFields, or its column would be created as a number.
bool isTextSetting(const QString &field)
{
    static const QStringList textFields = {
        QStringLiteral("title"),          QStringLiteral("owner_id"),        QStringLiteral("warn_action"),
        QStringLiteral("rules"),          QStringLiteral("spokesperson_id"), QStringLiteral("force_join_text"),
        QStringLiteral("welcome_text"),   QStringLiteral("goodbye_text"),    QStringLiteral("antiflood_action"),
        QStringLiteral("antilink_action")};
    return textFields.contains(field);
}

const QStringList &writableGroupColumns()
{
    // Built once, on the first call, from the settings followed by one "lock_" column for each
    // content lock, so a lock added to the lock names becomes writable without a change here.
    static const QStringList columns = [] {
        QStringList all = settingFields();
        for (const QString &lock : Groups::allowedLockNames())
            all.append(QStringLiteral("lock_") + lock);
        return all;
    }();
    return columns;
}

} // namespace

QStringList Groups::allowedLockNames()
{
    return Locks::names();
}

// Returns true for a known group without touching its title; the title given is used just for a
// new row. A lookup that fails falls through to the insert, whose result then decides the answer.
bool Groups::ensureGroupExists(const QString &chatId, const QString &title)
{
    // Looking first keeps the per-message path from taking the write lock for a known group,
    // and lets a write action report a locked file as busy rather than as a bad request.
    {
        const CachedStatement lookup =
            botState().statement(m_db, QStringLiteral("SELECT 1 FROM groups WHERE chat_id = ?"));
        if (BotSql::runPrepared(*lookup, {chatId}) && lookup->next())
            return true;
    }
    // OR IGNORE covers a row that another connection added between the lookup and this insert: the
    // conflict is skipped and the call still succeeds.
    const CachedStatement query =
        botState().statement(m_db, QStringLiteral("INSERT OR IGNORE INTO groups (chat_id, title) VALUES (?, ?)"));
    return BotSql::runPrepared(*query, {chatId, title});
}

// Keeps a failed read apart from a chat without a row: the first is an error in the Result, the
// second an empty object.
Result<QJsonObject> Groups::groupRow(const QString &chatId)
{
    const CachedStatement query = botState().statement(m_db, QStringLiteral("SELECT * FROM groups WHERE chat_id = ?"));
    return query.readRow({chatId});
}

// Passes on the bare value without the error, which suits callers that fall back to defaults. Code
// that must know whether the read itself failed uses groupRow.
QJsonObject Groups::getGroup(const QString &chatId)
{
    return groupRow(chatId).value();
}

// A failed query gives an empty array, the same answer as a table without groups.
QJsonArray Groups::getAllGroups()
{
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT * FROM groups ORDER BY title")))
        return {};
    return BotSql::allRows(query);
}

// Saves one setting in a fixed order: check the input, check the name against the writable
// columns, add the column if the file lacks it, then update the row. It does not create the
// group's row, so a caller that may meet a new chat calls ensureGroupExists first, as setLock
// does.
bool Groups::updateGroupSetting(const QString &chatId, const QString &field, const QVariant &value)
{
    // Every refusal is also announced through errorOccurred, so that a caller that shows the
    // outcome of a save can name the reason instead of claiming success.
    const auto refuse = [this, &field](const QString &reason) {
        emit errorOccurred(QStringLiteral("ذخیره تنظیم %1 انجام نشد: %2").arg(field, reason));
        return false;
    };
    if (chatId.isEmpty() || field.isEmpty()) {
        // The log line goes to the developer's output, while refuse informs the listeners of
        // errorOccurred and supplies the false that is returned.
        qWarning() << "[updateGroupSetting] ورودی خالی";
        return refuse(QStringLiteral("شناسه گروه یا نام تنظیم خالی است"));
    }
    if (!m_db.isOpen()) {
        qWarning() << "[updateGroupSetting] دیتابیس باز نیست";
        return refuse(QStringLiteral("پایگاه داده باز نیست"));
    }
    // Only names from this fixed list ever reach the statement text.
    if (!writableGroupColumns().contains(field)) {
        qWarning() << "[updateGroupSetting] فیلد نامعتبر:" << field;
        return refuse(QStringLiteral("نام تنظیم شناخته نیست"));
    }
    // A file without this column gets it on the first save. SQLite gives the existing rows the
    // default, so the other groups read '' or 0 until they are set themselves.
    if (!m_context.columnExists(QStringLiteral("groups"), field)) {
        const QString definition =
            isTextSetting(field) ? QStringLiteral("TEXT DEFAULT ''") : QStringLiteral("INTEGER DEFAULT 0");
        QSqlQuery alter(m_db);
        if (!alter.exec(QStringLiteral("ALTER TABLE groups ADD COLUMN %1 %2").arg(field, definition))) {
            qWarning() << "[updateGroupSetting] خطا در ساخت ستون:" << alter.lastError().text();
            return refuse(alter.lastError().text());
        }
        // Prepared "SELECT *" statements keep the columns they were prepared with.
        botState().dropStatements();
    }
    QSqlQuery update(m_db);
    // A column name cannot be a bound parameter, so it is put into the text after the list check
    // above, while the value and chat id are bound. SQLite counts a matched row even when its
    // value stays the same, so saving 3 over 3 still affects one row and passes the check below.
    if (!BotSql::run(update, QStringLiteral("UPDATE groups SET %1 = ? WHERE chat_id = ?").arg(field),
                     {value, chatId})) {
        qWarning() << "[updateGroupSetting] خطا در آپدیت:" << update.lastError().text();
        return refuse(update.lastError().text());
    }
    // A chat without a row changes nothing; saying so keeps a lost setting from looking saved.
    if (update.numRowsAffected() != 1) {
        qWarning() << "[updateGroupSetting] no group row for" << chatId;
        return refuse(QStringLiteral("گروه %1 در پایگاه داده ثبت نشده است").arg(chatId));
    }
    return true;
}

// Turns a lock on or off as 1 or 0 in its column. The refusals made here are logged and returned
// as false without errorOccurred; those of updateGroupSetting are also announced.
bool Groups::setLock(const QString &chatId, const QString &lockName, bool enabled)
{
    qDebug() << "[setLock] START";
    if (chatId.isEmpty() || lockName.isEmpty()) {
        qWarning() << "[setLock] ورودی خالی";
        return false;
    }
    // Checked before ensureGroupExists, so that a mistyped lock name does not leave a new group
    // row behind.
    if (!allowedLockNames().contains(lockName)) {
        qWarning() << "[setLock] قفل نامعتبر:" << lockName;
        return false;
    }
    if (!m_db.isOpen()) {
        qWarning() << "[setLock] دیتابیس باز نیست";
        return false;
    }
    qDebug() << "[setLock] ensureGroupExists...";
    // The update refuses a chat without a row, so the row has to come first. The result is not
    // checked here: if the row could not be made, the update finds nothing to change and returns
    // false.
    ensureGroupExists(chatId);
    qDebug() << "[setLock] updateGroupSetting...";
    const bool result = updateGroupSetting(chatId, QStringLiteral("lock_") + lockName, enabled ? 1 : 0);
    qDebug() << "[setLock] END result=" << result;
    return result;
}

// Reads the whole group row for one flag. An unknown lock name, a missing column and a missing row
// each read as off. To test several locks, getAllLocks needs a single read.
bool Groups::getLock(const QString &chatId, const QString &lockName)
{
    return getGroup(chatId).value(QStringLiteral("lock_") + lockName).toInt(0) == 1;
}

QJsonObject Groups::getAllLocks(const QString &chatId)
{
    return locksOf(getGroup(chatId));
}

// Works on a row already read, without a query. Each allowed lock gets an entry even if the row
// lacks its column, and just the number 1 counts as on: a stored 2 gives false, and an empty
// object gives all flags false.
QJsonObject Groups::locksOf(const QJsonObject &group)
{
    QJsonObject locks;
    for (const QString &name : allowedLockNames()) {
        const QString key = QStringLiteral("lock_") + name;
        locks.insert(key, group.value(key).toInt(0) == 1);
    }
    return locks;
}

// Unlike setLock, this does not create the group's row, so a chat that is not registered is
// refused and announced by updateGroupSetting. The same holds for setForceJoinText.
bool Groups::setForceJoinEnabled(const QString &chatId, bool enabled)
{
    return updateGroupSetting(chatId, QStringLiteral("force_join_enabled"), enabled ? 1 : 0);
}

bool Groups::setForceJoinText(const QString &chatId, const QString &text)
{
    return updateGroupSetting(chatId, QStringLiteral("force_join_text"), text);
}

// Answers from the list kept in the bot state when there is one, else reads the table and keeps
// the rows.
Result<QJsonArray> Groups::requiredChannelRows(const QString &chatId)
{
    BotSideState &state = botState();
    if (const QJsonArray *kept = state.kept(state.keptRequiredChannels, chatId))
        return *kept;
    // The id settles the order of channels added at the same created_at, so the list comes out the
    // same each time.
    const CachedStatement query =
        state.statement(m_db, QStringLiteral("SELECT id, group_chat_id, channel_chat_id, channel_title, created_at "
                                             "FROM required_channels WHERE group_chat_id = ? ORDER BY created_at, id"));
    Result<QJsonArray> rows = query.readRows({chatId});
    // A failed read is not kept, so the next call queries again instead of repeating an empty
    // list. A successful read without rows is handed over like any other.
    if (rows.ok())
        state.keep(state.keptRequiredChannels, chatId, rows.value());
    return rows;
}

QJsonArray Groups::getRequiredChannels(const QString &chatId)
{
    return requiredChannelRows(chatId).value();
}

// When the insert conflicts with a unique key, SQLite deletes the old row and adds a new one. The
// channel then has the new title and a fresh created_at, which moves it towards the end of the
// list.
bool Groups::addRequiredChannel(const QString &groupChatId, const QString &channelChatId, const QString &title)
{
    ensureGroupExists(groupChatId);
    QSqlQuery query(m_db);
    return BotSql::run(query,
                       QStringLiteral("INSERT OR REPLACE INTO required_channels "
                                      "(group_chat_id, channel_chat_id, channel_title, created_at) "
                                      "VALUES (?, ?, ?, ?)"),
                       {groupChatId, channelChatId, title, botNow()});
}

// The result tells whether the statement ran, not whether a row went: removing a channel that is
// not listed also returns true.
bool Groups::removeRequiredChannel(const QString &groupChatId, const QString &channelChatId)
{
    QSqlQuery query(m_db);
    return BotSql::run(query,
                       QStringLiteral("DELETE FROM required_channels WHERE group_chat_id = ? AND channel_chat_id = ?"),
                       {groupChatId, channelChatId});
}

} // namespace Db
