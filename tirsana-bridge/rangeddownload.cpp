/*
 * Fetches one file from the storage node named by the reference's dc_id, one fixed-size range per
 * POST, and appends each body to a partial file beside the target. The size of that partial file
 * is the only progress record, so the loop takes its first offset from it and advances only after
 * a full write. An error return leaves the partial file in place for the next call to continue.
 * Only a short range leads to the flush, close and rename that make the file appear under its
 * final name.
 */
#include "rangeddownload.h"

#include "tirsana/files/files.h"
#include "tirsana/files/transferutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

using namespace tirsana;

namespace bridge {

namespace {
// Also the end test: a body shorter than this is taken as the last one, so the requested span and
// the comparison must use the same value.
constexpr qint64 rangeBytes = 1048576;
constexpr qint64 perRequestMs = 45000;
} // namespace

Result<QString> downloadUnsized(const Context &ctx, account::Account &account, const events::Event &reference,
                                const QString &path)
{
    auto base = files::storageEndpoint(int(reference.toInt({QStringLiteral("dc_id")})));
    if (!base.ok())
        return base.error();
    const QString url = base.value() + QStringLiteral("/GetFile.ashx");
    if (Error bad = files::checkServiceUrl(url))
        return wrapError(QStringLiteral("files: storage address: %w"), bad);
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return makeError(QStringLiteral("files: cannot create %1").arg(folder));

    // Kept in the target's own folder, so the final rename stays within one directory.
    const QString partPath = path + QStringLiteral(".part");
    QFile part(partPath);
    // Append mode keeps the earlier bytes and puts each write at the end, which matches the offset
    // taken from the file size.
    if (!part.open(QIODevice::ReadWrite | QIODevice::Append))
        return makeError(QStringLiteral("files: open %1: %2").arg(partPath, part.errorString()));
    part.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    qint64 offset = part.size();

    const QList<QPair<QByteArray, QByteArray>> fixed = files::withoutDefaultHeaders(
        *account.transport(), {
                                  {"auth", account.auth().toUtf8()},
                                  {"user-agent", account.userAgent().toUtf8()},
                                  {"access-hash-rec", reference.anyStr({QStringLiteral("access_hash_rec")}).toUtf8()},
                                  {"file-id", reference.anyStr({QStringLiteral("file_id")}).toUtf8()},
                                  {"content-type", "application/octet-stream"},
                              });
    for (;;) {
        // Checked between ranges, so a cancelled download stops with whole bodies on disk.
        if (ctx.done())
            return ctx.err();
        // The last index is inclusive: a partial file of 3145728 bytes asks for 3145728 to
        // 4194303.
        const qint64 last = offset + rangeBytes - 1;
        auto headers = fixed;
        headers.append({"start-index", QByteArray::number(offset)});
        headers.append({"last-index", QByteArray::number(last)});
        const Context requestCtx = Context::withTimeout(ctx, perRequestMs);
        const transport::HttpResult r = account.transport()->send(requestCtx, "POST", url, QByteArray(), headers);
        requestCtx.cancel();
        if (r.error)
            return wrapError(QStringLiteral("download chunk %1-%2: %w").arg(offset).arg(last), r.error);
        if (r.status != 200)
            return makeError(QStringLiteral("download chunk %1-%2: http %3").arg(offset).arg(last).arg(r.status));
        // A longer body would overlap the next range and shift everything after it.
        if (r.body.size() > rangeBytes)
            return makeError(
                QStringLiteral("download chunk %1-%2: long body (%3 bytes)").arg(offset).arg(last).arg(r.body.size()));
        // Tested before the write, so the loop never takes the file past the limit; exactly the
        // limit is still accepted.
        if (offset + r.body.size() > maxUnsizedDownloadBytes)
            return makeError(QStringLiteral("files: download larger than %1 bytes").arg(maxUnsizedDownloadBytes));
        if (part.write(r.body) != r.body.size())
            return makeError(QStringLiteral("files: write %1: %2").arg(partPath, part.errorString()));
        offset += r.body.size();
        // An empty body counts as short. A file of exactly 2097152 bytes therefore takes three
        // requests, the third answering with nothing.
        if (r.body.size() < rangeBytes)
            break;
    }
    // Buffered bytes may fail only here, and this must be known before the file gets its final
    // name.
    if (!part.flush())
        return makeError(QStringLiteral("files: write %1: %2").arg(partPath, part.errorString()));
    part.close();
    // QFile::rename refuses an existing target, while the POSIX rename replaces it in one step.
    if (std::rename(QFile::encodeName(partPath).constData(), QFile::encodeName(path).constData()) != 0)
        return makeError(QStringLiteral("files: finalize download: cannot move %1 to %2").arg(partPath, path));
    return path;
}

} // namespace bridge
