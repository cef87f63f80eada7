// Quizzes: a question with one expected answer, answered first-come ("first") or collected
// and drawn at the end (every other mode, treated as "random").

#include "quizzes.h"

#include "botsupport.h"
#include "engagement.h"
#include "members.h"

#include <QDebug>
#include <QRegularExpression>

namespace Db {

// Folds an answer so that keyboard differences do not decide whether it is right. The given and
// the expected answer must both go through it before they are compared; the stored answer stays as
// it was typed. For example "  ۱۲   KG " becomes "12 kg".
QString Quizzes::normalizeAnswerText(const QString &text)
{
    QString result = text.trimmed().toLower();
    // The zero-width joiners are removed, not turned into spaces: a word typed with one equals its
    // joined spelling, but not the spelling with a space.
    result.remove(QChar(0x200C));
    result.remove(QChar(0x200D));
    for (QChar &c : result) {
        const char16_t u = c.unicode();
        // The distance from the block's zero is the digit's value, so U+06F5 gives 5 and becomes
        // '5'. Persian and Arabic-Indic digits lie in separate blocks, hence the two ranges.
        if (u >= 0x06F0 && u <= 0x06F9)
            c = QChar(u'0' + (u - 0x06F0));
        else if (u >= 0x0660 && u <= 0x0669)
            c = QChar(u'0' + (u - 0x0660));
        else if (u == 0x064A)
            c = QChar(0x06CC);
        else if (u == 0x0643)
            c = QChar(0x06A9);
        else if (u == 0x0629)
            c = QChar(0x0647);
        else if (u == 0x0623 || u == 0x0625 || u == 0x0622)
            c = QChar(0x0627);
    }
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    // Trimmed a second time because removing a joiner at either end can expose a space that the
    // first trim did not reach.
    return result.trimmed().replace(whitespace, QStringLiteral(" "));
}

// Returns the new row's id, or -1 when the insert fails. Numbers out of range are corrected, not
// refused: a negative reward becomes 0 and a duration of 0 or less becomes 60 seconds, so a quiz
// made at 1000 then ends at 1060. The status is not part of the insert, so the column's default
// decides it.
int Quizzes::createQuiz(const QString &chatId, const QString &title, const QString &question, const QString &answer,
                        const QString &prize, int xpReward, int durationSeconds, const QString &selectionMode,
                        int winnerCount)
{
    const QString mode = selectionMode.isEmpty() ? QStringLiteral("first") : selectionMode;
    // A first-come quiz closes on its first correct answer, so its count is 1 whatever was asked
    // for: "first" with 5 gives 1, "random" with 5 gives 5 and "random" with 0 gives 1.
    const int winners = mode == QLatin1String("first") ? 1 : (winnerCount > 0 ? winnerCount : 1);
    const qint64 now = botNow();
    QSqlQuery query(m_db);
    if (!BotSql::run(query,
                     QStringLiteral("INSERT INTO quizzes (chat_id, title, question, answer, prize, xp_reward, ends_at, "
                                    "selection_mode, winner_count, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                     {chatId, title, question, answer, prize, qMax(0, xpReward),
                      now + (durationSeconds > 0 ? durationSeconds : 60), mode, winners, now})) {
        qWarning() << "[Quiz] create error:" << query.lastError().text();
        return -1;
    }
    return query.lastInsertId().toInt();
}

// Takes the highest id when a group has several active quizzes. The end time is not tested, so the
// quiz may already be over. An empty object means either no active quiz or a failed query.
QJsonObject Quizzes::getActiveQuiz(const QString &chatId)
{
    const CachedStatement query =
        botState().statement(m_db, QStringLiteral("SELECT * FROM quizzes WHERE chat_id = ? AND status = 'active' "
                                                  "ORDER BY id DESC LIMIT 1"));
    if (BotSql::runPrepared(*query, {chatId}) && query->next())
        return rowToJson(*query);
    return {};
}

std::optional<ActiveQuiz> Quizzes::activeQuiz(const QString &chatId)
{
    BotSideState &state = botState();
    // A kept "none" is an answer too, so a group without a quiz does not cost a query for each
    // message.
    if (const auto *kept = state.kept(state.keptActiveQuizzes, chatId))
        return *kept;
    const CachedStatement query =
        state.statement(m_db, QStringLiteral("SELECT id, title FROM quizzes WHERE chat_id = ? AND status = 'active' "
                                             "ORDER BY id DESC LIMIT 1"));
    if (!BotSql::runPrepared(*query, {chatId}))
        return std::nullopt;
    // An empty result has two causes that must stay apart: no row means there is no quiz and is
    // kept, while a failed step returns early and is not kept. Otherwise one read error would go
    // on hiding a running quiz.
    std::optional<ActiveQuiz> quiz;
    if (query->next())
        quiz = ActiveQuiz{query->value(0).toLongLong(), query->value(1).toString()};
    else if (BotSql::stepFailed(*query))
        return std::nullopt;
    state.keep(state.keptActiveQuizzes, chatId, quiz);
    return quiz;
}

// Earliest answer first, with the id settling equal times. An empty array stands for a failed
// query as well as for no answers, so drawQuizWinners, which expires a quiz without answers, runs
// the select itself to tell the two apart.
QJsonArray Quizzes::getQuizCorrectAnswers(int quizId)
{
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!BotSql::run(query,
                     QStringLiteral("SELECT id, quiz_id, user_id, user_name, answered_at FROM quiz_correct_answers "
                                    "WHERE quiz_id = ? ORDER BY answered_at, id"),
                     {quizId}))
        return {};
    return BotSql::allRows(query);
}

// Only lists the quizzes and leaves their status alone, so a quiz comes back on each call until it
// is drawn, expired or cancelled. The end time itself counts as over, as in checkQuizAnswer.
QJsonArray Quizzes::getExpiredQuizzes()
{
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!BotSql::run(query,
                     QStringLiteral("SELECT * FROM quizzes WHERE status = 'active' AND ends_at <= "
                                    "? ORDER BY ends_at, id"),
                     {botNow()}))
        return {};
    return BotSql::allRows(query);
}

// Checks an answer against the group's newest active quiz and records it when it is right. A
// "first" quiz is closed and rewarded here at once; in other modes the answer only joins the pool
// from which drawQuizWinners draws later. A refusal carries a "reason", and "correct" is false in
// all of them but the repeated answer.
QJsonObject Quizzes::checkQuizAnswer(const QString &chatId, const QString &userId, const QString &userName,
                                     const QString &answerText)
{
    QJsonObject result{{QStringLiteral("correct"), false}};
    const auto fail = [&result](const char *reason) {
        result.insert(QStringLiteral("reason"), QLatin1String(reason));
        return result;
    };
    if (chatId.trimmed().isEmpty() || userId.trimmed().isEmpty() || !m_db.isOpen() ||
        !m_members.ensureUserExists(userId, userName))
        return fail("database_error");

    // Opened before the quiz is read, so that the checks, the closing of the quiz, the recorded
    // answer and the XP belong to one transaction. The user's row is ensured before it begins.
    BotSql::ImmediateTransaction transaction(m_db);
    if (!transaction.begin())
        return fail("database_busy");
    QSqlQuery read(m_db);
    read.setForwardOnly(true);
    if (!BotSql::run(read,
                     QStringLiteral("SELECT id, answer, ends_at, selection_mode, xp_reward FROM quizzes "
                                    "WHERE chat_id = ? AND status = 'active' ORDER BY id DESC LIMIT 1"),
                     {chatId}) ||
        !read.next())
        return fail("no_quiz");
    const qint64 quizId = read.value(0).toLongLong();
    const QString answer = read.value(1).toString();
    const qint64 endsAt = read.value(2).toLongLong();
    QString mode = read.value(3).toString();
    if (mode.isEmpty())
        mode = QStringLiteral("first");
    const int xpReward = read.value(4).toInt();
    // Frees the finished select before the same connection writes and commits.
    read.finish();

    const qint64 now = botNow();
    if (now >= endsAt)
        return fail("expired");
    // Tested before the look for an earlier answer, so a user who was right once and now sends
    // something else gets "wrong", not "already_answered".
    if (normalizeAnswerText(answerText) != normalizeAnswerText(answer))
        return fail("wrong");

    QSqlQuery earlier(m_db);
    earlier.setForwardOnly(true);
    if (!BotSql::run(earlier,
                     QStringLiteral("SELECT 1 FROM quiz_correct_answers WHERE quiz_id = ? AND user_id = ? LIMIT 1"),
                     {quizId, userId}))
        return fail("database_error");
    if (earlier.next()) {
        // Set before fail, which adds the reason to the same object: the caller sees a correct
        // answer that is not counted twice. This keeps one pool entry per user and so equal
        // chances in the draw.
        result.insert(QStringLiteral("correct"), true);
        return fail("already_answered");
    }
    earlier.finish();

    const bool firstMode = mode == QLatin1String("first");
    if (firstMode) {
        QSqlQuery close(m_db);
        // The status and end time are tested again in the update itself, and exactly one changed
        // row makes this user the winner. When no row changes, the quiz was no longer open and
        // nothing is recorded.
        if (!BotSql::run(close,
                         QStringLiteral("UPDATE quizzes SET status = 'answered', winner_id = ?, winner_name = ?, "
                                        "answered_at = ? WHERE id = ? AND status = 'active' AND ends_at > ?"),
                         {userId, userName, now, quizId, now}) ||
            close.numRowsAffected() != 1)
            return fail("already_answered");
    }
    QSqlQuery record(m_db);
    if (!BotSql::run(record,
                     QStringLiteral("INSERT INTO quiz_correct_answers (quiz_id, user_id, user_name, answered_at) "
                                    "VALUES (?, ?, ?, ?)"),
                     {quizId, userId, userName, now}))
        return fail("database_error");
    // Other modes pay at the draw, since the winners are not known yet. A failure here returns
    // before the commit, so the quiz is not closed for a winner who got no XP.
    if (firstMode && xpReward > 0) {
        XpChange change;
        if (!m_engagement.applyXpDelta(userId, xpReward, &change))
            return fail("database_error");
    }
    if (!transaction.commit())
        return fail("database_error");

    result.insert(QStringLiteral("correct"), true);
    result.insert(QStringLiteral("quiz_id"), quizId);
    result.insert(QStringLiteral("answer"), answer);
    if (firstMode) {
        result.insert(QStringLiteral("winner"), userName);
        result.insert(QStringLiteral("xp_reward"), xpReward);
        result.insert(QStringLiteral("mode"), QStringLiteral("first"));
    } else {
        // Any mode other than "first" is reported as "random", whatever text the row holds.
        result.insert(QStringLiteral("mode"), QStringLiteral("random"));
        result.insert(QStringLiteral("pending"), true);
    }
    return result;
}

// Closes an active quiz by drawing winners from its recorded correct answers. Neither the end time
// nor the mode is checked, so the caller decides when a quiz is due, for example from
// getExpiredQuizzes. Once the status has changed, a second call answers "not_found" and pays
// nobody again.
QJsonObject Quizzes::drawQuizWinners(int quizId)
{
    QJsonObject result{{QStringLiteral("success"), false}};
    const auto fail = [&result](const char *reason) {
        result.insert(QStringLiteral("reason"), QLatin1String(reason));
        return result;
    };
    if (quizId <= 0 || !m_db.isOpen())
        return fail("invalid_request");

    BotSql::ImmediateTransaction transaction(m_db);
    if (!transaction.begin())
        return fail("database_busy");
    QSqlQuery read(m_db);
    read.setForwardOnly(true);
    if (!BotSql::run(read,
                     QStringLiteral("SELECT chat_id, answer, xp_reward, winner_count FROM quizzes "
                                    "WHERE id = ? AND status = 'active'"),
                     {quizId}) ||
        !read.next())
        return fail("not_found");
    const QString answer = read.value(1).toString();
    const int xpReward = read.value(2).toInt();
    const int winnerCount = read.value(3).toInt();
    read.finish();

    QSqlQuery answers(m_db);
    answers.setForwardOnly(true);
    if (!BotSql::run(answers,
                     QStringLiteral("SELECT id, quiz_id, user_id, user_name, answered_at FROM quiz_correct_answers "
                                    "WHERE quiz_id = ? ORDER BY answered_at, id"),
                     {quizId}))
        return fail("database_error");
    const QJsonArray pool = BotSql::allRows(answers);
    answers.finish();

    // Without a correct answer the quiz is expired and that change is committed, although
    // "success" stays false. The answer is put in the result so that it can still be announced
    // along with "no_answers".
    if (pool.isEmpty()) {
        QSqlQuery expire(m_db);
        if (!BotSql::run(expire,
                         QStringLiteral("UPDATE quizzes SET status = 'expired' WHERE id = ? AND status = 'active'"),
                         {quizId}) ||
            expire.numRowsAffected() != 1 || !transaction.commit())
            return fail("database_error");
        result.insert(QStringLiteral("answer"), answer);
        return fail("no_answers");
    }

    const int totalCorrect = int(pool.size());
    const QJsonArray winners = BotSql::drawWinners(botState().drawGenerator(), pool, winnerCount);

    // The quiz row has room for one winner, so it stores the first one drawn; the full list is
    // found only in the returned "winners".
    const QJsonObject first = winners.first().toObject();
    QSqlQuery close(m_db);
    if (!BotSql::run(close,
                     QStringLiteral("UPDATE quizzes SET status = 'answered', winner_id = ?, winner_name = ?, "
                                    "answered_at = ? WHERE id = ? AND status = 'active'"),
                     {first.value(QStringLiteral("user_id")).toString(),
                      first.value(QStringLiteral("user_name")).toString(), botNow(), quizId}) ||
        close.numRowsAffected() != 1)
        return fail("already_answered");

    // Each winner gets the full reward, it is not shared out: 3 winners of a 50 XP quiz get 50
    // each. One failed award returns before the commit, so the closing and the awards before it
    // are not committed either.
    if (xpReward > 0) {
        for (const QJsonValue &value : std::as_const(winners)) {
            const QJsonObject winner = value.toObject();
            const QString winnerId = winner.value(QStringLiteral("user_id")).toString();
            XpChange change;
            if (winnerId.isEmpty() ||
                !m_members.ensureUserExists(winnerId, winner.value(QStringLiteral("user_name")).toString()) ||
                !m_engagement.applyXpDelta(winnerId, xpReward, &change))
                return fail("database_error");
        }
    }
    if (!transaction.commit())
        return fail("database_error");
    result.insert(QStringLiteral("success"), true);
    result.insert(QStringLiteral("winners"), winners);
    result.insert(QStringLiteral("total_correct"), totalCorrect);
    result.insert(QStringLiteral("total_winners"), int(winners.size()));
    result.insert(QStringLiteral("xp_reward"), xpReward);
    result.insert(QStringLiteral("answer"), answer);
    return result;
}

// Ends a quiz without a draw. False when the query fails or the quiz is no longer active, so a
// quiz already answered or cancelled keeps its status.
bool Quizzes::expireQuiz(int quizId)
{
    QSqlQuery query(m_db);
    return BotSql::run(query,
                       QStringLiteral("UPDATE quizzes SET status = 'expired' WHERE id = ? AND status = 'active'"),
                       {quizId}) &&
           query.numRowsAffected() > 0;
}

// Works as expireQuiz does but leaves the status 'cancelled'. Correct answers already recorded
// stay in their table, yet can no longer be drawn because drawQuizWinners asks for an active quiz.
bool Quizzes::cancelQuiz(int quizId)
{
    QSqlQuery query(m_db);
    return BotSql::run(query,
                       QStringLiteral("UPDATE quizzes SET status = 'cancelled' WHERE id = ? AND status = 'active'"),
                       {quizId}) &&
           query.numRowsAffected() > 0;
}

} // namespace Db
