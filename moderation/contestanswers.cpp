/*
 * Answers a member who asks for the group's running giveaway or quiz, or who joins the giveaway.
 * Each request reads the active row from the database again, so nothing is remembered between
 * calls, and a missing database gets the same reply as a group with no contest. The slashForm flag
 * picks the wording and, for some replies, how much detail is given. Times left are the row's
 * ends_at minus the context's clock, both in seconds.
 */
#include "moderation/contestanswers.h"

#include "database/database.h"

#include <QJsonDocument>

namespace {

// A missing or non-numeric value comes out as "0".
QString numberText(const QJsonObject &object, const char *key)
{
    return QString::number(object.value(QLatin1String(key)).toInt());
}

} // namespace

// Leftover seconds are dropped, not rounded: 3725 gives 1 hour and 2 minutes, and 59 gives 0
// minutes.
QString ContestAnswers::remainingTimeText(qint64 seconds)
{
    const qint64 hours = seconds / 3600;
    const qint64 minutes = (seconds % 3600) / 60;
    if (hours < 1)
        return QString::number(minutes) + QStringLiteral(" دقیقه");
    return QString::number(hours) + QStringLiteral(" ساعت و ") + QString::number(minutes) + QStringLiteral(" دقیقه");
}

// The list is stored as JSON text inside a string field, so it is parsed a second time here. The
// text ["a","b"] counts 2, while a missing field, broken text or an object counts 0.
int ContestAnswers::participantCount(const QJsonObject &giveaway)
{
    const QJsonDocument doc =
        QJsonDocument::fromJson(giveaway.value(QStringLiteral("participants")).toString().toUtf8());
    return doc.isArray() ? int(doc.array().size()) : 0;
}

// Only the already-joined refusal differs between the two forms. A reason not named here, an empty
// one included, gets the general refusal.
QString ContestAnswers::joinRefusalText(const QString &reason, bool slashForm)
{
    if (reason == QLatin1String("already_joined"))
        return slashForm ? QStringLiteral(
                               "⚠️ شما قبلاً در این قرعه‌کشی شرکت کرده‌اید!")
                         : QStringLiteral("⚠️ شما قبلاً شرکت کرده‌اید!");
    if (reason == QLatin1String("ended"))
        return QStringLiteral("❌ قرعه‌کشی به پایان رسیده.");
    return QStringLiteral("❌ امکان شرکت وجود ندارد.");
}

void ContestAnswers::sendActiveGiveaway(const QString &chatId, bool slashForm)
{
    const QJsonObject giveaway = m_context.db ? m_context.db->getActiveGiveaway(chatId) : QJsonObject();
    if (giveaway.isEmpty()) {
        m_context.sendText(chatId, QStringLiteral("❌ هیچ قرعه‌کشی فعالی وجود ندارد."));
        return;
    }
    // Read as a double because toInt() returns 0 for a number outside the int range, while a
    // double holds whole seconds exactly far beyond it. With ends_at 3725 seconds ahead of the
    // clock, left is 3725.
    const qint64 left = qint64(giveaway.value(QStringLiteral("ends_at")).toDouble()) - m_context.nowSecs();
    m_context.sendText(chatId, QStringLiteral("🎁 **قرعه‌کشی فعال**\n\n📌 ") +
                                   giveaway.value(QStringLiteral("title")).toString() + QStringLiteral("\n🎁 جایزه: ") +
                                   giveaway.value(QStringLiteral("prize")).toString() +
                                   QStringLiteral("\n⏱ زمان باقیمانده: ") + remainingTimeText(left) +
                                   QStringLiteral("\n👥 شرکت‌کنندگان: ") +
                                   QString::number(participantCount(giveaway)) +
                                   (slashForm ? QStringLiteral(" نفر\n\n💡 برای شرکت: `/join` یا «شرکت»")
                                              : QStringLiteral(" نفر\n\n💡 برای شرکت: «شرکت»")));
}

// Looks up the active giveaway, asks the database to join it, and replies from the result. The
// refusal reason and the new count both come from joinGiveaway, not from the row read before it.
void ContestAnswers::joinActiveGiveaway(const QString &chatId, const QString &senderId, bool slashForm)
{
    const QJsonObject giveaway = m_context.db ? m_context.db->getActiveGiveaway(chatId) : QJsonObject();
    if (giveaway.isEmpty()) {
        m_context.sendText(chatId, QStringLiteral("❌ هیچ قرعه‌کشی فعالی وجود ندارد."));
        return;
    }
    // m_context.db needs no second null check: a non-empty giveaway can only have come from it.
    const QJsonObject result = m_context.db->joinGiveaway(giveaway.value(QStringLiteral("id")).toInt(), senderId,
                                                          m_context.storedFirstName(senderId, senderId));
    // A result without a success field reads as false, so it is answered as a refusal and no join
    // is announced.
    if (!result.value(QStringLiteral("success")).toBool()) {
        m_context.sendText(chatId, joinRefusalText(result.value(QStringLiteral("reason")).toString(), slashForm));
        return;
    }
    // Emitted before the forms part, so listeners hear of a join made by either one. The log line
    // at the end belongs to the slash form alone.
    emit m_context.giveawayJoined(giveaway.value(QStringLiteral("id")).toInt(), chatId);
    if (!slashForm) {
        m_context.sendText(chatId, QStringLiteral("✅ شرکت کردید!\n👥 تعداد: ") + numberText(result, "count") +
                                       QStringLiteral(" نفر"));
        return;
    }
    m_context.sendText(chatId, QStringLiteral("✅ **شرکت کردید!**\n\n🎁 ") +
                                   giveaway.value(QStringLiteral("title")).toString() +
                                   QStringLiteral("\n👥 تعداد شرکت‌کنندگان: ") +
                                   numberText(result, "count") + QStringLiteral(" نفر\n\n🍀 موفق باشید!"));
    emit m_context.logMessage(QStringLiteral("GIVEAWAY_JOIN"),
                              QStringLiteral("یک شرکت‌کننده به قرعه‌کشی اضافه شد."));
}

// The short form gives the title, question and whole minutes left. The long form adds the prize,
// the XP reward and the odd seconds.
void ContestAnswers::sendActiveQuiz(const QString &chatId, bool slashForm)
{
    const QJsonObject quiz = m_context.db ? m_context.db->getActiveQuiz(chatId) : QJsonObject();
    if (quiz.isEmpty()) {
        m_context.sendText(chatId, slashForm ? QStringLiteral("❌ هیچ مسابقه فعالی وجود ندارد.")
                                             : QStringLiteral("❌ مسابقه فعالی وجود ندارد."));
        return;
    }
    const qint64 left = qint64(quiz.value(QStringLiteral("ends_at")).toDouble()) - m_context.nowSecs();
    // Whole minutes only; the long form shows the rest as left - minutes * 60. With 125 seconds
    // left that is 2 minutes and 5 seconds, and the short form says 2 minutes.
    const qint64 minutes = left / 60;
    QString text = QStringLiteral("🎯 **مسابقه فعال**\n\n📌 ") + quiz.value(QStringLiteral("title")).toString() +
                   QStringLiteral("\n❓ ") + quiz.value(QStringLiteral("question")).toString() + QStringLiteral("\n");
    if (!slashForm) {
        m_context.sendText(chatId, text + QStringLiteral("⏱ باقیمانده: ") + QString::number(minutes) +
                                       QStringLiteral(" دقیقه\n\n💡 جواب رو به صورت پیام معمولی بفرستید."));
        return;
    }
    const QString prize = quiz.value(QStringLiteral("prize")).toString();
    // The prize and XP lines are optional: an empty prize, or a reward that is missing or not
    // above zero, leaves its line out instead of showing a blank or a zero.
    if (!prize.isEmpty())
        text += QStringLiteral("🎁 جایزه: ") + prize + QStringLiteral("\n");
    const int xpReward = quiz.value(QStringLiteral("xp_reward")).toInt();
    if (xpReward > 0)
        text += QStringLiteral("💎 +") + QString::number(xpReward) + QStringLiteral(" XP\n");
    text += QStringLiteral("⏱ باقیمانده: ") + QString::number(minutes) + QStringLiteral(" دقیقه و ") +
            QString::number(left - minutes * 60) + QStringLiteral(" ثانیه\n\n") +
            QStringLiteral("💡 جواب رو به صورت پیام معمولی بفرستید.");
    m_context.sendText(chatId, text);
}
