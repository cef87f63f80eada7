/*
 * Sends ban and unban calls to the Bot API and settles them when the answer arrives. Each call
 * waits in a map under a fresh request id, with the member and the action it was made for. An
 * accepted ban updates the database, the audit log, the goodbye and, if automatic, the warnings; a
 * refused one leaves all of these untouched. Listeners learn the result through
 * memberModerationUpdated.
 */
#include "moderation/banrequests.h"

#include "botapi/ririrovez.h"
#include "database/database.h"

#include <QJsonObject>
#include <QUuid>

namespace {

const QString kBanPrefix = QStringLiteral("moderation-ban-");
const QString kUnbanPrefix = QStringLiteral("moderation-unban-");

} // namespace

// The ids are trimmed here, before send() checks them, so a user id of blanks counts as empty.
void BanRequests::requestBan(const QString &chatId, const QString &userId, const QString &userName, bool automatic)
{
    send(QStringLiteral("banChatMember"), kBanPrefix,
         {chatId.trimmed(), userId.trimmed(), userName, QStringLiteral("ban"), automatic});
}

void BanRequests::requestUnban(const QString &chatId, const QString &userId, const QString &userName)
{
    send(QStringLiteral("unbanChatMember"), kUnbanPrefix,
         {chatId.trimmed(), userId.trimmed(), userName, QStringLiteral("unban"), false});
}

void BanRequests::send(const QString &method, const QString &prefix, const PendingRequest &request)
{
    // This return is silent: no signal tells the caller that nothing was sent.
    if (!m_context.api || !m_context.db || !ModerationContext::isGroupChatId(request.chatId) ||
        request.userId.isEmpty())
        return;
    // A new id per call keeps two requests for the same member apart, so each answer settles its
    // own.
    const QString requestId = prefix + QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_pendingRequests.insert(requestId, request);
    m_context.api->callApiWithId(
        method, QJsonObject{{QStringLiteral("chat_id"), request.chatId}, {QStringLiteral("user_id"), request.userId}},
        requestId);
}

void BanRequests::handleApiResponse(const QString &requestId, const QString &method, bool success, const QString &error)
{
    if (!m_pendingRequests.contains(requestId))
        return;
    // Taken out at once, so a second answer with this id is ignored.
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
    // The service has already acted at this point; a false outcome means that the local ban state
    // was not saved.
    const bool outcome = m_context.db && m_context.db->setMemberBanState(request.chatId, request.userId, ban);
    // A ban removes the member from the group: the membership history counts it as a removal,
    // as it does when the service reports one (in the service's own spelling of the status).
    if (ban && outcome)
        m_context.db->setRubikaStatus(request.chatId, request.userId, QStringLiteral("Kicked"));
    const QString targetName =
        request.userName.isEmpty() ? m_context.storedFirstName(request.userId, request.userId) : request.userName;
    // The audit row does not depend on the outcome, because the action did take place in the
    // group. The goodbye below follows the same rule.
    if (m_context.db) {
        const QString details = !ban                ? QStringLiteral("آنبن دستی از پنل")
                                : request.automatic ? QStringLiteral("بن خودکار پس از رسیدن به حد اخطار")
                                                    : QStringLiteral("بن دستی از پنل");
        m_context.db->addAuditLog(request.chatId, request.action, request.userId, targetName, details,
                                  QStringLiteral("app"));
    }
    if (ban)
        m_context.sendGoodbyeIfEnabled(request.chatId, targetName);
    // A manual ban leaves the warning count as it is.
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
    // False here can also mean that the service accepted the request but the database did not
    // record it.
    emit m_context.memberModerationUpdated(request.chatId, request.userId, outcome, request.action);
}

void BanRequests::failPendingRequests()
{
    // The map is copied and emptied before the signals go out, so a listener that starts a new
    // request neither disturbs the loop nor loses that request. Late answers to the old ids are
    // then ignored.
    const auto pending = m_pendingRequests;
    m_pendingRequests.clear();
    for (const PendingRequest &request : pending)
        emit m_context.memberModerationUpdated(request.chatId, request.userId, false, request.action);
}
