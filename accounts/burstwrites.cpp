#include "burstwrites.h"

#include "accountscontext.h"

// The rows that every live message of a burst writes again, written once at the burst's end.
// Each line would set the account's last event, last incoming time and update time, and upsert
// its conversation; what is written at the end is what the last of those writes would have
// left, with the times the lines themselves took, so the stored rows are the same as line by
// line, at one statement per account and one per chat.

namespace {

// One upsert per message: the preview line and newest id follow a message unless it is older
// than the one the row shows (a late echo of the operator's own message); the times only grow.
const char kUpsertLastMessage[] =
    "INSERT INTO personal_conversations(account_id, chat_id, last_text, last_at, server_last_at, "
    "newest_message_id, updated_at, sync_state) VALUES(?,?,?,?,?,?,?,'fresh') "
    "ON CONFLICT(account_id, chat_id) DO UPDATE SET last_text=CASE WHEN excluded.last_at>=last_at "
    "THEN excluded.last_text ELSE last_text END, "
    "newest_message_id=CASE WHEN excluded.last_at>=last_at THEN excluded.newest_message_id "
    "ELSE newest_message_id END, "
    "last_at=MAX(last_at, excluded.last_at), server_last_at=MAX(server_last_at, excluded.server_last_at), "
    "updated_at=excluded.updated_at";

const char kUpdateBurstAccount[] = "UPDATE communication_accounts SET "
                                   "last_bridge_event=CASE WHEN ?1 THEN ?2 ELSE last_bridge_event END, "
                                   "last_incoming_at=CASE WHEN ?3 THEN ?4 ELSE last_incoming_at END, updated_at=?5 "
                                   "WHERE id=?6 AND provider_type='rubika_user_account'";

} // namespace

void BurstWrites::upsertLastMessage(qint64 accountId, const QString &chatId, const QString &text, qint64 sentAt,
                                    const QString &messageId, qint64 updatedAt)
{
    // A failure is not the message's concern: its row is stored all the same.
    NativeStatement *upsert = m_store.statements.statement(db(), kUpsertLastMessage);
    if (!upsert)
        return;
    upsert->begin();
    upsert->bind(1, accountId);
    upsert->bind(2, chatId);
    upsert->bind(3, text);
    upsert->bind(4, sentAt);
    upsert->bind(5, sentAt);
    upsert->bind(6, messageId);
    upsert->bind(7, updatedAt);
    upsert->step();
}

void BurstWrites::holdBurstWrites()
{
    m_burst = Held();
    m_burst.held = true;
}

BurstWrites::BurstAccount &BurstWrites::burstAccount(qint64 accountId)
{
    for (BurstAccount &account : m_burst.accounts) {
        if (account.accountId == accountId)
            return account;
    }
    m_burst.accounts.append(BurstAccount());
    m_burst.accounts.last().accountId = accountId;
    return m_burst.accounts.last();
}

void BurstWrites::markBridgeEvent(qint64 accountId, const QString &event, const QString &at)
{
    BurstAccount &account = burstAccount(accountId);
    account.hasEvent = true;
    account.event = event;
    account.updatedAt = at;
}

void BurstWrites::markIncoming(qint64 accountId, const QString &at)
{
    if (!m_burst.held) {
        run(QStringLiteral("UPDATE communication_accounts SET last_incoming_at=?, updated_at=? WHERE id=? "
                           "AND provider_type='rubika_user_account'"),
            {at, at, accountId});
        return;
    }
    BurstAccount &account = burstAccount(accountId);
    account.hasIncoming = true;
    account.incomingAt = at;
    account.updatedAt = at;
}

void BurstWrites::recordLastMessage(qint64 accountId, const QString &chatId, const QString &text, qint64 sentAt,
                                    const QString &messageId, qint64 updatedAt)
{
    if (!m_burst.held) {
        upsertLastMessage(accountId, chatId, text, sentAt, messageId, updatedAt);
        return;
    }
    const QPair<qint64, QString> key(accountId, chatId);
    const auto found = m_burst.conversationAt.constFind(key);
    if (found == m_burst.conversationAt.constEnd()) {
        m_burst.conversationAt.insert(key, m_burst.conversations.size());
        m_burst.conversations.append(BurstConversation{accountId, chatId, text, sentAt, messageId, updatedAt});
        return;
    }
    // Upserts one after the other leave the text of the last message at the latest time seen
    // (an older one changes nothing but the update time), as one upsert of that message with
    // the latest time does.
    BurstConversation &row = m_burst.conversations[*found];
    if (sentAt >= row.lastAt) {
        row.lastAt = sentAt;
        row.text = text;
        row.messageId = messageId;
    }
    row.updatedAt = updatedAt;
}

void BurstWrites::announceMessage(qint64 accountId, const QString &chatId, bool incoming, const QString &senderId,
                                  const QString &messageId, const QString &text)
{
    if (m_burst.held) {
        m_burst.announcements.append(BurstAnnouncement{accountId, chatId, incoming, senderId, messageId, text});
        return;
    }
    notify(accountId, QStringLiteral("message"), chatId);
    if (incoming)
        emit m_context.personalIncomingMessageStored(accountId, chatId, senderId, messageId, text);
}

void BurstWrites::endBurstWrites(bool keep)
{
    if (!m_burst.held)
        return;
    Held burst = std::move(m_burst);
    m_burst = Held();
    if (!keep)
        return;
    // As line by line, failures of these writes are not the messages' concern.
    for (const BurstConversation &row : std::as_const(burst.conversations))
        upsertLastMessage(row.accountId, row.chatId, row.text, row.lastAt, row.messageId, row.updatedAt);
    NativeStatement *update =
        burst.accounts.isEmpty() ? nullptr : m_store.statements.statement(db(), kUpdateBurstAccount);
    for (const BurstAccount &account : std::as_const(burst.accounts)) {
        if (!update)
            break;
        update->begin();
        update->bind(1, qint64(account.hasEvent));
        update->bind(2, account.event);
        update->bind(3, qint64(account.hasIncoming));
        update->bind(4, account.incomingAt);
        update->bind(5, account.updatedAt);
        update->bind(6, account.accountId);
        update->step();
    }
    for (const BurstAnnouncement &message : std::as_const(burst.announcements)) {
        notify(message.accountId, QStringLiteral("message"), message.chatId);
        if (message.incoming)
            emit m_context.personalIncomingMessageStored(message.accountId, message.chatId, message.senderId,
                                                         message.messageId, message.text);
    }
}
