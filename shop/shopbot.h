#pragma once

// `Shop::ShopBot` sells in the bot's private chats ("b0" chat ids) while the store is open. It is
// carried by the moderation bot: `CommandHandler` owns one, hands it the updates of private chats
// before any moderation step (`moderation/shophooks.cpp`: the customer's chat id, a receipt photo,
// the conversation) and lends it its keypad message, bot log, clock and network through the small
// interface `Shop::BotHost`; the shop library never reaches further into the moderation bot. Its
// parts: the frame (`botconversation.cpp`: guards, a limit of 20 interactions per sender in 10 s
// with a notice at most every 5 s, button ids, typed labels, dispatch, home/about/support), the
// catalogue and cart screens (`botcatalogue.cpp`), checkout with the one-line address form and the
// digital library (`botcheckout.cpp`), the payment instructions and the receipt photo intake
// (`botreceipts.cpp`) and the customer's notices of receipt reviews and fulfilment steps
// (`botnotices.cpp`).
//
// - Like the storefront, the conversation works while nobody is signed in: it reads the profile
//   through `storefrontProfile`, so an open store gives its card details unattended.
// - Texts and button labels reach the service with Persian digits (the client's normalisation);
//   typed texts are compared with the labels in Persian or ASCII digits and with or without the
//   zero-width non-joiner.
// - A product sold in variants is bought as one of them: its card has one button per active variant
//   (`shop:add:<product>:<variant>`, the variant's own price) and its base item is not sold through
//   the bot.
// - One cart gives one order (key "rubika:<user>:cart:<cart id>") and one order one payment request
//   ("rubika-manual-order-<order id>"): a repeated checkout shows the same order and card details
//   again.
// - Receipt photos are fetched with `getFile`, checked and kept by `Shop::ReceiptStore`, and
//   recorded against the payment of the customer who sent them; several customers may send the same
//   file id (a forwarded photo) and each keeps a receipt of their own.
// - Tests drive the whole road through the real engine, handler and client against
//   `fake-botapi-server` (`tests/shop/tst_shopbot*`).

#include "botapi/privatechats.h"
#include "botconversation.h"
#include "botnotices.h"
#include "botreceipts.h"

#include <QObject>
#include <QPointer>

class QNetworkAccessManager;
class RiriroVez;
class ShopService;

namespace Shop {

// The shop bot: the private-chat conversation that sells through the moderation bot's
// handler, which it knows only as the PrivateChatHost that carries it. A face over parts that each own one concern and
// its state, one file each:
//   botconversation.cpp  the frame: guards, rate limit, button ids, dispatch, home screens
//   botcatalogue.cpp     categories, product list and card, cart lines, cart screen
//   botcheckout.cpp      checkout, the address form, order placement, digital library
//   botreceipts.cpp      payment instructions and the receipt photo intake
//   botnotices.cpp       the customer's notices of reviews and fulfilment, file-send log
// The handler passes the updates of private chats through the three entry points below and
// the Bot API's file answers through takeFileAnswer. Everything runs on the user-interface
// thread.
class ShopBot : public QObject, public PrivateChats
{
    Q_OBJECT
public:
    explicit ShopBot(PrivateChatHost &host, QObject *parent = nullptr);

    // The shop service; its receipt reviews and fulfilment steps are told to customers.
    // Anything that is not a ShopService counts as none.
    void setShop(QObject *shop);
    ShopService *shop() const;
    // The Bot API client; every file send of it is written to the bot log.
    void setApi(RiriroVez *api) override;
    RiriroVez *api() const;

    // ---- the handler's entry points for an update of a private chat
    // Keeps the customer's private chat for their notices.
    void linkCustomerChat(const QString &senderId, const QString &chatId) override;
    // A file of a customer whose order awaits a receipt: taken as the receipt photo (true).
    bool takeReceipt(const QString &chatId, const QString &senderId, const QString &fileId,
                     const QString &fileName) override;
    // The conversation; true when the update was the shop's and nothing else may act on it.
    // A bot without a shop service carries no shop: every update is the moderation's.
    bool handleMessage(const QString &chatId, const QString &senderId, const QString &displayName, const QString &text,
                       const QString &buttonId) override
    {
        return !m_shop.isNull() && m_conversation.handle(chatId, senderId, displayName, text, buttonId);
    }
    // A getFile answer; true when it was for a receipt photo.
    bool takeFileAnswer(bool success, const QString &fileId, const QString &downloadUrl, const QString &error) override
    {
        return m_receipts.onFileReceived(success, fileId, downloadUrl, error);
    }

    bool isAwaitingAddress(const QString &senderId) const { return m_conversation.isAwaitingAddress(senderId); }
    int pendingReceiptCount() const { return m_receipts.pendingDownloadCount(); }
    int rateLimitedSenderCount() const { return m_conversation.rateSenderCount(); }

    // ---- shared with the parts
    void send(const QString &chatId, const QString &text, const QJsonArray &rows = {})
    {
        m_host.sendKeypadMessage(chatId, text, rows);
    }
    void log(const QString &level, const QString &message) { m_host.privateChatLog(level, message); }
    qint64 nowMs() const { return m_host.privateChatNowMs(); }
    QNetworkAccessManager *network() { return m_host.privateChatNetwork(); }
    // Opens the payment of an order the conversation placed and sends its card details.
    void supplyManualPaymentDetails(const QString &chatId, const QString &senderId, const QJsonObject &order)
    {
        m_receipts.supplyManualPaymentDetails(chatId, senderId, order);
    }

private:
    PrivateChatHost &m_host;
    QPointer<ShopService> m_shop;
    QPointer<RiriroVez> m_api;
    BotConversation m_conversation{*this};
    BotReceipts m_receipts{*this};
    BotNotices m_notices{*this};
};

} // namespace Shop
