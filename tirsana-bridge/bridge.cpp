#include "bridge.h"

#include "texts.h"

namespace bridge {

Bridge::Bridge(EventWriter &out)
    : m_context(out),
      m_requestHandlers{
          {QStringLiteral("send_text"), [this](const Command &c) { m_messages.sendText(c); }},
          {QStringLiteral("get_history"), [this](const Command &c) { m_messages.getHistory(c); }},
          {QStringLiteral("search_messages"), [this](const Command &c) { m_messages.searchMessages(c); }},
          {QStringLiteral("message_action"), [this](const Command &c) { m_messages.messageAction(c); }},
          {QStringLiteral("forward_message"), [this](const Command &c) { m_messages.forwardMessage(c); }},
          {QStringLiteral("auto_delete_message"), [this](const Command &c) { m_messages.autoDeleteMessage(c); }},
          {QStringLiteral("get_message_share_url"), [this](const Command &c) { m_messages.getMessageShareUrl(c); }},
          {QStringLiteral("send_media"), [this](const Command &c) { m_media.sendMedia(c); }},
          {QStringLiteral("download_media"), [this](const Command &c) { m_media.downloadMedia(c); }},
          {QStringLiteral("get_chats"), [this](const Command &c) { m_chats.getChats(c); }},
          {QStringLiteral("get_chats_updates"), [this](const Command &c) { m_chats.getChatsUpdates(c); }},
          {QStringLiteral("mark_seen"), [this](const Command &c) { m_chats.markSeen(c); }},
          {QStringLiteral("chat_action"), [this](const Command &c) { m_chats.chatAction(c); }},
          {QStringLiteral("get_contacts"), [this](const Command &c) { m_chats.getContacts(c); }},
          {QStringLiteral("delete_contact"), [this](const Command &c) { m_chats.targetCommand(c); }},
          {QStringLiteral("leave_group"), [this](const Command &c) { m_chats.targetCommand(c); }},
          {QStringLiteral("get_pinned_messages"), [this](const Command &c) { m_chats.pinnedOrReaders(c); }},
          {QStringLiteral("get_group_message_read_participants"),
           [this](const Command &c) { m_chats.pinnedOrReaders(c); }},
          {QStringLiteral("get_avatar"), [this](const Command &c) { m_avatars.getAvatar(c); }},
          {QStringLiteral("message_reaction"), [this](const Command &c) { m_messages.messageReaction(c); }},
      }
{
}

Bridge::~Bridge()
{
    stopAll();
}

bool Bridge::handleLine(const QByteArray &line)
{
    const DecodedCommand decoded = decodeCommand(line);
    if (!decoded.ok) {
        m_context.out.emitError(0, texts::invalidJson + decoded.error);
        return true;
    }
    if (decoded.command.command == QLatin1String("shutdown"))
        return false;
    handle(decoded.command);
    return true;
}

void Bridge::handle(const Command &c)
{
    const QString &name = c.command;
    if (name == QLatin1String("ping")) {
        m_context.out.emitEvent(QStringLiteral("pong"), 0, {{QStringLiteral("version"), bridgeVersion}});
    } else if (name == QLatin1String("start")) {
        m_sessions.start(c);
    } else if (name == QLatin1String("stop")) {
        m_sessions.stop(c.accountId);
    } else if (name == QLatin1String("submit_code")) {
        m_sessions.submitCode(c);
    } else if (name == QLatin1String("shutdown")) {
        stopAll();
    } else if (const Handler handler = m_requestHandlers.value(name)) {
        handler(c);
    } else if (GroupCommands::isGroupCommand(name)) {
        m_groups.groupCommand(c);
    } else {
        m_context.out.emitError(c.accountId, texts::unknownCommand + name);
    }
}

void Bridge::stopAll()
{
    QList<qint64> ids;
    {
        std::lock_guard lock(m_context.mutex);
        ids = m_context.sessions.keys();
    }
    for (qint64 id : ids)
        m_sessions.stop(id);
    std::unique_lock lock(m_context.mutex);
    m_context.changed.wait(lock, [this] { return m_context.sessions.isEmpty() && m_context.liveTasks == 0; });
}

} // namespace bridge
