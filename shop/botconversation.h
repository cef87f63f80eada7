#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

namespace Shop {

class ShopBot;

// The shop conversation in the bot's private chats: a customer writes or presses a keypad
// button, the bot answers with a screen (a text with a new keypad). Catalogue, cart, orders
// and library are read and changed through the shop service; the conversation itself keeps
// only the memories below, in memory, for this run.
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
    static constexpr int kPageSize = 8;
    static constexpr int kMaxLineQuantity = 999;

    explicit BotConversation(ShopBot &face) : m_face(face) {}

    // true: the update was the shop's (answered, limited, or taken without an answer).
    bool handle(const QString &chatId, const QString &senderId, const QString &displayName, const QString &text,
                const QString &buttonId);

    static QJsonObject makeKeypadButton(const QString &label, const QString &id);
    static QJsonObject makeKeypadRow(const QJsonArray &buttons);
    // The amount in Persian digits with the locale's grouping, a space, and the unit of the
    // message being handled.
    QString formatRialAmount(qint64 amount) const;

    bool isAwaitingAddress(const QString &senderId) const { return awaitingCheckoutAddress.contains(senderId); }
    int rateSenderCount() const { return int(shopRequestTimes.size()); }

private:
    // One update being handled.
    struct Request
    {
        QString chatId;
        QString senderId;
        QString displayName;
        QString id;   // the resolved button id
        QString text; // trimmed
        QJsonObject profile;
    };

    // ---- frame (botconversation.cpp)
    // A decimal number of an id; false when the text is not one.
    static bool parseDecimal(const QString &text, qint64 *value);
    bool admit(const QString &chatId, const QString &senderId);
    QString resolveButtonId(const QString &senderId, const QString &buttonId, const QString &text);
    bool dispatch(const Request &request);
    void showHome(const Request &request);
    void showInfo(const Request &request);

    // ---- catalogue and cart (botcatalogue.cpp)
    QString productButtonLabel(const QJsonObject &product) const;
    void showCategories(const Request &request);
    void showProductList(const Request &request);
    void showProductCard(const Request &request);
    QJsonArray productCardKeypad(int productId, const QJsonArray &variants) const;
    void addToCart(const Request &request);
    bool changeQuantity(const Request &request);
    bool removeLine(const Request &request);
    void showCart(const Request &request);

    // ---- checkout, address form and library (botcheckout.cpp)
    void checkout(const Request &request);
    void takeAddressForm(const Request &request);
    void placeOrder(const Request &request, qint64 cartId, const QJsonObject &address);
    void showLibrary(const Request &request);
    void showLibraryItem(const Request &request);

    ShopBot &m_face;
    QString m_currency;
    // Senders asked for the one-line address form; left only when a form is accepted.
    QSet<QString> awaitingCheckoutAddress;
    // Admitted interactions of each sender (ms since the epoch, oldest first).
    QHash<QString, QList<qint64>> shopRequestTimes;
    // When each sender last heard the rate-limit notice.
    QHash<QString, qint64> shopRateNoticeTimes;
};

} // namespace Shop
