#pragma once

#include "chatlistsync.h"
#include "historysync.h"
#include "inboxstore.h"
#include "messagesearch.h"
#include "messagestore.h"

#include <QHash>
#include <QJsonObject>
#include <QString>

// The bridge's answers that change the store, applied before they reach the pages.
class InboxEvents : public InboxPart
{
public:
    InboxEvents(InboxStore &store, ChatListSync &chatList, HistorySync &history, MessageStore &messages,
                MessageSearch &search)
        : InboxPart(store), m_chatList(chatList), m_history(history), m_messages(messages), m_search(search)
    {
    }

    // Applies the answers that change the store; called by the event reader after the
    // answer passed its request check and before it is passed on to the pages. line: the
    // event's own text and its members (see storeMessageEvent), or empty.
    void applyBridgeEvent(qint64 accountId, const QString &event, const QString &request, const QJsonObject &object,
                          const EventLine &line = {});
    // The new text of an edit, kept by its request id until the service confirms it: the
    // confirmation carries no text of its own.
    void rememberEditText(const QString &requestId, const QString &text);
    void applyReaction(qint64 accountId, const QString &event, const QJsonObject &object);
    void applyMessageAction(qint64 accountId, const QJsonObject &object);
    void applyChatActionResult(qint64 accountId, const QJsonObject &object);
    void applyMediaResult(qint64 accountId, const QString &event, const QJsonObject &object);
    void applyAvatarResult(qint64 accountId, const QJsonObject &object);
    void applyMessageEvent(qint64 accountId, const QJsonObject &object, const EventLine &line);

private:
    struct EditText
    {
        QString text;
        qint64 keptAt = 0;
    };
    QHash<QString, EditText> m_editTexts;
    ChatListSync &m_chatList;
    HistorySync &m_history;
    MessageStore &m_messages;
    MessageSearch &m_search;
};
