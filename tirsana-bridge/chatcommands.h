#pragma once

#include "avatarcommands.h"
#include "bridgecontext.h"

namespace bridge {

// Chat and contact commands of a running account: get_chats, get_chats_updates, mark_seen,
// chat_action, get_contacts, delete_contact, leave_group, get_pinned_messages and
// get_group_message_read_participants.
class ChatCommands : public BridgePart
{
public:
    ChatCommands(BridgeContext &bridge, AvatarCommands &avatars) : BridgePart(bridge), m_avatars(avatars) {}

    void getChats(const Command &c);
    void getChatsUpdates(const Command &c);
    void markSeen(const Command &c);
    void chatAction(const Command &c);
    void getContacts(const Command &c);
    void targetCommand(const Command &c);
    void pinnedOrReaders(const Command &c);

private:
    AvatarCommands &m_avatars;
};

} // namespace bridge
