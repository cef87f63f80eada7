// A group-settings backup is a file the operator picks, perhaps written elsewhere: its checks
// must never crash, accept only known columns with values of their type and range, and what
// they accept must read back the same from its own JSON form.
#include "database/database.h"
#include "database/groupsettingsimport.h"
#include "fuzz/fuzzcheck.h"

#include <QJsonDocument>
#include <cstdint>
#include <cstdlib>

namespace {
QJsonObject asBackup(const GroupSettingsBackup::Import &checked)
{
    QJsonObject backup;
    for (auto it = checked.fields.cbegin(); it != checked.fields.cend(); ++it)
        backup.insert(it.key(), QJsonValue::fromVariant(it.value()));
    QJsonObject locks;
    for (auto it = checked.locks.cbegin(); it != checked.locks.cend(); ++it)
        locks.insert(it.key(), it.value());
    if (!locks.isEmpty())
        backup.insert(QStringLiteral("locks"), locks);
    return backup;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QStringList lockNames = Database::allowedLockNames();
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const QJsonObject settings = QJsonDocument::fromJson(input).object();
    const auto checked = GroupSettingsBackup::read(settings, lockNames);
    if (!checked)
        return 0;
    check(!checked->fields.isEmpty() || !checked->locks.isEmpty());
    for (auto it = checked->fields.cbegin(); it != checked->fields.cend(); ++it) {
        if (GroupSettingsBackup::textFields().contains(it.key())) {
            check(it.value().typeId() == QMetaType::QString);
        } else {
            check(GroupSettingsBackup::numberFields().contains(it.key()));
            const qint64 number = it.value().toLongLong();
            check(it.key() == QLatin1String("warn_limit") ? number >= 1 && number <= 100 : number == 0 || number == 1);
        }
    }
    for (auto it = checked->locks.cbegin(); it != checked->locks.cend(); ++it) {
        check(it.key().startsWith(QLatin1String("lock_")) && lockNames.contains(it.key().mid(5)));
        check(it.value() == 0 || it.value() == 1);
    }
    const auto again = GroupSettingsBackup::read(asBackup(*checked), lockNames);
    check(again && again->fields == checked->fields && again->locks == checked->locks);
    return 0;
}
