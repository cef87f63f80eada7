#pragma once

// File transfer (`tirsana/files/`, the account's side in `tirsana/account/media.cpp`): `Uploader`
// sends numbered parts (1 MiB for sends) to the address `requestSendFile` assigns, `Downloader`
// fetches ranges from `<storage>/GetFile.ashx`, where `<storage>` is `TIRSANA_STORAGE_HOST_PATTERN`
// with `%1` replaced by the data-centre number (for example `storage%1.example.net`). A part
// answered with an HTTP error or an error status is tried again and, after the last attempt, fails
// the upload; only https addresses of the address policy get our auth. Downloads to a file go
// through `QSaveFile` (mode 0600). A parallel download, into memory or to a file, keeps up to 8
// ranges in flight and takes them in order (a file gets them written in order, at most 8 answers
// held); the first failed range fails it and cancels the rest. Each range is read straight into its
// place (`Transport::sendInto` with a `BodySink`), and the ranges in flight go on lanes of the
// transport of their own (a thread, access manager and connection each), so that their TLS is
// decrypted on as many cores. `generateThumbnail` decodes JPEG, PNG and GIF only (QImage, hence Qt
// Gui) and writes a JPEG of at most 100 x 100.

#include "tirsana/core/context.h"
#include "tirsana/core/errors/errors.h"
#include "tirsana/transport/transport.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <functional>
#include <optional>

class QImage;

namespace tirsana::files {

// The largest file an upload takes, in bytes.
inline constexpr qint64 maxUploadSize = 2147483648;
// The largest file downloaded into memory; larger ones go to a file.
inline constexpr qint64 maxInMemoryDownload = 52428800;
// At most this much of one part's or one range's answer is read.
inline constexpr qint64 maxAnswerBytes = 9437184;
// "ERROR_TRY_AGAIN" answers tolerated in one upload, each restarting it from part 1.
inline constexpr int maxTryAgainRestarts = 5;
// Concurrent range requests of a parallel memory download.
inline constexpr int maxParallelRanges = 8;
// A thumbnail fits in a square of this side, in pixels.
inline constexpr int thumbnailSide = 100;

// The outcome of an upload: what a message needs to refer to the stored file.
struct UploadResult
{
    QString mime;
    qint64 size = 0;
    int dcId = 0;
    QString fileId;
    QString fileName;
    QString accessHashRec; // presented as access-hash-rec by a later download
    // Keys mime, size, dc_id, file_id, file_name, access_hash_rec.
    QJsonObject toJson() const;
};

// The outcome of a download: the saved file's path, or the contents for a memory download.
struct DownloadResult
{
    QString path;
    QByteArray bytes;
};

// The inline JPEG that accompanies a sent picture or video. width and height are those of the
// source picture, not of the thumbnail.
struct ThumbnailResult
{
    QString thumbInline; // standard Base64 of the JPEG
    int width = 0;
    int height = 0;
};

// Where the parts of one upload go, as the service assigned it.
struct UploadSlot
{
    QString fileId;
    int dcId = 0;
    QString uploadUrl;
    QString accessHashSend;
};

// Asks the service for an upload slot; the account's version calls requestSendFile.
using UploadSlotRequest = std::function<tirsana::Result<UploadSlot>(const Context &ctx, const QString &fileName,
                                                                    qint64 size, const QString &mime)>;
// Called as (total bytes, bytes done so far) on the calling thread.
using Progress = std::function<void(qint64 total, qint64 done)>;

// Settings shared by Uploader and Downloader.
struct TransferSettings
{
    transport::Transport *httpClient = nullptr; // the account's client: its time limit and proxy apply
    qint64 chunkSize = 1048576;                 // bytes per part or range; positive
    int maxRetries = 5;                         // attempts per part or range; at least 1
    qint64 backoffMs = 1000;                    // first wait between attempts (through TimeScale)
    QMap<QString, QString> headers;             // "auth" (the plain auth text) and "user-agent"
};

// Sends a file or a byte buffer in numbered parts to the upload address the service assigns.
// One upload at a time per object.
class Uploader
{
public:
    explicit Uploader(TransferSettings settings) : m_s(std::move(settings)) {}

    // Exactly one source: a path (bytes none) or bytes (path empty). mime and fileName may be
    // empty; bytes need a file name. A part that fails (no answer, an HTTP error, a part
    // answered with an error status) is tried again and, after the last attempt, fails the
    // upload. "ERROR_TRY_AGAIN" restarts from part 1 with a fresh slot, at most 5 times.
    tirsana::Result<UploadResult> upload(const Context &ctx, const QString &path,
                                         const std::optional<QByteArray> &bytes, const QString &mime,
                                         const QString &fileName, const UploadSlotRequest &requestSlot,
                                         const Progress &progress = {});

private:
    struct Part;
    // One part with its retries; the decoded answer, or the error that ends the upload.
    tirsana::Result<QJsonObject> sendPart(const Context &ctx, const UploadSlot &slot, const Part &part);

    TransferSettings m_s;
};

// The service's answer to one upload part with its HTTP status: the decoded object when the
// part arrived (status OK or ERROR_TRY_AGAIN, or any status for the last part, whose answer
// decides the upload), else why it did not.
tirsana::Result<QJsonObject> readPartAnswer(int partNumber, bool last, int httpStatus, const QByteArray &body);
// The access hash of a finished upload from its last part's answer (empty when the service
// answered OK/OK without one), or why the upload failed.
tirsana::Result<QString> uploadedAccessHash(const QJsonObject &lastAnswer, int totalParts);

// One range of a download; both ends inclusive.
struct Chunk
{
    qint64 start = 0;
    qint64 end = 0;
    bool operator==(const Chunk &other) const = default;
};

// Fetches a stored file in byte ranges from the storage endpoint of its data centre.
class Downloader
{
public:
    explicit Downloader(TransferSettings settings) : m_s(std::move(settings)) {}

    // To targetPath when given (written whole or not at all, mode 0600), else into memory (at
    // most maxInMemoryDownload bytes). parallel keeps up to 8 ranges in flight, else one; either
    // way the ranges are written in order and the first failed range fails the download.
    tirsana::Result<DownloadResult> download(const Context &ctx, int dcId, const QString &fileId,
                                             const QString &accessHash, qint64 size, const QString &targetPath,
                                             bool parallel, const Progress &progress = {});

private:
    // One range with its retries, read straight into the range's bytes at into, on the given
    // lane of the HTTP client.
    Error fetchRange(const Context &ctx, const QString &url, const QString &fileId, const QString &accessHash,
                     qint64 first, qint64 last, char *into, int lane) const;
    // Fetches the ranges with at most inFlight of them asked for and not yet taken, each into
    // the bytes place gives it, on lanes of their own, and hands each to take in the order of
    // the ranges on the calling thread. The first failed range (in that order) or error of take
    // ends it; ranges still in flight are cancelled and have ended when it returns.
    Error fetchInOrder(const Context &ctx, const QString &url, const QString &fileId, const QString &accessHash,
                       const QList<Chunk> &chunks, int inFlight,
                       const std::function<char *(qsizetype index, const Chunk &)> &place,
                       const std::function<Error(const Chunk &, const char *)> &take) const;
    tirsana::Result<DownloadResult> toFile(const Context &ctx, const QString &url, const QString &fileId,
                                           const QString &accessHash, qint64 size, const QString &targetPath,
                                           int inFlight, const Progress &progress) const;

    TransferSettings m_s;
};

// The ranges covering size bytes in order; none for a size of 0 or less.
QList<Chunk> chunksFor(qint64 size, qint64 chunkSize);

// The HTTPS base address of a data centre's storage, from the storage host pattern setting
// ("%1" stands for the data-centre number); an error when the setting is empty.
tirsana::Result<QString> storageEndpoint(int dcId);

// The small inline JPEG of a picture (JPEG, PNG or the first frame of a GIF) given by path or
// bytes; the path wins when both are given.
tirsana::Result<ThumbnailResult> generateThumbnail(const QString &path, const std::optional<QByteArray> &bytes);
// The picture scaled to fit a square of side pixels, proportions kept, by weighted area
// averaging of premultiplied colours; unchanged when it already fits.
QImage scaleToFit(const QImage &image, int side = thumbnailSide);

// The MIME type for a file name's extension; "application/octet-stream" when unknown.
QString mimeFromName(const QString &name);

// Waits base * 2^attempt (scaled), or less when ctx ends first; reports nothing.
void sleepBackoff(const Context &ctx, qint64 baseMs, int attempt);

// A JSON value as text: numbers in plain decimal (no exponent), booleans as true/false, texts
// unchanged, anything else empty.
QString anyToString(const QJsonValue &value);

} // namespace tirsana::files
