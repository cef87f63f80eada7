#pragma once

#include "burstwrites.h"
#include "eventline.h"
#include "inboxstore.h"
#include "messagesearch.h"

#include <QJsonObject>
#include <QJsonValue>

// Live "message" events of a personal account and the echoes of its own sends.
class MessageStore : public InboxPart
{
public:
    MessageStore(InboxStore &store, BurstWrites &burst, MessageSearch &search)
        : InboxPart(store), m_burst(burst), m_search(search)
    {
    }

    // True when the event added a new message or settled an own pending send. line: the
    // event's own text as the bridge wrote it, stored as the raw JSON when it is what writing
    // the event again would give (empty: the event is written again).
    // *read, when given, takes what the event was read as, for the notice of a new message.
    struct Read
    {
        bool outgoing = false;
        QJsonValue payload;
    };
    bool storeMessageEvent(qint64 accountId, const QJsonObject &event, const QByteArray &line = {},
                           Read *read = nullptr);
    // The same for a line whose members the event reader has walked already.
    bool storeMessageEvent(qint64 accountId, const QJsonObject &event, const EventLine &line, Read *read = nullptr);

private:
    struct Event;
    // The steps of storeMessageEvent. False when the event names no usable message (logged).
    bool readEvent(qint64 accountId, const QJsonObject &event, const EventLine &line, Event &message);
    // True when the echo of an own send settled its pending row.
    bool settleOwnSend(qint64 accountId, const QJsonObject &event, const Event &message);
    // The rows added (0 for a message already stored), or -1 with the reason in *error.
    int insertMessage(qint64 accountId, const Event &message, const QString &receivedAt, qint64 *rowId, QString *error);
    void logInsertResult(qint64 accountId, const Event &message, int affected);
    // A message stored before without its media takes the media that this event describes.
    void enrichStoredMedia(qint64 accountId, const Event &message);

    BurstWrites &m_burst;
    MessageSearch &m_search;
};
