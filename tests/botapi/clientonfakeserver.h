#pragma once

#include "botapi/ririrovez.h"
#include "support/botapi/fakebotapiserver.h"

#include <QObject>
#include <QTest>
#include <memory>

// A test of the Bot API client against the fake server: every case gets a server of its own on
// loopback, the clients' base address pointed at it, and a fresh client holding the token.
class ClientOnFakeServerTest : public QObject
{
    Q_OBJECT

public:
    explicit ClientOnFakeServerTest(const QString &token) : m_token(token) {}

protected:
    std::unique_ptr<FakeBotApiServer> server;
    std::unique_ptr<RiriroVez> client;

private slots:
    void init()
    {
        server = std::make_unique<FakeBotApiServer>();
        QVERIFY(server->start());
        server->installBaseUrlOverride();
        client = std::make_unique<RiriroVez>();
        client->setBotToken(m_token);
    }
    void cleanup()
    {
        client.reset();
        server.reset();
    }

private:
    QString m_token;
};
