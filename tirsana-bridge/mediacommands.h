#pragma once

#include "bridgecontext.h"

namespace bridge {

// Media commands of a running account: send_media and download_media.
class MediaCommands : public BridgePart
{
public:
    explicit MediaCommands(BridgeContext &bridge) : BridgePart(bridge) {}

    void sendMedia(const Command &c);
    void downloadMedia(const Command &c);
};

} // namespace bridge
