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
#include <charconv>
#include <optional>

// One live "message" event of a personal account: a new row (indexed, its conversation brought
// up to date, the campaign side told of an incoming one), or the settlement of the pending row
// of an own send that the service echoes back. A message already stored is not stored again.

namespace {

using JsonSearch::findString;

const char *kindOf(const QJsonValue &value)
{
    if (value.isObject())
        return "object";
    if (value.isArray())
        return "array";
    if (value.isString())
        return "string";
    return "other";
}

QString storedBit(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// The keys of an object as the diagnostic lists them, appended to out: in the object's order,
// joined by ",".
void appendKeys(BridgeLog::Detail &out, const QJsonObject &object)
{
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (it != object.constBegin())
            out << ",";
        out << it.key();
    }
}

// The same from the line's own text, where keys are ASCII.
void appendKeys(BridgeLog::Detail &out, const QList<CompactJson::Member> &members)
{
    for (qsizetype i = 0; i < members.size(); ++i) {
        if (i > 0)
            out << ",";
        out << members.at(i).key;
    }
}

// The first non-blank text under the event's own keys, else the payload's; *utf8 its UTF-8 as
// the line holds it, where it does (a null view otherwise: from the payload, or escaped).
QString eventText(const QJsonObject &event, const EventLine &written, std::initializer_list<const char *> ownKeys,
                  const QJsonValue &payload, const QStringList &payloadKeys, QByteArrayView *utf8)
{
    for (const char *key : ownKeys) {
        QString text;
        if (!written.ownString(event, key, &text, utf8))
            continue;
        if (std::any_of(text.cbegin(), text.cend(), [](QChar c) { return !c.isSpace(); }))
            return text;
    }
    *utf8 = {};
    return findString(payload, payloadKeys);
}

qint64 eventTime(const QJsonObject &event, const EventLine &written, const QJsonValue &payload)
{
    qint64 time = 0;
    if (const std::optional<qint64> own = written.ownInteger("timestamp")) {
        time = *own;
    } else if (!written.knowsMembers() || written.member("timestamp")) {
        const QJsonValue own = event.value(QStringLiteral("timestamp"));
        if (own.isDouble())
            time = JsonNumber::truncatedInteger(own.toDouble()).value_or(0);
        else if (own.isString())
            time = own.toString().trimmed().toLongLong();
    }
    if (time < 1)
        time = JsonSearch::findInteger(payload, {QStringLiteral("time"), QStringLiteral("timestamp"),
                                                 QStringLiteral("sent_at"), QStringLiteral("date")});
    return time;
}

// A text to bind: the line's own bytes where it has them, else the value's UTF-8.
void bindText(NativeStatement &statement, int index, QByteArrayView utf8, const QString &text)
{
    if (utf8.isNull())
        statement.bind(index, text);
    else
        statement.bind(index, utf8);
}

// A text of a detail: the line's own bytes where it has them, else the value's.
void appendText(BridgeLog::Detail &detail, QByteArrayView utf8, const QString &text)
{
    if (utf8.isNull())
        detail << text;
    else
        detail << utf8;
}

// The diagnostic line of an event: its keys and its payload's, the payload's kind, and which of
// the values the store needs are missing.
void writeDiagnostic(BridgeLog::Detail &detail, const QJsonObject &event, const QJsonValue &payload,
                     const EventLine &written, bool chatEmpty, bool messageEmpty, bool textEmpty)
{
    // Keys are ASCII in the line's own text, so the lists are taken from there when they can be.
    detail << "eventKeys=[";
    if (written.knowsMembers())
        appendKeys(detail, written.members());
    else
        appendKeys(detail, event);
    detail << "] payloadType=" << kindOf(payload) << " payloadKeys=[";
    if (payload.isObject() && written.payloadMembers())
        appendKeys(detail, *written.payloadMembers());
    else if (payload.isObject())
        appendKeys(detail, payload.toObject());
    detail << "] chatEmpty=" << (chatEmpty ? "1" : "0") << " messageEmpty=" << (messageEmpty ? "1" : "0")
           << " textEmpty=" << (textEmpty ? "1" : "0");
}

// The new message's row; a message already stored (the same account, chat and message id)
// changes nothing.
const char kInsertMessage[] =
    "INSERT INTO personal_messages(account_id, remote_chat_id, message_id, sender_id, sender_name, text, "
    "message_type, media_json, direction, sent_at, received_at, raw_json, is_read) "
    "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,0) ON CONFLICT DO NOTHING";

} // namespace

// One event as the store reads it: the values found under their several names, the media and
// raw texts (the line's own bytes where writing them again gives the same), and the times.
struct MessageStore::Event
{
    QString chatId, messageId, senderId, senderName, text, type;
    qint64 time = 0; // as found; 0 without one
    QJsonObject mediaObject;
    QByteArray mediaJson; // UTF-8
    QByteArray rawJson;   // UTF-8
    bool outgoing = false;
    // The texts' UTF-8 as the line holds them, where it does (null views otherwise); they point
    // into the line, which outlives the event's store.
    QByteArrayView chatUtf8, messageUtf8, senderUtf8, senderNameUtf8, textUtf8, typeUtf8;
    QString direction;
    QString storedType;
    QJsonValue payload;
    qint64 nowSecs = 0;
    qint64 sentAt = 0;
};

bool MessageStore::storeMessageEvent(qint64 accountId, const QJsonObject &event, const QByteArray &line, Read *read)
{
    return storeMessageEvent(accountId, event, EventLine(line), read);
}

bool MessageStore::storeMessageEvent(qint64 accountId, const QJsonObject &event, const EventLine &line, Read *read)
{
    const QSqlDatabase connection = db();
    if (accountId < 1 || !dbUsable()) {
        log(QStringLiteral("MESSAGE_STORE_DB_UNAVAILABLE"), accountId,
            QStringLiteral("accountId=%1 dbValid=%2 dbOpen=%3")
                .arg(accountId)
                .arg(storedBit(connection.isValid()), storedBit(connection.isOpen())));
        return false;
    }
    Event message;
    if (!readEvent(accountId, event, line, message))
        return false;
    if (read)
        *read = Read{message.outgoing, message.payload};
    if (message.outgoing && !message.messageId.isEmpty() && settleOwnSend(accountId, event, message))
        return true;

    QString error;
    qint64 rowId = 0;
    const QString receivedAt = nowIso();
    const int affected = insertMessage(accountId, message, receivedAt, &rowId, &error);
    if (affected < 0) {
        log(QStringLiteral("MESSAGE_INSERT_SQL_ERROR"), accountId,
            QStringLiteral("chatId=%1 messageId=%2 direction=%3 error=%4")
                .arg(message.chatId, message.messageId, message.direction, error.left(300)));
        qWarning().noquote() << "[AccountManager] personal message insert failed:" << error;
        return false;
    }
    logInsertResult(accountId, message, affected);
    if (affected < 1) {
        enrichStoredMedia(accountId, message);
        return false;
    }

    m_search.indexMessage(rowId, accountId, message.chatId, message.text, message.senderName, true, message.textUtf8,
                          message.chatUtf8);
    m_burst.recordLastMessage(accountId, message.chatId, message.text, message.sentAt, message.messageId,
                              message.nowSecs);
    if (!message.outgoing)
        m_burst.markIncoming(accountId, receivedAt);
    m_burst.announceMessage(accountId, message.chatId, !message.outgoing, message.senderId, message.messageId,
                            message.text);
    return true;
}

bool MessageStore::readEvent(qint64 accountId, const QJsonObject &event, const EventLine &written, Event &message)
{
    // Without a payload member the line needs no search of the object for one.
    const QJsonValue payload = written.knowsMembers() && written.payload().isNull()
                                   ? QJsonValue(QJsonValue::Undefined)
                                   : event.value(QStringLiteral("payload"));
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
    message.chatId = eventText(event, written, {"chatId", "objectGuid"}, payload, chatKeys, &message.chatUtf8);
    message.messageId = eventText(event, written, {"messageId"}, payload, messageKeys, &message.messageUtf8);
    message.senderId = eventText(event, written, {"senderId"}, payload, senderKeys, &message.senderUtf8);
    message.senderName = eventText(event, written, {"senderName"}, payload, senderNameKeys, &message.senderNameUtf8);
    message.text = eventText(event, written, {"text"}, payload, textKeys, &message.textUtf8);
    message.type = eventText(event, written, {"messageType"}, payload, typeKeys, &message.typeUtf8);
    message.time = eventTime(event, written, payload);
    BridgeLog::Detail diagnostic;
    writeDiagnostic(diagnostic, event, payload, written, message.chatId.isEmpty(), message.messageId.isEmpty(),
                    message.text.isEmpty());
    log("MESSAGE_STORE_DIAGNOSTIC", accountId, diagnostic);

    if (message.chatId.isEmpty() && message.messageId.isEmpty() && message.text.isEmpty()) {
        log(QStringLiteral("MESSAGE_STORE_EMPTY_FIELDS"), accountId,
            QStringLiteral("No usable chatId, messageId or text."));
        return false;
    }
    if (message.chatId.isEmpty()) {
        log(QStringLiteral("MESSAGE_NOT_STORED"), accountId,
            QStringLiteral("Message event has no conversation GUID; messageId=%1 sender=%2")
                .arg(message.messageId, message.senderId));
        return false;
    }

    // The media and raw texts are the line's own where writing them again gives the same.
    const bool fileInline = written.has(event, "file_inline");
    if (payload.isObject()) {
        message.mediaObject = payload.toObject();
        if (fileInline)
            message.mediaObject.insert(QStringLiteral("file_inline"), event.value(QStringLiteral("file_inline")));
        if (!message.mediaObject.isEmpty())
            message.mediaJson = written.payloadMembers() && !fileInline
                                    ? written.payload().toByteArray()
                                    : QJsonDocument(message.mediaObject).toJson(QJsonDocument::Compact);
    } else if (payload.isArray()) {
        message.mediaJson = written.knowsMembers() ? written.payload().toByteArray()
                                                   : QJsonDocument(payload.toArray()).toJson(QJsonDocument::Compact);
    }
    // "outgoing" has nothing to escape, so the line holds it as those bytes when it holds it.
    message.outgoing =
        written.knowsMembers()
            ? written.member("direction") && written.member("direction")->value == QByteArrayView("\"outgoing\"")
            : event.value(QStringLiteral("direction")).toString() == QLatin1String("outgoing");
    message.direction = message.outgoing ? QStringLiteral("outgoing") : QStringLiteral("incoming");
    message.storedType = message.type.isEmpty() ? QStringLiteral("unknown") : message.type;
    message.rawJson = written.knowsMembers() ? written.text() : QJsonDocument(event).toJson(QJsonDocument::Compact);
    message.nowSecs = now();
    message.sentAt = message.time >= 1 ? message.time : message.nowSecs;
    message.payload = payload;
    return true;
}

bool MessageStore::settleOwnSend(qint64 accountId, const QJsonObject &event, const Event &message)
{
    const QString &chatId = message.chatId;
    const qint64 nowSecs = message.nowSecs;
    // An echo that settles the operator's own send is the message's last word: the conversation
    // row takes its text and time, and the page is told, or the list kept showing the text
    // before it until the chat list was read again.
    const auto settled = [&] {
        m_burst.recordLastMessage(accountId, chatId, message.text, message.sentAt, message.messageId, nowSecs);
        m_burst.announceMessage(accountId, chatId, false, message.senderId, message.messageId, message.text);
        return true;
    };
    const QString settle = QStringLiteral(
        "UPDATE personal_messages SET message_id=?, sender_id=?, sender_name=?, message_type=?, media_json=?, "
        "delivery_status='sent', raw_json=? ");
    const QVariantList values{message.messageId,
                              message.senderId,
                              message.senderName.isEmpty() ? QStringLiteral("شما") : message.senderName,
                              message.storedType,
                              QString::fromUtf8(message.mediaJson),
                              QString::fromUtf8(message.rawJson)};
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
        return settled();
    }
    // The local row of this text, still waiting for its answer, or settled by an answer that
    // named no message id: the echo names it. Without the settled ones the echo that follows
    // such an answer would be a second copy of the message.
    QSqlQuery pending(db());
    if (!exec(pending,
              QStringLiteral("SELECT id FROM personal_messages WHERE account_id=? AND remote_chat_id=? "
                             "AND direction='outgoing' AND delivery_status IN ('pending','sent','unknown') "
                             "AND message_id='' AND text=? AND sent_at>=? LIMIT 2"),
              {accountId, chatId, message.text, nowSecs - 300}))
        return false;
    QList<qint64> rows;
    while (pending.next())
        rows.append(pending.value(0).toLongLong());
    pending.finish();
    // Two pending copies of one text cannot be told apart; neither is settled.
    if (rows.size() != 1 ||
        run(settle + QStringLiteral("WHERE id=? AND account_id=?"), values + QVariantList{rows.first(), accountId}) < 1)
        return false;
    settleUncertainOutbox(QStringLiteral("request_id<>'' AND request_id=(SELECT client_request_id "
                                         "FROM personal_messages WHERE id=?)"),
                          {rows.first()});
    return settled();
}

int MessageStore::insertMessage(qint64 accountId, const Event &message, const QString &receivedAt, qint64 *rowId,
                                QString *error)
{
    NativeStatement *insert = m_store.statements.statement(db(), kInsertMessage, error);
    if (!insert)
        return -1;
    insert->begin();
    insert->bind(1, accountId);
    bindText(*insert, 2, message.chatUtf8, message.chatId);
    bindText(*insert, 3, message.messageUtf8, message.messageId);
    bindText(*insert, 4, message.senderUtf8, message.senderId);
    bindText(*insert, 5, message.senderNameUtf8, message.senderName);
    bindText(*insert, 6, message.textUtf8, message.text);
    bindText(*insert, 7, message.type.isEmpty() ? QByteArrayView() : message.typeUtf8, message.storedType);
    insert->bind(8, QByteArrayView(message.mediaJson));
    insert->bind(9, message.outgoing ? QByteArrayView("outgoing") : QByteArrayView("incoming"));
    insert->bind(10, message.sentAt);
    insert->bind(11, receivedAt);
    insert->bind(12, QByteArrayView(message.rawJson));
    if (!insert->step()) {
        *error = insert->errorText();
        return -1;
    }
    *rowId = insert->changes() > 0 ? insert->lastInsertId() : 0;
    return insert->changes();
}

void MessageStore::logInsertResult(qint64 accountId, const Event &message, int affected)
{
    BridgeLog::Detail detail;
    detail << "chatId=";
    appendText(detail, message.chatUtf8, message.chatId);
    detail << " messageId=";
    appendText(detail, message.messageUtf8, message.messageId);
    detail << " direction=" << (message.outgoing ? "outgoing" : "incoming") << " type=";
    appendText(detail, message.typeUtf8, message.type);
    detail << " affected=" << affected << " timestamp=" << message.time;
    if (affected < 1 && !message.messageId.isEmpty()) {
        QSqlQuery existing(db());
        if (exec(existing,
                 QStringLiteral("SELECT id, direction, message_type, sent_at FROM personal_messages "
                                "WHERE account_id=? AND remote_chat_id=? AND message_id=?"),
                 {accountId, message.chatId, message.messageId}) &&
            existing.next())
            detail << " existingId=" << existing.value(0).toLongLong()
                   << " existingDirection=" << existing.value(1).toString()
                   << " existingType=" << existing.value(2).toString()
                   << " existingSentAt=" << existing.value(3).toLongLong();
        else
            detail << " existingRow=none";
    }
    log("MESSAGE_INSERT_RESULT", accountId, detail);
}

void MessageStore::enrichStoredMedia(qint64 accountId, const Event &message)
{
    const QString fileId =
        findString(message.mediaObject, {QStringLiteral("file_id"), QStringLiteral("fileId"), QStringLiteral("fileid"),
                                         QStringLiteral("document_id"), QStringLiteral("documentId")});
    if (message.messageId.isEmpty() || message.mediaJson.isEmpty() || fileId.isEmpty())
        return;
    QString enrichError;
    const int changed =
        run(QStringLiteral(
                "UPDATE personal_messages SET "
                "media_json=CASE WHEN media_json='' OR media_json='{}' OR instr(media_json,'file_inline')=0 "
                "THEN ? ELSE media_json END, "
                "message_type=CASE WHEN message_type IN ('unknown','text') THEN ? ELSE message_type END "
                "WHERE account_id=? AND remote_chat_id=? AND message_id=? AND direction='incoming' AND is_deleted=0"),
            {QString::fromUtf8(message.mediaJson), message.storedType, accountId, message.chatId, message.messageId},
            &enrichError);
    if (changed < 0)
        qWarning().noquote() << "[AccountManager] personal message media enrichment failed:" << enrichError;
    else if (changed > 0)
        log(QStringLiteral("MESSAGE_MEDIA_ENRICHED"), accountId,
            QStringLiteral("Existing message enriched with incoming media metadata."));
}
