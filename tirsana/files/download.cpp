#include "tirsana/core/settings.h"
#include "tirsana/files/files.h"
#include "tirsana/files/transferutil.h"

#include <QSaveFile>
#include <QThreadPool>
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

tirsana::Result<QByteArray> Downloader::fetchRange(const Context &ctx, const QString &url, const QString &fileId,
                                                   const QString &accessHash, qint64 first, qint64 last) const
{
    const QList<QPair<QByteArray, QByteArray>> headers = withoutDefaultHeaders(*m_s.httpClient, {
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
        const transport::HttpResult r = m_s.httpClient->send(ctx, "POST", url, QByteArray(), headers);
        if (r.error) {
            failure = r.error;
        } else if (r.status != 200) {
            // A partial-content answer is not the range we asked for either.
            failure = makeError(QStringLiteral("download chunk %1-%2: http %3").arg(first).arg(last).arg(r.status));
        } else {
            const QByteArray body = r.body.left(maxAnswerBytes);
            if (body.size() == want)
                return body;
            failure = makeError(QStringLiteral("download chunk %1-%2: short body (%3 bytes, want %4)")
                                    .arg(first).arg(last).arg(body.size()).arg(want));
        }
        sleepBackoff(ctx, m_s.backoffMs, attempt);
    }
    return failure;
}

tirsana::Result<DownloadResult> Downloader::toFile(const Context &ctx, const QString &url, const QString &fileId,
                                                   const QString &accessHash, qint64 size, const QString &targetPath,
                                                   const Progress &progress) const
{
    // The target is replaced only by a complete file; the unfinished one is discarded on every
    // other way out.
    QSaveFile out(targetPath);
    if (!out.open(QIODevice::WriteOnly))
        return wrapError(QStringLiteral("files: create download temp: %w"), makeError(out.errorString()));
    for (const Chunk &c : chunksFor(size, m_s.chunkSize)) {
        auto bytes = fetchRange(ctx, url, fileId, accessHash, c.start, c.end);
        if (!bytes.ok())
            return bytes.error;
        if (out.write(bytes.value) != bytes.value.size())
            return makeError(QStringLiteral("write %1: %2").arg(targetPath, out.errorString()));
        if (progress)
            progress(size, c.end + 1);
    }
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
                                                     const QString &accessHash, qint64 size,
                                                     const QString &targetPath, bool parallel,
                                                     const Progress &progress)
{
    if (!m_s.httpClient || m_s.chunkSize <= 0)
        return makeError(QStringLiteral("files: downloader needs an HTTP client and a positive chunk size"));
    if (targetPath.isEmpty() && size > maxInMemoryDownload)
        return makeError((parallel ? QStringLiteral("files: gather download refused for %1-byte file (max %2); use saveAs")
                                   : QStringLiteral("files: in-memory download refused for %1-byte file (max %2); use saveAs"))
                             .arg(size).arg(maxInMemoryDownload));
    auto base = storageEndpoint(dcId);
    if (!base.ok())
        return base.error;
    const QString url = base.value + QStringLiteral("/GetFile.ashx");
    if (Error bad = checkServiceUrl(url))
        return wrapError(QStringLiteral("files: storage address: %w"), bad);

    if (!targetPath.isEmpty())
        return toFile(ctx, url, fileId, accessHash, size, targetPath, progress);
    const QList<Chunk> chunks = chunksFor(size, m_s.chunkSize);
    DownloadResult result;
    if (!parallel) {
        result.bytes.reserve(qsizetype(qMax<qint64>(0, size)));
        for (const Chunk &c : chunks) {
            auto bytes = fetchRange(ctx, url, fileId, accessHash, c.start, c.end);
            if (!bytes.ok())
                return bytes.error;
            result.bytes += bytes.value;
            if (progress)
                progress(size, result.bytes.size());
        }
        return result;
    }

    // Each range task writes only its own slot; the ranges are looked at after all have ended.
    std::vector<tirsana::Result<QByteArray>> ranges(size_t(chunks.size()));
    {
        QThreadPool pool;
        pool.setMaxThreadCount(maxParallelRanges);
        for (qsizetype i = 0; i < chunks.size(); ++i) {
            const Chunk c = chunks.at(i);
            auto *out = &ranges[size_t(i)];
            pool.start([this, ctx, url, fileId, accessHash, c, out] {
                *out = fetchRange(ctx, url, fileId, accessHash, c.start, c.end);
            });
        }
        pool.waitForDone();
    }
    for (const auto &slot : ranges) {
        if (!slot.ok())
            return slot.error;
    }
    result.bytes.reserve(qsizetype(qMax<qint64>(0, size)));
    for (const auto &slot : ranges)
        result.bytes += slot.value;
    if (progress)
        progress(size, result.bytes.size());
    return result;
}

} // namespace tirsana::files
