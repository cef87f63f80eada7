/*
 * Turns an action on an existing message into one JSON command for the bridge: the arguments are
 * trimmed and checked, `base` fills the common fields, the method adds its own, and the result
 * says whether the command was written. `react` and `act` also register a pending request before
 * they send and must forget it when the write fails, or it would wait for an answer that cannot
 * come. Both touch the store after a successful write: `react` changes the reaction row, and `act`
 * leaves an edit's text with the inbox under the request id.
 */
#include "personalmessageactions.h"

#include "accountscontext.h"
#include "base/clock.h"
#include "personalinbox.h"
#include "sqlstatement.h"

#include <QJsonObject>

namespace {

// Tests the trimmed ids, so an id of spaces is refused like an empty one. `base` trims again,
// which makes the values sent the same ones that were checked here.
bool validTarget(qint64 id, const QString &chatId, const QString &messageId)
{
    return id >= 1 && !chatId.trimmed().isEmpty() && !messageId.trimmed().isEmpty();
}

QJsonObject base(const char *command, qint64 id, const QString &chatId, const QString &messageId)
{
    return {{QStringLiteral("command"), QLatin1String(command)},
            {QStringLiteral("accountId"), id},
            {QStringLiteral("chatId"), chatId.trimmed()},
            {QStringLiteral("messageId"), messageId.trimmed()}};
}

} // namespace

bool PersonalMessageActions::forward(qint64 id, const QString &fromChatId, const QString &messageId,
                                     const QString &toChatIdIn, bool hideAuthor, bool isMute)
{
    // Trimmed before the comparison below, so that "12 " and "12" count as the same chat and a
    // forward into its own chat is refused.
    const QString toChatId = toChatIdIn.trimmed();
    if (!validTarget(id, fromChatId, messageId) || toChatId.isEmpty() || toChatId == fromChatId.trimmed())
        return false;
    QJsonObject command = base("forward_message", id, fromChatId, messageId);
    command.insert(QStringLiteral("targetChatId"), toChatId);
    command.insert(QStringLiteral("hideAuthor"), hideAuthor);
    command.insert(QStringLiteral("isMute"), isMute);
    return m_context.sendBridgeCommand(command);
}

bool PersonalMessageActions::react(qint64 id, const QString &chatIdIn, const QString &messageIdIn,
                                   const QString &reactionIdIn, bool remove)
{
    const QString chatId = chatIdIn.trimmed();
    const QString messageId = messageIdIn.trimmed();
    const QString reactionId = reactionIdIn.trimmed();
    if (!validTarget(id, chatId, messageId) || reactionId.isEmpty())
        return false;
    // The id must exist before the command is built, since the answer is matched by the
    // `requestId` it carries. From here on a failing path has to forget it.
    const QString requestId = m_context.registerPendingRequest(id, QStringLiteral("message_reaction"), chatId);
    QJsonObject command = base("message_reaction", id, chatId, messageId);
    command.insert(QStringLiteral("reactionId"), reactionId);
    command.insert(QStringLiteral("remove"), remove);
    command.insert(QStringLiteral("requestId"), requestId);
    // The command goes first and the row changes after it: when the bridge takes nothing, the
    // stored reactions stay as they were and there is nothing to undo.
    if (!m_context.sendBridgeCommand(command)) {
        m_context.forgetPendingRequest(requestId);
        return false;
    }
    // Shown at once; the answer confirms, corrects or undoes it.
    const QVariantList key{id, chatId, messageId, reactionId};
    // `key` follows the order of the four placeholders in both statements, and the insert appends
    // the time as the fifth. A new row starts with count 1; an existing one keeps its count but is
    // raised to at least 1, so 0 becomes 1 and 4 stays 4.
    if (remove)
        SqlStatement::run(
            m_context.connection,
            QStringLiteral("DELETE FROM personal_message_reactions WHERE account_id=? AND remote_chat_id=? "
                           "AND message_id=? AND reaction_id=?"),
            key);
    else
        SqlStatement::run(
            m_context.connection,
            QStringLiteral("INSERT INTO personal_message_reactions(account_id, remote_chat_id, message_id, "
                           "reaction_id, reaction_count, mine, updated_at) VALUES(?,?,?,?,1,1,?) "
                           "ON CONFLICT(account_id, remote_chat_id, message_id, reaction_id) DO UPDATE SET "
                           "reaction_count=MAX(1, reaction_count), mine=1, updated_at=excluded.updated_at"),
            key + QVariantList{m_context.clock().nowSecs()});
    m_inbox.notify(id, QStringLiteral("reactions"), chatId);
    return true;
}

bool PersonalMessageActions::act(qint64 id, const QString &chatId, const QString &messageId, const QString &actionIn,
                                 const QString &text)
{
    const QString action = actionIn.trimmed();
    static const QStringList actions{QStringLiteral("pin"), QStringLiteral("unpin"), QStringLiteral("delete"),
                                     QStringLiteral("delete_local"), QStringLiteral("edit")};
    // The match is exact and case-sensitive: " pin " passes after trimming, "Pin" does not.
    if (!validTarget(id, chatId, messageId) || !actions.contains(action))
        return false;
    const bool edit = action == QLatin1String("edit");
    if (edit && text.isEmpty())
        return false;
    const QString requestId = m_context.registerPendingRequest(id, QStringLiteral("message_action"), chatId.trimmed());
    QJsonObject command = base("message_action", id, chatId, messageId);
    command.insert(QStringLiteral("action"), action);
    command.insert(QStringLiteral("requestId"), requestId);
    // For the other four actions `text` is ignored, even when the caller passes one. An edit sends
    // it as given, without trimming.
    if (edit)
        command.insert(QStringLiteral("text"), text);
    if (!m_context.sendBridgeCommand(command)) {
        m_context.forgetPendingRequest(requestId);
        return false;
    }
    // The service confirms an edit without its text: the store takes it from here.
    if (edit)
        m_inbox.rememberEditText(requestId, text);
    return true;
}

bool PersonalMessageActions::requestShareUrl(qint64 id, const QString &chatId, const QString &messageId)
{
    if (!validTarget(id, chatId, messageId))
        return false;
    // This command carries no request id, so a failed write leaves no pending request to forget.
    return m_context.sendBridgeCommand(base("get_message_share_url", id, chatId, messageId));
}

bool PersonalMessageActions::scheduleDeletion(qint64 id, const QString &chatId, const QString &messageId,
                                              int delaySeconds)
{
    // Both ends of the range are accepted: 1 second and 2592000 seconds pass, while 0 and 2592001
    // are refused.
    if (!validTarget(id, chatId, messageId) || delaySeconds < 1 || delaySeconds > kMaxDeletionDelaySecs)
        return false;
    QJsonObject command = base("auto_delete_message", id, chatId, messageId);
    command.insert(QStringLiteral("delaySec"), delaySeconds);
    return m_context.sendBridgeCommand(command);
}
