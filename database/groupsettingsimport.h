#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

// The reading of a group-settings backup, apart from the database that applies it.
namespace GroupSettingsBackup {

// The backup_type a backup names, when it names one.
const QString &backupType();
// The text and the number settings a backup carries, by their column names.
const QStringList &textFields();
const QStringList &numberFields();

struct Import
{
    QMap<QString, QVariant> fields; // column -> text or integer, in the order of the keys
    QMap<QString, int> locks;       // "lock_<name>" -> 0 or 1
};

// The columns a backup sets, every value checked: nothing when any member it has is of the
// wrong type or out of range (schema_version 1-2, warn_limit 1-100, spokesperson_active and
// the locks of `lockNames` 0 or 1), when it names another backup_type, or when it sets nothing.
std::optional<Import> read(const QJsonObject &settings, const QStringList &lockNames);

} // namespace GroupSettingsBackup
