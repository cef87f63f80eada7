#pragma once

#include "inboxstore.h"

#include <QJsonArray>
#include <QString>

class QSqlQuery;

// The full-text index of the stored messages and the two local searches (in one conversation
// and across all).
class MessageSearch : public InboxPart
{
public:
    explicit MessageSearch(InboxStore &store) : InboxPart(store) {}

    // The message's search row, replacing the one it had. freshRow: the message row was just
    // inserted, so there is nothing to replace unless an old search row kept its id. textUtf8,
    // chatUtf8: the text's and the chat's UTF-8 where the caller has them (a null view: the
    // value is converted).
    void indexMessage(qint64 rowId, qint64 accountId, const QString &chatId, const QString &text,
                      const QString &senderName, bool freshRow = false, QByteArrayView textUtf8 = {},
                      QByteArrayView chatUtf8 = {});
    void unindexMessage(qint64 rowId);
    bool searchChatMessages(qint64 id, const QString &chatId, const QString &query);
    bool searchMessagesGlobal(qint64 id, const QString &query, int limit);
    // The query as an FTS5 expression in which nothing typed acts as syntax: each word a
    // quoted phrase, all of them required. Empty for a blank query.
    static QString matchExpression(const QString &query);
    bool hasSearchIndex() const;
    QJsonArray searchRows(QSqlQuery &query, bool global) const;

    // See PersonalInbox::SchemaHold.
    void setSchemaHeld(bool held)
    {
        m_schemaHeld = held;
        if (!held)
            m_searchIndexKnown = -1;
    }

private:
    bool m_schemaHeld = false;
    mutable int m_searchIndexKnown = -1; // while the schema is held: 1 there, 0 not, -1 not looked up
};
