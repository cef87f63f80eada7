/*
 * Joins the bot's parts to what surrounds them: the context's signals leave as the bot's own, file
 * answers of the current client reach the notices, and chat links and receipts go in only while a
 * store is set.
 */
#include "shopbot.h"

#include "botapi/ririrovez.h"
#include "cart.h"
#include "payments.h"

namespace Shop {

ShopBot::ShopBot(PrivateChatHost &host, QObject *parent) : QObject(parent), m_context(host)
{
    connect(&m_context, &BotContext::orderPlaced, this, &ShopBot::orderPlaced);
    connect(&m_context, &BotContext::receiptSubmitted, this, &ShopBot::receiptSubmitted);
}

void ShopBot::setApi(RiriroVez *api)
{
    if (api == m_context.api)
        return;
    if (m_context.api)
        disconnect(m_context.api, nullptr, &m_notices, nullptr);
    m_context.api = api;
    if (api)
        connect(api, &RiriroVez::fileSent, &m_notices, &BotNotices::logShopFileSendResult);
}

void ShopBot::linkCustomerChat(const QString &senderId, const QString &chatId)
{
    if (m_context.store)
        m_context.store->cart.setChatId(senderId, chatId);
}

bool ShopBot::takeReceipt(const QString &chatId, const QString &senderId, const QString &fileId,
                          const QString &fileName)
{
    // A payment must be pending before the file is taken; otherwise false leaves the update to the
    // rest of the handler.
    if (!m_context.store || !m_context.api ||
        !m_context.store->payments.latestPending(senderId).value(QStringLiteral("ok")).toBool())
        return false;
    m_receipts.bindPendingReceipt(chatId, senderId, fileId, fileName);
    return true;
}

} // namespace Shop
