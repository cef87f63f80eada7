#pragma once

#include <QJsonObject>
#include <QString>

// The operator-facing answer of a refused or failed operation: {ok: false, error}.
inline QJsonObject failureAnswer(const QString &error)
{
    return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
}
