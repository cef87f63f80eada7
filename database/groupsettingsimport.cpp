// The checks of a group-settings backup before anything of it is written.
#include "groupsettingsimport.h"

#include <cmath>

namespace {

// Checks a settings backup and turns it into typed column values, without any access to a
// database. The field lists decide which members are read, integralIn guards each number, and read
// gathers the results in an Import that it returns only when every check has passed. The caller
// supplies the lock names, and export uses the same type name and lists, which keeps both
// directions in step.
bool integralIn(const QJsonValue &value, double low, double high)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    return std::isfinite(number) && std::floor(number) == number && number >= low && number <= high;
}

} // namespace

namespace GroupSettingsBackup {

const QString &backupType()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QString type = QStringLiteral("korvane.group_settings");
    return type;
}

const QStringList &textFields()
{
    static const QStringList fields = {QStringLiteral("title"),        QStringLiteral("owner_id"),
                                       QStringLiteral("warn_action"),  QStringLiteral("rules"),
                                       QStringLiteral("welcome_text"), QStringLiteral("spokesperson_id")};
    return fields;
}

const QStringList &numberFields()
{
    static const QStringList fields = {QStringLiteral("warn_limit"), QStringLiteral("spokesperson_active")};
    return fields;
}

// Stops at the first bad member and drops the partly filled result, so a caller gets either all
// the checked values or none. Members it does not know are ignored at the top level but refused
// inside "locks".
std::optional<Import> read(const QJsonObject &settings, const QStringList &lockNames)
{
    if (settings.isEmpty())
        return std::nullopt;
    if (settings.contains(QStringLiteral("backup_type")) &&
        settings.value(QStringLiteral("backup_type")) != QJsonValue(backupType()))
        return std::nullopt;
    if (settings.contains(QStringLiteral("schema_version")) &&
        !integralIn(settings.value(QStringLiteral("schema_version")), 1, 2))
        return std::nullopt;

    Import result;
    for (const QString &field : textFields()) {
        if (!settings.contains(field))
            continue;
        const QJsonValue value = settings.value(field);
        if (!value.isString())
            return std::nullopt;
        result.fields.insert(field, value.toString());
    }
    for (const QString &field : numberFields()) {
        if (!settings.contains(field))
            continue;
        const QJsonValue value = settings.value(field);
        // A warn_limit of 0 is refused, while 0 is a valid spokesperson_active.
        const bool inRange = field == QLatin1String("warn_limit") ? integralIn(value, 1, 100) : integralIn(value, 0, 1);
        if (!inRange)
            return std::nullopt;
        result.fields.insert(field, qint64(value.toDouble()));
    }
    if (settings.contains(QStringLiteral("locks"))) {
        const QJsonValue locksValue = settings.value(QStringLiteral("locks"));
        if (!locksValue.isObject())
            return std::nullopt;
        const QJsonObject lockObject = locksValue.toObject();
        for (auto it = lockObject.begin(); it != lockObject.end(); ++it) {
            const QString &key = it.key();
            // For "lock_x" the name looked up is "x", but the full key is stored, since that is
            // the column name.
            if (!key.startsWith(QLatin1String("lock_")) || !lockNames.contains(key.mid(5)))
                return std::nullopt;
            if (!integralIn(it.value(), 0, 1))
                return std::nullopt;
            result.locks.insert(key, int(it.value().toDouble()));
        }
    }
    // An object with only header members, or with an empty "locks", ends here.
    if (result.fields.isEmpty() && result.locks.isEmpty())
        return std::nullopt;
    return result;
}

} // namespace GroupSettingsBackup
