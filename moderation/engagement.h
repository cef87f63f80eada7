#pragma once

#include "moderation/moderationcontext.h"

#include <QJsonObject>
#include <QString>

struct GroupSettings;

// The members' side of a group beside its rules: XP for messages and the level-up notice,
// the spokesperson's messages passed on as the bot's, the welcome of a member seen for the
// first time, the group's auto-responses and custom commands, and the daily check-in. The
// stages take `group`, the group's settings and locks that the pipeline reads once per
// message.
class Engagement : public ModerationPart
{
public:
    using ModerationPart::ModerationPart;

    // Ten cells, the first percent*10/100 of them full.
    static QString levelProgressBar(int percent);

    // userStored: the sender has a users row.
    void checkActivityXp(const QJsonObject &message, const QString &chatId, const QString &userId,
                         const GroupSettings &group, bool userStored = false);
    void handleSpokesperson(const QJsonObject &message, const QString &chatId, const QString &userId,
                            const GroupSettings &group);
    // known: the group has seen the sender before this message.
    bool handleWelcome(const QJsonObject &message, const QString &chatId, const QString &userId,
                       const GroupSettings &group, bool known);
    // True when a rule of the group answered the text.
    bool handleAutoResponse(const QString &text, const QString &chatId);
    // True when the command is one of the group's own (answered, or refused to a non-admin).
    bool handleCustomCommand(const QString &command, const QString &chatId, bool isAdmin);
    // The daily check-in, answered in the long form of the slash command or the short form of
    // the word command.
    void handleCheckin(const QString &chatId, const QString &senderId, bool slashForm);
};
