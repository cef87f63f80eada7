#pragma once

#include <QJsonObject>
#include <QString>

namespace bridge {

// The payload of a "message" event for one live message update: chatId, messageId, senderId,
// text, messageType, direction ("outgoing" when the author is myGuid), timestamp and the raw
// update as payload. The service spells these fields in several ways; the first found wins.
QJsonObject messageEventPayload(const QJsonObject &update, const QString &myGuid);

// One history row with message_id, author_object_guid, text and message_type filled in where
// the service left them out, and its direction: "outgoing" for myGuid's own messages, else the
// row's own non-empty direction or "incoming".
QJsonObject normalizedHistoryRow(const QJsonObject &row, const QString &myGuid);

// The cursor of the next history page: the first non-blank text under one of the service's
// cursor keys anywhere in the answer; empty when there is none.
QString historyCursor(const QJsonObject &answer);

// The service's history answer plus the normalised rows under `messages`,
// `next_history_cursor` and `has_more`.
QJsonObject historyResult(const QJsonObject &answer, const QString &myGuid);

} // namespace bridge
