// Request commands of a running account. The service calls behind them come with the client
// library's chat and message operations; until then a running account's request is answered
// with a failure event of its own kind, so that no caller waits for an answer that never comes.
#include "bridge.h"

#include "texts.h"

namespace bridge {

namespace {
const QString notAvailable = QStringLiteral("not available in this version of the bridge program: %1");

// Request commands and the `request` name of their failure event.
const QHash<QString, QString> &requestNames()
{
    static const QHash<QString, QString> names{
        {QStringLiteral("get_chats"), QStringLiteral("chats")},
        {QStringLiteral("get_chats_updates"), QStringLiteral("chats")},
        {QStringLiteral("get_contacts"), QStringLiteral("contacts")},
        {QStringLiteral("get_avatar"), QStringLiteral("avatar")},
        {QStringLiteral("get_history"), QStringLiteral("history")},
        {QStringLiteral("search_messages"), QStringLiteral("search_messages")},
        {QStringLiteral("mark_seen"), QStringLiteral("mark_seen")},
        {QStringLiteral("chat_action"), QStringLiteral("chat_action")},
        {QStringLiteral("message_action"), QStringLiteral("message_action")},
        {QStringLiteral("message_reaction"), QStringLiteral("message_reaction")},
        {QStringLiteral("forward_message"), QStringLiteral("forward_message")},
        {QStringLiteral("auto_delete_message"), QStringLiteral("auto_delete_message")},
        {QStringLiteral("delete_contact"), QStringLiteral("delete_contact")},
        {QStringLiteral("leave_group"), QStringLiteral("leave_group")},
        {QStringLiteral("send_media"), QStringLiteral("send_media")},
        {QStringLiteral("download_media"), QStringLiteral("download_media")},
    };
    return names;
}
} // namespace

bool Bridge::isRequestCommand(const QString &name)
{
    return name == QLatin1String("send_text") || requestNames().contains(name);
}

bool Bridge::isSignedIn(qint64 accountId, bool *running)
{
    std::lock_guard lock(m_mutex);
    const auto session = m_sessions.value(accountId);
    *running = session && !session->stopping;
    if (!*running)
        return false;
    std::lock_guard sessionLock(session->mutex);
    return session->started;
}

void Bridge::sendText(const Command &c)
{
    bool running = false;
    const bool signedIn = isSignedIn(c.accountId, &running);
    QString refusal;
    if (!running)
        refusal = texts::sendNotConnected;
    else if (!signedIn)
        refusal = texts::signInUnfinished;
    else if (c.target.trimmed().isEmpty() || c.text.trimmed().isEmpty())
        refusal = texts::sendTargetTextRequired;
    else
        refusal = notAvailable.arg(c.command);
    m_out.emitEvent(QStringLiteral("send_error"), c.accountId,
                    {{QStringLiteral("requestId"), c.requestId}, {QStringLiteral("message"), refusal}});
}

void Bridge::request(const Command &c)
{
    if (c.command == QLatin1String("send_text"))
        return sendText(c);
    const QString request = requestNames().value(c.command);
    bool running = false;
    isSignedIn(c.accountId, &running);
    QJsonObject payload{{QStringLiteral("request"), request}};
    if (!running && (request == QLatin1String("chats") || request == QLatin1String("contacts")))
        payload.insert(QStringLiteral("message"), texts::accountNotConnected);
    else
        payload.insert(QStringLiteral("message"), notAvailable.arg(c.command));
    if (!c.requestId.isEmpty())
        payload.insert(QStringLiteral("requestId"), c.requestId);
    if (!c.chatId.isEmpty())
        payload.insert(QStringLiteral("chatId"), c.chatId);
    m_out.emitEvent(QStringLiteral("request_error"), c.accountId, payload);
}

} // namespace bridge
