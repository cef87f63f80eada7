/*
 * Turns calls about one group into JSON requests: its information, link, message readers, members,
 * admins and default rights. Small helpers build the fields that several methods share, and the
 * methods add their own before calling request, whose result goes back to the caller. Title,
 * description and slow mode edits all end in editGroupInfoFull, so the editGroupInfo input is put
 * together in one place. lockGroup and unlockGroup differ from the rest by making two requests, a
 * read followed by a write.
 */
#include "tirsana/account/groups.h"

#include "tirsana/account/joinlinks.h"

#include <QJsonArray>

namespace tirsana::account {

namespace {
QJsonObject groupInput(const QString &groupGuid)
{
    return QJsonObject{{QStringLiteral("group_guid"), groupGuid}};
}
} // namespace

Result<Event> parts::Groups::getGroupInfo(const Context &ctx, const QString &groupGuid)
{
    return request(ctx, QString(), QString(), groupInput(groupGuid), QStringLiteral("getGroupInfo"),
                   enums::EncryptPayload);
}

Result<Event> parts::Groups::editGroupInfo(const Context &ctx, const QString &groupGuid, const QString &title,
                                           const QString &description)
{
    // Names the fields that are sent with a value. An empty title or description means "leave it
    // as it is": title "A" with no description gives ["title"]. To send an empty text, call
    // editGroupInfoFull with the key in extra and its name in the list.
    QStringList updated;
    if (!title.isEmpty())
        updated << QStringLiteral("title");
    if (!description.isEmpty())
        updated << QStringLiteral("description");
    return editGroupInfoFull(ctx, groupGuid, title, description, QJsonObject(), updated);
}

// The caller gives the list of changed names itself; it is not worked out from the arguments or
// from extra. A key put in extra therefore needs its name in updatedParameters too if it is to be
// listed.
Result<Event> parts::Groups::editGroupInfoFull(const Context &ctx, const QString &groupGuid, const QString &title,
                                               const QString &description, const QJsonObject &extra,
                                               const QStringList &updatedParameters)
{
    QJsonObject input = groupInput(groupGuid);
    if (!title.isEmpty())
        input.insert(QStringLiteral("title"), title);
    if (!description.isEmpty())
        input.insert(QStringLiteral("description"), description);
    // Extra settings come last, so one named "title" or "description" wins over the argument.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        input.insert(it.key(), it.value());
    // Inserted after the extra settings, so a key of this name in extra is replaced by the list.
    // The key is sent even when the list is empty.
    input.insert(QStringLiteral("updated_parameters"), QJsonArray::fromStringList(updatedParameters));
    return request(ctx, QString(), QString(), input, QStringLiteral("editGroupInfo"), enums::EncryptPayload);
}

Result<Event> parts::Groups::editSlowMode(const Context &ctx, const QString &groupGuid, int seconds)
{
    // The empty texts keep title and description out of the request. 30 seconds is sent as
    // slow_mode 30, with updated_parameters ["slow_mode"]. Zero is sent like any other number.
    return editGroupInfoFull(ctx, groupGuid, QString(), QString(), QJsonObject{{QStringLiteral("slow_mode"), seconds}},
                             {QStringLiteral("slow_mode")});
}

Result<Event> parts::Groups::getGroupLink(const Context &ctx, const QString &groupGuid)
{
    return request(ctx, QString(), QString(), groupInput(groupGuid), QStringLiteral("getGroupLink"),
                   enums::EncryptPayload);
}

Result<Event> parts::Groups::setGroupLink(const Context &ctx, const QString &groupGuid)
{
    return request(ctx, QString(), QString(), groupInput(groupGuid), QStringLiteral("setGroupLink"),
                   enums::EncryptPayload);
}

Result<Event> parts::Groups::groupPreviewByJoinLink(const Context &ctx, const QString &link)
{
    // Takes a full link or a bare hash: "x/joing/AB" and "AB" both send "AB". Directory::getGuid
    // passes the full link and reads the GUID from the answer.
    const QJsonObject input{{QStringLiteral("hash_link"), trailingSlug(link)}};
    return request(ctx, QString(), QString(), input, QStringLiteral("groupPreviewByJoinLink"),
                   enums::EncryptPayload | enums::UseTmpSession);
}

Result<Event> parts::Groups::getGroupMessageReadParticipants(const Context &ctx, const QString &groupGuid,
                                                             const QString &messageId)
{
    QJsonObject input = groupInput(groupGuid);
    input.insert(QStringLiteral("message_id"), messageId);
    return request(ctx, QString(), QString(), input, QStringLiteral("getGroupMessageReadParticipants"),
                   enums::EncryptPayload);
}

Result<Event> parts::Groups::leaveGroup(const Context &ctx, const QString &groupGuid)
{
    return request(ctx, QString(), QString(), groupInput(groupGuid), QStringLiteral("leaveGroup"),
                   enums::EncryptPayload);
}

namespace {
// The unnamed namespace keeps this helper local to the file, so it does not clash with the
// memberInput in groupmembers.cpp.
QJsonObject memberInput(const QString &groupGuid, const QString &memberGuid)
{
    return QJsonObject{{QStringLiteral("group_guid"), groupGuid}, {QStringLiteral("member_guid"), memberGuid}};
}

QJsonObject pageInput(const QString &groupGuid, const QString &startId)
{
    QJsonObject input{{QStringLiteral("group_guid"), groupGuid}};
    if (!startId.isEmpty())
        input.insert(QStringLiteral("start_id"), startId);
    return input;
}
} // namespace

Result<Event> parts::Groups::addGroupMembers(const Context &ctx, const QString &groupGuid,
                                             const QStringList &memberGuids)
{
    const QJsonObject input{{QStringLiteral("group_guid"), groupGuid},
                            {QStringLiteral("member_guids"), QJsonArray::fromStringList(memberGuids)}};
    return request(ctx, QString(), QString(), input, QStringLiteral("addGroupMembers"), enums::EncryptPayload);
}

Result<Event> parts::Groups::banGroupMember(const Context &ctx, const QString &groupGuid, const QString &memberGuid)
{
    QJsonObject input = memberInput(groupGuid, memberGuid);
    input.insert(QStringLiteral("action"), QStringLiteral("Set"));
    return request(ctx, QString(), QString(), input, QStringLiteral("banGroupMember"), enums::EncryptPayload);
}

Result<Event> parts::Groups::unbanGroupMember(const Context &ctx, const QString &groupGuid, const QString &memberGuid)
{
    // Unbanning is the banGroupMember request again, with "Unset" in place of "Set", so a change
    // to that request concerns both methods.
    QJsonObject input = memberInput(groupGuid, memberGuid);
    input.insert(QStringLiteral("action"), QStringLiteral("Unset"));
    return request(ctx, QString(), QString(), input, QStringLiteral("banGroupMember"), enums::EncryptPayload);
}

Result<Event> parts::Groups::getGroupAllMembers(const Context &ctx, const QString &groupGuid, const QString &startId,
                                                const QString &searchText)
{
    // Nothing of a search is kept between calls, so the caller passes the search text again along
    // with the next start id.
    QJsonObject input = pageInput(groupGuid, startId);
    if (!searchText.isEmpty())
        input.insert(QStringLiteral("search_text"), searchText);
    return request(ctx, QString(), QString(), input, QStringLiteral("getGroupAllMembers"), enums::EncryptPayload);
}

Result<Event> parts::Groups::getGroupAdminMembers(const Context &ctx, const QString &groupGuid, const QString &startId)
{
    return request(ctx, QString(), QString(), pageInput(groupGuid, startId), QStringLiteral("getGroupAdminMembers"),
                   enums::EncryptPayload);
}

Result<Event> parts::Groups::getBannedGroupMembers(const Context &ctx, const QString &groupGuid, const QString &startId)
{
    return request(ctx, QString(), QString(), pageInput(groupGuid, startId), QStringLiteral("getBannedGroupMembers"),
                   enums::EncryptPayload);
}

Result<Event> parts::Groups::getGroupAdminAccessList(const Context &ctx, const QString &groupGuid,
                                                     const QString &memberGuid)
{
    return request(ctx, QString(), QString(), memberInput(groupGuid, memberGuid),
                   QStringLiteral("getGroupAdminAccessList"), enums::EncryptPayload);
}

Result<Event> parts::Groups::setGroupAdmin(const Context &ctx, const QString &groupGuid, const QString &memberGuid,
                                           const QString &action, const QStringList &accessList)
{
    QJsonObject input = memberInput(groupGuid, memberGuid);
    input.insert(QStringLiteral("action"), action);
    // Without rights the key is left out and the action goes without them, unlike in
    // setGroupDefaultAccess, where an empty list has a meaning of its own.
    if (!accessList.isEmpty())
        input.insert(QStringLiteral("access_list"), QJsonArray::fromStringList(accessList));
    return request(ctx, QString(), QString(), input, QStringLiteral("setGroupAdmin"), enums::EncryptPayload);
}

namespace {
// Shared by lockGroup and unlockGroup so that one removes exactly the text the other adds; the
// comparison is case-sensitive.
const QString sendMessagesRight = QStringLiteral("SendMessages");

// The text elements of the answer's access_list, in order; none when it holds no list.
QStringList accessRights(const Event &answer)
{
    QStringList rights;
    // A missing access_list and an empty one both give an empty result, so callers cannot tell
    // them apart.
    const events::Value found = answer.find({QStringLiteral("access_list")});
    if (const events::List *list = found.list())
        for (const events::Value &item : *list)
            if (const QString *right = item.string())
                rights << *right;
    return rights;
}
} // namespace

Result<Event> parts::Groups::getGroupDefaultAccess(const Context &ctx, const QString &groupGuid)
{
    const QJsonObject input{{QStringLiteral("group_guid"), groupGuid}};
    return request(ctx, QString(), QString(), input, QStringLiteral("getGroupDefaultAccess"), enums::EncryptPayload);
}

Result<Event> parts::Groups::setGroupDefaultAccess(const Context &ctx, const QString &groupGuid,
                                                   const QStringList &accessList)
{
    // Always a JSON list, an empty one included: a null would not say "no rights".
    const QJsonObject input{{QStringLiteral("group_guid"), groupGuid},
                            {QStringLiteral("access_list"), QJsonArray::fromStringList(accessList)}};
    return request(ctx, QString(), QString(), input, QStringLiteral("setGroupDefaultAccess"), enums::EncryptPayload);
}

Result<Event> parts::Groups::lockGroup(const Context &ctx, const QString &groupGuid)
{
    // The write sends the full list, so the rights to keep have to be read first. A failed read
    // returns its error and no write is sent.
    const Result<Event> current = getGroupDefaultAccess(ctx, groupGuid);
    if (!current.ok())
        return current.error();
    QStringList rights = accessRights(current.value());
    // With ["X", "SendMessages"] this leaves ["X"]; with "SendMessages" alone it leaves an empty
    // list, which is still sent.
    rights.removeAll(sendMessagesRight);
    return setGroupDefaultAccess(ctx, groupGuid, rights);
}

Result<Event> parts::Groups::unlockGroup(const Context &ctx, const QString &groupGuid)
{
    const Result<Event> current = getGroupDefaultAccess(ctx, groupGuid);
    if (!current.ok())
        return current.error();
    QStringList rights = accessRights(current.value());
    // The check keeps the right from being listed twice. The write follows even if nothing
    // changed, so the caller gets the answer of the set request, not that of the read.
    if (!rights.contains(sendMessagesRight))
        rights << sendMessagesRight;
    return setGroupDefaultAccess(ctx, groupGuid, rights);
}

} // namespace tirsana::account
