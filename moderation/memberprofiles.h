#pragma once

#include "moderation/moderationcontext.h"

#include <QHash>
#include <QJsonObject>
#include <QString>

class AvatarDownloads;

// What the service tells about members, stored: the names, Rubika status and ownership of
// a member lookup's answer, the private profiles asked for when an answer lacks something;
// the profile images they name go to the avatar downloads.
class MemberProfiles : public ModerationPart
{
public:
    static constexpr int kProfileLookupLifeMs = 30000;

    MemberProfiles(ModerationContext &context, AvatarDownloads &avatars);

    // A member lookup's answer with its member object.
    void storeMemberAnswer(const QString &chatId, const QString &userId, const QJsonObject &memberData);
    void onChatInfoReceived(bool success, const QJsonObject &chatData);
    // Forgets the lookups awaited from a client that is gone.
    void forgetPending() { m_profileLookups.clear(); }
    bool awaitsProfileOf(const QString &userId) const { return m_profileLookups.contains(userId); }

private:
    // The user, user_info or chat object of a member answer, whichever is not empty first.
    static QJsonObject memberProfile(const QJsonObject &memberData);
    // The trimmed text of key in the profile, else in the member answer itself.
    static QString profileText(const QJsonObject &memberData, const QJsonObject &profile, const QString &key);
    // The profile image's Bot API file id named by the answer; empty when none.
    static QString avatarFileId(const QJsonObject &memberData, const QJsonObject &profile);
    // The group's creator becomes its owner, or the owner's lost role is repaired.
    void adoptCreatorAsOwner(const QString &chatId, const QString &userId);
    // Asks for the member's private profile; the lookup is forgotten after kProfileLookupLifeMs.
    void requestPrivateProfile(const QString &chatId, const QString &userId);
    void expireProfileLookup(const QString &userId, const QString &chatId);

    AvatarDownloads &m_avatars;
    // Private-profile lookups after a member sync: user id to group chat id.
    QHash<QString, QString> m_profileLookups;
};
