// Manual member syncs started from the members page: which members a start or a retry puts
// into the shared lookup queue, the counters of the running sync and its progress signal.

#include "moderation/commandhandler.h"

#include "database/database.h"

#include <QJsonValue>

namespace {

// The trimmed, non-empty user ids of the members the database knows for the group.
QStringList knownMemberIds(Database *db, const QString &chatId)
{
    QStringList ids;
    const QJsonArray members = db->getUsersWithRoles(chatId);
    for (const QJsonValue &member : members) {
        const QString id = member.toObject().value(QStringLiteral("user_id")).toString().trimmed();
        if (!id.isEmpty())
            ids.append(id);
    }
    return ids;
}

} // namespace

void CommandHandler::syncMembers(const QString &chatId)
{
    const QString chat = chatId.trimmed();
    if (!m_db || !isGroupChatId(chat))
        return;
    startMemberSync(chat, knownMemberIds(m_db, chat));
}

void CommandHandler::syncMemberInfo(const QString &chatId)
{
    syncMembers(chatId);
}

void CommandHandler::syncSelectedMembers(const QString &chatId, const QStringList &userIds)
{
    startMemberSync(chatId.trimmed(), userIds);
}

void CommandHandler::startMemberSync(const QString &chatId, const QStringList &userIds)
{
    if (!m_api || !m_db || !isGroupChatId(chatId))
        return;
    if (manualSyncCounters.active) {
        emit logMessage(
            QStringLiteral("WARN"),
            chatId == manualSyncChatId
                ? QStringLiteral(
                      "همگامسازی دستی این گروه هنوز در حال اجراست؛ درخواست تکراری نادیده گرفته شد.")
                : QStringLiteral(
                      "همگامسازی دستی گروه دیگری در حال اجراست؛ ابتدا باید همان عملیات تمام شود."));
        return;
    }
    manualSyncChatId = chatId;
    manualSyncPending.clear();
    manualSyncRetryable.clear();
    manualSyncCounters = {};

    const QStringList known = knownMemberIds(m_db, chatId);
    const QSet<QString> knownIds(known.cbegin(), known.cend());
    QSet<QString> taken;
    for (const QString &candidate : userIds) {
        const QString id = candidate.trimmed();
        if (id.isEmpty() || taken.contains(id) || !knownIds.contains(id))
            continue;
        taken.insert(id);
        // A member already queued or in flight (by the pipeline) is not part of this sync.
        if (enqueueMemberSync(chatId, id)) {
            manualSyncPending.insert(memberSyncKey(chatId, id));
            ++manualSyncCounters.queued;
        }
    }
    if (activateManualSync(
            QStringLiteral("همگامسازی دستی آغاز شد؛ %1 درخواست جدید در صف مشترک قرار گرفت.")))
        return;
    manualSyncChatId.clear();
    emitMemberSyncProgress();
    emit logMessage(QStringLiteral("SYNC"),
                    QStringLiteral("درخواست تازهای ثبت نشد؛ اعضا ممکن است از قبل در صف/حال اجرا "
                                   "باشند یا فهرست انتخابی خالی باشد."));
}

void CommandHandler::retryFailedMemberSync()
{
    if (manualSyncCounters.active || manualSyncChatId.isEmpty() || manualSyncRetryable.isEmpty() ||
        !m_api)
        return;
    const QSet<QString> keys = manualSyncRetryable;
    manualSyncRetryable.clear();
    manualSyncPending.clear();
    manualSyncCounters = {};

    for (const QString &key : keys) {
        const qsizetype split = key.indexOf(QLatin1Char('\n'));
        if (split <= 0 || split == key.size() - 1)
            continue;
        const QString chatId = key.left(split);
        const QString userId = key.mid(split + 1);
        if (chatId != manualSyncChatId)
            continue;
        if (enqueueMemberSync(chatId, userId)) {
            manualSyncPending.insert(key);
            ++manualSyncCounters.queued;
        } else {
            manualSyncRetryable.insert(key);
        }
    }
    if (activateManualSync(QStringLiteral("تلاش مجدد برای %1 درخواست ناموفقِ قابلبازیابی آغاز شد؛ "
                                          "اعضای موفق دوباره درخواست نمیشوند.")))
        return;
    // Nothing could be queued again (the pipeline holds those members): the page keeps
    // offering the retry.
    if (!manualSyncRetryable.isEmpty()) {
        manualSyncCounters.total = int(manualSyncRetryable.size());
        manualSyncCounters.failed = int(manualSyncRetryable.size());
    }
    emitMemberSyncProgress();
}

bool CommandHandler::activateManualSync(const QString &startText)
{
    manualSyncCounters.total = manualSyncCounters.queued;
    if (manualSyncCounters.total <= 0)
        return false;
    manualSyncCounters.active = true;
    emitMemberSyncProgress();
    emit logMessage(QStringLiteral("SYNC"), startText.arg(manualSyncCounters.queued));
    return true;
}

void CommandHandler::countManualSyncAnswer(const QString &key, bool succeeded, const QString &error)
{
    ++manualSyncCounters.completed;
    if (succeeded) {
        ++manualSyncCounters.succeeded;
        manualSyncRetryable.remove(key);
    } else {
        ++manualSyncCounters.failed;
        if (isRetryableApiError(error))
            manualSyncRetryable.insert(key);
        else
            manualSyncRetryable.remove(key);
    }
    if (manualSyncPending.isEmpty()) {
        manualSyncCounters.active = false;
        emit logMessage(QStringLiteral("SYNC"),
                        QStringLiteral("همگامسازی اعضا پایان یافت؛ کل: %1، بررسیشده: %2، موفق: %3، "
                                       "ناموفق: %4، قابلتلاشمجدد: %5")
                            .arg(manualSyncCounters.total)
                            .arg(manualSyncCounters.completed)
                            .arg(manualSyncCounters.succeeded)
                            .arg(manualSyncCounters.failed)
                            .arg(manualSyncRetryable.size()));
    }
    emitMemberSyncProgress();
}

void CommandHandler::emitMemberSyncProgress()
{
    emit memberSyncProgress(manualSyncChatId, manualSyncCounters.active, manualSyncCounters.total,
                            manualSyncCounters.completed, manualSyncCounters.succeeded,
                            manualSyncCounters.failed, int(manualSyncPending.size()),
                            int(manualSyncRetryable.size()));
}

bool CommandHandler::isRetryableApiError(const QString &error)
{
    const QString status = error.trimmed().toUpper();
    return status.startsWith(QLatin1String("NETWORK_TIMEOUT")) ||
           status.startsWith(QLatin1String("NETWORK_ERROR")) ||
           status.startsWith(QLatin1String("INVALID_RESPONSE"));
}
