/*
 * Turns an account id and text arguments into JSON command objects, without keeping state or
 * sending anything. Group builders go through onGroup or onGroupMember, which rely on onTarget to
 * check the account id and the identifier, and add further fields through with. An empty Command
 * passes through with unchanged, so builders chain their steps without testing in between and a
 * failed check still ends as nothing. Some bridge commands serve both reading and changing; there
 * the action field tells the two apart.
 */
#include "personalgroups.h"

#include <QJsonArray>

namespace PersonalGroups {

namespace {

// Does not check the id. Callers that bypass onTarget, such as addContact and contactsPage, must
// do so themselves.
QJsonObject base(const char *command, qint64 id)
{
    return {{QStringLiteral("command"), QString::fromLatin1(command)}, {QStringLiteral("accountId"), id}};
}

// The command with its required identifier under key, or nothing for a bad account id or an
// identifier that is empty after trimming.
Command onTarget(const char *command, qint64 id, const char *key, const QString &identifier)
{
    // The trimmed text is both checked and sent. For example, leaveGroup(7, " g1 ") gives command
    // "leave_group", accountId 7 and target "g1", while id 0 or an identifier of blanks gives
    // nothing.
    const QString value = identifier.trimmed();
    if (id < 1 || value.isEmpty())
        return std::nullopt;
    QJsonObject c = base(command, id);
    c.insert(QString::fromLatin1(key), value);
    return c;
}

Command onGroup(const char *command, qint64 id, const QString &groupGuid)
{
    return onTarget(command, id, "groupGuid", groupGuid);
}

// The group command with a required userGuid.
Command onGroupMember(const char *command, qint64 id, const QString &groupGuid, const QString &userGuid)
{
    const QString user = userGuid.trimmed();
    Command c = onGroup(command, id, groupGuid);
    // onGroup has already judged the account and the group, so only the user is left to check. An
    // empty c must be caught here, since the insert below dereferences it.
    if (!c || user.isEmpty())
        return std::nullopt;
    c->insert(QStringLiteral("userGuid"), user);
    return c;
}

// Works on its own copy, so the caller has to use the returned command. The value is not checked:
// an empty string is inserted like any other, and an existing value under the same key is
// replaced.
Command with(Command c, const QString &key, const QJsonValue &value)
{
    if (c)
        c->insert(key, value);
    return c;
}

} // namespace

Command groupInfo(qint64 id, const QString &g)
{
    return onGroup("get_group_info", id, g);
}

Command groupMembers(qint64 id, const QString &g, const QString &searchText)
{
    // Blank search text does not refuse the command; the key is sent with an empty string.
    return with(onGroup("get_group_members", id, g), QStringLiteral("searchText"), searchText.trimmed());
}

Command bannedGroupMembers(qint64 id, const QString &g)
{
    return onGroup("get_banned_group_members", id, g);
}
Command groupAdmins(qint64 id, const QString &g)
{
    return onGroup("get_group_admins", id, g);
}

Command groupAdminAccess(qint64 id, const QString &g, const QString &u)
{
    return onGroupMember("get_group_admin_access", id, g, u);
}

Command setGroupAdmin(qint64 id, const QString &g, const QString &u, const QString &action,
                      const QStringList &accessList)
{
    const QString a = action.trimmed();
    // Compared after trimming but with case kept, so " SetAdmin " passes and "setadmin" gives
    // nothing.
    if (a != QLatin1String("SetAdmin") && a != QLatin1String("UnsetAdmin"))
        return std::nullopt;
    Command c = with(onGroupMember("set_group_admin", id, g, u), QStringLiteral("action"), a);
    // The list goes along with "UnsetAdmin" as well, and an empty one becomes an empty array.
    return with(c, QStringLiteral("accessList"), QJsonArray::fromStringList(accessList));
}

Command groupMemberAction(qint64 id, const QString &g, const QString &u, const QString &action)
{
    const QString a = action.trimmed();
    if (a != QLatin1String("add") && a != QLatin1String("ban") && a != QLatin1String("unban"))
        return std::nullopt;
    return with(onGroupMember("group_member_action", id, g, u), QStringLiteral("action"), a);
}

Command groupJoinRequests(qint64 id, const QString &g)
{
    return onGroup("get_group_join_requests", id, g);
}

Command groupJoinRequestAction(qint64 id, const QString &g, const QString &u, const QString &action)
{
    // Lower-casing comes before the comparison and the result is what is sent: " Accept " goes out
    // as "accept".
    const QString a = action.trimmed().toLower();
    if (a != QLatin1String("accept") && a != QLatin1String("reject"))
        return std::nullopt;
    // Same command name as the plain listing in groupJoinRequests; the added userGuid and action
    // make it a decision on one request.
    return with(onGroupMember("get_group_join_requests", id, g, u), QStringLiteral("action"), a);
}

Command editGroupInfo(qint64 id, const QString &g, const QString &title, const QString &description)
{
    const QString t = title.trimmed();
    const QString d = description.trimmed();
    // Refuses only when both are blank. With title " News " and a blank description, groupTitle is
    // "News" and groupDescription is an empty string.
    if (t.isEmpty() && d.isEmpty())
        return std::nullopt;
    return with(with(onGroup("edit_group_info", id, g), QStringLiteral("groupTitle"), t),
                QStringLiteral("groupDescription"), d);
}

Command groupLink(qint64 id, const QString &g, bool regenerate)
{
    Command c = onGroup("get_group_link", id, g);
    // Without the action field the same command only asks for the link.
    return regenerate ? with(c, QStringLiteral("action"), QStringLiteral("regenerate")) : c;
}

Command groupJoinLinks(qint64 id, const QString &g)
{
    return with(onGroup("manage_group_join_links", id, g), QStringLiteral("action"), QStringLiteral("list"));
}

Command createGroupJoinLink(qint64 id, const QString &g, const QString &title, int expirationSec, int usageLimit,
                            bool requestNeeded)
{
    // Only negative values are refused; 0 is sent unchanged in both fields.
    if (expirationSec < 0 || usageLimit < 0)
        return std::nullopt;
    // For a bad account or group c is already empty here, and the steps below leave it so.
    Command c = with(onGroup("manage_group_join_links", id, g), QStringLiteral("action"), QStringLiteral("create"));
    c = with(c, QStringLiteral("linkTitle"), title.trimmed());
    c = with(c, QStringLiteral("expirationSec"), expirationSec);
    c = with(c, QStringLiteral("usageLimit"), usageLimit);
    return with(c, QStringLiteral("requestNeeded"), requestNeeded);
}

Command revokeGroupJoinLink(qint64 id, const QString &g, const QString &hashLink)
{
    const QString hash = hashLink.trimmed();
    // Needs its own check, because with would add an empty hash without complaint.
    if (hash.isEmpty())
        return std::nullopt;
    Command c = with(onGroup("manage_group_join_links", id, g), QStringLiteral("action"), QStringLiteral("revoke"));
    return with(c, QStringLiteral("hashLink"), hash);
}

Command groupDefaultAccess(qint64 id, const QString &g)
{
    return onGroup("get_group_default_access", id, g);
}

Command setGroupDefaultAccess(qint64 id, const QString &g, const QStringList &accessList)
{
    // The action "set" is what separates this from the read in groupDefaultAccess, which uses the
    // same command name.
    Command c = with(onGroup("get_group_default_access", id, g), QStringLiteral("action"), QStringLiteral("set"));
    return with(c, QStringLiteral("accessList"), QJsonArray::fromStringList(accessList));
}

Command groupSlowMode(qint64 id, const QString &g, int slowMode)
{
    if (slowMode < 0)
        return std::nullopt;
    return with(onGroup("edit_group_slow_mode", id, g), QStringLiteral("slowMode"), slowMode);
}

Command lockGroup(qint64 id, const QString &g, bool locked)
{
    // The state is carried by the command name alone, with no extra field.
    return onGroup(locked ? "lock_group" : "unlock_group", id, g);
}

// The two commands below name their chat in another key than groupGuid.
Command leaveGroup(qint64 id, const QString &g)
{
    return onTarget("leave_group", id, "target", g);
}

Command pinnedMessages(qint64 id, const QString &objectGuid)
{
    // The chat id still gets the trimming and the empty check of onTarget.
    return onTarget("get_pinned_messages", id, "chatId", objectGuid);
}

Command messageReadParticipants(qint64 id, const QString &g, const QString &messageId)
{
    const QString message = messageId.trimmed();
    // Checked before building for the same reason as the hash in revokeGroupJoinLink.
    if (message.isEmpty())
        return std::nullopt;
    return with(onGroup("get_group_message_read_participants", id, g), QStringLiteral("messageId"), message);
}

Command addContact(qint64 id, const QString &phone, const QString &firstName, const QString &lastName)
{
    const QString p = phone.trimmed();
    const QString first = firstName.trimmed();
    // Two texts are required and neither is a target identifier, so the checks of onTarget are
    // made here by hand.
    if (id < 1 || p.isEmpty() || first.isEmpty())
        return std::nullopt;
    QJsonObject c = base("add_contact", id);
    c.insert(QStringLiteral("phone"), p);
    c.insert(QStringLiteral("firstName"), first);
    // Optional: a blank last name is sent as an empty string, not left out.
    c.insert(QStringLiteral("lastName"), lastName.trimmed());
    return c;
}

Command deleteContact(qint64 id, const QString &userGuid)
{
    // Uses the key "target" as leaveGroup does, but here it holds a user's guid.
    return onTarget("delete_contact", id, "target", userGuid);
}

Command contactsPage(qint64 id, const QString &startId)
{
    if (id < 1)
        return std::nullopt;
    QJsonObject c = base("get_contacts", id);
    // Sent exactly as given, without trimming or an empty check, because an empty startId is the
    // valid request for the first page.
    c.insert(QStringLiteral("startId"), startId);
    return c;
}

} // namespace PersonalGroups
