/*
 * Declares the part that acts on one group at a time: each method takes the context of the call
 * and, except for the join link preview, the GUID of the group. Results hold either an Event or an
 * error, so ok() has to be checked before value() is used. Directory keeps a reference to a Groups
 * object and uses it for group ids and group links.
 */
#pragma once

// A group's information, link, members, admins and default rights.

#include "tirsana/account/accountcontext.h"

#include <QStringList>

namespace tirsana::account {

namespace parts {

// Adds no fields to Part, so this class itself carries nothing from one call to the next.
class Groups : public Part
{
public:
    explicit Groups(const AccountContext &context) : Part(context) {}

    Result<Event> getGroupInfo(const Context &ctx, const QString &groupGuid);
    // Sends the texts that are not empty and lists just those as updated.
    Result<Event> editGroupInfo(const Context &ctx, const QString &groupGuid, const QString &title,
                                const QString &description);
    // The general form behind editGroupInfo and editSlowMode, for settings that have no method of
    // their own.
    Result<Event> editGroupInfoFull(const Context &ctx, const QString &groupGuid, const QString &title,
                                    const QString &description, const QJsonObject &extra,
                                    const QStringList &updatedParameters);
    Result<Event> editSlowMode(const Context &ctx, const QString &groupGuid, int seconds);
    Result<Event> getGroupLink(const Context &ctx, const QString &groupGuid);
    Result<Event> setGroupLink(const Context &ctx, const QString &groupGuid);
    Result<Event> groupPreviewByJoinLink(const Context &ctx, const QString &link);
    Result<Event> getGroupMessageReadParticipants(const Context &ctx, const QString &groupGuid,
                                                  const QString &messageId);
    Result<Event> leaveGroup(const Context &ctx, const QString &groupGuid);

    Result<Event> addGroupMembers(const Context &ctx, const QString &groupGuid, const QStringList &memberGuids);
    Result<Event> banGroupMember(const Context &ctx, const QString &groupGuid, const QString &memberGuid);
    Result<Event> unbanGroupMember(const Context &ctx, const QString &groupGuid, const QString &memberGuid);
    Result<Event> getGroupAllMembers(const Context &ctx, const QString &groupGuid, const QString &startId,
                                     const QString &searchText);
    Result<Event> getGroupAdminMembers(const Context &ctx, const QString &groupGuid, const QString &startId);
    Result<Event> getBannedGroupMembers(const Context &ctx, const QString &groupGuid, const QString &startId);
    Result<Event> getGroupAdminAccessList(const Context &ctx, const QString &groupGuid, const QString &memberGuid);
    Result<Event> setGroupAdmin(const Context &ctx, const QString &groupGuid, const QString &memberGuid,
                                const QString &action, const QStringList &accessList);

    Result<Event> getGroupDefaultAccess(const Context &ctx, const QString &groupGuid);
    // Sends the complete list, so pass the rights to keep as well as the new ones.
    Result<Event> setGroupDefaultAccess(const Context &ctx, const QString &groupGuid, const QStringList &accessList);
    // Makes two requests, a read and then a write; if the read fails, its error is returned.
    Result<Event> lockGroup(const Context &ctx, const QString &groupGuid);
    Result<Event> unlockGroup(const Context &ctx, const QString &groupGuid);
};

} // namespace parts

} // namespace tirsana::account
