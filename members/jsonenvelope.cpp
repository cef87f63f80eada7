#include "jsonenvelope.h"

#include "exportfiles.h"
#include "exportpaths.h"
#include "jsontext.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace JsonEnvelope {

namespace {

ReadResult readBounded(const QString &path, qint64 maxBytes, QByteArray *bytes)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return ReadResult::CannotOpen;
    const qint64 size = file.size();
    if (size > maxBytes)
        return ReadResult::TooLarge;
    if (size == 0)
        return ReadResult::Empty;
    // read() takes a buffer of the size asked for: the file's size and one byte more, then, for a
    // file that grew after the size check, the rest up to maxBytes + 1, so that it is refused too.
    *bytes = file.read(size + 1);
    if (bytes->size() > size)
        *bytes += file.read(maxBytes + 1 - bytes->size());
    if (bytes->size() > maxBytes)
        return ReadResult::TooLarge;
    if (bytes->isEmpty())
        return ReadResult::Empty;
    return ReadResult::Ok;
}

// The whole version number 1; 1.0 is the same number, "1" or 2 are not.
bool isVersionOne(const QJsonValue &value)
{
    return value.isDouble() && value.toDouble() == 1.0;
}

} // namespace

QString write(const QString &path, const Kind &kind, const QJsonArray &list, const ExportFiles::WriteLogs &logs)
{
    const QByteArray bytes = JsonText::indentedJson(
        QJsonObject{{QStringLiteral("format"), kind.format}, {QStringLiteral("version"), 1}, {kind.listKey, list}});
    if (bytes.isEmpty() || bytes.size() > kind.maxBytes)
        return QString();
    const QString target = ExportPaths::normalizeExportPath(path, QStringLiteral(".json"));
    return ExportFiles::writeAtomically(target, bytes, logs) ? target : QString();
}

ReadResult read(const QString &path, const Kind &kind, QJsonArray *list)
{
    QByteArray bytes;
    const ReadResult bounded = readBounded(ExportPaths::localPathOf(path), kind.maxBytes, &bytes);
    if (bounded != ReadResult::Ok)
        return bounded;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return ReadResult::NotJson;
    const QJsonObject root = document.object();
    const QJsonValue format = root.value(QLatin1String("format"));
    const QJsonValue listValue = root.value(kind.listKey);
    if (!format.isString() || format.toString() != kind.format || !isVersionOne(root.value(QLatin1String("version"))) ||
        !listValue.isArray())
        return ReadResult::Unsupported;
    *list = listValue.toArray();
    return ReadResult::Ok;
}

} // namespace JsonEnvelope
