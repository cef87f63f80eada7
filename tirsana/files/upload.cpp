/*
 * Sends a file or a byte buffer to a storage service in numbered parts and turns the final answer
 * into a result. upload validates the source, asks for a slot, cuts the data into chunks and hands
 * each to sendPart, which retries it and has readPartAnswer judge the reply. A try-again status
 * travels back as a success value, so that upload can take a new slot and begin at part 1. After
 * the loop, uploadedAccessHash decides from the last answer alone. The slot is replaced as a whole
 * on a restart, so the parts and the result share one file id.
 */
#include "tirsana/files/files.h"
#include "tirsana/files/transferutil.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

namespace tirsana::files {

QJsonObject UploadResult::toJson() const
{
    return {{QStringLiteral("mime"), mime},          {QStringLiteral("size"), size},
            {QStringLiteral("dc_id"), dcId},         {QStringLiteral("file_id"), fileId},
            {QStringLiteral("file_name"), fileName}, {QStringLiteral("access_hash_rec"), accessHashRec}};
}

// One slice of the source and its place in the whole. upload refills a single instance for each
// part; sendPart turns the number, total and byte count into request headers and passes last on to
// readPartAnswer.
struct Uploader::Part
{
    int number = 0; // from 1
    int total = 0;
    QByteArray bytes;
    bool last = false;
};

namespace {
const QString tryAgain = QStringLiteral("ERROR_TRY_AGAIN");

// The access hash of the last part's answer: its own member, else that of its data object, and
// so on down nested data objects.
QString findAccessHash(const QJsonObject &answer)
{
    // The outermost non-empty hash wins; the walk ends at the first level whose data is absent or
    // not an object.
    for (QJsonObject level = answer;;) {
        const QString hash = anyToString(level.value(QStringLiteral("access_hash_rec")));
        if (!hash.isEmpty())
            return hash;
        const QJsonValue data = level.value(QStringLiteral("data"));
        if (!data.isObject())
            return QString();
        level = data.toObject();
    }
}

// The slot of the service, refused when its address would carry our auth anywhere but to an
// https address of the service's kind.
tirsana::Result<UploadSlot> askSlot(const Context &ctx, const UploadSlotRequest &requestSlot, const QString &wrapFormat,
                                    const QString &name, qint64 size, const QString &mime)
{
    if (!requestSlot)
        return wrapError(wrapFormat, makeError(QStringLiteral("no upload slot request given")));
    auto slot = requestSlot(ctx, name, size, mime);
    if (!slot.ok())
        return wrapError(wrapFormat, slot.error());
    // Checked for restarts as well as for the first slot, since each call may bring a different
    // address.
    if (Error bad = checkServiceUrl(slot.value().uploadUrl))
        return wrapError(wrapFormat, wrapError(QStringLiteral("upload url: %w"), bad));
    return slot;
}
} // namespace

// Sorts a reply in three steps: HTTP status, JSON form, then the service's own status. A returned
// object doesn't mean the part was accepted: it may hold ERROR_TRY_AGAIN or, for the last part,
// any status at all.
tirsana::Result<QJsonObject> readPartAnswer(int partNumber, bool last, int httpStatus, const QByteArray &body)
{
    if (httpStatus < 200 || httpStatus > 299) {
        // An HTTP error is a part that did not arrive, whatever its body says.
        return makeError(QStringLiteral("files: upload chunk %1: http %2: %3")
                             .arg(partNumber)
                             .arg(httpStatus)
                             .arg(transport::sanitizeForError(body)));
    }
    QJsonParseError parseError;
    // Parsing sees at most maxAnswerBytes; an object cut off there fails as invalid JSON.
    const QJsonDocument doc = QJsonDocument::fromJson(body.left(maxAnswerBytes), &parseError);
    if (!doc.isObject()) {
        const QString why = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                         : QStringLiteral("not a JSON object");
        return wrapError(QStringLiteral("files: upload chunk %1 invalid json: %w").arg(partNumber), makeError(why));
    }
    const QJsonObject answer = doc.object();
    const QString status = answer.value(QStringLiteral("status")).toString();
    // Only the last part's answer decides the upload (the caller looks at it); an earlier part
    // the service refused would leave a hole in the stored file.
    if (last || status == QLatin1String("OK") || status == tryAgain)
        return answer;
    // Both texts go into one arg call, so a "%1" inside the service's status isn't taken for a
    // placeholder.
    return makeError(QStringLiteral("files: upload chunk %1: status=%2 status_det=%3")
                         .arg(partNumber)
                         .arg(quoted(status), quoted(answer.value(QStringLiteral("status_det")).toString())));
}

tirsana::Result<QString> uploadedAccessHash(const QJsonObject &lastAnswer, int totalParts)
{
    const QString status = lastAnswer.value(QStringLiteral("status")).toString();
    const QString statusDet = lastAnswer.value(QStringLiteral("status_det")).toString();
    const QString hash = findAccessHash(lastAnswer);
    // A hash alone is enough whatever the status says, and OK in both fields is enough without a
    // hash, in which case the returned string is empty.
    if ((status == QLatin1String("OK") && statusDet == QLatin1String("OK")) || !hash.isEmpty())
        return hash;
    // With no parts there was no answer, and "null" shows that where an empty object would print
    // as "{}".
    const QByteArray raw =
        totalParts == 0 ? QByteArray("null") : QJsonDocument(lastAnswer).toJson(QJsonDocument::Compact);
    return makeError(QStringLiteral("files: upload failed: status=%1 status_det=%2 (raw response: %3)")
                         .arg(quoted(status), quoted(statusDet), QString::fromUtf8(raw.left(400))));
}

tirsana::Result<QJsonObject> Uploader::sendPart(const Context &ctx, const UploadSlot &slot, const Part &part)
{
    // auth is passed explicitly because the client's defaults are blanked for this request; a
    // default of the same name gives way to the value set here.
    const QList<QPair<QByteArray, QByteArray>> headers = withoutDefaultHeaders(
        *m_s.httpClient, {
                             {"auth", m_s.headers.value(QStringLiteral("auth")).toUtf8()},
                             {"file-id", slot.fileId.toUtf8()},
                             {"total-part", QByteArray::number(part.total)},
                             {"part-number", QByteArray::number(part.number)},
                             {"chunk-size", QByteArray::number(part.bytes.size())},
                             {"access-hash-send", slot.accessHashSend.toUtf8()},
                             // Without a type of our own the HTTP stack picks a form encoding and warns about it.
                             {"content-type", "application/octet-stream"},
                         });
    // A maxRetries of zero or less still gives one attempt, and 3 means three sends in total, not
    // three after the first.
    const int attempts = qMax(1, m_s.maxRetries);
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const bool lastAttempt = attempt == attempts - 1;
        const transport::HttpResult r = m_s.httpClient->send(ctx, "POST", slot.uploadUrl, part.bytes, headers);
        Error failure;
        if (r.error) {
            failure = wrapError(QStringLiteral("files: upload chunk %1: %w").arg(part.number), r.error);
        } else {
            // Transport errors, bad HTTP statuses and refused answers are retried alike. A
            // try-again answer is ok here and leaves at once, because upload meets it with a new
            // slot and not by resending the same part.
            auto answer = readPartAnswer(part.number, part.last, r.status, r.body);
            if (answer.ok())
                return answer;
            failure = answer.error();
        }
        if (lastAttempt)
            return failure;
        sleepBackoff(ctx, m_s.backoffMs, attempt);
    }
    return makeError(QStringLiteral("files: upload chunk %1: no attempt made").arg(part.number));
}

tirsana::Result<UploadResult> Uploader::upload(const Context &ctx, const QString &path,
                                               const std::optional<QByteArray> &bytes, const QString &mimeIn,
                                               const QString &fileName, const UploadSlotRequest &requestSlot,
                                               const Progress &progress)
{
    if (!path.isEmpty() && bytes)
        return makeError(QStringLiteral("files: source must be a path OR bytes, not both"));
    if (path.isEmpty() && !bytes)
        return makeError(QStringLiteral("files: source must be a path or bytes"));
    // chunkSize is a divisor below, hence strictly positive; sendPart dereferences httpClient
    // without a test of its own.
    if (!m_s.httpClient || m_s.chunkSize <= 0)
        return makeError(QStringLiteral("files: uploader needs an HTTP client and a positive chunk size"));

    qint64 size = 0;
    QString name;
    if (!path.isEmpty()) {
        const QFileInfo info(path);
        if (!info.exists() || !info.isFile())
            return wrapError(QStringLiteral("files: stat %1: %w").arg(path),
                             makeError(info.exists() ? QStringLiteral("not a regular file")
                                                     : QStringLiteral("no such file or directory")));
        size = info.size();
        if (size > maxUploadSize)
            return makeError(
                QStringLiteral("files: file size %1 exceeds MaxUploadSize (%2)").arg(size).arg(maxUploadSize));
        name = lastPathElement(fileName.isEmpty() ? path : fileName);
    } else {
        size = bytes->size();
        if (size > maxUploadSize)
            return makeError(
                QStringLiteral("files: bytes size %1 exceeds MaxUploadSize (%2)").arg(size).arg(maxUploadSize));
        if (fileName.isEmpty())
            return makeError(QStringLiteral("files: fileName is required when uploading from bytes"));
        name = lastPathElement(fileName);
    }
    const QString mime = mimeIn.isEmpty() ? mimeFromName(name) : mimeIn;

    auto slot = askSlot(ctx, requestSlot, QStringLiteral("files: requestSendFile: %w"), name, size, mime);
    if (!slot.ok())
        return slot.error();

    const qint64 chunk = m_s.chunkSize;
    // Rounds up: 10 bytes in chunks of 4 make (10 + 3) / 4 = 3 parts, of 4, 4 and 2 bytes. Zero
    // bytes make no parts, and uploadedAccessHash then reports a failure.
    const int totalParts = int((size + chunk - 1) / chunk);
    QFile file;
    if (!path.isEmpty()) {
        file.setFileName(path);
        if (!file.open(QIODevice::ReadOnly))
            return makeError(QStringLiteral("open %1: %2").arg(path, file.errorString()));
    }

    Part part;
    part.total = totalParts;
    if (!bytes)
        part.bytes.reserve(qsizetype(qMin(chunk, size))); // one buffer serves every part
    QJsonObject lastAnswer;
    // Counted over the whole upload and not reset by a part that gets through, which bounds how
    // often the service can send it back to the start.
    int restarts = 0;
    for (int k = 1; k <= totalParts; ++k) {
        const qint64 offset = qint64(k - 1) * chunk;
        const qint64 length = qMin(chunk, size - offset);
        part.number = k;
        part.last = k == totalParts;
        if (bytes) {
            part.bytes = bytes->mid(offset, length);
        } else {
            part.bytes.resize(qsizetype(length));
            // An absolute seek is what lets a restart reread from part 1.
            if (!file.seek(offset))
                return makeError(QStringLiteral("seek %1: %2").arg(path, file.errorString()));
            qint64 got = 0;
            // read may return fewer bytes than asked, so it is repeated until the part is full.
            while (got < length) {
                const qint64 n = file.read(part.bytes.data() + got, length - got);
                if (n < 0)
                    return makeError(QStringLiteral("read %1: %2").arg(path, file.errorString()));
                if (n == 0)
                    break; // the file ended early: send what there is
                got += n;
            }
            part.bytes.resize(qsizetype(got));
        }

        auto answer = sendPart(ctx, slot.value(), part);
        if (!answer.ok())
            return answer.error();
        // Tested before lastAnswer is stored, so this status restarts the upload even on the last
        // part instead of reaching uploadedAccessHash.
        if (answer.value().value(QStringLiteral("status")).toString() == tryAgain) {
            if (++restarts > maxTryAgainRestarts)
                return makeError(
                    QStringLiteral("files: upload aborted after %1 ERROR_TRY_AGAIN restarts").arg(maxTryAgainRestarts));
            // A fresh slot replaces the file id, access hash and address together; name, size and
            // mime stay as they were.
            slot = askSlot(ctx, requestSlot, QStringLiteral("files: restart: %w"), name, size, mime);
            if (!slot.ok())
                return slot.error();
            k = 0; // the loop's step makes it part 1 again
            continue;
        }
        lastAnswer = answer.value();
        // With 10 bytes in chunks of 4 this reports 4, 8 and 10; after a restart the count drops
        // back to the first part.
        if (progress)
            progress(size, qMin(qint64(k) * chunk, size));
    }

    const auto hash = uploadedAccessHash(lastAnswer, totalParts);
    if (hash.ok()) {
        UploadResult result;
        result.mime = mime;
        result.size = size;
        result.dcId = slot.value().dcId;
        result.fileId = slot.value().fileId;
        result.fileName = name;
        result.accessHashRec = hash.value();
        return result;
    }
    return hash.error();
}

} // namespace tirsana::files
