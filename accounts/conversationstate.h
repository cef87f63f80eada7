/*
 * Applies the operator's changes to the conversation rows and sends read marks and chat actions to
 * the service. Read marks that could not be sent wait in a table for retryPendingReads;
 * muteExpiryTick lifts timed mutes through setChatMuteUntil.
 */
#pragma once

#include "chatlistsync.h"
#include "inboxstore.h"

#include <QString>

// Read marks, hidden conversations, drafts, chat actions, timed mutes and whether the inbox page
// is shown.
class ConversationState : public InboxPart
{
public:
    ConversationState(InboxStore &store, ChatListSync &chatList) : InboxPart(store), m_chatList(chatList) {}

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

private:
    bool m_inboxActive = false;
    // Asked for the selected account's chats when the inbox becomes active.
    ChatListSync &m_chatList;
};
