#include "tirsana/core/settings.h"
#include "tirsana/files/files.h"
#include "tirsana/files/transferutil.h"
#include "tirsana/security/threadstate.h"

#include <QMutex>
#include <QSaveFile>
#include <QThreadPool>
#include <QWaitCondition>
#include <optional>
#include <vector>

namespace tirsana::files {

QList<Chunk> chunksFor(qint64 size, qint64 chunkSize)
{
    QList<Chunk> out;
    if (size <= 0 || chunkSize <= 0)
        return out;
    for (qint64 offset = 0; offset < size; offset += chunkSize)
        out.append({offset, qMin(offset + chunkSize - 1, size - 1)});
    return out;
}

tirsana::Result<QString> storageEndpoint(int dcId)
{
    const QString pattern = core::storageHostPattern();
    if (pattern.isEmpty())
        return core::notConfigured(QStringLiteral("TIRSANA_STORAGE_HOST_PATTERN"));
    QString base = QString(pattern).replace(QStringLiteral("%1"), QString::number(dcId));
    if (!base.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        base.prepend(QStringLiteral("https://"));
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

Error Downloader::fetchRange(const Context &ctx, const QString &url, const QString &fileId, const QString &accessHash,
                             qint64 first, qint64 last, char *into, int lane) const
{
    const QList<QPair<QByteArray, QByteArray>> headers = withoutDefaultHeaders(
        *m_s.httpClient, {
                             {"auth", m_s.headers.value(QStringLiteral("auth")).toUtf8()},
                             {"user-agent", m_s.headers.value(QStringLiteral("user-agent")).toUtf8()},
                             {"access-hash-rec", accessHash.toUtf8()},
                             {"file-id", fileId.toUtf8()},
                             {"start-index", QByteArray::number(first)},
                             {"last-index", QByteArray::number(last)},
                             {"content-type", "application/octet-stream"},
                         });
    const qint64 want = last - first + 1;
    const int attempts = qMax(1, m_s.maxRetries);
    Error failure;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const transport::HttpResult r =
            m_s.httpClient->sendInto(ctx, "POST", url, headers, transport::BodySink{into, want}, lane);
        if (r.error) {
            failure = r.error;
        } else if (r.status != 200) {
            // A partial-content answer is not the range we asked for either.
            failure = makeError(QStringLiteral("download chunk %1-%2: http %3").arg(first).arg(last).arg(r.status));
        } else if (r.sunk == want) {
            return {};
        } else {
            failure = makeError(QStringLiteral("download chunk %1-%2: short body (%3 bytes, want %4)")
                                    .arg(first)
                                    .arg(last)
                                    .arg(qMin(r.sunk, maxAnswerBytes))
                                    .arg(want));
        }
        sleepBackoff(ctx, m_s.backoffMs, attempt);
    }
    return failure;
}

Error Downloader::fetchInOrder(const Context &ctx, const QString &url, const QString &fileId, const QString &accessHash,
                               const QList<Chunk> &chunks, int inFlight,
                               const std::function<char *(qsizetype, const Chunk &)> &place,
                               const std::function<Error(const Chunk &, const char *)> &take) const
{
    if (inFlight <= 1 || chunks.size() <= 1) {
        for (qsizetype i = 0; i < chunks.size(); ++i) {
            const Chunk &c = chunks.at(i);
            char *into = place(i, c);
            if (Error e = fetchRange(ctx, url, fileId, accessHash, c.start, c.end, into, 0))
                return e;
            if (Error e = take(c, into))
                return e;
        }
        return {};
    }

    // A range is asked for only while fewer than inFlight ranges are asked for or waiting to be
    // taken, so that a slow range holds back at most inFlight answers in memory. Each task fills
    // only its own slot and its own bytes, on a lane of the client of its own (the lanes'
    // threads decrypt and read in parallel); the calling thread takes the slots in order.
    struct Slots
    {
        QMutex mutex;
        QWaitCondition filled;
        std::vector<std::optional<Error>> answers;
    } state;
    state.answers.resize(size_t(chunks.size()));
    std::vector<char *> places(size_t(chunks.size()), nullptr);
    const Context inner = Context::withCancel(ctx);
    QThreadPool pool;
    pool.setMaxThreadCount(inFlight);
    qsizetype asked = 0;
    Error failure;
    for (qsizetype taken = 0; taken < chunks.size() && !failure; ++taken) {
        for (; asked < chunks.size() && asked < taken + inFlight; ++asked) {
            const Chunk c = chunks.at(asked);
            const size_t slot = size_t(asked);
            char *into = places[slot] = place(asked, c);
            const int lane = 1 + int(asked % inFlight);
            // The pool's threads end with the pool, so each task frees what OpenSSL keeps for
            // its thread.
            pool.start(
                security::releasingThreadState([this, &state, inner, url, fileId, accessHash, c, slot, into, lane] {
                    Error answer = fetchRange(inner, url, fileId, accessHash, c.start, c.end, into, lane);
                    QMutexLocker lock(&state.mutex);
                    state.answers[slot] = std::move(answer);
                    state.filled.wakeAll();
                }));
        }
        Error answer;
        {
            QMutexLocker lock(&state.mutex);
            while (!state.answers[size_t(taken)])
                state.filled.wait(&state.mutex);
            answer = std::move(*state.answers[size_t(taken)]);
            state.answers[size_t(taken)].reset();
        }
        failure = answer ? answer : take(chunks.at(taken), places[size_t(taken)]);
    }
    // The ranges still in flight are not wanted after a failure; they end with the context,
    // before their bytes go away.
    inner.cancel();
    pool.waitForDone();
    return failure;
}

tirsana::Result<DownloadResult> Downloader::toFile(const Context &ctx, const QString &url, const QString &fileId,
                                                   const QString &accessHash, qint64 size, const QString &targetPath,
                                                   int inFlight, const Progress &progress) const
{
    // The target is replaced only by a complete file; the unfinished one is discarded on every
    // other way out.
    QSaveFile out(targetPath);
    if (!out.open(QIODevice::WriteOnly))
        return wrapError(QStringLiteral("files: create download temp: %w"), makeError(out.errorString()));
    // One buffer a range in flight, used again by the range inFlight places later: that one is
    // asked for only once this one is written.
    const QList<Chunk> chunks = chunksFor(size, m_s.chunkSize);
    const int buffers = int(qMin<qsizetype>(qMax(1, inFlight), chunks.size()));
    std::vector<QByteArray> pieces(static_cast<size_t>(buffers));
    const Error failed = fetchInOrder(
        ctx, url, fileId, accessHash, chunks, inFlight,
        [&](qsizetype index, const Chunk &c) {
            QByteArray &piece = pieces[size_t(index % buffers)];
            if (piece.size() < c.end - c.start + 1)
                piece.resize(c.end - c.start + 1);
            return piece.data();
        },
        [&](const Chunk &c, const char *bytes) -> Error {
            const qint64 length = c.end - c.start + 1;
            if (out.write(bytes, length) != length)
                return makeError(QStringLiteral("write %1: %2").arg(targetPath, out.errorString()));
            if (progress)
                progress(size, c.end + 1);
            return {};
        });
    if (failed)
        return failed;
    if (!out.flush())
        return wrapError(QStringLiteral("files: sync download: %w"), makeError(out.errorString()));
    if (out.size() != size)
        return makeError(QStringLiteral("files: downloaded size %1 != expected %2").arg(out.size()).arg(size));
    if (!out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return wrapError(QStringLiteral("files: chmod download: %w"), makeError(out.errorString()));
    if (!out.commit())
        return wrapError(QStringLiteral("files: finalize download: %w"), makeError(out.errorString()));
    DownloadResult result;
    result.path = targetPath;
    return result;
}

tirsana::Result<DownloadResult> Downloader::download(const Context &ctx, int dcId, const QString &fileId,
                                                     const QString &accessHash, qint64 size, const QString &targetPath,
                                                     bool parallel, const Progress &progress)
{
    if (!m_s.httpClient || m_s.chunkSize <= 0)
        return makeError(QStringLiteral("files: downloader needs an HTTP client and a positive chunk size"));
    if (targetPath.isEmpty() && size > maxInMemoryDownload)
        return makeError(
            (parallel ? QStringLiteral("files: gather download refused for %1-byte file (max %2); use saveAs")
                      : QStringLiteral("files: in-memory download refused for %1-byte file (max %2); use saveAs"))
                .arg(size)
                .arg(maxInMemoryDownload));
    auto base = storageEndpoint(dcId);
    if (!base.ok())
        return base.error();
    const QString url = base.value() + QStringLiteral("/GetFile.ashx");
    if (Error bad = checkServiceUrl(url))
        return wrapError(QStringLiteral("files: storage address: %w"), bad);

    const int inFlight = parallel ? maxParallelRanges : 1;
    if (!targetPath.isEmpty())
        return toFile(ctx, url, fileId, accessHash, size, targetPath, inFlight, progress);
    // Every range is read straight into its place in the one buffer; a range's answer is
    // exactly its length.
    // A gathering download reports its progress once, when all of it is there.
    DownloadResult result;
    result.bytes = QByteArray(qsizetype(qMax<qint64>(0, size)), Qt::Uninitialized);
    char *whole = result.bytes.data();
    const Error failed = fetchInOrder(
        ctx, url, fileId, accessHash, chunksFor(size, m_s.chunkSize), inFlight,
        [whole](qsizetype, const Chunk &c) { return whole + c.start; },
        [&](const Chunk &c, const char *) -> Error {
            if (progress && !parallel)
                progress(size, c.end + 1);
            return {};
        });
    if (failed)
        return failed;
    if (progress && parallel)
        progress(size, result.bytes.size());
    return result;
}

} // namespace tirsana::files
