#include "conversationstate.h"

#include "accountscontext.h"
#include "database/botsupport.h"
#include "personalsessions.h"

#include <QSqlQuery>
#include <QTimer>

// What the operator changes on a conversation: the read mark (locally at once, on the
// service through "mark_seen", kept for a resend while it cannot be written), hiding, the
// draft, the service's chat actions, timed mutes with their expiry, and whether the inbox
// page is shown.

namespace {

const QStringList kChatActions{QStringLiteral("Mute"),      QStringLiteral("Unmute"),    QStringLiteral("Archive"),
                               QStringLiteral("UnArchive"), QStringLiteral("Pin"),       QStringLiteral("Unpin"),
                               QStringLiteral("Typing"),    QStringLiteral("Uploading"), QStringLiteral("Recording")};

} // namespace

bool ConversationState::isChatAction(const QString &action)
{
    return kChatActions.contains(action);
}

bool ConversationState::markConversationRead(qint64 accountId, const QString &chatIdIn)
{
    const QString chatId = chatIdIn.trimmed();
    if (accountId < 1 || chatId.isEmpty())
        return false;
    const int changed = run(QStringLiteral("UPDATE personal_messages SET is_read=1 WHERE account_id=? "
                                           "AND remote_chat_id=? AND direction='incoming' AND is_read=0"),
                            {accountId, chatId});
    if (changed < 0)
        return false;
    const QString requestId = m_context.registerPendingRequest(accountId, QStringLiteral("mark_seen"), chatId);
    if (!m_context.sendBridgeCommand({{QStringLiteral("command"), QStringLiteral("mark_seen")},
                                      {QStringLiteral("accountId"), accountId},
                                      {QStringLiteral("chatId"), chatId},
                                      {QStringLiteral("requestId"), requestId}})) {
        m_context.forgetPendingRequest(requestId);
        const qint64 nowSecs = now();
        run(QStringLiteral(
                "INSERT INTO personal_pending_reads(account_id, chat_id, attempts, next_retry_at, updated_at) "
                "VALUES(?,?,0,?,?) ON CONFLICT(account_id, chat_id) DO UPDATE SET "
                "next_retry_at=excluded.next_retry_at, updated_at=excluded.updated_at"),
            {accountId, chatId, nowSecs + 10, nowSecs});
    }
    if (changed > 0) {
        notify(accountId, QStringLiteral("message_read"), chatId);
        m_context.scheduleDataChanged();
    }
    return true;
}

void ConversationState::retryPendingReads()
{
    if (!m_context.bridgeRunning() || !dbUsable())
        return;
    const qint64 nowSecs = now();
    struct Due
    {
        qint64 accountId;
        QString chatId;
        int attempts;
    };
    QList<Due> due;
    {
        QSqlQuery query(db());
        if (!exec(query,
                  QStringLiteral("SELECT account_id, chat_id, attempts FROM personal_pending_reads "
                                 "WHERE next_retry_at<=? ORDER BY next_retry_at ASC LIMIT 32"),
                  {nowSecs}))
            return;
        while (query.next())
            due.append({query.value(0).toLongLong(), query.value(1).toString(), query.value(2).toInt()});
    }
    if (due.isEmpty())
        return;
    // Each mark written to the bridge is followed by its row's next try: the tick takes the lock
    // first, without waiting, so that a worker's long write neither holds the window in between
    // nor leaves a row due at once, which would write the same mark again at the next tick.
    BotSql::ImmediateTransaction tick(db());
    if (!tick.beginWithoutWait())
        return;
    for (const Due &read : std::as_const(due)) {
        const QString chatId = read.chatId.trimmed();
        const QString requestId = m_context.registerPendingRequest(read.accountId, QStringLiteral("mark_seen"), chatId);
        const bool written = m_context.sendBridgeCommand({{QStringLiteral("command"), QStringLiteral("mark_seen")},
                                                          {QStringLiteral("accountId"), read.accountId},
                                                          {QStringLiteral("chatId"), chatId},
                                                          {QStringLiteral("requestId"), requestId}});
        if (!written)
            m_context.forgetPendingRequest(requestId);
        // Written but unconfirmed waits 10 s doubling up to 300 s; not written, 30 s.
        const qint64 wait = written ? qMin<qint64>(10LL << qMin(read.attempts, 5), 300) : 30;
        run(QStringLiteral("UPDATE personal_pending_reads SET attempts=?, next_retry_at=?, updated_at=? "
                           "WHERE account_id=? AND chat_id=?"),
            {read.attempts + 1, nowSecs + wait, nowSecs, read.accountId, read.chatId});
    }
    if (!tick.commit())
        log(QStringLiteral("PERSONAL_PENDING_READS_FAILED"), 0, tick.errorText());
}

bool ConversationState::hideConversation(qint64 accountId, const QString &chatIdIn)
{
    const QString chatId = chatIdIn.trimmed();
    if (accountId < 1 || chatId.isEmpty() || !dbUsable())
        return false;
    if (run(QStringLiteral(
                "UPDATE personal_conversations SET is_hidden=1, updated_at=? WHERE account_id=? AND chat_id=?"),
            {now(), accountId, chatId}) < 1)
        return false;
    notify(accountId, QStringLiteral("conversation_removed"), chatId);
    return true;
}

bool ConversationState::saveDraft(qint64 accountId, const QString &chatIdIn, const QString &draftText)
{
    const QString chatId = chatIdIn.trimmed();
    if (accountId < 1 || chatId.isEmpty())
        return false;
    return run(QStringLiteral("INSERT INTO personal_conversations(account_id, chat_id, draft_text, updated_at) "
                              "VALUES(?,?,?,?) ON CONFLICT(account_id, chat_id) DO UPDATE SET "
                              "draft_text=excluded.draft_text, updated_at=excluded.updated_at"),
               {accountId, chatId, draftText, now()}) >= 0;
}

bool ConversationState::setChatAction(qint64 id, const QString &chatGuid, const QString &actionIn)
{
    const QString action = actionIn.trimmed();
    const QString chatId = chatGuid.trimmed();
    if (id <= 0 || chatId.isEmpty() || !isChatAction(action))
        return false;
    const QString requestId = m_context.registerPendingRequest(id, QStringLiteral("chat_action"), chatId);
    if (m_context.sendBridgeCommand({{QStringLiteral("command"), QStringLiteral("chat_action")},
                                     {QStringLiteral("accountId"), id},
                                     {QStringLiteral("target"), chatId},
                                     {QStringLiteral("action"), action},
                                     {QStringLiteral("requestId"), requestId}}))
        return true;
    m_context.forgetPendingRequest(requestId);
    return false;
}

bool ConversationState::setChatMuteUntil(qint64 id, const QString &chatGuid, qint64 muteUntil)
{
    const QString chatId = chatGuid.trimmed();
    if (id < 1 || chatId.isEmpty())
        return false;
    const qint64 nowSecs = now();
    const bool mute = muteUntil > nowSecs;
    if (!setChatAction(id, chatId, mute ? QStringLiteral("Mute") : QStringLiteral("Unmute")))
        return false;
    if (run(QStringLiteral("UPDATE personal_conversations SET is_muted=?, mute_until=?, updated_at=? "
                           "WHERE account_id=? AND chat_id=?"),
            {mute ? 1 : 0, mute ? muteUntil : 0, nowSecs, id, chatId}) < 0)
        return false;
    notify(id, QStringLiteral("conversations"), chatId);
    m_context.scheduleDataChanged();
    return true;
}

void ConversationState::muteExpiryTick()
{
    if (!dbUsable())
        return;
    QList<QPair<qint64, QString>> expired;
    {
        QSqlQuery query(db());
        if (!exec(query,
                  QStringLiteral("SELECT account_id, chat_id FROM personal_conversations WHERE is_muted=1 "
                                 "AND mute_until>0 AND mute_until<=? LIMIT 64"),
                  {now()}))
            return;
        while (query.next())
            expired.append({query.value(0).toLongLong(), query.value(1).toString()});
    }
    if (expired.isEmpty())
        return;
    // A worker's long write holds the file: the expired mutes are lifted at the next tick
    // rather than hold the window for the lock. The tick takes the lock itself, without waiting,
    // before the first Unmute: a worker that began after a mere look would take it first, and the
    // row would then wait for it with the window stopped, or stay muted after the Unmute went out.
    BotSql::ImmediateTransaction tick(db());
    if (!tick.beginWithoutWait())
        return;
    for (const auto &[accountId, chatId] : std::as_const(expired)) {
        if (accountId > 0 && !chatId.trimmed().isEmpty())
            setChatMuteUntil(accountId, chatId, 0);
    }
    if (!tick.commit())
        log(QStringLiteral("PERSONAL_MUTE_EXPIRY_FAILED"), 0, tick.errorText());
}

void ConversationState::setInboxActive(bool active)
{
    if (active == m_inboxActive)
        return;
    m_inboxActive = active;
    emit m_context.inboxActivityChanged(active);
    log(QStringLiteral("PERSONAL_INBOX_ACTIVITY"), 0, QStringLiteral("active=%1").arg(active ? 1 : 0));
    const qint64 account = m_context.selectedPersonalAccountId();
    if (!active || account <= 0)
        return;
    QTimer::singleShot(0, &m_context, [this, account] {
        if (m_inboxActive && m_context.selectedPersonalAccountId() == account)
            m_chatList.requestPersonalChats(account, false);
    });
}
