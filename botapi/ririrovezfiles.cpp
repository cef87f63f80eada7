// File sending: requestSendFile for an upload address, a multipart upload, then sendFile.
#include "base/clock.h"
#include "base/sendoncebody.h"
#include "filesend.h"
#include "ririrovez.h"
#include "ririrovezresult.h"

#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

using BotApiResult::textMember;

namespace {

// Sends a file in three chained steps, each started by the handler of the one before: a queued
// requestSendFile call, a multipart POST to the address it returned, and a queued sendFile call
// naming the stored file. Chat, type, caption and request id travel in the lambdas, not in the
// object, so several sends can run side by side. The upload skips the waiting list but shares the
// in-flight list, completion table and generation counter with queued calls. Failures before the
// last call end in the failure report; that call's outcome goes through the general result
// dispatch.
const QStringList &acceptedFileTypes()
{
    static const QStringList types{QStringLiteral("Image"), QStringLiteral("Video"), QStringLiteral("Music"),
                                   QStringLiteral("Voice"), QStringLiteral("Gif"),   QStringLiteral("File")};
    return types;
}

} // namespace

void RiriroVez::sendFile(const QString &chatId, const QString &filePath, const QString &fileType,
                         const QString &caption)
{
    sendFileInternal(chatId, filePath, fileType, caption, QString());
}

void RiriroVez::sendFileWithRequestId(const QString &chatId, const QString &filePath, const QString &fileType,
                                      const QString &caption, const QString &requestId)
{
    // A blank id could not be matched by a listener of the tracked signal, so this failure goes
    // out through the untracked one.
    if (requestId.trimmed().isEmpty()) {
        emit fileSent(false, QStringLiteral("شناسه درخواست ارسال فایل معتبر نیست."));
        return;
    }
    sendFileInternal(chatId, filePath, fileType, caption, requestId);
}

void RiriroVez::reportFileFailure(const QString &requestId, const QString &text)
{
    // With a request id only the tracked signal fires here, whereas dispatchApiResult emits both
    // signals for the final sendFile call.
    if (requestId.isEmpty())
        emit fileSent(false, text);
    else
        emit fileSentTracked(requestId, false, text);
}

void RiriroVez::sendFileInternal(const QString &chatId, const QString &filePath, const QString &fileType,
                                 const QString &caption, const QString &requestId)
{
    const QString chat = chatId.trimmed();
    const QString path = filePath.trimmed();
    if (chat.isEmpty()) {
        reportFileFailure(requestId, QStringLiteral("شناسه مقصد وارد نشده است."));
        return;
    }
    // These checks spare a network call for a path that cannot work. They do not replace the open
    // check in uploadFile, because the file can vanish while the address is being fetched.
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists() || !info.isFile()) {
        reportFileFailure(
            requestId,
            QStringLiteral(
                "فایل انتخاب‌شده وجود ندارد یا مسیر آن معتبر نیست."));
        return;
    }
    if (!info.isReadable()) {
        reportFileFailure(requestId, QStringLiteral("فایل انتخاب‌شده قابل خواندن نیست."));
        return;
    }
    if (!acceptedFileTypes().contains(fileType)) {
        reportFileFailure(requestId, QStringLiteral("نوع فایل انتخاب‌شده معتبر نیست."));
        return;
    }
    // The raw entry is used because this answer is an intermediate step: it must reach
    // requestUploadUrl and not be announced through apiResponse. The lambda copies its values, as
    // it usually runs after this method has returned.
    enqueueRequest(QStringLiteral("requestSendFile"), {{QStringLiteral("type"), fileType}},
                   [this, chat, path, fileType, caption, requestId](const QJsonObject &answer) {
                       requestUploadUrl(answer, chat, path, fileType, caption, requestId);
                   });
}

void RiriroVez::requestUploadUrl(const QJsonObject &answer, const QString &chatId, const QString &filePath,
                                 const QString &fileType, const QString &caption, const QString &requestId)
{
    const BotFileSend::Step uploadUrl = BotFileSend::uploadAddress(answer);
    if (!uploadUrl.ok()) {
        reportFileFailure(requestId, uploadUrl.failure);
        return;
    }
    uploadFile(uploadUrl.value, filePath,
               [this, chatId, fileType, caption, requestId](const QJsonObject &uploadAnswer) {
                   applyUploadResult(uploadAnswer, chatId, fileType, caption, requestId);
               });
}

void RiriroVez::uploadFile(const QString &uploadUrl, const QString &filePath, Completion handler)
{
    // The handler must be callable, since an open failure calls it directly, before any reply
    // exists and before this method returns.
    auto file = std::make_unique<QFile>(filePath);
    if (!file->open(QIODevice::ReadOnly)) {
        handler(BotApiResult::localFailure(BotApiResult::FileError, file->errorString()));
        return;
    }

    auto *form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart part;
    // MatchContent takes the type from the file's bytes, so a wrong or missing extension does not
    // decide it.
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(filePath, QMimeDatabase::MatchContent);
    for (const auto &[name, value] : BotFileSend::filePartHeaders(QFileInfo(filePath).fileName(), mime))
        part.setRawHeader(name, value);
    // The upload stores a file on the service: posted once, like every call that changes
    // something there.
    auto *body = new SendOnceBody(file.release(), SendOnceBody::newReadMark(), form);
    part.setBodyDevice(body);
    form->append(part);

    // No Content-Type is set here: QNetworkAccessManager adds the multipart header itself, with
    // the boundary of the form.
    QNetworkRequest request(QUrl(uploadUrl, QUrl::TolerantMode));
    QNetworkReply *reply = m_network->post(request, form);
    // The form has to outlive the transfer; as a child of the reply it is destroyed together with
    // it.
    form->setParent(reply);
    trackReply(reply, std::move(handler));
    // Remembers the generation the upload began under. If it starts under 3 and cancelAllRequests
    // raises the counter to 4, onUploadFinished drops the late result.
    const qint64 generation = m_generation;

    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, reply, [reply] {
        if (reply->isRunning()) {
            // The mark must be set before abort(), which emits finished at once and so runs
            // onUploadFinished inside this call.
            reply->setProperty("rubikaTimedOut", true);
            reply->abort();
        }
    });
    timer->start(TimeScale::scaledLimit(uploadTimeoutMs));
    connect(reply, &QNetworkReply::finished, this, [this, reply, generation] { onUploadFinished(reply, generation); });
}

void RiriroVez::onUploadFinished(QNetworkReply *reply, qint64 generation)
{
    // Untracking comes first, so that the pump below sees the freed slot. The handler is empty if
    // a cancellation has already taken and answered it.
    Completion handler = untrackReply(reply);
    pumpRequestQueue();
    const bool timedOut = reply->property("rubikaTimedOut").toBool();
    const QNetworkReply::NetworkError transportError = reply->error();
    const QString transportText = redactToken(reply->errorString());
    const QByteArray body = reply->readAll();
    const bool unanswered = leftWithoutAnswer(reply);
    reply->deleteLater();
    if (generation != m_generation || !handler)
        return;

    // Tested before the transport error, because the abort by the timer also leaves an error on
    // the reply and would otherwise be reported as UPLOAD_ERROR.
    if (timedOut) {
        log(QtWarningMsg, QStringLiteral("[upload] timed out after 120 seconds"));
        handler(BotApiResult::localFailure(BotApiResult::UploadTimeout,
                                           QStringLiteral("مهلت آپلود فایل به پایان رسید (۱۲۰ ثانیه)")));
        return;
    }
    if (transportError != QNetworkReply::NoError) {
        log(QtDebugMsg, QStringLiteral("[upload] error: %1").arg(transportText));
        handler(BotApiResult::localFailure(BotApiResult::UploadError,
                                           unanswered ? BotApiResult::noResponseDetail(transportError, transportText)
                                                      : transportText));
        return;
    }
    log(QtDebugMsg, QStringLiteral("[upload] response received; bytes=%1").arg(body.size()));
    handler(BotFileSend::uploadAnswer(body));
}

void RiriroVez::applyUploadResult(const QJsonObject &answer, const QString &chatId, const QString &fileType,
                                  const QString &caption, const QString &requestId)
{
    // Without a file id there is nothing to send, so the chain ends here and sendFile is never
    // queued.
    const BotFileSend::Step fileId = BotFileSend::uploadedFileId(answer);
    if (!fileId.ok()) {
        reportFileFailure(requestId, fileId.failure);
        return;
    }
    QJsonObject payload{{QStringLiteral("chat_id"), chatId},
                        {QStringLiteral("file_id"), fileId.value},
                        {QStringLiteral("type"), fileType}};
    // A caption of blanks is left out altogether, and "  hi " is sent as "hi".
    if (!caption.trimmed().isEmpty())
        payload.insert(QStringLiteral("text"), caption.trimmed());
    callApiInternal(QStringLiteral("sendFile"), payload, requestId);
}
