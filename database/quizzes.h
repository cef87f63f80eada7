#pragma once

#include "database/databasecontext.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace Db {

class Engagement;
class Members;

// Quizzes: a question with one expected answer, answered first-come ("first") or collected
// and drawn at the end (every other mode, treated as "random").
class Quizzes : public Part
{
public:
    explicit Quizzes(Context &context, Members &members, Engagement &engagement)
        : Part(context), m_members(members), m_engagement(engagement)
    {
    }

    // Comparison form of a quiz answer: case, joiners, digit forms, Arabic letter forms and
    // white space folded.
    static QString normalizeAnswerText(const QString &text);
    int createQuiz(const QString &chatId, const QString &title, const QString &question, const QString &answer,
                   const QString &prize, int xpReward, int durationSeconds,
                   const QString &selectionMode = QStringLiteral("first"), int winnerCount = 1);
    QJsonObject getActiveQuiz(const QString &chatId);
    // The group's active quiz as getActiveQuiz finds it, kept between messages until a quiz
    // changes; none when there is none or it cannot be read.
    std::optional<ActiveQuiz> activeQuiz(const QString &chatId);
    QJsonObject checkQuizAnswer(const QString &chatId, const QString &userId, const QString &userName,
                                const QString &answerText);
    QJsonArray getQuizCorrectAnswers(int quizId);
    QJsonArray getExpiredQuizzes();
    QJsonObject drawQuizWinners(int quizId);
    bool expireQuiz(int quizId);
    bool cancelQuiz(int quizId);

private:
    Members &m_members;
    Engagement &m_engagement;
};

} // namespace Db
