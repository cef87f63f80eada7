#pragma once

#include "bridgecontext.h"

namespace bridge {

// Message commands of a running account: send_text, get_history with its cursor, search_messages,
// message_action, forward_message, auto_delete_message, get_message_share_url and
// message_reaction. Each checks its keys at once and runs the service call as a task.
class MessageCommands : public BridgePart
{
public:
    explicit MessageCommands(BridgeContext &bridge) : BridgePart(bridge) {}

    void sendText(const Command &c);
    void getHistory(const Command &c);
    void searchMessages(const Command &c);
    void messageAction(const Command &c);
    void forwardMessage(const Command &c);
    void autoDeleteMessage(const Command &c);
    void getMessageShareUrl(const Command &c);
    void messageReaction(const Command &c);
};

} // namespace bridge
