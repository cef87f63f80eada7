#pragma once

#include "moderation/moderationcontext.h"

#include <QHash>
#include <QJsonObject>
#include <QPair>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;
class QUrl;

// What the service tells about members, stored: the names, Rubika status and ownership of
// a member lookup's answer, the private profiles asked for when an answer lacks something,
// and the profile images fetched and kept on disk.
class MemberProfiles : public ModerationPart
{
public:
    // Profile images larger than this are refused while they are being read.
    static constexpr qint64 kMaxAvatarBytes = 8388608;
    static constexpr int kAvatarDownloadTimeoutMs = 30000;
    static constexpr int kProfileLookupLifeMs = 30000;

    MemberProfiles(ModerationContext &context, QNetworkAccessManager *network);

    // A member lookup's answer with its member object.
    void storeMemberAnswer(const QString &chatId, const QString &userId, const QJsonObject &memberData);
    void onFileReceived(bool success, const QString &fileId, const QString &downloadUrl, const QString &error);
    void onChatInfoReceived(bool success, const QJsonObject &chatData);
    // Forgets the downloads and lookups awaited from a client that is gone.
    void forgetPending();
    bool awaitsProfileOf(const QString &userId) const { return m_profileLookups.contains(userId); }

    void startAvatarDownload(const QString &downloadUrl, const QString &chatId, const QString &userId);
    // The address a profile image may be fetched from: https, or http to a loopback host.
    static bool isAcceptableDownloadUrl(const QUrl &url);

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
    // Stores a downloaded profile image; refused tells that the download was cut short (too
    // large, too slow, or not https).
    void handleAvatarDownload(QNetworkReply *reply, const QByteArray &bytes, bool refused, const QString &chatId,
                              const QString &userId);

    QNetworkAccessManager *m_network = nullptr;
    // Profile images being fetched: Bot API file id to (chat id, user id).
    QHash<QString, QPair<QString, QString>> m_avatarDownloads;
    // Private-profile lookups after a member sync: user id to group chat id.
    QHash<QString, QString> m_profileLookups;
};
