#pragma once

#include "database/result.h"
#include "inboxstore.h"

#include <QJsonObject>
#include <QString>

// The chat list of a personal account: its request, the answer stored in one transaction, and
// the sync's completion on the account's row.
class ChatListSync : public InboxPart
{
public:
    explicit ChatListSync(InboxStore &store) : InboxPart(store) {}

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
    void applyChatsResult(qint64 accountId, const QJsonObject &object);
};
