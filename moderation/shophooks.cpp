#include "moderation/commandhandler.h"

// The private-chat shop conversation of this class lives with the shop service. Until it is
// bound, these hooks let every update through to the moderation stages unchanged.

void CommandHandler::shopLinkCustomerChat(const QString &, const QString &)
{
}

bool CommandHandler::shopTakeReceipt(const QString &, const QString &, const QString &, const QString &)
{
    return false;
}

bool CommandHandler::handleShopMessage(const QString &, const QString &, const QString &, const QString &,
                                       const QString &)
{
    return false;
}
