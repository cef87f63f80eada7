/*
 * Sends files as messages and downloads files that an event refers to. A send takes one source: a
 * path or bytes go through a fresh uploader, which asks requestSendFile for a slot, while a
 * reference skips the upload. Either way the result is an event holding the file's ids, which
 * sendFile puts in the options and hands to the messages part, so the caption and the file travel
 * in one message. A download works from the same kind of event, then adds an extension taken from
 * the MIME type when the destination has none.
 */
#include "tirsana/account/media.h"

#include <QFile>
#include <cstdio>

namespace tirsana::account {

namespace {
constexpr qint64 uploadChunkBytes = 1048576;
constexpr qint64 defaultDownloadChunkBytes = 1048576;
// Upper bound for the chunk size a caller may ask of download; larger values are cut to it.
constexpr qint64 maxDownloadChunkBytes = 8388608;
constexpr qint64 transferBackoffMs = 1000;

// The comparison is exact, case included. "Voice", "Music" and "File" are not in the list, so they
// are uploaded without an attempt at a thumbnail.
bool wantsThumbnail(const QString &type)
{
    return type == QLatin1String("Image") || type == QLatin1String("Video") || type == QLatin1String("Gif") ||
           type == QLatin1String("VideoMessage");
}

// True when the last element of the path has an extension (a trailing "." counts as one).
bool hasExtension(const QString &path)
{
    // The scan runs backwards and stops at the first separator, so dots in folder names don't
    // count: "/tmp/a.b/photo" meets "/" first and gives false, while "/tmp/photo.jpg" meets "."
    // first and gives true.
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        const QChar c = path.at(i);
        if (c == QLatin1Char('.'))
            return true;
        if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
            return false;
    }
    return false;
}

// A missing key or a value that is not a string gives an empty string, so a number stored under
// the key is not converted.
QString textOf(const Event &event, const QString &key)
{
    const events::Value v = event.find({key});
    return v.string() ? *v.string() : QString();
}
} // namespace

MediaFile MediaFile::fromPath(const QString &path)
{
    MediaFile f;
    f.path = path;
    return f;
}

MediaFile MediaFile::fromBytes(const QByteArray &bytes)
{
    MediaFile f;
    f.bytes = bytes;
    return f;
}

MediaFile MediaFile::fromReference(std::shared_ptr<Event> reference)
{
    MediaFile f;
    f.reference = std::move(reference);
    return f;
}

// Shared by uploads and downloads, which differ only in the chunk size. The transport is
// dereferenced here, so the account settings must hold one before any transfer starts.
files::TransferSettings parts::Media::transferSettings(qint64 chunkSize) const
{
    transport::Transport *transport = m_context.settings.transport.get();
    files::TransferSettings s;
    s.httpClient = transport;
    s.chunkSize = chunkSize;
    // A transport set to fewer than one retry still gets 3 for file transfers; a setting of 5
    // stays 5.
    s.maxRetries = transport->maxRetries() < 1 ? 3 : transport->maxRetries();
    s.backoffMs = transferBackoffMs;
    // The plain auth text: the storage does not take the transformed form of API requests.
    s.headers = {{QStringLiteral("auth"), m_context.session.auth()},
                 {QStringLiteral("user-agent"), m_context.session.userAgent()}};
    return s;
}

Result<Event> parts::Media::requestSendFile(const Context &ctx, const QString &fileName, qint64 size,
                                            const QString &mime)
{
    const QJsonObject input{
        {QStringLiteral("file_name"), fileName}, {QStringLiteral("size"), size}, {QStringLiteral("mime"), mime}};
    // An account without an auth yet asks for its slot through the temporary session; otherwise
    // only the encryption flag is set.
    int flags = enums::EncryptPayload;
    if (m_context.session.auth().isEmpty())
        flags |= enums::UseTmpSession;
    return request(ctx, QString(), QString(), input, QStringLiteral("requestSendFile"), flags);
}

Result<Event> parts::Media::sendFile(const Context &ctx, const QString &target, const MediaFile &file,
                                     const QString &caption, const QString &type, const SendOptions &options)
{
    // Bytes count as a source when the optional is set, even if the array is empty, whereas an
    // empty path counts as none. So fromBytes of an empty array passes this check, but
    // fromPath("") ends in the first error.
    const int sources = (file.reference ? 1 : 0) + (file.bytes ? 1 : 0) + (file.path.isEmpty() ? 0 : 1);
    if (sources == 0)
        return makeError(QStringLiteral("account: unsupported file type <nil>"));
    if (sources > 1)
        return makeError(
            QStringLiteral("account: unsupported file type: give one of a path, bytes or a file reference"));

    // Kept apart from the parameter because a failed thumbnail changes the type that is finally
    // sent.
    QString sendType = type;
    std::shared_ptr<Event> reference = file.reference;
    if (!reference) {
        files::Uploader uploader(transferSettings(uploadChunkBytes));
        // The uploader calls this with the name, size and MIME type it has settled on, and gets
        // back where to send the data. A refused request is returned as the error, which keeps the
        // service's own reason.
        const files::UploadSlotRequest requestSlot = [this](const Context &c, const QString &name, qint64 size,
                                                            const QString &mime) -> Result<files::UploadSlot> {
            auto answer = requestSendFile(c, name, size, mime);
            if (!answer.ok())
                return answer.error();
            files::UploadSlot slot;
            slot.fileId = answer.value().anyStr({QStringLiteral("id")});
            slot.dcId = int(answer.value().toInt({QStringLiteral("dc_id")}));
            if (const QString *url = answer.value().find({QStringLiteral("upload_url")}).string())
                slot.uploadUrl = *url;
            slot.accessHashSend = answer.value().anyStr({QStringLiteral("access_hash_send")});
            // The hash is left out of the log text on purpose; keep it that way when adding fields
            // here.
            if (isDebug())
                log(core::LevelDebug, QStringLiteral("requestSendFile result: id=\"%1\" dc_id=%2 upload_url=\"%3\" "
                                                     "access_hash_send=[REDACTED]")
                                          .arg(slot.fileId)
                                          .arg(slot.dcId)
                                          .arg(slot.uploadUrl));
            return slot;
        };
        // Bytes have no name of their own; a path lends its last element.
        const QString name = file.bytes ? QStringLiteral("upload.bin") : QString();
        auto uploaded = uploader.upload(ctx, file.path, file.bytes, QString(), name, requestSlot);
        if (!uploaded.ok())
            return uploaded.error();
        const files::UploadResult &u = uploaded.value();
        if (isDebug())
            log(core::LevelDebug, QStringLiteral("upload result: file_id=\"%1\" dc_id=%2 size=%3 mime=\"%4\" "
                                                 "file_name=\"%5\" access_hash_rec=[REDACTED]")
                                      .arg(u.fileId)
                                      .arg(u.dcId)
                                      .arg(u.size)
                                      .arg(u.mime, u.fileName));
        // The upload result becomes the JSON of a file reference. The thumbnail, width and height
        // added below are read back by fileInlineJson when the message is built.
        QJsonObject ref = u.toJson();
        if (wantsThumbnail(sendType)) {
            auto thumb = files::generateThumbnail(file.path, file.bytes);
            if (!thumb.ok()) {
                log(core::LevelWarn, QStringLiteral("thumbnail generation failed (%1); downgrading type to File")
                                         .arg(errorText(thumb.error())));
                // A missing thumbnail does not stop the send: the uploaded file still goes out,
                // but an "Image" is then announced as a "File".
                sendType = QStringLiteral("File");
            } else {
                log(core::LevelDebug, QStringLiteral("thumbnail generated: width=%1 height=%2 thumb_len=%3")
                                          .arg(thumb.value().width)
                                          .arg(thumb.value().height)
                                          .arg(thumb.value().thumbInline.size()));
                ref.insert(QStringLiteral("thumb_inline"), thumb.value().thumbInline);
                ref.insert(QStringLiteral("width"), thumb.value().width);
                ref.insert(QStringLiteral("height"), thumb.value().height);
            }
        }
        reference = std::make_shared<Event>(Event::fromJson(ref));
    }

    // The caller's options are const, so a copy carries the file. A fileInline already set by the
    // caller is replaced, not merged.
    SendOptions withFile = options;
    withFile.fileInline = std::make_shared<FileInlineInput>();
    withFile.fileInline->update = reference;
    withFile.fileInline->type = sendType;
    return m_messages.sendMessage(ctx, target, caption, withFile);
}

Result<Event> parts::Media::sendPhoto(const Context &ctx, const QString &target, const MediaFile &file,
                                      const QString &caption, const SendOptions &options)
{
    return sendFile(ctx, target, file, caption, QStringLiteral("Image"), options);
}

Result<Event> parts::Media::sendVideo(const Context &ctx, const QString &target, const MediaFile &file,
                                      const QString &caption, const SendOptions &options)
{
    return sendFile(ctx, target, file, caption, QStringLiteral("Video"), options);
}

Result<Event> parts::Media::sendVoice(const Context &ctx, const QString &target, const MediaFile &file,
                                      const QString &caption, const SendOptions &options)
{
    return sendFile(ctx, target, file, caption, QStringLiteral("Voice"), options);
}

Result<Event> parts::Media::sendMusic(const Context &ctx, const QString &target, const MediaFile &file,
                                      const QString &caption, const SendOptions &options)
{
    return sendFile(ctx, target, file, caption, QStringLiteral("Music"), options);
}

Result<Event> parts::Media::sendDocument(const Context &ctx, const QString &target, const MediaFile &file,
                                         const QString &caption, const SendOptions &options)
{
    return sendFile(ctx, target, file, caption, QStringLiteral("File"), options);
}

Result<files::DownloadResult> parts::Media::download(const Context &ctx, const std::shared_ptr<Event> &reference,
                                                     const QString &destPath, qint64 chunkSize,
                                                     const files::Progress &progress)
{
    if (!reference)
        return makeError(QStringLiteral("account: file_inline is nil"));
    // Zero and negative sizes mean the default of 1048576 bytes, and 20000000 is cut to 8388608.
    const qint64 chunk = chunkSize < 1 ? defaultDownloadChunkBytes : qMin(chunkSize, maxDownloadChunkBytes);
    files::Downloader downloader(transferSettings(chunk));
    auto done = downloader.download(ctx, int(reference->toInt({QStringLiteral("dc_id")})),
                                    textOf(*reference, QStringLiteral("file_id")),
                                    textOf(*reference, QStringLiteral("access_hash_rec")),
                                    reference->toInt({QStringLiteral("size")}), destPath, false, progress);
    // An empty destination is left alone too: the name built below would otherwise be just a dot
    // and the extension.
    if (!done.ok() || destPath.isEmpty() || hasExtension(destPath))
        return done;
    const QString ext = safeExtFromMime(textOf(*reference, QStringLiteral("mime")));
    if (ext.isEmpty())
        return done;
    const QString renamed = destPath + QLatin1Char('.') + ext;
    // A failed rename leaves a usable file at the first path, so it is not an error.
    if (std::rename(QFile::encodeName(destPath).constData(), QFile::encodeName(renamed).constData()) == 0)
        done.value().path = renamed;
    // The path in the result changes only after a successful rename, so it names the place where
    // the file really is.
    return done;
}

// Only the subtype matters; what stands before the slash is ignored. "image/svg+xml;
// charset=utf-8" becomes "svg+xml" once the parameters are cut, and the table turns that into
// "svg".
QString safeExtFromMime(const QString &mime)
{
    const qsizetype slash = mime.indexOf(QLatin1Char('/'));
    QString sub = slash < 0 ? mime : mime.mid(slash + 1);
    const qsizetype semi = sub.indexOf(QLatin1Char(';'));
    if (semi >= 0)
        sub = sub.left(semi);
    sub = sub.trimmed().toLower();
    static const QHash<QString, QString> known{
        {QStringLiteral("jpeg"), QStringLiteral("jpg")},      {QStringLiteral("mpeg"), QStringLiteral("mp3")},
        {QStringLiteral("svg+xml"), QStringLiteral("svg")},   {QStringLiteral("quicktime"), QStringLiteral("mov")},
        {QStringLiteral("x-msvideo"), QStringLiteral("avi")}, {QStringLiteral("x-matroska"), QStringLiteral("mkv")},
    };
    const auto it = known.constFind(sub);
    if (it != known.constEnd())
        return *it;
    if (sub.isEmpty())
        return QString();
    // Subtypes outside the table pass only if made of ASCII letters and digits, so no separator,
    // dot or space can reach a file name. "png" is returned as it is; "octet-stream" has a hyphen
    // and gives an empty string.
    for (const QChar c : sub)
        if (!(c.unicode() < 128 && c.isLetterOrNumber()))
            return QString();
    return sub;
}

} // namespace tirsana::account
