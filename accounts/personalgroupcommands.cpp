/*
 * Passes the arguments of each call to one PersonalGroups builder and hands the resulting command
 * to send, the single place here that writes to the bridge. Trimming and checking happen in the
 * builders, so refused input and a command the bridge link did not write both come back as false
 * and cannot be told apart by the caller. True says nothing about whether the group operation
 * itself succeeded. No state is kept here and no pending request is registered.
 */
#include "accountmanager.h"

// The personal-group and contact-book invokables of the registry face: each builds its bridge
// command (PersonalGroups) and answers whether it was written.

bool AccountManager::send(const PersonalGroups::Command &command)
{
    // The test on the left also guards the dereference: an empty optional ends the expression as
    // false before *command is evaluated.
    return command && sendBridgeCommand(*command);
}

bool AccountManager::requestPersonalGroupInfo(qlonglong id, const QString &g)
{
    return send(PersonalGroups::groupInfo(id, g));
}

bool AccountManager::requestPersonalGroupMembers(qlonglong id, const QString &g, const QString &searchText)
{
    return send(PersonalGroups::groupMembers(id, g, searchText));
}

bool AccountManager::requestPersonalBannedGroupMembers(qlonglong id, const QString &g)
{
    return send(PersonalGroups::bannedGroupMembers(id, g));
}

bool AccountManager::requestPersonalGroupAdmins(qlonglong id, const QString &g)
{
    return send(PersonalGroups::groupAdmins(id, g));
}

bool AccountManager::requestPersonalGroupAdminAccess(qlonglong id, const QString &g, const QString &u)
{
    return send(PersonalGroups::groupAdminAccess(id, g, u));
}

bool AccountManager::setPersonalGroupAdmin(qlonglong id, const QString &g, const QString &u, const QString &action,
                                           const QStringList &accessList)
{
    // The action must be "SetAdmin" or "UnsetAdmin" in exactly this case; other text returns false
    // without a write.
    return send(PersonalGroups::setGroupAdmin(id, g, u, action, accessList));
}

bool AccountManager::managePersonalGroupMember(qlonglong id, const QString &g, const QString &u, const QString &action)
{
    // Takes "add", "ban" or "unban", in lower case only.
    return send(PersonalGroups::groupMemberAction(id, g, u, action));
}

bool AccountManager::requestPersonalGroupJoinRequests(qlonglong id, const QString &g)
{
    return send(PersonalGroups::groupJoinRequests(id, g));
}

bool AccountManager::actionPersonalGroupJoinRequest(qlonglong id, const QString &g, const QString &u,
                                                    const QString &action)
{
    // Takes "accept" or "reject" in any case, unlike the two action parameters above.
    return send(PersonalGroups::groupJoinRequestAction(id, g, u, action));
}

bool AccountManager::editPersonalGroupInfo(qlonglong id, const QString &g, const QString &title,
                                           const QString &description)
{
    // One of the two texts may be blank, but not both. The blank one is sent along as an empty
    // string, so a caller changing only the title should know that the description key is present
    // too.
    return send(PersonalGroups::editGroupInfo(id, g, title, description));
}

bool AccountManager::requestPersonalGroupLink(qlonglong id, const QString &g)
{
    // False asks for the link as it stands; regeneratePersonalGroupLink uses the same builder with
    // true.
    return send(PersonalGroups::groupLink(id, g, false));
}

bool AccountManager::regeneratePersonalGroupLink(qlonglong id, const QString &g)
{
    return send(PersonalGroups::groupLink(id, g, true));
}

bool AccountManager::requestPersonalGroupJoinLinks(qlonglong id, const QString &g)
{
    return send(PersonalGroups::groupJoinLinks(id, g));
}

bool AccountManager::createPersonalGroupJoinLink(qlonglong id, const QString &g, const QString &title,
                                                 int expirationSec, int usageLimit, bool requestNeeded)
{
    // Negative numbers are refused, while 0 is passed on for both the expiration and the usage
    // limit.
    return send(PersonalGroups::createGroupJoinLink(id, g, title, expirationSec, usageLimit, requestNeeded));
}

bool AccountManager::revokePersonalGroupJoinLink(qlonglong id, const QString &g, const QString &hashLink)
{
    return send(PersonalGroups::revokeGroupJoinLink(id, g, hashLink));
}

bool AccountManager::requestPersonalGroupDefaultAccess(qlonglong id, const QString &g)
{
    return send(PersonalGroups::groupDefaultAccess(id, g));
}

bool AccountManager::setPersonalGroupDefaultAccess(qlonglong id, const QString &g, const QStringList &accessList)
{
    // An empty list is still a change request: it is sent as an empty array and does not turn the
    // call into a read.
    return send(PersonalGroups::setGroupDefaultAccess(id, g, accessList));
}

bool AccountManager::editPersonalGroupSlowMode(qlonglong id, const QString &g, int slowMode)
{
    // 0 is accepted and sent; a negative value returns false.
    return send(PersonalGroups::groupSlowMode(id, g, slowMode));
}

bool AccountManager::lockPersonalGroup(qlonglong id, const QString &g)
{
    // Locking and unlocking share one builder, and the flag picks the command name.
    return send(PersonalGroups::lockGroup(id, g, true));
}

bool AccountManager::unlockPersonalGroup(qlonglong id, const QString &g)
{
    return send(PersonalGroups::lockGroup(id, g, false));
}

bool AccountManager::leavePersonalGroup(qlonglong id, const QString &g)
{
    return send(PersonalGroups::leaveGroup(id, g));
}

bool AccountManager::requestPersonalGroupPinnedMessages(qlonglong id, const QString &objectGuid)
{
    return send(PersonalGroups::pinnedMessages(id, objectGuid));
}

bool AccountManager::requestPersonalGroupMessageReadParticipants(qlonglong id, const QString &g,
                                                                 const QString &messageId)
{
    return send(PersonalGroups::messageReadParticipants(id, g, messageId));
}

bool AccountManager::addPersonalContact(qlonglong id, const QString &phone, const QString &firstName,
                                        const QString &lastName)
{
    // The phone and first name are required, the last name may be blank.
    return send(PersonalGroups::addContact(id, phone, firstName, lastName));
}

bool AccountManager::deletePersonalContact(qlonglong id, const QString &userGuid)
{
    return send(PersonalGroups::deleteContact(id, userGuid));
}
