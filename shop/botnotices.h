#pragma once

#include "botcontext.h"

#include <QObject>
#include <QString>

namespace Shop {

// What the customer hears of the operator's work on their order, in the private chat: the
// receipt review, each fulfilment step, the shipment, the completion and a refund. Also writes the outcome of every
// file send of the bot's client to the bot log. Notices that cannot be sent are lost; nothing is retried.
class BotNotices : public QObject
{
    Q_OBJECT
public:
    explicit BotNotices(BotContext &context) : m_context(context) {}

    void notifyReceiptReviewed(const QString &chatId, const QString &decision, const QString &orderNumber);
    void notifyFulfillmentStep(const QString &chatId, const QString &orderNumber, const QString &stepTitle,
                               bool completed);
    // The shipment, with the carrier and the tracking code the customer follows it by.
    void notifyShipment(const QString &chatId, const QString &orderNumber, const QString &carrier,
                        const QString &trackingCode);
    void notifyOrderCompleted(const QString &chatId, const QString &orderNumber);
    void notifyRefundProcessed(const QString &chatId, const QString &orderNumber, qlonglong amount,
                               const QString &currencyCode, const QString &reference);
    void logShopFileSendResult(bool success, const QString &messageIdOrError);

private:
    BotContext &m_context;
};

} // namespace Shop
