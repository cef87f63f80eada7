#include "base/clock.h"
#include "moderation/commandhandler.h"

// The private-chat shop conversation lives with the shop service, which opened it for this
// bot; these hooks hand it the updates and carry its messages. Without a bound shop they let
// every update through to the moderation stages unchanged.

void CommandHandler::shopLinkCustomerChat(const QString &senderId, const QString &chatId)
{
    if (m_privateChats)
        m_privateChats->linkCustomerChat(senderId, chatId);
}

bool CommandHandler::shopTakeReceipt(const QString &chatId, const QString &senderId, const QString &fileId,
                                     const QString &fileName)
{
    return m_privateChats && m_privateChats->takeReceipt(chatId, senderId, fileId, fileName);
}

bool CommandHandler::handleShopMessage(const QString &chatId, const QString &senderId, const QString &displayName,
                                       const QString &text, const QString &buttonId)
{
    return m_privateChats && m_privateChats->handleMessage(chatId, senderId, displayName, text, buttonId);
}

void CommandHandler::privateChatLog(const QString &level, const QString &message)
{
    emit logMessage(level, message);
}

qint64 CommandHandler::privateChatNowMs() const
{
    return clock()->nowMs();
}
