/*
 * Scripts the fake Bot API service for QML test cases and assembles the back end of the main
 * window. BotApiControl queues replies on a server it does not own and reads back the requests
 * that arrived there. WindowBackEnd owns the autorun object, the window requests and the registry
 * with its database, and hands them out as one set of plain pointers.
 */
#include "pagerig.h"

#include "shell/startupmanager.h"
#include "shell/windowrequests.h"
#include "support/botapi/fakebotapiserver.h"
#include "windowstandins.h"

std::unique_ptr<FakeBotApiServer> startFakeBotApi(const QString &token)
{
    auto server = std::make_unique<FakeBotApiServer>();
    server->start();
    server->installBaseUrlOverride();
    server->setAcceptedToken(token);
    return server;
}

BotApiControl::BotApiControl(FakeBotApiServer *server, QString token, QObject *parent)
    : QObject(parent), m_server(server), m_token(std::move(token))
{
}

void BotApiControl::queueBody(const QString &method, const QJsonObject &body)
{
    m_server->queueReply(method, FakeBotApiReply::json(body));
}

void BotApiControl::queueRefusal(const QString &method, const QString &status)
{
    m_server->queueReply(method, FakeBotApiReply::serviceError(status));
}

void BotApiControl::holdNext(const QString &method)
{
    // The held answer is the built-in one of the method, given by its handler when released.
    m_server->queueReply(
        method, FakeBotApiReply::ok(QJsonObject{{QStringLiteral("message_id"), QStringLiteral("held-1")},
                                                {QStringLiteral("bot"),
                                                 QJsonObject{{QStringLiteral("bot_id"), QStringLiteral("b0held")},
                                                             {QStringLiteral("bot_title"), QStringLiteral("Held")}}}})
                    .hold());
}

int BotApiControl::heldCount() const
{
    return m_server->heldCount();
}

void BotApiControl::releaseHeld()
{
    m_server->releaseAllHeld();
}

void BotApiControl::addUpdate(const QJsonObject &update)
{
    m_server->addUpdate(update);
}

int BotApiControl::requestCount(const QString &method) const
{
    return m_server->requestCount(method);
}

QJsonObject BotApiControl::lastRequest(const QString &method) const
{
    // Checking the count first gives an empty object for a method that was not called, without
    // asking the server for a request it does not have.
    return m_server->requestCount(method) > 0 ? m_server->lastRequest(method).json : QJsonObject();
}

QString BotApiControl::lastUploadData() const
{
    const QList<FakeBotApiRequest> all = m_server->requests();
    // Goes from the newest request back and skips those without an upload, so later plain calls do
    // not hide it. The bytes are read as UTF-8, which suits text files.
    for (auto it = all.crbegin(); it != all.crend(); ++it)
        if (it->upload)
            return QString::fromUtf8(it->uploadData);
    return QString();
}

void BotApiControl::clearRequests()
{
    m_server->clearRequests();
}

WindowBackEnd::WindowBackEnd(bool trayAvailable)
    : m_startup(std::make_unique<StartupManager>(trayAvailable, QStringList{})),
      m_requests(std::make_unique<WindowRequests>()),
      m_registry(std::make_unique<RegistryBackEnd<FakeCampaigns>>(QStringLiteral("nodrel.db")))
{
    m_requests->setBackgroundTrayEnabled(trayAvailable);
}

WindowBackEnd::~WindowBackEnd() = default;

ModuleSingletons WindowBackEnd::singletons() const
{
    // The registry fills in the database, campaigns and accounts, and the other two are added
    // here. The pointers own nothing, so this object must outlive their use.
    ModuleSingletons singletons = m_registry->singletons();
    singletons.startup = m_startup.get();
    singletons.requests = m_requests.get();
    return singletons;
}
