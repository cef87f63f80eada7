#pragma once

#include "moderation/moderationcontext.h"

#include <QJsonObject>
#include <QString>

// The group's active giveaway and quiz as a member asks for them, and joining the giveaway:
// each answered in the long form of the slash command or the short form of the word command.
class ContestAnswers : public ModerationPart
{
public:
    using ModerationPart::ModerationPart;

    // "M دقیقه" below an hour, otherwise "H ساعت و M دقیقه".
    static QString remainingTimeText(qint64 seconds);
    // Number of elements of the stored participants list; 0 when it is not a JSON array.
    static int participantCount(const QJsonObject &giveaway);
    static QString joinRefusalText(const QString &reason, bool slashForm);

    void sendActiveGiveaway(const QString &chatId, bool slashForm);
    void joinActiveGiveaway(const QString &chatId, const QString &senderId, bool slashForm);
    void sendActiveQuiz(const QString &chatId, bool slashForm);
};
