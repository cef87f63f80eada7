#include "jsontext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QJsonDocument documentOf(const QJsonValue &value)
{
    return value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
}

} // namespace

// QJsonObject keeps its members in key order, so Qt's writer already gives the canonical
// order; only objects and arrays are ever written this way.
QByteArray JsonText::canonicalJson(const QJsonValue &value)
{
    return documentOf(value).toJson(QJsonDocument::Compact);
}

QByteArray JsonText::indentedJson(const QJsonValue &value)
{
    return documentOf(value).toJson(QJsonDocument::Indented);
}
