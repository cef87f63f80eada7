/*
 * Connects one bound Bot API client, database and shop to the parts that do the moderating.
 * Signals the parts raise on the shared context are relayed outward, and the client's answers are
 * routed inward to the part that waits for them. Those answers pass through the context's
 * turn-taking first, so their handlers may run later than the signal that brought them. Replacing
 * the client or its token first makes the parts drop what they were waiting for, so an old answer
 * is not matched with new work.
 */
#include "moderation/commandhandler.h"

#include "botapi/ririrovez.h"
#include "database/database.h"

#include <QDebug>
#include <QNetworkAccessManager>

// Members are built in their declaration order, so a part handed to another by reference has to be
// declared before it, as m_bans is before m_moderation and m_contests before m_slash. The
// force-join callback ends in m_pipeline, which is built last, so it must not be called while the
// parts are still being constructed.
CommandHandler::CommandHandler(QObject *parent)
    : QObject(parent), m_network(new QNetworkAccessManager(this)), m_bans(m_context), m_moderation(m_context, m_bans),
      m_forceJoin(m_context, m_network, RiriroVez::resolveBaseUrl(),
                  [this](const QJsonObject &update) { onNewUpdate(update); }),
      m_protections(m_context, m_bans), m_jobs(m_context), m_memberQueue(m_context),
      m_memberSync(m_context, m_memberQueue), m_avatars(m_context, m_network), m_profiles(m_context, m_avatars),
      m_hooks(m_context, m_network), m_engagement(m_context), m_contests(m_context),
      m_slash(m_context, m_engagement, m_contests), m_words(m_context, m_engagement, m_contests, m_moderation),
      m_pipeline(m_context, {m_hooks, m_forceJoin, m_protections, m_memberQueue, m_engagement, m_slash, m_words})
{
    // The parts report through the context; QML and the engine listen to the face.
    connect(&m_context, &ModerationContext::logMessage, this, &CommandHandler::logMessage);
    connect(&m_context, &ModerationContext::commandHandled, this, &CommandHandler::commandHandled);
    connect(&m_context, &ModerationContext::dailyReportSent, this, &CommandHandler::dailyReportSent);
    connect(&m_context, &ModerationContext::scheduledMessageSent, this, &CommandHandler::scheduledMessageSent);
    connect(&m_context, &ModerationContext::giveawayDrawn, this, &CommandHandler::giveawayDrawn);
    connect(&m_context, &ModerationContext::giveawayJoined, this, &CommandHandler::giveawayJoined);
    connect(&m_context, &ModerationContext::quizExpired, this, &CommandHandler::quizExpired);
    connect(&m_context, &ModerationContext::quizAnswered, this, &CommandHandler::quizAnswered);
    connect(&m_context, &ModerationContext::timedJobRan, this, &CommandHandler::timedJobRan);
    connect(&m_context, &ModerationContext::memberModerationUpdated, this, &CommandHandler::memberModerationUpdated);
    connect(&m_context, &ModerationContext::memberStatusUpdated, this, &CommandHandler::memberStatusUpdated);
    connect(&m_context, &ModerationContext::updateProcessingFinished, this, &CommandHandler::updateProcessingFinished);
    connect(&m_context, &ModerationContext::memberSyncProgress, this, &CommandHandler::memberSyncProgress);
}

CommandHandler::~CommandHandler()
{
    // Answers held back for a worker's write lock are stored before the handler goes: the
    // work that held the lock has been stopped by now.
    m_context.ending = true;
    // The held answers are lambdas that capture this and use parts such as m_bans and m_profiles.
    // They have to run in the destructor's body, while those members still exist.
    m_context.answers.runAllNow();
}

void CommandHandler::setApi(RiriroVez *api)
{
    if (api == m_context.api)
        return;
    m_forceJoin.cancelAll();
    m_bans.failPendingRequests();
    // Answers of the old client that still wait belong to the requests just forgotten.
    m_context.answers.clear();
    // Without this, binding A, then B, then A again would connect A twice, and each of its answers
    // would be handled twice.
    if (m_context.api)
        disconnect(m_context.api, nullptr, this, nullptr);
    m_jobs.forgetSends();
    m_memberQueue.clear();
    m_memberSync.stop(QStringLiteral(
        "همگام‌سازی دستی اعضا به دلیل تغییر اتصال API متوقف شد."));

    m_context.api = api;
    if (api) {
        connect(api, &RiriroVez::chatMemberReceived, this, &CommandHandler::onChatMemberReceived);
        connect(api, &RiriroVez::fileReceived, this, &CommandHandler::onFileReceived);
        connect(api, &RiriroVez::chatInfoReceived, this, &CommandHandler::onChatInfoReceived);
        connect(api, &RiriroVez::apiResponseTracked, this, &CommandHandler::onModerationApiResponse);
        connect(api, &RiriroVez::botTokenChanged, this, &CommandHandler::resetAfterTokenChange);
    }
    m_profiles.forgetPending();
    m_avatars.forgetPending();
    m_hooks.setApi(api);
    // Emitted last, so a listener that reads api() finds the parts already reset and using the new
    // client.
    emit apiChanged();
}

void CommandHandler::setDb(Database *db)
{
    if (db == m_context.db)
        return;
    // Done while m_context.db still points to the old database, before the members read there
    // could be mixed with those of the new one.
    m_memberSync.dropKnownMembersRead();
    m_context.db = db;
    emit dbChanged();
}

void CommandHandler::setShop(QObject *shop)
{
    // Read before m_hooks.setShop replaces it; afterwards the old shop could no longer be
    // disconnected.
    QObject *old = m_hooks.shop();
    if (!m_hooks.setShop(shop))
        return;
    if (old)
        disconnect(old, nullptr, this, nullptr);
    emit shopChanged();
}

// The client object stays the same here, so its connections and the shop hooks' binding are kept
// and only the pending work is dropped.
void CommandHandler::resetAfterTokenChange()
{
    m_context.answers.clear();
    m_forceJoin.cancelAll();
    m_memberQueue.clear();
    m_memberSync.stop(
        QStringLiteral("همگام‌سازی دستی اعضا به دلیل تغییر توکن متوقف شد."));
    m_profiles.forgetPending();
    m_avatars.forgetPending();
    m_jobs.forgetSends();
    m_bans.failPendingRequests();
}

void CommandHandler::onChatMemberReceived(bool success, const QString &chatId, const QString &userId,
                                          const QJsonObject &memberData, const QString &error)
{
    // Everything is captured by value, because the lambda may run after the signal's reference
    // arguments are gone.
    m_context.memberAnswerInTurn([this, success, chatId, userId, memberData, error] {
        chatMemberAnswer(success, chatId, userId, memberData, error);
    });
}

void CommandHandler::onFileReceived(bool success, const QString &fileId, const QString &downloadUrl,
                                    const QString &error)
{
    // The shop hooks are asked first; a file answer they do not take goes to the profile images.
    m_context.answers.inTurn([this, success, fileId, downloadUrl, error] {
        if (!m_hooks.takeFileAnswer(success, fileId, downloadUrl, error))
            m_avatars.onFileReceived(success, fileId, downloadUrl, error);
    });
}

void CommandHandler::onChatInfoReceived(bool success, const QJsonObject &chatData, const QString &)
{
    // The profile's names are written as a member answer's are: holding the lock to the last one.
    m_context.memberAnswerInTurn([this, success, chatData] { m_profiles.onChatInfoReceived(success, chatData); });
}

void CommandHandler::chatMemberAnswer(bool success, const QString &chatId, const QString &userId,
                                      const QJsonObject &memberData, const QString &error)
{
    // A success with an empty object counts as a failed lookup: the sync is told so and nothing is
    // stored.
    const bool answered = success && !memberData.isEmpty();
    // The queue and the sync hear of failures too, before the early return below, since both keep
    // track of lookups that are still open.
    m_memberQueue.answered(chatId, userId);
    m_memberSync.answerArrived(chatId, userId, answered, error);
    if (!answered) {
        // The error text is redacted before it reaches the log. A failure without a text is passed
        // over silently.
        if (!error.isEmpty())
            qWarning().noquote() << "[ChatMember] Member lookup request failed:" << m_context.redacted(error);
        return;
    }
    m_profiles.storeMemberAnswer(chatId, userId, memberData);
}

void CommandHandler::onModerationApiResponse(const QString &requestId, const QString &method, bool success,
                                             const QJsonObject &, const QString &, const QString &error)
{
    m_context.memberAnswerInTurn([this, requestId, method, success, error] {
        // The request id decides whose answer this is: the timed jobs look first, and only an id
        // they do not claim is offered to the ban requests.
        if (!m_jobs.handleSendAnswer(requestId, success, error))
            m_bans.handleApiResponse(requestId, method, success, error);
    });
}
