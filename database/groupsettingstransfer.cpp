// The group-settings backup: a JSON object with a group's core settings and its locks, to be
// applied to the same or another group later.

#include "groupsettingstransfer.h"

#include "botsupport.h"
#include "groups.h"
#include "groupsettingsimport.h"

#include <QDateTime>
#include <QJsonArray>

namespace Db {

// Exports a group's settings as a JSON object and applies such an object to a group. Export takes
// the values from the Groups part; import passes the object to GroupSettingsBackup::read and opens
// a transaction only once it has been accepted. The exported chat_id and exported_at_utc are not
// read back: the target is the chatId argument, which lets a backup go to another group. Failures
// of the transaction or an update emit errorOccurred, while a refused backup just returns false.
QJsonObject GroupSettingsTransfer::exportGroupSettings(const QString &chatId)
{
    if (chatId.trimmed().isEmpty() || !m_db.isOpen())
        return {};
    const QJsonObject group = m_groups.getGroup(chatId);
    if (group.isEmpty())
        return {};
    QJsonObject backup;
    backup.insert(QStringLiteral("backup_type"), GroupSettingsBackup::backupType());
    // Has to stay within the versions read accepts, 1 to 2, or import would refuse new exports.
    backup.insert(QStringLiteral("schema_version"), 2);
    backup.insert(QStringLiteral("exported_at_utc"),
                  QDateTime::fromMSecsSinceEpoch(botNowMs(), Qt::UTC).toString(Qt::ISODateWithMs));
    backup.insert(QStringLiteral("chat_id"), chatId);
    for (const QString &field : GroupSettingsBackup::textFields())
        backup.insert(field, group.value(field));
    for (const QString &field : GroupSettingsBackup::numberFields())
        backup.insert(field, group.value(field));
    QJsonObject locks;
    for (const QString &name : Groups::allowedLockNames()) {
        const QString key = QStringLiteral("lock_") + name;
        // The default of 0 gives each allowed lock a number that passes the 0 or 1 check on import
        // even when the group object lacks it.
        locks.insert(key, group.value(key).toInt(0));
    }
    backup.insert(QStringLiteral("locks"), locks);
    return backup;
}

bool GroupSettingsTransfer::importGroupSettings(const QString &chatId, const QJsonObject &settings)
{
    if (!m_db.isOpen() || chatId.trimmed().isEmpty() || settings.isEmpty())
        return false;
    const std::optional<GroupSettingsBackup::Import> checked =
        GroupSettingsBackup::read(settings, Groups::allowedLockNames());
    if (!checked)
        return false;
    // These refer into checked, which lives until the function returns, so nothing is copied.
    const QMap<QString, QVariant> &fields = checked->fields;
    const QMap<QString, int> &locks = checked->locks;

    if (!m_db.transaction()) {
        emit errorOccurred(QStringLiteral("شروع تراکنش بازیابی تنظیمات گروه ناموفق بود: ") + m_db.lastError().text());
        return false;
    }
    if (!m_groups.ensureGroupExists(chatId)) {
        m_db.rollback();
        return false;
    }
    // Column names come only from the fixed field lists and the validated lock names.
    const auto writeColumns = [&](const auto &columns, const QString &failure) {
        // Takes either map, as QVariant wraps both value types. Each column gets its own UPDATE;
        // the surrounding transaction makes them one change.
        for (auto it = columns.cbegin(); it != columns.cend(); ++it) {
            QSqlQuery query(m_db);
            if (!BotSql::run(query, QStringLiteral("UPDATE groups SET %1 = ? WHERE chat_id = ?").arg(it.key()),
                             {QVariant(it.value()), chatId})) {
                const QString error = BotSql::errorText(query);
                m_db.rollback();
                emit errorOccurred(failure + error);
                return false;
            }
        }
        return true;
    };
    if (!writeColumns(fields, QStringLiteral("بازیابی تنظیمات گروه ناموفق بود: ")) ||
        !writeColumns(locks, QStringLiteral("بازیابی قفل‌های گروه ناموفق بود: ")))
        return false;
    if (!m_db.commit()) {
        // Kept first because the rollback that closes the failed transaction may overwrite
        // lastError.
        const QString error = m_db.lastError().text();
        m_db.rollback();
        emit errorOccurred(QStringLiteral("ثبت نهایی بازیابی تنظیمات ناموفق بود: ") + error);
        return false;
    }
    return true;
}

} // namespace Db
