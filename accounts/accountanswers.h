#pragma once

#include "database/result.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// The operator-facing answer of a refused or failed operation: {ok: false, error}.
inline QJsonObject failureAnswer(const QString &error)
{
    return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
}

// The answer of a list read for the operator: {ok: true, rows}, or {ok: false, error} with the
// given text, so that a failed read never shows as an empty list.
inline QJsonObject listAnswer(const Result<QJsonArray> &read, const QString &failureText)
{
    if (!read.ok())
        return failureAnswer(failureText);
    return {{QStringLiteral("ok"), true}, {QStringLiteral("rows"), read.value()}};
}
