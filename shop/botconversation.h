#pragma once

#include "botcontext.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace Shop {

class BotCatalogue;
class BotCheckout;

// The shop conversation in the bot's private chats: a customer writes or presses a keypad
// button, the bot answers with a screen (a text with a new keypad). This is its frame: the
// guards, the rate limit, the button id of a typed label, the dispatch to the screens of the
// catalogue and the cart (BotCatalogue) and of the checkout and the library (BotCheckout),
// and the home and information screens. Catalogue, cart, orders and library are read and
// changed through the shop's parts; the conversation keeps only the memories below and its
// neighbours', in memory, for this run.
//
// Button ids (ASCII decimals; an offset counts products):
//   shop:home  shop:products  shop:products:page:<offset>  shop:categories
//   shop:category:<id>  shop:category:<id>:page:<offset>  shop:product:<id>
//   shop:add:<product>  shop:add:<product>:<variant>  shop:qty:<line>:<quantity>
//   shop:remove:<line>  shop:cart  shop:checkout  shop:library  shop:library:item:<order item>
//   shop:about  shop:support  shop:noop
class BotConversation
{
public:
    static constexpr qint64 kRateWindowMs = 10000;
    static constexpr int kRateLimit = 20;
    static constexpr qint64 kRateNoticeGapMs = 5000;
    static constexpr int kMaxRateSenders = 2048;

    BotConversation(BotContext &context, BotCatalogue &catalogue, BotCheckout &checkout)
        : m_context(context), m_catalogue(catalogue), m_checkout(checkout)
    {
    }

    // true: the update was the shop's (answered, limited, or taken without an answer).
    bool handle(const QString &chatId, const QString &senderId, const QString &displayName, const QString &text,
                const QString &buttonId);

    int rateSenderCount() const { return int(shopRequestTimes.size()); }

private:
    bool admit(const QString &chatId, const QString &senderId);
    QString resolveButtonId(const QString &senderId, const QString &buttonId, const QString &text,
                            const QString &currency);
    bool dispatch(const BotRequest &request);
    void showHome(const BotRequest &request);
    void showInfo(const BotRequest &request);

    BotContext &m_context;
    BotCatalogue &m_catalogue;
    BotCheckout &m_checkout;
    // Admitted interactions of each sender (ms since the epoch, oldest first).
    QHash<QString, QList<qint64>> shopRequestTimes;
    // When each sender last heard the rate-limit notice.
    QHash<QString, qint64> shopRateNoticeTimes;
};

} // namespace Shop
