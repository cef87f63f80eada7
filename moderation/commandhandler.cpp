#include "moderation/commandhandler.h"

#include "base/clock.h"
#include "botapi/ririrovez.h"
#include "database/database.h"

#include <QDebug>
#include <QNetworkAccessManager>

CommandHandler::CommandHandler(QObject *parent)
    : QObject(parent), m_network(new QNetworkAccessManager(this)),
      m_forceJoin(*this, m_network, RiriroVez::resolveBaseUrl()), m_protections(*this), m_jobs(*this),
      m_memberSync(*this), m_profiles(*this, m_network), m_moderation(*this)
{
}

CommandHandler::~CommandHandler() = default;

void CommandHandler::setApi(RiriroVez *api)
{
    if (api == m_api)
        return;
    m_forceJoin.cancelAll();
    m_moderation.failPendingRequests();
    if (m_api)
        disconnect(m_api, nullptr, this, nullptr);
    m_jobs.forgetSends();
    m_memberSync.stop(QStringLiteral(
        "همگام‌سازی دستی اعضا به دلیل تغییر اتصال API متوقف شد."));

    m_api = api;
    if (api) {
        connect(api, &RiriroVez::chatMemberReceived, this, &CommandHandler::onChatMemberReceived);
        connect(api, &RiriroVez::fileReceived, this, &CommandHandler::onFileReceived);
        connect(api, &RiriroVez::chatInfoReceived, this, &CommandHandler::onChatInfoReceived);
        connect(api, &RiriroVez::apiResponseTracked, this, &CommandHandler::onModerationApiResponse);
        connect(api, &RiriroVez::botTokenChanged, this, &CommandHandler::resetAfterTokenChange);
    }
    m_memberSync.forgetQueue();
    m_profiles.forgetPending();
    if (m_privateChats)
        m_privateChats->setApi(api);
    emit apiChanged();
}

void CommandHandler::setDb(Database *db)
{
    if (db == m_db)
        return;
    m_db = db;
    emit dbChanged();
}

void CommandHandler::setShop(QObject *shop)
{
    if (shop == m_shop)
        return;
    if (m_shop)
        disconnect(m_shop, nullptr, this, nullptr);
    m_shop = shop;
    m_privateChats.reset();
    if (auto *source = qobject_cast<PrivateChatSource *>(shop)) {
        m_privateChats = source->openPrivateChats(*this);
        m_privateChats->setApi(m_api);
    }
    emit shopChanged();
}

void CommandHandler::setClock(const Clock *clock)
{
    m_clock = clock;
}

const Clock *CommandHandler::clock() const
{
    return m_clock ? m_clock : Clock::system();
}

qint64 CommandHandler::nowSecs() const
{
    return clock()->nowSecs();
}

QString CommandHandler::chatUserKey(const QString &chatId, const QString &userId)
{
    return chatId + QLatin1Char(':') + userId;
}

bool CommandHandler::isGroupChatId(const QString &chatId)
{
    const QString id = chatId.trimmed();
    return id.size() >= 6 && (id.startsWith(QLatin1String("g0")) || id.startsWith(QLatin1String("c0")));
}

void CommandHandler::sendText(const QString &chatId, const QString &text)
{
    if (m_api)
        m_api->sendTextMessage(chatId, text);
}

QString CommandHandler::redacted(const QString &text) const
{
    if (m_api)
        return m_api->redactToken(text);
    return text;
}

void CommandHandler::resetAfterTokenChange()
{
    m_forceJoin.cancelAll();
    m_memberSync.forgetQueue();
    m_memberSync.stop(
        QStringLiteral("همگام‌سازی دستی اعضا به دلیل تغییر توکن متوقف شد."));
    m_profiles.forgetPending();
    m_jobs.forgetSends();
    m_moderation.failPendingRequests();
}

void CommandHandler::onChatMemberReceived(bool success, const QString &chatId, const QString &userId,
                                          const QJsonObject &memberData, const QString &error)
{
    const bool answered = success && !memberData.isEmpty();
    m_memberSync.answerArrived(chatId, userId, answered, error);
    if (!answered) {
        if (!error.isEmpty())
            qWarning().noquote() << "[ChatMember] Member lookup request failed:" << redacted(error);
        return;
    }
    m_profiles.storeMemberAnswer(chatId, userId, memberData);
}

void CommandHandler::onModerationApiResponse(const QString &requestId, const QString &method, bool success,
                                             const QJsonObject &, const QString &, const QString &error)
{
    if (!m_jobs.handleSendAnswer(requestId, success, error))
        m_moderation.handleApiResponse(requestId, method, success, error);
}
