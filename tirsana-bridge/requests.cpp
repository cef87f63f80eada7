// Request commands of a running account: the dispatch table, the readiness check and the task
// frame every service call runs in.
#include "bridge.h"
#include "texts.h"

using namespace tirsana;

namespace bridge {

const QHash<QString, Bridge::Handler> &Bridge::requestHandlers()
{
    static const QHash<QString, Handler> handlers{
        {QStringLiteral("send_text"), &Bridge::sendText},
        {QStringLiteral("get_history"), &Bridge::getHistory},
        {QStringLiteral("search_messages"), &Bridge::searchMessages},
        {QStringLiteral("message_action"), &Bridge::messageAction},
        {QStringLiteral("forward_message"), &Bridge::forwardMessage},
        {QStringLiteral("auto_delete_message"), &Bridge::autoDeleteMessage},
        {QStringLiteral("get_message_share_url"), &Bridge::getMessageShareUrl},
        {QStringLiteral("send_media"), &Bridge::sendMedia},
        {QStringLiteral("download_media"), &Bridge::downloadMedia},
        {QStringLiteral("get_chats"), &Bridge::getChats},
        {QStringLiteral("get_chats_updates"), &Bridge::getChatsUpdates},
        {QStringLiteral("mark_seen"), &Bridge::markSeen},
        {QStringLiteral("chat_action"), &Bridge::chatAction},
        {QStringLiteral("get_contacts"), &Bridge::getContacts},
        {QStringLiteral("delete_contact"), &Bridge::targetCommand},
        {QStringLiteral("leave_group"), &Bridge::targetCommand},
        {QStringLiteral("get_pinned_messages"), &Bridge::pinnedOrReaders},
        {QStringLiteral("get_group_message_read_participants"), &Bridge::pinnedOrReaders},
        {QStringLiteral("get_avatar"), &Bridge::getAvatar},
        {QStringLiteral("message_reaction"), &Bridge::messageReaction},
    };
    return handlers;
}

void Bridge::messageReaction(const Command &c)
{
    // The client library has no reaction operation yet: the command is refused with its own
    // failure event, so that the caller's pending reaction is settled rather than left waiting.
    Readiness readiness;
    accountSession(c.accountId, &readiness);
    const QString message = readiness == Readiness::NotRunning ? texts::sendNotConnected : texts::reactionsUnavailable;
    m_out.emitEvent(QStringLiteral("message_reaction_error"), c.accountId,
                    {{QStringLiteral("chatId"), c.chatId.trimmed()},
                     {QStringLiteral("messageId"), c.messageId.trimmed()},
                     {QStringLiteral("reactionId"), c.reactionId},
                     {QStringLiteral("remove"), c.remove},
                     {QStringLiteral("requestId"), c.requestId},
                     {QStringLiteral("message"), message}});
}

std::shared_ptr<Session> Bridge::accountSession(qint64 accountId, Readiness *readiness)
{
    std::lock_guard lock(m_mutex);
    const auto session = m_sessions.value(accountId);
    if (!session || session->stopping) {
        *readiness = Readiness::NotRunning;
        return {};
    }
    std::lock_guard sessionLock(session->mutex);
    *readiness = session->started ? Readiness::Ready : Readiness::SigningIn;
    return session;
}

void Bridge::runRequest(std::shared_ptr<Session> session, qint64 limitMs,
                        std::function<void(const Context &, account::Account &)> work)
{
    {
        // Counted before the task starts, so that a stop waits for it; a session that began
        // stopping meanwhile has its context cancelled and the call fails at once.
        std::lock_guard lock(m_mutex);
        ++session->requestTasks;
    }
    spawn([this, session = std::move(session), limitMs, work = std::move(work)] {
        const Context ctx = Context::withTimeout(session->ctx, limitMs);
        work(ctx, *session->account);
        ctx.cancel();
        std::lock_guard lock(m_mutex);
        --session->requestTasks;
        m_changed.notify_all();
    });
}

Result<QString> Bridge::resolveTarget(const Context &ctx, account::Account &account, const QString &target)
{
    const QString lower = target.toLower();
    if (lower == QLatin1String("me") || lower == QLatin1String("self") || lower == QLatin1String("cloud"))
        return account.getMyGuid();
    return account.getGuid(ctx, target);
}

void Bridge::requestError(const QString &request, qint64 accountId, const QString &message, QJsonObject keys)
{
    keys.insert(QStringLiteral("request"), request);
    keys.insert(QStringLiteral("message"), message);
    m_out.emitEvent(QStringLiteral("request_error"), accountId, keys);
}

} // namespace bridge
