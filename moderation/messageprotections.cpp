/*
 * Checks a group message against the group's protections and acts on what breaks them, by
 * deleting, warning, muting or requesting a ban. The checks return true to let the message go on
 * and false once they have dealt with it; checkSuspicious only raises an alert, and enforceLocks
 * returns nothing. The flood, suspicious and duplicate checks keep sliding windows in memory, one
 * per chat and member, while warnings and mutes go to the database. Forwards and links share
 * warnOrRequestBan, which turns a warning count into a notice or a ban request.
 */
#include "moderation/messageprotections.h"

#include "base/clock.h"
#include "botapi/lockmanager.h"
#include "botapi/ririrovez.h"
#include "database/database.h"
#include "moderation/banrequests.h"

#include <QDateTime>
#include <QRegularExpression>

namespace {

// A group's setting, or the protection's own value where the stored one is below `minimum`.
int settingOr(int stored, int minimum, int fallback)
{
    // With minimum 2 and fallback 5, a stored 1 gives 5 and a stored 2 stays 2, so an unset or too
    // small value cannot make a check fire on the first message.
    return stored < minimum ? fallback : stored;
}

int warnLimitOf(const GroupSettings &group)
{
    return settingOr(group.warnLimit, 1, 3);
}

// Adds the entry made at `now` to a member's window, after dropping the entries older than the
// window (an entry exactly window seconds old stays).
template <typename T, typename TimeOf>
void addToWindow(QList<T> &entries, const T &entry, qint64 now, int window, TimeOf timeOf)
{
    // Walks from the end, so that removeAt does not shift entries still to be visited. With a
    // window of 3 and now at 100, an entry from 97 stays and one from 96 goes.
    for (qsizetype i = entries.size() - 1; i >= 0; --i) {
        if (now - timeOf(entries.at(i)) > window)
            entries.removeAt(i);
    }
    // Added last and always, so the callers' counts include the current message.
    entries.append(entry);
}

QString countOfLimit(int count, int limit)
{
    return QString::number(count) + QLatin1Char('/') + QString::number(limit);
}

} // namespace

int MessageProtections::localHour(qint64 nowMs)
{
    // The conversion to local time costs more than the rest of the check; the hour holds
    // until the next whole local hour.
    if (nowMs < m_hourStartMs || nowMs >= m_hourStartMs + 3600000) {
        const QTime local = QDateTime::fromMSecsSinceEpoch(nowMs).toLocalTime().time();
        m_hour = local.hour();
        m_hourStartMs = nowMs - ((local.minute() * 60 + local.second()) * 1000 + local.msec());
    }
    return m_hour;
}

QString MessageProtections::muteDurationText(int seconds)
{
    if (seconds < 60)
        return QString::number(seconds) + QStringLiteral(" ثانیه");
    // Whole minutes, rounded down: 59 is shown in seconds, 60 as 1 minute and 90 also as 1.
    return QString::number(seconds / 60) + QStringLiteral(" دقیقه");
}

bool MessageProtections::containsLink(const QString &text)
{
    // Static, so the pattern is compiled once. It looks anywhere in the text for a web address, a
    // bare host name with one of the listed endings, or an @ name of at least four characters:
    // "@abcd" matches, "@abc" does not.
    static const QRegularExpression linkPattern(
        QStringLiteral(
            "https?://[^\\s]+|www\\.[^\\s]+|([a-z0-9-]+\\.)+(com|ir|net|org|xyz|info|site|online|app|me|io|co)[^\\s]*"
            "|@[a-z0-9_]{4,}"),
        // Scheme and host name are the same in any case: "HTTPS://" and "EXAMPLE.COM" are links too.
        QRegularExpression::CaseInsensitiveOption);
    return linkPattern.match(text).hasMatch();
}

void MessageProtections::deleteIfIdentified(const QString &chatId, const QJsonObject &message)
{
    const QString messageId = message.value(QStringLiteral("message_id")).toString();
    // Without a client or a message id nothing is deleted, and the caller goes on with its notice
    // or warning all the same.
    if (m_context.api && !messageId.isEmpty())
        m_context.api->deleteMessage(chatId, messageId);
}

// Counts the member's messages in the window and acts when the count reaches max. The action
// "warn" only sends a notice, "mute" mutes at once, and other values warn first and mute on a
// repeat.
bool MessageProtections::checkAntiFlood(const QJsonObject &, const QString &chatId, const QString &userId,
                                        const GroupSettings &group)
{
    if (group.antifloodEnabled != 1)
        return true;
    const int max = settingOr(group.antifloodMax, 2, 5);
    const int window = settingOr(group.antifloodWindow, 1, 3);
    const int muteSeconds = settingOr(group.antifloodMuteDuration, 30, 600);
    const QString action = group.antifloodAction;

    const qint64 now = m_context.nowSecs();
    // A reference into the history, created empty on the member's first message, so the changes
    // below are kept for the next call.
    FloodState &state = m_floodHistory[ModerationContext::chatUserKey(chatId, userId)];
    addToWindow(state.timestamps, now, now, window, [](qint64 at) { return at; });
    // The first warning counts for 300 seconds: given at 1000 it still leads to a mute at 1300,
    // and from 1301 on the member is warned anew.
    if (state.warned && now - state.warnedAt > 300)
        state.warned = false;
    // With max 5, four messages in the window pass and the fifth triggers the action.
    if (state.timestamps.size() < max)
        return true;

    // Emptied before acting, so the next action needs another max messages; otherwise each further
    // message in the window would trigger it again.
    state.timestamps.clear();
    const QString duration = muteDurationText(muteSeconds);
    const QString muteFailed =
        QStringLiteral("اعمال سکوت ضداسپم به‌دلیل خطای دیتابیس انجام نشد.");
    if (action == QLatin1String("warn")) {
        m_context.sendText(
            chatId,
            QStringLiteral(
                "⚠️ لطفاً آرامتر پیام دهید!\nارسال پیام‌های متعدد مجاز نیست."));
        emit m_context.logMessage(QStringLiteral("ANTIFLOOD"), QStringLiteral("اخطار ضداسپم ثبت شد."));
    } else if (action == QLatin1String("mute")) {
        if (m_context.db->muteUser(chatId, userId, muteSeconds)) {
            m_context.sendText(
                chatId,
                QStringLiteral("🔇 به دلیل ارسال پیام‌های متعدد، شما به مدت ") +
                    duration +
                    QStringLiteral(
                        " سکوت شدید.\nپس از این مدت می‌توانید دوباره پیام دهید."));
            emit m_context.logMessage(QStringLiteral("ANTIFLOOD"),
                                      QStringLiteral("محدودیت سکوت فوری اعمال شد (") + duration + QStringLiteral(")."));
        } else {
            emit m_context.logMessage(QStringLiteral("WARN"), muteFailed);
        }
    } else if (!state.warned) {
        state.warned = true;
        state.warnedAt = now;
        m_context.sendText(
            chatId,
            QStringLiteral(
                "⚠️ لطفاً آرامتر پیام دهید!\nدر صورت ادامه ارسال پیام‌های متعدد، به مدت ") +
                duration + QStringLiteral(" سکوت خواهید شد."));
        emit m_context.logMessage(QStringLiteral("ANTIFLOOD"), QStringLiteral("اخطار اول ضداسپم ثبت شد."));
    } else if (m_context.db->muteUser(chatId, userId, muteSeconds)) {
        m_context.sendText(
            chatId,
            QStringLiteral(
                "🔇 به دلیل ادامه ارسال پیام‌های متعدد، شما به مدت ") +
                duration +
                QStringLiteral(
                    " سکوت شدید.\nپس از این مدت می‌توانید دوباره پیام دهید."));
        emit m_context.logMessage(QStringLiteral("ANTIFLOOD"), QStringLiteral("محدودیت سکوت پس از اخطار اعمال شد (") +
                                                                   duration + QStringLiteral(")."));
        // Reset only after a mute that was stored, so the next burst starts with a warning again.
        // After a failed mute the flag stays, and the next burst within its time tries the mute
        // once more.
        state.warned = false;
    } else {
        emit m_context.logMessage(QStringLiteral("WARN"), muteFailed);
    }
    // The processing ends even if the mute failed. The message that triggered the action is not
    // deleted here.
    return false;
}

// Records the warning first, because the count it returns decides between notice and ban request.
// If recording fails, only a log entry is made and the message stays in the chat.
void MessageProtections::warnOrRequestBan(const QJsonObject &message, const QString &chatId, const QString &userId,
                                          const GroupSettings &group, const WarningTexts &texts)
{
    const int count = m_context.db->recordWarning(chatId, userId, texts.reason, QStringLiteral("bot"));
    if (count < 0) {
        emit m_context.logMessage(QStringLiteral("WARN"), texts.recordFailed);
        return;
    }
    deleteIfIdentified(chatId, message);
    const int limit = warnLimitOf(group);
    // With a limit of 3, the first two warnings are shown as 1/3 and 2/3, and the third brings the
    // ban request.
    if (count < limit) {
        m_context.sendText(chatId, texts.warning + countOfLimit(count, limit));
        emit m_context.logMessage(texts.level, texts.warningLog);
    } else {
        m_bans.requestBan(chatId, userId, QString(), true);
        m_context.sendText(chatId, texts.ban);
        emit m_context.logMessage(texts.level, texts.banLog);
    }
}

bool MessageProtections::checkAntiForward(const QJsonObject &message, const QString &chatId, const QString &userId,
                                          const GroupSettings &group)
{
    if (group.antiforwardEnabled != 1)
        return true;
    const QJsonValue forwarded = message.value(QStringLiteral("forwarded_from"));
    // A missing, empty or non-object value means the message is not a forward.
    if (!forwarded.isObject() || forwarded.toObject().isEmpty())
        return true;
    // The texts are matched by position to the fields of WarningTexts, so their order must follow
    // that type. The warning text ends where the count is appended.
    warnOrRequestBan(
        message, chatId, userId, group,
        {QStringLiteral("فوروارد"), QStringLiteral("ANTIFORWARD"),
         QStringLiteral("ثبت اخطار فوروارد به‌دلیل خطای دیتابیس انجام نشد."),
         QStringLiteral("⚠️ ارسال پیام فوروارد شده مجاز نیست!\n📊 اخطار: "),
         QStringLiteral("پیام فورواردشده حذف شد."),
         QStringLiteral("🚫 فوروارد مجاز نیست.\nدرخواست بن به دلیل رسیدن به حداکثر اخطار ارسال شد."),
         QStringLiteral("درخواست بن به‌دلیل فوروارد غیرمجاز ارسال شد.")});
    return false;
}

bool MessageProtections::checkAntiLink(const QJsonObject &message, const QString &chatId, const QString &userId,
                                       const GroupSettings &group)
{
    if (group.antilinkEnabled != 1)
        return true;
    const QString text = message.value(QStringLiteral("text")).toString().toLower();
    if (text.isEmpty() || !containsLink(text))
        return true;
    const QString action = group.antilinkAction;
    // Deletes without a warning, a count or a notice in the chat, leaving only the log entry.
    if (action == QLatin1String("delete_only")) {
        deleteIfIdentified(chatId, message);
        emit m_context.logMessage(QStringLiteral("ANTILINK"), QStringLiteral("لینک حذف شد (بدون اخطار)."));
        return false;
    }
    if (action == QLatin1String("mute")) {
        // The link is deleted whether or not the mute is stored; the result only chooses between
        // the two notices. The 600 seconds are fixed and repeated in the texts as ten minutes, so
        // change both together.
        const bool muted = m_context.db->muteUser(chatId, userId, 600);
        deleteIfIdentified(chatId, message);
        if (muted) {
            m_context.sendText(chatId, QStringLiteral("🔇 ارسال لینک مجاز نیست.\nشما به مدت ۱۰ دقیقه سکوت شدید."));
            emit m_context.logMessage(
                QStringLiteral("ANTILINK"),
                QStringLiteral(
                    "محدودیت سکوت ۱۰ دقیقه‌ای به‌دلیل لینک اعمال شد."));
        } else {
            emit m_context.logMessage(
                QStringLiteral("WARN"),
                QStringLiteral(
                    "پیام لینک حذف شد، اما سکوت ۱۰ دقیقه‌ای به‌دلیل خطای دیتابیس ثبت نشد."));
            m_context.sendText(
                chatId,
                QStringLiteral(
                    "⚠️ لینک حذف شد، اما اعمال سکوت به‌دلیل خطای داخلی انجام نشد."));
        }
        return false;
    }
    // Any action other than the two above ends in the warning path.
    warnOrRequestBan(
        message, chatId, userId, group,
        {QStringLiteral("لینک"), QStringLiteral("ANTILINK"),
         QStringLiteral("ثبت اخطار لینک به‌دلیل خطای دیتابیس انجام نشد."),
         QStringLiteral("⚠️ ارسال لینک مجاز نیست!\n📊 اخطار: "),
         QStringLiteral("لینک غیرمجاز حذف شد."),
         QStringLiteral("🚫 ارسال لینک مجاز نیست.\nدرخواست بن به دلیل رسیدن به حداکثر اخطار ارسال شد."),
         QStringLiteral("درخواست بن به‌دلیل ارسال لینک غیرمجاز ارسال شد.")});
    return false;
}

bool MessageProtections::checkNightMode(const QJsonObject &message, const QString &chatId, const QString &,
                                        const GroupSettings &group)
{
    if (group.nightModeEnabled != 1)
        return true;
    const int start = group.nightStartHour;
    const int end = group.nightEndHour;
    const int hour = localHour(m_context.clock()->nowMs());
    // The end hour is outside the night. From 22 to 7 the night spans midnight, so 23 and 6 are
    // blocked and 7 is free; from 1 to 6 it covers hours 1 to 5. Equal hours take the first branch
    // and block the whole day.
    const bool night = start >= end ? (hour >= start || hour < end) : (start <= hour && hour < end);
    if (!night)
        return true;
    deleteIfIdentified(chatId, message);
    m_context.sendText(chatId, QStringLiteral("🌙 حالت شب فعال است.\nارسال پیام فقط از ساعت ") + QString::number(end) +
                                   QStringLiteral(":00 امکان‌پذیر است."));
    emit m_context.logMessage(QStringLiteral("NIGHT"), QStringLiteral("پیام در حالت شب مسدود شد."));
    return false;
}

// Raises an alert but lets the message through, so it returns true on each path. It has its own
// history and sees only messages that passed the checks before it.
bool MessageProtections::checkSuspicious(const QJsonObject &, const QString &chatId, const QString &userId,
                                         const GroupSettings &group)
{
    if (group.suspiciousEnabled != 1)
        return true;
    const int count = settingOr(group.suspiciousCount, 5, 10);
    const int window = settingOr(group.suspiciousWindow, 5, 10);
    const qint64 now = m_context.nowSecs();
    QList<qint64> &entries = m_suspiciousHistory[ModerationContext::chatUserKey(chatId, userId)];
    addToWindow(entries, now, now, window, [](qint64 at) { return at; });
    if (entries.size() >= count) {
        // The chat gets the alert only when the group's owner is known; the log entry is made
        // either way.
        if (!group.ownerId.isEmpty()) {
            const QString name = m_context.storedFirstName(userId, userId);
            m_context.sendText(chatId, QStringLiteral("🚨 **هشدار فعالیت مشکوک**\n\n👤 کاربر: ") + name +
                                           QStringLiteral("\n📊 تعداد پیام: ") + QString::number(entries.size()) +
                                           QStringLiteral(" در ") + QString::number(window) +
                                           QStringLiteral(" ثانیه\n🆔 ") + userId);
        }
        emit m_context.logMessage(QStringLiteral("SUSPICIOUS"), QStringLiteral("فعالیت مشکوک شناسایی شد."));
        // Starts the count over, so one burst gives one alert per count messages and not one per
        // message.
        entries.clear();
    }
    return true;
}

bool MessageProtections::checkDuplicate(const QJsonObject &message, const QString &chatId, const QString &userId,
                                        const GroupSettings &group)
{
    if (group.duplicateEnabled != 1)
        return true;
    const QString text = message.value(QStringLiteral("text")).toString().trimmed();
    if (text.isEmpty())
        return true;
    const int count = settingOr(group.duplicateCount, 2, 3);
    const int window = settingOr(group.duplicateWindow, 3, 10);
    const qint64 now = m_context.nowSecs();
    QList<RecentText> &entries = m_duplicateHistory[ModerationContext::chatUserKey(chatId, userId)];
    addToWindow(entries, RecentText{text, now}, now, window, [](const RecentText &entry) { return entry.at; });
    // Compares the trimmed text exactly, case included, and counts the current message too: with
    // count 3, the third equal text in the window is deleted. Other texts in between do not break
    // the series.
    const auto equal = std::count_if(entries.cbegin(), entries.cend(),
                                     [&text](const RecentText &entry) { return entry.text == text; });
    if (equal < count)
        return true;
    deleteIfIdentified(chatId, message);
    // A warning that could not be stored is only logged; the deletion and the notice do not depend
    // on it. The count is not compared with the limit here.
    if (m_context.db->recordWarning(chatId, userId, QStringLiteral("پیام تکراری"), QStringLiteral("bot")) < 0)
        emit m_context.logMessage(QStringLiteral("WARN"), QStringLiteral("ثبت اخطار پیام تکراری ناموفق بود."));
    m_context.sendText(chatId, QStringLiteral("⚠️ ارسال پیام تکراری مجاز نیست!"));
    emit m_context.logMessage(QStringLiteral("DUPLICATE"), QStringLiteral("پیام تکراری حذف شد."));
    // The history is kept, so a fourth equal text is deleted as well while enough of the earlier
    // ones are still in the window.
    return false;
}

void MessageProtections::enforceLocks(const QJsonObject &message, const QString &chatId, const QString &userId,
                                      const GroupSettings &group)
{
    const QStringList violated = LockManager::matchLockViolation(message, group.lockFlags());
    if (violated.isEmpty())
        return;
    // Deleted before the warning is recorded, unlike in warnOrRequestBan, so the message goes even
    // if the database fails.
    deleteIfIdentified(chatId, message);
    // One message costs one warning however many locks it breaks; their names are joined into a
    // single reason.
    const int count =
        m_context.db->recordWarning(chatId, userId, violated.join(QStringLiteral(", ")), QStringLiteral("bot"));
    if (count < 0) {
        emit m_context.logMessage(
            QStringLiteral("WARN"),
            QStringLiteral("ثبت اخطار به‌دلیل خطای دیتابیس انجام نشد."));
        return;
    }
    QStringList labels;
    // The reason stores the lock names, while the chat is shown their labels.
    for (const QString &name : violated)
        labels.append(LockManager::violationLabel(name));
    const QString labelText = labels.join(QStringLiteral(", "));
    const int limit = warnLimitOf(group);
    // The same limit rule as for links and forwards: below it a notice with the count, from it on
    // a ban request.
    if (count < limit) {
        m_context.sendText(chatId, QStringLiteral("⚠️ ") + labelText + QStringLiteral(" ممنوع.\n📊 ") +
                                       countOfLimit(count, limit));
    } else {
        m_bans.requestBan(chatId, userId, QString(), true);
        m_context.sendText(chatId, QStringLiteral("🚫 درخواست بن ارسال شد.\n📋 ") + labelText +
                                       QStringLiteral("\n⚠️ ") + countOfLimit(count, limit));
        emit m_context.logMessage(QStringLiteral("BAN"), QStringLiteral("درخواست مسدودسازی کاربر ارسال شد."));
    }
}
