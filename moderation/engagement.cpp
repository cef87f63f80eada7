/*
 * Answers ordinary group messages with member-facing replies. Its handlers mostly share one shape:
 * they leave early when a setting, the sender or the text rules them out, then ask m_context.db,
 * reply through m_context.sendText and report by signal. The class keeps no fields of its own, so
 * cool-downs, streaks and levels come from the database's answers. The bool results of
 * handleAutoResponse and handleCustomCommand tell the caller whether the text has been answered,
 * while handleWelcome returns true on all its paths.
 */
#include "moderation/engagement.h"

#include "base/persiantext.h"
#include "botapi/ririrovez.h"
#include "database/database.h"
#include "moderation/membertexts.h"

// Integer division rounds down, so 37 gives 370 / 100 = 3 full cells and 7 light ones, and 99
// still shows 9. The bound keeps both lengths within 0 to 10: a negative percent gives an empty
// bar, 150 a full one.
QString Engagement::levelProgressBar(int percent)
{
    const int filled = qBound(0, percent * 10 / 100, 10);
    return QString(filled, QChar(0x2588)) + QString(10 - filled, QChar(0x2591));
}

// The database decides whether the cool-down has passed and whether a level was reached; this
// method supplies the amounts and speaks only on a level-up.
void Engagement::checkActivityXp(const QJsonObject &, const QString &chatId, const QString &userId,
                                 const GroupSettings &group, bool userStored)
{
    if (!m_context.db || chatId.startsWith(QLatin1String("b0")) || userId.isEmpty() || userId == QLatin1String("bot"))
        return;
    if (group.xpEnabled == 0)
        return;
    // Zero or less falls back to 5, so a group cannot stop awards by setting the amount to 0;
    // xpEnabled is the switch for that.
    int xp = group.xpPerMessage;
    if (xp <= 0)
        xp = 5;
    // Likewise a cool-down of 0 means 60, not "no cool-down".
    int cooldown = group.xpCooldown;
    if (cooldown <= 0)
        cooldown = 60;
    const QJsonObject award = m_context.db->awardMessageXp(chatId, userId, xp, cooldown, userStored);
    // A key absent from the result reads as false, so an incomplete answer ends here silently, as
    // does an award without a new level.
    if (!award.value(QStringLiteral("success")).toBool() || !award.value(QStringLiteral("awarded")).toBool() ||
        !award.value(QStringLiteral("level_up")).toBool())
        return;
    const QString name = m_context.storedFirstName(userId, userId);
    const QString level = QString::number(award.value(QStringLiteral("new_level")).toInt());
    m_context.sendText(chatId, QStringLiteral("🎉 **تبریک!**\n\n👤 ") + name + QStringLiteral("\n⭐ سطح جدید: **Level ") +
                                   level + QStringLiteral("**\n📈 XP فعلی: ") +
                                   QString::number(award.value(QStringLiteral("new_xp")).toInt()));
    emit m_context.logMessage(QStringLiteral("LEVEL_UP"),
                              name + QStringLiteral(" → Level ") + level + QStringLiteral(" در ") + chatId);
}

void Engagement::handleSpokesperson(const QJsonObject &message, const QString &chatId, const QString &userId,
                                    const GroupSettings &group)
{
    const QString &spokesperson = group.spokespersonId;
    if (group.spokespersonActive != 1 || spokesperson.isEmpty() || spokesperson != userId)
        return;
    // Tested before the delete: a message without text would otherwise vanish with nothing to
    // repeat in its place.
    const QString text = message.value(QStringLiteral("text")).toString();
    if (text.isEmpty())
        return;
    // The outcome of the delete is not looked at; the text is repeated either way.
    if (m_context.api)
        m_context.api->deleteMessage(chatId, message.value(QStringLiteral("message_id")).toString());
    m_context.sendText(chatId, QStringLiteral("📢 ") + text);
    emit m_context.logMessage(QStringLiteral("SPOKE"), QStringLiteral("پیام سخنگو منتقل شد."));
}

bool Engagement::handleWelcome(const QJsonObject &, const QString &chatId, const QString &userId,
                               const GroupSettings &group, bool known)
{
    // Done before the settings are tested, so a sender first seen while welcomes are off is
    // recorded as well.
    if (!known)
        m_context.db->recordKnownUser(chatId, userId);
    if (group.welcomeEnabled != 1 || known)
        return true;
    // An empty welcome text means no welcome, even when the switch is on; no default text steps
    // in.
    const QString text = group.welcomeText;
    if (text.isEmpty())
        return true;
    const QString name = m_context.storedFirstName(userId, QStringLiteral("کاربر جدید"));
    m_context.sendText(chatId, MemberTexts::render(text, name));
    emit m_context.logMessage(QStringLiteral("WELCOME"), QStringLiteral("پیام خوش‌آمد برای: ") + name);
    return true;
}

// Text starting with a slash is left alone, so a command cannot set off a rule whose trigger it
// happens to contain.
bool Engagement::handleAutoResponse(const QString &text, const QString &chatId)
{
    if (text.isEmpty() || text.startsWith(QLatin1Char('/')) || !m_context.db)
        return false;
    const QList<Database::AutoResponseRule> rules = m_context.db->autoResponseRules(chatId);
    if (rules.isEmpty())
        return false;
    // Triggers and messages match with or without their non-joiners.
    const QString lowered = PersianText::withoutNonJoiners(text.toLower());
    // List order matters: the first rule that matches answers and ends the search, so a message
    // gets at most one response.
    for (const Database::AutoResponseRule &rule : rules) {
        const QString &trigger = rule.match;
        // An empty trigger is contained in any text and would answer every message.
        if (trigger.isEmpty() || rule.response.isEmpty())
            continue;
        // The trigger is compared as the database delivers it; only the message is folded here.
        // Without exact, a match inside a word counts: "hi" matches "this", while an exact "hi"
        // does not match "hi all".
        if (rule.exact ? lowered == trigger : lowered.contains(trigger)) {
            m_context.sendText(chatId, rule.response);
            emit m_context.logMessage(QStringLiteral("AUTO_RESP"), QStringLiteral("پاسخ خودکار ارسال شد."));
            return true;
        }
    }
    return false;
}

bool Engagement::handleCustomCommand(const QString &command, const QString &chatId, bool isAdmin)
{
    if (!m_context.db)
        return false;
    // Both sides are folded the same way, so "/Menu" finds a stored "/menu"; any other difference
    // in spelling, the slash included, prevents a match.
    const QString wanted = PersianText::withoutNonJoiners(command.toLower());
    for (const QJsonValue &value : m_context.db->getCustomCommands(chatId)) {
        const QJsonObject custom = value.toObject();
        if (PersianText::withoutNonJoiners(custom.value(QStringLiteral("command")).toString().toLower()) != wanted)
            continue;
        // A missing admin_only reads as 0 and leaves the command open to all. The refusal also
        // returns true, so the caller sees the command as dealt with.
        if (custom.value(QStringLiteral("admin_only")).toInt() == 1 && !isAdmin) {
            m_context.sendText(chatId, QStringLiteral("⛔ این دستور فقط برای ادمین‌هاست"));
        } else {
            m_context.sendText(chatId, custom.value(QStringLiteral("response")).toString());
            emit m_context.logMessage(QStringLiteral("CUSTOM_CMD"), QStringLiteral("دستور سفارشی اجرا شد."));
        }
        return true;
    }
    return false;
}

void Engagement::handleCheckin(const QString &chatId, const QString &senderId, bool slashForm)
{
    if (!m_context.db)
        return;
    // Unlike the message stages, this reads the group row itself. A row without checkin_enabled
    // reads as 0, which counts as switched off.
    const QJsonObject group = m_context.db->getGroup(chatId);
    if (group.value(QStringLiteral("checkin_enabled")).toInt() == 0) {
        m_context.sendText(
            chatId, slashForm
                        ? QStringLiteral("❌ چک‌این روزانه در این گروه غیرفعال است.")
                        : QStringLiteral("❌ چک‌این روزانه غیرفعال است."));
        return;
    }
    int baseXp = group.value(QStringLiteral("checkin_base_xp")).toInt();
    if (baseXp <= 0)
        baseXp = 100;
    const QJsonObject result = m_context.db->doCheckin(chatId, senderId, baseXp);
    // A missing key is shown as "0". The lambda refers to result, so it must not outlive this
    // call.
    const auto number = [&result](const char *key) {
        return QString::number(result.value(QLatin1String(key)).toInt());
    };
    if (result.value(QStringLiteral("success")).toBool()) {
        // The short form ends here: it mentions neither the bonus nor a new level and does not
        // emit commandHandled.
        if (!slashForm) {
            m_context.sendText(chatId, QStringLiteral("✅ **چک‌این موفق!**\n💎 +") +
                                           number("xp_awarded") + QStringLiteral(" XP\n🔥 streak: ") + number("streak"));
            return;
        }
        QString text = QStringLiteral("✅ **چک‌این موفق!**\n\n👤 ") +
                       m_context.storedFirstName(senderId, QStringLiteral("کاربر")) + QStringLiteral("\n💎 +") +
                       number("xp_awarded") + QStringLiteral(" XP\n🔥 روز پشت سر هم: ") + number("streak") +
                       QStringLiteral("\n📊 XP کل: ") + number("new_xp") + QStringLiteral("\n⭐ سطح: Level ") +
                       number("new_level");
        // The +500 is fixed text, not read from the result, so it has to be kept in step with the
        // bonus the database grants.
        if (result.value(QStringLiteral("streak_bonus")).toBool())
            text += QStringLiteral("\n\n🎉 **بونوس هفتگی!** +500 XP");
        if (result.value(QStringLiteral("level_up")).toBool())
            text += QStringLiteral("\n\n🎊 **تبریک! Level ") + number("new_level") + QStringLiteral("!**");
        m_context.sendText(chatId, text);
        emit m_context.commandHandled(QStringLiteral("checkin"), chatId, QStringLiteral("ok"));
        return;
    }
    // Only the cool-down is "already checked in"; a database failure must not read as one.
    if (result.value(QStringLiteral("reason")).toString() != QLatin1String("cooldown")) {
        m_context.sendText(
            chatId,
            QStringLiteral(
                "❌ چک‌این به دلیل خطای پایگاه داده ثبت نشد. لطفاً کمی بعد دوباره تلاش کنید."));
        return;
    }
    const int hours = result.value(QStringLiteral("remaining_hours")).toInt();
    const int minutes = result.value(QStringLiteral("remaining_minutes")).toInt();
    if (!slashForm) {
        m_context.sendText(chatId,
                           QStringLiteral("⏳ قبلاً چک‌این کرده‌اید!\n⏱ باقیمانده: ") +
                               QString::number(hours) + QStringLiteral("ساعت و ") + QString::number(minutes) +
                               QStringLiteral("دقیقه"));
        return;
    }
    // The slash form drops the hours when there are none: 0 and 45 shows 45 minutes alone, 3 and 5
    // shows both.
    const QString remaining = hours < 1 ? QString::number(minutes) + QStringLiteral(" دقیقه")
                                        : QString::number(hours) + QStringLiteral(" ساعت و ") +
                                              QString::number(minutes) + QStringLiteral(" دقیقه");
    m_context.sendText(
        chatId,
        QStringLiteral("⏳ **قبلاً چک‌این کرده‌اید!**\n\n⏱ زمان باقیمانده: ") +
            remaining +
            QStringLiteral("\n💡 هر ۲۴ ساعت یکبار می‌توانید چک‌این کنید."));
}
