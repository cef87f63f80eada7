#pragma once

// - `PersonalInbox`, a part of `AccountManager` whose invokables it serves, one file per concern:
//   chat lists (`chatlistsync.cpp`), history pages (`historysync.cpp`), live messages and the
//   echoes of own sends (`messagestore.cpp`), the full-text index and local searches
//   (`messagesearch.cpp`), the page's queries (`inboxqueries.cpp`), read marks, drafts, chat
//   actions and timed mutes (`conversationstate.cpp`) and the bridge's answers (`inboxevents.cpp`).
//   The outbox, message actions, media cache and avatars build on it through
//   `indexMessage`/`unindexMessage`, `notify`, `rememberEditText` (the bridge confirms an edit
//   without its text), each given the inbox in its constructor, and the signals of the
//   `AccountsContext` they share.
// - A chat list or history page whose transaction cannot commit leaves its sync in "error" and is
//   fetched again after the back-off; it never reads as fresh or complete.
// - Text is indexed and searched in one folded form (`PersianText::searchForm`: Arabic yeh and kaf
//   as Persian, marks, tatweel and the non-joiner dropped, Persian and Arabic-Indic digits as
//   ASCII); each word of a query is a quoted FTS5 phrase, so nothing typed acts as syntax. A NUL in
//   a query separates words like a blank (no stored text holds one). Without FTS5 the plain match
//   compares folded texts through an SQL function on the same connection.
// - `bench_inboxstore [--chats]` prints `storeChatList` for 2,000 chats and users beside raw
//   upserts, and the local search over 1,000,000 messages (median and p95, in one conversation and
//   across all) beside raw FTS5 with the same join, then the plain match without the index.

#include "database/result.h"
#include "sqlstatement.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>

class AccountsContext;
class PersonalAvatars;
class PersonalMediaCache;
class QSqlQuery;

// The local store of the personal accounts' chats, history and live messages, and what the
// inbox page reads of it. A part of the account registry, on its connection and its thread;
// the face forwards its invokables here. One concern per file:
//   chatlistsync.cpp       the chat list: request, store, completion
//   historysync.cpp        history pages: request, store, completion
//   messagestore.cpp       live "message" events, echoes of own sends
//   messagesearch.cpp      the full-text index and the two local searches
//   inboxqueries.cpp       conversations, message pages, sync information, profiles, unread
//   conversationstate.cpp  read marks, hiding, drafts, chat actions, timed mutes, inbox activity
//   inboxevents.cpp        the bridge answers applied to the store
//   burstwrites.cpp        the account and conversation rows of a burst, written once
// The outbox, the message actions, the media cache and the avatars build on this store
// through indexMessage/unindexMessage, rememberEditText, notify and the signals of the context.
class PersonalInbox
{
public:
    // The media cache and the avatars hold what the bridge's answers to the inbox fetched.
    PersonalInbox(AccountsContext &context, PersonalMediaCache &mediaCache, PersonalAvatars &avatars);

    // ---- chat list ----
    // True when a sync runs or was started; false when nothing was started.
    bool requestPersonalChats(qint64 id, bool force);
    void markChatListSyncStarted(qint64 id);
    // Ends the chat-list sync of an account and stores its outcome on the account's row.
    void finishChatListSync(qint64 accountId, bool success, const QString &error);
    // The conversation rows written in one transaction; a failure when it could not commit
    // (nothing of the answer stays).
    Result<int> storeChatList(qint64 accountId, const QJsonObject &result);
    // Its two upserts (account, guid or chat id, then the fields in column order), a field left
    // empty or 0 keeping what the row holds.
    static const char kUpsertChatListProfile[];
    static const char kUpsertChatListConversation[];

    // ---- history ----
    bool requestPersonalHistory(qint64 id, const QString &chatId, int limit, const QString &maxId, bool force);
    // The rows newly inserted in one transaction; a failure when it could not commit.
    Result<int> storeHistoryPage(qint64 accountId, const QString &chatId, const QJsonValue &page);

    // ---- live messages ----
    // True when the event added a new message or settled an own pending send. line: the
    // event's own text as the bridge wrote it, stored as the raw JSON when it is what writing
    // the event again would give (empty: the event is written again).
    bool storeMessageEvent(qint64 accountId, const QJsonObject &event, const QByteArray &line = {});

    // ---- bursts ----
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

    // ---- search ----
    // The message's search row, replacing the one it had. freshRow: the message row was just
    // inserted, so there is nothing to replace unless an old search row kept its id.
    void indexMessage(qint64 rowId, qint64 accountId, const QString &chatId, const QString &text,
                      const QString &senderName, bool freshRow = false);
    void unindexMessage(qint64 rowId);
    bool searchChatMessages(qint64 id, const QString &chatId, const QString &query);
    bool searchMessagesGlobal(qint64 id, const QString &query, int limit);
    // The query as an FTS5 expression in which nothing typed acts as syntax: each word a
    // quoted phrase, all of them required. Empty for a blank query.
    static QString matchExpression(const QString &query);
    bool hasSearchIndex() const;
    // While one is held with active set, the schema is taken as fixed: whether the search
    // index exists is looked up once, not for every message. The event reader holds one for
    // a burst inside its write transaction, during which no other connection can change the
    // schema and no event line changes it.
    class SchemaHold
    {
    public:
        SchemaHold(PersonalInbox &inbox, bool active) : m_inbox(active ? &inbox : nullptr)
        {
            if (m_inbox)
                m_inbox->m_schemaHeld = true;
        }
        ~SchemaHold() { release(); }
        SchemaHold(const SchemaHold &) = delete;
        SchemaHold &operator=(const SchemaHold &) = delete;
        void release()
        {
            if (!m_inbox)
                return;
            m_inbox->m_schemaHeld = false;
            m_inbox->m_searchIndexKnown = -1;
            m_inbox = nullptr;
        }

    private:
        PersonalInbox *m_inbox;
    };

    // ---- queries ----
    QJsonArray conversations(qint64 accountId, int limit, int offset) const;
    QJsonArray messages(qint64 accountId, const QString &chatId, int limit, int offset);
    QJsonArray messagesBefore(qint64 accountId, const QString &chatId, int limit, qint64 beforeSentAt,
                              qint64 beforeDbId);
    QJsonObject conversationSyncInfo(qint64 accountId, const QString &chatId) const;
    bool chatsNeedSync(qint64 id, int maxAgeSeconds) const;
    QJsonArray profiles(qint64 accountId) const;
    bool profilesNeedSync(qint64 accountId) const;
    int unreadCount(qint64 accountId) const;
    // The conversations of the account the operator hid; a failure when they could not be read,
    // so that a caller never takes "not known" for "none hidden".
    Result<QStringList> hiddenConversationIds(qint64 accountId) const;
    // Why the newest read of conversations or messages failed; empty after one that worked, so
    // that an empty answer and a failed query can be told apart.
    QString lastReadError() const { return m_lastReadError; }

    // ---- conversation state ----
    bool markConversationRead(qint64 accountId, const QString &chatId);
    bool hideConversation(qint64 accountId, const QString &chatId);
    bool saveDraft(qint64 accountId, const QString &chatId, const QString &draftText);
    bool setChatAction(qint64 id, const QString &chatGuid, const QString &action);
    bool setChatMuteUntil(qint64 id, const QString &chatGuid, qint64 muteUntil);
    void setInboxActive(bool active);
    bool inboxActive() const { return m_inboxActive; }
    void retryPendingReads();
    void muteExpiryTick();
    static bool isChatAction(const QString &action);

    // ---- bridge answers ----
    // Applies the answers that change the store; called by the event reader after the
    // answer passed its request check and before it is passed on to the pages. line: the
    // event's own text (see storeMessageEvent), or empty.
    void applyBridgeEvent(qint64 accountId, const QString &event, const QString &request, const QJsonObject &object,
                          const QByteArray &line = {});
    // The new text of an edit, kept by its request id until the service confirms it: the
    // confirmation carries no text of its own.
    void rememberEditText(const QString &requestId, const QString &text);

    void notify(qint64 accountId, const QString &scope, const QString &chatId) const;
    // Drops the statements kept on the connection; before it is closed or replaced.
    void dropStatements() { m_statements.clear(); }

private:
    QSqlDatabase db() const;
    bool dbUsable() const;
    qint64 now() const;
    QString nowIso() const;
    void log(const QString &tag, qint64 accountId, const QString &detail) const;
    // Prepares, binds (null texts as empty) and runs; false with the reason in *error.
    bool exec(QSqlQuery &query, const QString &sql, const QVariantList &values, QString *error = nullptr) const;
    // A write on a statement prepared once per connection (the texts are this part's own, so
    // their number stays small); the changed rows, or -1 with the reason in *error.
    int run(const QString &sql, const QVariantList &values, QString *error = nullptr, qint64 *insertId = nullptr) const;

    void applyChatsResult(qint64 accountId, const QJsonObject &object);
    void applyHistoryResult(qint64 accountId, const QJsonObject &object);
    void applyHistoryError(qint64 accountId, const QJsonObject &object);
    void applyReaction(qint64 accountId, const QString &event, const QJsonObject &object);
    void applyMessageAction(qint64 accountId, const QJsonObject &object);
    void applyChatActionResult(qint64 accountId, const QJsonObject &object);
    void applyMediaResult(qint64 accountId, const QString &event, const QJsonObject &object);
    void applyAvatarResult(qint64 accountId, const QJsonObject &object);
    void applyMessageEvent(qint64 accountId, const QJsonObject &object, const QByteArray &line);

    QJsonObject messageRow(QSqlQuery &query, qint64 accountId, const QHash<QString, QJsonArray> &reactions,
                           bool withFileIdLower) const;
    // Puts each row's media descriptor with its cached paths into the row.
    void attachMedia(qint64 accountId, QList<QJsonObject> &rows, const QStringList &media, bool withFileIdLower);
    QHash<QString, QJsonArray> reactionsOf(qint64 accountId, const QString &chatId, bool ordered) const;
    QJsonArray searchRows(QSqlQuery &query, bool global) const;

    // The statement of one conversation's preview line and times after a message; held while
    // burst writes are held.
    void recordLastMessage(qint64 accountId, const QString &chatId, const QString &text, qint64 sentAt,
                           const QString &messageId, qint64 updatedAt);
    void markIncoming(qint64 accountId, const QString &at);
    // Signals of a stored message, held while burst writes are held.
    void announceMessage(qint64 accountId, const QString &chatId, bool incoming, const QString &senderId,
                         const QString &messageId, const QString &text);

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
    struct BurstWrites
    {
        bool held = false;
        QList<BurstAccount> accounts;
        QList<BurstConversation> conversations; // in the order the chats were first met
        QHash<QPair<qint64, QString>, qsizetype> conversationAt;
        QList<BurstAnnouncement> announcements;
    };
    BurstAccount &burstAccount(qint64 accountId);

    struct EditText
    {
        QString text;
        qint64 keptAt = 0;
    };

    // Remembers the outcome of one list read for lastReadError().
    void noteRead(const QString &error) const { m_lastReadError = error; }

    AccountsContext &m_context;
    PersonalMediaCache &m_mediaCache;
    PersonalAvatars &m_avatars;
    bool m_inboxActive = false;
    bool m_schemaHeld = false;
    mutable int m_searchIndexKnown = -1; // while the schema is held: 1 there, 0 not, -1 not looked up
    mutable QString m_lastReadError;
    mutable StatementCache m_statements;
    QHash<QString, EditText> m_editTexts;
    BurstWrites m_burst;
};
