/*
 * Fetches a member's profile picture in asynchronous steps and records where it was stored. A
 * request waits under its file id until the address arrives; the download then gathers the bytes
 * in memory under a size and time limit. The finished image is checked, written to disk, and then
 * entered in the user's row. That order matters: the row is changed once the file exists, and
 * afterwards the file it does not name is removed. Failures up to that point leave the row alone.
 */
#include "moderation/avatardownloads.h"

#include "base/clock.h"
#include "botapi/ririrovez.h"
#include "database/database.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <memory>

AvatarDownloads::AvatarDownloads(ModerationContext &context, QNetworkAccessManager *network)
    : ModerationPart(context), m_network(network)
{
}

void AvatarDownloads::fetch(const QString &fileId, const QString &chatId, const QString &userId)
{
    if (!m_context.api)
        return;
    // Stored before the call, so that an answer finds its entry however soon it comes. A second
    // fetch of the same file id replaces the chat and user of the first.
    m_avatarDownloads.insert(fileId, {chatId, userId});
    m_context.api->getFile(fileId);
}

void AvatarDownloads::onFileReceived(bool success, const QString &fileId, const QString &downloadUrl,
                                     const QString &error)
{
    if (!m_avatarDownloads.contains(fileId))
        return;
    // The entry is taken out on success and failure alike, so a repeated answer for the same file
    // id is ignored.
    const QPair<QString, QString> entry = m_avatarDownloads.take(fileId);
    if (success && !downloadUrl.trimmed().isEmpty() && m_network && m_context.db)
        startAvatarDownload(downloadUrl.trimmed(), entry.first, entry.second);
    else if (!error.isEmpty())
        qWarning().noquote() << "[Avatar] getFile failed:" << error;
}

// Plain comparisons are enough here, since QUrl keeps the scheme and host in lower case.
bool AvatarDownloads::isAcceptableDownloadUrl(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    // Plain http only for the machine itself (the fake services of the tests).
    const QHostAddress address(url.host());
    return url.scheme() == QLatin1String("http") &&
           (url.host() == QLatin1String("localhost") || (!address.isNull() && address.isLoopback()));
}

void AvatarDownloads::startAvatarDownload(const QString &downloadUrl, const QString &chatId, const QString &userId)
{
    const QUrl url(downloadUrl);
    if (!isAcceptableDownloadUrl(url)) {
        qWarning() << "[Avatar] Image download failed or exceeded size limit";
        return;
    }
    QNetworkRequest request(url);
    // Redirects are not followed, because their target would not have gone through
    // isAcceptableDownloadUrl().
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = m_network->get(request);
    // Bounds what the network layer holds between two reads of ours.
    reply->setReadBufferSize(256 * 1024);
    // The buffer and the flag are shared by handlers that run after this function has returned, so
    // they cannot be plain locals.
    auto bytes = std::make_shared<QByteArray>();
    auto refused = std::make_shared<bool>(false);
    // The flag has to be set before abort(), which emits finished() at once; that handler reads
    // the flag to know the download was cut short.
    const auto refuse = [reply, refused] {
        *refused = true;
        if (reply->isRunning())
            reply->abort();
    };
    // The size is enforced while the bytes arrive: an announced length above the cap stops the
    // download before its body, and so does the running total.
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, refuse] {
        // A reply without an announced length is left to the running total below.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > kMaxAvatarBytes)
            refuse();
    });
    connect(reply, &QNetworkReply::readyRead, this, [reply, bytes, refused, refuse] {
        if (*refused)
            return;
        // Reads at most one byte past the cap, enough to prove an overrun without storing more.
        // With 8388600 bytes held, up to 9 more are read, and a total of 8388609 is refused.
        bytes->append(reply->read(kMaxAvatarBytes + 1 - bytes->size()));
        if (bytes->size() > kMaxAvatarBytes || reply->bytesAvailable() > 0)
            refuse();
    });
    // This limits the whole download, not the pause between two reads. With the reply as context,
    // the timer call is dropped once the reply is deleted.
    QTimer::singleShot(TimeScale::scaledLimit(kAvatarDownloadTimeoutMs), reply, refuse);
    connect(reply, &QNetworkReply::finished, this, [this, reply, bytes, refused, chatId, userId] {
        // Picks up what arrived after the last readyRead.
        if (!*refused)
            bytes->append(reply->read(kMaxAvatarBytes + 1 - bytes->size()));
        handleAvatarDownload(reply, *bytes, *refused || bytes->size() > kMaxAvatarBytes, chatId, userId);
    });
}

void AvatarDownloads::handleAvatarDownload(QNetworkReply *reply, const QByteArray &bytes, bool refused,
                                           const QString &chatId, const QString &userId)
{
    const bool failed = reply->error() != QNetworkReply::NoError;
    // Deletion is deferred because this runs inside a signal of the reply itself.
    reply->deleteLater();
    if (refused || failed || bytes.isEmpty() || bytes.size() > kMaxAvatarBytes) {
        qWarning() << "[Avatar] Image download failed or exceeded size limit";
        return;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The bytes decide the format, not a file name or a header of the answer.
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead()) {
        qWarning() << "[Avatar] Downloaded profile image is invalid";
        return;
    }
    const QSize size = reader.size();
    // The size comes from the reader before the pixels are decoded. 4000 by 4000 is exactly
    // 16000000 and passes; 5000 by 4000 fails on the area though both sides are within 6000.
    if (size.isValid() &&
        (size.width() > 6000 || size.height() > 6000 || qint64(size.width()) * size.height() > 16000000)) {
        qWarning() << "[Avatar] Profile image dimensions are too large";
        return;
    }
    QString format = QString::fromLatin1(reader.format()).toLower();
    if (format == QLatin1String("jpeg"))
        format = QStringLiteral("jpg");
    static const QStringList accepted{QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("webp"),
                                      QStringLiteral("bmp")};
    if (!accepted.contains(format)) {
        qWarning().noquote() << "[Avatar] Unsupported profile image format:" << format;
        return;
    }
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/avatars");
    if (!QDir().mkpath(folder)) {
        qWarning() << "[Avatar] Cannot create avatar storage directory";
        return;
    }
    // The user id is part of the hash, so two members with the same picture get separate files and
    // replacing one leaves the other in place. The same member and picture lead to the same name.
    const QByteArray digest = QCryptographicHash::hash(userId.toUtf8() + bytes, QCryptographicHash::Sha256).toHex();
    const QString path =
        QDir(folder).absoluteFilePath(QString::fromLatin1(digest.left(24)) + QLatin1Char('.') + format);
    // QSaveFile replaces the target at commit(), so a failed write leaves an earlier file of that
    // name intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        qWarning() << "[Avatar] Cannot persist profile image";
        return;
    }
    // Read before the update below, which overwrites the old address.
    const QString previous =
        Database::localFilePath(m_context.db->getUser(userId).value(QStringLiteral("avatar_url")).toString());
    const QString previousPath = previous.isEmpty() ? QString() : QFileInfo(previous).absoluteFilePath();
    if (!m_context.db->updateUserSetting(userId, QStringLiteral("avatar_url"), QUrl::fromLocalFile(path).toString())) {
        // The same picture again has the same name: that file is the one still recorded.
        if (previousPath != path)
            QFile::remove(path);
        qWarning() << "[Avatar] Cannot update profile image path in database";
        return;
    }
    // The closing slash keeps a sibling folder such as "avatars-old" from matching. A previous
    // picture outside the avatars folder is left on disk.
    const QString root = QFileInfo(folder).absoluteFilePath() + QLatin1Char('/');
    if (!previousPath.isEmpty() && previousPath != path && previousPath.startsWith(root))
        QFile::remove(previousPath);
    if (!chatId.isEmpty())
        emit m_context.memberStatusUpdated(chatId, userId);
    emit m_context.logMessage(QStringLiteral("SYNC"), QStringLiteral("تصویر پروفایل عضو در حافظه محلی ذخیره شد."));
}
