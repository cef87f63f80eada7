#include "botapi/ririrovez.h"
#include "database/database.h"
#include "moderation/moderationbyid.h"

#include <QUuid>

namespace {

const QString kBanPrefix = QStringLiteral("moderation-ban-");
const QString kUnbanPrefix = QStringLiteral("moderation-unban-");

} // namespace

void ModerationById::banUser(const QString &chatId, const QString &userId, const QString &userName)
{
    // Typed ids from the pages: only a user id, and only in a group the bot manages.
    if (!isUserId(userId) || !isManagedGroup(chatId))
        return;
    requestBanChange(chatId, userId, userName, false);
}

void ModerationById::unbanUser(const QString &chatId, const QString &userId, const QString &userName)
{
    if (!isUserId(userId) || !isManagedGroup(chatId))
        return;
    requestUnban(chatId, userId, userName);
}

void ModerationById::requestBanChange(const QString &chatId, const QString &userId, const QString &userName,
                                      bool automatic)
{
    const QString chat = chatId.trimmed();
    const QString user = userId.trimmed();
    if (!m_context.api || !m_context.db || !ModerationContext::isGroupChatId(chat) || user.isEmpty())
        return;
    const QString requestId = kBanPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_pendingRequests.insert(requestId, {chat, user, userName, QStringLiteral("ban"), automatic});
    m_context.api->callApiWithId(QStringLiteral("banChatMember"),
                                 QJsonObject{{QStringLiteral("chat_id"), chat}, {QStringLiteral("user_id"), user}},
                                 requestId);
}

void ModerationById::requestUnban(const QString &chatId, const QString &userId, const QString &userName)
{
    const QString chat = chatId.trimmed();
    const QString user = userId.trimmed();
    if (!m_context.api || !m_context.db || !ModerationContext::isGroupChatId(chat) || user.isEmpty())
        return;
    const QString requestId = kUnbanPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_pendingRequests.insert(requestId, {chat, user, userName, QStringLiteral("unban"), false});
    m_context.api->callApiWithId(QStringLiteral("unbanChatMember"),
                                 QJsonObject{{QStringLiteral("chat_id"), chat}, {QStringLiteral("user_id"), user}},
                                 requestId);
}

void ModerationById::handleApiResponse(const QString &requestId, const QString &method, bool success,
                                       const QString &error)
{
    if (!m_pendingRequests.contains(requestId))
        return;
    const PendingRequest request = m_pendingRequests.take(requestId);
    const bool ban = request.action == QLatin1String("ban");
    if (method != (ban ? QLatin1String("banChatMember") : QLatin1String("unbanChatMember")))
        return;
    if (!success) {
        emit m_context.logMessage(QStringLiteral("AUDIT"), (ban ? QStringLiteral("درخواست بن ناموفق بود: ")
                                                                : QStringLiteral("درخواست آنبن ناموفق بود: ")) +
                                                               m_context.redacted(error));
        emit m_context.memberModerationUpdated(request.chatId, request.userId, false, request.action);
        return;
    }
    const bool outcome = m_context.db && m_context.db->setMemberBanState(request.chatId, request.userId, ban);
    const QString targetName =
        request.userName.isEmpty() ? m_context.storedFirstName(request.userId, request.userId) : request.userName;
    if (m_context.db) {
        const QString details = !ban                ? QStringLiteral("آنبن دستی از پنل")
                                : request.automatic ? QStringLiteral("بن خودکار پس از رسیدن به حد اخطار")
                                                    : QStringLiteral("بن دستی از پنل");
        m_context.db->addAuditLog(request.chatId, request.action, request.userId, targetName, details,
                                  QStringLiteral("app"));
    }
    if (ban)
        m_context.sendGoodbyeIfEnabled(request.chatId, targetName);
    if (ban && request.automatic && m_context.db)
        m_context.db->resetWarn(request.chatId, request.userId);
    if (outcome)
        emit m_context.logMessage(QStringLiteral("AUDIT"),
                                  ban ? QStringLiteral("مسدودسازی دستی کاربر با موفقیت انجام شد.")
                                      : QStringLiteral("رفع مسدودسازی دستی کاربر با موفقیت انجام شد."));
    else
        emit m_context.logMessage(
            QStringLiteral("AUDIT"),
            QStringLiteral(
                "عملیات روبیکا موفق بود اما همگام‌سازی وضعیت بن در دیتابیس ناموفق شد."));
    emit m_context.memberModerationUpdated(request.chatId, request.userId, outcome, request.action);
}

void ModerationById::failPendingRequests()
{
    const auto pending = m_pendingRequests;
    m_pendingRequests.clear();
    for (const PendingRequest &request : pending)
        emit m_context.memberModerationUpdated(request.chatId, request.userId, false, request.action);
}
