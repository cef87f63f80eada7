/*
 * Turns one parsed command word into a reply. dispatch compares the word with groups of aliases in
 * a fixed order, then answers inline, calls one of the private helpers, or passes the request to
 * the engagement or contest part; a word that matches nothing goes to the custom commands last.
 * The helpers read and write through the context's database, which may be null, and then fall back
 * to default values. Commands completed here are reported through commandHandled, refused input
 * gets a hint without a report, and requests passed to the other two parts are not reported from
 * here.
 */
#include "moderation/slashcommands.h"

#include "base/clock.h"
#include "database/database.h"
#include "moderation/contestanswers.h"
#include "moderation/engagement.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QRegularExpression>

// The slash commands: self-service answers to the sender in the chat the command came from.
// Nothing here moderates anyone; a word no built-in command takes is offered to the group's
// custom commands and otherwise answered as not recognised, to exempt senders only.

namespace {

// A missing key, or a value that is not a whole JSON number, comes out as "0", because toInt falls
// back to 0. An empty object therefore prints zeros and not blanks.
QString slashNumberText(const QJsonObject &object, const char *key)
{
    return QString::number(object.value(QLatin1String(key)).toInt());
}

// The lists are written by hand and not derived from dispatch, so a command added there is shown
// here only when it is added here too. The second list names words typed without a slash, for
// which dispatch has no branch.
QString helpText()
{
    const QStringList users{
        QStringLiteral("`/start` — شروع کار با ربات"),
        QStringLiteral("`/help` — این راهنما"),
        QStringLiteral("`/rules` — مشاهده قوانین گروه"),
        QStringLiteral("`/stats` — آمار پیام‌ها و اخطارهای شما"),
        QStringLiteral("`/setname <نام>` — تنظیم نام نمایشی"),
        QStringLiteral("  مثال: `/setname علی`"),
        QStringLiteral("`/setusername <نام>` — تنظیم نام کاربری"),
        QStringLiteral("  مثال: `/setusername ali_2024`"),
        QStringLiteral("`/setbio <متن>` — تنظیم بیوگرافی"),
        QStringLiteral("`/id` — نمایش شناسه شما و چت"),
        QStringLiteral("`/ping` — تست پاسخ‌دهی ربات"),
        QStringLiteral("`/time` — ساعت و تاریخ فعلی"),
        QStringLiteral("`/version` — نسخه ربات"),
        QStringLiteral("`/level` — سطح و XP شما"),
        QStringLiteral("`/checkin` — چک‌این روزانه"),
        QStringLiteral("`/giveaway` — نمایش قرعه‌کشی فعال"),
        QStringLiteral("`/join` — شرکت در قرعه‌کشی"),
        QStringLiteral("`/quiz` — نمایش مسابقه فعال"),
    };
    const QStringList words{
        QStringLiteral("`آمارم` یا `مقام` — همان /stats"),
        QStringLiteral("`قوانین` — همان /rules"),
        QStringLiteral("`لقبم` — نمایش لقب شما"),
        QStringLiteral("`اصلم` — نمایش اصل شما"),
        QStringLiteral("`بیو` — نمایش بیوگرافی شما"),
        QStringLiteral("`سطح` یا `رنک` یا `لول` — همان /level"),
        QStringLiteral("`چک‌این` یا `روزانه` — همان /checkin"),
        QStringLiteral("`شرکت` — شرکت در قرعه‌کشی"),
        QStringLiteral("`قرعه‌کشی` — نمایش قرعه‌کشی فعال"),
        QStringLiteral("`مسابقه` — نمایش مسابقه فعال"),
    };
    return QStringLiteral("📋 **راهنمای ربات**\n\n👤 **دستورات کاربران:**\n") + users.join(QLatin1Char('\n')) +
           QStringLiteral("\n\n🇮🇷 **دستورات فارسی (بدون /):**\n") + words.join(QLatin1Char('\n')) +
           QStringLiteral(
               "\n\n🛡️ **مدیریت گروه:**\nتنظیمات (قفل، اخطار، سکوت، بن، لقب) از طریق **داشبورد برنامه** انجام می‌شود، نه از داخل گروه.");
}

} // namespace

// The comparison is exact, so the word has to be lower-cased before the call: "Help" would miss
// the built-in branches and end up with the custom commands. The first match wins, so a custom
// command cannot take over a built-in word, short aliases such as "d", "g" and "q" included.
void SlashCommands::dispatch(const QString &command, const QString &args, const QString &chatId,
                             const QString &senderId, bool isExempt)
{
    // Reports the main name and not the typed alias, so "clock" is reported as "time" and "myid"
    // as "id". The result is reportHandled's default, "ok".
    const auto handled = [&](const char *name) { reportHandled(name, chatId); };
    const auto is = [&command](std::initializer_list<const char *> names) {
        for (const char *name : names)
            if (command == QLatin1String(name))
                return true;
        return false;
    };

    if (is({"start"})) {
        m_context.sendText(
            chatId,
            QStringLiteral(
                "سلام 👋\nمن ربات مدیریت گروه هستم.\n\n🔹 دستورات من:\n"
                "/help — راهنمای کامل\n/rules — قوانین گروه\n/stats — آمار شما\n"
                "/setname <نام> — تنظیم نام نمایشی\n/setusername <نام> — تنظیم نام کاربری\n\n"
                "ℹ️ تنظیمات مدیریتی (قفل، اخطار، سکوت) از طریق داشبورد برنامه انجام می‌شود."));
        handled("start");
    } else if (is({"help"})) {
        m_context.sendText(chatId, helpText());
        handled("help");
    } else if (is({"rules"})) {
        sendRules(chatId);
    } else if (is({"stats", "mystats", "me"})) {
        sendStats(chatId, senderId);
    } else if (is({"setname", "name"})) {
        setName(chatId, senderId, args);
    } else if (is({"setusername", "username"})) {
        setUsername(chatId, senderId, args);
    } else if (is({"setbio", "bio"})) {
        setBio(chatId, senderId, args);
    } else if (is({"id", "myid", "chatid"})) {
        m_context.sendText(chatId, QStringLiteral("🆔 **شناسه‌های شما**\n\n👤 شناسه شما: `") +
                                       senderId + QStringLiteral("`\n💬 شناسه این چت: `") + chatId +
                                       QStringLiteral("`"));
        handled("id");
    } else if (is({"time", "clock"})) {
        // The time comes from the context's clock and is turned into the local zone of the machine
        // the bot runs on, not the sender's. The date is Gregorian, unlike the Jalali date in the
        // daily report.
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(m_context.clock()->nowMs()).toLocalTime();
        m_context.sendText(chatId, QStringLiteral("🕐 ساعت: ") + now.toString(QStringLiteral("HH:mm:ss")) +
                                       QStringLiteral("\n📅 تاریخ: ") + now.toString(QStringLiteral("yyyy/MM/dd")));
        handled("time");
    } else if (is({"ping"})) {
        m_context.sendText(chatId, QStringLiteral("🏓 Pong!"));
        handled("ping");
    } else if (is({"version", "ver"})) {
        m_context.sendText(
            chatId,
            QStringLiteral(
                "🤖 **ربات مدیریت گروه**\n📦 نسخه: 1.0.0\n👨‍💻 توسعه‌دهنده: شما\n"
                "🛠️ ساخته شده با Qt و C++"));
        handled("version");
    } else if (is({"level", "xp", "rank"})) {
        sendLevel(chatId, senderId);
    } else if (is({"checkin", "daily", "d"})) {
        m_engagement.handleCheckin(chatId, senderId, true);
    } else if (is({"giveaway", "g"})) {
        m_contests.sendActiveGiveaway(chatId, true);
    } else if (is({"join", "enter"})) {
        m_contests.joinActiveGiveaway(chatId, senderId, true);
    } else if (is({"quiz", "q"})) {
        m_contests.sendActiveQuiz(chatId, true);
    } else if (m_engagement.handleCustomCommand(command, chatId, isExempt)) {
        // Reached when handleCustomCommand in the condition above returned true. That call stands
        // last in the chain, so it is made only for words no built-in branch took.
        emit m_context.commandHandled(command, chatId, QStringLiteral("custom"));
    } else {
        // Only the reply depends on isExempt. The report with "unknown" goes out for other senders
        // as well, so listeners still learn of a command that got no answer in the chat.
        if (isExempt)
            m_context.sendText(chatId, QStringLiteral("❓ دستور `/") + command +
                                           QStringLiteral("` شناخته نشد.\nبرای دیدن لیست دستورات `/help` را بزنید."));
        emit m_context.commandHandled(command, chatId, QStringLiteral("unknown"));
    }
}

// Callers that store a short value add it to the result, as in "ok: ali_2024" from setUsername;
// the others leave the default.
void SlashCommands::reportHandled(const char *name, const QString &chatId, const QString &result)
{
    emit m_context.commandHandled(QLatin1String(name), chatId, result);
}

void SlashCommands::sendRules(const QString &chatId)
{
    // Without a database the rules are an empty string, and the chat is told that none are set,
    // just as for a group whose rules are empty.
    const QString rules =
        m_context.db ? m_context.db->getGroup(chatId).value(QStringLiteral("rules")).toString() : QString();
    // Trimming serves the test alone: rules made only of spaces or line breaks count as unset,
    // while real rules are sent with their own spacing.
    m_context.sendText(
        chatId,
        rules.trimmed().isEmpty()
            ? QStringLiteral(
                  "📜 قوانینی برای این گروه ثبت نشده است.\nمدیر گروه می‌تواند از داشبورد قوانین را تنظیم کند.")
            : QStringLiteral("📜 **قوانین گروه:**\n\n") + rules);
    reportHandled("rules", chatId);
}

// Joins two lookups: names and titles are asked for by sender alone, the two counters by chat and
// sender. When there is no database both objects stay empty, and the answer consists of the
// fallback texts and zeros.
void SlashCommands::sendStats(const QString &chatId, const QString &senderId)
{
    const QJsonObject user = m_context.db ? m_context.db->getUser(senderId) : QJsonObject();
    const QJsonObject stats = m_context.db ? m_context.db->getUserStats(chatId, senderId) : QJsonObject();
    // Serves the two title fields, where missing and empty look the same. The name and the
    // username have fallback texts of their own below.
    const auto orDash = [&user](const char *key) {
        const QString value = user.value(QLatin1String(key)).toString();
        return value.isEmpty() ? QStringLiteral("—") : value;
    };
    const QString username = user.value(QStringLiteral("username")).toString();
    const QString name = user.value(QStringLiteral("first_name")).toString();
    m_context.sendText(
        chatId, QStringLiteral("📊 **آمار شما**\n\n👤 نام: ") + (name.isEmpty() ? QStringLiteral("کاربر") : name) +
                    QStringLiteral("\n") +
                    (username.isEmpty() ? QStringLiteral("🏷️ نام کاربری: تنظیم نشده")
                                        : QStringLiteral("🏷️ نام کاربری: @") + username) +
                    QStringLiteral("\n🎖️ لقب: ") + orDash("title") + QStringLiteral("\n🎯 اصل: ") +
                    orDash("second_title") + QStringLiteral("\n📝 تعداد پیام‌ها: ") +
                    slashNumberText(stats, "message_count") + QStringLiteral("\n⚠️ تعداد اخطارها: ") +
                    slashNumberText(stats, "warn_count"));
    reportHandled("stats", chatId);
}

// Refused input ends with a hint, and neither a write nor a report follows. The limit counts
// UTF-16 units and not visible characters: 50 Persian letters pass, but 26 emoji that take two
// units each make 52 and are refused.
void SlashCommands::setName(const QString &chatId, const QString &senderId, const QString &args)
{
    if (args.isEmpty()) {
        m_context.sendText(chatId, QStringLiteral("❗ لطفاً نام خود را وارد کنید.\nمثال: `/setname علی`"));
    } else if (args.size() > 50) {
        m_context.sendText(
            chatId, QStringLiteral("❗ نام نمی‌تواند بیشتر از ۵۰ کاراکتر باشد."));
    } else {
        // The write is keyed by the sender with no chat id. It sets the same first_name that
        // sendStats reads back.
        if (m_context.db)
            m_context.db->updateUserSetting(senderId, QStringLiteral("first_name"), args);
        m_context.sendText(chatId, QStringLiteral("✅ نام شما با موفقیت تنظیم شد:\n👤 ") + args +
                                       QStringLiteral("\n\nبرای دیدن آمارتان `/stats` را بزنید."));
        reportHandled("setname", chatId, QStringLiteral("ok: ") + args);
    }
}

void SlashCommands::setUsername(const QString &chatId, const QString &senderId, const QString &args)
{
    if (args.isEmpty()) {
        m_context.sendText(chatId,
                           QStringLiteral("❗ لطفاً نام کاربری خود را وارد کنید.\nمثال: `/setusername ali_2024`"));
        return;
    }
    // Drops one leading @, since sendStats and the reply below put one in front themselves:
    // "@ali_2024" is stored as "ali_2024", while "@@ali" keeps its second @ and fails the pattern.
    const QString username = args.startsWith(QLatin1Char('@')) ? args.mid(1) : args;
    // Static, so the expression is built on first use and kept for later calls. It is anchored at
    // both ends, so one space or Persian letter anywhere refuses the whole name; "ab" is too short
    // and "abc" passes.
    static const QRegularExpression pattern(QStringLiteral("^[a-zA-Z0-9_]{3,32}$"));
    if (!pattern.match(username).hasMatch()) {
        m_context.sendText(
            chatId,
            QStringLiteral(
                "❗ نام کاربری نامعتبر است.\nفقط حروف انگلیسی، اعداد و _ (خط زیر) مجاز است.\nحداقل ۳ و حداکثر ۳۲ کاراکتر.\nمثال: `ali_2024`"));
        return;
    }
    if (m_context.db)
        m_context.db->updateUserSetting(senderId, QStringLiteral("username"), username);
    m_context.sendText(chatId, QStringLiteral("✅ نام کاربری شما تنظیم شد:\n🏷️ @") + username +
                                   QStringLiteral("\n\nبرای دیدن آمارتان `/stats` را بزنید."));
    reportHandled("setusername", chatId, QStringLiteral("ok: ") + username);
}

// Works like setName with a limit of 200 UTF-16 units. The report carries a plain "ok" and leaves
// the text out, unlike the reports of the name and the username.
void SlashCommands::setBio(const QString &chatId, const QString &senderId, const QString &args)
{
    if (args.isEmpty()) {
        m_context.sendText(
            chatId,
            QStringLiteral(
                "❗ لطفاً بیوگرافی خود را وارد کنید.\nمثال: `/setbio من یک برنامه‌نویس هستم`"));
    } else if (args.size() > 200) {
        m_context.sendText(
            chatId,
            QStringLiteral("❗ بیوگرافی نمی‌تواند بیشتر از ۲۰۰ کاراکتر باشد."));
    } else {
        if (m_context.db)
            m_context.db->updateUserSetting(senderId, QStringLiteral("bio"), args);
        m_context.sendText(chatId, QStringLiteral("✅ بیوگرافی شما ذخیره شد."));
        reportHandled("setbio", chatId);
    }
}

// Formats what getXpInfo returns and computes only the number of the next level. A stored level of
// 4 with 60 percent shows Level 4, the XP still missing to Level 5, and a bar and a figure that
// agree because both come from the same 60. Without a database it shows Level 0, zero XP and Level
// 1 as the next.
void SlashCommands::sendLevel(const QString &chatId, const QString &senderId)
{
    const QJsonObject info = m_context.db ? m_context.db->getXpInfo(chatId, senderId) : QJsonObject();
    const int level = info.value(QStringLiteral("level")).toInt();
    const int percent = info.value(QStringLiteral("progress_percent")).toInt();
    m_context.sendText(
        chatId, QStringLiteral("📊 **سطح شما**\n\n👤 ") + m_context.storedFirstName(senderId, QStringLiteral("کاربر")) +
                    QStringLiteral("\n⭐ سطح: **Level ") + QString::number(level) + QStringLiteral("**\n💎 XP: ") +
                    slashNumberText(info, "xp") + QStringLiteral("\n📈 تا Level ") + QString::number(level + 1) +
                    QStringLiteral(": **") + slashNumberText(info, "xp_to_next_level") + QStringLiteral(" XP**\n\n[") +
                    Engagement::levelProgressBar(percent) + QStringLiteral("] ") + QString::number(percent) +
                    QStringLiteral("%"));
    reportHandled("level", chatId);
}
