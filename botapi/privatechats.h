#pragma once

#include <QJsonArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class RiriroVez;

// A conversation that a bot holds with people in its private chats (the shop's), carried by the
// bot's update handler (the moderation bot's). The handler hands the conversation each update
// of a private chat and lends it the few things below; the two never see each other's classes,
// so the moderation and the shop stay libraries of one layer that do not depend on each other.

// What the conversation uses of the bot that carries it.
class PrivateChatHost
{
public:
    virtual ~PrivateChatHost() = default;
    // A plain "sendMessage"; non-empty rows go with it as a new chat keypad that stays.
    virtual void sendKeypadMessage(const QString &chatId, const QString &text, const QJsonArray &rows) = 0;
    // One line of the bot log (level "SHOP_PAYMENT", "INFO", "ERROR").
    virtual void privateChatLog(const QString &level, const QString &message) = 0;
    virtual qint64 privateChatNowMs() const = 0;
    virtual QNetworkAccessManager *privateChatNetwork() = 0;
    // What an answer to the conversation's own request (a download on privateChatNetwork)
    // writes, handled in its turn with the bot's other Bot API answers: at once, or from the
    // event loop once no worker's connection holds the database's write lock. It may come
    // after the conversation went.
    virtual void privateChatInTurn(std::function<void()> write) = 0;
};

// The handler's entry points for an update of a private chat.
class PrivateChats
{
public:
    virtual ~PrivateChats() = default;
    // The Bot API client of the carrying bot.
    virtual void setApi(RiriroVez *api) = 0;
    // Keeps the sender's private chat for the notices sent to them later.
    virtual void linkCustomerChat(const QString &senderId, const QString &chatId) = 0;
    // A file the conversation waits for (a receipt photo): taken (true), or left to the bot.
    virtual bool takeReceipt(const QString &chatId, const QString &senderId, const QString &fileId,
                             const QString &fileName) = 0;
    // True when the update was the conversation's and nothing else may act on it.
    virtual bool handleMessage(const QString &chatId, const QString &senderId, const QString &displayName,
                               const QString &text, const QString &buttonId) = 0;
    // A getFile answer; true when it was for the conversation.
    virtual bool takeFileAnswer(bool success, const QString &fileId, const QString &downloadUrl,
                                const QString &error) = 0;
};

// What offers such a conversation (the shop service): one of its own for each bot bound to it,
// owned by that bot's handler.
class PrivateChatSource
{
public:
    virtual ~PrivateChatSource() = default;
    virtual std::unique_ptr<PrivateChats> openPrivateChats(PrivateChatHost &host) = 0;
};

#define PrivateChatSource_iid "ir.velmora.PrivateChatSource"
Q_DECLARE_INTERFACE(PrivateChatSource, PrivateChatSource_iid)
