/*
 * Turns the JSON answers and file details of a two-stage upload into values the sender can use,
 * without doing any network work itself. uploadAddress reads where to send the file,
 * filePartHeaders describes the form part, uploadAnswer parses the reply body, and uploadedFileId
 * takes the id from it. A reply that cannot be parsed becomes a failure object in the form of an
 * answer, so uploadedFileId can report it like a refusal by the service. No state is kept between
 * the steps.
 */
#include "botapi/filesend.h"

#include "botapi/ririrovezresult.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QMimeType>

using BotApiResult::textMember;

namespace BotFileSend {

namespace {
QByteArray quotedFileName(const QString &name)
{
    QByteArray bytes = name.toUtf8();
    // The percent sign has to go first, or the "%22" written for a quote would itself become
    // "%2522". The name a"b%.txt ends up as "a%22b%25.txt", with its outer quotes.
    bytes.replace('%', "%25");
    bytes.replace('"', "%22");
    bytes.replace('\r', "%0D");
    bytes.replace('\n', "%0A");
    return '"' + bytes + '"';
}
} // namespace

Step uploadAddress(const QJsonObject &answer)
{
    const QString status = textMember(answer, QStringLiteral("status"));
    // Here the status must be Ok; an empty one is a failure too, unlike in uploadedFileId. The
    // detail is the first non-empty text of dev_message, error and status, with a fixed text for
    // an answer that has none.
    if (status != BotApiResult::Ok) {
        QString detail = textMember(answer, QStringLiteral("dev_message")).trimmed();
        if (detail.isEmpty())
            detail = textMember(answer, QStringLiteral("error")).trimmed();
        if (detail.isEmpty())
            detail = status;
        if (detail.isEmpty())
            detail = QStringLiteral("پاسخ نامعتبر از requestSendFile");
        return {{}, QStringLiteral("دریافت نشانی آپلود ناموفق بود: ") + detail};
    }
    const QString uploadUrl = textMember(BotApiResult::dataOf(answer), QStringLiteral("upload_url")).trimmed();
    if (uploadUrl.isEmpty())
        return {{}, QStringLiteral("سرور نشانی آپلود (upload_url) را برنگرداند.")};
    return {uploadUrl, {}};
}

QList<QPair<QByteArray, QByteArray>> filePartHeaders(const QString &fileName, const QMimeType &mime)
{
    QList<QPair<QByteArray, QByteArray>> headers{
        {"Content-Disposition", "form-data; name=\"file\"; filename=" + quotedFileName(fileName)}};
    // The default type merely says that the content is unknown, so the header is left out for it.
    if (mime.isValid() && !mime.isDefault())
        headers.append({"Content-Type", mime.name().toLatin1()});
    return headers;
}

QJsonObject uploadAnswer(const QByteArray &body)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return BotApiResult::localFailure(BotApiResult::UploadInvalidResponse, parseError.errorString());
    // Valid JSON can still be an array, which parses without error but has no members to read.
    if (!document.isObject())
        return BotApiResult::localFailure(BotApiResult::UploadInvalidResponse,
                                          QStringLiteral("پاسخ سرویس آپلود یک شیء JSON معتبر نیست"));
    return document.object();
}

Step uploadedFileId(const QJsonObject &answer)
{
    const QString status = textMember(answer, QStringLiteral("status"));
    // An absent status passes, and the file_id alone then decides. Since a failing status is not
    // empty here, it can serve as the last detail.
    if (!status.isEmpty() && status != BotApiResult::Ok) {
        QString detail = textMember(answer, QStringLiteral("error")).trimmed();
        if (detail.isEmpty())
            detail = textMember(answer, QStringLiteral("dev_message")).trimmed();
        if (detail.isEmpty())
            detail = status;
        return {{},
                status == BotApiResult::FileError
                    ? QStringLiteral("LOCAL_FILE_ERROR: خطای محلی در خواندن فایل: ") + detail
                    : QStringLiteral("بارگذاری فایل ناموفق بود: ") + detail};
    }
    const QString fileId = textMember(BotApiResult::dataOf(answer), QStringLiteral("file_id")).trimmed();
    // An accepted upload without an id is still a failure, as there is nothing to refer to the
    // file by.
    if (fileId.isEmpty())
        return {{}, QStringLiteral("بارگذاری انجام شد، اما شناسه فایل (file_id) دریافت نشد.")};
    return {fileId, {}};
}

} // namespace BotFileSend
