#pragma once

#include "bridgecontext.h"

namespace bridge {

// Group administration and add_contact, one table entry per command.
class GroupCommands : public BridgePart
{
public:
    explicit GroupCommands(BridgeContext &bridge) : BridgePart(bridge) {}

    static bool isGroupCommand(const QString &name);
    void groupCommand(const Command &c);
};

} // namespace bridge
