#include "messagestore.h"

#include "accountscontext.h"
#include "base/compactjson.h"
#include "base/jsonnumber.h"
#include "jsonsearch.h"

#include <QDebug>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>

// One live "message" event of a personal account: a new row (indexed, its conversation brought
// up to date, the campaign side told of an incoming one), or the settlement of the pending row
// of an own send that the service echoes back. A message already stored is not stored again.

namespace {

using JsonSearch::findString;

QString eventText(const QJsonObject &event, std::initializer_list<const char *> ownKeys, const QJsonValue &payload,
                  const QStringList &payloadKeys)
{
    for (const char *key : ownKeys) {
        const QJsonValue value = event.value(QLatin1String(key));
        if (!value.isString())
            continue;
        QString text = value.toString();
        if (std::any_of(text.cbegin(), text.cend(), [](QChar c) { return !c.isSpace(); }))
            return text;
    }
    return findString(payload, payloadKeys);
}

qint64 eventTime(const QJsonObject &event, const QJsonValue &payload)
{
    const QJsonValue own = event.value(QStringLiteral("timestamp"));
    qint64 time = 0;
    if (own.isDouble())
        time = JsonNumber::truncatedInteger(own.toDouble()).value_or(0);
    else if (own.isString())
        time = own.toString().trimmed().toLongLong();
    if (time < 1)
        time = JsonSearch::findInteger(payload, {QStringLiteral("time"), QStringLiteral("timestamp"),
                                                 QStringLiteral("sent_at"), QStringLiteral("date")});
    return time;
}

QString kindOf(const QJsonValue &value)
{
    if (value.isObject())
        return QStringLiteral("object");
    if (value.isArray())
        return QStringLiteral("array");
    if (value.isString())
        return QStringLiteral("string");
    return QStringLiteral("other");
}

QString bit(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// The keys of an object as the diagnostic lists them: in the object's order, joined by ",".
QString joinedKeys(const QJsonObject &object)
{
    QString out;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!out.isEmpty())
            out += QLatin1Char(',');
        out += it.key();
    }
    return out;
}

QByteArray joinedKeys(const QList<CompactJson::Member> &members)
{
    QByteArray out;
    for (const CompactJson::Member &member : members) {
        if (!out.isEmpty())
            out += ',';
        out += member.key;
    }
    return out;
}

// The event as the bridge wrote it, when that is the text writing it again would give: its
// members there, and the payload's members when the payload is an object.
struct LineText
{
    std::optional<QList<CompactJson::Member>> members;
    QByteArrayView payload; // the payload's text; empty without one
    std::optional<QList<CompactJson::Member>> payloadMembers;

    explicit LineText(const QByteArray &line)
    {
        if (line.isEmpty())
            return;
        members = CompactJson::members(line);
        if (!members)
            return;
        for (const CompactJson::Member &member : std::as_const(*members)) {
            if (member.key == "payload") {
                payload = member.value;
                if (payload.startsWith('{'))
                    payloadMembers = CompactJson::members(payload);
            }
        }
    }
};

} // namespace

bool MessageStore::storeMessageEvent(qint64 accountId, const QJsonObject &event, const QByteArray &line)
{
    const QSqlDatabase connection = db();
    if (accountId < 1 || !dbUsable()) {
        log(QStringLiteral("MESSAGE_STORE_DB_UNAVAILABLE"), accountId,
            QStringLiteral("accountId=%1 dbValid=%2 dbOpen=%3")
                .arg(accountId)
                .arg(bit(connection.isValid()), bit(connection.isOpen())));
        return false;
    }
    const QJsonValue payload = event.value(QStringLiteral("payload"));
    // The payload's names of each value, made once.
    static const QStringList chatKeys{QStringLiteral("object_guid"), QStringLiteral("objectGuid"),
                                      QStringLiteral("chat_id"),     QStringLiteral("chatId"),
                                      QStringLiteral("peer_id"),     QStringLiteral("peerId")};
    static const QStringList messageKeys{QStringLiteral("message_id"), QStringLiteral("messageId"),
                                         QStringLiteral("mid"), QStringLiteral("id")};
    static const QStringList senderKeys{QStringLiteral("author_object_guid"),
                                        QStringLiteral("authorObjectGuid"),
                                        QStringLiteral("sender_id"),
                                        QStringLiteral("senderId"),
                                        QStringLiteral("user_id"),
                                        QStringLiteral("userId"),
                                        QStringLiteral("from_id"),
                                        QStringLiteral("fromId")};
    static const QStringList senderNameKeys{QStringLiteral("author_title"), QStringLiteral("authorTitle"),
                                            QStringLiteral("sender_name"),  QStringLiteral("senderName"),
                                            QStringLiteral("name"),         QStringLiteral("title")};
    static const QStringList textKeys{QStringLiteral("text"), QStringLiteral("message"), QStringLiteral("body"),
                                      QStringLiteral("caption")};
    static const QStringList typeKeys{QStringLiteral("message_type"), QStringLiteral("messageType"),
                                      QStringLiteral("type"), QStringLiteral("object_type")};
    const QString chatId = eventText(event, {"chatId", "objectGuid"}, payload, chatKeys);
    const QString messageId = eventText(event, {"messageId"}, payload, messageKeys);
    const QString senderId = eventText(event, {"senderId"}, payload, senderKeys);
    const QString senderName = eventText(event, {"senderName"}, payload, senderNameKeys);
    const QString text = eventText(event, {"text"}, payload, textKeys);
    const QString type = eventText(event, {"messageType"}, payload, typeKeys);
    const qint64 time = eventTime(event, payload);
    const LineText written(line);
    // Keys are ASCII in the line's own text, so the lists are taken from there when they can be.
    const QString eventKeys = written.members ? QString::fromLatin1(joinedKeys(*written.members)) : joinedKeys(event);
    const QString payloadKeys = !payload.isObject()      ? QString()
                                : written.payloadMembers ? QString::fromLatin1(joinedKeys(*written.payloadMembers))
                                                         : joinedKeys(payload.toObject());
    log(QStringLiteral("MESSAGE_STORE_DIAGNOSTIC"), accountId,
        QStringLiteral("eventKeys=[%1] payloadType=%2 payloadKeys=[%3] chatEmpty=%4 messageEmpty=%5 textEmpty=%6")
            .arg(eventKeys, kindOf(payload), payloadKeys, bit(chatId.isEmpty()), bit(messageId.isEmpty()),
                 bit(text.isEmpty())));

    if (chatId.isEmpty() && messageId.isEmpty() && text.isEmpty()) {
        log(QStringLiteral("MESSAGE_STORE_EMPTY_FIELDS"), accountId,
            QStringLiteral("No usable chatId, messageId or text."));
        return false;
    }
    if (chatId.isEmpty()) {
        log(QStringLiteral("MESSAGE_NOT_STORED"), accountId,
            QStringLiteral("Message event has no conversation GUID; messageId=%1 sender=%2").arg(messageId, senderId));
        return false;
    }

    // The media and raw texts are the line's own where writing them again gives the same.
    QJsonObject mediaObject;
    QString mediaJson;
    const bool fileInline = event.contains(QStringLiteral("file_inline"));
    if (payload.isObject()) {
        mediaObject = payload.toObject();
        if (fileInline)
            mediaObject.insert(QStringLiteral("file_inline"), event.value(QStringLiteral("file_inline")));
        if (!mediaObject.isEmpty())
            mediaJson = written.payloadMembers && !fileInline
                            ? QString::fromUtf8(written.payload)
                            : QString::fromUtf8(QJsonDocument(mediaObject).toJson(QJsonDocument::Compact));
    } else if (payload.isArray()) {
        mediaJson = written.members
                        ? QString::fromUtf8(written.payload)
                        : QString::fromUtf8(QJsonDocument(payload.toArray()).toJson(QJsonDocument::Compact));
    }
    const bool outgoing = event.value(QStringLiteral("direction")).toString() == QLatin1String("outgoing");
    const QString direction = outgoing ? QStringLiteral("outgoing") : QStringLiteral("incoming");
    const QString storedType = type.isEmpty() ? QStringLiteral("unknown") : type;
    const QString rawJson = written.members ? QString::fromUtf8(line)
                                            : QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact));
    const qint64 nowSecs = now();
    const qint64 sentAt = time >= 1 ? time : nowSecs;

    // An echo that settles the operator's own send is the message's last word: the conversation
    // row takes its text and time, and the page is told, or the list kept showing the text
    // before it until the chat list was read again.
    const auto settledOwnSend = [&] {
        m_burst.recordLastMessage(accountId, chatId, text, sentAt, messageId, nowSecs);
        m_burst.announceMessage(accountId, chatId, false, senderId, messageId, text);
        return true;
    };

    if (outgoing && !messageId.isEmpty()) {
        const QString settle = QStringLiteral(
            "UPDATE personal_messages SET message_id=?, sender_id=?, sender_name=?, message_type=?, media_json=?, "
            "delivery_status='sent', raw_json=? ");
        const QVariantList values{messageId,  senderId,  senderName.isEmpty() ? QStringLiteral("شما") : senderName,
                                  storedType, mediaJson, rawJson};
        // The echo is the service's word that the send arrived: an outbox row kept "unknown"
        // because its answer broke off (or a restart came before it) is sent after all.
        const auto settleUncertainOutbox = [&](const QString &where, const QVariantList &key) {
            run(QStringLiteral("UPDATE personal_outbox SET status='sent', last_error='', updated_at=? "
                               "WHERE status='unknown' AND kind IN ('text','media') AND account_id=? AND ") +
                    where,
                QVariantList{nowSecs, accountId} + key);
        };
        const QString requestId = event.value(QStringLiteral("requestId")).toString().trimmed();
        if (!requestId.isEmpty() &&
            run(settle + QStringLiteral("WHERE account_id=? AND client_request_id=? AND direction='outgoing'"),
                values + QVariantList{accountId, requestId}) > 0) {
            settleUncertainOutbox(QStringLiteral("request_id=?"), {requestId});
            return settledOwnSend();
        }
        // The local row of this text, still waiting for its answer, or settled by an answer that
        // named no message id: the echo names it. Without the settled ones the echo that follows
        // such an answer would be a second copy of the message.
        QSqlQuery pending(db());
        if (exec(pending,
                 QStringLiteral("SELECT id FROM personal_messages WHERE account_id=? AND remote_chat_id=? "
                                "AND direction='outgoing' AND delivery_status IN ('pending','sent','unknown') "
                                "AND message_id='' AND text=? AND sent_at>=? LIMIT 2"),
                 {accountId, chatId, text, nowSecs - 300})) {
            QList<qint64> rows;
            while (pending.next())
                rows.append(pending.value(0).toLongLong());
            pending.finish();
            // Two pending copies of one text cannot be told apart; neither is settled.
            if (rows.size() == 1 && run(settle + QStringLiteral("WHERE id=? AND account_id=?"),
                                        values + QVariantList{rows.first(), accountId}) > 0) {
                settleUncertainOutbox(QStringLiteral("request_id<>'' AND request_id=(SELECT client_request_id "
                                                     "FROM personal_messages WHERE id=?)"),
                                      {rows.first()});
                return settledOwnSend();
            }
        }
    }

    QString error;
    qint64 rowId = 0;
    const QString receivedAt = nowIso();
    const int affected =
        run(QStringLiteral("INSERT INTO personal_messages(account_id, remote_chat_id, message_id, sender_id, "
                           "sender_name, text, message_type, media_json, direction, sent_at, received_at, raw_json, "
                           "is_read) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,0) ON CONFLICT DO NOTHING"),
            {accountId, chatId, messageId, senderId, senderName, text, storedType, mediaJson, direction, sentAt,
             receivedAt, rawJson},
            &error, &rowId);
    if (affected < 0) {
        log(QStringLiteral("MESSAGE_INSERT_SQL_ERROR"), accountId,
            QStringLiteral("chatId=%1 messageId=%2 direction=%3 error=%4")
                .arg(chatId, messageId, direction, error.left(300)));
        qWarning().noquote() << "[AccountManager] personal message insert failed:" << error;
        return false;
    }

    QString detail = QLatin1String("chatId=") + chatId + QLatin1String(" messageId=") + messageId +
                     QLatin1String(" direction=") + direction + QLatin1String(" type=") + type +
                     QLatin1String(" affected=") + QString::number(affected) + QLatin1String(" timestamp=") +
                     QString::number(time);
    if (affected < 1 && !messageId.isEmpty()) {
        QSqlQuery existing(db());
        if (exec(existing,
                 QStringLiteral("SELECT id, direction, message_type, sent_at FROM personal_messages "
                                "WHERE account_id=? AND remote_chat_id=? AND message_id=?"),
                 {accountId, chatId, messageId}) &&
            existing.next())
            detail += QStringLiteral(" existingId=%1 existingDirection=%2 existingType=%3 existingSentAt=%4")
                          .arg(existing.value(0).toLongLong())
                          .arg(existing.value(1).toString(), existing.value(2).toString())
                          .arg(existing.value(3).toLongLong());
        else
            detail += QStringLiteral(" existingRow=none");
    }
    log(QStringLiteral("MESSAGE_INSERT_RESULT"), accountId, detail);

    if (affected < 1) {
        const QString fileId =
            findString(mediaObject, {QStringLiteral("file_id"), QStringLiteral("fileId"), QStringLiteral("fileid"),
                                     QStringLiteral("document_id"), QStringLiteral("documentId")});
        if (messageId.isEmpty() || mediaJson.isEmpty() || fileId.isEmpty())
            return false;
        QString enrichError;
        const int changed = run(
            QStringLiteral(
                "UPDATE personal_messages SET "
                "media_json=CASE WHEN media_json='' OR media_json='{}' OR instr(media_json,'file_inline')=0 "
                "THEN ? ELSE media_json END, "
                "message_type=CASE WHEN message_type IN ('unknown','text') THEN ? ELSE message_type END "
                "WHERE account_id=? AND remote_chat_id=? AND message_id=? AND direction='incoming' AND is_deleted=0"),
            {mediaJson, storedType, accountId, chatId, messageId}, &enrichError);
        if (changed < 0)
            qWarning().noquote() << "[AccountManager] personal message media enrichment failed:" << enrichError;
        else if (changed > 0)
            log(QStringLiteral("MESSAGE_MEDIA_ENRICHED"), accountId,
                QStringLiteral("Existing message enriched with incoming media metadata."));
        return false;
    }

    m_search.indexMessage(rowId, accountId, chatId, text, senderName, true);
    m_burst.recordLastMessage(accountId, chatId, text, sentAt, messageId, nowSecs);
    if (!outgoing)
        m_burst.markIncoming(accountId, receivedAt);
    m_burst.announceMessage(accountId, chatId, !outgoing, senderId, messageId, text);
    return true;
}
