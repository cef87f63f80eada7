#include "shopbot.h"

#include "botapi/ririrovez.h"
#include "shopservice.h"

namespace Shop {

ShopBot::ShopBot(PrivateChatHost &host, QObject *parent) : QObject(parent), m_host(host)
{
}

ShopService *ShopBot::shop() const
{
    return m_shop;
}

RiriroVez *ShopBot::api() const
{
    return m_api;
}

void ShopBot::setShop(QObject *shop)
{
    ShopService *service = qobject_cast<ShopService *>(shop);
    if (service == m_shop)
        return;
    if (m_shop)
        disconnect(m_shop, nullptr, &m_notices, nullptr);
    m_shop = service;
    if (service) {
        connect(service, &ShopService::manualReceiptReviewed, &m_notices, &BotNotices::notifyReceiptReviewed);
        connect(service, &ShopService::fulfillmentStepUpdated, &m_notices, &BotNotices::notifyFulfillmentStep);
        connect(service, &ShopService::shipmentRegistered, &m_notices, &BotNotices::notifyShipment);
        connect(service, &ShopService::orderCompleted, &m_notices, &BotNotices::notifyOrderCompleted);
        connect(service, &ShopService::refundProcessed, &m_notices, &BotNotices::notifyRefundProcessed);
    }
}

void ShopBot::setApi(RiriroVez *api)
{
    if (api == m_api)
        return;
    if (m_api)
        disconnect(m_api, nullptr, &m_notices, nullptr);
    m_api = api;
    if (api)
        connect(api, &RiriroVez::fileSent, &m_notices, &BotNotices::logShopFileSendResult);
}

void ShopBot::linkCustomerChat(const QString &senderId, const QString &chatId)
{
    if (m_shop)
        m_shop->setCustomerChatId(senderId, chatId);
}

bool ShopBot::takeReceipt(const QString &chatId, const QString &senderId, const QString &fileId,
                          const QString &fileName)
{
    if (!m_shop || !m_api || !m_shop->latestPendingManualPayment(senderId).value(QStringLiteral("ok")).toBool())
        return false;
    m_receipts.bindPendingReceipt(chatId, senderId, fileId, fileName);
    return true;
}

} // namespace Shop
