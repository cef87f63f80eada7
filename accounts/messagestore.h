#pragma once

#include "burstwrites.h"
#include "inboxstore.h"
#include "messagesearch.h"

#include <QJsonObject>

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
    bool storeMessageEvent(qint64 accountId, const QJsonObject &event, const QByteArray &line = {});

private:
    BurstWrites &m_burst;
    MessageSearch &m_search;
};
