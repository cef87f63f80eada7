// The group-settings backup: a JSON object with a group's core settings and its locks, to be
// applied to the same or another group later.

#include "botsupport.h"
#include "database.h"

#include <QDateTime>
#include <QJsonArray>
#include <cmath>

namespace {

// Turns one group's settings into a portable JSON object and writes such an object back onto a
// group. Export and import share the field lists and the allowed lock names, so import looks for
// the same members export writes. Import has two phases: it first gathers checked values in maps
// without touching the database, then writes them in one transaction, so a refused backup changes
// nothing and a failed write is rolled back. Both directions need an open connection and a chat id
// that isn't blank.
const QString kBackupType = QStringLiteral("korvane.group_settings");

const QStringList &textFields()
{
    static const QStringList fields = {
        QStringLiteral("title"), QStringLiteral("owner_id"),     QStringLiteral("warn_action"),
        QStringLiteral("rules"), QStringLiteral("welcome_text"), QStringLiteral("spokesperson_id")};
    return fields;
}

const QStringList &numberFields()
{
    static const QStringList fields = {QStringLiteral("warn_limit"),
                                       QStringLiteral("spokesperson_active")};
    return fields;
}

// Accepts JSON numbers without a fraction, bounds included: for 1 to 100, both 3 and 3.0 pass,
// while 2.5, 101, true and the string "3" fail. The callers narrow the double to an integer only
// after this test.
bool integralIn(const QJsonValue &value, double low, double high)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    return std::isfinite(number) && std::floor(number) == number && number >= low && number <= high;
}

} // namespace

QJsonObject Database::exportGroupSettings(const QString &chatId)
{
    if (chatId.trimmed().isEmpty() || !m_db.isOpen())
        return {};
    const QJsonObject group = getGroup(chatId);
    if (group.isEmpty())
        return {};
    QJsonObject backup;
    backup.insert(QStringLiteral("backup_type"), kBackupType);
    backup.insert(QStringLiteral("schema_version"), 2);
    backup.insert(QStringLiteral("exported_at_utc"),
                  QDateTime::fromMSecsSinceEpoch(botNowMs(), Qt::UTC).toString(Qt::ISODateWithMs));
    backup.insert(QStringLiteral("chat_id"), chatId);
    // A field the group object lacks gives an undefined value, which QJsonObject does not store,
    // so the backup omits it and import skips it.
    for (const QString &field : textFields())
        backup.insert(field, group.value(field));
    for (const QString &field : numberFields())
        backup.insert(field, group.value(field));
    QJsonObject locks;
    for (const QString &name : allowedLockNames()) {
        const QString key = QStringLiteral("lock_") + name;
        // A lock that is absent or not an integer is exported as 0, so importing the backup writes
        // 0 over the target's value instead of leaving it alone.
        locks.insert(key, group.value(key).toInt(0));
    }
    backup.insert(QStringLiteral("locks"), locks);
    return backup;
}

bool Database::importGroupSettings(const QString &chatId, const QJsonObject &settings)
{
    if (!m_db.isOpen() || chatId.trimmed().isEmpty() || settings.isEmpty())
        return false;
    // Both header members are optional, so a bare object of settings is accepted, but another type
    // name or a version such as 3 or 1.5 ends the import.
    if (settings.contains(QStringLiteral("backup_type")) &&
        settings.value(QStringLiteral("backup_type")) != QJsonValue(kBackupType))
        return false;
    if (settings.contains(QStringLiteral("schema_version")) &&
        !integralIn(settings.value(QStringLiteral("schema_version")), 1, 2))
        return false;

    // Validated values by column, in the alphabetical order of the keys.
    QMap<QString, QVariant> fields;
    // Absent members keep the group's current values; a present one that is not a string, null
    // included, refuses the whole backup.
    for (const QString &field : textFields()) {
        if (!settings.contains(field))
            continue;
        const QJsonValue value = settings.value(field);
        if (!value.isString())
            return false;
        fields.insert(field, value.toString());
    }
    for (const QString &field : numberFields()) {
        if (!settings.contains(field))
            continue;
        const QJsonValue value = settings.value(field);
        const bool inRange = field == QLatin1String("warn_limit") ? integralIn(value, 1, 100)
                                                                  : integralIn(value, 0, 1);
        if (!inRange)
            return false;
        fields.insert(field, qint64(value.toDouble()));
    }
    QMap<QString, int> locks;
    if (settings.contains(QStringLiteral("locks"))) {
        const QJsonValue locksValue = settings.value(QStringLiteral("locks"));
        if (!locksValue.isObject())
            return false;
        const QStringList names = allowedLockNames();
        const QJsonObject lockObject = locksValue.toObject();
        for (auto it = lockObject.begin(); it != lockObject.end(); ++it) {
            const QString &key = it.key();
            // Unknown top-level members are ignored, but an unknown lock refuses the backup. The
            // key becomes a column name in the UPDATE, so this test has to come before the insert;
            // mid(5) drops the five characters of "lock_".
            if (!key.startsWith(QLatin1String("lock_")) || !names.contains(key.mid(5)))
                return false;
            if (!integralIn(it.value(), 0, 1))
                return false;
            locks.insert(key, int(it.value().toDouble()));
        }
    }
    if (fields.isEmpty() && locks.isEmpty())
        return false;

    if (!m_db.transaction()) {
        emit errorOccurred(QStringLiteral("شروع تراکنش بازیابی تنظیمات گروه ناموفق بود: ") +
                           m_db.lastError().text());
        return false;
    }
    // Called inside the transaction so that whatever it writes through this connection is undone
    // if a later update fails.
    if (!ensureGroupExists(chatId)) {
        m_db.rollback();
        return false;
    }
    // Column names come only from the fixed field lists and the validated lock names.
    const auto writeColumns = [&](const auto &columns, const QString &failure) {
        for (auto it = columns.cbegin(); it != columns.cend(); ++it) {
            QSqlQuery query(m_db);
            if (!BotSql::run(query,
                             QStringLiteral("UPDATE groups SET %1 = ? WHERE chat_id = ?").arg(it.key()),
                             {QVariant(it.value()), chatId})) {
                // Read before the rollback, which is a statement of its own and could replace the
                // error.
                const QString error = BotSql::errorText(query);
                m_db.rollback();
                emit errorOccurred(failure + error);
                return false;
            }
        }
        return true;
    };
    // On failure writeColumns has already rolled back, and the || then skips the locks, which
    // would otherwise be written outside the transaction.
    if (!writeColumns(fields, QStringLiteral("بازیابی تنظیمات گروه ناموفق بود: "))
        || !writeColumns(locks, QStringLiteral("بازیابی قفل‌های گروه ناموفق بود: ")))
        return false;
    if (!m_db.commit()) {
        const QString error = m_db.lastError().text();
        m_db.rollback();
        emit errorOccurred(QStringLiteral("ثبت نهایی بازیابی تنظیمات ناموفق بود: ") + error);
        return false;
    }
    return true;
}
