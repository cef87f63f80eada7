#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

class QMimeType;

// The steps of a file send read apart from the network: the upload address from the
// requestSendFile answer, the multipart part that carries the file, the upload service's
// answer and the file id in it.
namespace BotFileSend {

// A step's value, or the text of its failure for the operator.
struct Step
{
    QString value;
    QString failure;
    bool ok() const { return failure.isEmpty(); }
};

// The trimmed upload_url of a successful requestSendFile answer.
Step uploadAddress(const QJsonObject &answer);

// The raw headers of the form part named "file": its Content-Disposition with the file name
// as a quoted parameter (quotes, CR, LF and "%" percent-encoded, so the name can end neither
// the parameter nor the header line), and a Content-Type when the type is known.
QList<QPair<QByteArray, QByteArray>> filePartHeaders(const QString &fileName, const QMimeType &mime);

// The upload service's answer body as an object, or a local failure UPLOAD_INVALID_RESPONSE
// when it is not JSON or not an object.
QJsonObject uploadAnswer(const QByteArray &body);

// The trimmed file_id of an upload answer whose status is OK or absent.
Step uploadedFileId(const QJsonObject &answer);

} // namespace BotFileSend
