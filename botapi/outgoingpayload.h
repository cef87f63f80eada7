#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// Outgoing texts carry Persian digits, except in web addresses and `code spans`, which a reader
// copies and which must keep their characters. A sender that inserts a code the reader types back
// (an order number, a tracking code) puts it in a code span.
class OutgoingPayload
{
public:
    static QString normalizeDigits(const QString &text);
    // The payload with its texts (and its keypad's button texts) normalised.
    static QJsonObject normalizePayload(const QJsonObject &payload);
    static QJsonArray normalizeKeypad(const QJsonArray &rows);
};
