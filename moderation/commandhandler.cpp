#include "moderation/commandhandler.h"

#include "botapi/ririrovez.h"
#include "base/clock.h"
#include "database/database.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QTimer>

CommandHandler::CommandHandler(QObject *parent)
    : QObject(parent), m_botApiBaseUrl(RiriroVez::resolveBaseUrl())
{
    networkAccess = new QNetworkAccessManager(this);

    memberSyncTimer = new QTimer(this);
    memberSyncTimer->setSingleShot(true);
    memberSyncTimer->setInterval(TimeScale::scaled(kMemberSyncPumpMs));
    connect(memberSyncTimer, &QTimer::timeout, this, &CommandHandler::pumpMemberSync);

    const auto makeJobTimer = [this](int intervalMs, void (CommandHandler::*job)()) {
        auto *timer = new QTimer(this);
        timer->setInterval(TimeScale::scaled(intervalMs));
        connect(timer, &QTimer::timeout, this, job);
        timer->start();
        return timer;
    };
    dailyReportTimer = makeJobTimer(kDailyReportIntervalMs, &CommandHandler::checkDailyReports);
    scheduledMessageTimer = makeJobTimer(kScheduledIntervalMs, &CommandHandler::checkScheduledMessages);
    giveawayTimer = makeJobTimer(kGiveawayIntervalMs, &CommandHandler::checkExpiredGiveaways);
    quizTimer = makeJobTimer(kQuizIntervalMs, &CommandHandler::checkExpiredQuizzes);
}

CommandHandler::~CommandHandler() = default;

void CommandHandler::setApi(RiriroVez *api)
{
    if (api == m_api)
        return;
    cancelPendingForceJoinChecks();
    failPendingModerationRequests();
    if (m_api)
        disconnect(m_api, nullptr, this, nullptr);
    // The jobs' sends belong to the old client; their rows stay due and are sent again.
    scheduledSendsInFlight.clear();
    reportSendsInFlight.clear();

    memberSyncTimer->stop();
    memberSyncQueue.clear();
    memberSyncQueued.clear();
    if (!manualSyncPending.isEmpty())
        emit logMessage(QStringLiteral("WARN"),
                        QStringLiteral("همگامسازی دستی اعضا به دلیل تغییر اتصال API متوقف شد."));
    clearMemberSyncState();

    m_api = api;
    if (api) {
        connect(api, &RiriroVez::chatMemberReceived, this, &CommandHandler::onChatMemberReceived);
        connect(api, &RiriroVez::fileReceived, this, &CommandHandler::onFileReceived);
        connect(api, &RiriroVez::chatInfoReceived, this, &CommandHandler::onChatInfoReceived);
        connect(api, &RiriroVez::apiResponseTracked, this, &CommandHandler::onModerationApiResponse);
        connect(api, &RiriroVez::botTokenChanged, this, &CommandHandler::resetAfterTokenChange);
    }
    memberSyncInFlight.clear();
    memberSyncQueued.clear();
    memberSyncQueue.clear();
    pendingAvatarDownloads.clear();
    pendingProfileLookups.clear();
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
    return id.size() >= 6
           && (id.startsWith(QLatin1String("g0")) || id.startsWith(QLatin1String("c0")));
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

void CommandHandler::clearMemberSyncState()
{
    manualSyncChatId.clear();
    manualSyncPending.clear();
    manualSyncRetryable.clear();
    manualSyncCounters = {};
    emit memberSyncProgress(QString(), false, 0, 0, 0, 0, 0, 0);
}

void CommandHandler::failPendingModerationRequests()
{
    const auto pending = pendingModerationRequests;
    pendingModerationRequests.clear();
    for (const PendingModerationRequest &request : pending)
        emit memberModerationUpdated(request.chatId, request.userId, false, request.action);
}

void CommandHandler::resetAfterTokenChange()
{
    cancelPendingForceJoinChecks();
    memberSyncInFlight.clear();
    memberSyncQueued.clear();
    memberSyncQueue.clear();
    memberSyncTimer->stop();
    if (!manualSyncPending.isEmpty())
        emit logMessage(QStringLiteral("WARN"),
                        QStringLiteral("همگامسازی دستی اعضا به دلیل تغییر توکن متوقف شد."));
    clearMemberSyncState();
    pendingAvatarDownloads.clear();
    pendingProfileLookups.clear();
    scheduledSendsInFlight.clear();
    reportSendsInFlight.clear();
    failPendingModerationRequests();
}
