#pragma once

#include "inboxstore.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

// The account and conversation rows of a burst of event lines, written once when the burst ends,
// and the change signals of its messages, which follow them in their order.
class BurstWrites : public InboxPart
{
public:
    explicit BurstWrites(InboxStore &store) : InboxPart(store) {}

    // While burst writes are held (the event reader's burst inside its write transaction),
    // the rows that every line of the burst writes again are written once, when the hold ends:
    // the account's bookkeeping and last incoming time in one update per account, and the
    // conversation in one upsert per chat that leaves the row as the upserts of every line
    // would. The change signals of the burst's messages wait with them and follow in their
    // order, so that a page that reads on a signal reads the rows written. Ending with keep
    // false (SQLite rolled the transaction back) forgets them: their lines are lost.
    void holdBurstWrites();
    void endBurstWrites(bool keep);
    bool holdingBurstWrites() const { return m_burst.held; }
    // The reader's bookkeeping of a line (its event name and time) on the account's row, held
    // for the end of the burst.
    void markBridgeEvent(qint64 accountId, const QString &event, const QString &at);
    // The statement of one conversation's preview line and times after a message; held while
    // burst writes are held.
    void recordLastMessage(qint64 accountId, const QString &chatId, const QString &text, qint64 sentAt,
                           const QString &messageId, qint64 updatedAt);
    void markIncoming(qint64 accountId, const QString &at);
    // Signals of a stored message, held while burst writes are held.
    void announceMessage(qint64 accountId, const QString &chatId, bool incoming, const QString &senderId,
                         const QString &messageId, const QString &text);

private:
    struct BurstAccount
    {
        qint64 accountId = 0;
        bool hasEvent = false; // a line's bookkeeping waits: its event name
        QString event;
        bool hasIncoming = false; // an incoming message's time waits
        QString incomingAt;
        QString updatedAt; // the time of the last write to the row
    };
    struct BurstConversation
    {
        qint64 accountId = 0;
        QString chatId;
        QString text;      // of the newest message (the last of those with the latest time)
        qint64 lastAt = 0; // the latest sent time
        QString messageId; // of that message
        qint64 updatedAt = 0;
    };
    struct BurstAnnouncement
    {
        qint64 accountId = 0;
        QString chatId;
        bool incoming = false;
        QString senderId, messageId, text;
    };
    struct Held
    {
        bool held = false;
        QList<BurstAccount> accounts;
        QList<BurstConversation> conversations; // in the order the chats were first met
        QHash<QPair<qint64, QString>, qsizetype> conversationAt;
        QList<BurstAnnouncement> announcements;
    };
    BurstAccount &burstAccount(qint64 accountId);
    // The one statement of a conversation's preview line and times.
    void upsertLastMessage(qint64 accountId, const QString &chatId, const QString &text, qint64 sentAt,
                           const QString &messageId, qint64 updatedAt);

    Held m_burst;
};
