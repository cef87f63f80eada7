#pragma once

#include "botapi/privatechats.h"
#include "botapi/ririrovez.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkAccessManager;

namespace Shop {

class Cart;
class Catalogue;
class Context;
class Library;
class OrderPlacement;
class Payments;
class ProductImages;
class StoreProfile;

// The parts of the shop the bot sells through, handed over by the shop service that opens
// the bot: the connection with its seller and clock, the profile, the catalogue and the
// pictures, the cart, order placement, payments and the customer's library.
struct Storefront
{
    Context &shop;
    StoreProfile &profile;
    Catalogue &catalogue;
    ProductImages &images;
    Cart &cart;
    OrderPlacement &placement;
    Payments &payments;
    Library &library;
};

// What every part of the shop bot shares: the shop's parts (none before a shop binds the bot
// and after it goes), the carrying bot's send path, log, clock and network, its Bot API
// client, and the signals through which the parts report what the operator is to hear of
// (the face relays each as its own). A part holds the context and the neighbours handed to
// its constructor; never the face.
class BotContext : public QObject
{
    Q_OBJECT

public:
    explicit BotContext(PrivateChatHost &host) : m_host(host) {}

    const Storefront *store = nullptr;
    QPointer<RiriroVez> api;

    // A text with a new keypad (none when rows is empty) to a customer's private chat.
    void send(const QString &chatId, const QString &text, const QJsonArray &rows = {})
    {
        m_host.sendKeypadMessage(chatId, text, rows);
    }
    void log(const QString &level, const QString &message) { m_host.privateChatLog(level, message); }
    qint64 nowMs() const { return m_host.privateChatNowMs(); }
    QNetworkAccessManager *network() { return m_host.privateChatNetwork(); }
    // What an answer to a request on network() writes, in its turn with the bot's other answers.
    void inTurn(std::function<void()> write) { m_host.privateChatInTurn(std::move(write)); }

signals:
    // A customer placed a new order (a replay of one is not new).
    void orderPlaced(qint64 orderId);
    // A receipt photo was recorded for a payment.
    void receiptSubmitted(qint64 receiptId);

private:
    PrivateChatHost &m_host;
};

// One update of a private chat being handled.
struct BotRequest
{
    QString chatId;
    QString senderId;
    QString displayName;
    QString id;   // the resolved button id
    QString text; // trimmed
    QJsonObject profile;
    QString currency; // the store's currency code, the unit of every amount shown
};

// Keypad pieces as the Bot API takes them.
QJsonObject makeKeypadButton(const QString &label, const QString &id);
QJsonObject makeKeypadRow(const QJsonArray &buttons);
// A decimal number of an id; false when the text is not one.
bool parseDecimal(const QString &text, qint64 *value);

} // namespace Shop
