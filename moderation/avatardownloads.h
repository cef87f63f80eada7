#pragma once

#include "moderation/moderationcontext.h"

#include <QHash>
#include <QPair>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;
class QUrl;

// Profile images of members: the Bot API file id of an answer turned into a download address,
// the download bounded in size and time, and the picture kept in the avatars folder with its
// address in the user's row.
class AvatarDownloads : public ModerationPart
{
public:
    // Profile images larger than this are refused while they are being read.
    static constexpr qint64 kMaxAvatarBytes = 8388608;
    static constexpr int kAvatarDownloadTimeoutMs = 30000;

    AvatarDownloads(ModerationContext &context, QNetworkAccessManager *network);

    // Asks the service for the file's address; its answer comes through onFileReceived.
    void fetch(const QString &fileId, const QString &chatId, const QString &userId);
    void onFileReceived(bool success, const QString &fileId, const QString &downloadUrl, const QString &error);
    // Forgets the file answers awaited from a client that is gone.
    void forgetPending() { m_avatarDownloads.clear(); }

    void startAvatarDownload(const QString &downloadUrl, const QString &chatId, const QString &userId);
    // The address a profile image may be fetched from: https, or http to a loopback host.
    static bool isAcceptableDownloadUrl(const QUrl &url);

private:
    // Stores a downloaded profile image; refused tells that the download was cut short (too
    // large, too slow, or not https).
    void handleAvatarDownload(QNetworkReply *reply, const QByteArray &bytes, bool refused, const QString &chatId,
                              const QString &userId);

    QNetworkAccessManager *m_network = nullptr;
    // Profile images being fetched: Bot API file id to (chat id, user id).
    QHash<QString, QPair<QString, QString>> m_avatarDownloads;
};
