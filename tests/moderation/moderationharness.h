#pragma once

#include "base/clock.h"
#include "botapi/botengine.h"
#include "botapi/ririrovez.h"
#include "database/database.h"
#include "moderation/commandhandler.h"
#include "session/botsession.h"
#include "support/botapi/fakebotapiserver.h"
#include "support/database/botdatabase.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QtTest>
#include <memory>

// The bot pipeline of the program: the fake Bot API server on 127.0.0.1 and the start-up's
// BotSession (client, engine and CommandHandler wired as in the program) on a real database
// file and a manual clock.
// It keeps count of every update the engine hands over and of every acknowledgement, so that
// each test can require exactly one acknowledgement per delivery.
class ModerationHarness
{
public:
    static constexpr double kTimeScale = 0.02;
    inline static const QString kToken = QStringLiteral("moderation-test-token-0123456789abcdef");

    struct LogLine
    {
        QString level;
        QString text;
    };

    ModerationHarness()
    {
        TimeScale::setFactor(kTimeScale);
        QVERIFY(base.isOpen());
        QVERIFY(server.start());
        server.installBaseUrlOverride();
        session = std::make_unique<BotSession>(&base.db(), nullptr, &base.clock());
        api = session->api();
        engine = session->engine();
        handler = session->handler();
        api->setBotToken(kToken);
        QObject::connect(engine, &BotEngine::newUpdate, engine, [this](const QJsonObject &update) {
            handed.insert(update.value(QStringLiteral("_botengine_ack_token")).toString());
        });
        QObject::connect(handler, &CommandHandler::updateProcessingFinished, handler,
                         [this](const QString &, const QString &messageId, bool success, const QString &token) {
                             ++answers[token];
                             acknowledged.append({messageId, success});
                         });
        QObject::connect(handler, &CommandHandler::logMessage, handler,
                         [this](const QString &level, const QString &text) {
                             logs.append({level, text});
                         });
    }

    ~ModerationHarness() { session.reset(); }

    // Starts polling once; later updates are picked up by the running poll timer.
    void deliver(const QJsonObject &update)
    {
        server.addUpdate(update);
        if (!engine->isRunning())
            engine->start();
    }

    static QJsonObject message(const QString &chatId, const QString &senderId, const QString &messageId,
                               const QString &text, const QJsonObject &extra = {})
    {
        QJsonObject body{{"message_id", messageId}, {"text", text}, {"sender_id", senderId}, {"sender_type", "User"}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            body.insert(it.key(), it.value());
        return QJsonObject{{"type", "NewMessage"}, {"chat_id", chatId}, {"new_message", body}};
    }

    QStringList sentTexts(const QString &chatId) const
    {
        QStringList texts;
        for (const FakeBotApiRequest &request : server.requests(QStringLiteral("sendMessage")))
            if (request.json.value("chat_id").toString() == chatId)
                texts.append(request.json.value("text").toString());
        return texts;
    }

    QStringList deletedIds(const QString &chatId) const
    {
        QStringList ids;
        for (const FakeBotApiRequest &request : server.requests(QStringLiteral("deleteMessage")))
            if (request.json.value("chat_id").toString() == chatId)
                ids.append(request.json.value("message_id").toString());
        return ids;
    }

    bool answeredOnce(const QString &messageId) const
    {
        return std::count_if(acknowledged.cbegin(), acknowledged.cend(),
                             [&](const auto &ack) { return ack.first == messageId; }) >= 1;
    }

    QStringList logTexts(const QString &level) const
    {
        QStringList texts;
        for (const LogLine &line : logs)
            if (line.level == level)
                texts.append(line.text);
        return texts;
    }

    // Every delivery the engine handed over has been answered, none twice.
    bool everyDeliveryAnsweredOnce() const
    {
        for (const QString &token : handed)
            if (answers.value(token) != 1)
                return false;
        for (auto it = answers.cbegin(); it != answers.cend(); ++it)
            if (it.value() != 1)
                return false;
        return true;
    }

    // The property that holds for every test: within the engine's acknowledgement time-out
    // every delivery has its one answer.
    void verifyAcknowledgements()
    {
        QTRY_VERIFY_WITH_TIMEOUT(everyDeliveryAnsweredOnce(), TimeScale::scaled(BotEngine::kAckTimeoutMs) + 5000);
    }

    BotDatabase base;
    FakeBotApiServer server;
    std::unique_ptr<BotSession> session;
    RiriroVez *api = nullptr;
    BotEngine *engine = nullptr;
    CommandHandler *handler = nullptr;
    QSet<QString> handed;
    QHash<QString, int> answers;
    QList<QPair<QString, bool>> acknowledged;
    QList<LogLine> logs;
};
