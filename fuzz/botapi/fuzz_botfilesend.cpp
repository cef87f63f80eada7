// A file send meets outside input three times: the requestSendFile answer, the file's own name
// (chosen by whoever made the file) and the upload service's answer. The first line of the
// input is the file name, the rest is taken as both answers. The name never ends the header
// parameter or line and reads back whole; every answer is a value or a failure with a text.
#include "botapi/filesend.h"
#include "botapi/ririrovezresult.h"
#include "fuzz/fuzzcheck.h"

#include <QMimeDatabase>
#include <cstdint>
#include <cstdlib>

namespace {
QByteArray percentDecoded(const QByteArray &bytes)
{
    return QByteArray::fromPercentEncoding(bytes);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype nl = input.indexOf('\n');
    // A file name holds neither "/" nor NUL.
    QByteArray nameBytes = nl < 0 ? input : input.left(nl);
    nameBytes.replace('/', "");
    nameBytes.replace('\0', "");
    const QString name = QString::fromUtf8(nameBytes);
    const QByteArray body = nl < 0 ? QByteArray() : input.mid(nl + 1);

    static const QMimeDatabase mimes;
    const auto headers = BotFileSend::filePartHeaders(name, mimes.mimeTypeForData(body));
    check(!headers.isEmpty() && headers.first().first == "Content-Disposition");
    for (const auto &[key, value] : headers)
        check(!value.contains('\r') && !value.contains('\n'));
    const QByteArray disposition = headers.first().second;
    const QByteArray prefix = "form-data; name=\"file\"; filename=\"";
    check(disposition.startsWith(prefix) && disposition.endsWith('"'));
    const QByteArray quoted = disposition.mid(prefix.size(), disposition.size() - prefix.size() - 1);
    check(!quoted.contains('"'));
    check(percentDecoded(quoted) == name.toUtf8());

    const QJsonObject answer = BotFileSend::uploadAnswer(body);
    const BotFileSend::Step address = BotFileSend::uploadAddress(answer);
    check(address.ok() != address.value.isEmpty());
    if (address.ok())
        check(address.value == address.value.trimmed());
    const BotFileSend::Step fileId = BotFileSend::uploadedFileId(answer);
    check(fileId.ok() != fileId.value.isEmpty());
    if (answer.value(QStringLiteral("status")).toString() == BotApiResult::UploadInvalidResponse)
        check(!fileId.ok());
    return 0;
}
