/*
 * Rewrites the digits in the visible texts of an outgoing JSON payload and leaves its other
 * members alone. normalizePayload walks the known text members, the poll options, the command
 * descriptions and the keypads, and the texts it finds end up in normalizeDigits, which copies
 * protected spans unchanged. The functions work on copies and return the result. Running them
 * twice changes nothing more, because Persian digits pass through as they are.
 */
#include "outgoingpayload.h"

#include <QRegularExpression>

namespace {

QString persianDigitsIn(QStringView stretch)
{
    QString out;
    out.reserve(stretch.size());
    for (QChar c : stretch) {
        const char16_t u = c.unicode();
        // Both ASCII and Arabic-Indic digits are moved by their distance from zero: "5" is 5 above
        // '0' and becomes U+06F5, as does U+0665.
        if (u >= u'0' && u <= u'9')
            out.append(QChar(char16_t(0x06F0 + (u - u'0'))));
        else if (u >= 0x0660 && u <= 0x0669)
            out.append(QChar(char16_t(0x06F0 + (u - 0x0660))));
        else
            out.append(c);
    }
    return out;
}

QJsonValue normalizedText(const QJsonValue &value)
{
    // Anything that is not a text passes unchanged, so a list such as the poll options keeps its
    // length and order.
    return value.isString() ? QJsonValue(OutgoingPayload::normalizeDigits(value.toString())) : value;
}

} // namespace

QString OutgoingPayload::normalizeDigits(const QString &text)
{
    static const QRegularExpression protectedSpans(QStringLiteral("(https?://\\S+|`[^`]*`)"),
                                                   QRegularExpression::CaseInsensitiveOption);
    QString out;
    out.reserve(text.size());
    qsizetype position = 0;
    auto it = protectedSpans.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // Converts the stretch between the previous span and this one. In "7 `12` 34" the 7 is
        // converted here, `12` is copied as it is, and the 34 is left for the tail after the loop.
        out += persianDigitsIn(QStringView(text).mid(position, match.capturedStart() - position));
        out += match.captured();
        position = match.capturedEnd();
    }
    out += persianDigitsIn(QStringView(text).mid(position));
    return out;
}

QJsonArray OutgoingPayload::normalizeKeypad(const QJsonArray &rows)
{
    QJsonArray result;
    for (const QJsonValue &rowValue : rows) {
        // A row that is no object turns into an empty one and is still appended, so the number of
        // rows stays the same.
        QJsonObject row = rowValue.toObject();
        QJsonArray buttons;
        for (const QJsonValue &buttonValue : row.value(QStringLiteral("buttons")).toArray()) {
            QJsonObject button = buttonValue.toObject();
            const QJsonValue text = button.value(QStringLiteral("button_text"));
            if (text.isString())
                button.insert(QStringLiteral("button_text"), normalizedText(text));
            buttons.append(button);
        }
        // A row without buttons is left as it was, so no empty "buttons" array is added to it.
        if (!buttons.isEmpty())
            row.insert(QStringLiteral("buttons"), buttons);
        result.append(row);
    }
    return result;
}

QJsonObject OutgoingPayload::normalizePayload(const QJsonObject &payload)
{
    QJsonObject result = payload;
    for (const QString key : {QStringLiteral("text"), QStringLiteral("caption"), QStringLiteral("question")}) {
        const QJsonValue value = result.value(key);
        if (value.isString())
            result.insert(key, normalizedText(value));
    }

    const QJsonValue options = result.value(QStringLiteral("options"));
    if (options.isArray()) {
        QJsonArray normalized;
        for (const QJsonValue &option : options.toArray())
            normalized.append(normalizedText(option));
        result.insert(QStringLiteral("options"), normalized);
    }

    const QJsonValue commands = result.value(QStringLiteral("commands"));
    if (commands.isArray()) {
        QJsonArray normalized;
        for (const QJsonValue &commandValue : commands.toArray()) {
            QJsonObject command = commandValue.toObject();
            const QJsonValue description = command.value(QStringLiteral("description"));
            if (description.isString())
                command.insert(QStringLiteral("description"), normalizedText(description));
            normalized.append(command);
        }
        result.insert(QStringLiteral("commands"), normalized);
    }

    for (const QString key : {QStringLiteral("chat_keypad"), QStringLiteral("inline_keypad")}) {
        // Without this check the insert below could only be guarded by the rows; an absent keypad
        // must stay absent in the payload.
        if (!result.contains(key))
            continue;
        QJsonObject keypad = result.value(key).toObject();
        const QJsonValue rows = keypad.value(QStringLiteral("rows"));
        if (!rows.isArray())
            continue;
        keypad.insert(QStringLiteral("rows"), normalizeKeypad(rows.toArray()));
        // The keypad was taken out as a copy, so the new rows reach the payload only through this
        // insert.
        result.insert(key, keypad);
    }
    return result;
}
