#pragma once

#include "moderation/moderationcontext.h"

#include <QHash>
#include <QJsonObject>
#include <QString>

class ContestAnswers;
class Engagement;
class ForceJoinCheck;
class MemberSyncQueue;
class MessageProtections;
class ShopHooks;
class SlashCommands;
class WordCommands;

// The path of one update: the shop's private-chat hooks first, the force-join gate, the
// reads of the group and the sender in one message work, the claim, the owner and service
// status kept fresh, XP and the spokesperson, the mute, the protections, the welcome, the
// quiz answer, and then the slash or word command. Every update is answered exactly once
// through the context's updateProcessingFinished (true: processed or nothing to do; false:
// deliver again).
class MessagePipeline : public ModerationPart
{
public:
    struct Stages
    {
        ShopHooks &shop;
        ForceJoinCheck &forceJoin;
        MessageProtections &protections;
        MemberSyncQueue &memberQueue;
        Engagement &engagement;
        SlashCommands &slash;
        WordCommands &words;
    };

    MessagePipeline(ModerationContext &context, const Stages &stages) : ModerationPart(context), m_stages(stages) {}

    void handle(const QJsonObject &update);

private:
    // True when the quiz-answer stage ended the processing.
    bool handleQuizAnswer(const QString &chatId, const QString &senderId, const QString &text);

    Stages m_stages;
    // Throttles of the member syncs the pipeline asks for, by chatUserKey.
    QHash<QString, qint64> ownerProbeTimes;
    QHash<QString, qint64> adminStatusRefreshTimes;
};
