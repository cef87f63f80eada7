#pragma once

#include "botapi/privatechats.h"
#include "moderation/moderationcontext.h"

#include <QPointer>
#include <memory>

class QNetworkAccessManager;

// The private-chat conversation of the bound shop (the shop bot), which the shop opens for
// this bot and which it sees only through botapi/privatechats.h: these hooks hand it the
// updates of private chats and carry its messages, its log lines and its clock. Without a
// bound shop they let every update through to the moderation stages unchanged.
class ShopHooks : public ModerationPart, private PrivateChatHost
{
public:
    ShopHooks(ModerationContext &context, QNetworkAccessManager *network) : ModerationPart(context), m_network(network)
    {
    }

    QObject *shop() const { return m_shop; }
    // Binds the shop (or none); a shop that offers a private-chat conversation (a
    // PrivateChatSource) opens one for this bot. False when it was bound already.
    bool setShop(QObject *shop);
    // The client of the carrying bot changed.
    void setApi(RiriroVez *api);
    // The conversation of the bound shop, if it offers one.
    PrivateChats *privateChats() const { return m_privateChats.get(); }

    void linkCustomerChat(const QString &senderId, const QString &chatId);
    bool takeReceipt(const QString &chatId, const QString &senderId, const QString &fileId, const QString &fileName);
    bool handleMessage(const QString &chatId, const QString &senderId, const QString &displayName, const QString &text,
                       const QString &buttonId);
    // A getFile answer; true when it was the conversation's.
    bool takeFileAnswer(bool success, const QString &fileId, const QString &downloadUrl, const QString &error);

private:
    // What the private-chat conversation uses of this bot (PrivateChatHost).
    void sendKeypadMessage(const QString &chatId, const QString &text, const QJsonArray &rows) override;
    void privateChatLog(const QString &level, const QString &message) override;
    qint64 privateChatNowMs() const override;
    QNetworkAccessManager *privateChatNetwork() override { return m_network; }
    void privateChatInTurn(std::function<void()> write) override { m_context.answers.inTurn(std::move(write)); }

    QNetworkAccessManager *m_network;
    QPointer<QObject> m_shop;
    std::unique_ptr<PrivateChats> m_privateChats;
};
