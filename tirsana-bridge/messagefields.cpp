/*
 * Turns message updates and history answers, whose fields may sit at different depths and under
 * different names, into one predictable shape. Everything rests on findText, which searches a JSON
 * tree for the first usable value under a list of keys, while topLevelText looks at one object
 * alone. messageEventPayload builds a fresh payload from an update and keeps the original inside
 * it. historyResult instead keeps the answer, rewrites its rows through normalizedHistoryRow and
 * adds the cursor. The functions share no state and work on copies.
 */
#include "messagefields.h"

#include "base/jsonnumber.h"

#include <QJsonArray>

namespace bridge {

namespace {
// A text or a whole number as text; anything else empty.
QString scalarText(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    if (const auto whole = JsonNumber::exactInteger(v))
        return QString::number(*whole);
    return QString();
}

// Depth-first: an object's own keys, in the order given, win over anything nested in it; the
// first non-blank text (or number) under one of the keys is the answer.
QString findText(const QJsonValue &value, const QStringList &keys)
{
    if (value.isObject()) {
        const QJsonObject o = value.toObject();
        // Every key is tried at this level before anything nested is looked at. With the keys time
        // and timestamp, {"a":{"time":5},"timestamp":9} gives "9", although time is listed first.
        for (const QString &key : keys) {
            const QString v = scalarText(o.value(key));
            if (!v.trimmed().isEmpty())
                return v;
        }
        for (auto it = o.constBegin(); it != o.constEnd(); ++it) {
            const QString v = findText(it.value(), keys);
            if (!v.isEmpty())
                return v;
        }
    } else if (value.isArray()) {
        for (const QJsonValue &item : value.toArray()) {
            const QString v = findText(item, keys);
            if (!v.isEmpty())
                return v;
        }
    }
    return QString();
}

QString topLevelText(const QJsonObject &o, const QString &key)
{
    return scalarText(o.value(key));
}
} // namespace

QJsonObject messageEventPayload(const QJsonObject &update, const QString &myGuid)
{
    const QJsonObject message = update.value(QStringLiteral("message")).toObject();

    QString chatId =
        findText(update, {QStringLiteral("group_guid"), QStringLiteral("object_guid"), QStringLiteral("channel_guid")});
    if (chatId.isEmpty())
        chatId = topLevelText(update, QStringLiteral("object_guid"));
    QString messageId = findText(update, {QStringLiteral("message_id"), QStringLiteral("pinned_message_id")});
    // A plain "id" is accepted from the top level only, since a nested one could belong to some
    // other object.
    if (messageId.isEmpty())
        messageId = topLevelText(update, QStringLiteral("id"));
    // The author stated in the message itself comes first. The wider search could otherwise meet
    // the id of another user elsewhere in the update.
    QString senderId = topLevelText(message, QStringLiteral("author_object_guid"));
    if (senderId.isEmpty())
        senderId = findText(
            update, {QStringLiteral("author_object_guid"), QStringLiteral("sender_id"), QStringLiteral("user_id")});
    // When the search falls back to the key "message" and finds an object there, scalarText gives
    // nothing for it, so the search goes on into that object.
    QString text = message.value(QStringLiteral("text")).toString();
    if (text.isEmpty())
        text = findText(update, {QStringLiteral("text"), QStringLiteral("message"), QStringLiteral("caption")});
    QString messageType = findText(update, {QStringLiteral("type"), QStringLiteral("author_type")});
    if (messageType.isEmpty())
        messageType = topLevelText(update, QStringLiteral("message_type"));
    // A missing or non-numeric time becomes 0, as toLongLong returns 0 when it cannot convert.
    const qint64 timestamp =
        findText(update, {QStringLiteral("time"), QStringLiteral("timestamp"), QStringLiteral("sent_at")}).toLongLong();
    // Without the test for an empty guid, an update with no sender would equal an unknown own guid
    // and be marked outgoing.
    const bool outgoing = !myGuid.isEmpty() && senderId == myGuid;
    return {{QStringLiteral("chatId"), chatId},
            {QStringLiteral("messageId"), messageId},
            {QStringLiteral("senderId"), senderId},
            {QStringLiteral("text"), text},
            {QStringLiteral("messageType"), messageType},
            {QStringLiteral("direction"), outgoing ? QStringLiteral("outgoing") : QStringLiteral("incoming")},
            {QStringLiteral("timestamp"), timestamp},
            {QStringLiteral("payload"), update}};
}

QJsonObject normalizedHistoryRow(const QJsonObject &row, const QString &myGuid)
{
    QJsonObject out = row;
    // Fills a field only when the row lacks it, searching the untouched row so that earlier fills
    // have no influence. A row with "id": 42 and no message_id gains message_id "42". An empty
    // text string is kept as it is, so that a caption or a nested text does not replace it.
    auto fill = [&](const QString &key, const QStringList &from) {
        if (!topLevelText(out, key).isEmpty() || (key == QLatin1String("text") && out.value(key).isString()))
            return;
        const QString v = findText(row, from);
        if (!v.isEmpty())
            out.insert(key, v);
    };
    fill(QStringLiteral("message_id"), {QStringLiteral("message_id"), QStringLiteral("id")});
    fill(QStringLiteral("author_object_guid"),
         {QStringLiteral("author_object_guid"), QStringLiteral("sender_id"), QStringLiteral("user_id")});
    fill(QStringLiteral("text"), {QStringLiteral("text"), QStringLiteral("caption")});
    fill(QStringLiteral("message_type"), {QStringLiteral("message_type"), QStringLiteral("type")});

    const QString author = topLevelText(out, QStringLiteral("author_object_guid"));
    QString direction = topLevelText(out, QStringLiteral("direction"));
    // A match with the own guid overrides any direction the row came with. Otherwise a given
    // direction stands, and a row without one counts as incoming.
    if (!myGuid.isEmpty() && author == myGuid)
        direction = QStringLiteral("outgoing");
    else if (direction.isEmpty())
        direction = QStringLiteral("incoming");
    out.insert(QStringLiteral("direction"), direction);
    return out;
}

QString historyCursor(const QJsonObject &answer)
{
    return findText(answer, {QStringLiteral("next_start_id"), QStringLiteral("nextStartId"), QStringLiteral("next_id"),
                             QStringLiteral("nextId"), QStringLiteral("start_id")})
        .trimmed();
}

QJsonObject historyResult(const QJsonObject &answer, const QString &myGuid)
{
    QJsonObject out = answer;
    QJsonArray rows;
    for (const QJsonValue &row : answer.value(QStringLiteral("messages")).toArray()) {
        // Entries that are not objects are dropped, so the result may have fewer rows than the
        // answer. A missing messages array gives an empty one.
        if (row.isObject())
            rows.append(normalizedHistoryRow(row.toObject(), myGuid));
    }
    const QString cursor = historyCursor(answer);
    out.insert(QStringLiteral("messages"), rows);
    out.insert(QStringLiteral("next_history_cursor"), cursor);
    // Replaces any has_more the service sent: without a cursor there is no next page to ask for.
    out.insert(QStringLiteral("has_more"), !cursor.isEmpty());
    return out;
}

} // namespace bridge
