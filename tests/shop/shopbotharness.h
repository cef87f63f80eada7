#pragma once

#include "base/clock.h"
#include "botapi/botengine.h"
#include "botapi/ririrovez.h"
#include "moderation/commandhandler.h"
#include "session/botsession.h"
#include "shop/shopbot.h"
#include "support/botapi/fakebotapiserver.h"
#include "support/shop/shopfixture.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>
#include <memory>

// The shop bot of the program: the fake Bot API server on 127.0.0.1 and the start-up's
// BotSession, its CommandHandler bound to the real shop service on a real database file, with
// an open store whose card details are saved. The handler and the shop share the fixture's
// manual clock, so the rate limit and the payment hold move only when a test moves them.
class ShopBotHarness
{
public:
    inline static const QString kToken = QStringLiteral("shop-bot-test-token-0123456789abcdef");
    inline static const QString kChat = QStringLiteral("b0customerchat1");
    inline static const QString kCustomer = QStringLiteral("u0customer1");

    explicit ShopBotHarness(ShopFixture::Login login = ShopFixture::Login::SignedIn) : shop(login)
    {
        TimeScale::setFactor(0.02);
        QVERIFY(shop.isReady());
        QVERIFY(server.start());
        server.installBaseUrlOverride();
        makeHandler();
        if (login == ShopFixture::Login::SignedIn)
            QVERIFY(openStore());
    }

    ~ShopBotHarness() { session.reset(); }

    // A new session in place of the old one, as after a restart of the program.
    void restartHandler()
    {
        session.reset();
        makeHandler();
    }

    void makeHandler()
    {
        session = std::make_unique<BotSession>(&shop.db(), &shop.shop(), &shop.shopClock());
        api = session->api();
        engine = session->engine();
        handler = session->handler();
        api->setBotToken(kToken);
        QObject::connect(handler, &CommandHandler::updateProcessingFinished, handler,
                         [this](const QString &, const QString &messageId, bool success, const QString &) {
                             finished.insert(messageId, success);
                         });
        QObject::connect(handler, &CommandHandler::logMessage, handler,
                         [this](const QString &level, const QString &text) { logs.append(level + ": " + text); });
    }

    // The shop bot the shop opened for the handler when it was bound.
    Shop::ShopBot &shopBot() { return *static_cast<Shop::ShopBot *>(handler->privateChats()); }

    static QJsonObject storeProfile(const QJsonObject &changes = {})
    {
        return withChanges(QJsonObject{{"storeName", QStringLiteral("فروشگاه نمونه")},
                                       {"welcomeText", QStringLiteral("به فروشگاه نمونه خوش آمدید")},
                                       {"aboutText", QString()},
                                       {"supportText", QStringLiteral("پشتیبانی: ساعت ۹ تا ۱۷")},
                                       {"themeKey", "midnight"},
                                       {"currencyCode", "IRR"},
                                       {"enabled", true},
                                       {"bankName", QStringLiteral("بانک ملت")},
                                       {"cardNumber", "6037991234567890"},
                                       {"cardHolder", QStringLiteral("علی رضایی")},
                                       {"shebaNumber", "IR120120000000001234567890"}},
                           changes);
    }
    bool openStore(const QJsonObject &changes = {})
    {
        return shop->saveStoreProfile(storeProfile(changes)).value("ok").toBool();
    }

    // A message typed in the chat, or a keypad button pressed (its label as the text); waits
    // until the handler has answered the update. Its message id.
    QString type(const QString &text, const QString &sender = kCustomer, const QString &chat = kChat)
    {
        return deliver(chat, sender, QJsonObject{{"text", text}});
    }
    QString press(const QString &buttonId, const QString &label = QStringLiteral("دکمه"),
                  const QString &sender = kCustomer, const QString &chat = kChat)
    {
        return deliver(chat, sender, QJsonObject{{"text", label}, {"aux_data", QJsonObject{{"button_id", buttonId}}}});
    }
    QString sendPhoto(const QString &fileId, const QString &sender = kCustomer, const QString &chat = kChat)
    {
        return deliver(chat, sender,
                       QJsonObject{{"file", QJsonObject{{"file_id", fileId}, {"file_name", "receipt.jpg"}}}});
    }
    QString deliver(const QString &chat, const QString &sender, const QJsonObject &fields)
    {
        const QString messageId = QString::number(++m_messages);
        server.addUpdate(FakeBotApiServer::customerMessage(chat, sender, messageId, fields));
        if (!engine->isRunning())
            engine->start();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(finished.contains(messageId), 10000); }();
        return messageId;
    }

    // The messages sent to the chat, as the service received them.
    QList<QJsonObject> sent(const QString &chat = kChat) const
    {
        QList<QJsonObject> messages;
        for (const FakeBotApiRequest &request : server.requests(QStringLiteral("sendMessage")))
            if (request.json.value("chat_id").toString() == chat)
                messages.append(request.json);
        return messages;
    }
    QStringList texts(const QString &chat = kChat) const
    {
        QStringList list;
        for (const QJsonObject &message : sent(chat))
            list.append(message.value("text").toString());
        return list;
    }
    // Waits until the chat has n messages; the n-th. Further ones may have come meanwhile.
    QJsonObject waitForMessages(int n, const QString &chat = kChat) const
    {
        [&] { QTRY_VERIFY_WITH_TIMEOUT(int(sent(chat).size()) >= n, 10000); }();
        const QList<QJsonObject> messages = sent(chat);
        return messages.size() >= n ? messages.at(n - 1) : QJsonObject();
    }
    // Each row of a message's keypad as "label=id|label=id".
    static QStringList keypad(const QJsonObject &message)
    {
        QStringList rows;
        for (const QJsonValue &row : message.value("chat_keypad").toObject().value("rows").toArray()) {
            QStringList buttons;
            for (const QJsonValue &button : row.toObject().value("buttons").toArray())
                buttons.append(button.toObject().value("button_text").toString() + "=" +
                               button.toObject().value("id").toString());
            rows.append(buttons.join('|'));
        }
        return rows;
    }

    ShopFixture shop;
    FakeBotApiServer server;
    std::unique_ptr<BotSession> session;
    RiriroVez *api = nullptr;
    BotEngine *engine = nullptr;
    CommandHandler *handler = nullptr;
    QHash<QString, bool> finished;
    QStringList logs;

private:
    int m_messages = 0;
};
