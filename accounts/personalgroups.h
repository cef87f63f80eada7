#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

// The bridge commands that administer a personal account's groups and its contact book.
// Each builder answers the command object, or nothing when the account id is below 1, a
// required identifier is empty after trimming or an action is not one of its values; nothing
// is sent then. The answers arrive later as user-account events of the account and carry no
// request id.
namespace PersonalGroups {

using Command = std::optional<QJsonObject>;

Command groupInfo(qint64 id, const QString &groupGuid);
Command groupMembers(qint64 id, const QString &groupGuid, const QString &searchText);
Command bannedGroupMembers(qint64 id, const QString &groupGuid);
Command groupAdmins(qint64 id, const QString &groupGuid);
Command groupAdminAccess(qint64 id, const QString &groupGuid, const QString &userGuid);
Command setGroupAdmin(qint64 id, const QString &groupGuid, const QString &userGuid, const QString &action,
                      const QStringList &accessList);
Command groupMemberAction(qint64 id, const QString &groupGuid, const QString &userGuid, const QString &action);
Command groupJoinRequests(qint64 id, const QString &groupGuid);
Command groupJoinRequestAction(qint64 id, const QString &groupGuid, const QString &userGuid, const QString &action);
Command editGroupInfo(qint64 id, const QString &groupGuid, const QString &title, const QString &description);
Command groupLink(qint64 id, const QString &groupGuid, bool regenerate);
Command groupJoinLinks(qint64 id, const QString &groupGuid);
Command createGroupJoinLink(qint64 id, const QString &groupGuid, const QString &title, int expirationSec,
                            int usageLimit, bool requestNeeded);
Command revokeGroupJoinLink(qint64 id, const QString &groupGuid, const QString &hashLink);
Command groupDefaultAccess(qint64 id, const QString &groupGuid);
Command setGroupDefaultAccess(qint64 id, const QString &groupGuid, const QStringList &accessList);
Command groupSlowMode(qint64 id, const QString &groupGuid, int slowMode);
Command lockGroup(qint64 id, const QString &groupGuid, bool locked);
Command leaveGroup(qint64 id, const QString &groupGuid);
Command pinnedMessages(qint64 id, const QString &objectGuid);
Command messageReadParticipants(qint64 id, const QString &groupGuid, const QString &messageId);
Command addContact(qint64 id, const QString &phone, const QString &firstName, const QString &lastName);
Command deleteContact(qint64 id, const QString &userGuid);
// One page of the contact book, from startId ("" for the first page).
Command contactsPage(qint64 id, const QString &startId);

} // namespace PersonalGroups
