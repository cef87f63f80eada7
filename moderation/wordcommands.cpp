/*
 * Takes one incoming text through a fixed path: trim it, offer it to the auto-responses, find whom
 * it replies to, then walk a chain of comparisons in which at most one branch runs. A branch that
 * needs a role or a target asks the allowed check first, which sends the refusal itself. What
 * remains is a read or write through the context's database followed by a reply to the chat, or a
 * hand-over to the engagement, contest or moderation part. Nothing is remembered between calls;
 * lasting state is in the database.
 */
#include "moderation/wordcommands.h"

#include "base/persiantext.h"
#include "database/database.h"
#include "moderation/contestanswers.h"
#include "moderation/engagement.h"
#include "moderation/moderationbyid.h"

// The Persian word commands. Self-service words answer the sender about their own records;
// the others act on the member whose message the sender replies to and are reserved to the
// owner or to exempt senders. A text that matches no word gets no answer.

namespace {

// The check-in word; like every word here it is accepted with or without the non-joiner.
const QString kCheckinWord = QStringLiteral("چک\u200Cاین");

// A missing key or a value that is no number reads as 0, so a member without a record yet is shown
// "0" rather than a blank.
QString wordNumberText(const QJsonObject &object, const char *key)
{
    return QString::number(object.value(QLatin1String(key)).toInt());
}

// An absent JSON field reads as an empty string, so absent and cleared values both show the
// fallback.
QString orText(const QString &value, const QString &fallback)
{
    return value.isEmpty() ? fallback : value;
}

} // namespace

// The two role flags are checked independently: an owner passes the words reserved to exempt
// senders only when the caller also sets isExempt.
void WordCommands::dispatch(const QString &text, const QString &chatId, const QString &senderId,
                            const QString &replyToId, bool isOwner, bool isExempt)
{
    const QString trimmed = text.trimmed();
    // An answered auto-response ends the call, so a response that matches a command word takes its
    // place for ordinary senders. Exempt senders skip this step and keep the command.
    if (!isExempt && m_engagement.handleAutoResponse(trimmed, chatId))
        return;
    // From here on every word needs the database, so without one they all stay silent, the contest
    // words included.
    if (!m_context.db)
        return;
    // Empty when the text is no reply or the lookup finds no sender; the allowed check treats both
    // as a missing target.
    const QString target = replyToId.isEmpty() ? QString() : m_context.db->getMessageSender(chatId, replyToId);

    enum class Who { Anyone, Owner, Exempt };
    // The role and target refusals; true when the word may act.
    const auto allowed = [&](Who who, bool needsTarget) {
        // The role is tested before the target, so a sender who lacks both is told about the role
        // alone. As each refusal sends a message, the check may run only after a word has matched;
        // earlier, it would answer ordinary chat.
        if (who == Who::Owner && !isOwner) {
            m_context.sendText(chatId, QStringLiteral("⛔ فقط مالک."));
            return false;
        }
        if (who == Who::Exempt && !isExempt) {
            m_context.sendText(chatId, QStringLiteral("⛔ فقط ویژه."));
            return false;
        }
        if (needsTarget && target.isEmpty()) {
            m_context.sendText(chatId, QStringLiteral("❗ روی پیام کاربر ریپلای کنید."));
            return false;
        }
        return true;
    };
    // A word typed with or without its non-joiners is the same word.
    const auto is = [&trimmed](std::initializer_list<QString> words) {
        // The whole text is compared, not its start, so the word for a member's statistics does
        // not catch the longer one for the sender's own, wherever the two stand in the chain.
        for (const QString &word : words)
            if (PersianText::sameTyped(trimmed, word))
                return true;
        return false;
    };
    // The closing space is part of both prefixes. The text is already trimmed, so a bare command
    // without a title cannot match, and whatever does match has at least one visible character
    // after the prefix: the setting branches cannot store an empty title.
    const QString setTitle = QStringLiteral("تنظیم لقب ");
    const QString setSecondTitle = QStringLiteral("تنظیم اصل ");

    if (is({QStringLiteral("آمارم"), QStringLiteral("مقام")})) {
        // The title comes from the user's record, which is looked up without a chat, while the
        // counts belong to this chat. A title set in one group therefore shows in the others that
        // share the database.
        const QJsonObject user = m_context.db->getUser(senderId);
        const QJsonObject stats = m_context.db->getUserStats(chatId, senderId);
        m_context.sendText(chatId, QStringLiteral("📊 **آمار شما**\n\n📝 پیام‌ها: ") +
                                       wordNumberText(stats, "message_count") +
                                       QStringLiteral("\n⚠️ اخطارها: ") +
                                       wordNumberText(stats, "warn_count") + QStringLiteral("\n🏷️ لقب: ") +
                                       orText(user.value(QStringLiteral("title")).toString(), QStringLiteral("—")));
    } else if (is({QStringLiteral("قوانین")})) {
        const QString rules = m_context.db->getGroup(chatId).value(QStringLiteral("rules")).toString();
        m_context.sendText(chatId, rules.isEmpty() ? QStringLiteral("📜 قوانینی ثبت نشده.")
                                                   : QStringLiteral("📜 **قوانین:**\n\n") + rules);
    } else if (is({QStringLiteral("لقبم")})) {
        m_context.sendText(chatId, QStringLiteral("🏷️ لقب شما: ") +
                                       orText(m_context.db->getUser(senderId).value(QStringLiteral("title")).toString(),
                                              QStringLiteral("ثبت نشده")));
    } else if (is({QStringLiteral("اصلم")})) {
        m_context.sendText(chatId,
                           QStringLiteral("🎖️ اصل شما: ") +
                               orText(m_context.db->getUser(senderId).value(QStringLiteral("second_title")).toString(),
                                      QStringLiteral("ثبت نشده")));
    } else if (is({QStringLiteral("بیو")})) {
        const QJsonObject user = m_context.db->getUser(senderId);
        const auto field = [&user](const char *key) { return user.value(QLatin1String(key)).toString(); };
        m_context.sendText(chatId, QStringLiteral("👤 **بیوگرافی شما**\n\nنام: ") + field("first_name") +
                                       QStringLiteral("\n🏷️ لقب: ") + field("title") +
                                       QStringLiteral("\n🎖️ اصل: ") + field("second_title") +
                                       QStringLiteral("\n📝 بیو: ") + orText(field("bio"), QStringLiteral("—")));
    } else if (is({QStringLiteral("سطح"), QStringLiteral("رنک"), QStringLiteral("لول")})) {
        const QJsonObject info = m_context.db->getXpInfo(chatId, senderId);
        // Read once so that the bar and the written percentage agree.
        const int percent = info.value(QStringLiteral("progress_percent")).toInt();
        m_context.sendText(
            chatId, QStringLiteral("📊 **سطح شما**\n\n👤 ") +
                        m_context.storedFirstName(senderId, QStringLiteral("کاربر")) + QStringLiteral("\n⭐ Level: **") +
                        wordNumberText(info, "level") + QStringLiteral("**\n💎 XP: ") + wordNumberText(info, "xp") +
                        QStringLiteral("\n📈 تا Level بعدی: ") + wordNumberText(info, "xp_to_next_level") +
                        QStringLiteral(" XP\n\n[") + Engagement::levelProgressBar(percent) + QStringLiteral("] ") +
                        QString::number(percent) + QStringLiteral("%"));
    } else if (is({QStringLiteral("انتقال مالکیت")})) {
        // No reply is sent from here on success; the outcome is left to the moderation part.
        if (allowed(Who::Owner, true))
            m_moderation.transferOwnership(chatId, target);
    } else if (is({QStringLiteral("تعداد اخطار")})) {
        if (allowed(Who::Exempt, true)) {
            // A count that could not be read is not announced as 0.
            const Result<int> count = m_context.db->warningCount(chatId, target);
            if (count.ok())
                m_context.sendText(chatId, QStringLiteral("⚠️ تعداد اخطار کاربر: ") +
                                               QString::number(count.value()));
            else
                m_context.reportFailedRead(QStringLiteral("warning count"), chatId, count.error(),
                                           QStringLiteral("تعداد اخطار اعلام نشد"));
        }
    } else if (is({QStringLiteral("آمار")})) {
        // Anyone passes both role tests, so this word asks only for a reply: every member may read
        // another's counts.
        if (allowed(Who::Anyone, true)) {
            const QJsonObject stats = m_context.db->getUserStats(chatId, target);
            m_context.sendText(chatId,
                               QStringLiteral("📊 **آمار کاربر**\n\n👤 نام: ") +
                                   m_context.db->getUser(target).value(QStringLiteral("first_name")).toString() +
                                   QStringLiteral("\n📝 پیام‌ها: ") + wordNumberText(stats, "message_count") +
                                   QStringLiteral("\n⚠️ اخطارها: ") + wordNumberText(stats, "warn_count"));
        }
    } else if (trimmed.startsWith(setTitle)) {
        if (allowed(Who::Exempt, true)) {
            // The prefix is 10 characters long. With two extra spaces before "Ali", the cut leaves
            // two spaces and "Ali", and the second trim stores "Ali".
            const QString title = trimmed.mid(setTitle.size()).trimmed();
            m_context.db->updateUserSetting(target, QStringLiteral("title"), title);
            m_context.sendText(chatId, QStringLiteral("✅ لقب تنظیم شد: ") + title);
        }
    } else if (is({QStringLiteral("حذف لقب")})) {
        if (allowed(Who::Exempt, true)) {
            // Clearing writes an empty value, which the reading words show through their fallback,
            // just as if no title had been set.
            m_context.db->updateUserSetting(target, QStringLiteral("title"), QString());
            m_context.sendText(chatId, QStringLiteral("✅ لقب حذف شد."));
        }
    } else if (trimmed.startsWith(setSecondTitle)) {
        if (allowed(Who::Exempt, true)) {
            const QString title = trimmed.mid(setSecondTitle.size()).trimmed();
            m_context.db->updateUserSetting(target, QStringLiteral("second_title"), title);
            m_context.sendText(chatId, QStringLiteral("✅ اصل تنظیم شد: ") + title);
        }
    } else if (is({QStringLiteral("حذف اصل")})) {
        if (allowed(Who::Exempt, true)) {
            m_context.db->updateUserSetting(target, QStringLiteral("second_title"), QString());
            m_context.sendText(chatId, QStringLiteral("✅ اصل حذف شد."));
        }
    } else if (is({QStringLiteral("سخنگو روشن")})) {
        if (allowed(Who::Owner, true)) {
            // The id is written before the flag, so that switching on from the inactive state does
            // not expose the previous spokesperson between the two writes.
            m_context.db->updateGroupSetting(chatId, QStringLiteral("spokesperson_id"), target);
            m_context.db->updateGroupSetting(chatId, QStringLiteral("spokesperson_active"), 1);
            m_context.sendText(chatId, QStringLiteral("✅ سخنگو فعال شد: ") + target);
        }
    } else if (is({QStringLiteral("سخنگو خاموش")})) {
        // No reply is needed, since only the flag changes. The stored id stays, yet switching on
        // again still requires a reply and overwrites it.
        if (allowed(Who::Owner, false)) {
            m_context.db->updateGroupSetting(chatId, QStringLiteral("spokesperson_active"), 0);
            m_context.sendText(chatId, QStringLiteral("✅ سخنگو غیرفعال شد."));
        }
    } else if (is({kCheckinWord, QStringLiteral("روزانه")})) {
        // This word and the three after it skip the allowed check, so any sender may use them, and
        // they leave their answers to the part they call.
        m_engagement.handleCheckin(chatId, senderId, false);
    } else if (is({QStringLiteral("شرکت")})) {
        m_contests.joinActiveGiveaway(chatId, senderId, false);
    } else if (is({QStringLiteral("قرعه‌کشی")})) {
        m_contests.sendActiveGiveaway(chatId, false);
    } else if (is({QStringLiteral("مسابقه")})) {
        m_contests.sendActiveQuiz(chatId, false);
    }
}
