#include "moderation/commandhandler.h"

#include <QRegularExpression>

// Moderation of one member of one group, both given by id, as the pages ask for it. These
// change the database at once and announce the result in the group; ban and unban, which
// wait for the Bot API, live in banrequests.cpp.

namespace {

const QString kSource = QStringLiteral("app");

} // namespace

bool CommandHandler::isUserId(const QString &userId)
{
    static const QRegularExpression pattern(QStringLiteral("^u0[A-Za-z0-9]+$"));
    return pattern.match(userId.trimmed()).hasMatch();
}

// A group the bot manages: a group or channel id with a settings row of its own. Refusing
// anything else keeps a typed id from creating records for chats the bot never saw.
bool CommandHandler::isManagedGroup(const QString &chatId)
{
    return m_db && isGroupChatId(chatId) && !m_db->getGroup(chatId.trimmed()).isEmpty();
}

void CommandHandler::warnUserById(const QString &chatId, const QString &userId)
{
    const QString refused = QStringLiteral("اخطار دستی فقط در گروه یا کانال قابل اجراست.");
    if (!m_db || !m_api || !isGroupChatId(chatId) || !isUserId(userId)) {
        emit logMessage(QStringLiteral("WARN"), refused);
        return;
    }
    // The group's row both makes it a managed group and gives the limit the new count is held
    // against; without it no ban is decided.
    const Result<QJsonObject> groupRead = m_db->groupRow(chatId.trimmed());
    if (!groupRead.ok()) {
        reportFailedRead(QStringLiteral("group settings"), chatId, groupRead.error(), QStringLiteral("اخطار ثبت نشد"));
        return;
    }
    if (groupRead.value().isEmpty()) {
        emit logMessage(QStringLiteral("WARN"), refused);
        return;
    }
    const int count = m_db->recordWarning(chatId, userId, QStringLiteral("اخطار دستی"), QStringLiteral("admin"));
    if (count < 0) {
        emit logMessage(QStringLiteral("WARN"), QStringLiteral("ثبت اخطار دستی بهدلیل خطای دیتابیس انجام نشد."));
        return;
    }
    int limit = groupRead.value().value(QStringLiteral("warn_limit")).toInt();
    if (limit <= 0)
        limit = 3;
    const QString name = storedFirstName(userId, userId);
    const QString ratio = QString::number(count) + QLatin1Char('/') + QString::number(limit);
    if (count < limit) {
        sendMentionMessage(chatId, userId, QStringLiteral("⚠️ اخطار به "), QStringLiteral(" — ") + ratio);
        m_db->addAuditLog(chatId, QStringLiteral("warn"), userId, name, QStringLiteral("اخطار ") + ratio, kSource);
        return;
    }
    requestBanChange(chatId, userId, QString(), true);
    sendMentionMessage(chatId, userId, QStringLiteral("🚫 درخواست بن برای کاربر "),
                       QStringLiteral(" به دلیل رسیدن به حد اخطار ارسال شد."));
    m_db->addAuditLog(chatId, QStringLiteral("warn"), userId, name,
                      QStringLiteral("رسید به حد اخطار (") + ratio + QStringLiteral(") → بن"), kSource);
}

void CommandHandler::applyMemberChange(const QString &chatId, const QString &userId, bool ok,
                                       const MemberChangeTexts &texts)
{
    if (!ok) {
        emit logMessage(QStringLiteral("WARN"), texts.failure);
        return;
    }
    sendMentionMessage(chatId, userId, texts.prefix, texts.suffix);
    m_db->addAuditLog(chatId, texts.action, userId, storedFirstName(userId, userId), texts.details, kSource);
}

void CommandHandler::resetWarnById(const QString &chatId, const QString &userId)
{
    if (!m_db || !m_api || !isManagedGroup(chatId) || !isUserId(userId))
        return;
    applyMemberChange(chatId, userId, m_db->resetWarn(chatId, userId),
                      {QStringLiteral("✅ اخطارهای "), QStringLiteral(" پاک شد."), QStringLiteral("reset_warn"),
                       QStringLiteral("پاک کردن اخطارها"), QStringLiteral("پاککردن اخطارها بهدلیل خطای دیتابیس انجام نشد.")});
}

void CommandHandler::muteUserById(const QString &chatId, const QString &userId)
{
    if (!m_db || !m_api || !isManagedGroup(chatId) || !isUserId(userId))
        return;
    applyMemberChange(chatId, userId, m_db->muteUser(chatId, userId, 0),
                      {QStringLiteral("🔇 کاربر "), QStringLiteral(" ساکت شد."), QStringLiteral("mute"),
                       QStringLiteral("سکوت بدون محدودیت زمانی"), QStringLiteral("اعمال سکوت بهدلیل خطای دیتابیس انجام نشد.")});
}

void CommandHandler::unmuteUserById(const QString &chatId, const QString &userId)
{
    if (!m_db || !m_api || !isManagedGroup(chatId) || !isUserId(userId))
        return;
    applyMemberChange(chatId, userId, m_db->removeMemberRole(chatId, userId, QStringLiteral("muted")),
                      {QStringLiteral("🔊 سکوت "), QStringLiteral(" برداشته شد."), QStringLiteral("unmute"),
                       QStringLiteral("حذف سکوت"), QStringLiteral("برداشتن سکوت بهدلیل خطای دیتابیس انجام نشد.")});
}

void CommandHandler::setTitleById(const QString &chatId, const QString &userId, const QString &title)
{
    if (!m_db || !m_api || !isManagedGroup(chatId) || !isUserId(userId))
        return;
    m_db->ensureUserExists(userId, QString());
    m_db->updateUserSetting(userId, QStringLiteral("title"), title);
    sendMentionMessage(chatId, userId, QStringLiteral("🏷 لقب "), QStringLiteral(" به «") + title + QStringLiteral("» تنظیم شد."));
    m_db->addAuditLog(chatId, QStringLiteral("set_title"), userId, storedFirstName(userId, userId),
                      QStringLiteral("لقب جدید: ") + title, kSource);
}

void CommandHandler::removeTitleById(const QString &chatId, const QString &userId)
{
    if (!m_db || !m_api || !isManagedGroup(chatId) || !isUserId(userId))
        return;
    m_db->updateUserSetting(userId, QStringLiteral("title"), QString());
    sendMentionMessage(chatId, userId, QStringLiteral("🏷 لقب "), QStringLiteral(" حذف شد."));
    m_db->addAuditLog(chatId, QStringLiteral("remove_title"), userId, storedFirstName(userId, userId),
                      QStringLiteral("حذف لقب"), kSource);
}

void CommandHandler::deleteRecentById(const QString &chatId, int count)
{
    // The database reads a negative limit as "no limit": a bad count must never reach it.
    if (!m_db || !m_api || !isManagedGroup(chatId) || count < 1)
        return;
    const QString chat = chatId.trimmed();
    int deleted = 0;
    for (const QString &id : m_db->getRecentMessageIds(chat, qMin(count, kMaxRecentDeletions))) {
        if (id.isEmpty())
            continue;
        m_api->deleteMessage(chat, id);
        ++deleted;
    }
    sendText(chat, QStringLiteral("🧹 ") + QString::number(deleted) + QStringLiteral(" پیام حذف شد."));
}

void CommandHandler::transferOwnership(const QString &chatId, const QString &newOwnerId)
{
    const QString owner = newOwnerId.trimmed();
    if (!m_db || !m_api || !isManagedGroup(chatId) || !isUserId(owner))
        return;
    if (!m_db->transferGroupOwnership(chatId, owner)) {
        emit logMessage(QStringLiteral("WARN"), QStringLiteral("انتقال مالکیت بهدلیل خطای پایگاهداده انجام نشد."));
        return;
    }
    sendText(chatId, QStringLiteral("✅ مالکیت گروه به ") + owner + QStringLiteral(" منتقل شد."));
    emit logMessage(QStringLiteral("OWNER"), QStringLiteral("مالکیت گروه منتقل شد."));
    m_db->addAuditLog(chatId, QStringLiteral("transfer_owner"), owner, storedFirstName(owner, owner),
                      QStringLiteral("انتقال مالکیت"), kSource);
}

QJsonObject CommandHandler::getGroupStats(const QString &chatId)
{
    return m_db ? m_db->getGroupStats(chatId) : QJsonObject();
}

QJsonObject CommandHandler::getUserInfo(const QString &userId)
{
    return m_db ? m_db->getUser(userId) : QJsonObject();
}

QString CommandHandler::getUserRole(const QString &chatId, const QString &userId)
{
    return m_db ? m_db->getMemberRole(chatId, userId) : QStringLiteral("member");
}

QJsonArray CommandHandler::getWarningHistory(const QString &chatId, int limit)
{
    return m_db ? m_db->getAllWarningHistory(chatId, limit) : QJsonArray();
}
