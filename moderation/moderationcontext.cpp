/*
 * Gives the moderation parts a common way to write to a chat, look up a member's name, read the
 * time and run Bot API answers under the database write lock. An answer enters through the queue,
 * tries to open a transaction and returns to the queue if another connection has the lock. The
 * client and the database may be unbound, so they are tested at each use.
 */
#include "moderation/moderationcontext.h"

#include "base/clock.h"
#include "botapi/ririrovez.h"
#include "database/botsupport.h"
#include "database/database.h"
#include "moderation/membertexts.h"

#include <QDebug>
#include <QJsonArray>

// The queue's test for a lock held elsewhere. It reads db when it is asked, not at construction,
// so a database bound later is seen; with none bound, nothing is held.
ModerationContext::ModerationContext()
    : answers([this] { return db && BotSql::writeLockHeldElsewhere(db->sqlDatabase()); })
{
}

void ModerationContext::memberAnswerInTurn(std::function<void()> answer)
{
    // The lambda is mutable so that the stored function can be moved on; in a const one, std::move
    // would copy it.
    answers.inTurn([this, answer = std::move(answer)]() mutable { memberAnswerNow(std::move(answer)); });
}

void ModerationContext::memberAnswerNow(std::function<void()> answer)
{
    if (!db) {
        answer();
        return;
    }
    BotSql::ImmediateTransaction held(db->sqlDatabase());
    if (!(ending ? held.begin() : held.beginWithoutWait())) {
        // The answer has not run yet, so putting it back does not run it twice. With ending set, a
        // busy lock falls through instead and the answer runs without this transaction.
        if (held.busy() && !ending) {
            // Still before the answers that came after it.
            answers.again([this, answer = std::move(answer)]() mutable { memberAnswerNow(std::move(answer)); });
            return;
        }
        // Not for a lock: the answer's writes report what fails.
        answer();
        return;
    }
    // The answer's reads and writes share the transaction and are committed together below.
    answer();
    if (!held.commit())
        emit logMessage(QStringLiteral("ERROR"),
                        QStringLiteral("ثبت پاسخ سرویس درباره عضو ناموفق بود: ") + held.errorText());
}

QString ModerationContext::chatUserKey(const QString &chatId, const QString &userId)
{
    return chatId + QLatin1Char(':') + userId;
}

bool ModerationContext::isGroupChatId(const QString &chatId)
{
    const QString id = chatId.trimmed();
    // "g0abcd" passes with exactly 6 characters; "g0abc" is too short, and a "u0" user id fails on
    // its prefix.
    return id.size() >= 6 && (id.startsWith(QLatin1String("g0")) || id.startsWith(QLatin1String("c0")));
}

const Clock *ModerationContext::clock() const
{
    return m_clock ? m_clock : Clock::system();
}

qint64 ModerationContext::nowSecs() const
{
    return clock()->nowSecs();
}

void ModerationContext::sendText(const QString &chatId, const QString &text)
{
    if (api)
        api->sendTextMessage(chatId, text);
}

QString ModerationContext::redacted(const QString &text) const
{
    if (api)
        return api->redactToken(text);
    return text;
}

QString ModerationContext::storedFirstName(const QString &userId, const QString &fallback) const
{
    // A missing database, a missing row and an empty first_name all end in the fallback.
    const QString name = db ? db->getUser(userId).value(QStringLiteral("first_name")).toString() : QString();
    return name.isEmpty() ? fallback : name;
}

void ModerationContext::sendGoodbyeIfEnabled(const QString &chatId, const QString &userName)
{
    if (!db || !api)
        return;
    const QJsonObject group = db->getGroup(chatId);
    const QString text = group.value(QStringLiteral("goodbye_text")).toString();
    // A group without a row reads as 0 here, so nothing is sent for it.
    if (group.value(QStringLiteral("goodbye_enabled")).toInt() != 1 || text.isEmpty())
        return;
    sendText(chatId, MemberTexts::render(text, userName));
    emit logMessage(QStringLiteral("GOODBYE"), QStringLiteral("پیام خداحافظی ارسال شد."));
}

void ModerationContext::sendMentionMessage(const QString &chatId, const QString &userId, const QString &prefix,
                                           const QString &suffix)
{
    if (!api)
        return;
    const QString name = storedFirstName(userId, userId);
    const QString text = prefix + name + suffix;
    // Only "g0" chats get the mention; a channel gets the same words as plain text.
    if (!chatId.trimmed().startsWith(QLatin1String("g0"))) {
        sendText(chatId, text);
        return;
    }
    // The offsets count QString's UTF-16 units and must match the text built above. For the prefix
    // "🔇 کاربر " and the name "Sara", from_index is 9, as the emoji takes two units, and length is
    // 4.
    const QJsonObject part{{QStringLiteral("type"), QStringLiteral("MentionText")},
                           {QStringLiteral("from_index"), int(prefix.size())},
                           {QStringLiteral("length"), int(name.size())},
                           {QStringLiteral("mention_text_user_id"), userId}};
    api->callApi(
        QStringLiteral("sendMessage"),
        QJsonObject{{QStringLiteral("chat_id"), chatId},
                    {QStringLiteral("text"), text},
                    {QStringLiteral("metadata"), QJsonObject{{QStringLiteral("meta_data_parts"), QJsonArray{part}}}}});
}

void ModerationContext::reportFailedRead(const QString &read, const QString &chatId, const QString &error,
                                         const QString &consequence)
{
    // Written to the process log as well as the signal, so the failure is recorded even when
    // nothing is connected.
    qCritical().noquote() << "[CommandHandler] Read failed:" << read << "of" << chatId << "-" << error;
    emit logMessage(QStringLiteral("ERROR"),
                    QStringLiteral("خواندن پایگاه‌داده ناموفق بود (") + read +
                        QStringLiteral(")؛ ") +
                        (consequence.isEmpty()
                             ? QStringLiteral("پیام پردازش نشد و دوباره دریافت می‌شود")
                             : consequence) +
                        QStringLiteral(": ") + error);
}
