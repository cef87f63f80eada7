/*
 * Runs the manual member syncs, one at a time. A request first reads the group's known members,
 * and the callback of that read puts the accepted ids into the lookup queue shared with the
 * pipeline. The keys queued here stay in m_manualPending; answerArrived takes them out one by one,
 * updates the counters and ends the sync when none is left. Lookups that failed in a passing way
 * gather in m_manualRetryable, which outlives the sync so that retryFailed can queue them again.
 * Each change of state is followed by a progress signal.
 */
#include "moderation/membersync.h"

#include "botapi/ririrovez.h"
#include "database/database.h"
#include "database/statementrows.h"
#include "moderation/membersyncqueue.h"

#include <QJsonValue>

void MemberSync::syncMembers(const QString &chatId)
{
    const QString chat = chatId.trimmed();
    if (!m_context.db || !ModerationContext::isGroupChatId(chat))
        return;
    // The empty list is never used as a selection: with wholeGroup true the ids that were read
    // take its place.
    requestManualSync(chat, {}, true);
}

void MemberSync::syncSelectedMembers(const QString &chatId, const QStringList &userIds)
{
    requestManualSync(chatId.trimmed(), userIds, false);
}

void MemberSync::requestManualSync(const QString &chatId, const QStringList &userIds, bool wholeGroup)
{
    if (!m_context.api || !m_context.db || !ModerationContext::isGroupChatId(chatId))
        return;
    // A sync whose members are still being read counts as running.
    if (m_counters.active || m_knownReads.reading()) {
        // During the read m_manualChatId still names the previous sync, so the group being read
        // has to be compared instead.
        const QString runningChat = m_knownReads.reading() ? m_readingChatId : m_manualChatId;
        emit m_context.logMessage(
            QStringLiteral("WARN"),
            chatId == runningChat
                ? QStringLiteral(
                      "همگام‌سازی دستی این گروه هنوز در حال اجراست؛ درخواست تکراری نادیده گرفته شد.")
                : QStringLiteral(
                      "همگام‌سازی دستی گروه دیگری در حال اجراست؛ ابتدا باید همان عملیات تمام شود."));
        return;
    }
    m_readingChatId = chatId;
    // The lambda keeps its own copies of the arguments because it runs after this method has
    // returned.
    m_knownReads.start(m_context.db->fileReads(), m_context.db->databasePath(), chatId,
                       [this, chatId, userIds, wholeGroup](const Result<QStringList> &known) {
                           // Cleared on failure and success alike. On a failed read nothing else
                           // is touched, so the previous sync's counters and retryable members
                           // remain available.
                           m_readingChatId.clear();
                           if (!known.ok()) {
                               m_context.reportFailedRead(
                                   QStringLiteral("known members"), chatId, known.error(),
                                   QStringLiteral("همگام‌سازی دستی آغاز نشد"));
                               return;
                           }
                           startManualSync(chatId, wholeGroup ? known.value() : userIds, known.value());
                       });
}

void MemberSync::startManualSync(const QString &chatId, const QStringList &userIds, const QStringList &known)
{
    // The client or the database may have gone while the members were read.
    if (!m_context.api || !m_context.db)
        return;
    // From here on the previous sync's results are gone and its failed members can no longer be
    // retried.
    m_manualChatId = chatId;
    m_manualPending.clear();
    m_manualRetryable.clear();
    m_counters = {};

    const QSet<QString> knownIds(known.cbegin(), known.cend());
    QSet<QString> taken;
    for (const QString &candidate : userIds) {
        const QString id = candidate.trimmed();
        // With userIds {" 7", "7", "9"} and only "7" known, the first entry is trimmed and queued,
        // the second is dropped as a duplicate and the third as unknown.
        if (id.isEmpty() || taken.contains(id) || !knownIds.contains(id))
            continue;
        taken.insert(id);
        // A member already queued or in flight (by the pipeline) is not part of this sync.
        if (m_queue.enqueue(chatId, id)) {
            // Only keys this sync queued itself are noted, which is how answerArrived tells its
            // answers from the pipeline's.
            m_manualPending.insert(MemberSyncQueue::key(chatId, id));
            ++m_counters.queued;
        }
    }
    if (activateManualSync(QStringLiteral(
            "همگام‌سازی دستی آغاز شد؛ %1 درخواست جدید در صف مشترک قرار گرفت.")))
        return;
    // Cleared before the progress is sent, so the page gets an empty group id with all counters at
    // zero.
    m_manualChatId.clear();
    emitProgress();
    emit m_context.logMessage(
        QStringLiteral("SYNC"),
        QStringLiteral(
            "درخواست تازه‌ای ثبت نشد؛ اعضا ممکن است از قبل در صف/حال اجرا "
            "باشند یا فهرست انتخابی خالی باشد."));
}

void MemberSync::retryFailed()
{
    // The last sync's group must still be known, since it is what the keys are matched against
    // below.
    if (m_counters.active || m_knownReads.reading() || m_manualChatId.isEmpty() || m_manualRetryable.isEmpty() ||
        !m_context.api)
        return;
    // A copy is walked because the loop puts refused keys back into m_manualRetryable.
    const QSet<QString> keys = m_manualRetryable;
    m_manualRetryable.clear();
    m_manualPending.clear();
    m_counters = {};

    for (const QString &key : keys) {
        const qsizetype split = key.indexOf(QLatin1Char('\n'));
        // A key is the chat id, a line break and the user id. For "g1\nu5" split is 2, giving "g1"
        // and "u5"; a key without a break, or with either side empty, is skipped.
        if (split <= 0 || split == key.size() - 1)
            continue;
        const QString chatId = key.left(split);
        const QString userId = key.mid(split + 1);
        if (chatId != m_manualChatId)
            continue;
        if (m_queue.enqueue(chatId, userId)) {
            m_manualPending.insert(key);
            ++m_counters.queued;
        } else {
            // Refused by the queue: the key stays retryable for a later attempt and is not counted
            // in this one.
            m_manualRetryable.insert(key);
        }
    }
    if (activateManualSync(QStringLiteral(
            "تلاش مجدد برای %1 درخواست ناموفقِ قابل‌بازیابی آغاز شد؛ "
            "اعضای موفق دوباره درخواست نمی‌شوند.")))
        return;
    // Nothing could be queued again (the pipeline holds those members): the page keeps
    // offering the retry.
    if (!m_manualRetryable.isEmpty()) {
        // The counters were reset above; with three members refused the page again sees a total of
        // 3 and 3 failed, with no sync active.
        m_counters.total = int(m_manualRetryable.size());
        m_counters.failed = int(m_manualRetryable.size());
    }
    emitProgress();
}

bool MemberSync::activateManualSync(const QString &startText)
{
    m_counters.total = m_counters.queued;
    if (m_counters.total <= 0)
        return false;
    m_counters.active = true;
    emitProgress();
    emit m_context.logMessage(QStringLiteral("SYNC"), startText.arg(m_counters.queued));
    return true;
}

void MemberSync::countManualSyncAnswer(const QString &key, bool succeeded, const QString &error)
{
    ++m_counters.completed;
    if (succeeded) {
        ++m_counters.succeeded;
        m_manualRetryable.remove(key);
    } else {
        ++m_counters.failed;
        // A refusal by the service would only come again, so its key is not kept for a retry.
        if (isRetryableApiError(error))
            m_manualRetryable.insert(key);
        else
            m_manualRetryable.remove(key);
    }
    // The caller has already removed this answer's key, so an empty set means this was the last
    // one.
    if (m_manualPending.isEmpty()) {
        // m_manualChatId and the retryable keys are kept: retryFailed needs both after the end.
        m_counters.active = false;
        emit m_context.logMessage(
            QStringLiteral("SYNC"),
            QStringLiteral(
                "همگام‌سازی اعضا پایان یافت؛ کل: %1، بررسی‌شده: %2، موفق: %3، "
                "ناموفق: %4، قابلتلاشمجدد: %5")
                .arg(m_counters.total)
                .arg(m_counters.completed)
                .arg(m_counters.succeeded)
                .arg(m_counters.failed)
                .arg(m_manualRetryable.size()));
    }
    emitProgress();
}

void MemberSync::answerArrived(const QString &chatId, const QString &userId, bool answered, const QString &error)
{
    const QString memberKey = MemberSyncQueue::key(chatId, userId);
    // remove() is true only the first time, so a member is counted once at most, and lookups the
    // pipeline asked for pass by uncounted.
    if (m_manualPending.remove(memberKey))
        countManualSyncAnswer(memberKey, answered, error);
}

void MemberSync::stop(const QString &reason)
{
    // Noted before the read is dropped, as the warning depends on whether one was under way.
    const bool reading = m_knownReads.reading();
    dropKnownMembersRead();
    if (reading || !m_manualPending.isEmpty())
        emit m_context.logMessage(QStringLiteral("WARN"), reason);
    // Also runs when nothing was in progress: a finished sync's counters and retryable members are
    // then cleared without a warning.
    clearManualSync();
}

void MemberSync::dropKnownMembersRead()
{
    m_knownReads.cancel();
    // The read's callback normally clears this; after a cancel it has to be done here.
    m_readingChatId.clear();
}

void MemberSync::emitProgress()
{
    emit m_context.memberSyncProgress(m_manualChatId, m_counters.active, m_counters.total, m_counters.completed,
                                      m_counters.succeeded, m_counters.failed, int(m_manualPending.size()),
                                      int(m_manualRetryable.size()));
}

bool MemberSync::isRetryableApiError(const QString &error)
{
    // Only the beginning is compared, in upper case, so "network_error: reset" counts as well; an
    // empty error does not.
    const QString status = error.trimmed().toUpper();
    return status.startsWith(QLatin1String("NETWORK_TIMEOUT")) || status.startsWith(QLatin1String("NETWORK_ERROR")) ||
           status.startsWith(QLatin1String("INVALID_RESPONSE"));
}

void MemberSync::clearManualSync()
{
    m_manualChatId.clear();
    m_manualPending.clear();
    m_manualRetryable.clear();
    m_counters = {};
    // Sent with an empty group id and zeros, so the page drops what it showed of the last sync.
    emit m_context.memberSyncProgress(QString(), false, 0, 0, 0, 0, 0, 0);
}
