/*
 * Reads and replaces a group's default rights, and locks or unlocks the group by taking
 * "SendMessages" out of that list or putting it in. The set request carries the whole list, so
 * lockGroup and unlockGroup first fetch the current rights and then send back the changed copy.
 */
#include "tirsana/account/account.h"

#include <QJsonArray>

namespace tirsana::account {

namespace {
const QString sendMessagesRight = QStringLiteral("SendMessages");

// The text elements of the answer's access_list, in order; none when it holds no list.
QStringList accessRights(const Event &answer)
{
    QStringList rights;
    const events::Value found = answer.find({QStringLiteral("access_list")});
    if (const events::List *list = found.list())
        for (const events::Value &item : *list)
            if (const QString *right = item.string())
                rights << *right;
    return rights;
}
} // namespace

Result<Event> Account::getGroupDefaultAccess(const Context &ctx, const QString &groupGuid)
{
    const QJsonObject input{{QStringLiteral("group_guid"), groupGuid}};
    return request(ctx, QString(), QString(), input, QStringLiteral("getGroupDefaultAccess"), enums::EncryptPayload);
}

Result<Event> Account::setGroupDefaultAccess(const Context &ctx, const QString &groupGuid,
                                             const QStringList &accessList)
{
    // Always a JSON list, an empty one included: a null would not say "no rights".
    const QJsonObject input{{QStringLiteral("group_guid"), groupGuid},
                            {QStringLiteral("access_list"), QJsonArray::fromStringList(accessList)}};
    return request(ctx, QString(), QString(), input, QStringLiteral("setGroupDefaultAccess"), enums::EncryptPayload);
}

Result<Event> Account::lockGroup(const Context &ctx, const QString &groupGuid)
{
    // Without the current list the other rights could not be sent back, so a failed read ends the
    // call before anything is written.
    const Result<Event> current = getGroupDefaultAccess(ctx, groupGuid);
    if (!current.ok())
        return current.error();
    QStringList rights = accessRights(current.value());
    // removeAll also drops repeats. If the right is not there, the list is still sent, unchanged.
    rights.removeAll(sendMessagesRight);
    return setGroupDefaultAccess(ctx, groupGuid, rights);
}

Result<Event> Account::unlockGroup(const Context &ctx, const QString &groupGuid)
{
    const Result<Event> current = getGroupDefaultAccess(ctx, groupGuid);
    if (!current.ok())
        return current.error();
    QStringList rights = accessRights(current.value());
    // Appended only when absent, so unlocking an open group adds no second entry: ["X"] becomes
    // ["X", "SendMessages"].
    if (!rights.contains(sendMessagesRight))
        rights << sendMessagesRight;
    return setGroupDefaultAccess(ctx, groupGuid, rights);
}

} // namespace tirsana::account
