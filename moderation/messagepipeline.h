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
    struct Incoming;
    struct Standing;
    enum class Claim { Claimed, AlreadyProcessed, Failed };

    // The steps of handle, in their order. True when the shop's hooks took the update.
    bool takenByShop(const Incoming &in);
    // False when a read failed (reported); the update is then delivered again.
    bool readStanding(const Incoming &in, Standing &standing);
    Claim claim(const Incoming &in);
    void processClaimed(const Incoming &in, Standing &standing);
    // The standing read again for a group seen for the first time; false when a read failed.
    bool readNewGroup(const Incoming &in, Standing &standing);
    // Member syncs of missing names, owners and service status; the owner and exemption found.
    void keepMembersFresh(const Incoming &in, Standing &standing, bool userStored, qint64 now);
    // The mute, the protections, the welcome and the locks; false when they ended the processing.
    bool passesModeration(const Incoming &in, const Standing &standing, qint64 now);
    void dispatchCommand(const Incoming &in, const Standing &standing);
    // True when the quiz-answer stage ended the processing.
    bool handleQuizAnswer(const QString &chatId, const QString &senderId, const QString &text);

    Stages m_stages;
    // Throttles of the member syncs the pipeline asks for, by chatUserKey.
    QHash<QString, qint64> ownerProbeTimes;
    QHash<QString, qint64> adminStatusRefreshTimes;
};
