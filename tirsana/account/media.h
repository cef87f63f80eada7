#pragma once

// Media sends and downloads. Safe from many threads at once; each call makes its own uploader
// or downloader on the account's HTTPS client.

#include "tirsana/account/accountcontext.h"
#include "tirsana/account/messages.h"
#include "tirsana/files/files.h"

#include <QByteArray>
#include <memory>
#include <optional>

namespace tirsana::account {

// The file of a media send: exactly one of a path, the file's bytes (sent as "upload.bin")
// or a file reference (an Event with file_id, dc_id, size, mime, file_name,
// access_hash_rec) that is sent again without upload.
struct MediaFile
{
    QString path;
    std::optional<QByteArray> bytes;
    std::shared_ptr<Event> reference;
    static MediaFile fromPath(const QString &path);
    static MediaFile fromBytes(const QByteArray &bytes);
    static MediaFile fromReference(std::shared_ptr<Event> reference);
};

namespace parts {

class Media : public Part
{
public:
    // The messages send the file once it is uploaded.
    Media(const AccountContext &context, Messages &messages) : Part(context), m_messages(messages) {}

    Result<Event> requestSendFile(const Context &ctx, const QString &fileName, qint64 size, const QString &mime);
    Result<Event> sendFile(const Context &ctx, const QString &target, const MediaFile &file, const QString &caption,
                           const QString &type, const SendOptions &options);
    Result<Event> sendPhoto(const Context &ctx, const QString &target, const MediaFile &file, const QString &caption,
                            const SendOptions &options);
    Result<Event> sendVideo(const Context &ctx, const QString &target, const MediaFile &file, const QString &caption,
                            const SendOptions &options);
    Result<Event> sendVoice(const Context &ctx, const QString &target, const MediaFile &file, const QString &caption,
                            const SendOptions &options);
    Result<Event> sendMusic(const Context &ctx, const QString &target, const MediaFile &file, const QString &caption,
                            const SendOptions &options);
    Result<Event> sendDocument(const Context &ctx, const QString &target, const MediaFile &file, const QString &caption,
                               const SendOptions &options);
    Result<files::DownloadResult> download(const Context &ctx, const std::shared_ptr<Event> &reference,
                                           const QString &destPath, qint64 chunkSize, const files::Progress &progress);

private:
    files::TransferSettings transferSettings(qint64 chunkSize) const;

    Messages &m_messages;
};

} // namespace parts

// A file name extension for the MIME type, or empty when it gives no safe one.
QString safeExtFromMime(const QString &mime);

} // namespace tirsana::account
