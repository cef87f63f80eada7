#include "moderation/commandhandler.h"

#include "botapi/ririrovez.h"
#include "database/database.h"

#include <QUuid>

namespace {

const QString kBanPrefix = QStringLiteral("moderation-ban-");
const QString kUnbanPrefix = QStringLiteral("moderation-unban-");

} // namespace

void CommandHandler::banUserById(const QString &chatId, const QString &userId, const QString &userName)
{
    // Typed ids from the pages: only a user id, and only in a group the bot manages.
    if (!isUserId(userId) || !isManagedGroup(chatId))
        return;
    requestBanChange(chatId, userId, userName, false);
}

void CommandHandler::unbanUserById(const QString &chatId, const QString &userId, const QString &userName)
{
    if (!isUserId(userId) || !isManagedGroup(chatId))
        return;
    requestUnban(chatId, userId, userName);
}

void CommandHandler::requestBanChange(const QString &chatId, const QString &userId, const QString &userName,
                                      bool automatic)
{
    const QString chat = chatId.trimmed();
    const QString user = userId.trimmed();
    if (!m_api || !m_db || !isGroupChatId(chat) || user.isEmpty())
        return;
    const QString requestId = kBanPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces);
    pendingModerationRequests.insert(requestId, {chat, user, userName, QStringLiteral("ban"), automatic});
    m_api->callApiWithId(QStringLiteral("banChatMember"),
                         QJsonObject{{QStringLiteral("chat_id"), chat}, {QStringLiteral("user_id"), user}},
                         requestId);
}

void CommandHandler::requestUnban(const QString &chatId, const QString &userId, const QString &userName)
{
    const QString chat = chatId.trimmed();
    const QString user = userId.trimmed();
    if (!m_api || !m_db || !isGroupChatId(chat) || user.isEmpty())
        return;
    const QString requestId = kUnbanPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces);
    pendingModerationRequests.insert(requestId, {chat, user, userName, QStringLiteral("unban"), false});
    m_api->callApiWithId(QStringLiteral("unbanChatMember"),
                         QJsonObject{{QStringLiteral("chat_id"), chat}, {QStringLiteral("user_id"), user}},
                         requestId);
}

void CommandHandler::onModerationApiResponse(const QString &requestId, const QString &method, bool success,
                                             const QJsonObject &, const QString &, const QString &error)
{
    if (handleJobSendAnswer(requestId, success, error))
        return;
    if (!pendingModerationRequests.contains(requestId))
        return;
    const PendingModerationRequest request = pendingModerationRequests.take(requestId);
    const bool ban = request.action == QLatin1String("ban");
    if (method != (ban ? QLatin1String("banChatMember") : QLatin1String("unbanChatMember")))
        return;
    if (!success) {
        emit logMessage(QStringLiteral("AUDIT"),
                        (ban ? QStringLiteral("درخواست بن ناموفق بود: ") : QStringLiteral("درخواست آنبن ناموفق بود: "))
                            + redacted(error));
        emit memberModerationUpdated(request.chatId, request.userId, false, request.action);
        return;
    }
    const bool outcome = m_db && m_db->setMemberBanState(request.chatId, request.userId, ban);
    const QString targetName =
        request.userName.isEmpty() ? storedFirstName(request.userId, request.userId) : request.userName;
    if (m_db) {
        const QString details = !ban ? QStringLiteral("آنبن دستی از پنل")
                                : request.automatic ? QStringLiteral("بن خودکار پس از رسیدن به حد اخطار")
                                                    : QStringLiteral("بن دستی از پنل");
        m_db->addAuditLog(request.chatId, request.action, request.userId, targetName, details, QStringLiteral("app"));
    }
    if (ban)
        sendGoodbyeIfEnabled(request.chatId, request.userId, targetName);
    if (ban && request.automatic && m_db)
        m_db->resetWarn(request.chatId, request.userId);
    if (outcome)
        emit logMessage(QStringLiteral("AUDIT"), ban ? QStringLiteral("مسدودسازی دستی کاربر با موفقیت انجام شد.")
                                                     : QStringLiteral("رفع مسدودسازی دستی کاربر با موفقیت انجام شد."));
    else
        emit logMessage(QStringLiteral("AUDIT"),
                        QStringLiteral("عملیات روبیکا موفق بود اما همگامسازی وضعیت بن در دیتابیس ناموفق شد."));
    emit memberModerationUpdated(request.chatId, request.userId, outcome, request.action);
}
