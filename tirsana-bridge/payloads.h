#pragma once

#include "command.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace bridge {

// The service's answer as one line of JSON text, the form of every "resultJson" key.
inline QString compactJson(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// The keys of a result event plus the service's answer under "resultJson".
inline QJsonObject withResultJson(QJsonObject keys, const QJsonObject &answer)
{
    keys.insert(QStringLiteral("resultJson"), compactJson(answer));
    return keys;
}

// Adds the command's "requestId" when it has one.
inline void addRequestId(QJsonObject &keys, const Command &c)
{
    if (!c.requestId.isEmpty())
        keys.insert(QStringLiteral("requestId"), c.requestId);
}

} // namespace bridge
