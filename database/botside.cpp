// The clock, the draw generator and the schema additions of the bot-side queries.

#include "botsupport.h"
#include "database.h"

#include <QDebug>

namespace {

// Indexes that only make the bot-side queries fast; a missing one costs speed, not results.
const char *const kSpeedIndexes[] = {
    // The duplicate guard of every message insert looks the pair up without the condition of
    // the partial unique index; without this one it reads all of the group's messages.
    "CREATE INDEX IF NOT EXISTS idx_messages_chat_message ON messages(chat_id, message_id)",
    // One group's messages by time (daily report, daily chart, recent message ids) is the
    // chat-and-time index of the main schema, which also carries the sender.
    // Totals, leaderboards and member listings: one group's senders without the table.
    "CREATE INDEX IF NOT EXISTS idx_messages_chat_user ON messages(chat_id, user_id)",
    // Quiz answers by quiz and user.
    "CREATE INDEX IF NOT EXISTS idx_quiz_correct_answers_quiz ON quiz_correct_answers(quiz_id, "
    "user_id)",
    // Active giveaways and quizzes of a group.
    "CREATE INDEX IF NOT EXISTS idx_giveaways_chat_status ON giveaways(chat_id, status)",
    "CREATE INDEX IF NOT EXISTS idx_quizzes_chat_status ON quizzes(chat_id, status)",
    // Warnings of a group by time (daily report, warning lists).
    "CREATE INDEX IF NOT EXISTS idx_warnings_chat_time ON warnings_log(chat_id, created_at)",
    // A group's people by name (the members page, its export): read in name order, without
    // sorting every member's row on each reload.
    "CREATE INDEX IF NOT EXISTS idx_users_first_name ON users(first_name)",
};

} // namespace

void Database::setDrawSeed(quint64 seed)
{
    const quint32 words[2] = {quint32(seed), quint32(seed >> 32)};
    botState().seededDraws.emplace(words);
}

bool Database::ensureBotSideSchema()
{
    if (!ensureGiveawayParticipantTable())
        return false;
    for (const char *sql : kSpeedIndexes) {
        QSqlQuery query(m_db);
        if (!query.exec(QString::fromLatin1(sql)))
            qWarning().noquote() << "[Database] Query index unavailable:" << query.lastError().text();
    }
    return true;
}
