/*
 * Passes updates of private chats to a conversation object that the bound shop opens, and carries
 * that conversation's replies, log lines and time requests back through the moderation context.
 * setShop decides whether a conversation exists, and the forwarding methods test that one pointer,
 * so without a conversation they do nothing or answer false.
 */
#include "moderation/shophooks.h"

#include "base/clock.h"
#include "botapi/ririrovez.h"

#include <QJsonObject>

bool ShopHooks::setShop(QObject *shop)
{
    if (shop == m_shop)
        return false;
    m_shop = shop;
    // The old conversation is destroyed before the new shop is asked for one, so the two never
    // exist side by side. A null shop, or one that is no PrivateChatSource, leaves none.
    m_privateChats.reset();
    if (auto *source = qobject_cast<PrivateChatSource *>(shop)) {
        m_privateChats = source->openPrivateChats(*this);
        // setApi reaches only a conversation that already exists, so a new one is given the
        // current client here.
        m_privateChats->setApi(m_context.api);
    }
    return true;
}

void ShopHooks::setApi(RiriroVez *api)
{
    if (m_privateChats)
        m_privateChats->setApi(api);
}

void ShopHooks::linkCustomerChat(const QString &senderId, const QString &chatId)
{
    if (m_privateChats)
        m_privateChats->linkCustomerChat(senderId, chatId);
}

bool ShopHooks::takeReceipt(const QString &chatId, const QString &senderId, const QString &fileId,
                            const QString &fileName)
{
    return m_privateChats && m_privateChats->takeReceipt(chatId, senderId, fileId, fileName);
}

bool ShopHooks::handleMessage(const QString &chatId, const QString &senderId, const QString &displayName,
                              const QString &text, const QString &buttonId)
{
    return m_privateChats && m_privateChats->handleMessage(chatId, senderId, displayName, text, buttonId);
}

bool ShopHooks::takeFileAnswer(bool success, const QString &fileId, const QString &downloadUrl, const QString &error)
{
    return m_privateChats && m_privateChats->takeFileAnswer(success, fileId, downloadUrl, error);
}

void ShopHooks::sendKeypadMessage(const QString &chatId, const QString &text, const QJsonArray &rows)
{
    if (!m_context.api || chatId.isEmpty())
        return;
    QJsonObject payload{{QStringLiteral("chat_id"), chatId}, {QStringLiteral("text"), text}};
    // Without rows no keypad field is sent at all; chat_keypad_type goes out only together with a
    // keypad.
    if (!rows.isEmpty()) {
        payload.insert(QStringLiteral("chat_keypad"), QJsonObject{{QStringLiteral("rows"), rows},
                                                                  {QStringLiteral("resize_keyboard"), true},
                                                                  {QStringLiteral("one_time_keyboard"), false}});
        payload.insert(QStringLiteral("chat_keypad_type"), QStringLiteral("New"));
    }
    m_context.api->callApi(QStringLiteral("sendMessage"), payload);
}

void ShopHooks::privateChatLog(const QString &level, const QString &message)
{
    emit m_context.logMessage(level, message);
}

qint64 ShopHooks::privateChatNowMs() const
{
    return m_context.clock()->nowMs();
}
