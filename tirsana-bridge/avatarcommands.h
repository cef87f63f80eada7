#pragma once

#include "bridgecontext.h"

#include <semaphore>

namespace bridge {

// get_avatar: at most two downloads at once, from the cache when it holds the picture.
class AvatarCommands : public BridgePart
{
public:
    explicit AvatarCommands(BridgeContext &bridge) : BridgePart(bridge) {}

    void getAvatar(const Command &c);
    // Answers the chat's avatar (avatar_result or request_error "avatar") once one of the two
    // download slots is free; nothing when none frees up in time.
    void answerAvatar(const tirsana::Context &ctx, tirsana::account::Account &account, qint64 accountId,
                      const QString &chatId, const QString &requestId);

private:
    std::counting_semaphore<2> m_avatarSlots{2};
};

} // namespace bridge
