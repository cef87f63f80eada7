#pragma once

#include <QByteArray>
#include <QJsonValue>

// The JSON text of our files: objects with their members in key order, so that the same
// content is always the same bytes.
class JsonText
{
public:
    // Compact JSON text with every object's members in key order (arrays keep their order).
    static QByteArray canonicalJson(const QJsonValue &value);
    // Indented JSON text (four spaces per level) with every object's members in key order.
    static QByteArray indentedJson(const QJsonValue &value);
};
