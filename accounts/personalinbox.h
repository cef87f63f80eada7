#pragma once

// - `PersonalInbox`, a part of `AccountManager` whose invokables it serves, one file per concern:
//   a face over parts on the shared `InboxStore` (`inboxstore.h`), each in its own file pair: chat
//   lists (`ChatListSync`), history pages (`HistorySync`), live messages and the echoes of own
//   sends (`MessageStore`), the full-text index and local searches (`MessageSearch`), the page's
//   queries (`InboxQueries`), read marks, drafts, chat actions and timed mutes
//   (`ConversationState`), the bridge's answers (`InboxEvents`) and the rows of a burst
//   (`BurstWrites`).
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

#include "burstwrites.h"
#include "chatlistsync.h"
#include "conversationstate.h"
#include "database/result.h"
#include "historysync.h"
#include "inboxevents.h"
#include "inboxqueries.h"
#include "inboxstore.h"
#include "messagesearch.h"
#include "messagestore.h"

// The local store of the personal accounts' chats, history and live messages, and what the
// inbox page reads of it. A part of the account registry, on its connection and its thread;
// the face forwards its invokables here, and this face forwards each call to the part of its
// concern. The outbox, the message actions, the media cache and the avatars build on this store
// through indexMessage/unindexMessage, rememberEditText, notify and the signals of the context.
class PersonalInbox
{
public:
    // The media cache and the avatars hold what the bridge's answers to the inbox fetched.
    PersonalInbox(AccountsContext &context, PersonalMediaCache &mediaCache, PersonalAvatars &avatars)
        : m_store(context, mediaCache, avatars)
    {
    }

    // ---- chat list ----
    // True when a sync runs or was started; false when nothing was started.
    bool requestPersonalChats(qint64 id, bool force) { return m_chatList.requestPersonalChats(id, force); }
    void markChatListSyncStarted(qint64 id) { m_chatList.markChatListSyncStarted(id); }
    // Ends the chat-list sync of an account and stores its outcome on the account's row.
    void finishChatListSync(qint64 accountId, bool success, const QString &error)
    {
        m_chatList.finishChatListSync(accountId, success, error);
    }
    // The conversation rows written in one transaction; a failure when it could not commit
    // (nothing of the answer stays).
    Result<int> storeChatList(qint64 accountId, const QJsonObject &result)
    {
        return m_chatList.storeChatList(accountId, result);
    }
    // Its two upserts (account, guid or chat id, then the fields in column order), a field left
    // empty or 0 keeping what the row holds.
    static constexpr const char *kUpsertChatListProfile = ChatListSync::kUpsertChatListProfile;
    static constexpr const char *kUpsertChatListConversation = ChatListSync::kUpsertChatListConversation;

    // ---- history ----
    bool requestPersonalHistory(qint64 id, const QString &chatId, int limit, const QString &maxId, bool force)
    {
        return m_history.requestPersonalHistory(id, chatId, limit, maxId, force);
    }
    // The rows newly inserted in one transaction; a failure when it could not commit.
    Result<int> storeHistoryPage(qint64 accountId, const QString &chatId, const QJsonValue &page)
    {
        return m_history.storeHistoryPage(accountId, chatId, page);
    }

    // ---- live messages ----
    // True when the event added a new message or settled an own pending send. line: the
    // event's own text as the bridge wrote it, stored as the raw JSON when it is what writing
    // the event again would give (empty: the event is written again).
    bool storeMessageEvent(qint64 accountId, const QJsonObject &event, const QByteArray &line = {})
    {
        return m_messageStore.storeMessageEvent(accountId, event, line);
    }

    // ---- bursts ----
    // While burst writes are held (the event reader's burst inside its write transaction),
    // the rows that every line of the burst writes again are written once, when the hold ends:
    // the account's bookkeeping and last incoming time in one update per account, and the
    // conversation in one upsert per chat that leaves the row as the upserts of every line
    // would. The change signals of the burst's messages wait with them and follow in their
    // order, so that a page that reads on a signal reads the rows written. Ending with keep
    // false (SQLite rolled the transaction back) forgets them: their lines are lost.
    void holdBurstWrites() { m_burst.holdBurstWrites(); }
    void endBurstWrites(bool keep) { m_burst.endBurstWrites(keep); }
    bool holdingBurstWrites() const { return m_burst.holdingBurstWrites(); }
    // The reader's bookkeeping of a line (its event name and time) on the account's row, held
    // for the end of the burst.
    void markBridgeEvent(qint64 accountId, const QString &event, const QString &at)
    {
        m_burst.markBridgeEvent(accountId, event, at);
    }

    // ---- search ----
    // The message's search row, replacing the one it had. freshRow: the message row was just
    // inserted, so there is nothing to replace unless an old search row kept its id.
    void indexMessage(qint64 rowId, qint64 accountId, const QString &chatId, const QString &text,
                      const QString &senderName, bool freshRow = false)
    {
        m_search.indexMessage(rowId, accountId, chatId, text, senderName, freshRow);
    }
    void unindexMessage(qint64 rowId) { m_search.unindexMessage(rowId); }
    bool searchChatMessages(qint64 id, const QString &chatId, const QString &query)
    {
        return m_search.searchChatMessages(id, chatId, query);
    }
    bool searchMessagesGlobal(qint64 id, const QString &query, int limit)
    {
        return m_search.searchMessagesGlobal(id, query, limit);
    }
    // The query as an FTS5 expression in which nothing typed acts as syntax: each word a
    // quoted phrase, all of them required. Empty for a blank query.
    static QString matchExpression(const QString &query) { return MessageSearch::matchExpression(query); }
    bool hasSearchIndex() const { return m_search.hasSearchIndex(); }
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
                m_inbox->m_search.setSchemaHeld(true);
        }
        ~SchemaHold() { release(); }
        SchemaHold(const SchemaHold &) = delete;
        SchemaHold &operator=(const SchemaHold &) = delete;
        void release()
        {
            if (!m_inbox)
                return;
            m_inbox->m_search.setSchemaHeld(false);
            m_inbox = nullptr;
        }

    private:
        PersonalInbox *m_inbox;
    };

    // ---- queries ----
    QJsonArray conversations(qint64 accountId, int limit, int offset) const
    {
        return m_queries.conversations(accountId, limit, offset);
    }
    QJsonArray messages(qint64 accountId, const QString &chatId, int limit, int offset)
    {
        return m_queries.messages(accountId, chatId, limit, offset);
    }
    QJsonArray messagesBefore(qint64 accountId, const QString &chatId, int limit, qint64 beforeSentAt,
                              qint64 beforeDbId)
    {
        return m_queries.messagesBefore(accountId, chatId, limit, beforeSentAt, beforeDbId);
    }
    QJsonObject conversationSyncInfo(qint64 accountId, const QString &chatId) const
    {
        return m_queries.conversationSyncInfo(accountId, chatId);
    }
    bool chatsNeedSync(qint64 id, int maxAgeSeconds) const { return m_queries.chatsNeedSync(id, maxAgeSeconds); }
    QJsonArray profiles(qint64 accountId) const { return m_queries.profiles(accountId); }
    bool profilesNeedSync(qint64 accountId) const { return m_queries.profilesNeedSync(accountId); }
    int unreadCount(qint64 accountId) const { return m_queries.unreadCount(accountId); }
    // The conversations of the account the operator hid; a failure when they could not be read,
    // so that a caller never takes "not known" for "none hidden".
    Result<QStringList> hiddenConversationIds(qint64 accountId) const
    {
        return m_queries.hiddenConversationIds(accountId);
    }
    // Why the newest read of conversations or messages failed; empty after one that worked, so
    // that an empty answer and a failed query can be told apart.
    QString lastReadError() const { return m_store.lastReadError; }

    // ---- conversation state ----
    bool markConversationRead(qint64 accountId, const QString &chatId)
    {
        return m_conversation.markConversationRead(accountId, chatId);
    }
    bool hideConversation(qint64 accountId, const QString &chatId)
    {
        return m_conversation.hideConversation(accountId, chatId);
    }
    bool saveDraft(qint64 accountId, const QString &chatId, const QString &draftText)
    {
        return m_conversation.saveDraft(accountId, chatId, draftText);
    }
    bool setChatAction(qint64 id, const QString &chatGuid, const QString &action)
    {
        return m_conversation.setChatAction(id, chatGuid, action);
    }
    bool setChatMuteUntil(qint64 id, const QString &chatGuid, qint64 muteUntil)
    {
        return m_conversation.setChatMuteUntil(id, chatGuid, muteUntil);
    }
    void setInboxActive(bool active) { m_conversation.setInboxActive(active); }
    bool inboxActive() const { return m_conversation.inboxActive(); }
    void retryPendingReads() { m_conversation.retryPendingReads(); }
    void muteExpiryTick() { m_conversation.muteExpiryTick(); }
    static bool isChatAction(const QString &action) { return ConversationState::isChatAction(action); }

    // ---- bridge answers ----
    // Applies the answers that change the store; called by the event reader after the
    // answer passed its request check and before it is passed on to the pages. line: the
    // event's own text and its members (see storeMessageEvent), or empty.
    void applyBridgeEvent(qint64 accountId, const QString &event, const QString &request, const QJsonObject &object,
                          const EventLine &line = {})
    {
        m_events.applyBridgeEvent(accountId, event, request, object, line);
    }
    // The new text of an edit, kept by its request id until the service confirms it: the
    // confirmation carries no text of its own.
    void rememberEditText(const QString &requestId, const QString &text) { m_events.rememberEditText(requestId, text); }

    void notify(qint64 accountId, const QString &scope, const QString &chatId) const
    {
        m_store.notify(accountId, scope, chatId);
    }
    // Drops the statements kept on the connection; before it is closed or replaced.
    void dropStatements() { m_store.statements.clear(); }

private:
    InboxStore m_store;
    BurstWrites m_burst{m_store};
    MessageSearch m_search{m_store};
    InboxQueries m_queries{m_store};
    ChatListSync m_chatList{m_store};
    ConversationState m_conversation{m_store, m_chatList};
    HistorySync m_history{m_store, m_queries, m_search};
    MessageStore m_messageStore{m_store, m_burst, m_search};
    InboxEvents m_events{m_store, m_chatList, m_history, m_messageStore, m_search};
};
