/*
 * Turns a group's row into plain numbers, texts and a bit mask of locks, either from its JSON form
 * or straight from a SQLite statement. One field table drives both ways, and the number helpers
 * make them agree on odd values. For statements, columnsOf is called first to find the column
 * positions, and fromStatement then reads each row with them.
 */
#include "groupsettings.h"

#include "locktypes.h"
#include "statementrows.h"

#include <QJsonValue>
#include <cmath>
#include <limits>
#include <sqlite3.h>

namespace {

// Exactly one of the two member pointers is set. The readers test number and otherwise write
// through text, so an entry with both null would write through a null member pointer.
struct Field
{
    const char *column;
    int GroupSettings::*number;
    QString GroupSettings::*text;
};

// columnsOf stores positions in the order of this table and fromStatement reads them back by the
// same index, so a new entry here is picked up by both and by fromRow.
const Field kFields[] = {
    {"owner_id", nullptr, &GroupSettings::ownerId},
    {"exempt_admins", &GroupSettings::exemptAdmins, nullptr},
    {"warn_limit", &GroupSettings::warnLimit, nullptr},
    {"force_join_enabled", &GroupSettings::forceJoinEnabled, nullptr},
    {"welcome_enabled", &GroupSettings::welcomeEnabled, nullptr},
    {"welcome_text", nullptr, &GroupSettings::welcomeText},
    {"spokesperson_id", nullptr, &GroupSettings::spokespersonId},
    {"spokesperson_active", &GroupSettings::spokespersonActive, nullptr},
    {"xp_enabled", &GroupSettings::xpEnabled, nullptr},
    {"xp_per_message", &GroupSettings::xpPerMessage, nullptr},
    {"xp_cooldown", &GroupSettings::xpCooldown, nullptr},
    {"antiflood_enabled", &GroupSettings::antifloodEnabled, nullptr},
    {"antiflood_max", &GroupSettings::antifloodMax, nullptr},
    {"antiflood_window", &GroupSettings::antifloodWindow, nullptr},
    {"antiflood_mute_duration", &GroupSettings::antifloodMuteDuration, nullptr},
    {"antiflood_action", nullptr, &GroupSettings::antifloodAction},
    {"antiforward_enabled", &GroupSettings::antiforwardEnabled, nullptr},
    {"antilink_enabled", &GroupSettings::antilinkEnabled, nullptr},
    {"antilink_action", nullptr, &GroupSettings::antilinkAction},
    {"night_mode_enabled", &GroupSettings::nightModeEnabled, nullptr},
    {"night_start_hour", &GroupSettings::nightStartHour, nullptr},
    {"night_end_hour", &GroupSettings::nightEndHour, nullptr},
    {"suspicious_enabled", &GroupSettings::suspiciousEnabled, nullptr},
    {"suspicious_count", &GroupSettings::suspiciousCount, nullptr},
    {"suspicious_window", &GroupSettings::suspiciousWindow, nullptr},
    {"duplicate_enabled", &GroupSettings::duplicateEnabled, nullptr},
    {"duplicate_count", &GroupSettings::duplicateCount, nullptr},
    {"duplicate_window", &GroupSettings::duplicateWindow, nullptr},
};
constexpr int kFieldCount = int(sizeof(kFields) / sizeof(kFields[0]));

// A lock's place in this list is its bit in locks. The mask has 32 bits, so the list must not grow
// beyond 32 names.
const QStringList &lockNames()
{
    static const QStringList names = Locks::names();
    return names;
}

// A whole number as QJsonValue::toInt reads it: an integral value within int's range, else 0.
int intOf(qint64 value)
{
    // The round trip detects a value that does not fit: 4294967297 narrows to 1, which differs
    // from the original, so the answer is 0.
    return qint64(int(value)) == value ? int(value) : 0;
}

int intOf(double value)
{
    // The range is checked before the cast, because casting a double outside int's range is
    // undefined. Written with a negation, the test also sends NaN to 0. Below it, 3.0 gives 3 and
    // 2.5 gives 0.
    if (!(value >= double(std::numeric_limits<int>::min()) && value <= double(std::numeric_limits<int>::max())))
        return 0;
    return value == std::trunc(value) ? int(value) : 0;
}

int numberOf(const QJsonValue &value)
{
    return value.toInt();
}

// Goes by the stored type instead of letting SQLite convert: the text '12' reads 0 here, as a JSON
// string does through toInt.
int numberOf(const StatementRow &row, int column)
{
    switch (row.type(column)) {
    case SQLITE_INTEGER:
        return intOf(row.integer(column));
    case SQLITE_FLOAT:
        return intOf(row.real(column));
    default:
        return 0;
    }
}

} // namespace

bool GroupSettings::lockEnabled(const QString &lockName) const
{
    const qsizetype index = lockNames().indexOf(lockName);
    // An unknown name has index -1 and reads as off; the test comes first because a shift by -1 is
    // undefined.
    return index >= 0 && (locks & (1u << index)) != 0;
}

QJsonObject GroupSettings::lockFlags() const
{
    // Consecutive messages mostly come from groups with the same locks: the object of the
    // last set is kept (per thread) instead of being built for every message.
    thread_local quint32 lastLocks = 0;
    thread_local QJsonObject lastFlags;
    // The emptiness test matters on a thread's first call: lastLocks starts at 0, which equals the
    // mask of a group without locks, while no object has been built yet.
    if (!lastFlags.isEmpty() && lastLocks == locks)
        return lastFlags;
    QJsonObject flags;
    for (qsizetype i = 0; i < lockNames().size(); ++i)
        flags.insert(QStringLiteral("lock_") + lockNames().at(i), (locks & (1u << i)) != 0);
    lastLocks = locks;
    lastFlags = flags;
    return flags;
}

// A key the row lacks yields an undefined value, which reads as 0 or an empty text, so an empty
// object gives the defaults with exists false.
GroupSettings GroupSettings::fromRow(const QJsonObject &row)
{
    GroupSettings settings;
    settings.exists = !row.isEmpty();
    for (const Field &field : kFields) {
        const QJsonValue value = row.value(QLatin1String(field.column));
        if (field.number)
            settings.*field.number = numberOf(value);
        else
            settings.*field.text = value.toString();
    }
    for (qsizetype i = 0; i < lockNames().size(); ++i)
        if (row.value(QStringLiteral("lock_") + lockNames().at(i)).toInt(0) == 1)
            settings.locks |= 1u << i;
    return settings;
}

GroupSettings::Columns GroupSettings::columnsOf(sqlite3_stmt *statement)
{
    QHash<QByteArray, int> byName;
    const int count = sqlite3_column_count(statement);
    for (int i = 0; i < count; ++i)
        byName.insert(QByteArray(sqlite3_column_name(statement, i)), i);
    Columns columns;
    columns.count = count;
    // Settings come first and locks after them, kFieldCount being the border that fromStatement
    // relies on.
    for (const Field &field : kFields)
        columns.indexes.append(byName.value(QByteArray(field.column), -1));
    for (const QString &lock : lockNames())
        columns.indexes.append(byName.value("lock_" + lock.toLatin1(), -1));
    return columns;
}

// The columns must come from the same preparation of the statement, since a changed table can
// shift the positions. A column marked -1 leaves its default in place.
GroupSettings GroupSettings::fromStatement(const StatementRow &row, const Columns &columns)
{
    GroupSettings settings;
    settings.exists = true;
    for (int i = 0; i < kFieldCount; ++i) {
        const int column = columns.indexes.at(i);
        if (column < 0)
            continue;
        const Field &field = kFields[i];
        if (field.number)
            settings.*field.number = numberOf(row, column);
        else
            settings.*field.text = row.text(column);
    }
    // Subtracting kFieldCount turns the index back into a lock's bit: the third entry after the
    // settings gives 1u << 2, which adds 4 to the mask.
    for (int i = kFieldCount; i < columns.indexes.size(); ++i) {
        const int column = columns.indexes.at(i);
        if (column >= 0 && numberOf(row, column) == 1)
            settings.locks |= 1u << (i - kFieldCount);
    }
    return settings;
}
