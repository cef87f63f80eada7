// Request commands of a running account: the dispatch table, the readiness check and the task
// frame every service call runs in.
#include "bridge.h"

#include "texts.h"

using namespace tirsana;

namespace bridge {

namespace {
const QString notAvailableText = QStringLiteral("not available in this version of the bridge program: %1");

// Commands whose service calls this build does not offer yet, with the `request` name of their
// failure event: a running account's request is answered with it, so no caller waits in vain.
const QHash<QString, QString> &unavailableRequests()
{
    static const QHash<QString, QString> names{
        {QStringLiteral("message_reaction"), QStringLiteral("message_reaction")},
    };
    return names;
}
} // namespace

const QHash<QString, Bridge::Handler> &Bridge::requestHandlers()
{
    static const QHash<QString, Handler> handlers = [] {
        QHash<QString, Handler> h{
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
        };
        for (auto it = unavailableRequests().cbegin(); it != unavailableRequests().cend(); ++it)
            h.insert(it.key(), &Bridge::notAvailable);
        return h;
    }();
    return handlers;
}

void Bridge::notAvailable(const Command &c)
{
    const QString request = unavailableRequests().value(c.command);
    Readiness readiness;
    accountSession(c.accountId, &readiness);
    QJsonObject keys;
    if (!c.requestId.isEmpty())
        keys.insert(QStringLiteral("requestId"), c.requestId);
    if (readiness == Readiness::NotRunning && (request == QLatin1String("chats") || request == QLatin1String("contacts")))
        return requestError(request, c.accountId, texts::accountNotConnected, keys);
    if (!c.chatId.isEmpty())
        keys.insert(QStringLiteral("chatId"), c.chatId);
    requestError(request, c.accountId, notAvailableText.arg(c.command), keys);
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
