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
#include "botcatalogue.h"
#include "botcheckout.h"
#include "botcontext.h"
#include "botconversation.h"
#include "botnotices.h"
#include "botreceipts.h"

#include <QObject>

class RiriroVez;

namespace Shop {

// The shop bot: the private-chat conversation that sells through the moderation bot's
// handler, which it knows only as the PrivateChatHost that carries it. A face over parts that
// each own one concern and its state, one file pair each, all built on one BotContext
// (botcontext.h: the shop's parts, the carrying bot's send path, log, clock and network, the
// client, and the signals the face relays as its own):
//   BotConversation  the frame: guards, rate limit, button ids, dispatch, home screens
//   BotCatalogue     categories, product list and card, cart lines, cart screen
//   BotCheckout      checkout, the address form, order placement, digital library
//   BotReceipts      payment instructions and the receipt photo intake
//   BotNotices       the customer's notices of reviews and fulfilment, file-send log
// The shop service opens one for each bot bound to it and hands it its parts; the handler
// passes the updates of private chats through the three entry points below and the Bot
// API's file answers through takeFileAnswer. Everything runs on the user-interface thread.
class ShopBot : public QObject, public PrivateChats
{
    Q_OBJECT
public:
    explicit ShopBot(PrivateChatHost &host, QObject *parent = nullptr);

    // The shop's parts the bot sells through (not owned); null when the shop goes. A bot
    // without them carries no shop: every update is the moderation's.
    void setStorefront(const Storefront *store) { m_context.store = store; }
    // The Bot API client; every file send of it is written to the bot log.
    void setApi(RiriroVez *api) override;
    RiriroVez *api() const { return m_context.api; }

    // ---- the handler's entry points for an update of a private chat
    // Keeps the customer's private chat for their notices.
    void linkCustomerChat(const QString &senderId, const QString &chatId) override;
    // A file of a customer whose order awaits a receipt: taken as the receipt photo (true).
    bool takeReceipt(const QString &chatId, const QString &senderId, const QString &fileId,
                     const QString &fileName) override;
    // The conversation; true when the update was the shop's and nothing else may act on it.
    bool handleMessage(const QString &chatId, const QString &senderId, const QString &displayName, const QString &text,
                       const QString &buttonId) override
    {
        return m_context.store && m_conversation.handle(chatId, senderId, displayName, text, buttonId);
    }
    // A getFile answer; true when it was for a receipt photo.
    bool takeFileAnswer(bool success, const QString &fileId, const QString &downloadUrl, const QString &error) override
    {
        return m_receipts.onFileReceived(success, fileId, downloadUrl, error);
    }

    bool isAwaitingAddress(const QString &senderId) const { return m_checkout.isAwaitingAddress(senderId); }
    int pendingReceiptCount() const { return m_receipts.pendingDownloadCount(); }
    int rateLimitedSenderCount() const { return m_conversation.rateSenderCount(); }

    // What the customer is told of the operator's work on their order (the shop service's
    // notices are connected here).
    BotNotices &notices() { return m_notices; }

signals:
    // A customer placed a new order; a receipt photo was recorded.
    void orderPlaced(qint64 orderId);
    void receiptSubmitted(qint64 receiptId);

private:
    // First, so that it outlives the parts built on it.
    BotContext m_context;
    BotReceipts m_receipts{m_context};
    BotNotices m_notices{m_context};
    BotCatalogue m_catalogue{m_context};
    BotCheckout m_checkout{m_context, m_receipts};
    BotConversation m_conversation{m_context, m_catalogue, m_checkout};
};

} // namespace Shop
