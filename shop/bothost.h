#pragma once

#include <QJsonArray>
#include <QString>

class QNetworkAccessManager;

namespace Shop {

// What the shop bot uses of the bot that carries it (the moderation bot's update handler):
// its keypad message, its bot log, its clock and its network access. The shop bot never
// reaches further into that object, so the two stay separate libraries.
class BotHost
{
public:
    virtual ~BotHost() = default;
    // A plain "sendMessage"; non-empty rows go with it as a new chat keypad that stays.
    virtual void sendKeypadMessage(const QString &chatId, const QString &text, const QJsonArray &rows) = 0;
    // One line of the bot log (level "SHOP_PAYMENT", "INFO", "ERROR").
    virtual void shopBotLog(const QString &level, const QString &message) = 0;
    virtual qint64 shopBotNowMs() const = 0;
    virtual QNetworkAccessManager *shopBotNetwork() = 0;
};

} // namespace Shop
