/*
 * Turns a chat id and a user id into a guarded database write, followed by a chat message and an
 * audit entry. The acting methods first check the form of the ids and that the group has a row,
 * and go no further when a check fails. Reset, mute and unmute share one closing step that is
 * given the outcome of their write. A warning is counted against the group's limit and passes to
 * the ban requests once the limit is reached. The reading methods near the end skip the id checks
 * and only guard against a missing database.
 */
#include "moderation/moderationbyid.h"

#include "botapi/ririrovez.h"
#include "database/database.h"
#include "moderation/banrequests.h"

#include <QRegularExpression>

// Moderation of one member of one group, both given by id, as the pages ask for it. These
// change the database at once and announce the result in the group; ban and unban wait for
// the Bot API through the ban requests.

namespace {

// The last argument of every audit entry written here, so that they all carry the same source.
const QString kSource = QStringLiteral("app");

} // namespace

bool ModerationById::isUserId(const QString &userId)
{
    // Static, so the pattern is built once and reused by later calls. The match runs on a trimmed
    // copy: " u0Ab1 " passes, while "u0" alone fails because at least one more character is
    // required.
    static const QRegularExpression pattern(QStringLiteral("^u0[A-Za-z0-9]+$"));
    return pattern.match(userId.trimmed()).hasMatch();
}

// A group the bot manages: a group or channel id with a settings row of its own. Refusing
// anything else keeps a typed id from creating records for chats the bot never saw.
bool ModerationById::isManagedGroup(const QString &chatId)
{
    // The form of the id is tested before the row is read, so a malformed id costs no query.
    return m_context.db && ModerationContext::isGroupChatId(chatId) &&
           !m_context.db->getGroup(chatId.trimmed()).isEmpty();
}

void ModerationById::warnUser(const QString &chatId, const QString &userId)
{
    // One text serves two refusals: ids of the wrong form, and a well-formed group id that has no
    // row.
    const QString refused = QStringLiteral("اخطار دستی فقط در گروه یا کانال قابل اجراست.");
    // isManagedGroup is not called here, because the row read below answers the same question and
    // can also tell a failed read from a missing row.
    if (!m_context.db || !m_context.api || !ModerationContext::isGroupChatId(chatId) || !isUserId(userId)) {
        emit m_context.logMessage(QStringLiteral("WARN"), refused);
        return;
    }
    // The group's row both makes it a managed group and gives the limit the new count is held
    // against; without it no ban is decided.
    const Result<QJsonObject> groupRead = m_context.db->groupRow(chatId.trimmed());
    // A read that failed says nothing about the group, so it is reported as an error and no
    // warning is recorded.
    if (!groupRead.ok()) {
        m_context.reportFailedRead(QStringLiteral("group settings"), chatId, groupRead.error(),
                                   QStringLiteral("اخطار ثبت نشد"));
        return;
    }
    // The read succeeded but found no row: the group is not a managed one.
    if (groupRead.value().isEmpty()) {
        emit m_context.logMessage(QStringLiteral("WARN"), refused);
        return;
    }
    // The returned count already includes this warning, and a negative value stands for a failed
    // write.
    const int count =
        m_context.db->recordWarning(chatId, userId, QStringLiteral("اخطار دستی"), QStringLiteral("admin"));
    // Leaving here keeps the chat from being told of a warning that was not stored, and keeps a
    // negative count out of the comparison with the limit.
    if (count < 0) {
        emit m_context.logMessage(
            QStringLiteral("WARN"),
            QStringLiteral("ثبت اخطار دستی به‌دلیل خطای دیتابیس انجام نشد."));
        return;
    }
    // A missing or non-numeric warn_limit reads as 0. Without the fallback to 3, a limit of 0
    // would turn the very first warning into a ban request, since 1 is not below 0.
    int limit = groupRead.value().value(QStringLiteral("warn_limit")).toInt();
    if (limit <= 0)
        limit = 3;
    const QString name = m_context.storedFirstName(userId, userId);
    const QString ratio = QString::number(count) + QLatin1Char('/') + QString::number(limit);
    // With a limit of 3, counts 1 and 2 are announced as "1/3" and "2/3"; count 3, or a higher one
    // after the limit was lowered, goes on to the ban request.
    if (count < limit) {
        m_context.sendMentionMessage(chatId, userId, QStringLiteral("⚠️ اخطار به "),
                                     QStringLiteral(" — ") + ratio);
        m_context.db->addAuditLog(chatId, QStringLiteral("warn"), userId, name, QStringLiteral("اخطار ") + ratio,
                                  kSource);
        return;
    }
    // The flag is true for a ban that follows from the warning limit, where banUser passes false.
    // The chat is told only that the ban was requested, as its outcome comes later.
    m_bans.requestBan(chatId, userId, QString(), true);
    m_context.sendMentionMessage(chatId, userId, QStringLiteral("🚫 درخواست بن برای کاربر "),
                                 QStringLiteral(" به دلیل رسیدن به حد اخطار ارسال شد."));
    // The action stays "warn" on this path too; only the details, with a ratio such as 3/3, show
    // that the limit was reached.
    m_context.db->addAuditLog(chatId, QStringLiteral("warn"), userId, name,
                              QStringLiteral("رسید به حد اخطار (") + ratio + QStringLiteral(") → بن"), kSource);
}

// The callers run the database call as the argument, so the change has already been tried when
// this starts and ok is its outcome. The database pointer is used unchecked here because each
// caller has tested it.
void ModerationById::applyMemberChange(const QString &chatId, const QString &userId, bool ok,
                                       const MemberChangeTexts &texts)
{
    // A failed change is only logged: the chat gets no message and the audit log no entry.
    if (!ok) {
        emit m_context.logMessage(QStringLiteral("WARN"), texts.failure);
        return;
    }
    m_context.sendMentionMessage(chatId, userId, texts.prefix, texts.suffix);
    m_context.db->addAuditLog(chatId, texts.action, userId, m_context.storedFirstName(userId, userId), texts.details,
                              kSource);
}

void ModerationById::resetWarn(const QString &chatId, const QString &userId)
{
    if (!m_context.db || !m_context.api || !isManagedGroup(chatId) || !isUserId(userId))
        return;
    // The braces fill MemberChangeTexts by position: prefix, suffix, action, details, failure. All
    // five are strings, so the compiler would not notice two of them swapped.
    applyMemberChange(
        chatId, userId, m_context.db->resetWarn(chatId, userId),
        {QStringLiteral("✅ اخطارهای "), QStringLiteral(" پاک شد."), QStringLiteral("reset_warn"),
         QStringLiteral("پاک کردن اخطارها"),
         QStringLiteral(
             "پاک‌کردن اخطارها به‌دلیل خطای دیتابیس انجام نشد.")});
}

void ModerationById::muteUser(const QString &chatId, const QString &userId)
{
    if (!m_context.db || !m_context.api || !isManagedGroup(chatId) || !isUserId(userId))
        return;
    // The duration 0 belongs with the details text, which records a mute without a time limit.
    applyMemberChange(
        chatId, userId, m_context.db->muteUser(chatId, userId, 0),
        {QStringLiteral("🔇 کاربر "), QStringLiteral(" ساکت شد."), QStringLiteral("mute"),
         QStringLiteral("سکوت بدون محدودیت زمانی"),
         QStringLiteral("اعمال سکوت به‌دلیل خطای دیتابیس انجام نشد.")});
}

void ModerationById::unmuteUser(const QString &chatId, const QString &userId)
{
    if (!m_context.db || !m_context.api || !isManagedGroup(chatId) || !isUserId(userId))
        return;
    // A mute is held as the member role "muted", so lifting it means removing that role.
    applyMemberChange(
        chatId, userId, m_context.db->removeMemberRole(chatId, userId, QStringLiteral("muted")),
        {QStringLiteral("🔊 سکوت "), QStringLiteral(" برداشته شد."), QStringLiteral("unmute"),
         QStringLiteral("حذف سکوت"),
         QStringLiteral("برداشتن سکوت به‌دلیل خطای دیتابیس انجام نشد.")});
}

void ModerationById::setTitle(const QString &chatId, const QString &userId, const QString &title)
{
    if (!m_context.db || !m_context.api || !isManagedGroup(chatId) || !isUserId(userId))
        return;
    // The user's row is ensured first, so that the setting has a row to go into. The title is
    // stored by user id alone, without the chat id, and so is not tied to this group.
    m_context.db->ensureUserExists(userId, QString());
    m_context.db->updateUserSetting(userId, QStringLiteral("title"), title);
    m_context.sendMentionMessage(chatId, userId, QStringLiteral("🏷 لقب "),
                                 QStringLiteral(" به «") + title + QStringLiteral("» تنظیم شد."));
    m_context.db->addAuditLog(chatId, QStringLiteral("set_title"), userId, m_context.storedFirstName(userId, userId),
                              QStringLiteral("لقب جدید: ") + title, kSource);
}

void ModerationById::removeTitle(const QString &chatId, const QString &userId)
{
    if (!m_context.db || !m_context.api || !isManagedGroup(chatId) || !isUserId(userId))
        return;
    // Clears the same "title" setting that setTitle writes, again for the user and not for one
    // group.
    m_context.db->updateUserSetting(userId, QStringLiteral("title"), QString());
    m_context.sendMentionMessage(chatId, userId, QStringLiteral("🏷 لقب "), QStringLiteral(" حذف شد."));
    m_context.db->addAuditLog(chatId, QStringLiteral("remove_title"), userId, m_context.storedFirstName(userId, userId),
                              QStringLiteral("حذف لقب"), kSource);
}

void ModerationById::deleteRecent(const QString &chatId, int count)
{
    // The database reads a negative limit as "no limit": a bad count must never reach it.
    if (!m_context.db || !m_context.api || !isManagedGroup(chatId) || count < 1)
        return;
    const QString chat = chatId.trimmed();
    int deleted = 0;
    // A count of 250 is cut to 100 here, while 0 and negative counts were turned away above.
    for (const QString &id : m_context.db->getRecentMessageIds(chat, qMin(count, kMaxRecentDeletions))) {
        if (id.isEmpty())
            continue;
        m_context.api->deleteMessage(chat, id);
        // Counts the delete calls made, so the number announced can be lower than count when fewer
        // messages are stored or an id is empty.
        ++deleted;
    }
    m_context.sendText(chat, QStringLiteral("🧹 ") + QString::number(deleted) + QStringLiteral(" پیام حذف شد."));
}

void ModerationById::transferOwnership(const QString &chatId, const QString &newOwnerId)
{
    // Trimmed once, so the check, the transfer, the announcement and the audit entry all use the
    // same id.
    const QString owner = newOwnerId.trimmed();
    if (!m_context.db || !m_context.api || !isManagedGroup(chatId) || !isUserId(owner))
        return;
    // The announcement waits for this result: a failed transfer leaves only a log line.
    if (!m_context.db->transferGroupOwnership(chatId, owner)) {
        emit m_context.logMessage(
            QStringLiteral("WARN"),
            QStringLiteral(
                "انتقال مالکیت به‌دلیل خطای پایگاه‌داده انجام نشد."));
        return;
    }
    m_context.sendText(chatId, QStringLiteral("✅ مالکیت گروه به ") + owner + QStringLiteral(" منتقل شد."));
    emit m_context.logMessage(QStringLiteral("OWNER"), QStringLiteral("مالکیت گروه منتقل شد."));
    m_context.db->addAuditLog(chatId, QStringLiteral("transfer_owner"), owner, m_context.storedFirstName(owner, owner),
                              QStringLiteral("انتقال مالکیت"), kSource);
}

QJsonObject ModerationById::groupStats(const QString &chatId)
{
    return m_context.db ? m_context.db->getGroupStats(chatId) : QJsonObject();
}

QJsonObject ModerationById::userInfo(const QString &userId)
{
    return m_context.db ? m_context.db->getUser(userId) : QJsonObject();
}

QString ModerationById::userRole(const QString &chatId, const QString &userId)
{
    // Without a database the member counts as an ordinary "member", not as a holder of some role.
    return m_context.db ? m_context.db->getMemberRole(chatId, userId) : QStringLiteral("member");
}

QJsonArray ModerationById::warningHistory(const QString &chatId, int limit)
{
    return m_context.db ? m_context.db->getAllWarningHistory(chatId, limit) : QJsonArray();
}

void ModerationById::banUser(const QString &chatId, const QString &userId, const QString &userName)
{
    // Typed ids from the pages: only a user id, and only in a group the bot manages.
    if (!isUserId(userId) || !isManagedGroup(chatId))
        return;
    // No separate database test is needed, since isManagedGroup is false without one. Nothing is
    // announced or audited here.
    m_bans.requestBan(chatId, userId, userName, false);
}

void ModerationById::unbanUser(const QString &chatId, const QString &userId, const QString &userName)
{
    if (!isUserId(userId) || !isManagedGroup(chatId))
        return;
    m_bans.requestUnban(chatId, userId, userName);
}
