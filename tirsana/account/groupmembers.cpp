/*
 * Builds the JSON input for Account's group member and admin calls and passes it to request, whose
 * result is returned as it is. Two helpers supply the shared fields: one names a group and a
 * member, the other a group and the place where a page starts. Methods that need more add their
 * fields to the helper's object before sending; addGroupMembers builds its own.
 */
#include "tirsana/account/account.h"

#include <QJsonArray>

namespace tirsana::account {

namespace {
QJsonObject memberInput(const QString &groupGuid, const QString &memberGuid)
{
    return QJsonObject{{QStringLiteral("group_guid"), groupGuid}, {QStringLiteral("member_guid"), memberGuid}};
}

// With an empty startId the start_id key is left out, so the request names no starting point; a
// later page is asked for by passing one.
QJsonObject pageInput(const QString &groupGuid, const QString &startId)
{
    QJsonObject input{{QStringLiteral("group_guid"), groupGuid}};
    if (!startId.isEmpty())
        input.insert(QStringLiteral("start_id"), startId);
    return input;
}
} // namespace

Result<Event> Account::addGroupMembers(const Context &ctx, const QString &groupGuid, const QStringList &memberGuids)
{
    // The GUIDs go out in the given order, repeats included, and an empty list is sent as an empty
    // JSON array.
    const QJsonObject input{{QStringLiteral("group_guid"), groupGuid},
                            {QStringLiteral("member_guids"), QJsonArray::fromStringList(memberGuids)}};
    return request(ctx, QString(), QString(), input, QStringLiteral("addGroupMembers"), enums::EncryptPayload);
}

Result<Event> Account::banGroupMember(const Context &ctx, const QString &groupGuid, const QString &memberGuid)
{
    QJsonObject input = memberInput(groupGuid, memberGuid);
    input.insert(QStringLiteral("action"), QStringLiteral("Set"));
    return request(ctx, QString(), QString(), input, QStringLiteral("banGroupMember"), enums::EncryptPayload);
}

Result<Event> Account::unbanGroupMember(const Context &ctx, const QString &groupGuid, const QString &memberGuid)
{
    // Ban and unban share the request name banGroupMember; the action field, "Set" or "Unset", is
    // what tells them apart.
    QJsonObject input = memberInput(groupGuid, memberGuid);
    input.insert(QStringLiteral("action"), QStringLiteral("Unset"));
    return request(ctx, QString(), QString(), input, QStringLiteral("banGroupMember"), enums::EncryptPayload);
}

Result<Event> Account::getGroupAllMembers(const Context &ctx, const QString &groupGuid, const QString &startId,
                                          const QString &searchText)
{
    // The search text joins the page fields, so both may be sent in one request; an empty text
    // leaves its key out.
    QJsonObject input = pageInput(groupGuid, startId);
    if (!searchText.isEmpty())
        input.insert(QStringLiteral("search_text"), searchText);
    return request(ctx, QString(), QString(), input, QStringLiteral("getGroupAllMembers"), enums::EncryptPayload);
}

Result<Event> Account::getGroupAdminMembers(const Context &ctx, const QString &groupGuid, const QString &startId)
{
    return request(ctx, QString(), QString(), pageInput(groupGuid, startId), QStringLiteral("getGroupAdminMembers"),
                   enums::EncryptPayload);
}

Result<Event> Account::getBannedGroupMembers(const Context &ctx, const QString &groupGuid, const QString &startId)
{
    return request(ctx, QString(), QString(), pageInput(groupGuid, startId), QStringLiteral("getBannedGroupMembers"),
                   enums::EncryptPayload);
}

Result<Event> Account::getGroupAdminAccessList(const Context &ctx, const QString &groupGuid, const QString &memberGuid)
{
    return request(ctx, QString(), QString(), memberInput(groupGuid, memberGuid),
                   QStringLiteral("getGroupAdminAccessList"), enums::EncryptPayload);
}

Result<Event> Account::setGroupAdmin(const Context &ctx, const QString &groupGuid, const QString &memberGuid,
                                     const QString &action, const QStringList &accessList)
{
    QJsonObject input = memberInput(groupGuid, memberGuid);
    input.insert(QStringLiteral("action"), action);
    // An empty list leaves access_list out, so a call that passes no rights sends the action
    // without them. This differs from setGroupDefaultAccess, which sends an empty list.
    if (!accessList.isEmpty())
        input.insert(QStringLiteral("access_list"), QJsonArray::fromStringList(accessList));
    return request(ctx, QString(), QString(), input, QStringLiteral("setGroupAdmin"), enums::EncryptPayload);
}

} // namespace tirsana::account
